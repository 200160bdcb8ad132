// The AT89S model, driven with the parts' own four-byte instructions.
#include <gtest/gtest.h>

#include "boardsim/tests/chips_test_support.h"

namespace boardsim {
namespace {

using chips_test::Isp;
using chips_test::Make;

// The answer byte of an instruction.
uint8_t Answer(Chip& chip, uint8_t a, uint8_t b, uint8_t c, uint8_t d = 0x00) {
  return Isp(chip, a, b, c, d)[3];
}

std::unique_ptr<Chip> Enabled(const char* name) {
  auto chip = Make(name);
  chip->SetReset(true);
  EXPECT_EQ(Answer(*chip, 0xAC, 0x53, 0x00, 0x00), 0x69);
  return chip;
}

struct At89sCase {
  const char* name;
  bool is8253;
};

class At89sEachChip : public ::testing::TestWithParam<At89sCase> {};

// Out of reset the chip answers nothing; in reset it answers only after
// programming enable; then its signature (each part addresses it its own
// way), its last code byte (and EEPROM byte) write and read back, and a chip
// erase empties it.
TEST_P(At89sEachChip, EnableSignatureWriteReadErase) {
  const At89sCase& c = GetParam();
  auto chip = Make(c.name);
  const auto& device = chip->Device();
  EXPECT_EQ(Answer(*chip, 0xAC, 0x53, 0x00), 0xFF) << "not in reset";
  chip->SetReset(true);
  EXPECT_EQ(Answer(*chip, 0x28, 0x00, c.is8253 ? 0x30 : 0x00), 0xFF) << "before programming enable";
  EXPECT_EQ(Answer(*chip, 0xAC, 0x53, 0x00), 0x69);

  for (uint8_t i = 0; i < 3; ++i) {
    const uint8_t s = c.is8253 ? Answer(*chip, 0x28, 0x00, static_cast<uint8_t>(0x30 + i))
                               : Answer(*chip, 0x28, i, 0x00);
    EXPECT_EQ(s, device.signature[i]) << int{i};
  }

  const uint32_t last = static_cast<uint32_t>(device.flashSize) - 1;
  Isp(*chip, 0x40, static_cast<uint8_t>(last >> 8), static_cast<uint8_t>(last), 0x5A);
  EXPECT_EQ(Answer(*chip, 0x20, static_cast<uint8_t>(last >> 8), static_cast<uint8_t>(last)), 0x5A);
  EXPECT_EQ(chip->FlashMemory()[last], 0x5A);
  if (c.is8253) {
    Isp(*chip, 0xC0, 0x07, 0xFF, 0xA5);
    EXPECT_EQ(Answer(*chip, 0xA0, 0x07, 0xFF), 0xA5);
    EXPECT_EQ(chip->EepromMemory()[0x7FF], 0xA5);
  }

  Isp(*chip, 0xAC, 0x80, 0x00, 0x00);
  EXPECT_EQ(Answer(*chip, 0x20, static_cast<uint8_t>(last >> 8), static_cast<uint8_t>(last)), 0xFF);
  if (c.is8253) {
    EXPECT_EQ(Answer(*chip, 0xA0, 0x07, 0xFF), 0xFF);
  }

  chip->SetReset(false);
  chip->SetReset(true);
  EXPECT_EQ(Answer(*chip, 0x20, 0x00, 0x00), 0xFF) << "a new reset needs a new enable";
}

INSTANTIATE_TEST_SUITE_P(Records, At89sEachChip,
                         ::testing::Values(At89sCase{"AT89S2051", false}, At89sCase{"AT89S4051", false},
                                           At89sCase{"AT89S51", false}, At89sCase{"AT89S52", false},
                                           At89sCase{"AT89S8253", true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The byte-mode parts can only clear bits of a code byte; the AT89S8253
// erases the byte before writing it.
TEST(At89sChip, CodeWritesClearBitsExceptOnThe8253) {
  for (const auto& [name, expected] : {std::pair{"AT89S52", 0x00}, std::pair{"AT89S8253", 0xF0}}) {
    auto chip = Enabled(name);
    Isp(*chip, 0x40, 0x01, 0x00, 0x0F);
    Isp(*chip, 0x40, 0x01, 0x00, 0xF0);
    EXPECT_EQ(Answer(*chip, 0x20, 0x01, 0x00), expected) << name;
  }
}

// AT89S51: each lock write programs one lock bit; the read shows LB1..LB3 at
// bits 2..4; LB1 stops programming, LB2 also reading; a chip erase clears
// them.
TEST(At89sChip, ByteModeLockBits) {
  auto chip = Enabled("AT89S51");
  Isp(*chip, 0x40, 0x00, 0x10, 0x11);
  EXPECT_EQ(Answer(*chip, 0x24, 0x00, 0x00), 0x00);

  Isp(*chip, 0xAC, 0xE1, 0x00, 0xFF);
  EXPECT_EQ(Answer(*chip, 0x24, 0x00, 0x00), 0x04);
  Isp(*chip, 0x40, 0x00, 0x11, 0x22);
  EXPECT_EQ(Answer(*chip, 0x20, 0x00, 0x11), 0xFF) << "LB1: no more programming";
  EXPECT_EQ(Answer(*chip, 0x20, 0x00, 0x10), 0x11) << "but still readable";

  Isp(*chip, 0xAC, 0xE2, 0x00, 0xFF);
  Isp(*chip, 0xAC, 0xE3, 0x00, 0xFF);
  EXPECT_EQ(Answer(*chip, 0x24, 0x00, 0x00), 0x1C);
  EXPECT_TRUE(chip->Locked());
  EXPECT_EQ(Answer(*chip, 0x20, 0x00, 0x10), 0x00) << "LB2: reads as zeros";

  Isp(*chip, 0xAC, 0x80, 0x00, 0x00);
  EXPECT_EQ(Answer(*chip, 0x24, 0x00, 0x00), 0x00);
  EXPECT_FALSE(chip->Locked());
}

// AT89S2051/4051 take the same lock writes as the AT89S51: one lock bit each,
// and a write that names no lock bit programs nothing.
TEST(At89sChip, SmallChipsLockOneBitPerWrite) {
  for (const char* name : {"AT89S2051", "AT89S4051"}) {
    SCOPED_TRACE(name);
    auto chip = Enabled(name);
    Isp(*chip, 0xAC, 0xFF, 0xFF, 0xFF);
    Isp(*chip, 0xAC, 0xE0, 0x00, 0xFF);
    EXPECT_EQ(chip->LockByte() & 0x07, 0x07);
    Isp(*chip, 0xAC, 0xE1, 0x00, 0xFF);
    EXPECT_EQ(chip->LockByte() & 0x07, 0x06);
    EXPECT_FALSE(chip->Locked());
    Isp(*chip, 0xAC, 0xE2, 0x00, 0xFF);
    EXPECT_EQ(chip->LockByte() & 0x07, 0x04);
    EXPECT_TRUE(chip->Locked());
  }
}

// AT89S8253: lock bits 0 = programmed at bits 0..2, only ever programmed until
// an erase; user fuses written and read at bits 0..3; once SerialPrgEn is
// unprogrammed the next reset no longer enters serial programming.
TEST(At89sChip, LockBitsAndFusesOf8253) {
  auto chip = Enabled("AT89S8253");
  EXPECT_EQ(Answer(*chip, 0x24, 0xFF, 0xFF), 0xFF);
  Isp(*chip, 0xAC, 0xE4, 0xFF, 0xFF);  // LB1 and LB2
  Isp(*chip, 0xAC, 0xE7, 0xFF, 0xFF);  // cannot unprogram them
  EXPECT_EQ(Answer(*chip, 0x24, 0xFF, 0xFF), 0xFC);
  EXPECT_TRUE(chip->Locked());

  EXPECT_EQ(Answer(*chip, 0x21, 0xFF, 0xFF), 0xFA) << "as delivered";
  Isp(*chip, 0xAC, 0x18, 0xFF, 0xFF);  // x2 clock programmed too
  EXPECT_EQ(Answer(*chip, 0x21, 0xFF, 0xFF), 0xF8);

  Isp(*chip, 0xAC, 0x1F, 0xFF, 0xFF);  // SerialPrgEn unprogrammed
  EXPECT_EQ(Answer(*chip, 0x21, 0xFF, 0xFF), 0xFF) << "in effect from the next reset";
  chip->SetReset(false);
  chip->SetReset(true);
  EXPECT_EQ(Answer(*chip, 0xAC, 0x53, 0x00), 0xFF);
  EXPECT_EQ(Answer(*chip, 0x28, 0x00, 0x30), 0xFF);
}

// The board's block commands on the AT89S8253: byte writes with data
// polling. On a slow chip the byte being written answers with bit 7 inverted
// while busy and the board polls longer; a stuck one makes the write fail.
TEST(At89sChip, BlockWritesWithDataPolling) {
  auto chip = Enabled("AT89S8253");
  chip->SetBusyPolls(1);
  Isp(*chip, 0x40, 0x02, 0x00, 0x3C);
  EXPECT_EQ(Answer(*chip, 0x20, 0x02, 0x00), 0xBC) << "busy: bit 7 inverted";
  EXPECT_EQ(Answer(*chip, 0x20, 0x02, 0x00), 0x3C);
  chip->SetBusyPolls(0);

  EXPECT_TRUE(chip->DataWrite(Memory::Flash, 0x0123, 0x77, true));
  EXPECT_TRUE(chip->DataWrite(Memory::Eeprom, 0x0456, 0x88, true));
  EXPECT_EQ(chip->DataRead(Memory::Flash, 0x0123), 0x77);
  EXPECT_EQ(chip->DataRead(Memory::Eeprom, 0x0456), 0x88);

  chip->SetBusyPolls(20);
  EXPECT_TRUE(chip->DataWrite(Memory::Flash, 0x0124, 0x66, true));
  EXPECT_EQ(chip->FlashMemory()[0x0124], 0x66);

  chip->SetBusyPolls(0);
  chip->SetStuckBusy(true);
  EXPECT_FALSE(chip->DataWrite(Memory::Flash, 0x0125, 0x55, true));
}

// The chip state (memories, lock and fuse bytes) goes through the state
// files unchanged.
TEST(At89sChip, StateFilesKeepLockAndFuses) {
  auto chip = Enabled("AT89S8253");
  Isp(*chip, 0x40, 0x00, 0x05, 0x12);
  Isp(*chip, 0xC0, 0x00, 0x06, 0x34);
  Isp(*chip, 0xAC, 0x18, 0xFF, 0xFF);
  Isp(*chip, 0xAC, 0xE6, 0xFF, 0xFF);
  const auto dir = chips_test::TempDir("at89s_state");
  ASSERT_TRUE(chip->SaveState(dir));

  auto again = Make("AT89S8253");
  ASSERT_TRUE(again->LoadState(dir));
  again->SetReset(true);
  ASSERT_EQ(Answer(*again, 0xAC, 0x53, 0x00), 0x69);
  EXPECT_EQ(Answer(*again, 0x20, 0x00, 0x05), 0x12);
  EXPECT_EQ(Answer(*again, 0xA0, 0x00, 0x06), 0x34);
  EXPECT_EQ(Answer(*again, 0x21, 0xFF, 0xFF), 0xF8);
  EXPECT_EQ(Answer(*again, 0x24, 0xFF, 0xFF), 0xFE);
}

}  // namespace
}  // namespace boardsim
