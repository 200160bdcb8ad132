// The programmer's message boxes as an operator reads them: Qt's own buttons
// in the interface language, and a box wide enough for its caption.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTest>

#include "volmar/ui/dialogs/dialogs.h"
#include "volmar/ui/dialogs/tests/qt_fixture.h"

namespace volmar::qt {
namespace {

using testing::WhenModal;

struct Shown {
  QStringList buttons;
  QString title;
  int width = 0;
};

// Shows the box, notes what it showed and presses its escape button.
Shown ShowAndLook(const MessageBox& box) {
  Shown shown;
  WhenModal([&shown](QWidget* modal) {
    auto* message = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(message, nullptr);
    for (QAbstractButton* b : message->buttons()) shown.buttons << b->text().remove(QLatin1Char('&'));
    shown.title = message->windowTitle();
    shown.width = message->width();
    QTest::keyClick(message, Qt::Key_Escape);
  });
  ShowMessage(nullptr, box);
  return shown;
}

TEST(MessageBoxes, QtsOwnButtonsFollowTheInterfaceLanguage) {
  const struct {
    Language language;
    Buttons buttons;
    QStringList expected;
  } cases[] = {
      {Language::Russian, Buttons::YesNo, {"Да", "Нет"}},
      {Language::Russian, Buttons::OkCancel, {"OK", "Отмена"}},
      {Language::Russian, Buttons::YesNoCancel, {"Да", "Нет", "Отмена"}},
      {Language::English, Buttons::YesNo, {"Yes", "No"}},  // back to English at once
      {Language::English, Buttons::SaveDiscardCancel, {"Save", "Discard", "Cancel"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.buttons));
    SetLanguage(c.language);
    ASSERT_TRUE(FollowLanguageInQtTexts(c.language)) << "Qt's Russian translation (qt6-translations-l10n)";
    MessageBox box;
    box.text = "?";
    box.caption = Text(1025, c.language);
    box.icon = Icon::Question;
    box.buttons = c.buttons;
    const Shown shown = ShowAndLook(box);
    QStringList sorted = shown.buttons;
    sorted.sort();
    QStringList expected = c.expected;
    expected.sort();
    EXPECT_EQ(sorted, expected) << shown.buttons.join(QLatin1Char('|')).toStdString();
  }
  SetLanguage(Language::English);
  FollowLanguageInQtTexts(Language::English);
}

TEST(MessageBoxes, ABoxIsAtLeastAsWideAsItsCaption) {
  QFont bold = QApplication::font();
  bold.setBold(true);
  for (const char* caption : {"Programmer Volmar", "Программатор Volmar", "In-System Programmer 11.34"}) {
    SCOPED_TRACE(caption);
    MessageBox box;
    box.text = "OK";  // a short text would make a narrow box
    box.caption = caption;
    const Shown shown = ShowAndLook(box);
    EXPECT_EQ(shown.title, QString::fromUtf8(caption));
    // The caption itself, beside a title bar's icon and three buttons.
    EXPECT_GE(shown.width, QFontMetrics(bold).horizontalAdvance(shown.title) + 3 * 24 + 24) << shown.width;
  }
}

}  // namespace
}  // namespace volmar::qt
