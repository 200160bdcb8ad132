// Reading, programming and verifying lock and fuse bits against the simulated
// board on a pseudo-terminal: the instructions on the wire, what the chip model
// holds afterwards, what reads back, and what the user is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "boardsim/simulator.h"
#include "volmar/chips/catalogue.h"
#include "volmar/core/delay.h"
#include "volmar/core/testing/scripted_ui.h"
#include "volmar/devices/lock_fuse.h"
#include "volmar/link/board_protocol.h"
#include "volmar/link/port_names.h"
#include "volmar/link/serial_link.h"
#include "volmar/link/tests/board_fixture.h"

namespace volmar {
namespace {

using Bytes = std::vector<uint8_t>;

// Where `needle` starts in `hay`, or -1.
long Find(const Bytes& hay, const Bytes& needle, long from = 0) {
  if (from < 0) return -1;
  const auto it = std::search(hay.begin() + from, hay.end(), needle.begin(), needle.end());
  return it == hay.end() ? -1 : static_cast<long>(it - hay.begin());
}

LockFuseState Fuses(const std::vector<int>& programmed, int lockMode = 0,
                    const std::vector<int>& bootLocks = {}) {
  LockFuseState state;
  state.readable = true;
  state.lockMode = lockMode;
  for (int i : programmed) state.fuses[static_cast<size_t>(i)] = true;
  for (int j : bootLocks) state.bootLocks[static_cast<size_t>(j)] = true;
  return state;
}

class LockFuseBoardTest : public testing::SimulatedBoardTest {
 protected:
  LockFuseBoardTest() : SimulatedBoardTest(delay) {}

  bool StartBoard(const char* chip, std::string fault = {}) {
    boardsim::Options options;
    options.wire = boardsim::Wire::Instant;
    options.chip = chip;
    options.fault = std::move(fault);
    // The waits are scaled down, so the chip counts busy time in polls.
    options.timing = timing;
    return StartSimulator(options);
  }

  LockFuseTarget Target(const char* chip) {
    ConnectionSettings connection;
    connection.port = kPort;
    connection.baudCode = 2;  // lock/fuse commands must ignore it and stay at 19200
    connection.spiPeriod = 1;
    connection.resetStrobeLength = 20;
    return LockFuseTarget{board, ui, DeviceNamed(chip), connection, &log};
  }

  // Host bytes sent since the last call.
  Bytes Wire() {
    Bytes bytes = sim->HostBytes();
    sim->ClearHostBytes();
    return bytes;
  }

  std::vector<std::string> Messages() const { return ui.MessageTexts(); }

