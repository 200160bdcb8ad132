// The hex view's rules without a widget: the byte a position shows, the
// scroll range and the address column, the colour of a byte, where a click
// lands, the cursor's keys and what typing takes.
#include <gtest/gtest.h>

#include "volmar/core/testing/scripted_ui.h"
#include "volmar/forms/preview_model.h"

namespace volmar {
namespace {

class PreviewModelTest : public ::testing::Test {
 protected:
  // The model keeps a pointer to buffer_. Because buffer_ is declared before model_, it is
  // destroyed after model_.
  void SetUp() override { model_.SetBuffer(&buffer_); }
  // Replacing the bytes marks every byte Loaded, so colours start from that mark.
  void Fill(std::vector<uint8_t> bytes) { buffer_.SetBytes(std::move(bytes), MarkLoaded); }

  testing::ScriptedUi ui_;
  CMemoryBuffer buffer_{BufferKind::Eeprom, ui_};
  PreviewModel model_;
  // w is 10, h is 14, charHeight is 10 and x0 is 0, in the field order spelled out later in this
  // file.
  PreviewGrid grid_{10, 14, 10, 0};
};

TEST_F(PreviewModelTest, SwappedPositionsPairTheBytesAndALoneLastByteShowsItself) {
  Fill({0, 1, 2, 3, 4});
  model_.SetSwapBytes(true);
  const int expected[] = {1, 0, 3, 2, 4};
  // Positions 0 to 3 swap in pairs. Position 4 has no partner, so it shows byte 4.
  for (int p = 0; p < 5; ++p) EXPECT_EQ(model_.ByteIndex(p), expected[p]) << p;
}

// The rows show 16 bytes per line, each two cells wide from column 3 through 35, then a character
// column one cell per byte from 35w+6. The first line starts at y = h+2, above it is the header,
// and left of 3w is the address column. Scrolling adds 16 per line: 5w+2 is byte 1, and with
// firstLine 1 it becomes 17.
TEST_F(PreviewModelTest, AClickFindsTheByteByColumnAndLine) {
  Fill(std::vector<uint8_t>(40, 0));
  const int w = grid_.w, h = grid_.h;
  const struct {
    int x, y, firstLine;
    int position;
    bool charColumn;
  } cases[] = {
      {3 * w + 2, h + 2, 0, 0, false},           // first hex cell, top edge
      {35 * w + 1, h + 2, 0, 15, false},         // last pixel of the hex area
      {35 * w + 3, h + 2, 0, -1, false},         // between the columns
      {35 * w + 6, 2 * h + 2, 0, 16, true},      // first character of line 1
      {36 * w + 6, 3 * h + 2, 0, 33, true},      // line 2, column 1
      {5 * w + 2, h + 2, 1, 17, false},          // scrolled by a line
      {3 * w + 2, h + 1, 0, -1, false},          // the header
      {3 * w + 2, 3 * h + 2, 0, 32, false},      // line 2 holds bytes 32..39
      {21 * w + 2, 3 * h + 2, 0, -1, false},     // column 9 of line 2: past the image
      {2 * w, 2 * h, 0, -1, false},              // the address column
  };
  for (const auto& c : cases) {
    const PreviewHit hit = model_.HitTest(c.x, c.y, grid_, c.firstLine);
    EXPECT_EQ(hit.position, c.position) << c.x << "," << c.y;
    // charColumn is checked only on hits, since a miss reports position -1.
    if (c.position >= 0) {
      EXPECT_EQ(hit.charColumn, c.charColumn) << c.x << "," << c.y;
    }
  }
}

// The character column speaks the OEM code page of the interface language:
// CP437 in English, CP866 in Russian. Bytes below 0x80 are ASCII in both;
// the control codes show as a dot and cannot be typed.
TEST(OemCodePageTest, BytesAndCharactersInBothCodePages) {
  const struct {
    uint8_t byte;
    OemCodePage page;
    char32_t shown;
  } cases[] = {
      {0x41, OemCodePage::Cp437, U'A'},    {0x41, OemCodePage::Cp866, U'A'},
      {0x00, OemCodePage::Cp437, U'.'},   {0x1F, OemCodePage::Cp866, U'.'},
      {0x7F, OemCodePage::Cp437, U'.'},   {0x80, OemCodePage::Cp437, U'Ç'},
      {0x80, OemCodePage::Cp866, U'А'},    {0x86, OemCodePage::Cp866, U'Ж'},
      {0x9F, OemCodePage::Cp866, U'Я'},    {0xA0, OemCodePage::Cp866, U'а'},
      {0xAF, OemCodePage::Cp866, U'п'},    {0xE0, OemCodePage::Cp866, U'р'},
      {0xEF, OemCodePage::Cp866, U'я'},    {0xF0, OemCodePage::Cp866, U'Ё'},
      {0xF1, OemCodePage::Cp866, U'ё'},    {0xFC, OemCodePage::Cp866, U'№'},
      {0x82, OemCodePage::Cp437, U'é'},    {0xE1, OemCodePage::Cp437, U'ß'},
      {0xC4, OemCodePage::Cp437, U'─'},    {0xC4, OemCodePage::Cp866, U'─'},
      {0xFF, OemCodePage::Cp437, U'\u00A0'}, {0xE9, OemCodePage::Cp437, U'Θ'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "byte 0x" << std::hex << int{c.byte} << " page " << int(c.page));
    EXPECT_EQ(CharacterOfByte(c.byte, c.page), c.shown);
  }
  // Every byte of the upper half is one character, and typing it gives the byte back.
  for (OemCodePage page : {OemCodePage::Cp437, OemCodePage::Cp866}) {
    // 0x20 through 0xFF, skipping 0x7F, must survive a round trip in both pages. The control codes
    // are left out because they show as a dot.
    for (int b = 0x20; b < 0x100; ++b) {
      if (b == 0x7F) continue;
      EXPECT_EQ(ByteOfCharacter(CharacterOfByte(static_cast<uint8_t>(b), page), page), b) << b;
    }
  }
  // A character the code page lacks has no byte: Latin-1 is not the rule.
  EXPECT_EQ(ByteOfCharacter(U'Ж', OemCodePage::Cp437), std::nullopt);
  EXPECT_EQ(ByteOfCharacter(U'é', OemCodePage::Cp866), std::nullopt);
  // é is 0x82 in CP437. 0xE9, its Latin-1 code, shows Θ there, as the table above expects.
  EXPECT_EQ(ByteOfCharacter(U'\u00E9', OemCodePage::Cp437), 0x82);  // not 0xE9
  EXPECT_EQ(ByteOfCharacter(U'\x01', OemCodePage::Cp437), std::nullopt);
  EXPECT_EQ(CodePageOf(Language::Russian), OemCodePage::Cp866);
  EXPECT_EQ(CodePageOf(Language::English), OemCodePage::Cp437);
}

TEST_F(PreviewModelTest, TheCharacterColumnTakesTheCodePageOfTheLanguage) {
  Fill({0, 0, 0});
  // The click lands on byte 0 in the character column, so Type writes characters rather than hex
  // digits.
  ASSERT_TRUE(model_.Click(35 * grid_.w + 6, grid_.h + 2, grid_, 0));
  SetLanguage(Language::English);
  // A character the current page lacks is refused, leaving both the byte and the cursor unchanged.
  EXPECT_FALSE(model_.Type(U'Ж'));
  EXPECT_EQ(buffer_.Data()[0], 0);
  EXPECT_TRUE(model_.Type(U'é'));
  EXPECT_EQ(buffer_.Data()[0], 0x82);
  SetLanguage(Language::Russian);
  EXPECT_TRUE(model_.Type(U'Ж'));
  EXPECT_EQ(buffer_.Data()[1], 0x86);
  EXPECT_FALSE(model_.Type(U'é'));
  // Two accepted characters went to bytes 0 and 1, and each advanced the cursor, so it now sits at
  // 2.
  EXPECT_EQ(model_.Cursor(), 2);
  // The language is set back to English for the tests that follow.
  SetLanguage(Language::English);
}

TEST_F(PreviewModelTest, CursorMovesStayInsideTheImageAndStartAtTheHighDigit) {
  Fill(std::vector<uint8_t>(20, 0));
  // MoveCursor refuses until a click has placed a cursor.
  EXPECT_FALSE(model_.MoveCursor(1));  // no cursor yet
  ASSERT_TRUE(model_.Click(3 * grid_.w + 2, grid_.h + 2, grid_, 0));
  // One hex digit fills the high nibble and moves on to the low digit. Any cursor move below
  // returns it to the high digit.
  model_.Type('4');
  EXPECT_EQ(model_.Mode(), CursorMode::HexLow);
  // Moves are clamped to the image: +100 from 0 stops at 19, and -100 stops at 0.
  EXPECT_TRUE(model_.MoveCursor(100));
  EXPECT_EQ(model_.Cursor(), 19);
  EXPECT_EQ(model_.Mode(), CursorMode::HexHigh);
  EXPECT_TRUE(model_.MoveCursor(-100));
  EXPECT_EQ(model_.Cursor(), 0);
}

// The maximum is the number of 16-byte lines, rounding up, minus the visible rows, never below 0.
// For 161 bytes that is 11 lines minus 10, giving 1. With zero or negative rows, every line
// counts.
TEST_F(PreviewModelTest, TheScrollRangeEndsWhereTheLastLineShowsAtTheBottom) {
  const struct {
    int size;
    int visibleRows;
    int maximum;
  } cases[] = {
      {.size = 0, .visibleRows = 10, .maximum = 0},
      {.size = 16 * 10, .visibleRows = 10, .maximum = 0},       // every line in view
      {.size = 16 * 10 + 1, .visibleRows = 10, .maximum = 1},   // a last line of one byte
      {.size = 16 * 100, .visibleRows = 10, .maximum = 90},
      {.size = 16 * 100, .visibleRows = 0, .maximum = 100},     // a view too low for a line
      {.size = 16 * 100, .visibleRows = -2, .maximum = 100},
      {.size = 8 * 1024 * 1024, .visibleRows = 20, .maximum = 8 * 1024 * 1024 / 16 - 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes, " << c.visibleRows << " rows");
    Fill(std::vector<uint8_t>(static_cast<size_t>(c.size), 0));
    // singleStep is always 1 and pageStep always 16 here, whatever the size or number of rows.
    EXPECT_EQ(model_.ScrollRangeFor(c.visibleRows), (ScrollRange{.maximum = c.maximum, .singleStep = 1, .pageStep = 16}));
  }
}

// Addresses need 6 digits once the image passes 0x100000 bytes, because its last address 0x100000
// has six. The shift is digits * digitWidth + 3 beyond the 3w the column holds, and 0 otherwise:
// 5*8+3 = 43, minus 30, gives 13. With w of 16, 43 fits in 48.
TEST_F(PreviewModelTest, TheAddressColumnWidensForSixDigitsWhenTheCellsAreNarrow) {
  const struct {
    int size;
    int cellWidth;
    int digits;
    int shift;
  } cases[] = {
      {.size = 0x100000, .cellWidth = 10, .digits = 5, .shift = 5 * 8 + 3 - 30},
      {.size = 0x100001, .cellWidth = 10, .digits = 6, .shift = 6 * 8 + 3 - 30},
      {.size = 0x100000, .cellWidth = 16, .digits = 5, .shift = 0},  // 3w holds five digits
      {.size = 0x100001, .cellWidth = 17, .digits = 6, .shift = 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes, cells " << c.cellWidth);
    Fill(std::vector<uint8_t>(static_cast<size_t>(c.size), 0));
    const PreviewGrid grid{.w = c.cellWidth, .h = 14, .charHeight = 10, .x0 = 0, .digitWidth = 8};
    EXPECT_EQ(model_.AddressDigits(), c.digits);
    EXPECT_EQ(grid.AddressShift(model_.AddressDigits()), c.shift);
  }
}

// Busy wins over everything and gives black. Otherwise the cursor gives teal. Otherwise the byte's
// mark picks the colour.
TEST(ByteColourTest, ByMarkBlackWhileBusyTealUnderTheCursor) {
  const struct {
    ByteMark mark;
    bool busy;
    bool underCursor;
    Rgb colour;
  } cases[] = {
      {.mark = MarkLoaded, .busy = false, .underCursor = false, .colour = {0, 0, 0}},
      {.mark = MarkSaved, .busy = false, .underCursor = false, .colour = {0, 0, 128}},
      {.mark = MarkProgrammed, .busy = false, .underCursor = false, .colour = {0, 0, 255}},
      {.mark = MarkVerified, .busy = false, .underCursor = false, .colour = {0, 128, 0}},
      {.mark = MarkRead, .busy = false, .underCursor = false, .colour = {0, 96, 0}},
      {.mark = MarkUnread, .busy = false, .underCursor = false, .colour = {255, 0, 0}},
      {.mark = MarkEdited, .busy = false, .underCursor = false, .colour = {255, 0, 255}},
      {.mark = MarkUnread, .busy = true, .underCursor = false, .colour = {0, 0, 0}},
      {.mark = MarkEdited, .busy = true, .underCursor = true, .colour = {0, 0, 0}},
      {.mark = MarkUnread, .busy = false, .underCursor = true, .colour = {0, 128, 128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mark " << int(c.mark) << " busy " << c.busy << " cursor " << c.underCursor);
    const Rgb colour = ByteColour(c.mark, c.busy, c.underCursor);
    EXPECT_EQ(colour, c.colour) << int(colour.red) << "," << int(colour.green) << "," << int(colour.blue);
  }
}

TEST_F(PreviewModelTest, TheColourOfAPositionFollowsItsByteTheBufferAndTheCursor) {
  Fill({0, 0, 0, 0});
  buffer_.Marks()[1] = MarkUnread;
  model_.SetSwapBytes(true);
  // ColourAt goes through the swapped mapping, so position 0 takes byte 1's Unread red.
  EXPECT_EQ(model_.ColourAt(0), (Rgb{255, 0, 0}));  // position 0 shows byte 1
  ASSERT_TRUE(model_.Click(3 * grid_.w + 2, grid_.h + 2, grid_, 0));
  EXPECT_EQ(model_.ColourAt(0), (Rgb{0, 128, 128}));
  buffer_.SetBusy(true);
  EXPECT_EQ(model_.ColourAt(0), (Rgb{0, 0, 0}));
  buffer_.SetBusy(false);
}

// The cursor's keys on an image of 100 lines with 10 lines in view.
TEST_F(PreviewModelTest, KeysMoveTheCursorAndStopAtTheEndsInItsColumn) {
  Fill(std::vector<uint8_t>(16 * 100, 0));
  const struct {
    int from;
    CursorKey key;
    int visibleRows;
    int to;
  } cases[] = {
      {.from = 17, .key = CursorKey::Right, .visibleRows = 10, .to = 18},
      {.from = 17, .key = CursorKey::Left, .visibleRows = 10, .to = 16},
      {.from = 17, .key = CursorKey::Down, .visibleRows = 10, .to = 33},
      {.from = 17, .key = CursorKey::Up, .visibleRows = 10, .to = 1},
      {.from = 1, .key = CursorKey::Up, .visibleRows = 10, .to = 1},  // the first line
      {.from = 1595, .key = CursorKey::Down, .visibleRows = 10, .to = 1595},
      {.from = 0, .key = CursorKey::Left, .visibleRows = 10, .to = 0},
      {.from = 1599, .key = CursorKey::Right, .visibleRows = 10, .to = 1599},
      {.from = 17, .key = CursorKey::PageDown, .visibleRows = 10, .to = 177},  // ten lines
      {.from = 1590, .key = CursorKey::PageDown, .visibleRows = 10, .to = 1590},
      {.from = 1500, .key = CursorKey::PageDown, .visibleRows = 10, .to = 1596},
      {.from = 5, .key = CursorKey::PageUp, .visibleRows = 10, .to = 5},
      {.from = 200, .key = CursorKey::PageUp, .visibleRows = 10, .to = 40},
      {.from = 17, .key = CursorKey::PageDown, .visibleRows = 0, .to = 33},  // a page is a line at least
      {.from = 37, .key = CursorKey::Home, .visibleRows = 10, .to = 32},
      {.from = 37, .key = CursorKey::End, .visibleRows = 10, .to = 47},
      {.from = 37, .key = CursorKey::ControlHome, .visibleRows = 10, .to = 0},
      {.from = 37, .key = CursorKey::ControlEnd, .visibleRows = 10, .to = 1599},
  };
  // A click places the cursor first; the calls to SetCursorPosition that follow rely on it being
  // there.
  ASSERT_TRUE(model_.Click(3 * grid_.w + 2, grid_.h + 2, grid_, 0));
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "from " << c.from << " key " << int(c.key));
    ASSERT_TRUE(model_.SetCursorPosition(c.from));
    EXPECT_TRUE(model_.MoveCursor(c.key, c.visibleRows));
    EXPECT_EQ(model_.Cursor(), c.to);
  }
  model_.RemoveCursor();
  // Once the cursor is removed, key moves are refused.
  EXPECT_FALSE(model_.MoveCursor(CursorKey::Down, 10));
}

// A key's text: taken only with a cursor and only as one printable character;
// typed when the column takes it.
TEST_F(PreviewModelTest, WhichKeyTextsAreTakenAndWhichAreTyped) {
  // Typed means the column accepted the text and changed byte 0. Taken means a single printable
  // character the column rejects, which is consumed with no change. NotTaken covers anything else,
  // including having no cursor.
  enum class Column { None, Hex, Char };
  const struct {
    Column column;
    std::u16string text;
    KeyText result;
    uint8_t byte;  // byte 0 afterwards
  } cases[] = {
      {.column = Column::Hex, .text = u"a", .result = KeyText::Typed, .byte = 0xA0},
      {.column = Column::Hex, .text = u"F", .result = KeyText::Typed, .byte = 0xF0},
      {.column = Column::Hex, .text = u"g", .result = KeyText::Taken, .byte = 0x00},
      {.column = Column::Hex, .text = u" ", .result = KeyText::Taken, .byte = 0x00},
      {.column = Column::Char, .text = u"g", .result = KeyText::Typed, .byte = 'g'},
      {.column = Column::Char, .text = u"\u00E9", .result = KeyText::Typed, .byte = 0x82},  // CP437
      {.column = Column::Char, .text = u"\u0416", .result = KeyText::Taken, .byte = 0x00},  // no Cyrillic in CP437
      {.column = Column::Char, .text = u"\t", .result = KeyText::NotTaken, .byte = 0x00},
      {.column = Column::Char, .text = u"\x1b", .result = KeyText::NotTaken, .byte = 0x00},
      {.column = Column::Char, .text = u"ab", .result = KeyText::NotTaken, .byte = 0x00},
      {.column = Column::Char, .text = u"", .result = KeyText::NotTaken, .byte = 0x00},
      {.column = Column::None, .text = u"a", .result = KeyText::NotTaken, .byte = 0x00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "column " << int(c.column) << " case " << (&c - cases));
    // A new buffer and model for each case keep earlier typing and cursor state from carrying
    // over.
    CMemoryBuffer buffer{BufferKind::Flash, ui_};
    buffer.SetBytes({0, 0, 0}, MarkLoaded);
    PreviewModel model;
    model.SetBuffer(&buffer);
    if (c.column == Column::Hex) {
      ASSERT_TRUE(model.Click(3 * grid_.w + 2, grid_.h + 2, grid_, 0));
    } else if (c.column == Column::Char) {
      ASSERT_TRUE(model.Click(35 * grid_.w + 6, grid_.h + 2, grid_, 0));
    }
    EXPECT_EQ(model.TypeKeyText(c.text), c.result);
    EXPECT_EQ(buffer.Data()[0], c.byte);
    // The buffer reports a modification exactly when the text was typed.
    EXPECT_EQ(buffer.IsModified(), c.result == KeyText::Typed);
  }
}

}  // namespace
}  // namespace volmar
