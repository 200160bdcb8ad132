/*
 * Implements the hex view's model: the byte-to-character mapping of the character column in CP437
 * or CP866, byte colours and tooltips, and PreviewModel's hit testing, cursor and typing. Every
 * display position passes through ByteIndex, so swapped byte pairs apply alike to reading,
 * colouring and editing. A click places the cursor through HitTest and picks its mode from the
 * column it hit. Type and MoveCursor then change the byte or the position, and Advance steps from
 * a finished byte to the next one. SetBuffer resets the cursor whenever the shown buffer changes.
 */
#include "volmar/forms/preview_model.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "volmar/texts/texts.h"

namespace volmar {
namespace {

// Returns 0-15 for a hex digit of either case and -1 for anything else; Type refuses the key on
// -1.
int HexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Colours by ByteMark, in its order.
constexpr Rgb kMarkColours[] = {
    {0, 0, 0},      // loaded
    {0, 0, 128},    // saved
    {0, 0, 255},    // programmed
    {0, 128, 0},    // verified
    {0, 96, 0},     // read
    {255, 0, 0},    // unread
    {255, 0, 255},  // edited
};
// Busy wins over the cursor in ByteColour, so the cursor cell is drawn black too while an
// operation runs.
constexpr Rgb kBusyColour{0, 0, 0};
constexpr Rgb kCursorColour{0, 128, 128};

// The upper halves (0x80-0xFF) of the two OEM code pages, by byte.
constexpr char16_t kCp437High[] =
    u"ÇüéâäàåçêëèïîìÄÅ"
    u"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    u"áíóúñÑªº¿⌐¬½¼¡«»"
    u"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    u"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    u"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    u"αßΓπΣσµτΦΘΩδ∞φε∩"
    u"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
constexpr char16_t kCp866High[] =
    u"АБВГДЕЖЗИЙКЛМНОП"
    u"РСТУФХЦЧШЩЪЫЬЭЮЯ"
    u"абвгдежзийклмноп"
    u"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    u"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    u"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    u"рстуфхцчшщъыьэюя"
    u"ЁёЄєЇїЎў°∙·√№¤■\u00A0";
// Each table holds 128 characters plus the terminating null, one per byte 0x80-0xFF, so indexing
// with byte - 0x80 stays inside it; a row that gains or loses a character fails this check.
static_assert(std::size(kCp437High) == 129 && std::size(kCp866High) == 129);

// Every page other than Cp866 gets the CP437 table.
const char16_t* HighHalf(OemCodePage page) { return page == OemCodePage::Cp866 ? kCp866High : kCp437High; }

}  // namespace

Rgb ByteColour(ByteMark mark, bool busy, bool underCursor) {
  if (busy) return kBusyColour;
  if (underCursor) return kCursorColour;
  const auto i = static_cast<size_t>(mark);
  // A mark past the end of the colour table is drawn in Rgb{}, which is black.
  return i < std::size(kMarkColours) ? kMarkColours[i] : Rgb{};
}

OemCodePage CodePageOf(Language language) {
  // Only Russian selects CP866; every other language uses CP437.
  return language == Language::Russian ? OemCodePage::Cp866 : OemCodePage::Cp437;
}

char32_t CharacterOfByte(uint8_t byte, OemCodePage page) {
  // Control codes all show as a dot, so for them CharacterOfByte and ByteOfCharacter are not
  // inverses: typing a dot stores 0x2E.
  if (byte < 0x20 || byte == 0x7F) return U'.';
  if (byte < 0x80) return byte;
  return HighHalf(page)[byte - 0x80];
}

std::optional<uint8_t> ByteOfCharacter(char32_t character, OemCodePage page) {
  // Printable ASCII maps to itself without a search. Anything else is searched among the 128
  // upper-half entries, the lowest matching byte wins, and the table's terminating null is never
  // compared.
  if (character >= 0x20 && character < 0x7F) return static_cast<uint8_t>(character);
  const char16_t* high = HighHalf(page);
  for (int i = 0; i < 128; ++i) {
    if (high[i] == character) return static_cast<uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

void PreviewModel::SetBuffer(CMemoryBuffer* buffer) {
  buffer_ = buffer;
  // A new buffer removes the cursor and sets it back to 0, so no position measured against the old
  // buffer's size carries over.
  mode_ = CursorMode::None;
  cursor_ = 0;
}

int PreviewModel::ByteIndex(int position) const {
  if (!swap_) return position;
  // Pairs swap as 4 to 5 and 5 to 4. In a 7-byte image position 6 would map to 7, which is past
  // the end, so it shows itself.
  const int index = (position % 2 == 0) ? position + 1 : position - 1;
  return index < Size() ? index : position;
}

uint8_t PreviewModel::ByteAt(int position) const {
  // Needs a buffer and a position below Size().
  return buffer_->Data()[ByteIndex(position)];
}

ByteMark PreviewModel::MarkAt(int position) const {
  return buffer_->Marks()[ByteIndex(position)];
}

Rgb PreviewModel::ColourAt(int position) const {
  return ByteColour(MarkAt(position), buffer_->IsBusy(), HasCursor() && position == cursor_);
}

ScrollRange PreviewModel::ScrollRangeFor(int visibleRows) const {
  ScrollRange range;
  // Example: 100 bytes give 7 lines. With 5 rows visible the maximum is 2, so scrolling to 2 puts
  // the last line at the bottom; with 7 or more rows it stays 0. A negative row count counts as 0.
  if (visibleRows < Lines()) range.maximum = Lines() - std::max(visibleRows, 0);
  return range;
}

PreviewHit PreviewModel::HitTest(int x, int y, const PreviewGrid& g, int firstLine) const {
  PreviewHit hit;
  // x is measured from x0, so widening the address column shifts the hit areas along with the
  // painting.
  x -= g.x0;
  // A click above y = h + 2 lands on the header row and hits no byte.
  if (Size() == 0 || y < g.h + 2) return hit;
  const long long lineStart = 16LL * (firstLine + (y - 2) / g.h - 1);
  int column = -1;
  // Hex cells run from 3w + 2 to 35w + 2, two character widths per byte. With w = 12 and x = 100:
  // 98 / 12 = 8, minus 3 gives 5, halved gives column 2.
  if (x >= 3 * g.w + 2 && x < 35 * g.w + 2) {
    column = ((x - 2) / g.w - 3) / 2;
  } else if (x >= 35 * g.w + 6) {
    column = (x - 6) / g.w - 35;
    hit.charColumn = true;
  }
  // A point left of the hex cells or right of character column 15 hits nothing.
  if (column < 0 || column > 15) return hit;
  const long long position = lineStart + column;
  // Points on rows past the image's last byte, or on a line before 0, give position -1.
  if (position < 0 || position >= Size()) return hit;
  hit.position = static_cast<int>(position);
  return hit;
}

bool PreviewModel::Click(int x, int y, const PreviewGrid& grid, int firstLine) {
  const PreviewHit hit = HitTest(x, y, grid, firstLine);
  if (hit.position < 0) return false;
  cursor_ = hit.position;
  // A click in the hex column always starts at the high digit.
  mode_ = hit.charColumn ? CursorMode::Char : CursorMode::HexHigh;
  return true;
}

void PreviewModel::Advance() {
  // On the last byte the cursor is removed instead of moving past the end, so finishing the
  // image's last byte ends editing.
  if (cursor_ + 1 >= Size()) {
    mode_ = CursorMode::None;
    return;
  }
  ++cursor_;
  // After the low digit the next byte starts at its high digit; Char mode stays Char.
  if (mode_ == CursorMode::HexLow) mode_ = CursorMode::HexHigh;
}

bool PreviewModel::Type(char32_t character) {
  // The cursor_ check covers a cursor left beyond a buffer that has shrunk.
  if (!buffer_ || mode_ == CursorMode::None || cursor_ >= Size()) return false;
  const int index = ByteIndex(cursor_);
  // Writing through ByteIndex changes the byte shown at the cursor, which with swapped bytes is
  // its neighbour in the buffer.
  uint8_t& byte = buffer_->Data()[index];
  if (mode_ == CursorMode::Char) {
    const std::optional<uint8_t> code = ByteOfCharacter(character, CodePageOf(CurrentLanguage()));
    if (!code) return false;
    byte = *code;
    buffer_->Marks()[index] = MarkEdited;
    Advance();
    buffer_->MarkModified();
    return true;
  }
  const int digit = HexValue(character);
  if (digit < 0) return false;
  buffer_->MarkModified();
  if (mode_ == CursorMode::HexHigh) {
    // Example: byte 0x3C, typing 'a' gives 0xAC and waits for the low digit; typing '5' then gives
    // 0xA5 and moves to the next byte.
    byte = static_cast<uint8_t>((digit << 4) | (byte & 0x0F));
    buffer_->Marks()[index] = MarkEdited;
    mode_ = CursorMode::HexLow;
  } else {
    byte = static_cast<uint8_t>((byte & 0xF0) | digit);
    buffer_->Marks()[index] = MarkEdited;
    Advance();
  }
  return true;
}

KeyText PreviewModel::TypeKeyText(std::u16string_view text) {
  // Text that is more than one UTF-16 unit, a surrogate pair included, or a control code is left
  // to others. A single character that Type refuses still returns Taken, so the key goes nowhere
  // else.
  if (!HasCursor() || text.size() != 1 || text[0] < 0x20) return KeyText::NotTaken;
  return Type(text[0]) ? KeyText::Typed : KeyText::Taken;
}

bool PreviewModel::MoveCursor(CursorKey key, int visibleRows) {
  if (!HasCursor() || Size() == 0) return false;
  const int at = cursor_;
  // Example: 10 whole rows in view make a page of 160 bytes.
  const int page = PageBytes(visibleRows);
  int target = at;
  switch (key) {
    case CursorKey::Left: target = at - 1; break;
    case CursorKey::Right: target = at + 1; break;
    case CursorKey::Up: target = at - 16; break;
    case CursorKey::Down: target = at + 16; break;
    case CursorKey::PageUp: target = at - page; break;
    case CursorKey::PageDown: target = at + page; break;
    // From 37, Home goes to 32 and End to 47; End on a short last line is pulled back by the clamp
    // below.
    case CursorKey::Home: target = at - at % 16; break;
    case CursorKey::End: target = at - at % 16 + 15; break;
    case CursorKey::ControlHome: target = 0; break;
    case CursorKey::ControlEnd: target = Size() - 1; break;
  }
  // Up, Down and the page keys stop at the image's ends in the same column.
  if (key == CursorKey::Up || key == CursorKey::PageUp) {
    while (target < 0) target += 16;
  } else if (key == CursorKey::Down || key == CursorKey::PageDown) {
    while (target >= Size()) target -= 16;
  }
  // Example: in a 40-byte image End from 37 targets 47 and lands on 39. The move goes through
  // MoveCursor(int), so a hex cursor starts again at the high digit.
  return MoveCursor(std::clamp(target, 0, Size() - 1) - at);
}

bool PreviewModel::MoveCursor(int delta) {
  if (mode_ == CursorMode::None || Size() == 0) return false;
  // The sum is taken in long long so that a large delta cannot overflow before it is clamped.
  const long long target = std::clamp<long long>(static_cast<long long>(cursor_) + delta, 0, Size() - 1);
  return SetCursorPosition(static_cast<int>(target));
}

bool PreviewModel::SetCursorPosition(int position) {
  if (mode_ == CursorMode::None || position < 0 || position >= Size()) return false;
  cursor_ = position;
  // Moving away from a half-typed byte keeps the high digit already written; the low digit stays
  // as it was.
  if (mode_ == CursorMode::HexLow) mode_ = CursorMode::HexHigh;
  return true;
}

std::string MarkName(ByteMark mark) {
  // Marks beyond MarkEdited get "?"; the others rely on the message keys following kByteMarkLoaded
  // in ByteMark order.
  if (mark > MarkEdited) return "?";
  return Text(msg::kByteMarkLoaded + static_cast<int>(mark));
}

std::string ByteTooltip(int address, uint8_t value, ByteMark mark, bool busy) {
  // While busy, the state text replaces the mark name; value is passed twice because kByteTooltip
  // takes it in two places.
  const std::string state = busy ? Text(msg::kByteInWork) : MarkName(mark);
  return Textf(msg::kByteTooltip, address, static_cast<int>(value), static_cast<int>(value), state);
}

}  // namespace volmar
