// The AT26 serial Flash model, driven with the part's own instructions.
#include <gtest/gtest.h>

#include <algorithm>

#include "boardsim/tests/chips_test_support.h"

namespace boardsim {
namespace {

using chips_test::Address24;
using chips_test::Command;
using chips_test::Concat;
using chips_test::Make;
using chips_test::TestImage;

uint8_t Status(Chip& chip) { return Command(chip, {0x05}, 1)[0]; }
void WriteEnable(Chip& chip) { Command(chip, {0x06}); }
void GlobalUnprotect(Chip& chip) {
  WriteEnable(chip);
  Command(chip, {0x01, 0x00});
}
void PageProgram(Chip& chip, uint32_t address, const std::vector<uint8_t>& data) {
  WriteEnable(chip);
  Command(chip, Concat({{0x02}, Address24(address), data}));
}

// An erased part answers only its own read instructions with 0xFF: an
// instruction it does not know, or the board's AVR block reads, never look
// like an empty chip.
TEST(At26Chip, UnknownInstructionsDoNotReadBlank) {
  auto chip = Make("AT26DF081A");
  EXPECT_EQ(Command(*chip, {0x0B, 0x00, 0x00, 0x00, 0x00}, 4), (std::vector<uint8_t>(4, 0xFF)));
  EXPECT_NE(Command(*chip, {0x20, 0x00, 0x00}, 1)[0], 0xFF) << "an AVR read instruction";
  EXPECT_NE(Command(*chip, {0x77}, 2), (std::vector<uint8_t>(2, 0xFF)));
  EXPECT_NE(chip->DataRead(Memory::Flash, 0), 0xFF);
}

class At26EachChip : public ::testing::TestWithParam<const char*> {};

// Powered up, every sector is protected: a program is refused and flags the
// erase/program error. After the global unprotect the last page takes its
// data, and a fast read from there runs on to address 0.
TEST_P(At26EachChip, IdentifiesItselfAndProgramsOnlyOnceUnprotected) {
  auto chip = Make(GetParam());
  const auto& device = chip->Device();
  EXPECT_EQ(Command(*chip, {0x9F}, 4),
            (std::vector<uint8_t>{device.signature[0], device.signature[1], device.signature[2], 0x00}));
  EXPECT_EQ(Status(*chip), 0x1C) << "all sectors protected, WP not asserted";

  const uint32_t last = static_cast<uint32_t>(device.flashSize) - 256;
  const auto data = TestImage(256, 26);
  PageProgram(*chip, last, data);
  EXPECT_EQ(Status(*chip), 0x3C) << "refused: error bit, write enable gone";
  EXPECT_EQ(chip->FlashMemory()[last], 0xFF);

  GlobalUnprotect(*chip);
  Status(*chip);  // the status write's own busy poll
  EXPECT_EQ(Status(*chip), 0x3C & ~0x0C) << "unprotected; the error bit stays until the next program";
  PageProgram(*chip, last, data);
  const auto back = Command(*chip, Concat({{0x0B}, Address24(last), {0x00}}), 257);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
  EXPECT_EQ(back[256], 0xFF) << "address 0 follows the last byte";
  EXPECT_EQ(Status(*chip), 0x10);

  // The memory survives in the state files; the unprotect does not.
  const auto dir = chips_test::TempDir(std::string("at26_") + GetParam());
  ASSERT_TRUE(chip->SaveState(dir));
  auto again = Make(GetParam());
  ASSERT_TRUE(again->LoadState(dir));
  EXPECT_EQ(Status(*again), 0x1C);
  EXPECT_EQ(Command(*again, Concat({{0x03}, Address24(last)}), 1)[0], data[0]);
}

INSTANTIATE_TEST_SUITE_P(Records, At26EachChip,
                         ::testing::Values("AT26F004", "AT26DF081A", "AT26DF161A", "AT26DF321"));

// Write enable is needed for every program and is used up by it; a page
// program stays inside its 256-byte page; programming only clears bits.
TEST(At26Chip, PageProgramRules) {
  auto chip = Make("AT26DF081A");
  GlobalUnprotect(*chip);

  Command(*chip, Concat({{0x02}, Address24(0x1000), {0x12}}));  // no write enable
  EXPECT_EQ(chip->FlashMemory()[0x1000], 0xFF);

  PageProgram(*chip, 0x10FE, {0xA1, 0xA2, 0xA3, 0xA4});
  EXPECT_EQ(Status(*chip) & 0x02, 0) << "write enable used up";
  EXPECT_EQ(Command(*chip, Concat({{0x03}, Address24(0x10FE)}), 2), (std::vector<uint8_t>{0xA1, 0xA2}));
  EXPECT_EQ(Command(*chip, Concat({{0x03}, Address24(0x1000)}), 2), (std::vector<uint8_t>{0xA3, 0xA4}))
      << "wrapped to the start of the same page";
  EXPECT_EQ(chip->FlashMemory()[0x1100], 0xFF);

  PageProgram(*chip, 0x2000, {0x0F});
  PageProgram(*chip, 0x2000, {0xF0});
  EXPECT_EQ(chip->FlashMemory()[0x2000], 0x00);
}

// Each erase clears its aligned block around the given address and nothing
// beside it.
TEST(At26Chip, EraseBlocks) {
  struct EraseCase {
    std::vector<uint8_t> opcode;
    uint32_t address;
    uint32_t first;
    uint32_t size;
  };
  const std::vector<EraseCase> cases = {
      {.opcode = {0x20}, .address = 0x12345, .first = 0x12000, .size = 0x1000},
      {.opcode = {0x52}, .address = 0x12345, .first = 0x10000, .size = 0x8000},
      {.opcode = {0xD8}, .address = 0x12345, .first = 0x10000, .size = 0x10000},
      {.opcode = {0xC7}, .address = 0, .first = 0, .size = 0x100000},
      {.opcode = {0x60}, .address = 0, .first = 0, .size = 0x100000},
  };
  for (const auto& c : cases) {
    auto chip = Make("AT26DF081A");
    auto& flash = chip->FlashMemory();
    std::fill(flash.begin(), flash.end(), uint8_t{0x00});
    GlobalUnprotect(*chip);
    WriteEnable(*chip);
    if (c.opcode[0] == 0xC7 || c.opcode[0] == 0x60) {
      Command(*chip, c.opcode);
    } else {
      Command(*chip, Concat({c.opcode, Address24(c.address)}));
    }
    const auto erased = std::count(flash.begin(), flash.end(), uint8_t{0xFF});
    EXPECT_EQ(static_cast<uint32_t>(erased), c.size) << std::hex << int{c.opcode[0]};
    EXPECT_EQ(flash[c.first], 0xFF);
    EXPECT_EQ(flash[c.first + c.size - 1], 0xFF);
  }
}

// Sector protection: one sector protected keeps its own erase and the chip
// erase from running, and reads back as protected; the others stay usable.
TEST(At26Chip, ProtectedSectorRefusesErase) {
  auto chip = Make("AT26DF081A");
  auto& flash = chip->FlashMemory();
  std::fill(flash.begin(), flash.end(), uint8_t{0x00});
  GlobalUnprotect(*chip);
  WriteEnable(*chip);
  Command(*chip, Concat({{0x36}, Address24(0x10000)}));  // protect sector 1

  EXPECT_EQ(Command(*chip, Concat({{0x3C}, Address24(0x10000)}), 1)[0], 0xFF);
  EXPECT_EQ(Command(*chip, Concat({{0x3C}, Address24(0x20000)}), 1)[0], 0x00);
  EXPECT_EQ(Status(*chip) & 0x0C, 0x04) << "some sectors protected";

  WriteEnable(*chip);
  Command(*chip, Concat({{0xD8}, Address24(0x10000)}));
  EXPECT_EQ(flash[0x10000], 0x00);
  EXPECT_NE(Status(*chip) & 0x20, 0);
  WriteEnable(*chip);
  Command(*chip, {0xC7});
  EXPECT_EQ(flash[0x00000], 0x00);

  WriteEnable(*chip);
  Command(*chip, Concat({{0xD8}, Address24(0x20000)}));
  EXPECT_EQ(flash[0x20000], 0xFF);
  EXPECT_EQ(Status(*chip) & 0x20, 0);
}

// A chip still erasing when the host begins to program: the write enable
// sent while it is busy is ignored, the host counts its polls, and the first
// page program finds no write enable and does nothing, which is why the host
// programs that page once more after a long wait.
TEST(At26Chip, SlowEraseSwallowsTheNextWriteEnable) {
  auto chip = Make("AT26DF161A");
  GlobalUnprotect(*chip);
  chip->SetBusyPolls(11);
  WriteEnable(*chip);
  Command(*chip, {0xC7});

  WriteEnable(*chip);  // ignored: busy
  int polls = 0;
  while ((Status(*chip) & 0x01) != 0 && polls < 100) ++polls;
  EXPECT_EQ(polls, 11);
  Command(*chip, Concat({{0x02}, Address24(0), {0x42}}));
  EXPECT_EQ(chip->FlashMemory()[0], 0xFF);

  chip->SetBusyPolls(0);
  PageProgram(*chip, 0, {0x42});
  EXPECT_EQ(Status(*chip) & 0x01, 0x01) << "an ordinary program is busy for a poll or two";
  EXPECT_EQ(Command(*chip, Concat({{0x03}, Address24(0)}), 1)[0], 0x42)
      << "a host that moved on finds it done";
}

// A busy bit that lags behind the page program: the first status read after it
// still says ready, the next ones say busy, and a write enable sent in that
// time is lost, so the next page program does nothing.
TEST(At26Chip, LateBusyBitSwallowsTheNextWriteEnable) {
  auto chip = Make("AT26DF081A");
  GlobalUnprotect(*chip);
  Status(*chip);  // the status write's own busy poll
  chip->SetLateBusyPolls(3);
  PageProgram(*chip, 0, {0x42});
  EXPECT_EQ(Status(*chip) & 0x01, 0x00) << "not yet showing busy";
  WriteEnable(*chip);  // ignored: busy
  int polls = 0;
  while ((Status(*chip) & 0x01) != 0 && polls < 100) ++polls;
  EXPECT_EQ(polls, 3);
  Command(*chip, Concat({{0x02}, Address24(0x100), {0x43}}));
  EXPECT_EQ(chip->FlashMemory()[0], 0x42);
  EXPECT_EQ(chip->FlashMemory()[0x100], 0xFF);
}

}  // namespace
}  // namespace boardsim
