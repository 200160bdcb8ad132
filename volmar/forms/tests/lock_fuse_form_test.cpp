// The Lock/Fuse dialog model: what each mode offers, what the controls show,
// and what its buttons do with the state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boardsim/simulator.h"
#include "volmar/chips/catalogue.h"
#include "volmar/core/delay.h"
#include "volmar/core/testing/scripted_ui.h"
#include "volmar/forms/lock_fuse_form.h"
#include "volmar/link/board_protocol.h"
#include "volmar/link/port_names.h"
#include "volmar/link/serial_link.h"
#include "volmar/link/tests/board_fixture.h"

namespace volmar {
namespace {

class LockFuseDlgTest : public testing::SimulatedBoardTest {
 protected:
  LockFuseDlgTest() : SimulatedBoardTest(delay) {}

  // Instant wire and lenient timing let the dialog's waits pass quickly. The result tells callers
  // whether the simulator started, which they ASSERT.
  bool StartBoard(const char* chip) {
    boardsim::Options options;
    options.wire = boardsim::Wire::Instant;
    options.chip = chip;
    options.timing = boardsim::Timing::Lenient;  // the waits are scaled down
    return StartSimulator(options);
  }

  // Every dialog gets the fixture's board and ui, the named chip, and the same port with a reset
  // strobe of 20.
  LockFuseTarget Target(const char* chip) {
    ConnectionSettings connection;
    connection.port = kPort;
    connection.resetStrobeLength = 20;
    return LockFuseTarget{board, ui, DeviceNamed(chip), connection};
  }

  // A missing button id fails the test and is reported as disabled, so an absent button never
  // passes an enabled check.
  static bool Enabled(const CLockFuseDlg& dlg, int id) {
    const auto button = dlg.FindButton(id);
    EXPECT_TRUE(button.has_value()) << id;
    return button && button->enabled;
  }

