// The buffer operations at their edges: partial and blank pages, chunk sizes,
// differences, cancellation, polling errors, the size question, a chip that
// never gets ready, and the outcome texts.
#include <gtest/gtest.h>

#include "volmar/devices/erase.h"
#include "volmar/devices/calibration.h"
#include "volmar/devices/tests/memory_ops_fixture.h"
#include "volmar/texts/texts.h"

namespace volmar::testing {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Slice(const Bytes& bytes, size_t from, size_t to) {
  return Bytes(bytes.begin() + static_cast<long long>(from), bytes.begin() + static_cast<long long>(to));
}

TEST_F(ChipOpsTest, PartialLastPageIsFilledWithFF) {
  const DeviceRecord& device = DeviceNamed("ATmega8");  // 32-word (64-byte) pages
  StartBoard("ATmega8");
  const Bytes image = TestImage(100);
  auto buffer = Buffer(BufferKind::Flash, image);
  sim->ClearHostBytes();
  ASSERT_EQ(Program(device, *buffer, true), kResultSuccess);

  const Bytes host = sim->HostBytes();
  // The second page goes out as four quarters: 36 data bytes, then 28 bytes 0xFF.
  const Bytes secondPage = Concat({{0x7B, 16}, Slice(image, 64, 80), {0x7B, 16}, Slice(image, 80, 96),
                                   {0x7B, 16}, Slice(image, 96, 100), Bytes(12, 0xFF),
                                   {0x7B, 16}, Bytes(16, 0xFF)});
  EXPECT_GE(Find(host, secondPage), 0);
  EXPECT_GE(Find(host, {0x34, 0x4C, 0x00, 0x00, 0x00}), 0);  // page at word 0
  EXPECT_GE(Find(host, {0x34, 0x4C, 0x00, 0x20, 0x00}), 0);  // page at word 32
  EXPECT_TRUE(std::all_of(buffer->Marks(), buffer->Marks() + 100, [](ByteMark m) { return m == MarkProgrammed; }));
  auto lock = sim->Lock();
  const Bytes& flash = SimChip().FlashMemory();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
  EXPECT_TRUE(std::all_of(flash.begin() + 100, flash.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(ChipOpsTest, BlankPageIsSkippedButMarkedAndCounted) {
  const DeviceRecord& device = DeviceNamed("ATmega8");
  StartBoard("ATmega8");
  Bytes image = TestImage(192);
  std::fill(image.begin() + 64, image.begin() + 128, 0xFF);
  auto buffer = Buffer(BufferKind::Flash, image);
  sim->ClearHostBytes();
  ASSERT_EQ(Program(device, *buffer, true), kResultSuccess);

  const Bytes host = sim->HostBytes();
  EXPECT_GE(Find(host, {0x34, 0x4C, 0x00, 0x00, 0x00}), 0);
  EXPECT_EQ(Find(host, {0x34, 0x4C, 0x00, 0x20, 0x00}), -1) << "the blank page was sent";
  EXPECT_GE(Find(host, {0x34, 0x4C, 0x00, 0x40, 0x00}), 0);
  EXPECT_TRUE(std::all_of(buffer->Marks(), buffer->Marks() + 192, [](ByteMark m) { return m == MarkProgrammed; }));
  // Three pages: the bar stops short of 100 %.
  EXPECT_EQ(ui_.percentTexts, (std::vector<std::string>{"0% completed", "33% completed", "66% completed"}));
}

TEST_F(ChipOpsTest, EepromGoesOutInChunksOf64) {
  const DeviceRecord& device = DeviceNamed("ATmega8");
  StartBoard("ATmega8");
  const Bytes image = TestImage(130);
  auto buffer = Buffer(BufferKind::Eeprom, image);
  sim->ClearHostBytes();
  ASSERT_EQ(Program(device, *buffer, false), kResultSuccess);
  const Bytes chunks = Concat({{0x3E, 64}, Slice(image, 0, 64), {0x3E, 64}, Slice(image, 64, 128),
                               {0x3E, 2}, Slice(image, 128, 130)});
  EXPECT_GE(Find(sim->HostBytes(), chunks), 0);
  auto lock = sim->Lock();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), SimChip().EepromMemory().begin()));
}

TEST_F(ChipOpsTest, VerifyReportsFirstDifferenceAndMarksBoth) {
  const DeviceRecord& device = DeviceNamed("ATmega8");
  StartBoard("ATmega8");
  auto buffer = Buffer(BufferKind::Flash, TestImage(256));
  ASSERT_EQ(Program(device, *buffer, true), kResultSuccess);
  buffer->Data()[20] ^= 0x01;
  buffer->Data()[10] ^= 0x80;

  const VerifyResult verify = Verify(device, *buffer, true);
  EXPECT_EQ(verify.result, kResultSuccess);
  EXPECT_FALSE(verify.allEqual);
  EXPECT_EQ(verify.firstMismatch, 10);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(buffer->Marks()[i], (i == 10 || i == 20) ? MarkUnread : MarkVerified) << i;
  }
  const MemoryReport report = ReportMemoryResult(MemoryCommand::VerifyFlash, verify.result, false, 256,
                                                 verify.allEqual, verify.firstMismatch);
  EXPECT_EQ(report.status, "Flash verify: ERROR at byte 10 (0xA)");
  EXPECT_EQ(report.message, "");
}

