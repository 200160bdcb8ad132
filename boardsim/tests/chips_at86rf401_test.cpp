// The AT86RF401 model, driven with its serial programming instructions.
#include <gtest/gtest.h>

#include "boardsim/tests/chips_test_support.h"

namespace boardsim {
namespace {

using chips_test::Isp;
using chips_test::Make;

uint8_t Answer(Chip& chip, uint8_t a, uint8_t b, uint8_t c, uint8_t d = 0x00) {
  return Isp(chip, a, b, c, d)[3];
}

// What the board does for programming enable: send it, and while 0x53 does
// not come back in the third byte, give one extra clock and try again.
int EnableAttempts(Chip& chip) {
  for (int attempt = 1; attempt <= 32; ++attempt) {
    if (Isp(chip, 0xAC, 0x53, 0x00, 0x00)[2] == 0x53) return attempt;
    chip.ExtraClock();
  }
  return -1;
}

std::unique_ptr<Chip> Enabled() {
  auto chip = Make("AT86RF401");
  chip->SetReset(true);
  EXPECT_EQ(EnableAttempts(*chip), 1);
  return chip;
}

TEST(At86rf401Chip, SynchronisesAfterItsSlips) {
  auto chip = Make("AT86RF401");
  chip->SetSyncSlips(2);
  chip->SetReset(true);
  EXPECT_EQ(EnableAttempts(*chip), 3);
  EXPECT_EQ(Answer(*chip, 0x30, 0x00, 0x00), 0x1E);
}

// Flash by word address with low and high halves, EEPROM by byte, the
// signature, and the erase that empties both. Flash bits only clear; the
// EEPROM byte is replaced.
TEST(At86rf401Chip, MemoriesSignatureAndErase) {
  auto chip = Enabled();
  const uint8_t expected[3] = {0x1E, 0x91, 0x81};
  for (uint8_t i = 0; i < 3; ++i) EXPECT_EQ(Answer(*chip, 0x30, 0x00, i), expected[i]);

  Isp(*chip, 0x40, 0x03, 0xFF, 0x12);  // word 0x3FF, low byte
  Isp(*chip, 0x48, 0x03, 0xFF, 0x34);  // high byte
  EXPECT_EQ(chip->FlashMemory()[0x7FE], 0x12);
  EXPECT_EQ(chip->FlashMemory()[0x7FF], 0x34);
  EXPECT_EQ(Answer(*chip, 0x20, 0x03, 0xFF), 0x12);
  EXPECT_EQ(Answer(*chip, 0x28, 0x03, 0xFF), 0x34);
  Isp(*chip, 0x40, 0x03, 0xFF, 0xF0);
  EXPECT_EQ(Answer(*chip, 0x20, 0x03, 0xFF), 0x10);

  Isp(*chip, 0xC0, 0x00, 0x7F, 0x0F);
  Isp(*chip, 0xC0, 0x00, 0x7F, 0xF0);
  EXPECT_EQ(Answer(*chip, 0xA0, 0x00, 0x7F), 0xF0);

  Isp(*chip, 0xAC, 0x80, 0x00, 0x00);
  EXPECT_EQ(Answer(*chip, 0x28, 0x03, 0xFF), 0xFF);
  EXPECT_EQ(Answer(*chip, 0xA0, 0x00, 0x7F), 0xFF);
}

// LB1 stops programming; LB2 hides the memories and the signature, which
// then reads 00 01 02; a chip erase unlocks.
TEST(At86rf401Chip, LockBits) {
  auto chip = Enabled();
  Isp(*chip, 0x40, 0x00, 0x00, 0x5A);
  Isp(*chip, 0xAC, 0xE4, 0x00, 0x00);  // LB1
  Isp(*chip, 0x40, 0x00, 0x01, 0x5B);
  EXPECT_EQ(Answer(*chip, 0x20, 0x00, 0x01), 0xFF);
  EXPECT_EQ(Answer(*chip, 0x20, 0x00, 0x00), 0x5A);

  Isp(*chip, 0xAC, 0xE0, 0x00, 0x00);  // LB1 and LB2
  EXPECT_TRUE(chip->Locked());
  for (uint8_t i = 0; i < 3; ++i) EXPECT_EQ(Answer(*chip, 0x30, 0x00, i), i);
  EXPECT_EQ(Answer(*chip, 0x20, 0x00, 0x00), 0x00);

  Isp(*chip, 0xAC, 0x80, 0x00, 0x00);
  EXPECT_FALSE(chip->Locked());
  EXPECT_EQ(Answer(*chip, 0x30, 0x00, 0x01), 0x91);
}

// The board's block commands: bytes at byte addresses, polled by reading
// them back. A stuck chip fails the polled write, except for 0xFF, which
// data polling cannot tell from busy and the board takes on trust.
TEST(At86rf401Chip, BlockWritesWithDataPolling) {
  auto chip = Enabled();
  EXPECT_TRUE(chip->DataWrite(Memory::Flash, 0x101, 0xAB, true));
  EXPECT_TRUE(chip->DataWrite(Memory::Eeprom, 0x20, 0xCD, true));
  EXPECT_EQ(chip->FlashMemory()[0x101], 0xAB);
  EXPECT_EQ(chip->DataRead(Memory::Flash, 0x101), 0xAB);
  EXPECT_EQ(chip->DataRead(Memory::Eeprom, 0x20), 0xCD);

  chip->SetBusyPolls(3);
  EXPECT_TRUE(chip->DataWrite(Memory::Flash, 0x102, 0x11, true));
  EXPECT_EQ(chip->FlashMemory()[0x102], 0x11);

  chip->SetBusyPolls(0);
  chip->SetStuckBusy(true);
  EXPECT_FALSE(chip->DataWrite(Memory::Flash, 0x104, 0x22, true));
  EXPECT_TRUE(chip->DataWrite(Memory::Flash, 0x106, 0xFF, true));
}

}  // namespace
}  // namespace boardsim
