// The hex view as a real widget: geometry, colours sampled from the pixels it
// paints, the cursor by mouse, typing and keys, and images larger than the
// old 32768-line limit.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>

#include "volmar/core/testing/scripted_ui.h"
#include "volmar/images/memory_buffer.h"
#include "volmar/texts/texts.h"
#include "volmar/ui/preview.h"
#include "volmar/ui/tests/window_test_support.h"

namespace volmar::qt {
namespace {

using namespace volmar::qt::testing;

// Each test gets a fresh scripted UI, a flash buffer built on it and a preview widget shown on
// screen. WithApp is the first base, so the application object exists before any widget member is
// built. Members are built in declaration order, so ui_ exists before buffer_ takes it.
class PreviewTest : public WithApp, public ::testing::Test {
 protected:
  // The width comes from the preview's own size hint and the height is fixed at 300, so the
  // visible rows depend only on the font's grid. The test waits for exposure because grabs and
  // cell rectangles need a shown, laid-out viewport.
  void SetUp() override {
    App();
    view_.resize(view_.sizeHint().width(), 300);
    view_.SetBuffer(&buffer_);
    view_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
  }
  // Some tests switch to Russian, and the language lives outside the fixture, so English is
  // restored here for the tests that follow.
  void TearDown() override { SetLanguage(Language::English); }

  // The view is refreshed after every change of contents, before a test asks it for lines, cells
  // or the scroll bar.
  void Fill(std::vector<uint8_t> bytes, ByteMark mark = MarkLoaded) {
    buffer_.SetBytes(std::move(bytes), mark);
    view_.Refresh();
  }
  // Only the viewport is grabbed, so pixel coordinates match those that CellRect and Grid give.
  QImage Grab() { return view_.viewport()->grab().toImage(); }
  // CellRect is empty for a position that is not drawn, such as one past the data or scrolled off.
  // The assertion then stops the test rather than clicking a wrong point. charColumn picks the
  // character column instead of the hex column.
  void ClickCell(int position, bool charColumn, Qt::MouseButton button = Qt::LeftButton) {
    const QRect cell = view_.CellRect(position, charColumn);
    ASSERT_FALSE(cell.isEmpty()) << "position " << position << " is not in view";
    QTest::mouseClick(view_.viewport(), button, Qt::NoModifier, cell.center());
  }
  void Type(const QString& text) { QTest::keyClicks(view_.viewport(), text); }

