// The colours of the catalogue grids on plain RGB values.
#include "fwdesk/station/grid_shades.h"

#include <gtest/gtest.h>

#include <ostream>

namespace fwdesk {

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
}

namespace {

TEST(GridShades, ShadeKeepsEachPartWithinAByte) {
  const struct {
    Rgb color;
    int n;
    Rgb shaded;
  } cases[] = {
      {{100, 150, 200}, -6, {94, 144, 194}},
      {{100, 150, 200}, 55, {155, 205, 255}},
      {{3, 250, 128}, -6, {0, 244, 122}},
      {{3, 250, 128}, 12, {15, 255, 140}},
      {{0, 0, 0}, 0, {0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(Shade(c.color, c.n), c.shaded) << c.color << " " << c.n;
}

TEST(GridShades, RowsAreStripedAndTheSelectionPalerWithoutFocus) {
  const Rgb base{255, 255, 255};
  const Rgb highlight{48, 140, 198};
  const struct {
    int row;
    bool selected, focus;
    Rgb ground;
  } cases[] = {
      {0, false, false, base},             // grid row 1
      {1, false, true, {249, 249, 249}},   // grid row 2: a shade darker
      {2, false, true, base},
      {3, false, false, {249, 249, 249}},
      {1, true, true, highlight},          // the selection over a stripe
      {0, true, false, {103, 195, 253}},   // without the focus
      {3, true, false, {103, 195, 253}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CellGround(c.row, c.selected, c.focus, base, highlight), c.ground)
        << "row " << c.row << " selected " << c.selected << " focus " << c.focus;
  }
}

TEST(GridShades, HeaderRunsFromLightToDark) {
  const Rgb face{200, 100, 250};
  EXPECT_EQ(HeaderBand(face, 0, 21), (Rgb{212, 112, 255}));
  // Half way: the face again, but for blue, whose light end was kept at 255.
  EXPECT_EQ(HeaderBand(face, 10, 21), (Rgb{200, 100, 247}));
  EXPECT_EQ(HeaderBand(face, 20, 21), (Rgb{188, 88, 238}));
  EXPECT_EQ(HeaderBand(face, 0, 1), (Rgb{212, 112, 255}));  // a single band is the light one
  for (int band = 1; band < 21; ++band) {
    EXPECT_LE(HeaderBand(face, band, 21).green, HeaderBand(face, band - 1, 21).green) << band;
  }
}

}  // namespace
}  // namespace fwdesk