TEST_F(ChipOpsTest, BlankCheckExaminesWholeBlocksOnly) {
  // A generic chip of 1000 bytes: 15 blocks of 64, the last 40 bytes unread.
  DeviceRecord device = DeviceNamed("ATmega8");
  device.flashSize = 1000;
  StartBoard("ATmega8");
  {
    auto lock = sim->Lock();
    SimChip().FlashMemory()[970] = 0x00;
  }
  sim->ClearHostBytes();
  EXPECT_EQ(BlankCheck(device), kResultSuccess);
  EXPECT_EQ(Count(sim->HostBytes(), {0x7D, 64}), 15);

  {
    auto lock = sim->Lock();
    SimChip().FlashMemory()[959] = 0x00;
  }
  EXPECT_EQ(BlankCheck(device), kResultSpecialFailure);
}

// One byte that is not 0xFF anywhere in the Flash makes it not blank: above
// 128 KiB on an AVR, in an SPI Flash, in a chip full of 0x00.
struct BlankCase {
  const char* chip;
  long long offset;  // the byte set to `value`, -1 = none
  uint8_t value;
  bool fill;         // the whole Flash holds `value`
  int result;
};

void PrintTo(const BlankCase& c, std::ostream* os) {
  *os << c.chip << " byte " << c.offset << (c.fill ? " everywhere" : "");
}

class BlankCheckTest : public ChipOpsTest, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(BlankCheckTest, FindsTheProgrammedByte) {
  const BlankCase& c = GetParam();
  const DeviceRecord& device = DeviceNamed(c.chip);
  StartBoard(c.chip);
  {
    auto lock = sim->Lock();
    auto& flash = SimChip().FlashMemory();
    std::fill(flash.begin(), flash.end(), c.fill ? c.value : uint8_t{0xFF});
    if (c.offset >= 0) flash[static_cast<size_t>(c.offset)] = c.value;
  }
  EXPECT_EQ(BlankCheck(device), c.result);
  EXPECT_TRUE(leaveOk_);
  EXPECT_TRUE(ui_.messages.empty()) << ::testing::PrintToString(ui_.MessageTexts());
}

const BlankCase kBlankCases[] = {
    {.chip = "ATmega256x", .offset = -1, .value = 0xFF, .fill = false, .result = kResultSuccess},
    {.chip = "ATmega256x", .offset = 0x30000, .value = 0x00, .fill = false, .result = kResultSpecialFailure},
    {.chip = "ATmega256x", .offset = 0x3FFC0, .value = 0x7F, .fill = false, .result = kResultSpecialFailure},
    {.chip = "AT26DF081A", .offset = -1, .value = 0xFF, .fill = false, .result = kResultSuccess},
    {.chip = "AT26DF081A", .offset = -1, .value = 0x00, .fill = true, .result = kResultSpecialFailure},
    {.chip = "AT26DF081A", .offset = 1048575, .value = 0xFE, .fill = false, .result = kResultSpecialFailure},
};

INSTANTIATE_TEST_SUITE_P(Chips, BlankCheckTest, ::testing::ValuesIn(kBlankCases));

// An AT45DB011D in the power-of-two page mode holds 512 pages of 256 bytes,
// not the 135,168 bytes of its record: a full-size image draws the size
// question with the chip's real size, and nothing wraps onto the first pages.
TEST_F(ChipOpsTest, PowerOfTwoDataFlashIsAsLargeAsItsPagesMake) {
  const DeviceRecord& device = DeviceNamed("AT45DB011D");
  StartBoard("AT45DB011D");
  ui_.QueueAnswer(Answer::Ok);
  auto context = Context(device);
  ASSERT_TRUE(SetDataFlashPowerOfTwo(context));
  {
    auto lock = sim->Lock();
    SimChip().PowerCycle();
  }
  ui_.messages.clear();

  const Bytes image = TestImage(device.flashSize);
  auto buffer = Buffer(BufferKind::Flash, image);
  ui_.QueueAnswer(Answer::Ok);
  QB1ProgramData program(ui_, device, settings_, link);
  program.buffer = buffer.get();
  program.dataCommand = cmd::kWriteFlash;
  program.chipMemorySize = ChipMemorySize(device, true);
  ASSERT_EQ(RunConnected(device, program, 0), kResultSuccess);
  EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{
                                    "Warning: only first 131072 bytes Flash will be processed."});
  EXPECT_EQ(program.ProcessedBytes(), 131072);
  EXPECT_EQ(buffer->Marks()[131071], MarkProgrammed);
  EXPECT_EQ(buffer->Marks()[131072], MarkUnread);
  {
    auto lock = sim->Lock();
    const auto& memory = SimChip().FlashMemory();
    for (size_t page = 0; page < 512; page += 511) {
      EXPECT_TRUE(std::equal(image.begin() + static_cast<long>(page * 256),
                             image.begin() + static_cast<long>(page * 256 + 256),
                             memory.begin() + static_cast<long>(page * 264)))
          << "page " << page;
    }
  }

  ui_.messages.clear();
  const VerifyResult verify = Verify(device, *buffer, true);
  EXPECT_EQ(verify.result, kResultSuccess);
  EXPECT_TRUE(verify.allEqual);
  EXPECT_EQ(verify.firstMismatch, -1);
  EXPECT_EQ(buffer->Marks()[131071], MarkVerified);
  EXPECT_TRUE(ui_.messages.empty());

  CMemoryBuffer readBack(BufferKind::Flash, ui_);
  readBack.CreateBlank(device.flashSize);
  ASSERT_EQ(Read(device, readBack, true), kResultSuccess);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 131072, readBack.Data()));
  EXPECT_EQ(readBack.Marks()[131072], MarkUnread) << "past the chip's end nothing is read";
}

