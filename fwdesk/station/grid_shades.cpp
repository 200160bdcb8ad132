#include "fwdesk/station/grid_shades.h"

#include <algorithm>

namespace fwdesk {

namespace {

constexpr int kStripe = -6;
constexpr int kPaleSelection = 55;
constexpr int kHeaderLight = 12;
constexpr int kHeaderDark = -12;

}  // namespace

Rgb Shade(Rgb color, int n) {
  const auto clamp = [n](int v) { return std::clamp(v + n, 0, 255); };
  return {clamp(color.red), clamp(color.green), clamp(color.blue)};
}

Rgb CellGround(int row, bool selected, bool focus, Rgb base, Rgb highlight) {
  if (selected) return focus ? highlight : Shade(highlight, kPaleSelection);
  return (row + 1) % 2 == 0 ? Shade(base, kStripe) : base;
}

Rgb HeaderBand(Rgb face, int band, int bands) {
  const Rgb top = Shade(face, kHeaderLight);
  const Rgb bottom = Shade(face, kHeaderDark);
  const auto mix = [&](int a, int b) { return bands <= 1 ? a : a + (b - a) * band / (bands - 1); };
  return {mix(top.red, bottom.red), mix(top.green, bottom.green), mix(top.blue, bottom.blue)};
}

}  // namespace fwdesk