  testing::TapeDelay delay{0.02};
  boardsim::Timing timing = boardsim::Timing::Lenient;
  testing::ScriptedUi ui;
  std::ostringstream log;
};

// ATmega8: fuse bytes, then the lock byte only when there is something to lock.
struct Atmega8Case {
  const char* label;
  int lockMode;
  std::vector<int> bootLocks;
  int lockByte;  // the fourth byte of the lock instruction, -1 = none sent
};

class Atmega8ProgramTest : public LockFuseBoardTest,
                           public ::testing::WithParamInterface<Atmega8Case> {};

TEST_P(Atmega8ProgramTest, ProgramsReadsBackAndVerifies) {
  const Atmega8Case& c = GetParam();
  ASSERT_TRUE(StartBoard("ATmega8"));
  // CKSEL0, SUT1, BODEN in the low byte; BOOTSZ0, CKOPT, SPIEN in the high one.
  const LockFuseState wanted = Fuses({0, 5, 6, 9, 12, 13}, c.lockMode, c.bootLocks);

  ASSERT_TRUE(ProgramLockFuse(Target("ATmega8"), wanted, true, false));
  const Bytes wire = Wire();
  const long low = Find(wire, {0x34, 0xAC, 0xA0, 0xFF, 0x9E});
  const long high = Find(wire, {0x34, 0xAC, 0xA8, 0xFF, 0xCD});
  EXPECT_GE(low, 0);
  EXPECT_GT(high, low);
  const long lock = Find(wire, {0x34, 0xAC, 0xFF, 0xFF});
  if (c.lockByte < 0) {
    EXPECT_EQ(lock, -1) << "no lock byte is written without a lock or boot lock bit";
    EXPECT_EQ(sim->chip().LockByte() & 0x3F, 0x3F);
  } else {
    ASSERT_GT(lock, high);
    EXPECT_EQ(wire[static_cast<size_t>(lock) + 4], c.lockByte);
    EXPECT_EQ(sim->chip().LockByte() & 0x3F, c.lockByte & 0x3F);
  }
  EXPECT_EQ(sim->chip().Fuses()[0], 0x9E);
  EXPECT_EQ(sim->chip().Fuses()[1], 0xCD);
  EXPECT_EQ(sim->BaudHistory(), std::vector<int>{19200});
  EXPECT_EQ(Messages(), std::vector<std::string>{"Lock/fuse bits programmed"});

  // A chip whose LB2 is programmed reports the locked signature 00 01 02;
  // reading it asks first.
  ui.QueueAnswer(Answer::Yes);
  LockFuseState read;
  ASSERT_TRUE(ReadLockFuse(Target("ATmega8"), read));
  EXPECT_EQ(read, wanted);

  ui.messages.clear();
  ui.QueueAnswer(Answer::Yes);
  EXPECT_TRUE(VerifyLockFuse(Target("ATmega8"), wanted));
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.messages.back().text, "Lock&Fuse bits verify: OK");
  EXPECT_EQ(ui.messages.back().caption, "In-System Programmer 11.34");
  EXPECT_EQ(ui.messages.back().icon, Icon::Information);
}

const Atmega8Case kAtmega8Cases[] = {
    {.label = "NothingToLock", .lockMode = 0, .bootLocks = {}, .lockByte = -1},
    {.label = "ReadAndWriteProtect", .lockMode = 2, .bootLocks = {}, .lockByte = 0xFC},
    {.label = "WriteProtectAndBootLocks", .lockMode = 1, .bootLocks = {0, 3}, .lockByte = 0xDA},
    {.label = "BootLockOnly", .lockMode = 0, .bootLocks = {2}, .lockByte = 0xEF},
};

INSTANTIATE_TEST_SUITE_P(Cases, Atmega8ProgramTest, ::testing::ValuesIn(kAtmega8Cases),
                         [](const ::testing::TestParamInfo<Atmega8Case>& param) {
                           return param.param.label;
                         });

// With the real waits and the chip's write cycles on the clock: each fuse
// byte and the lock byte land, none of them sent while the chip still writes
// the one before.
TEST_F(LockFuseBoardTest, FuseAndLockWritesEachWaitForTheWriteCycleBefore) {
  RealDelay real;
  SetCurrentDelay(&real);
  timing = boardsim::Timing::Strict;
  ASSERT_TRUE(StartBoard("ATmega8"));
  const LockFuseState wanted = Fuses({0, 5, 6, 9, 12, 13}, 2);
  ASSERT_TRUE(ProgramLockFuse(Target("ATmega8"), wanted, true, false));
  EXPECT_EQ(sim->chip().Fuses()[0], 0x9E);
  EXPECT_EQ(sim->chip().Fuses()[1], 0xCD);
  EXPECT_EQ(sim->chip().LockByte() & 0x3F, 0x3C);
}

TEST_F(LockFuseBoardTest, LockedChipAsksBeforeReadingAndStopsOnNo) {
  ASSERT_TRUE(StartBoard("ATmega8"));
  sim->chip().LockByte() = 0xFC;  // LB1 and LB2 programmed
  ui.QueueAnswer(Answer::No);
  LockFuseState read;
  EXPECT_FALSE(ReadLockFuse(Target("ATmega8"), read));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            "Device signature does not match your selection or device is locked. Do you still "
            "want to continue?");
  EXPECT_EQ(ui.messages[0].buttons, Buttons::YesNo);
  EXPECT_EQ(ui.LastStatus(), "Operation cancelled");
  // The connection was left properly: the board is back at 19200 and the
  // chip out of programming mode.
  EXPECT_GE(Find(Wire(), {0x2D}), 0);
}

TEST_F(LockFuseBoardTest, UnrecognisedLockBitsWarnAndReadAsNotLocked) {
  ASSERT_TRUE(StartBoard("ATmega8"));
  sim->chip().LockByte() = 0xFD;  // LB1 unprogrammed, LB2 programmed
  ui.QueueAnswer(Answer::Yes);    // the chip then reads as locked
  LockFuseState read;
  ASSERT_TRUE(ReadLockFuse(Target("ATmega8"), read));
  EXPECT_EQ(read.lockMode, 0);
  EXPECT_EQ(LockModeText(DeviceNamed("ATmega8"), read.lockMode), "No");
  const auto texts = Messages();
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "Warning: unrecognized combination of lock bits while reading. Assumed not "
                      "locked."),
            texts.end());
}

