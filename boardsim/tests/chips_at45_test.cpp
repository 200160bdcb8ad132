// The AT45 DataFlash model, driven with the part's own instructions.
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

struct At45Case {
  const char* name;
  uint8_t status;   // ready, density code, standard page size
  int pageSize;
  int pageShift;    // bit position of the page number in an address
  int pages;
};

class At45EachChip : public ::testing::TestWithParam<At45Case> {};

// Status and identification as the datasheets give them, then a page written
// through buffer 1 into the last page and read back with a continuous read
// that runs off the end of the array into page 0.
TEST_P(At45EachChip, IdentifiesItselfAndProgramsTheLastPage) {
  const At45Case& c = GetParam();
  auto chip = Make(c.name);
  const auto& device = chip->Device();

  EXPECT_EQ(Command(*chip, {0xD7}, 2), (std::vector<uint8_t>{c.status, c.status}));
  EXPECT_EQ(Command(*chip, {0x9F}, 4),
            (std::vector<uint8_t>{device.signature[0], device.signature[1], device.signature[2], 0x00}));

  const auto data = TestImage(static_cast<size_t>(c.pageSize), 45);
  Command(*chip, Concat({{0x84}, Address24(0), data}));
  const uint32_t last = static_cast<uint32_t>(c.pages - 1) << c.pageShift;
  Command(*chip, Concat({{0x88}, Address24(last)}));

  // Busy while programming: the ready bit is clear for two polls.
  const auto polls = Command(*chip, {0xD7}, 3);
  EXPECT_EQ(polls[0] & 0x80, 0);
  EXPECT_EQ(polls[1] & 0x80, 0);
  EXPECT_EQ(polls[2], c.status);

  const auto back = Command(*chip, Concat({{0x03}, Address24(last)}), data.size() + 1);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
  EXPECT_EQ(back.back(), 0xFF) << "the read goes on at page 0";
  EXPECT_TRUE(std::equal(data.begin(), data.end(),
                         chip->FlashMemory().end() - c.pageSize));
}

const At45Case kAt45Cases[] = {
    {.name = "AT45DB011D", .status = 0x8C, .pageSize = 264, .pageShift = 9, .pages = 512},
    {.name = "AT45DB021D", .status = 0x94, .pageSize = 264, .pageShift = 9, .pages = 1024},
    {.name = "AT45DB041D", .status = 0x9C, .pageSize = 264, .pageShift = 9, .pages = 2048},
    {.name = "AT45DB081D", .status = 0xA4, .pageSize = 264, .pageShift = 9, .pages = 4096},
    {.name = "AT45DB161D", .status = 0xAC, .pageSize = 528, .pageShift = 10, .pages = 4096},
    {.name = "AT45DB321D", .status = 0xB4, .pageSize = 528, .pageShift = 10, .pages = 8192},
    {.name = "AT45DB642D", .status = 0xBC, .pageSize = 1056, .pageShift = 11, .pages = 8192},
};

