// Programmer Settings: stored port and speed, the serial devices found on a
// tree of links to real terminals, the [Ports] assignments handed back on OK
// and, once written, used by the link, and the status text for a port this
// user may not open.
#include "volmar/ui/dialogs/board_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/ini_file.h"
#include "common/qt/qt_text.h"
#include "volmar/core/testing/scripted_ui.h"
#include "volmar/link/board_protocol.h"
#include "volmar/link/port_names.h"
#include "volmar/link/serial_link.h"
#include "volmar/link/tests/board_fixture.h"
#include "volmar/texts/control_ids.h"
#include "volmar/ui/dialogs/tests/qt_fixture.h"

namespace volmar::qt {
namespace {
namespace fs = std::filesystem;
using testing::Find;

// The board's terminal is reached the way the dialog says, through the
// profile or a link, so no COM port is mapped to it; the waits are the real
// ones.
class BoardDialogTest : public volmar::testing::SimulatedBoardTest {
 protected:
  BoardDialogTest() : SimulatedBoardTest(delay_, kNoPort) {}

  void SetUp() override {
    SimulatedBoardTest::SetUp();
    root_ = fs::temp_directory_path() / ("board_dialog_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "dev");
    const char* old = std::getenv("XDG_CONFIG_HOME");
    savedConfig_ = old ? std::make_unique<std::string>(old) : nullptr;
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  void TearDown() override {
    SimulatedBoardTest::TearDown();
    if (savedConfig_) ::setenv("XDG_CONFIG_HOME", savedConfig_->c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }

  static QListWidgetItem* ItemFor(BoardDialog& dialog, const fs::path& path) {
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("foundDevices"));
    for (int row = 0; row < list->count(); ++row) {
      if (list->item(row)->data(Qt::UserRole).toString() == common::ToQString(path.string())) {
        list->setCurrentRow(row);
        return list->item(row);
      }
    }
    return nullptr;
  }

  fs::path root_;
  std::unique_ptr<std::string> savedConfig_;
  RealDelay delay_;
};

TEST_F(BoardDialogTest, OpensOnTheStoredPortAndSpeed) {
  const struct { int port, code; int checkedId; const char* field; int back; } cases[] = {
      {.port = 15, .code = 1, .checkedId = ctlid::kBoardComOther, .field = "15", .back = 15},
      {.port = 0, .code = 0, .checkedId = ctlid::kBoardCom1, .field = "13", .back = 1},
      {.port = 5, .code = 1, .checkedId = ctlid::kBoardCom5, .field = "13", .back = 5},
      {.port = 12, .code = 2, .checkedId = ctlid::kBoardCom12, .field = "13", .back = 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    BoardDialog dialog(nullptr, LinkSettings{c.port, c.code}, root_);
    EXPECT_TRUE(Find<QRadioButton>(&dialog, c.checkedId)->isChecked());
    EXPECT_EQ(Find<QLineEdit>(&dialog, ctlid::kBoardComOtherField)->text(), QString::fromLatin1(c.field));
    // Speed code 2 survives although its button shows only for it.
    EXPECT_EQ(Find<QRadioButton>(&dialog, ctlid::kBoardUsb)->isHidden(), c.code != 2);
    const LinkSettings chosen = dialog.Chosen();
    EXPECT_EQ(chosen.port, c.back);
    EXPECT_EQ(chosen.baudCode, c.code);
  }
}

// The kinds the list gives devices without a name of their own are the
// window's words, in its language.
TEST_F(BoardDialogTest, TheKindsOfDeviceSpeakTheWindowsLanguage) {
  ASSERT_TRUE(StartSimulator(volmar::testing::OnChip("ATmega8")));
  const fs::path terminal = root_ / "dev/pts/5";
  fs::create_directories(terminal.parent_path());
  fs::create_symlink(sim->PortPath(), terminal);
  const struct {
    Language language;
    const char* kind;
  } cases[] = {{Language::English, "pseudo-terminal"}, {Language::Russian, "псевдотерминал"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    SetLanguage(c.language);
    BoardDialog dialog(nullptr, LinkSettings{1, 0}, root_);
    const QListWidgetItem* item = ItemFor(dialog, terminal);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(),
              common::ToQString(terminal.string()) + QStringLiteral("  —  ") + QString::fromUtf8(c.kind));
  }
  SetLanguage(Language::English);
}

TEST_F(BoardDialogTest, FoundDeviceGivenToCom3IsWhatTheNextCommandOpens) {
  ASSERT_TRUE(StartSimulator(volmar::testing::OnChip("ATmega8")));
  const fs::path adapter = root_ / "dev/ttyUSB0";
  fs::create_symlink(sim->PortPath(), adapter);

  {  // Cancel writes nothing.
    BoardDialog dialog(nullptr, LinkSettings{3, 0}, root_);
    ASSERT_NE(ItemFor(dialog, adapter), nullptr);
    dialog.findChild<QPushButton*>(QStringLiteral("assignDevice"))->click();
    EXPECT_EQ(dialog.PathOf(3), adapter.string());
    dialog.reject();
    EXPECT_TRUE(dialog.Assignments().empty());
  }
  BoardDialog dialog(nullptr, LinkSettings{1, 0}, root_);
  EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("path3"))->toolTip(), QStringLiteral("/dev/ttyS2"));
  Find<QRadioButton>(&dialog, ctlid::kBoardCom3)->click();  // COM3
  ASSERT_NE(ItemFor(dialog, adapter), nullptr);
  dialog.findChild<QPushButton*>(QStringLiteral("assignDevice"))->click();
  EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("path3"))->toolTip(),
            common::ToQString(adapter.string()));
  dialog.accept();
  EXPECT_EQ(dialog.Chosen().port, 3);
  EXPECT_EQ(dialog.Assignments(), (std::vector<PortAssignment>{{3, adapter.string()}}));
  AppSettings(VolmarProfilePath()).WritePortAssignments(dialog.Assignments());  // as the window's core does
  EXPECT_EQ(common::ProfileReadString(VolmarProfilePath(), "Ports", "COM3", ""), adapter.string());