// A serial-memory block that stalls after 100 bytes: the bytes that arrived
// are stored and marked (read: 4; verify: 3 where equal), the rest keep the
// pending mark, and the operation fails.
struct StallCase {
  const char* chip;
  bool verify;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.chip << (c.verify ? " verify" : " read"); }

class StalledBlockTest : public ChipOpsTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StalledBlockTest, KeepsTheBytesThatArrived) {
  const StallCase& c = GetParam();
  const DeviceRecord& device = DeviceNamed(c.chip);
  StartBoard(c.chip);
  const Bytes image = TestImage(600);
  {
    auto lock = sim->Lock();
    std::copy(image.begin(), image.end(), SimChip().FlashMemory().begin());
  }
  Bytes expected = image;
  expected[50] ^= 0x01;  // the buffer differs from the chip here
  auto buffer = Buffer(BufferKind::Flash, c.verify ? expected : Bytes(600, 0xFF));
  if (!c.verify) buffer->SetMarks(MarkUnread);
  ASSERT_TRUE(sim->SetFault("cut=0x31:100"));

  int result = 0;
  if (c.verify) {
    const VerifyResult verify = Verify(device, *buffer, true);
    result = verify.result;
    EXPECT_FALSE(verify.allEqual);
    EXPECT_EQ(verify.firstMismatch, 50);
  } else {
    result = Read(device, *buffer, true);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 100, buffer->Data()));
    EXPECT_EQ(buffer->Data()[100], 0xFF);
  }
  EXPECT_EQ(result, kResultFailure);
  const ByteMark arrived = c.verify ? MarkVerified : MarkRead;
  for (int i = 0; i < 600; ++i) {
    const ByteMark want = i < 100 && i != 50 ? arrived : (i == 50 && !c.verify ? MarkRead : MarkUnread);
    ASSERT_EQ(buffer->Marks()[i], want) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, StalledBlockTest,
                         ::testing::Values(StallCase{"AT26DF081A", false}, StallCase{"AT26DF081A", true},
                                           StallCase{"AT45DB041D", false}, StallCase{"AT45DB041D", true}));

// With the host's real waits against chips that keep their write cycles on
// the clock, every page lands: the host waits for each write to end before it
// sends the next instruction.
struct RealTimeCase {
  const char* chip;
  bool flash;
  int size;
};

void PrintTo(const RealTimeCase& c, std::ostream* os) { *os << c.chip; }

class RealTimeProgramTest : public ChipOpsTest, public ::testing::WithParamInterface<RealTimeCase> {};

TEST_P(RealTimeProgramTest, EveryPageLands) {
  const RealTimeCase& c = GetParam();
  const DeviceRecord& device = DeviceNamed(c.chip);
  KeepRealTime();
  StartBoard(c.chip);
  const Bytes image = TestImage(c.size, 5);
  auto buffer = Buffer(c.flash ? BufferKind::Flash : BufferKind::Eeprom, image);
  ASSERT_EQ(Program(device, *buffer, c.flash), kResultSuccess)
      << ::testing::PrintToString(ui_.MessageTexts());
  {
    auto lock = sim->Lock();
    const auto& memory = c.flash ? SimChip().FlashMemory() : SimChip().EepromMemory();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), memory.begin())) << "the chip differs";
  }
  const VerifyResult verify = Verify(device, *buffer, c.flash);
  EXPECT_EQ(verify.result, kResultSuccess);
  EXPECT_TRUE(verify.allEqual);
  EXPECT_EQ(verify.firstMismatch, -1);
}