// An AT90PWM216 with every fuse unprogrammed reads so, and verifies against
// an all-unprogrammed setting; what it programs lands in its two fuse bytes.
TEST_F(LockFuseBoardTest, At90pwm216FusesReadAndVerifyAsTheyAre) {
  ASSERT_TRUE(StartBoard("AT90PWM216/316"));
  sim->chip().Fuses() = {0xFF, 0xFF, 0xFF};
  LockFuseState read;
  ASSERT_TRUE(ReadLockFuse(Target("AT90PWM216/316"), read));
  EXPECT_EQ(read, Fuses({}));
  EXPECT_TRUE(VerifyLockFuse(Target("AT90PWM216/316"), Fuses({})));
  EXPECT_EQ(Messages().back(), "Lock&Fuse bits verify: OK");

  // CKSEL1 and SUT1 low, EESAVE and SPIEN high.
  ui.messages.clear();
  ASSERT_TRUE(ProgramLockFuse(Target("AT90PWM216/316"), Fuses({1, 5, 11, 13}), true, true));
  EXPECT_EQ(sim->chip().Fuses()[0], 0xDD);
  EXPECT_EQ(sim->chip().Fuses()[1], 0xD7);
  EXPECT_EQ(sim->chip().Fuses()[2], 0xFF);
  ASSERT_TRUE(ReadLockFuse(Target("AT90PWM216/316"), read));
  EXPECT_EQ(read, Fuses({1, 5, 11, 13}));
  EXPECT_TRUE(ui.messages.empty()) << ::testing::PrintToString(Messages());
}

TEST_F(LockFuseBoardTest, VerifyNamesTheFuseThatDiffers) {
  ASSERT_TRUE(StartBoard("ATmega8"));
  ASSERT_TRUE(ProgramLockFuse(Target("ATmega8"), Fuses({0, 13}), true, true));
  ui.messages.clear();
  // Wanted: CKOPT programmed as well; the chip has it unprogrammed.
  EXPECT_FALSE(VerifyLockFuse(Target("ATmega8"), Fuses({0, 12, 13})));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            "Lock&Fuse bits verify: Failed\n - CKOPT should be programmed, is unprogrammed\n");
  EXPECT_EQ(ui.messages[0].icon, Icon::Error);
  EXPECT_EQ(ui.messages[0].caption, "In-System Programmer 11.34");

  ui.messages.clear();
  // Wanted: CKSEL0 unprogrammed and lock mode 1; the chip has CKSEL0
  // programmed and no lock: one line for the mode, one for CKSEL0.
  EXPECT_FALSE(VerifyLockFuse(Target("ATmega8"), Fuses({13}, 1)));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            "Lock&Fuse bits verify: Failed\n - lock mode should be 'LB1: Write protect', is "
            "'No'\n - CKSEL0 should be unprogrammed, is programmed\n");
}

TEST_F(LockFuseBoardTest, WithoutTheFuseFlagOnlyTheLockByteIsWritten) {
  ASSERT_TRUE(StartBoard("ATmega8"));
  ASSERT_TRUE(ProgramLockFuse(Target("ATmega8"), Fuses({0, 1, 2, 3}, 1), false, false));
  const Bytes wire = Wire();
  EXPECT_EQ(Find(wire, {0x34, 0xAC, 0xA0}), -1);
  EXPECT_EQ(Find(wire, {0x34, 0xAC, 0xA8}), -1);
  EXPECT_GE(Find(wire, {0x34, 0xAC, 0xFF, 0xFF, 0xFE}), 0);
  EXPECT_EQ(sim->chip().Fuses()[0], 0xE1);  // as it came from the factory
}