  volmar::testing::ScriptedUi ui_;
  CMemoryBuffer buffer_{BufferKind::Flash, ui_};
  CPreview view_{QStringLiteral("Preview Flash")};
};

// A cell is the font's average character width plus 4 by its height plus 4. With a fixed-pitch
// font that average is every glyph's width, so the columns line up.
TEST_F(PreviewTest, GeometryComesFromAFixedPitchFont) {
  EXPECT_TRUE(QFontInfo(view_.ViewFont()).fixedPitch());
  const QFontMetrics metrics(view_.ViewFont());
  EXPECT_EQ(view_.Grid().w, metrics.averageCharWidth() + 4);
  EXPECT_EQ(view_.Grid().h, metrics.height() + 4);
}

// At 16 bytes a line, 33 bytes fill positions 0–15, 16–31 and a lone 32. So 32 is the first cell
// of the third line, and 33 has no cell.
TEST_F(PreviewTest, ThirtyThreeBytesShowThreeLinesTheLastWithOneByte) {
  Fill(std::vector<uint8_t>(33, 0x55));
  EXPECT_EQ(view_.Model().Lines(), 3);
  EXPECT_FALSE(view_.CellRect(32, false).isEmpty());
  EXPECT_TRUE(view_.CellRect(33, false).isEmpty());
  // Ink in the third line's first cell, none in its second or in a fourth line.
  const QImage image = Grab();
  // The 2-pixel inset keeps grid lines and neighbouring cells out of the sample.
  EXPECT_NE(InkOf(image, view_.CellRect(32, false).adjusted(2, 2, -2, -2)), QColor(Qt::white));
  // The next byte's cell lies two grid widths to the right, as a hex byte spans two digit cells.
  const QRect second = view_.CellRect(32, false).translated(2 * view_.Grid().w, 0).adjusted(2, 2, -2, -2);
  EXPECT_EQ(InkOf(image, second), QColor(Qt::white));
  // The address area starts 4 pixels past x0 and is three cells wide. Row 3 is a fourth line,
  // which 33 bytes must leave blank.
  const QRect fourthAddress(view_.Grid().x0 + 4, view_.Grid().RowTop(3) + 2, 3 * view_.Grid().w - 6,
                            view_.Grid().h - 4);
  EXPECT_EQ(InkOf(image, fourthAddress), QColor(Qt::white));
}

// With swapping on, the view shows each 16-bit word with its bytes exchanged. Header column 0
// reads digit 1, column 1 reads 0 and column 15 reads 14, and position 0 shows byte 1 (0x34).
// Typing "AB" at position 0 therefore writes buffer byte 1 and leaves byte 0 at 0x12. The cursor
// then stands on position 1.
TEST_F(PreviewTest, SwappedBytesShowAndEditTheOtherByteOfTheWord) {
  Fill({0x12, 0x34, 0x56, 0x78});
  view_.SetSwapBytes(true);
  EXPECT_EQ(view_.Model().HeaderDigit(0), 1);
  EXPECT_EQ(view_.Model().HeaderDigit(1), 0);
  EXPECT_EQ(view_.Model().HeaderDigit(15), 14);
  EXPECT_EQ(view_.Model().ByteAt(0), 0x34);
  EXPECT_EQ(view_.Model().ByteAt(1), 0x12);
  ClickCell(0, false);
  Type("AB");
  EXPECT_EQ(buffer_.Data()[0], 0x12);
  EXPECT_EQ(buffer_.Data()[1], 0xAB);
  EXPECT_EQ(buffer_.Marks()[1], MarkEdited);
  EXPECT_EQ(view_.Model().Cursor(), 1);
}

// The point lies over the third line's data area, but with no data no cursor is placed; the click
// still gives the view focus.
TEST_F(PreviewTest, AClickOnAnEmptyBufferPlacesNoCursor) {
  QTest::mouseClick(view_.viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(5 * view_.Grid().w, 2 * view_.Grid().h + 4));
  EXPECT_FALSE(view_.Model().HasCursor());
  EXPECT_TRUE(view_.hasFocus());
}

// "g" is no hex digit, so the byte and the modified flag stay unchanged. "A" fills the high nibble
// and "5" the low one, giving 0xA5. The cursor then moves to the next byte, back in HexHigh mode.
TEST_F(PreviewTest, TypingInTheHexColumnTakesHexDigitsOnly) {
  Fill({0x00, 0x11, 0x22});
  ClickCell(0, false);
  EXPECT_EQ(view_.Model().Mode(), CursorMode::HexHigh);
  Type("g");
  EXPECT_EQ(buffer_.Data()[0], 0x00);
  EXPECT_FALSE(buffer_.IsModified());
  Type("A5");
  EXPECT_EQ(buffer_.Data()[0], 0xA5);
  EXPECT_EQ(buffer_.Marks()[0], MarkEdited);
  EXPECT_TRUE(buffer_.IsModified());
  EXPECT_EQ(view_.Model().Cursor(), 1);
  EXPECT_EQ(view_.Model().Mode(), CursorMode::HexHigh);
}

// Each typed character stores its code and moves on. Once "y" fills the last byte the cursor is
// gone, so "z" changes nothing.
TEST_F(PreviewTest, TypingInTheCharacterColumnStoresTheCodeAndLeavesAtTheEnd) {
  Fill({0x00, 0x11, 0x22});
  ClickCell(1, true);
  EXPECT_EQ(view_.Model().Mode(), CursorMode::Char);
  Type("xy");
  EXPECT_EQ(buffer_.Data()[1], 'x');
  EXPECT_EQ(buffer_.Data()[2], 'y');
  EXPECT_FALSE(view_.Model().HasCursor());  // the last byte was written
  Type("z");
  EXPECT_EQ(buffer_.Data()[2], 'y');
}

// The letters arrive as key events carrying only text with Key_unknown, as a layout sends them.
// The expected bytes are the test's CP866 codes for those letters. English is restored before
// checking, so the stored bytes must not depend on the language still being Russian.
TEST_F(PreviewTest, InRussianTheCharacterColumnTakesCyrillicInCp866) {
  Fill({0x00, 0x00, 0x00});
  SetLanguage(Language::Russian);
  ClickCell(0, true);
  // Keys that give Cyrillic letters, as a Russian keyboard layout sends them.
  for (QChar letter : QStringLiteral("Жё")) {
    QTest::sendKeyEvent(QTest::Click, view_.viewport(), Qt::Key_unknown, QString(letter), Qt::NoModifier);
  }
  SetLanguage(Language::English);
  EXPECT_EQ(buffer_.Data()[0], 0x86);
  EXPECT_EQ(buffer_.Data()[1], 0xF1);
  EXPECT_EQ(buffer_.Marks()[1], MarkEdited);
}

// A right click on a cell clears the cursor instead of placing one, so typing afterwards writes
// nothing.
TEST_F(PreviewTest, TheRightButtonRemovesTheCursor) {
  Fill({0x00, 0x11});
  ClickCell(0, false);
  ASSERT_TRUE(view_.Model().HasCursor());
  ClickCell(0, false, Qt::RightButton);
  EXPECT_FALSE(view_.Model().HasCursor());
  Type("1");
  EXPECT_EQ(buffer_.Data()[0], 0x00);
}

// One byte carries each mark, and its hex and character cells must both be drawn in that mark's
// colour. While the buffer is busy every cell turns black. Afterwards the cursor cell (position 3,
// marked verified) shows (0,128,128) instead of its green.
TEST_F(PreviewTest, EachMarkPaintsItsColourAndBusyPaintsBlack) {
  const struct {
    ByteMark mark;
    QColor colour;
  } cases[] = {
      {MarkLoaded, QColor(0, 0, 0)},    {MarkSaved, QColor(0, 0, 128)},    {MarkProgrammed, QColor(0, 0, 255)},
      {MarkVerified, QColor(0, 128, 0)}, {MarkRead, QColor(0, 96, 0)},     {MarkUnread, QColor(255, 0, 0)},
      {MarkEdited, QColor(255, 0, 255)},
  };
  Fill(std::vector<uint8_t>(std::size(cases), 0x88));
  for (size_t i = 0; i < std::size(cases); ++i) buffer_.Marks()[i] = cases[i].mark;
  // The marks were written straight into the buffer without a refresh, so the viewport is
  // repainted before grabbing.
  view_.viewport()->repaint();
  QImage image = Grab();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int p = static_cast<int>(i);
    EXPECT_TRUE(ColourNear(InkOf(image, view_.CellRect(p, false).adjusted(1, 1, -1, -1)), cases[i].colour)) << "mark " << i;
    EXPECT_TRUE(ColourNear(InkOf(image, view_.CellRect(p, true).adjusted(1, 1, -1, -1)), cases[i].colour)) << "mark " << i;
  }
  buffer_.SetBusy(true);
  image = Grab();
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_TRUE(ColourNear(InkOf(image, view_.CellRect(static_cast<int>(i), false)), Qt::black));
  buffer_.SetBusy(false);
  ClickCell(3, false);
  image = Grab();
  EXPECT_TRUE(ColourNear(InkOf(image, view_.CellRect(3, false).adjusted(1, 1, -1, -1)), QColor(0, 128, 128)));
}

// Unfocused, the corner is black but the pixel two in from the left edge is white, so the frame is
// under three pixels wide. Once focused, that pixel is black too.
TEST_F(PreviewTest, TheFrameIsThickWhileFocused) {
  Fill({1, 2, 3});
  view_.clearFocus();
  QImage image = Grab();
  EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(2, image.height() - 6), QColor(Qt::white));
  ClickCell(0, false);
  ASSERT_TRUE(view_.Focused());
  image = Grab();
  EXPECT_EQ(image.pixelColor(2, image.height() - 6), QColor(Qt::black));
}