INSTANTIATE_TEST_SUITE_P(Chips, RealTimeProgramTest,
                         ::testing::Values(RealTimeCase{"AT25256", false, 64 * 4 + 10},
                                           RealTimeCase{"AT45DB041D", true, 264 * 3 + 10},
                                           RealTimeCase{"ATmega8", true, 64 * 3 + 10},
                                           RealTimeCase{"ATmega8", false, 130},
                                           RealTimeCase{"AT89S52", true, 40},
                                           RealTimeCase{"AT89S8253", false, 20},
                                           RealTimeCase{"AT86RF401", true, 20}));

// A host that does not give the chip its write time (a byte or page delay
// set to 0 ms without polling) sends the next bytes while the chip still
// writes; the chip drops them, and the verify finds the difference. A
// polling board keeps the chip in step even with no delay at all.
//
// The chip keeps its write time on the clock, so a loaded machine can be
// slow enough between two bytes that the chip is done: such a run loses
// nothing and must then succeed, and one that loses only bytes before the
// last lands its last byte, which is all the read-back at the end of the
// programming can see: its verify finds the loss. Runs go on until one has
// lost the last byte (the first, nearly always), and every run must tell the
// truth about the chip.
struct ShortWaitCase {
  const char* label;
  const char* chip;
  bool flash;
  int size;
  bool polling;
  bool lands;
};

void PrintTo(const ShortWaitCase& c, std::ostream* os) { *os << c.label; }

class ShortWaitTest : public ChipOpsTest, public ::testing::WithParamInterface<ShortWaitCase> {};

TEST_P(ShortWaitTest, BytesSentDuringAWriteCycleAreLost) {
  const ShortWaitCase& c = GetParam();
  const DeviceRecord& device = DeviceNamed(c.chip);
  KeepRealTime();
  MemoryDelayOverrides& overrides = c.flash ? settings_.flash : settings_.eeprom;
  overrides = MemoryDelayOverrides{true, 0, true, 0};
  settings_.polling = c.polling;
  const Bytes image = TestImage(c.size, 9);
  constexpr int kMostRuns = 20;
  bool lastLost = false;
  int runs = 0;
  while (runs < (c.lands ? 1 : kMostRuns) && !lastLost) {
    ++runs;
    StartBoard(c.chip);
    auto buffer = Buffer(c.flash ? BufferKind::Flash : BufferKind::Eeprom, image);
    const int programmed = Program(device, *buffer, c.flash);
    bool lastLanded = false;
    {
      auto lock = sim->Lock();
      const auto& memory = c.flash ? SimChip().FlashMemory() : SimChip().EepromMemory();
      lastLanded = memory[image.size() - 1] == image.back();
    }
    const VerifyResult verify = Verify(device, *buffer, c.flash);
    ASSERT_EQ(verify.result, kResultSuccess);
    if (verify.allEqual) {
      EXPECT_EQ(programmed, kResultSuccess) << ::testing::PrintToString(ui_.MessageTexts());
      EXPECT_EQ(verify.firstMismatch, -1);
      continue;
    }
    EXPECT_GT(verify.firstMismatch, 0) << "the first byte or page is written";
    if (lastLanded) continue;
    lastLost = true;
    // The read-back at the end of an unpolled programming finds the lost
    // last byte: the programming fails and claims no byte.
    EXPECT_EQ(programmed, kResultFailure);
    EXPECT_EQ(std::count(buffer->Marks(), buffer->Marks() + c.size, MarkProgrammed), 0);
  }
  EXPECT_EQ(lastLost, !c.lands) << runs << " runs";
}

const ShortWaitCase kShortWaitCases[] = {
    // clang-format off
    {.label = "AvrEepromWithoutByteDelay", .chip = "ATmega8", .flash = false, .size = 20, .polling = false,
     .lands = false},
    {.label = "AvrFlashWithoutPageDelay", .chip = "ATmega8", .flash = true, .size = 64 * 3, .polling = false,
     .lands = false},
    {.label = "At86EepromWithoutByteDelay", .chip = "AT86RF401", .flash = false, .size = 20, .polling = false,
     .lands = false},
    {.label = "AvrEepromPolled", .chip = "ATmega8", .flash = false, .size = 20, .polling = true,
     .lands = true},
    // clang-format on
};

INSTANTIATE_TEST_SUITE_P(Hosts, ShortWaitTest, ::testing::ValuesIn(kShortWaitCases),
                         [](const ::testing::TestParamInfo<ShortWaitCase>& param) {
                           return std::string(param.param.label);
                         });

// Without polling (or in the AT89S byte mode) every write is acknowledged
// whether or not the chip took it; the programming must still not end in
// success for a chip that lost the image: one that stays busy after its
// first write, or one that was not erased (its bits can only be cleared).
struct UntakenCase {
  const char* label;
  const char* chip;
  bool flash;
  const char* fault;
  uint8_t chipFill;  // what the chip holds before
  bool takes;
  bool polling = false;
};

void PrintTo(const UntakenCase& c, std::ostream* os) { *os << c.label; }

class UntakenImageTest : public ChipOpsTest, public ::testing::WithParamInterface<UntakenCase> {};