  testing::TapeDelay delay{0.02};
  testing::ScriptedUi ui;
};

// The state sets lock mode 1, SPIEN, boot lock BLB11, and a fuse index that the ATmega8 does not
// have.
TEST_F(LockFuseDlgTest, ChipModeShowsTheChipsBits) {
  LockFuseState read;
  read.readable = true;
  read.lockMode = 1;
  read.fuses[13] = true;     // SPIEN
  read.fuses[20] = true;     // beyond the ATmega8's 16 fuses
  read.bootLocks[2] = true;  // BLB11
  CLockFuseDlg dlg(CLockFuseDlg::Mode::Chip, Target("ATmega8"), read);

  EXPECT_EQ(dlg.Title(), "Lock/Fuse Bits");
  EXPECT_TRUE(Enabled(dlg, CLockFuseDlg::kIdProgram));
  EXPECT_TRUE(Enabled(dlg, CLockFuseDlg::kIdRead));
  EXPECT_TRUE(Enabled(dlg, CLockFuseDlg::kIdVerify));
  EXPECT_TRUE(Enabled(dlg, CLockFuseDlg::kIdChipErase));
  // In chip mode Close-and-save is present with its text but disabled.
  EXPECT_FALSE(Enabled(dlg, CLockFuseDlg::kIdCloseAndSave));
  EXPECT_TRUE(Enabled(dlg, CLockFuseDlg::kIdCloseWithoutSaving));
  EXPECT_EQ(dlg.FindButton(CLockFuseDlg::kIdCloseAndSave)->text, "Close and save settings");

  const auto& locks = dlg.LockChoices();
  EXPECT_EQ(locks[0].text, "No");
  EXPECT_EQ(locks[2].text, "LB1+LB2: R&&W protect");
  EXPECT_EQ(locks[3].text, "LB1+LB2+LB3 (89S only)");
  EXPECT_TRUE(locks[2].enabled);
  // The third lock choice is listed but cannot be chosen on an AVR.
  EXPECT_FALSE(locks[3].enabled) << "the third lock bit exists only on AT89S chips";
  EXPECT_TRUE(locks[1].pressed);
  EXPECT_FALSE(locks[0].pressed);

  const auto& fuses = dlg.FuseButtons();
  EXPECT_EQ(fuses[0].text, "CKSEL0");
  EXPECT_EQ(fuses[15].text, "RSTDISBL");
  EXPECT_TRUE(fuses[13].pressed);
  EXPECT_TRUE(fuses[13].enabled);
  EXPECT_FALSE(fuses[12].pressed);
  EXPECT_EQ(fuses[16].text, "Unused");
  // Index 16 is past the ATmega8's fuses, so it shows "Unused" and is disabled.
  EXPECT_FALSE(fuses[16].enabled);
  // The out-of-range fuse set in the state is not shown pressed.
  EXPECT_FALSE(fuses[20].pressed);

  const auto& boots = dlg.BootLockButtons();
  EXPECT_EQ(boots[0].text, "BLB01");
  EXPECT_EQ(boots[3].text, "BLB12");
  EXPECT_TRUE(boots[2].pressed);
  EXPECT_FALSE(boots[1].pressed);
}

TEST_F(LockFuseDlgTest, ReservedFusesAndMissingBitsAreDisabled) {
  // A default-constructed state is not marked readable, which is why Read is expected off below.
  CLockFuseDlg pwm(CLockFuseDlg::Mode::Chip, Target("AT90PWM216/316"), LockFuseState{});
  EXPECT_EQ(pwm.FuseButtons()[19].text, "_EMPTY_");
  EXPECT_FALSE(pwm.FuseButtons()[19].enabled);
  // This chip has two fuse bytes: the names past them (BOOTRST .. PSC2RB)
  // have no bit to write, so their buttons cannot be pressed.
  for (int i = 16; i < 24; ++i) EXPECT_FALSE(pwm.FuseButtons()[static_cast<std::size_t>(i)].enabled) << i;
  EXPECT_TRUE(pwm.FuseButtons()[15].enabled);
  EXPECT_FALSE(Enabled(pwm, CLockFuseDlg::kIdRead)) << "the state was not read";

  CLockFuseDlg tiny(CLockFuseDlg::Mode::Chip, Target("ATtiny13/13A"), LockFuseState{});
  for (const auto& button : tiny.BootLockButtons()) {
    EXPECT_EQ(button.text, "Unused");
    EXPECT_FALSE(button.enabled);
  }

  // On AT89S51 the lock texts change, the third lock is enabled, and no fuse button can be
  // pressed.
  CLockFuseDlg s51(CLockFuseDlg::Mode::Chip, Target("AT89S51"), LockFuseState{});
  EXPECT_EQ(s51.LockChoices()[0].text, "No locking");
  EXPECT_EQ(s51.LockChoices()[3].text, "LB1+LB2+LB3");
  EXPECT_TRUE(s51.LockChoices()[3].enabled);
  for (const auto& button : s51.FuseButtons()) EXPECT_FALSE(button.enabled);
}

TEST_F(LockFuseDlgTest, SettingsModeOpensOnlyForTheProjectsChipWithGuardedBitsForced) {
  LockFuseState copy;
  copy.fuses[0] = false;  // SerialPrgEn, must be programmed
  copy.fuses[3] = true;   // Extern Clock En, must not be
  copy.fuses[1] = true;
  // PrepareSettings refuses when the two chips differ. It shows one message and leaves the copy
  // untouched.
  EXPECT_FALSE(CLockFuseDlg::PrepareSettings(ui, DeviceNamed("AT89S8253"), DeviceNamed("ATmega8"), copy));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            "Select the proper chip first. Programming improper fuse bits may damage the chip or "
            "make it stop responding to ISP SPI programmers. ");
  EXPECT_EQ(ui.messages[0].caption, "Programmer Volmar");
  EXPECT_FALSE(copy.fuses[0]) << "nothing changes when the dialog does not open";

  // With matching chips, the guarded bits are forced: fuse 0 is set and fuse 3 cleared. Unguarded
  // fuse 1 is kept, and the copy becomes readable.
  ASSERT_TRUE(CLockFuseDlg::PrepareSettings(ui, DeviceNamed("AT89S8253"), DeviceNamed("AT89S8253"), copy));
  EXPECT_TRUE(copy.fuses[0]);
  EXPECT_FALSE(copy.fuses[3]);
  EXPECT_TRUE(copy.fuses[1]);
  EXPECT_TRUE(copy.readable);

