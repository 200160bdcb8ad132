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

INSTANTIATE_TEST_SUITE_P(
    Chips, BlankCheckTest,
    ::testing::Values(BlankCase{"ATmega256x", -1, 0xFF, false, kResultSuccess},
                      BlankCase{"ATmega256x", 0x30000, 0x00, false, kResultSpecialFailure},
                      BlankCase{"ATmega256x", 0x3FFC0, 0x7F, false, kResultSpecialFailure},
                      BlankCase{"AT26DF081A", -1, 0xFF, false, kResultSuccess},
                      BlankCase{"AT26DF081A", -1, 0x00, true, kResultSpecialFailure},
                      BlankCase{"AT26DF081A", 1048575, 0xFE, false, kResultSpecialFailure}));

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
  program.dataCommand = kDataWriteFlash;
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

INSTANTIATE_TEST_SUITE_P(
    Hosts, ShortWaitTest,
    ::testing::Values(ShortWaitCase{"AvrEepromWithoutByteDelay", "ATmega8", false, 20, false, false},
                      ShortWaitCase{"AvrFlashWithoutPageDelay", "ATmega8", true, 64 * 3, false, false},
                      ShortWaitCase{"At86EepromWithoutByteDelay", "AT86RF401", false, 20, false, false},
                      ShortWaitCase{"AvrEepromPolled", "ATmega8", false, 20, true, true}),
    [](const ::testing::TestParamInfo<ShortWaitCase>& param) { return std::string(param.param.label); });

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

INSTANTIATE_TEST_SUITE_P(
    Chips, UntakenImageTest,
    ::testing::Values(UntakenCase{"AvrFlashPages", "ATmega8", true, "", 0xFF, true},
                      UntakenCase{"AvrFlashPagesStuckBusy", "ATmega8", true, "busy", 0xFF, false},
                      UntakenCase{"AvrFlashNotErased", "ATmega8", true, "", 0x00, false},
                      UntakenCase{"AvrEepromStuckBusy", "ATmega8", false, "busy", 0xFF, false},
                      UntakenCase{"AvrAbove64KWords", "ATmega256x", true, "", 0xFF, true},
                      UntakenCase{"AvrAbove64KWordsStuckBusy", "ATmega256x", true, "busy", 0xFF, false},
                      UntakenCase{"At89sByteMode", "AT89S52", true, "", 0xFF, true},
                      UntakenCase{"At89sByteModeStuckBusy", "AT89S52", true, "busy", 0xFF, false},
                      // The byte mode never polls, whatever the setting.
                      UntakenCase{"At89sByteModeStuckBusyPollingOn", "AT89S52", true, "busy", 0xFF, false, true},
                      UntakenCase{"At89s8253EepromStuckBusy", "AT89S8253", false, "busy", 0xFF, false},
                      UntakenCase{"At86rf401FlashStuckBusy", "AT86RF401", true, "busy", 0xFF, false}),
    [](const ::testing::TestParamInfo<UntakenCase>& param) { return std::string(param.param.label); });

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

INSTANTIATE_TEST_SUITE_P(Answers, SizeQuestionTest,
                         ::testing::Values(SizeCase{Answer::Ok, kResultSuccess, false, 2048},
                                           SizeCase{Answer::Cancel, kResultCancelled, true, 0}));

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
  op.dataCommand = kDataReadFlash;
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

INSTANTIATE_TEST_SUITE_P(
    Commands, ReportTest,
    ::testing::Values(
        ReportCase{MemoryCommand::ProgramFlash, 0, false, 8192, "Flash program: Done (8192 bytes programmed)", ""},
        ReportCase{MemoryCommand::ProgramFlash, -1, false, 0, "Flash program: ERROR", "Error programming Flash"},
        ReportCase{MemoryCommand::ProgramFlash, 1, true, 0, "Programming cancelled", ""},
        ReportCase{MemoryCommand::ProgramEeprom, 0, false, 130, "Eeprom program: Done (130 bytes programmed)", ""},
        ReportCase{MemoryCommand::ProgramEeprom, 2, false, 0, "Error programming Eeprom", "Error programming Eeprom"},
        ReportCase{MemoryCommand::ReadEeprom, 0, false, 0, "Read Eeprom: OK", ""},
        ReportCase{MemoryCommand::VerifyEeprom, 0, false, 512, "Eeprom verify: OK (512 bytes verified)", ""},
        ReportCase{MemoryCommand::VerifyFlash, -1, false, 0, "Connection error while verifying Flash",
                   "Connection error while verifying Flash"},
        ReportCase{MemoryCommand::BlankCheck, 0, false, 0, "Blank check: Flash is blank", ""},
        ReportCase{MemoryCommand::BlankCheck, 100, false, 0, "Blank check: Flash is not empty", ""},
        ReportCase{MemoryCommand::BlankCheck, -1, false, 0, "Blank check: Error", "Error checking Flash"},
        ReportCase{MemoryCommand::BlankCheck, 1, true, 0, "Blank check cancelled", ""}));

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

INSTANTIATE_TEST_SUITE_P(Codes, DelayCodeTest,
                         ::testing::Values(DelayCase{false, 0, Memory::Eeprom, Direction::Write, 161},
                                           DelayCase{false, 0, Memory::Eeprom, Direction::Read, 220},
                                           DelayCase{true, 5, Memory::Flash, Direction::Write, 220},
                                           DelayCase{true, 15, Memory::Eeprom, Direction::Read, 150},
                                           DelayCase{true, 36, Memory::Flash, Direction::Read, 3},
                                           DelayCase{true, 0, Memory::Flash, Direction::Write, 255}));

}  // namespace
}  // namespace volmar::testing
