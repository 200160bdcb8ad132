// The Lock/Fuse dialog against boardsim: the bytes shown follow the buttons,
// Program writes exactly those bytes, and a dangerous setting asks first, a
// No leaving the chip as it was.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstddef>
#include <memory>

#include "boardsim/simulator.h"
#include "volmar/core/delay.h"
#include "volmar/core/testing/scripted_ui.h"
#include "volmar/link/port_names.h"
#include "volmar/link/serial_link.h"
#include "volmar/link/tests/board_fixture.h"
#include "volmar/texts/control_ids.h"
#include "volmar/ui/dialogs/lock_fuse_dialog.h"
#include "volmar/ui/dialogs/tests/qt_fixture.h"

namespace volmar::qt {
namespace {

using testing::BoxAnswerer;
using testing::Find;

class LockFuseDialogTest : public volmar::testing::SimulatedBoardTest {
 protected:
  LockFuseDialogTest() : SimulatedBoardTest(delay_) {}
  void StartBoard(const char* chip) {
    boardsim::Options options;
    options.wire = boardsim::Wire::Instant;
    options.chip = chip;
    options.timing = boardsim::Timing::Lenient;  // the waits are scaled down
    ASSERT_TRUE(StartSimulator(options));
    connection.port = kPort;
    connection.baudCode = 0;
    connection.spiPeriod = 1;
    connection.resetStrobeLength = 50;
    board.SetSettings(connection);
    board.SetUi(&ui);
  }
  LockFuseState ReadChip(const DeviceRecord& device) {
    LockFuseState state;
    EXPECT_TRUE(ReadLockFuse(LockFuseTarget{board, ui, device, connection}, state));
    return state;
  }
  static QPushButton* Fuse(QWidget* dialog, int bit) {
    return dialog->findChild<QPushButton*>(QStringLiteral("fuse%1").arg(bit));
  }

  volmar::testing::ScriptedUi ui;
  ConnectionSettings connection;