TEST_P(UntakenImageTest, UnpolledProgrammingFailsWhenTheChipLacksTheImage) {
  const UntakenCase& c = GetParam();
  const DeviceRecord& device = DeviceNamed(c.chip);
  StartBoard(c.chip, c.fault);
  settings_.polling = c.polling;
  // The whole of a large Flash (its blank pages are passed over), 2 KB of
  // the others.
  const int memory = c.flash ? device.flashSize : device.eepromSize;
  const int size = memory > 65536 ? memory : std::min(memory, 2048);
  {
    auto lock = sim->Lock();
    auto& chip = c.flash ? SimChip().FlashMemory() : SimChip().EepromMemory();
    std::fill(chip.begin(), chip.end(), c.chipFill);
  }
  // Data at the start and in the last 256 bytes; blank between, so that a
  // large Flash is programmed in two pages.
  Bytes image(static_cast<size_t>(size), 0xFF);
  const Bytes head = TestImage(std::min(size / 2, 256), 5);
  std::copy(head.begin(), head.end(), image.begin());
  std::copy(head.begin(), head.end(), image.end() - static_cast<long>(head.size()));
  auto buffer = Buffer(c.flash ? BufferKind::Flash : BufferKind::Eeprom, image);
  EXPECT_EQ(Program(device, *buffer, c.flash), c.takes ? kResultSuccess : kResultFailure)
      << ::testing::PrintToString(ui_.MessageTexts());
  EXPECT_TRUE(leaveOk_);
  const auto programmed = std::count(buffer->Marks(), buffer->Marks() + size, MarkProgrammed);
  EXPECT_EQ(programmed == size, c.takes);
  if (!c.takes) {
    EXPECT_EQ(programmed, 0);
    const MemoryReport report = ReportMemoryResult(
        c.flash ? MemoryCommand::ProgramFlash : MemoryCommand::ProgramEeprom, kResultFailure, false, size);
    EXPECT_EQ(report.status, c.flash ? "Flash program: ERROR" : "Error programming Eeprom");
  }
}

const UntakenCase kUntakenCases[] = {
    // clang-format off
    {.label = "AvrFlashPages", .chip = "ATmega8", .flash = true, .fault = "", .chipFill = 0xFF,
     .takes = true},
    {.label = "AvrFlashPagesStuckBusy", .chip = "ATmega8", .flash = true, .fault = "busy", .chipFill = 0xFF,
     .takes = false},
    {.label = "AvrFlashNotErased", .chip = "ATmega8", .flash = true, .fault = "", .chipFill = 0x00,
     .takes = false},
    {.label = "AvrEepromStuckBusy", .chip = "ATmega8", .flash = false, .fault = "busy", .chipFill = 0xFF,
     .takes = false},
    {.label = "AvrAbove64KWords", .chip = "ATmega256x", .flash = true, .fault = "", .chipFill = 0xFF,
     .takes = true},
    {.label = "AvrAbove64KWordsStuckBusy", .chip = "ATmega256x", .flash = true, .fault = "busy",
     .chipFill = 0xFF, .takes = false},
    {.label = "At89sByteMode", .chip = "AT89S52", .flash = true, .fault = "", .chipFill = 0xFF,
     .takes = true},
    {.label = "At89sByteModeStuckBusy", .chip = "AT89S52", .flash = true, .fault = "busy", .chipFill = 0xFF,
     .takes = false},
    // The byte mode never polls, whatever the setting.
    {.label = "At89sByteModeStuckBusyPollingOn", .chip = "AT89S52", .flash = true, .fault = "busy",
     .chipFill = 0xFF, .takes = false, .polling = true},
    {.label = "At89s8253EepromStuckBusy", .chip = "AT89S8253", .flash = false, .fault = "busy",
     .chipFill = 0xFF, .takes = false},
    {.label = "At86rf401FlashStuckBusy", .chip = "AT86RF401", .flash = true, .fault = "busy",
     .chipFill = 0xFF, .takes = false},
    // clang-format on
};

INSTANTIATE_TEST_SUITE_P(Chips, UntakenImageTest, ::testing::ValuesIn(kUntakenCases),
                         [](const ::testing::TestParamInfo<UntakenCase>& param) {
                           return std::string(param.param.label);
                         });

// A byte-mode programming that loses the board half-way claims no byte:
// the writes before the loss were acknowledged, but nothing showed that the
// chip (busy here from its first write) took any of them.
TEST_F(ChipOpsTest, UnpolledProgrammingCutOffClaimsNoByte) {
  const DeviceRecord& device = DeviceNamed("AT89S52");
  StartBoard("AT89S52", "busy,silent-after=300");
  auto buffer = Buffer(BufferKind::Flash, TestImage(2048, 6));
  EXPECT_EQ(Program(device, *buffer, true), kResultFailure);
  EXPECT_EQ(std::count(buffer->Marks(), buffer->Marks() + buffer->Size(), MarkProgrammed), 0);
  EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{"Connection error"});
}

