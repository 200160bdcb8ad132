// The microcontroller models in the strict model: a write cycle lasts on the
// clock, and what the host sends during it is lost.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "boardsim/tests/chips_test_support.h"

namespace boardsim {
namespace {

uint8_t Send(Chip& chip, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  chip.Transfer(a);
  chip.Transfer(b);
  chip.Transfer(c);
  return chip.Transfer(d);
}

struct CycleCase {
  const char* chip;
  uint8_t write;  // byte write instruction
  uint8_t read;   // its read instruction
  int cycleMs;    // more than the part's write cycle
};

void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.chip; }

class WriteCycleTest : public ::testing::TestWithParam<CycleCase> {};

TEST_P(WriteCycleTest, AWriteDuringTheCycleIsLostAndOneAfterItLands) {
  const CycleCase& c = GetParam();
  auto chip = MakeChip(volmar::DeviceNamed(c.chip));
  ASSERT_EQ(chip->GetTiming(), Timing::Strict) << "strict is the default";
  chip->SetReset(true);
  Send(*chip, 0xAC, 0x53, 0x00, 0x00);

  Send(*chip, c.write, 0x00, 0x00, 0x5A);
  Send(*chip, c.write, 0x00, 0x01, 0x6B);  // the first byte is still being written
  EXPECT_NE(Send(*chip, c.read, 0x00, 0x00, 0x00), 0x5A) << "no data during the cycle";
  std::this_thread::sleep_for(std::chrono::milliseconds(c.cycleMs));
  EXPECT_EQ(Send(*chip, c.read, 0x00, 0x00, 0x00), 0x5A);
  EXPECT_EQ(Send(*chip, c.read, 0x00, 0x01, 0x00), 0xFF) << "the write sent during the cycle";

  Send(*chip, c.write, 0x00, 0x01, 0x6B);
  std::this_thread::sleep_for(std::chrono::milliseconds(c.cycleMs));
  EXPECT_EQ(Send(*chip, c.read, 0x00, 0x01, 0x00), 0x6B);
}

const CycleCase kCycleCases[] = {
    {.chip = "ATmega8", .write = 0xC0, .read = 0xA0, .cycleMs = 10},
    {.chip = "AT89S8253", .write = 0xC0, .read = 0xA0, .cycleMs = 10},
    {.chip = "AT86RF401", .write = 0xC0, .read = 0xA0, .cycleMs = 10},
};

INSTANTIATE_TEST_SUITE_P(Parts, WriteCycleTest, ::testing::ValuesIn(kCycleCases));

// The AVR's ready poll answers busy for the whole cycle of a chip erase, and
// a fuse write sent meanwhile is lost.
TEST(AvrWriteCycle, ReadyPollShowsTheEraseAndAFuseWriteMeanwhileIsLost) {
  auto chip = MakeChip(volmar::DeviceNamed("ATmega8"));
  chip->SetReset(true);
  Send(*chip, 0xAC, 0x53, 0x00, 0x00);
  Send(*chip, 0xAC, 0x80, 0x00, 0x00);
  EXPECT_EQ(Send(*chip, 0xF0, 0x00, 0x00, 0x00) & 0x01, 0x01);
  Send(*chip, 0xAC, 0xA0, 0xFF, 0x3F);
  int polls = 0;
  while ((Send(*chip, 0xF0, 0x00, 0x00, 0x00) & 0x01) != 0 && polls < 1000) {
    ++polls;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(polls, 1) << "the erase lasts milliseconds";
  EXPECT_LT(polls, 1000);
  EXPECT_EQ(chip->Fuses()[0], 0xE1) << "the fuse write came during the erase";
}

}  // namespace
}  // namespace boardsim