  // In settings mode Chip Erase is off and Close-and-save is on. Read follows the readable flag
  // that PrepareSettings set.
  CLockFuseDlg dlg(CLockFuseDlg::Mode::Settings, Target("AT89S8253"), copy);
  EXPECT_EQ(dlg.Title(), "Lock/Fuse Bits Settings for Auto-Program");
  EXPECT_FALSE(Enabled(dlg, CLockFuseDlg::kIdChipErase));
  EXPECT_TRUE(Enabled(dlg, CLockFuseDlg::kIdCloseAndSave));
  EXPECT_TRUE(Enabled(dlg, CLockFuseDlg::kIdRead));
  EXPECT_TRUE(dlg.FuseButtons()[0].pressed);
  EXPECT_FALSE(dlg.FuseButtons()[3].pressed);

  // A chip without a read-lock instruction: Read and Verify stay off.
  LockFuseState x051;
  // PrepareSettings still succeeds on AT89S2051 but leaves readable false, so Read and Verify stay
  // disabled in that dialog.
  ASSERT_TRUE(CLockFuseDlg::PrepareSettings(ui, DeviceNamed("AT89S2051"), DeviceNamed("AT89S2051"), x051));
  EXPECT_FALSE(x051.readable);
  CLockFuseDlg plain(CLockFuseDlg::Mode::Settings, Target("AT89S2051"), x051);
  EXPECT_FALSE(Enabled(plain, CLockFuseDlg::kIdRead));
  EXPECT_FALSE(Enabled(plain, CLockFuseDlg::kIdVerify));
}

TEST_F(LockFuseDlgTest, SavingAsksAboutDangerousFusesAndNoKeepsTheDialogOpen) {
  LockFuseState start;
  ASSERT_TRUE(CLockFuseDlg::PrepareSettings(ui, DeviceNamed("ATmega8"), DeviceNamed("ATmega8"), start));
  CLockFuseDlg dlg(CLockFuseDlg::Mode::Settings, Target("ATmega8"), start);
  // Releasing SPIEN is what makes saving ask for confirmation.
  dlg.SetFusePressed(13, false);  // SPIEN released
  dlg.SelectLockMode(2);
  // This call is ignored, so lock mode stays 2, as the expected state below shows.
  dlg.SelectLockMode(3);          // not selectable on an AVR chip
  dlg.SetBootLockPressed(1, true);

  // The answer must be queued before CloseAndSave, since the scripted ui answers the question from
  // its queue.
  ui.QueueAnswer(Answer::No);
  dlg.CloseAndSave();
  EXPECT_EQ(dlg.GetResult(), CLockFuseDlg::Result::Open);
  EXPECT_FALSE(dlg.Saved().has_value());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].text.find("SPIEN should be programmed"), std::string::npos);

  ui.QueueAnswer(Answer::Yes);
  dlg.CloseAndSave();
  EXPECT_EQ(dlg.GetResult(), CLockFuseDlg::Result::SaveSettings);
  ASSERT_TRUE(dlg.Saved().has_value());
  // The saved state equals a default one except readable, lock mode 2 and BLB02. This shows
  // PrepareSettings forced no fuse on ATmega8 and that the released SPIEN was kept.
  LockFuseState expected;
  expected.readable = true;
  expected.lockMode = 2;
  expected.bootLocks[1] = true;
  EXPECT_EQ(*dlg.Saved(), expected);
}

TEST_F(LockFuseDlgTest, ClosingWithoutSavingOrWithEnterHandsNothingBack) {
  LockFuseState start;
  start.fuses[13] = true;
  CLockFuseDlg cancel(CLockFuseDlg::Mode::Settings, Target("ATmega8"), start);
  cancel.SetFusePressed(0, true);
  cancel.CloseWithoutSaving();
  EXPECT_EQ(cancel.GetResult(), CLockFuseDlg::Result::Cancel);
  EXPECT_FALSE(cancel.Saved().has_value());

  CLockFuseDlg enter(CLockFuseDlg::Mode::Settings, Target("ATmega8"), start);
  enter.SetFusePressed(0, true);
  enter.Enter();
  EXPECT_EQ(enter.GetResult(), CLockFuseDlg::Result::Ok);
  EXPECT_TRUE(enter.State().fuses[0]) << "Enter takes the state";
  EXPECT_FALSE(enter.Saved().has_value()) << "only \"Close and save settings\" saves";

  // In chip mode CloseAndSave does nothing, so the result stays Open.
  CLockFuseDlg chip(CLockFuseDlg::Mode::Chip, Target("ATmega8"), start);
  chip.CloseAndSave();
  EXPECT_EQ(chip.GetResult(), CLockFuseDlg::Result::Open) << "disabled in chip mode";
}