TEST_F(ChipOpsTest, CancelDuringReadStopsAfterTheCurrentBlock) {
  const DeviceRecord& device = DeviceNamed("ATmega8");
  StartBoard("ATmega8");
  CMemoryBuffer buffer(BufferKind::Flash, ui_);
  buffer.CreateBlank(device.flashSize);
  ui_.CancelAtStep(0, 3);
  EXPECT_EQ(Read(device, buffer, true), kResultCancelled);
  EXPECT_TRUE(lastCancelled_);
  EXPECT_TRUE(leaveOk_);
  // Cancel came after block 3: block 4, already under way, was finished; no
  // block after it was read.
  for (int i : {0, 319}) EXPECT_EQ(buffer.Marks()[i], MarkRead) << i;
  for (int i : {320, 8191}) EXPECT_EQ(buffer.Marks()[i], MarkUnread) << i;
  EXPECT_EQ(ReportMemoryResult(MemoryCommand::ReadFlash, kResultCancelled, true, 0).status,
            "Flash read cancelled");
}

TEST_F(ChipOpsTest, CancelAfterTheEndCountsAsCancelled) {
  const DeviceRecord& device = DeviceNamed("ATmega8");
  StartBoard("ATmega8");
  CMemoryBuffer buffer(BufferKind::Flash, ui_);
  buffer.CreateBlank(256);
  ui_.CancelAfterEnd();
  EXPECT_EQ(Read(device, buffer, true), kResultCancelAfterEnd);
  EXPECT_TRUE(lastCancelled_);
  EXPECT_TRUE(std::all_of(buffer.Marks(), buffer.Marks() + 256, [](ByteMark m) { return m == MarkRead; }));
  const MemoryReport report = ReportMemoryResult(MemoryCommand::ReadFlash, kResultCancelAfterEnd, true, 0);
  EXPECT_EQ(report.status, "Flash read cancelled");
  EXPECT_EQ(report.message, "");
}

struct PollingCase {
  bool flash;  // Flash: page mode; EEPROM: chunk mode
  std::vector<std::string> messages;
};

class PollingErrorTest : public ChipOpsTest, public ::testing::WithParamInterface<PollingCase> {};

TEST_P(PollingErrorTest, PollingErrorEndsWithSpecialResult) {
  const DeviceRecord& device = DeviceNamed("ATmega8");
  StartBoard("ATmega8", "poll-error");
  auto buffer = Buffer(GetParam().flash ? BufferKind::Flash : BufferKind::Eeprom, TestImage(128));
  EXPECT_EQ(Program(device, *buffer, GetParam().flash), kResultSpecialFailure);
  EXPECT_EQ(ui_.MessageTexts(), GetParam().messages);
  EXPECT_EQ(buffer->Marks()[0], MarkUnread);  // the refused chunk is not marked
  const MemoryReport report =
      ReportMemoryResult(GetParam().flash ? MemoryCommand::ProgramFlash : MemoryCommand::ProgramEeprom,
                         kResultSpecialFailure, false, 128);
  EXPECT_EQ(report.status, "Error during polling");
  EXPECT_EQ(report.message, "Error during polling");
}

INSTANTIATE_TEST_SUITE_P(Modes, PollingErrorTest,
                         ::testing::Values(PollingCase{true, {"Connection error"}}, PollingCase{false, {}}));

struct SizeCase {
  Answer answer;
  int result;
  bool cancelled;
  int programmed;  // bytes that reach the chip
};

class SizeQuestionTest : public ChipOpsTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeQuestionTest, BufferLargerThanChip) {
  const SizeCase& c = GetParam();
  const DeviceRecord& device = DeviceNamed("ATtiny26");  // 2048 bytes of Flash
  StartBoard("ATtiny26");
  const Bytes image = TestImage(2048 + 100);
  auto buffer = Buffer(BufferKind::Flash, image);
  ui_.QueueAnswer(c.answer);
  EXPECT_EQ(Program(device, *buffer, true), c.result);
  EXPECT_EQ(lastCancelled_, c.cancelled);
  ASSERT_FALSE(ui_.messages.empty());
  EXPECT_EQ(ui_.messages[0].text, "Warning: only first 2048 bytes Flash will be processed.");
  EXPECT_EQ(ui_.messages[0].buttons, Buttons::OkCancel);
  EXPECT_EQ(ui_.messages[0].icon, Icon::Question);
  for (int i = 2048; i < 2148; ++i) ASSERT_EQ(buffer->Marks()[i], MarkUnread) << i;
  auto lock = sim->Lock();
  const Bytes& flash = SimChip().FlashMemory();
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + c.programmed, flash.begin()));
  EXPECT_TRUE(std::all_of(flash.begin() + c.programmed, flash.end(), [](uint8_t b) { return b == 0xFF; }));
}

