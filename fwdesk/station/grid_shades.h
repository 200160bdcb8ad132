// The colours of the catalogue grids, worked out on plain RGB values: the
// stripes of the rows, the selection with and without the focus, and the
// header's run from light to dark. The window layer takes its palette's
// colours in and paints what comes out.
#pragma once

namespace fwdesk {

struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
  bool operator==(const Rgb&) const = default;
};

// A colour with n added to each of red, green and blue, kept within 0..255.
Rgb Shade(Rgb color, int n);

// The ground of a cell in data row `row` (0-based): the selected row has
// the highlight, paler when the grid has not the focus; the others have the
// base colour, a shade darker on every second grid row (even grid rows, the
// header being row 0).
Rgb CellGround(int row, bool selected, bool focus, Rgb base, Rgb highlight);

// Band `band` of `bands` (0 the top) of a header section on the button face
// `face`: from a shade lighter at the top to a shade darker at the bottom.
Rgb HeaderBand(Rgb face, int band, int bands);

}  // namespace fwdesk
