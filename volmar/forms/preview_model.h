// What the hex view knows besides its pixels: the buffer it shows, the byte
// order of the display, the scroll range and the address column, the colour
// of each byte, the edit cursor, its keys and the rules of typing into it. No
// window library here, so the rules are tested without a display; the widget
// (preview.h) measures the font, paints and forwards clicks and keys.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "volmar/images/memory_buffer.h"
#include "volmar/texts/texts.h"

namespace volmar {

// The code page the character column draws and takes bytes in: the OEM code
// page of the interface language, CP866 in Russian and CP437 in English.
enum class OemCodePage { Cp437, Cp866 };
OemCodePage CodePageOf(Language language);
// The character a byte shows: ASCII and the code page's upper half as they
// are, the control codes (0x00-0x1F, 0x7F) as a dot.
char32_t CharacterOfByte(uint8_t byte, OemCodePage page);
// The byte a typed character stands for; nullopt when the code page has no
// byte for it (control codes are never typed in).
std::optional<uint8_t> ByteOfCharacter(char32_t character, OemCodePage page);

// Cursor modes: where the next typed character goes.
enum class CursorMode : int {
  None = 0,     // no cursor
  HexHigh = 1,  // hex column, high digit next
  HexLow = 2,   // hex column, low digit next
  Char = 3,     // character column
};

// A colour as the view paints it.
struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};
// The colour of a byte: black while an operation works on the buffer, teal
// under the cursor, otherwise the colour of its mark.
Rgb ByteColour(ByteMark mark, bool busy, bool underCursor);

// The grid of the view in pixels, from the font: w = average character width
// + 4, h = character height + 4, digitWidth = the width of a digit.
struct PreviewGrid {
  int w = 12;
  int h = 15;
  int charHeight = 11;
  // Everything right of the frame moves right by this much when the address
  // column needs more room than 3w (six digits above 1 MB): AddressShift.
  int x0 = 0;
  int digitWidth = 8;

  // What the address column needs beyond 3w for addresses of `digits` digits.
  int AddressShift(int digits) const { return std::max(0, digits * digitWidth + 3 - 3 * w); }

  int HeaderLineY() const { return charHeight + 6; }
  int AddressLineX() const { return 3 * w + 2; }
  int HexEndLineX() const { return 35 * w + 4; }
  int CharEndLineX() const { return 51 * w + 6; }
  // Address box of row k (0 = first row under the header).
  int RowTop(int k) const { return h + 2 + k * h; }
  // Right edges of the cells of column d (0..15).
  int HexRight(int d) const { return w * (2 * d + 5) + 2; }
  int CharRight(int d) const { return w * (d + 36) + 6; }
  // Rows that fit a client of that height, as painted and as scrolled.
  int PaintedRows(int clientHeight) const { return (clientHeight - 4) / h; }
  int VisibleRows(int clientHeight) const { return (clientHeight - h - 3) / h; }
  // The width the view needs to show the character column whole.
  int ContentWidth() const { return CharEndLineX() + 4; }
};

// The vertical scroll bar of the view, in lines.
struct ScrollRange {
  int maximum = 0;
  int singleStep = 1;
  int pageStep = 16;
  bool operator==(const ScrollRange&) const = default;
};

// The keys that move the cursor. Home and End go to the ends of the line,
// with Control to the ends of the image.
enum class CursorKey { Left, Right, Up, Down, PageUp, PageDown, Home, End, ControlHome, ControlEnd };

// What became of the text of a key.
enum class KeyText {
  NotTaken,  // the view leaves the key to others
  Taken,     // the view takes the key, the byte stays as it was
  Typed,     // the byte under the cursor took the character
};

// Where a click landed: the display position of the byte, and whether it was
// in the character column; position -1 when no byte of the image is there.
struct PreviewHit {
  int position = -1;
  bool charColumn = false;
};

class PreviewModel {
 public:
  void SetBuffer(CMemoryBuffer* buffer);
  CMemoryBuffer* Buffer() const { return buffer_; }
  int Size() const { return buffer_ ? buffer_->Size() : 0; }
  // Lines of the image: (size + 15) / 16, with no cap.
  int Lines() const { return (Size() + 15) / 16; }
  // The scroll bar for `visibleRows` whole lines in view: from the first line
  // to the one that shows the last line at the bottom, a line a step and
  // sixteen a page; no range when every line is in view.
  ScrollRange ScrollRangeFor(int visibleRows) const;
  // Digits of the address column: five, six for an image above 1 MB.
  int AddressDigits() const { return Size() > 0x100000 ? 6 : 5; }

  void SetSwapBytes(bool on) { swap_ = on; }
  bool SwapBytes() const { return swap_; }
  // The byte a display position shows: with swapped bytes, p + 1 for even p
  // and p - 1 for odd p (a lone last byte shows itself).
  int ByteIndex(int position) const;
  // The hex digit of the byte offset heading column i.
  int HeaderDigit(int column) const { return swap_ ? (column ^ 1) : column; }

  uint8_t ByteAt(int position) const;
  ByteMark MarkAt(int position) const;
  // The colour the byte at a display position is painted in.
  Rgb ColourAt(int position) const;

  int Cursor() const { return cursor_; }
  CursorMode Mode() const { return mode_; }
  bool HasCursor() const { return mode_ != CursorMode::None; }
  void RemoveCursor() { mode_ = CursorMode::None; }

  // The byte under a point of the view, `firstLine` being the first line shown.
  PreviewHit HitTest(int x, int y, const PreviewGrid& grid, int firstLine) const;
  // A left click: places the cursor on the byte there, if any (an empty
  // buffer places none). True when a cursor was placed.
  bool Click(int x, int y, const PreviewGrid& grid, int firstLine);

  // A typed character (its code). True when it was taken: a hex digit in the
  // hex column, in the character column any character the code page of the
  // current language has a byte for.
  bool Type(char32_t character);

  // The text of a key (UTF-16, as the keyboard gives it). Taken when a cursor
  // stands in the image and the text is one character that is not a control
  // code; typed as Type does.
  KeyText TypeKeyText(std::u16string_view text);

  // Bytes a page key moves the cursor: the whole lines in view (at least one).
  static int PageBytes(int visibleRows) { return 16 * std::max(visibleRows, 1); }
  // Moves the cursor by a key, `visibleRows` whole lines being in view; Up,
  // Down and the page keys stop at the ends of the image in the cursor's
  // column. False without a cursor.
  bool MoveCursor(CursorKey key, int visibleRows);
  // Moves the cursor by `delta` positions, kept inside the image; a move in
  // the hex column starts again at the high digit. False without a cursor.
  bool MoveCursor(int delta);
  // Puts the cursor on a position inside the image, keeping its column.
  bool SetCursorPosition(int position);

 private:
  void Advance();

  CMemoryBuffer* buffer_ = nullptr;
  bool swap_ = false;
  int cursor_ = 0;
  CursorMode mode_ = CursorMode::None;
};

// The state names a byte's tooltip gives, in the current language.
std::string MarkName(ByteMark mark);
// The tooltip of a byte: address, value and state.
std::string ByteTooltip(int address, uint8_t value, ByteMark mark, bool busy);

}  // namespace volmar
