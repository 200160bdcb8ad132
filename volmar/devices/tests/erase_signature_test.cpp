// Chip erase, signature, the check before programming, calibration bytes and
// the DataFlash page-size command against the simulated board.
#include <gtest/gtest.h>

#include "volmar/devices/calibration.h"
#include "volmar/devices/erase.h"
#include "volmar/devices/signature.h"
#include "volmar/devices/tests/memory_ops_fixture.h"

namespace volmar::testing {
namespace {

using Bytes = std::vector<uint8_t>;
const Bytes kEraseInstruction{0x34, 0xAC, 0x80, 0x04, 0x00};

struct EraseCase {
  const char* chip;
  std::optional<std::array<uint8_t, 3>> signatureAfterErase;  // what the chip answers
  std::vector<std::string> statuses;  // the status lines after "Erasing device"
  std::vector<std::string> messages;
  int eraseResult;
  const char* selects;  // the chip the main window is told to select, or null
};

void PrintTo(const EraseCase& c, std::ostream* os) { *os << c.chip; }

class EraseTest : public ChipOpsTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(EraseTest, EraseAndWhatFollows) {
  const EraseCase& c = GetParam();
  StartBoard(c.chip);
  if (c.signatureAfterErase) {
    auto lock = sim->Lock();
    SimChip().Signature() = *c.signatureAfterErase;
  }
  auto context = Context(DeviceNamed(c.chip));
  sim->ClearHostBytes();
  const EraseOutcome outcome = ChipErase(context);
  EXPECT_EQ(outcome.eraseResult, c.eraseResult);
  // The board's own status texts of the connections are left out.
  std::vector<std::string> statuses;
  for (const auto& s : ui_.statuses) {
    if (s != "Connection accepted" && s.rfind("Reset strobe", 0) != 0 && s != "Erasing device") {
      statuses.push_back(s);
    }
  }
  EXPECT_EQ(statuses, c.statuses);
  EXPECT_EQ(ui_.MessageTexts(), c.messages);
  if (c.selects) {
    EXPECT_EQ(selected_, std::vector<int>{IndexOfName(c.selects)});
  } else {
    EXPECT_TRUE(selected_.empty());
  }
  EXPECT_EQ(Count(sim->HostBytes(), kEraseInstruction), NameIs(DeviceNamed(c.chip), "ATtiny26") ? 2 : 1);
}

const EraseCase kEraseCases[] = {
    // clang-format off
    {.chip = "ATmega8", .signatureAfterErase = std::nullopt,
     .statuses = {"Checking signature", "Chip erased; signature: 1E 93 07 - ATmega8", "Device erased"},
     .messages = {}, .eraseResult = 0, .selects = nullptr},
    {.chip = "ATmega8", .signatureAfterErase = std::array<uint8_t, 3>{0x1E, 0x94, 0x03},
     .statuses = {"Checking signature", "Chip erased; signature: 1E 94 03 - ATmega16/16A", "Device erased"},
     .messages = {}, .eraseResult = 0, .selects = "ATmega16/16A"},
    {.chip = "ATmega8", .signatureAfterErase = std::array<uint8_t, 3>{0x00, 0x01, 0x02},
     .statuses = {"Checking signature", "Chip not erased - device is locked"},
     .messages = {"Device is still locked"}, .eraseResult = -1, .selects = nullptr},
    {.chip = "ATmega8", .signatureAfterErase = std::array<uint8_t, 3>{0x1E, 0x55, 0x55},
     .statuses = {"Checking signature", "Chip erased; signature: 1E 55 55 - Unknown ATMEL device",
                  "Device erased"},
     .messages = {}, .eraseResult = 0, .selects = nullptr},
    // AT89S chips are done at once, without a signature read.
    {.chip = "AT89S51", .signatureAfterErase = std::nullopt, .statuses = {"Device erased"}, .messages = {},
     .eraseResult = 0, .selects = nullptr},
    // clang-format on
};

INSTANTIATE_TEST_SUITE_P(Chips, EraseTest, ::testing::ValuesIn(kEraseCases));

TEST_F(ChipOpsTest, Attiny26IsErasedTwiceWithAPageLoadBetween) {
  StartBoard("ATtiny26");
  {
    auto lock = sim->Lock();
    std::fill(SimChip().FlashMemory().begin(), SimChip().FlashMemory().end(), 0x00);
  }
  auto context = Context(DeviceNamed("ATtiny26"));
  sim->ClearHostBytes();
  EXPECT_EQ(ChipErase(context).eraseResult, 0);
  const Bytes sequence = [] {
    Bytes all = kEraseInstruction;
    for (uint8_t b : {0x34, 0x40, 0x00, 0x00, 0xFF}) all.push_back(b);
    all.insert(all.end(), kEraseInstruction.begin(), kEraseInstruction.end());
    return all;
  }();
  EXPECT_GE(Find(sim->HostBytes(), sequence), 0);
  auto lock = sim->Lock();
  EXPECT_TRUE(std::all_of(SimChip().FlashMemory().begin(), SimChip().FlashMemory().end(),
                          [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(ChipOpsTest, DataFlashEraseSendsOneBlockEraseEveryEightPages) {
  const DeviceRecord& device = DeviceNamed("AT45DB041D");  // 2048 pages of 264 bytes
  StartBoard("AT45DB041D");
  {
    auto lock = sim->Lock();
    std::fill(SimChip().FlashMemory().begin(), SimChip().FlashMemory().end(), 0x00);
  }
  ASSERT_TRUE(Connect(device, 0));
  sim->ClearHostBytes();
  QB1ChipErase45 erase(link);
  erase.chipSize = device.flashSize;
  erase.pageSize = device.pageSize;
  erase.pageShift = device.pageShift;
  EXPECT_EQ(ui_.RunOperation(erase), kResultSuccess);
  EXPECT_TRUE(board.Leave());
  EXPECT_EQ(erase.BlocksErased(), 256);
  // The last block starts at page 2040: address 2040 << 1 in the two middle bytes.
  EXPECT_GE(Find(sim->HostBytes(), {0x30, 0x00, 0x04, 0x50, 0x0F, 0xF0, 0x00}), 0);
  auto lock = sim->Lock();
  EXPECT_TRUE(std::all_of(SimChip().FlashMemory().begin(), SimChip().FlashMemory().end(),
                          [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(ChipOpsTest, CancelledDataFlashEraseIsTerminatedNotAnError) {
  StartBoard("AT45DB041D");
  ui_.CancelAtStep(0, 16);
  auto context = Context(DeviceNamed("AT45DB041D"));
  EXPECT_EQ(ChipErase(context).eraseResult, -1);
  EXPECT_EQ(ui_.LastStatus(), "Erase operation terminated");
  EXPECT_TRUE(ui_.MessageTexts().empty());
}

TEST_F(ChipOpsTest, EraseWithoutPortAsksForOne) {
  settings_.port = 0;
  auto context = Context(DeviceNamed("ATmega8"));
  EXPECT_EQ(ChipErase(context).eraseResult, -1);
  EXPECT_EQ(ui_.LastStatus(), "Select COM port or click 'search board'");
  EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{"No board specified"});
}

// ---------------------------------------------------------------------------

TEST_F(ChipOpsTest, At89s8253SignatureIsAddressedByItsOwnForm) {
  StartBoard("AT89S8253");
  auto context = Context(DeviceNamed("AT89S8253"));
  sim->ClearHostBytes();
  EXPECT_TRUE(ReadSignature(context).read);
  const Bytes host = sim->HostBytes();
  for (uint8_t i = 0; i < 3; ++i) {
    EXPECT_GE(Find(host, {0x35, 0x28, 0x00, static_cast<uint8_t>(0x30 + i)}), 0) << int{i};
  }
  EXPECT_EQ(ui_.LastStatus(), "Signature: 1E 73 FF - AT89S8253");
}

TEST_F(ChipOpsTest, SignatureOfAnotherChipSelectsIt) {
  StartBoard("ATmega8");
  {
    auto lock = sim->Lock();
    SimChip().Signature() = {0x1E, 0x94, 0x03};
  }
  auto context = Context(DeviceNamed("ATmega8"));
  const SignatureOutcome outcome = ReadSignature(context);
  EXPECT_EQ(outcome.matchedIndex, IndexOfName("ATmega16/16A"));
  EXPECT_EQ(selected_, std::vector<int>{IndexOfName("ATmega16/16A")});
  EXPECT_EQ(ui_.LastStatus(), "Signature: 1E 94 03 - ATmega16/16A");
}

struct NameCase {
  std::array<uint8_t, 3> bytes;
  bool atmel1F;
  const char* name;
  bool locked;
};

class SignatureNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SignatureNameTest, NameText) {
  bool locked = true;
  EXPECT_EQ(SignatureName(GetParam().bytes, GetParam().atmel1F, &locked), GetParam().name);
  EXPECT_EQ(locked, GetParam().locked);
}

const NameCase kNameCases[] = {
    {.bytes = {0x1E, 0x93, 0x07}, .atmel1F = false, .name = "ATmega8", .locked = false},
    {.bytes = {0x1E, 0x11, 0x22}, .atmel1F = false, .name = "Unknown ATMEL device", .locked = false},
    {.bytes = {0x1F, 0x11, 0x22}, .atmel1F = true, .name = "Unknown ATMEL device", .locked = false},
    {.bytes = {0x1F, 0x11, 0x22}, .atmel1F = false, .name = "Unknown device", .locked = false},
    {.bytes = {0x00, 0x01, 0x02}, .atmel1F = false, .name = "Device is locked", .locked = true},
    {.bytes = {0xFF, 0xFF, 0xFF}, .atmel1F = true, .name = "Unknown device", .locked = false},
};

INSTANTIATE_TEST_SUITE_P(Signatures, SignatureNameTest, ::testing::ValuesIn(kNameCases));

// ---------------------------------------------------------------------------

struct CheckCase {
  std::array<uint8_t, 3> signature;
  int check;
  std::vector<Answer> answers;
  bool proceeds;
  int eraseInstructions;  // chip erase instructions sent after the check
  const char* status;     // last status, or null when none is set
};

class SignatureCheckTest : public ChipOpsTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(SignatureCheckTest, CheckBeforeProgramming) {
  const CheckCase& c = GetParam();
  const DeviceRecord& device = DeviceNamed("ATmega8");
  StartBoard("ATmega8");
  {
    auto lock = sim->Lock();
    SimChip().Signature() = c.signature;
  }
  for (Answer a : c.answers) ui_.QueueAnswer(a);
  ASSERT_TRUE(Connect(device, 1));
  ui_.statuses.clear();
  sim->ClearHostBytes();
  EXPECT_EQ(CheckSignature(ui_, device, link), c.check);
  auto context = Context(device);
  const bool proceeds = ProceedAfterSignatureCheck(context, c.check);
  EXPECT_EQ(proceeds, c.proceeds);
  if (proceeds) board.Leave();
  EXPECT_EQ(Count(sim->HostBytes(), kEraseInstruction), c.eraseInstructions);
  EXPECT_EQ(ui_.messages.size(), c.answers.size());
  if (c.status) {
    EXPECT_EQ(ui_.LastStatus(), c.status);
  } else {
    EXPECT_TRUE(ui_.statuses.empty());
  }
}

const CheckCase kCheckCases[] = {
    // clang-format off
    {.signature = {0x1E, 0x93, 0x07}, .check = kSignatureMatches, .answers = {}, .proceeds = true,
     .eraseInstructions = 0, .status = nullptr},
    {.signature = {0x1E, 0x94, 0x03}, .check = kSignatureOtherChip, .answers = {Answer::Yes},
     .proceeds = true, .eraseInstructions = 0, .status = nullptr},
    {.signature = {0x1E, 0x94, 0x03}, .check = kSignatureOtherChip, .answers = {Answer::No},
     .proceeds = false, .eraseInstructions = 0, .status = "Programming cancelled"},
    {.signature = {0x00, 0x01, 0x02}, .check = kSignatureLocked, .answers = {Answer::Yes}, .proceeds = true,
     .eraseInstructions = 1, .status = nullptr},
    {.signature = {0x00, 0x01, 0x02}, .check = kSignatureLocked, .answers = {Answer::No}, .proceeds = false,
     .eraseInstructions = 0, .status = "Programming cancelled"},
    // clang-format on
};

INSTANTIATE_TEST_SUITE_P(Outcomes, SignatureCheckTest, ::testing::ValuesIn(kCheckCases));

// The check before programming reads the signature the way the chip answers
// it: a good chip of each kind matches its selection without a question.
class SignatureCheckFormTest : public ChipOpsTest,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(SignatureCheckFormTest, GoodChipMatchesItsSelection) {
  const DeviceRecord& device = DeviceNamed(GetParam());
  StartBoard(GetParam());
  ASSERT_TRUE(Connect(device, 1));
  EXPECT_EQ(CheckSignature(ui_, device, link), kSignatureMatches);
  auto context = Context(device);
  EXPECT_TRUE(ProceedAfterSignatureCheck(context, kSignatureMatches));
  EXPECT_TRUE(board.Leave());
  EXPECT_TRUE(ui_.messages.empty()) << ::testing::PrintToString(ui_.MessageTexts());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SignatureCheckFormTest,
                         ::testing::Values("ATmega8", "AT26DF081A", "AT89S52", "AT89S8253"));

TEST_F(ChipOpsTest, LockedChipQuestionDefaultsToNo) {
  const DeviceRecord& device = DeviceNamed("ATmega8");
  StartBoard("ATmega8");
  ASSERT_TRUE(Connect(device, 1));
  auto context = Context(device);
  EXPECT_FALSE(ProceedAfterSignatureCheck(context, kSignatureLocked));
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "Device is locked. Erase it now?");
  EXPECT_EQ(ui_.messages[0].buttons, Buttons::YesNo);
  EXPECT_EQ(ui_.messages[0].defaultAnswer, Answer::No);
}

TEST_F(ChipOpsTest, LockedChipIsErasedOnYesAndThenProgrammed) {
  // The chip's own lock bits hide its signature and memory; erasing it lifts
  // them, and the programming that follows in the same connection lands.
  const DeviceRecord& device = DeviceNamed("ATmega8");
  StartBoard("ATmega8");
  {
    auto lock = sim->Lock();
    std::fill(SimChip().FlashMemory().begin(), SimChip().FlashMemory().end(), 0x00);
    SimChip().LockByte() = 0xFC;  // LB1 and LB2 programmed
  }
  ui_.QueueAnswer(Answer::Yes);
  ASSERT_TRUE(Connect(device, 1));
  ASSERT_EQ(CheckSignature(ui_, device, link), kSignatureLocked);
  auto context = Context(device);
  ASSERT_TRUE(ProceedAfterSignatureCheck(context, kSignatureLocked));
  EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{"Device is locked. Erase it now?"});

  const Bytes image = TestImage(300);
  auto buffer = Buffer(BufferKind::Flash, image);
  QB1ProgramData program(ui_, device, settings_, link);
  program.buffer = buffer.get();
  program.isFlash = true;
  program.dataCommand = cmd::kWriteFlash;
  program.chipMemorySize = device.flashSize;
  EXPECT_EQ(ui_.RunOperation(program), kResultSuccess);
  EXPECT_TRUE(board.Leave());

  auto lock = sim->Lock();
  EXPECT_FALSE(SimChip().Locked());
  const Bytes& flash = SimChip().FlashMemory();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
  EXPECT_TRUE(std::all_of(flash.begin() + 300, flash.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(ChipOpsTest, FailedSignatureReadStopsProgramming) {
  const DeviceRecord& device = DeviceNamed("ATmega8");
  StartBoard("ATmega8");
  ASSERT_TRUE(Connect(device, 1));
  ASSERT_TRUE(sim->SetFault("silent"));
  const int check = CheckSignature(ui_, device, link);
  EXPECT_EQ(check, kSignatureReadFailed);
  auto context = Context(device);
  EXPECT_FALSE(ProceedAfterSignatureCheck(context, check));
  EXPECT_EQ(ui_.MessageTexts(),
            (std::vector<std::string>{"Error reading signature", "Connection error while verifying signature"}));
  EXPECT_EQ(ui_.LastStatus(), "Connection error while verifying signature");
}

// ---------------------------------------------------------------------------

TEST_F(ChipOpsTest, CalibrationBytesOfFourFrequencies) {
  StartBoard("ATmega8");
  {
    auto lock = sim->Lock();
    SimChip().Calibration() = {0xA1, 0xB2, 0xC3, 0xD4};
  }
  auto context = Context(DeviceNamed("ATmega8"));
  const CalibrationOutcome outcome = ReadCalibrationBytes(context);
  EXPECT_TRUE(outcome.read);
  EXPECT_EQ(ui_.MessageTexts(),
            std::vector<std::string>{"Calibration bytes:\n\n    1 MHz: 0xA1\n    2 MHz: 0xB2\n    4 MHz: 0xC3"
                                     "\n    8 MHz: 0xD4"});
  EXPECT_EQ(ui_.LastStatus(), "Calibration bytes: A1 B2 C3 D4");
}

TEST(CalibrationTextTest, OneByteIsSingular) {
  EXPECT_EQ(CalibrationMessage({0x5C}), "Calibration byte:\n\n    1 MHz: 0x5C");
  EXPECT_EQ(CalibrationStatus({0x5C}), "Calibration byte: 5C");
}

TEST_F(ChipOpsTest, CalibrationReadFailureIsAConnectionError) {
  StartBoard("ATmega8", "cut=0x35:0");
  auto context = Context(DeviceNamed("ATmega8"));
  EXPECT_FALSE(ReadCalibrationBytes(context).read);
  EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{"Connection error"});
  EXPECT_EQ(ui_.LastStatus(), "Error reading calibration bytes");
}

// ---------------------------------------------------------------------------

TEST_F(ChipOpsTest, PowerOfTwoQuestionDefaultsToCancel) {
  StartBoard("AT45DB041D");
  auto context = Context(DeviceNamed("AT45DB041D"));
  sim->ClearHostBytes();
  EXPECT_FALSE(SetDataFlashPowerOfTwo(context));
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].caption, "Attention!");
  EXPECT_EQ(ui_.messages[0].icon, Icon::Error);
  EXPECT_EQ(ui_.LastStatus(), "Set \"power of 2\" bit for AT45 memory was cancelled.");
  EXPECT_EQ(Find(sim->HostBytes(), {0x36, 0x3D}), -1);
  // The chip keeps its 264-byte pages after a power cycle.
  {
    auto lock = sim->Lock();
    SimChip().PowerCycle();
  }
  auto again = Context(DeviceNamed("AT45DB041D"));
  EXPECT_TRUE(ReadSignature(again).read);
  EXPECT_EQ(ui_.LastStatus(), "Signature: 1F 24 00 - AT45DB041D, PAGE_LEN=264 bytes.");
}

}  // namespace
}  // namespace volmar::testing