// 8 MiB at 16 bytes a line is 524288 lines, far past 32768. The scroll bar moves one line per
// step, so its maximum is the line count minus the visible rows. Typing "7E" into the last byte
// writes it and leaves no cursor, as nothing follows.
TEST_F(PreviewTest, TheLastLineOfAnEightMegabyteImageIsReachableAndEditable) {
  const int size = 8 * 1024 * 1024;
  std::vector<uint8_t> bytes(static_cast<size_t>(size), 0x00);
  Fill(std::move(bytes), MarkLoaded);
  const int visible = view_.Grid().VisibleRows(view_.viewport()->height());
  EXPECT_EQ(view_.verticalScrollBar()->maximum(), size / 16 - visible);
  view_.verticalScrollBar()->setValue(view_.verticalScrollBar()->maximum());
  ClickCell(size - 1, false);
  ASSERT_TRUE(view_.Model().HasCursor());
  EXPECT_EQ(view_.Model().Cursor(), size - 1);
  Type("7E");
  EXPECT_EQ(buffer_.Data()[size - 1], 0x7E);
  EXPECT_FALSE(view_.Model().HasCursor());
  // The six-digit address of the last line is drawn inside the view.
  const QImage image = Grab();
  // The last line's screen row is its line index minus the first line shown.
  const int lastRow = size / 16 - 1 - view_.FirstLine();
  EXPECT_NE(InkOf(image, QRect(4, view_.Grid().RowTop(lastRow) + 2, 8, view_.Grid().h - 4)), QColor(Qt::white));
}