  volmar::testing::ScriptedUi ui;
  board.SetUi(&ui);
  ConnectionSettings settings;
  settings.port = 3;
  settings.baudCode = 0;
  board.SetSettings(settings);
  std::string text;
  EXPECT_TRUE(board.ReadBoardInfo(true, &text));
  EXPECT_FALSE(text.empty());
  EXPECT_GT(sim->HostBytes().size(), 0u);  // the board behind the link heard the host
}

// The operator picks "COM" and types the link a simulated board made
// (boardsim --link): OK stores it under a free COM number in [Ports], and
// the next command reaches the board through it. The board's terminal itself
// is in the list of devices.
TEST_F(BoardDialogTest, ATypedDevicePathIsStoredUnderAFreeNumberAndReachesTheBoard) {
  boardsim::Options options;
  options.wire = boardsim::Wire::Instant;
  options.chip = "ATmega8";
  options.linkPath = (root_ / "board").string();
  ASSERT_TRUE(StartSimulator(options));
  const std::string terminal = fs::read_symlink(root_ / "board").string();

  BoardDialog listing(nullptr, LinkSettings{1, 0});  // the machine's own /dev
  EXPECT_NE(ItemFor(listing, terminal), nullptr) << terminal << " is listed";

  BoardDialog dialog(nullptr, LinkSettings{1, 0}, root_);
  dialog.show();
  QTest::mouseClick(Find<QRadioButton>(&dialog, ctlid::kBoardComOther), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  auto* field = Find<QLineEdit>(&dialog, ctlid::kBoardComOtherField);
  field->clear();
  QTest::keyClicks(field, common::ToQString(options.linkPath));
  QTest::keyClick(field, Qt::Key_Return);  // OK is the default button
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const int number = dialog.Chosen().port;
  EXPECT_EQ(number, 1);  // nothing in [Ports], no UART behind ttyS0 of this tree
  EXPECT_EQ(dialog.Assignments(), (std::vector<PortAssignment>{{1, options.linkPath}}));
  AppSettings(VolmarProfilePath()).WritePortAssignments(dialog.Assignments());  // as the window's core does
  EXPECT_EQ(common::ProfileReadString(VolmarProfilePath(), "Ports", "COM1", ""), options.linkPath);

  volmar::testing::ScriptedUi ui;
  board.SetUi(&ui);
  ConnectionSettings settings;
  settings.port = number;
  settings.baudCode = 0;
  board.SetSettings(settings);
  std::string text;
  EXPECT_TRUE(board.ReadBoardInfo(true, &text));
  EXPECT_GT(sim->HostBytes().size(), 0u);
}

TEST_F(BoardDialogTest, AComValueThatCannotBeUsedIsRefusedWithAMessage) {
  std::ofstream(root_ / "notes.txt") << "x";
  for (const std::string& value : {std::string("abc"), std::string("0"), (root_ / "notes.txt").string()}) {
    SCOPED_TRACE(value);
    BoardDialog dialog(nullptr, LinkSettings{2, 1}, root_);
    dialog.show();
    QTest::mouseClick(Find<QRadioButton>(&dialog, ctlid::kBoardComOther), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    Find<QLineEdit>(&dialog, ctlid::kBoardComOtherField)->setText(common::ToQString(value));
    testing::Seen seen;
    testing::AnswerBox(seen, QMessageBox::Ok, &dialog);
    QTest::keyClick(Find<QLineEdit>(&dialog, ctlid::kBoardComOtherField), Qt::Key_Return);
    ASSERT_EQ(seen.texts.size(), 1u) << "a message, not a silent drop";
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.Assignments().empty());
    dialog.reject();
  }
}

TEST_F(BoardDialogTest, PortClosedToThisUserNamesDeviceAndGroup) {
  const fs::path port = root_ / "dev/ttyUSB7";
  std::ofstream(port).put('\0');
  ASSERT_EQ(::chown(port.c_str(), 4321, 20), 0);
  ASSERT_EQ(::chmod(port.c_str(), 0600), 0);
  BoardDialog dialog(nullptr, LinkSettings{4, 1}, root_, VolmarProfilePath(), Identity{1000, {1000}});
  auto* status = dialog.findChild<QLabel*>(QStringLiteral("portStatus"));
  EXPECT_TRUE(status->text().isEmpty());  // /dev/ttyS3 is not there to judge
  ASSERT_NE(ItemFor(dialog, port), nullptr);
  dialog.findChild<QPushButton*>(QStringLiteral("assignDevice"))->click();
  EXPECT_TRUE(status->text().contains(common::ToQString(port.string())))
      << common::FromQString(status->text());
  EXPECT_TRUE(status->text().contains(QStringLiteral("\"dialout\""))) << common::FromQString(status->text());
}

}  // namespace
}  // namespace volmar::qt
