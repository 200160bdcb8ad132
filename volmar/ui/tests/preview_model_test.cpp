// The hex view's rules without a widget: the byte a position shows, where a
// click lands, and what typing takes.
#include <gtest/gtest.h>

#include "volmar/core/testing/scripted_ui.h"
#include "volmar/ui/preview_model.h"

namespace volmar {
namespace {

class PreviewModelTest : public ::testing::Test {
 protected:
  void SetUp() override { model_.SetBuffer(&buffer_); }
  void Fill(std::vector<uint8_t> bytes) { buffer_.SetBytes(std::move(bytes), MarkLoaded); }

  testing::ScriptedUi ui_;
  CMemoryBuffer buffer_{BufferKind::Eeprom, ui_};
  PreviewModel model_;
  PreviewGrid grid_{10, 14, 10, 0};
};

TEST_F(PreviewModelTest, SwappedPositionsPairTheBytesAndALoneLastByteShowsItself) {
  Fill({0, 1, 2, 3, 4});
  model_.SetSwapBytes(true);
  const int expected[] = {1, 0, 3, 2, 4};
  for (int p = 0; p < 5; ++p) EXPECT_EQ(model_.ByteIndex(p), expected[p]) << p;
}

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
    for (int b = 0x20; b < 0x100; ++b) {
      if (b == 0x7F) continue;
      EXPECT_EQ(ByteOfCharacter(CharacterOfByte(static_cast<uint8_t>(b), page), page), b) << b;
    }
  }
  // A character the code page lacks has no byte: Latin-1 is not the rule.
  EXPECT_EQ(ByteOfCharacter(U'Ж', OemCodePage::Cp437), std::nullopt);
  EXPECT_EQ(ByteOfCharacter(U'é', OemCodePage::Cp866), std::nullopt);
  EXPECT_EQ(ByteOfCharacter(U'\u00E9', OemCodePage::Cp437), 0x82);  // not 0xE9
  EXPECT_EQ(ByteOfCharacter(U'\x01', OemCodePage::Cp437), std::nullopt);
  EXPECT_EQ(CodePageOf(Language::Russian), OemCodePage::Cp866);
  EXPECT_EQ(CodePageOf(Language::English), OemCodePage::Cp437);
}

TEST_F(PreviewModelTest, TheCharacterColumnTakesTheCodePageOfTheLanguage) {
  Fill({0, 0, 0});
  ASSERT_TRUE(model_.Click(35 * grid_.w + 6, grid_.h + 2, grid_, 0));
  SetLanguage(Language::English);
  EXPECT_FALSE(model_.Type(U'Ж'));
  EXPECT_EQ(buffer_.Data()[0], 0);
  EXPECT_TRUE(model_.Type(U'é'));
  EXPECT_EQ(buffer_.Data()[0], 0x82);
  SetLanguage(Language::Russian);
  EXPECT_TRUE(model_.Type(U'Ж'));
  EXPECT_EQ(buffer_.Data()[1], 0x86);
  EXPECT_FALSE(model_.Type(U'é'));
  EXPECT_EQ(model_.Cursor(), 2);
  SetLanguage(Language::English);
}

TEST_F(PreviewModelTest, CursorMovesStayInsideTheImageAndStartAtTheHighDigit) {
  Fill(std::vector<uint8_t>(20, 0));
  EXPECT_FALSE(model_.MoveCursor(1));  // no cursor yet
  ASSERT_TRUE(model_.Click(3 * grid_.w + 2, grid_.h + 2, grid_, 0));
  model_.Type('4');
  EXPECT_EQ(model_.Mode(), CursorMode::HexLow);
  EXPECT_TRUE(model_.MoveCursor(100));
  EXPECT_EQ(model_.Cursor(), 19);
  EXPECT_EQ(model_.Mode(), CursorMode::HexHigh);
  EXPECT_TRUE(model_.MoveCursor(-100));
  EXPECT_EQ(model_.Cursor(), 0);
}

}  // namespace
}  // namespace volmar