const SizeCase kSizeCases[] = {
    {.answer = Answer::Ok, .result = kResultSuccess, .cancelled = false, .programmed = 2048},
    {.answer = Answer::Cancel, .result = kResultCancelled, .cancelled = true, .programmed = 0},
};

INSTANTIATE_TEST_SUITE_P(Answers, SizeQuestionTest, ::testing::ValuesIn(kSizeCases));

// A serial Flash that never gets ready, or a board that refuses a page:
// programming fails with "Connection error".
class SpiFlashProgramFailureTest : public ChipOpsTest,
                                   public ::testing::WithParamInterface<const char*> {};

TEST_P(SpiFlashProgramFailureTest, EndsWithConnectionError) {
  const DeviceRecord& device = DeviceNamed("AT26DF081A");
  StartBoard("AT26DF081A");
  auto context = Context(device);
  ChipErase(context);  // also lifts the sector protection the part powers up with
  ASSERT_EQ(ui_.LastStatus(), "Device erased");
  ASSERT_TRUE(sim->SetFault(GetParam()));
  auto buffer = Buffer(BufferKind::Flash, TestImage(512));
  EXPECT_EQ(Program(device, *buffer, true), kResultFailure);
  EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{"Connection error"});
}

INSTANTIATE_TEST_SUITE_P(Faults, SpiFlashProgramFailureTest,
                         ::testing::Values("busy", "wrong=0x30:0x1B"));

// A serial Flash whose busy bit lags behind each page program: the host's
// final status read sees ready, so the next page's write enable reaches a busy
// chip and is lost, and that page's program instruction is refused. More than
// ten busy polls before the program instruction make the host program the
// page again, the last page too, and the chip ends up holding the image; ten
// are not enough.
struct LateBusyCase {
  int polls;
  std::vector<int> programmedPages;  // page addresses of the program instructions, in order
};

class SpiFlashLateBusyTest : public ChipOpsTest, public ::testing::WithParamInterface<LateBusyCase> {};

TEST_P(SpiFlashLateBusyTest, PageIsProgrammedAgainAfterMoreThanTenBusyPolls) {
  const LateBusyCase& c = GetParam();
  const DeviceRecord& device = DeviceNamed("AT26DF081A");
  StartBoard("AT26DF081A");
  auto context = Context(device);
  ChipErase(context);  // also lifts the sector protection the part powers up with
  ASSERT_EQ(ui_.LastStatus(), "Device erased");
  ASSERT_TRUE(sim->SetFault("late-busy=" + std::to_string(c.polls)));
  const Bytes image = TestImage(3 * 256);
  auto buffer = Buffer(BufferKind::Flash, image);
  sim->ClearHostBytes();
  ASSERT_EQ(Program(device, *buffer, true), kResultSuccess);

  const Bytes wire = sim->HostBytes();
  const Bytes pageProgram{0x30, 0x01, 0x04, 0x02};
  std::vector<int> pages;
  for (long long at = Find(wire, pageProgram); at >= 0 && static_cast<size_t>(at) + 7 <= wire.size();
       at = Find(wire, pageProgram, static_cast<size_t>(at) + 1)) {
    pages.push_back((wire[static_cast<size_t>(at) + 4] << 16) | (wire[static_cast<size_t>(at) + 5] << 8) |
                    wire[static_cast<size_t>(at) + 6]);
  }
  EXPECT_EQ(pages, c.programmedPages);
  if (c.polls > 10) {
    auto lock = sim->Lock();
    const Bytes& flash = SimChip().FlashMemory();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
  }
}

INSTANTIATE_TEST_SUITE_P(Polls, SpiFlashLateBusyTest,
                         ::testing::Values(LateBusyCase{11, {0x000, 0x100, 0x100, 0x200, 0x200}},
                                           LateBusyCase{10, {0x000, 0x100, 0x200}}));

TEST_F(ChipOpsTest, SilentBoardFailsTheReadWithConnectionError) {
  const DeviceRecord& device = DeviceNamed("ATmega8");
  StartBoard("ATmega8");
  CMemoryBuffer buffer(BufferKind::Flash, ui_);
  buffer.CreateBlank(1024);
  ASSERT_TRUE(Connect(device, 1));
  ASSERT_TRUE(sim->SetFault("silent"));
  QB1ReadData op(ui_, device, settings_, link);
  op.buffer = &buffer;
  op.isFlash = true;
  op.dataCommand = cmd::kReadFlash;
  op.chipMemorySize = device.flashSize;
  EXPECT_EQ(ui_.RunOperation(op), kResultFailure);
  EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{"Connection error"});
  EXPECT_EQ(buffer.Marks()[0], MarkUnread);
  const MemoryReport report = ReportMemoryResult(MemoryCommand::ReadFlash, kResultFailure, false, 0);
  EXPECT_EQ(report.status, "Flash read: ERROR");
  EXPECT_EQ(report.message, "Error reading Flash");
}

// ---------------------------------------------------------------------------

struct ReportCase {
  MemoryCommand command;
  int result;
  bool cancelled;
  int bytes;
  const char* status;
  const char* message;
};

class ReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportTest, OutcomeTexts) {
  const ReportCase& c = GetParam();
  const MemoryReport report = ReportMemoryResult(c.command, c.result, c.cancelled, c.bytes);
  EXPECT_EQ(report.status, c.status);
  EXPECT_EQ(report.message, c.message);
}

const ReportCase kReportCases[] = {
    // clang-format off
    {.command = MemoryCommand::ProgramFlash, .result = 0, .cancelled = false, .bytes = 8192,
     .status = "Flash program: Done (8192 bytes programmed)", .message = ""},
    {.command = MemoryCommand::ProgramFlash, .result = -1, .cancelled = false, .bytes = 0,
     .status = "Flash program: ERROR", .message = "Error programming Flash"},
    {.command = MemoryCommand::ProgramFlash, .result = 1, .cancelled = true, .bytes = 0,
     .status = "Programming cancelled", .message = ""},
    {.command = MemoryCommand::ProgramEeprom, .result = 0, .cancelled = false, .bytes = 130,
     .status = "Eeprom program: Done (130 bytes programmed)", .message = ""},
    {.command = MemoryCommand::ProgramEeprom, .result = 2, .cancelled = false, .bytes = 0,
     .status = "Error programming Eeprom", .message = "Error programming Eeprom"},
    {.command = MemoryCommand::ReadEeprom, .result = 0, .cancelled = false, .bytes = 0,
     .status = "Read Eeprom: OK", .message = ""},
    {.command = MemoryCommand::VerifyEeprom, .result = 0, .cancelled = false, .bytes = 512,
     .status = "Eeprom verify: OK (512 bytes verified)", .message = ""},
    {.command = MemoryCommand::VerifyFlash, .result = -1, .cancelled = false, .bytes = 0,
     .status = "Connection error while verifying Flash", .message = "Connection error while verifying Flash"},
    {.command = MemoryCommand::BlankCheck, .result = 0, .cancelled = false, .bytes = 0,
     .status = "Blank check: Flash is blank", .message = ""},
    {.command = MemoryCommand::BlankCheck, .result = 100, .cancelled = false, .bytes = 0,
     .status = "Blank check: Flash is not empty", .message = ""},
    {.command = MemoryCommand::BlankCheck, .result = -1, .cancelled = false, .bytes = 0,
     .status = "Blank check: Error", .message = "Error checking Flash"},
    {.command = MemoryCommand::BlankCheck, .result = 1, .cancelled = true, .bytes = 0,
     .status = "Blank check cancelled", .message = ""},
    // clang-format on
};

INSTANTIATE_TEST_SUITE_P(Commands, ReportTest, ::testing::ValuesIn(kReportCases));

TEST(BlankCheckOutcomeTest, ForTheAutomaticSequence) {
  EXPECT_EQ(BlankCheckOutcome(kResultSuccess, false), 0);
  EXPECT_EQ(BlankCheckOutcome(kResultSpecialFailure, false), 1);
  EXPECT_EQ(BlankCheckOutcome(kResultFailure, false), -1);
  EXPECT_EQ(BlankCheckOutcome(kResultCancelAfterEnd, true), -1);
}

struct DelayCase {
  bool overrideByte;
  int ms;
  Memory memory;
  Direction direction;
  int code;
};

class DelayCodeTest : public ::testing::TestWithParam<DelayCase> {};

TEST_P(DelayCodeTest, ByteDelayCode) {
  const DelayCase& c = GetParam();
  OperationSettings settings;
  MemoryDelayOverrides& overrides = c.memory == Memory::Flash ? settings.flash : settings.eeprom;
  overrides.byteDelay = c.overrideByte;
  overrides.byteDelayMs = c.ms;
  // ATmega8515: Flash 220/220, EEPROM write 161, EEPROM read 220.
  EXPECT_EQ(ByteDelayCode(DeviceNamed("ATmega8515"), settings, c.memory, c.direction), c.code);
}

const DelayCase kDelayCases[] = {
    {.overrideByte = false, .ms = 0, .memory = Memory::Eeprom, .direction = Direction::Write, .code = 161},
    {.overrideByte = false, .ms = 0, .memory = Memory::Eeprom, .direction = Direction::Read, .code = 220},
    {.overrideByte = true, .ms = 5, .memory = Memory::Flash, .direction = Direction::Write, .code = 220},
    {.overrideByte = true, .ms = 15, .memory = Memory::Eeprom, .direction = Direction::Read, .code = 150},
    {.overrideByte = true, .ms = 36, .memory = Memory::Flash, .direction = Direction::Read, .code = 3},
    {.overrideByte = true, .ms = 0, .memory = Memory::Flash, .direction = Direction::Write, .code = 255},
};

INSTANTIATE_TEST_SUITE_P(Codes, DelayCodeTest, ::testing::ValuesIn(kDelayCases));

}  // namespace
}  // namespace volmar::testing