 private:
  ScaledDelay delay_{0.05, SerialLink::kIoTimeout};
};

TEST_F(LockFuseDialogTest, BytesFollowTheButtonsAndProgramWritesThem) {
  StartBoard("ATmega128");
  sim->chip().Fuses() = {0xE1, 0x99, 0xFD};
  const DeviceRecord& device = DeviceNamed("ATmega128");
  LockFuseDialog dialog(nullptr, CLockFuseDlg::Mode::Chip, device, board, ReadChip(device));
  dialog.open();
  EXPECT_EQ(dialog.ColumnValue(0), QStringLiteral("0xE1"));
  EXPECT_EQ(dialog.ColumnValue(1), QStringLiteral("0x99"));
  EXPECT_EQ(dialog.ColumnValue(2), QStringLiteral("0xFD"));
  EXPECT_EQ(dialog.LockValue(), QStringLiteral("= 0xFF"));
  // Chip mode keeps nothing.
  EXPECT_FALSE(Find<QPushButton>(&dialog, ctlid::kLockFuseCloseAndSave)->isEnabled());

  Fuse(&dialog, 12)->click();  // CKOPT programmed: bit 4 of the high byte
  EXPECT_EQ(dialog.ColumnValue(1), QStringLiteral("0x89"));
  dialog.findChild<QRadioButton*>(QStringLiteral("lock2"))->click();
  EXPECT_EQ(dialog.LockValue(), QStringLiteral("= 0xFC"));

  BoxAnswerer boxes;
  Find<QPushButton>(&dialog, ctlid::kLockFuseProgram)->click();
  EXPECT_EQ(boxes.seen.texts.back(), Text(1109));  // "Lock/fuse bits programmed"
  EXPECT_EQ(sim->chip().Fuses()[1], 0x89);
  EXPECT_EQ(sim->chip().LockByte() & 0x03, 0x00);
  EXPECT_TRUE(dialog.Model().State().fuses[12]);
  EXPECT_EQ(dialog.Model().State().lockMode, 2);
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(LockFuseDialogTest, DangerousSettingAsksAndNoLeavesTheChipAlone) {
  struct Case {
    const char* chip;
    int bit;              // the button the operator clicks
    const char* named;    // the line the question must hold
  };
  const Case cases[] = {
      {"ATmega128", 13, "SPIEN should be programmed"},
      {"AT89S8253", 3, "Extern Clock En should be unprogrammed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    StartBoard(c.chip);
    if (std::string(c.chip) == "ATmega128") sim->chip().Fuses() = {0xE1, 0x99, 0xFD};
    const auto fusesBefore = sim->chip().Fuses();
    const auto lockBefore = sim->chip().LockByte();
    const DeviceRecord& device = DeviceNamed(c.chip);
    const LockFuseState read = ReadChip(device);
    LockFuseDialog dialog(nullptr, CLockFuseDlg::Mode::Chip, device, board, read);
    dialog.open();
    const QString shownBefore = dialog.ColumnValue(c.bit / 8);
    Fuse(&dialog, c.bit)->click();
    EXPECT_NE(dialog.ColumnValue(c.bit / 8), shownBefore);
    sim->ClearHostBytes();
    {
      BoxAnswerer boxes;  // answers No
      Find<QPushButton>(&dialog, ctlid::kLockFuseProgram)->click();
      ASSERT_EQ(boxes.seen.texts.size(), 1u);
      EXPECT_NE(boxes.seen.texts[0].find(c.named), std::string::npos) << boxes.seen.texts[0];
      EXPECT_EQ(boxes.seen.titles[0], Text(1005));  // "Warning"
    }
    EXPECT_TRUE(sim->HostBytes().empty());  // nothing went to the board
    EXPECT_EQ(sim->chip().Fuses(), fusesBefore);
    EXPECT_EQ(sim->chip().LockByte(), lockBefore);
    EXPECT_EQ(dialog.Model().State(), read);
    EXPECT_TRUE(dialog.isVisible());
    dialog.reject();
    link.Close();
    sim->Stop();
  }
}

TEST_F(LockFuseDialogTest, SettingsModeSavesTheEditedStateAfterTheQuestion) {
  const DeviceRecord& device = DeviceNamed("ATmega8");
  LockFuseState start;
  ApplyFuseWarnings(device, start);
  LockFuseDialog dialog(nullptr, CLockFuseDlg::Mode::Settings, device, board, start);
  dialog.open();
  EXPECT_FALSE(Find<QPushButton>(&dialog, ctlid::kLockFuseChipErase)->isEnabled());  // no Chip Erase here
  for (int bit = 0; bit < 4; ++bit) Fuse(&dialog, bit)->click();  // CKSEL 0000: external clock
  BoxAnswerer boxes;
  boxes.answers = {QMessageBox::Yes};
  Find<QPushButton>(&dialog, ctlid::kLockFuseCloseAndSave)->click();
  ASSERT_EQ(boxes.seen.texts.size(), 1u);
  EXPECT_NE(boxes.seen.texts[0].find("CKSELx"), std::string::npos);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const auto saved = dialog.Model().Saved();
  ASSERT_TRUE(saved);
  for (int bit = 0; bit < 4; ++bit) EXPECT_TRUE(saved->fuses[static_cast<std::size_t>(bit)]);
  EXPECT_TRUE(saved->fuses[13]);  // SPIEN forced programmed
}

TEST_F(LockFuseDialogTest, EnterAsksBeforeClosingAndEscapeKeepsNothing) {
  const DeviceRecord& device = DeviceNamed("ATmega8");
  LockFuseState start;
  ApplyFuseWarnings(device, start);
  LockFuseDialog dialog(nullptr, CLockFuseDlg::Mode::Settings, device, board, start);
  dialog.show();
  Fuse(&dialog, 13)->click();  // SPIEN released
  {
    BoxAnswerer boxes;  // No
    QTest::keyClick(&dialog, Qt::Key_Return);
    ASSERT_EQ(boxes.seen.texts.size(), 1u);
    EXPECT_NE(boxes.seen.texts[0].find("SPIEN should be programmed"), std::string::npos);
  }
  EXPECT_TRUE(dialog.isVisible());
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.Model().GetResult(), CLockFuseDlg::Result::Cancel);
  EXPECT_FALSE(dialog.Model().Saved());
}

}  // namespace
}  // namespace volmar::qt