TEST_F(LockFuseBoardTest, At89s51LocksModeByMode) {
  ASSERT_TRUE(StartBoard("AT89S51"));
  ASSERT_TRUE(ProgramLockFuse(Target("AT89S51"), Fuses({}, 3), true, false));
  const Bytes wire = Wire();
  const long first = Find(wire, {0x34, 0xAC, 0xE1, 0x00, 0xFF});
  const long second = Find(wire, {0x34, 0xAC, 0xE2, 0x00, 0xFF}, first);
  const long third = Find(wire, {0x34, 0xAC, 0xE3, 0x00, 0xFF}, second);
  EXPECT_GE(first, 0);
  EXPECT_GT(second, first);
  EXPECT_GT(third, second);
  const auto waits = delay.Waits();
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 250), 3);
  EXPECT_EQ(ui.LastStatus(), "Lock/fuse bits programmed");
  EXPECT_EQ(Messages(), std::vector<std::string>{"Lock/fuse bits programmed"});

  // Mode 0 sends no lock instruction at all.
  ASSERT_TRUE(ProgramLockFuse(Target("AT89S51"), Fuses({}, 0), true, false));
  const Bytes unlocked = Wire();
  for (uint8_t mode : {0xE1, 0xE2, 0xE3}) EXPECT_EQ(Find(unlocked, {0x34, 0xAC, mode}), -1);
}

TEST_F(LockFuseBoardTest, At89s8253GetsItsFuseBitsWithoutTheFuseFlag) {
  ASSERT_TRUE(StartBoard("AT89S8253"));
  // Lock mode 2; SerialPrgEn and x2 Clock En programmed.
  ASSERT_TRUE(ProgramLockFuse(Target("AT89S8253"), Fuses({0, 1}, 2), false, false));
  const Bytes wire = Wire();
  const long lock = Find(wire, {0x34, 0xAC, 0xE4, 0xFF, 0xFF});
  const long fuse = Find(wire, {0x34, 0xAC, 0x1C, 0xFF, 0xFF});
  EXPECT_GE(lock, 0);
  EXPECT_GT(fuse, lock);
  const auto waits = delay.Waits();
  EXPECT_GE(std::count(waits.begin(), waits.end(), 40), 2);
}

// AT89S chips: the lock mode (and the AT89S8253's fuses) read back as
// programmed. Mode 2 of a byte-mode chip leaves LB1 and LB2 both set, and must
// read as mode 2, not as mode 1.
struct At89sCase {
  const char* label;
  const char* chip;
  int lockMode;
  std::vector<int> fuses;
  int lockBits;  // the chip's LB1..LB3 afterwards, programmed = 1 (bit 0 = LB1)
};

class At89sRoundTripTest : public LockFuseBoardTest,
                           public ::testing::WithParamInterface<At89sCase> {};

TEST_P(At89sRoundTripTest, ReadsBackWhatWasProgrammed) {
  const At89sCase& c = GetParam();
  ASSERT_TRUE(StartBoard(c.chip));
  const LockFuseState wanted = Fuses(c.fuses, c.lockMode);
  ASSERT_TRUE(ProgramLockFuse(Target(c.chip), wanted, false, false));
  EXPECT_EQ(~sim->chip().LockByte() & 0x07, c.lockBits);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Lock/fuse bits programmed"});

  LockFuseState read;
  ASSERT_TRUE(ReadLockFuse(Target(c.chip), read));
  EXPECT_EQ(read, wanted);
  EXPECT_TRUE(VerifyLockFuse(Target(c.chip), wanted));
  EXPECT_EQ(Messages().back(), "Lock&Fuse bits verify: OK");
}

const At89sCase kAt89sCases[] = {
    {.label = "S52Unlocked", .chip = "AT89S52", .lockMode = 0, .fuses = {}, .lockBits = 0},
    {.label = "S51WriteProtect", .chip = "AT89S51", .lockMode = 1, .fuses = {}, .lockBits = 1},
    {.label = "S51ReadAndWriteProtect", .chip = "AT89S51", .lockMode = 2, .fuses = {}, .lockBits = 3},
    {.label = "S51AllLocks", .chip = "AT89S51", .lockMode = 3, .fuses = {}, .lockBits = 7},
    {.label = "S8253FusesOnly", .chip = "AT89S8253", .lockMode = 0, .fuses = {0, 1}, .lockBits = 0},
    {.label = "S8253ReadAndWriteProtect", .chip = "AT89S8253", .lockMode = 2, .fuses = {0, 2}, .lockBits = 3},
    {.label = "S8253AllLocks", .chip = "AT89S8253", .lockMode = 3, .fuses = {0}, .lockBits = 7},
};