TEST_F(PreviewTest, KeysMoveTheCursorOrScrollWithoutOne) {
  Fill(std::vector<uint8_t>(16 * 100, 0x00));
  view_.setFocus();
  QTest::keyClick(view_.viewport(), Qt::Key_PageDown);
  EXPECT_EQ(view_.FirstLine(), 16);  // a page is 16 lines
  QTest::keyClick(view_.viewport(), Qt::Key_End);
  EXPECT_EQ(view_.FirstLine(), view_.verticalScrollBar()->maximum());
  QTest::keyClick(view_.viewport(), Qt::Key_Home);
  EXPECT_EQ(view_.FirstLine(), 0);

  ClickCell(17, false);
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int cursor;
  } moves[] = {
      {Qt::Key_Right, Qt::NoModifier, 18}, {Qt::Key_Down, Qt::NoModifier, 34},
      {Qt::Key_Left, Qt::NoModifier, 33},  {Qt::Key_Up, Qt::NoModifier, 17},
      {Qt::Key_Up, Qt::NoModifier, 1},     {Qt::Key_Up, Qt::NoModifier, 1},
      {Qt::Key_End, Qt::NoModifier, 15},   {Qt::Key_Home, Qt::NoModifier, 0},
      {Qt::Key_End, Qt::ControlModifier, 1599}, {Qt::Key_Home, Qt::ControlModifier, 0},
  };
  for (const auto& move : moves) {
    QTest::keyClick(view_.viewport(), move.key, move.modifiers);
    EXPECT_EQ(view_.Model().Cursor(), move.cursor) << "key " << move.key;
  }
  QTest::keyClick(view_.viewport(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_FALSE(view_.CellRect(1599, false).isEmpty()) << "the cursor's line is scrolled into view";
}

// A downward notch of -120 must move the first shown line past 0.
TEST_F(PreviewTest, TheWheelScrolls) {
  Fill(std::vector<uint8_t>(16 * 100, 0x00));
  const QPoint at = view_.viewport()->rect().center();
  QWheelEvent wheel(at, view_.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view_.viewport(), &wheel);
  EXPECT_GT(view_.FirstLine(), 0);
}

// A ToolTip help event over a hex cell makes the view set the application tooltip, which is then
// read back. It gives a five-digit hex address, the value in hex and decimal, and the mark's name
// in the current language.
TEST_F(PreviewTest, TheTooltipNamesAddressValueAndStateInTheCurrentLanguage) {
  Fill({0x00, 0x3C});
  buffer_.Marks()[1] = MarkProgrammed;
  auto tooltipAt = [&](int position) {
    const QPoint at = view_.CellRect(position, false).center();
    QHelpEvent help(QEvent::ToolTip, at, view_.viewport()->mapToGlobal(at));
    QApplication::sendEvent(view_.viewport(), &help);
    return QToolTip::text();
  };
  EXPECT_EQ(tooltipAt(1), QStringLiteral("Address 0x00001: 0x3C (60), programmed"));
  SetLanguage(Language::Russian);
  EXPECT_EQ(tooltipAt(1), QStringLiteral("Адрес 0x00001: 0x3C (60), запрограммирован"));
}

}  // namespace
}  // namespace volmar::qt