TEST_F(LockFuseDlgTest, ProgramReadAndEraseWorkOnTheChip) {
  ASSERT_TRUE(StartBoard("ATmega8"));
  LockFuseState start;
  start.fuses[13] = true;  // SPIEN
  CLockFuseDlg dlg(CLockFuseDlg::Mode::Chip, Target("ATmega8"), start);
  // The starting state was not read from the chip, so Read is off until a program succeeds.
  EXPECT_FALSE(Enabled(dlg, CLockFuseDlg::kIdRead));

  dlg.SetFusePressed(12, true);  // CKOPT
  dlg.SelectLockMode(1);
  dlg.Program();
  // Fuse indices 8 to 15 form byte 1, and a pressed fuse is written as a cleared bit. CKOPT (12,
  // bit 4) and SPIEN (13, bit 5) give 0xFF with 0x30 cleared, which is 0xCF. Lock mode 1 leaves 10
  // in the low two lock bits.
  EXPECT_EQ(sim->chip().Fuses()[1], 0xCF);  // CKOPT and SPIEN programmed
  EXPECT_EQ(sim->chip().LockByte() & 0x03, 0x02);
  // A successful Program marks the state readable, which enables Read.
  EXPECT_TRUE(dlg.State().readable);
  EXPECT_TRUE(Enabled(dlg, CLockFuseDlg::kIdRead));
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Lock/fuse bits programmed"});

  // The chip changes behind the dialog's back; Read shows what it holds.
  sim->chip().Fuses()[0] = 0xFE;  // CKSEL0 programmed
  // Read maps the cleared bit 0 of fuse byte 0 back to a pressed CKSEL0 button and keeps CKOPT and
  // lock mode 1 as the chip holds them.
  dlg.Read();
  EXPECT_TRUE(dlg.FuseButtons()[0].pressed);
  EXPECT_TRUE(dlg.FuseButtons()[12].pressed);
  EXPECT_TRUE(dlg.LockChoices()[1].pressed);

  // Chip Erase runs the erase command, then reads again; a failed erase reads nothing.
  int erases = 0;
  // The erase callback counts its calls, erases the simulated chip, and reports success only on
  // the first call.
  CLockFuseDlg erasing(CLockFuseDlg::Mode::Chip, Target("ATmega8"), dlg.State(), [&] {
    ++erases;
    sim->chip().Erase();
    return erases == 1;
  });
  erasing.ChipErase();
  EXPECT_EQ(erases, 1);
  // After the successful erase the dialog re-reads the chip, so the lock choice falls back to 0.
  EXPECT_FALSE(erasing.LockChoices()[1].pressed);
  EXPECT_TRUE(erasing.LockChoices()[0].pressed);

  // The chip now holds a lock bit, but the second erase reports failure, so the dialog does not
  // read it.
  sim->chip().LockByte() = 0xFE;
  erasing.ChipErase();
  EXPECT_EQ(erases, 2);
  EXPECT_TRUE(erasing.LockChoices()[0].pressed) << "not read again after a failed erase";
}

TEST_F(LockFuseDlgTest, ProgramStopsWhenTheWarningIsDeclined) {
  ASSERT_TRUE(StartBoard("ATmega8"));
  CLockFuseDlg dlg(CLockFuseDlg::Mode::Chip, Target("ATmega8"), LockFuseState{});
  // Host bytes are cleared so the empty check sees only what Program sent. No answer is queued for
  // the warning.
  sim->ClearHostBytes();
  dlg.Program();  // SPIEN released: the question defaults to No
  EXPECT_TRUE(sim->HostBytes().empty());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Warning");
}

}  // namespace
}  // namespace volmar