INSTANTIATE_TEST_SUITE_P(Records, At45EachChip, ::testing::ValuesIn(kAt45Cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The reads differ in their dummy bytes and in where they go at a page end:
// the continuous reads go on into the next page, a page read turns round
// inside its page, a buffer read inside the buffer.
TEST(At45Chip, ReadInstructionsStartAndWrapWhereThePartDoes) {
  auto chip = Make("AT45DB041D");
  auto& flash = chip->FlashMemory();
  const auto image = TestImage(flash.size(), 7);
  std::copy(image.begin(), image.end(), flash.begin());
  const size_t page2 = 2 * 264;
  const uint32_t start = (2u << 9) | 262;  // the last two bytes of page 2

  struct ReadCase {
    const char* what;
    std::vector<uint8_t> command;
    std::vector<uint8_t> expected;
  };
  Command(*chip, Concat({{0x84}, Address24(262), {0xB1, 0xB2}}));
  Command(*chip, Concat({{0x84}, Address24(0), {0xB0}}));
  const std::vector<ReadCase> cases = {
      {"continuous 03", Concat({{0x03}, Address24(start)}),
       {image[page2 + 262], image[page2 + 263], image[page2 + 264]}},
      {"continuous 0B, one dummy", Concat({{0x0B}, Address24(start), {0x00}}),
       {image[page2 + 262], image[page2 + 263], image[page2 + 264]}},
      {"legacy E8, four dummies", Concat({{0xE8}, Address24(start), {0, 0, 0, 0}}),
       {image[page2 + 262], image[page2 + 263], image[page2 + 264]}},
      {"page read D2", Concat({{0xD2}, Address24(start), {0, 0, 0, 0}}),
       {image[page2 + 262], image[page2 + 263], image[page2]}},
      {"buffer 1 read D4", Concat({{0xD4}, Address24(262), {0x00}}), {0xB1, 0xB2, 0xB0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Command(*chip, c.command, 3), c.expected) << c.what;
  }
}

// Programming without erase can only clear bits; with the built-in erase the
// page takes the buffer as it is. A block erase takes eight pages, a chip
// erase everything, and only the complete chip erase sequence counts.
TEST(At45Chip, ProgramAndEraseFollowFlashRules) {
  auto chip = Make("AT45DB011D");
  auto page = [&](int p) {
    return Command(*chip, Concat({{0xD2}, Address24(static_cast<uint32_t>(p) << 9), {0, 0, 0, 0}}), 264);
  };
  auto fillBuffer = [&](uint8_t value) {
    Command(*chip, Concat({{0x84}, Address24(0), std::vector<uint8_t>(264, value)}));
  };

  fillBuffer(0x0F);
  Command(*chip, Concat({{0x88}, Address24(3u << 9)}));
  fillBuffer(0xF0);
  Command(*chip, Concat({{0x88}, Address24(3u << 9)}));
  EXPECT_EQ(page(3), std::vector<uint8_t>(264, 0x00)) << "0x0F then 0xF0 without erase";
  Command(*chip, Concat({{0x83}, Address24(3u << 9)}));
  EXPECT_EQ(page(3), std::vector<uint8_t>(264, 0xF0)) << "with the built-in erase";

  for (int p : {7, 8, 15, 16}) Command(*chip, Concat({{0x83}, Address24(static_cast<uint32_t>(p) << 9)}));
  Command(*chip, Concat({{0x50}, Address24(9u << 9)}));  // block 1: pages 8..15
  EXPECT_EQ(page(7), std::vector<uint8_t>(264, 0xF0));
  EXPECT_EQ(page(8), std::vector<uint8_t>(264, 0xFF));
  EXPECT_EQ(page(15), std::vector<uint8_t>(264, 0xFF));
  EXPECT_EQ(page(16), std::vector<uint8_t>(264, 0xF0));

  Command(*chip, {0xC7, 0x94, 0x80});  // incomplete: ignored
  EXPECT_EQ(page(16), std::vector<uint8_t>(264, 0xF0));
  Command(*chip, {0xC7, 0x94, 0x80, 0x9A});
  EXPECT_TRUE(std::all_of(chip->FlashMemory().begin(), chip->FlashMemory().end(),
                          [](uint8_t b) { return b == 0xFF; }));
}

// The power-of-two configuration is one-time and waits for a power cycle;
// then pages are 256 bytes, addresses shift by 8, the status shows bit 0, and
// a continuous read skips the bytes the configuration hides. The setting
// survives in the state files.
TEST(At45Chip, PowerOfTwoPagesAfterPowerCycle) {
  auto chip = Make("AT45DB041D");
  Command(*chip, {0x3D, 0x2A, 0x80});  // incomplete
  Command(*chip, {0xD7}, 1);
  chip->PowerCycle();
  EXPECT_EQ(Command(*chip, {0xD7}, 1)[0], 0x9C) << "an incomplete command configures nothing";

  Command(*chip, {0x3D, 0x2A, 0x80, 0xA6});
  Command(*chip, {0xD7}, 2);  // let it finish
  EXPECT_EQ(Command(*chip, {0xD7}, 1)[0], 0x9C) << "not before the power cycle";
  chip->PowerCycle();
  EXPECT_EQ(Command(*chip, {0xD7}, 1)[0], 0x9D);

  const auto data = TestImage(256, 2);
  Command(*chip, Concat({{0x84}, Address24(0), data}));
  Command(*chip, Concat({{0x88}, Address24(1u << 8)}));  // page 1, binary address
  EXPECT_TRUE(std::equal(data.begin(), data.end(), chip->FlashMemory().begin() + 264));
  EXPECT_EQ(chip->FlashMemory()[264 + 256], 0xFF);

  chip->FlashMemory()[255] = 0x55;   // last visible byte of page 0
  chip->FlashMemory()[256] = 0x66;   // hidden in this configuration
  EXPECT_EQ(Command(*chip, Concat({{0x03}, Address24(255)}), 2),
            (std::vector<uint8_t>{0x55, data[0]}));

  const auto dir = chips_test::TempDir("at45_power_of_two");
  ASSERT_TRUE(chip->SaveState(dir));
  auto again = Make("AT45DB041D");
  ASSERT_TRUE(again->LoadState(dir));
  EXPECT_EQ(Command(*again, {0xD7}, 1)[0], 0x9D);
  EXPECT_EQ(Command(*again, Concat({{0x03}, Address24(1u << 8)}), 1)[0], data[0]);
}

// Busy time in polls: an ordinary period ends when the host moves on; an
// injected slow chip stays busy for exactly its polls and ignores other
// instructions meanwhile; a stuck chip never gets ready.
TEST(At45Chip, BusyPeriods) {
  auto chip = Make("AT45DB041D");
  auto ready = [&] { return (Command(*chip, {0xD7}, 1)[0] & 0x80) != 0; };
  auto program = [&] { Command(*chip, Concat({{0x88}, Address24(0)})); };
  auto bufferByte = [&] { return Command(*chip, Concat({{0xD4}, Address24(0), {0x00}}), 1)[0]; };

  program();
  Command(*chip, Concat({{0x84}, Address24(0), {0x11}}));
  EXPECT_TRUE(ready()) << "a host that waited instead of polling finds it done";
  EXPECT_EQ(bufferByte(), 0x11);

  chip->SetBusyPolls(5);
  program();
  Command(*chip, Concat({{0x84}, Address24(0), {0x22}}));  // ignored: busy
  int busyPolls = 0;
  while (!ready() && busyPolls < 100) ++busyPolls;
  EXPECT_EQ(busyPolls, 5);
  EXPECT_EQ(bufferByte(), 0x11);

  chip->SetBusyPolls(0);
  chip->SetStuckBusy(true);
  program();
  for (int i = 0; i < 50; ++i) ASSERT_FALSE(ready());
}

}  // namespace
}  // namespace boardsim
