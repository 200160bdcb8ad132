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

TEST_F(PreviewModelTest, TheCharacterColumnTakesOneByteCodesOnly) {
  Fill({0, 0});
  ASSERT_TRUE(model_.Click(35 * grid_.w + 6, grid_.h + 2, grid_, 0));
  EXPECT_FALSE(model_.Type(U'Ж'));
  EXPECT_EQ(buffer_.Data()[0], 0);
  EXPECT_TRUE(model_.Type(U'é'));
  EXPECT_EQ(buffer_.Data()[0], 0xE9);
  EXPECT_EQ(model_.Cursor(), 1);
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
