// Load Address, Advanced Board Settings, Self-Program Settings, the message
// boxes, the About box's links, and every dialog in Russian.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "volmar/chips/catalogue.h"
#include "volmar/core/testing/scripted_ui.h"
#include "volmar/images/memory_buffer.h"
#include "volmar/link/serial_link.h"
#include "volmar/project/project.h"
#include "volmar/texts/control_ids.h"
#include "volmar/ui/dialogs/about_dialog.h"
#include "volmar/ui/dialogs/board_dialog.h"
#include "volmar/ui/dialogs/dialogs.h"
#include "volmar/ui/dialogs/hyperlink.h"
#include "volmar/ui/dialogs/lock_fuse_dialog.h"
#include "volmar/ui/dialogs/project_settings_dialog.h"
#include "volmar/ui/dialogs/simple_dialogs.h"
#include "volmar/ui/dialogs/tests/qt_fixture.h"

// Catches what the desktop is asked to open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened.push_back(url); }
};

namespace volmar::qt {
namespace {
namespace fs = std::filesystem;
using testing::BoxAnswerer;
using testing::Find;
using testing::WhenModal;

class LanguageGuard {
 public:
  ~LanguageGuard() { SetLanguage(Language::English); }
};

// The Ui of a buffer whose load-address dialog is the real one.
class AddressUi : public volmar::testing::ScriptedUi {
 public:
  std::optional<LoadAddressEntry> AskLoadAddressEntry(const std::string& initialText) override {
    shownText = initialText;
    return qt::AskLoadAddress(nullptr, initialText);
  }
  std::string shownText;
};

TEST(LoadAddressDialog, DecimalAndHexadecimalAndCancel) {
  const fs::path dir = fs::temp_directory_path() / ("load_address_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path part = dir / "part.bin";
  std::ofstream(part, std::ios::binary).write("\x01\x02\x03\x04", 4);
  struct Case {
    const char* typed;
    bool decimal;  // click "Decimal"
    bool ok;
    int size;      // buffer size afterwards
  };
  const Case cases[] = {{"100", true, true, 104}, {"100", false, true, 260}, {"100", true, false, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.decimal ? " decimal" : " hex") + (c.ok ? " OK" : " Cancel"));
    AddressUi ui;
    CMemoryBuffer buffer(BufferKind::Flash, ui);
    ASSERT_TRUE(buffer.LoadFile(part.string()));
    WhenModal([&c](QWidget* modal) {
      EXPECT_EQ(Find<QLineEdit>(modal, ctlid::kLoadAddress)->text(), QStringLiteral("0004"));
      EXPECT_TRUE(Find<QRadioButton>(modal, ctlid::kLoadAddressHexadecimal)->isChecked());
      auto* edit = Find<QLineEdit>(modal, ctlid::kLoadAddress);
      edit->selectAll();
      QTest::keyClicks(edit, QString::fromLatin1(c.typed));
      if (c.decimal) Find<QRadioButton>(modal, ctlid::kLoadAddressDecimal)->click();
      auto* dialog = qobject_cast<QDialog*>(modal);
      if (c.ok) dialog->accept(); else dialog->reject();
    });
    buffer.LoadAt(part.string());
    EXPECT_EQ(buffer.Size(), c.size);
  }
  fs::remove_all(dir);
}

TEST(AdvancedBoardDialog, RefusesAboveThousandAndStaysOpen) {
  AdvancedBoardDialog dialog(nullptr, AdvancedDelays{1, 2, 3, 4});
  dialog.open();
  auto* pageWrite = Find<QLineEdit>(&dialog, ctlid::kAdvancedPageWrite);
  pageWrite->setText(QStringLiteral("1001"));
  BoxAnswerer boxes;
  dialog.accept();
  QApplication::processEvents();
  ASSERT_EQ(boxes.seen.texts.size(), 1u);
  EXPECT_EQ(boxes.seen.texts[0], "Please enter an integer between 0 and 1000.");
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(pageWrite->hasFocus() || pageWrite->selectedText() == QStringLiteral("1001"));
  pageWrite->setText(QStringLiteral("1000"));
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Delays().pageWrite, 1000);
  EXPECT_EQ(dialog.Delays().postSend, 4);
}

TEST(SelfProgramDialog, ShowsVersionsAndReturnsTheSpeed) {
  WindowDialogs dialogs(nullptr);
  for (const bool reduce : {false, true}) {
    CSelfProgramSettings settings{"Bootloader", "1.0c", true};
    WhenModal([reduce](QWidget* modal) {
      EXPECT_EQ(modal->findChild<QLabel*>(QStringLiteral("currentVersion"))->text(), QStringLiteral("Bootloader"));
      EXPECT_EQ(modal->findChild<QLabel*>(QStringLiteral("newVersion"))->text(), QStringLiteral("1.0c"));
      EXPECT_EQ(Find<QLabel>(modal, ctlid::kSelfProgramCurrentDash)->text(), QStringLiteral("-"));
      EXPECT_EQ(Find<QLabel>(modal, ctlid::kSelfProgramNewDash)->text(), QStringLiteral("-"));
      EXPECT_TRUE(Find<QRadioButton>(modal, ctlid::kSelfProgramNormalSpeed)->isChecked());
      if (reduce) Find<QRadioButton>(modal, ctlid::kSelfProgramReducedSpeed)->click();
      Find<QPushButton>(modal, ctlid::kOk)->click();  // Update
    });
    EXPECT_TRUE(dialogs.ShowSelfProgramSettings(settings));
    EXPECT_EQ(settings.normalSpeed, !reduce);
  }
  CSelfProgramSettings settings;
  WhenModal([](QWidget* modal) { Find<QPushButton>(modal, ctlid::kCancel)->click(); });
  EXPECT_FALSE(dialogs.ShowSelfProgramSettings(settings));
}

TEST(MessageBoxes, CaptionIconButtonsAndDefaultAsAsked) {
  struct Case {
    Buttons buttons;
    Icon icon;
    Answer defaultAnswer;
    QMessageBox::Icon qtIcon;
    QMessageBox::StandardButton qtDefault;
  };
  const Case cases[] = {
      {Buttons::YesNo, Icon::Question, Answer::No, QMessageBox::Question, QMessageBox::No},
      {Buttons::OkCancel, Icon::Warning, Answer::Ok, QMessageBox::Warning, QMessageBox::Ok},
      {Buttons::Ok, Icon::Error, Answer::Ok, QMessageBox::Critical, QMessageBox::Ok},
      {Buttons::YesNoCancel, Icon::Information, Answer::Cancel, QMessageBox::Information, QMessageBox::Cancel},
  };
  for (const Case& c : cases) {
    MessageBox box{"text", "Programmer Volmar", c.icon, c.buttons, c.defaultAnswer};
    WhenModal([&c](QWidget* modal) {
      auto* shown = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(shown->windowTitle(), QStringLiteral("Programmer Volmar"));
      EXPECT_EQ(shown->icon(), c.qtIcon);
      EXPECT_EQ(shown->defaultButton(), shown->button(c.qtDefault));
      EXPECT_EQ(shown->windowModality(), Qt::ApplicationModal);
      shown->defaultButton()->click();
    });
    EXPECT_EQ(ShowMessage(nullptr, box), c.defaultAnswer);
  }
}

TEST(AboutDialog, LinksOpenThroughTheDesktopAndChangeColour) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
  AboutDialog dialog(nullptr);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  HyperLink* mail = dialog.MailLink();
  EXPECT_EQ(mail->Url(), QStringLiteral("mailto:") + mail->text());
  EXPECT_EQ(mail->toolTip(), mail->Url());
  EXPECT_TRUE(mail->font().underline());
  EXPECT_EQ(mail->TextColour(), QColor(0, 0, 255));  // not yet opened