INSTANTIATE_TEST_SUITE_P(Cases, At89sRoundTripTest, ::testing::ValuesIn(kAt89sCases),
                         [](const ::testing::TestParamInfo<At89sCase>& param) { return param.param.label; });

// AT89S2051/4051: the mode loop sends AC E1 00 FF, AC E2 00 FF, ... one per
// mode step; the chip ends up with that many lock bits programmed (from mode
// 2 on it no longer gives its memory away).
struct SmallAt89sCase {
  const char* label;
  const char* chip;
  int lockMode;
  int lockBits;  // LB1..LB3 afterwards, programmed = 1 (bit 0 = LB1)
};

class SmallAt89sLockTest : public LockFuseBoardTest,
                           public ::testing::WithParamInterface<SmallAt89sCase> {};

TEST_P(SmallAt89sLockTest, ModeLoopLocksTheChip) {
  const SmallAt89sCase& c = GetParam();
  ASSERT_TRUE(StartBoard(c.chip));
  ASSERT_TRUE(ProgramLockFuse(Target(c.chip), Fuses({}, c.lockMode), false, false));
  const Bytes wire = Wire();
  long at = -1;
  for (int i = 1; i <= c.lockMode; ++i) {
    at = Find(wire, {0x34, 0xAC, static_cast<uint8_t>(0xE0 | i), 0x00, 0xFF}, at + 1);
    EXPECT_GE(at, 0) << "lock write " << i;
  }
  EXPECT_EQ(Find(wire, {0x34, 0xAC}, at + 1), -1) << "one write per mode step";
  EXPECT_EQ(~sim->chip().LockByte() & 0x07, c.lockBits);
  EXPECT_EQ(sim->chip().Locked(), c.lockMode >= 2);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Lock/fuse bits programmed"});
}

const SmallAt89sCase kSmallAt89sCases[] = {
    {.label = "S2051WriteProtect", .chip = "AT89S2051", .lockMode = 1, .lockBits = 1},
    {.label = "S2051ReadAndWriteProtect", .chip = "AT89S2051", .lockMode = 2, .lockBits = 3},
    {.label = "S4051AllLocks", .chip = "AT89S4051", .lockMode = 3, .lockBits = 7},
};

INSTANTIATE_TEST_SUITE_P(Cases, SmallAt89sLockTest, ::testing::ValuesIn(kSmallAt89sCases),
                         [](const ::testing::TestParamInfo<SmallAt89sCase>& param) {
                           return param.param.label;
                         });

TEST_F(LockFuseBoardTest, NoPortGoesToTheLogInAQuietRun) {
  LockFuseTarget target = Target("ATmega8");
  target.link.port = 0;
  EXPECT_FALSE(ProgramLockFuse(target, Fuses({13}), true, true));
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(log.str(), "No board specified\r\n");
  EXPECT_EQ(ui.LastStatus(), "Select COM port or click 'search board'");

  EXPECT_FALSE(ProgramLockFuse(target, Fuses({13}), true, false));
  EXPECT_EQ(Messages(), std::vector<std::string>{"No board specified"});
  EXPECT_EQ(log.str(), "No board specified\r\n");
}

TEST_F(LockFuseBoardTest, FalseOnlyWhenTheBoardCannotBeReached) {
  ASSERT_TRUE(StartBoard("ATmega8", "silent"));
  EXPECT_FALSE(ProgramLockFuse(Target("ATmega8"), Fuses({13}, 2), true, false));
  LockFuseState read;
  read.lockMode = 3;
  EXPECT_FALSE(ReadLockFuse(Target("ATmega8"), read));
  EXPECT_EQ(read, LockFuseState{.readable = true});
}

TEST_F(LockFuseBoardTest, ChipWithoutLockReadSaysSoAndStaysUnprogrammed) {
  ASSERT_TRUE(StartBoard("AT89S2051"));
  LockFuseState read;
  read.lockMode = 2;
  ASSERT_TRUE(ReadLockFuse(Target("AT89S2051"), read));
  EXPECT_EQ(read, LockFuseState{});
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "This device do not have a 'read lock/fuse bits' function."});
  EXPECT_TRUE(Wire().empty()) << "nothing to ask the board";
}

}  // namespace
}  // namespace volmar
