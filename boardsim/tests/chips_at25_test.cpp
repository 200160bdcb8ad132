// The AT25 SPI EEPROM model, driven with the part's own instructions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "boardsim/tests/chips_test_support.h"

namespace boardsim {
namespace {

using chips_test::Command;
using chips_test::Concat;
using chips_test::Make;
using chips_test::TestImage;

std::vector<uint8_t> Address16(size_t a) {
  return {static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)};
}
uint8_t Status(Chip& chip) { return Command(chip, {0x05}, 1)[0]; }
void Write(Chip& chip, size_t address, const std::vector<uint8_t>& data) {
  Command(chip, {0x06});
  Command(chip, Concat({{0x02}, Address16(address), data}));
}
std::vector<uint8_t> Read(Chip& chip, size_t address, size_t count) {
  return Command(chip, Concat({{0x03}, Address16(address)}), count);
}

// Strict timing: the write cycle lasts its milliseconds on the clock, however
// often the status is read, and a write sent during it is ignored.
TEST(At25Chip, StrictWriteCycleIgnoresWhatComesDuringIt) {
  auto chip = MakeChip(volmar::DeviceNamed("AT25256"));
  ASSERT_EQ(chip->GetTiming(), Timing::Strict) << "strict unless a test asks otherwise";
  const auto first = TestImage(64, 1);
  const auto second = TestImage(64, 2);
  const auto start = std::chrono::steady_clock::now();
  Write(*chip, 0, first);
  Write(*chip, 64, second);  // forgot to wait: lost
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Status(*chip) & 0x01, 0x01);
  while (Status(*chip) & 0x01) {
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
  EXPECT_EQ(Read(*chip, 0, 64), first);
  EXPECT_EQ(Read(*chip, 64, 64), std::vector<uint8_t>(64, 0xFF));
  Write(*chip, 64, second);
  std::this_thread::sleep_for(std::chrono::milliseconds(6));
  EXPECT_EQ(Read(*chip, 64, 64), second);
}

struct At25Case {
  const char* name;
  size_t size;
  size_t page;
};

class At25EachChip : public ::testing::TestWithParam<At25Case> {};

// A page written the way the host does it lands in the last page; the read
// runs on past the end to address 0; a write that runs past its page end
// turns round to the page start, not into the next page.
TEST_P(At25EachChip, WritesPagesAndReadsAcrossTheEnd) {
  const At25Case& c = GetParam();
  auto chip = Make(c.name);
  ASSERT_EQ(chip->EepromMemory().size(), c.size);
  EXPECT_EQ(Status(*chip), 0x00);

  const auto data = TestImage(c.page, 25);
  Write(*chip, c.size - c.page, data);
  EXPECT_EQ(Status(*chip), 0x01) << "busy writing, write enable used up";
  EXPECT_EQ(Status(*chip), 0x00);
  const auto back = Read(*chip, c.size - c.page, c.page + 1);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
  EXPECT_EQ(back.back(), 0xFF);

  Write(*chip, c.page - 2, {0x01, 0x02, 0x03, 0x04});
  EXPECT_EQ(Read(*chip, c.page - 2, 4), (std::vector<uint8_t>{0x01, 0x02, 0xFF, 0xFF}));
  EXPECT_EQ(Read(*chip, 0, 2), (std::vector<uint8_t>{0x03, 0x04}));
}

INSTANTIATE_TEST_SUITE_P(Records, At25EachChip,
                         ::testing::Values(At25Case{"AT25256", 32768, 64},
                                           At25Case{"AT25512", 65536, 128}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Without write enable, or after write disable, a write does nothing; the
// 32 KB part ignores the top address bit; a slow chip ignores a write that
// comes while it is still busy.
TEST(At25Chip, WriteEnableAndBusy) {
  auto chip = Make("AT25256");
  Command(*chip, Concat({{0x02}, Address16(0x10), {0x55}}));
  Command(*chip, {0x06});
  Command(*chip, {0x04});
  Command(*chip, Concat({{0x02}, Address16(0x10), {0x55}}));
  EXPECT_EQ(Read(*chip, 0x10, 1)[0], 0xFF);

  Write(*chip, 0x8010, {0x66});
  EXPECT_EQ(chip->EepromMemory()[0x10], 0x66);

  chip->SetBusyPolls(3);
  Write(*chip, 0x20, {0x01});
  Write(*chip, 0x21, {0x02});  // still busy: ignored
  int polls = 0;
  while ((Status(*chip) & 0x01) != 0 && polls < 100) ++polls;
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(Read(*chip, 0x20, 2), (std::vector<uint8_t>{0x01, 0xFF}));
}

// The block-protect bits guard the upper quarter, half or all of the array;
// they are non-volatile (state file, power cycle), write enable is not.
TEST(At25Chip, BlockProtection) {
  struct ProtectCase {
    uint8_t bits;
    size_t firstProtected;
  };
  for (const ProtectCase& c : {ProtectCase{0x04, 0x6000}, ProtectCase{0x08, 0x4000},
                               ProtectCase{0x0C, 0x0000}}) {
    auto chip = Make("AT25256");
    Command(*chip, {0x06});
    Command(*chip, {0x01, c.bits});
    EXPECT_EQ(Status(*chip), c.bits | 0x01) << "the status write takes a write cycle";
    EXPECT_EQ(Status(*chip), c.bits);
    Write(*chip, c.firstProtected, {0x11});
    EXPECT_EQ(chip->EepromMemory()[c.firstProtected], 0xFF) << int{c.bits};
    if (c.firstProtected > 0) {
      Write(*chip, c.firstProtected - 1, {0x22});
      EXPECT_EQ(chip->EepromMemory()[c.firstProtected - 1], 0x22) << int{c.bits};
    }
  }

  auto chip = Make("AT25512");
  Command(*chip, {0x06});
  Command(*chip, {0x01, 0x08});
  Command(*chip, {0x06});
  const auto dir = chips_test::TempDir("at25_protect");
  ASSERT_TRUE(chip->SaveState(dir));
  auto again = Make("AT25512");
  ASSERT_TRUE(again->LoadState(dir));
  EXPECT_EQ(Status(*again), 0x08);
  Command(*chip, {0x06});
  chip->PowerCycle();
  EXPECT_EQ(Status(*chip), 0x08);
}

}  // namespace
}  // namespace boardsim