  mail->setFocus();
  EXPECT_EQ(mail->TextColour(), QColor(0, 128, 128));  // focused
  QTest::keyClick(mail, Qt::Key_Space);
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_EQ(catcher.opened[0], QUrl(mail->Url()));
  EXPECT_TRUE(mail->Visited());

  QTest::mouseClick(dialog.WebLink(), Qt::LeftButton);
  ASSERT_EQ(catcher.opened.size(), 2);
  EXPECT_EQ(catcher.opened[1], QUrl(dialog.WebLink()->text()));
  EXPECT_EQ(mail->TextColour(), QColor(128, 0, 128));  // opened, focus moved away
  EXPECT_EQ(dialog.ProductLink()->TextColour(), QColor(0, 0, 255));
  QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

TEST(HyperLink, ALinkNothingCanOpenBeepsExplainsAndStaysUnvisited) {
  HyperLink link(QStringLiteral("nowhere"), QStringLiteral("volmar-no-such-scheme:x"));
  link.show();
  BoxAnswerer boxes;
  EXPECT_FALSE(link.Open());
  ASSERT_EQ(boxes.seen.texts.size(), 1u);
  EXPECT_EQ(boxes.seen.texts[0].rfind("Can't open link:\n\n", 0), 0u) << boxes.seen.texts[0];
  EXPECT_FALSE(link.Visited());
  EXPECT_EQ(link.TextColour(), QColor(0, 0, 255));
}

// Every text of a dialog that the tables give in both languages shows in
// Russian: no widget carries an English table text whose Russian differs.
void ExpectRussian(QWidget* dialog, int dialogId) {
  const auto english = DialogTextsOf(dialogId, Language::English);
  const auto russian = DialogTextsOf(dialogId, Language::Russian);
  ASSERT_TRUE(english && russian);
  QStringList shown{dialog->windowTitle()};
  for (auto* w : dialog->findChildren<QAbstractButton*>()) shown << w->text();
  for (auto* w : dialog->findChildren<QLabel*>()) shown << w->text();
  for (auto* w : dialog->findChildren<QGroupBox*>()) shown << w->title();
  for (std::size_t i = 0; i < english->controls.size(); ++i) {
    const std::string& en = english->controls[i].second;
    if (en.empty() || en == russian->controls[i].second) continue;
    EXPECT_FALSE(shown.contains(common::ToQString(en))) << dialogId << ": " << en;
  }
  if (english->title != russian->title && !english->title.empty()) {
    EXPECT_EQ(dialog->windowTitle(), common::ToQString(russian->title));
  }
}

TEST(Language, EveryDialogShowsRussianWhenOpenedAndWhenSwitchedWhileOpen) {
  LanguageGuard guard;
  volmar::testing::ScriptedUi ui;
  CMemoryBuffer flash(BufferKind::Flash, ui);
  CMemoryBuffer eeprom(BufferKind::Eeprom, ui);
  CProject project(ui, flash, eeprom);
  SerialLink link;
  BoardProtocol board(link);
  const DeviceRecord& atmega128 = Devices()[static_cast<std::size_t>(IndexOfName("ATmega128"))];
  struct Case {
    int id;
    std::function<std::unique_ptr<QDialog>()> make;
  };
  const Case cases[] = {
      {kDialogProjectSettings, [&] { return std::make_unique<ProjectSettingsDialog>(nullptr, project, board); }},
      {kDialogBoardSettings, [] { return std::make_unique<BoardDialog>(nullptr, LinkSettings{1, 1}, "/nonexistent"); }},
      {kDialogLanguage, [] { return std::make_unique<LanguageDialog>(nullptr, Language::English); }},
      {kDialogLoadAddress, [] { return std::make_unique<LoadAddressDialog>(nullptr, "0000"); }},
      {kDialogSelfProgram, [] { return std::make_unique<SelfProgramDialog>(nullptr, CSelfProgramSettings{}); }},
      {kDialogAbout, [] { return std::make_unique<AboutDialog>(nullptr); }},
      {kDialogLockFuse, [&] {
         return std::make_unique<LockFuseDialog>(nullptr, CLockFuseDlg::Mode::Chip, atmega128, board,
                                                 LockFuseState{});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    SetLanguage(Language::Russian);
    ExpectRussian(c.make().get(), c.id);

    SetLanguage(Language::English);
    auto open = c.make();
    open->show();
    SetLanguage(Language::Russian);
    LanguageSignal::Instance().Notify();
    ExpectRussian(open.get(), c.id);
  }
  // The advanced board settings have no table record: they stay English.
  AdvancedBoardDialog advanced(nullptr, AdvancedDelays{});
  EXPECT_EQ(advanced.windowTitle(), QStringLiteral("Advanced Board Settings"));
  // Texts from the message table follow as well.
  LockFuseDialog lockFuse(nullptr, CLockFuseDlg::Mode::Chip, atmega128, board, LockFuseState{});
  EXPECT_EQ(lockFuse.windowTitle(), common::ToQString(Text(1193, Language::Russian)));
  EXPECT_EQ(lockFuse.findChild<QRadioButton*>(QStringLiteral("lock0"))->text(),
            common::ToQString(Text(1006, Language::Russian)));
}

}  // namespace
}  // namespace volmar::qt

#include "common/qt/qt_text.h"
#include "small_dialogs_test.moc"
