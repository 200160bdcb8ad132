// The automatic sequence over the simulated board: which steps run, where it
// stops, its ending texts and success flag, the lock bits' place and the
// serial-number counters.
#include "volmar/forms/tests/window_fixture.h"

namespace volmar::testing {
namespace {

struct SequenceCase {
  const char* name;
  const char* chip;
  bool erase, blankCheck, program, verify;
  int imageSize;
  enum ChipStart { Blank, HoldsImage, HoldsOther, StaysLocked } chipStart;
  const char* endText;
  bool succeeded;
  bool chipHoldsImage;  // afterwards
};
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class SequenceTest : public WindowTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(SequenceTest, EndsWithItsText) {
  const SequenceCase& c = GetParam();
  StartBoard(c.chip);
  const Bytes image = TestImage(c.imageSize);
  if (c.chipStart == SequenceCase::HoldsImage) SetChipFlash(image);
  if (c.chipStart == SequenceCase::HoldsOther) SetChipFlash(TestImage(c.imageSize, 9));
  if (c.chipStart == SequenceCase::StaysLocked) {
    auto lock = sim->Lock();
    sim->chip().Signature() = {0x00, 0x01, 0x02};
  }
  Open();
  Select(c.chip);
  CProject& p = W().Project();
  p.resetStrobeLength = 20;
  p.autoErase = c.erase;
  p.autoEmptyCheck = c.blankCheck;
  p.autoFlashProgram = c.program;
  p.autoFlashVerify = c.verify;
  if (c.imageSize > 0) LoadFlash(image);

  W().AutoProgram(false);

  EXPECT_EQ(ui_.LastStatus(), c.endText);
  EXPECT_EQ(W().SequenceSucceeded(), c.succeeded);
  if (c.imageSize > 0) {
    EXPECT_EQ(ChipFlash(0, image.size()) == image, c.chipHoldsImage);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Projects, SequenceTest,
    ::testing::Values(
        // The count is the image's length, not the chip's 8192 bytes.
        SequenceCase{"ProgramAndVerifyPartOfTheChip", "ATmega8", false, false, true, true, 1000,
                     SequenceCase::Blank, "Autoprogram: DONE (1000 Flash bytes programmed)", true, true},
        SequenceCase{"EraseThenProgram", "ATmega8", true, false, true, true, 1000,
                     SequenceCase::HoldsOther, "Autoprogram: DONE (1000 Flash bytes programmed)", true, true},
        SequenceCase{"OnlyVerify", "ATmega8", false, false, false, true, 1000, SequenceCase::HoldsImage,
                     "Autoprogram: DONE (no buffers programmed)", true, true},
        SequenceCase{"VerifyMismatch", "ATmega8", false, false, false, true, 1000, SequenceCase::HoldsOther,
                     "Autoprogram: ERROR verifying Flash", false, false},
        // A blank check alone is no action.
        SequenceCase{"OnlyBlankCheck", "ATmega8", false, true, false, false, 0, SequenceCase::Blank,
                     "No actions in autoprogram", false, false},
        SequenceCase{"BlankCheckOnAFullChip", "ATmega8", false, true, true, false, 1000,
                     SequenceCase::HoldsOther, "Autoprogram: ERROR Flash is not empty", false, false},
        SequenceCase{"ProgramWithoutImage", "ATmega8", false, false, true, true, 0, SequenceCase::Blank,
                     "No actions in autoprogram", false, false},
        SequenceCase{"EraseLeavesTheChipLocked", "ATmega8", true, false, true, false, 1000,
                     SequenceCase::StaysLocked, "Autoprogram: ERROR erasing device", false, false},
        // The DataFlash and serial Flash erase paths report their "Device
        // erased" to the sequence.
        SequenceCase{"DataFlashErase", "AT45DB011D", true, false, false, false, 0, SequenceCase::Blank,
                     "Autoprogram: DONE (no buffers programmed)", true, false},
        SequenceCase{"SerialFlashEraseThenProgram", "AT26F004", true, false, true, true, 4096,
                     SequenceCase::HoldsOther, "Autoprogram: DONE (4096 Flash bytes programmed)", true, true}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(WindowTest, SequenceProgramsTheChipThatTheFlashStatusNames) {
  StartBoard("ATmega8");
  Open();
  Select("ATmega8");
  W().Project().autoFlashProgram = true;
  W().Project().autoFlashVerify = true;
  LoadFlash(TestImage(1000));

  W().AutoProgram(false);

  // Program Flash's own text counts the image, not the chip's Flash size.
  EXPECT_TRUE(Contains(ui_.statuses, "Flash program: Done (1000 bytes programmed)"));
  EXPECT_TRUE(Contains(ui_.statuses, "Flash verify: OK (1000 bytes verified)"));
}

// An image larger than the chip is programmed as far as the chip goes once
// the operator agrees, and the sequence counts those bytes, not the image's.
TEST_F(WindowTest, SequenceCountsTheBytesThatFitTheChip) {
  StartBoard("ATtiny26");
  Open();
  Select("ATtiny26");
  W().Project().autoFlashProgram = true;
  const Bytes image = TestImage(2100);
  LoadFlash(image);

  W().AutoProgram(false);

  EXPECT_TRUE(Contains(ui_.statuses, "Flash program: Done (2048 bytes programmed)"));
  EXPECT_EQ(ui_.LastStatus(), "Autoprogram: DONE (2048 Flash bytes programmed)");
  EXPECT_EQ(ChipFlash(0, 2048), Bytes(image.begin(), image.begin() + 2048));
}

TEST_F(WindowTest, SequenceWithoutPortStopsAtOnce) {
  WriteProfile("[Connect]\r\nCOM=0\r\n");
  Open();
  W().Project().autoFlashProgram = true;
  LoadFlash(TestImage(64));

  W().AutoProgram(false);

  EXPECT_EQ(dialogs_.boardSettingsShown, 1);
  EXPECT_EQ(ui_.LastStatus(), "Select COM port or click 'search board'");
  EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{"No board specified"});
  EXPECT_FALSE(W().SequenceSucceeded());
}

TEST_F(WindowTest, EepromVerifyMismatchEndsTheRunBeforeTheFlash) {
  StartBoard("ATmega8");
  SetChipEeprom(TestImage(64, 3));
  Open();
  Select("ATmega8");
  CProject& p = W().Project();
  p.autoEepromVerify = true;
  p.autoFlashProgram = true;
  p.autoFlashVerify = true;
  LoadEeprom(TestImage(64, 4));
  LoadFlash(TestImage(256));

  W().AutoProgram(false);

  EXPECT_EQ(ui_.LastStatus(), "Autoprogram: ERROR verifying Eeprom");
  EXPECT_FALSE(W().SequenceSucceeded());
  EXPECT_FALSE(Contains(ui_.statuses, "Programming Flash"));
  EXPECT_TRUE(ChipFlashBlank());
}

// Lock bits before the buffers are set even when a buffer step fails; after
// the buffers only when every buffer step succeeded.
class LockBitsPlaceTest : public WindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LockBitsPlaceTest, AgainstAFailingVerify) {
  const bool first = GetParam();
  StartBoard("ATmega8");
  Open();
  Select("ATmega8");
  CProject& p = W().Project();
  p.programFuses = true;
  p.programFusesFirst = first;
  p.lockFuse.lockMode = 1;
  p.autoFlashVerify = true;
  LoadFlash(TestImage(256));  // the chip is blank: the verify fails

  W().AutoProgram(false);

  EXPECT_EQ(ui_.LastStatus(), "Autoprogram: ERROR verifying Flash");
  auto lock = sim->Lock();
  EXPECT_EQ(sim->chip().LockByte() & 0x03, first ? 0x02 : 0x03);
}

INSTANTIATE_TEST_SUITE_P(Places, LockBitsPlaceTest, ::testing::Bool(),
                         [](const auto& caseInfo) { return caseInfo.param ? "BeforeAll" : "AfterBuffers"; });

TEST_F(WindowTest, LockBitsAfterSuccessfulBuffers) {
  StartBoard("ATmega8");
  Open();
  Select("ATmega8");
  CProject& p = W().Project();
  p.programFuses = true;
  p.lockFuse.lockMode = 1;
  p.autoFlashProgram = true;
  LoadFlash(TestImage(256));

  W().AutoProgram(false);

  EXPECT_EQ(ui_.LastStatus(), "Autoprogram: DONE (256 Flash bytes programmed)");
  EXPECT_EQ(ChipFlash(0, 256), TestImage(256));
  auto lock = sim->Lock();
  EXPECT_EQ(sim->chip().LockByte() & 0x03, 0x02);
}

// Lock bits that never reached the chip (the board fell silent after the
// Flash was programmed) are reported, and the run is not done.
TEST_F(WindowTest, LockBitsThatFailAfterTheBuffersLeaveTheRunNotDone) {
  const auto run = [&](bool lockBits) {
    Open();
    Select("ATmega8");
    CProject& p = W().Project();
    p.programFuses = lockBits;
    p.lockFuse.lockMode = 1;
    p.autoFlashProgram = true;
    LoadFlash(TestImage(256));
    W().AutoProgram(false);
  };
  // The board's replies up to the end of the Flash step, counted on a run
  // without lock bits.
  StartBoard("ATmega8");
  run(false);
  ASSERT_EQ(ui_.LastStatus(), "Autoprogram: DONE (256 Flash bytes programmed)");
  const size_t replies = sim->BoardBytes().size();
  W().Shutdown();
  window_.reset();
  sim->Stop();
  ui_.messages.clear();

  StartBoard("ATmega8", "silent-after=" + std::to_string(replies));
  run(true);

  EXPECT_EQ(ChipFlash(0, 256), TestImage(256));
  EXPECT_TRUE(Contains(ui_.MessageTexts(), "Error programming lock bits"));
  EXPECT_EQ(ui_.LastStatus(), "Error programming lock bits");
  EXPECT_FALSE(W().SequenceSucceeded());
}

// The EEPROM serial number at address 3 is counted up once per successful
// run (the Program command's own increment is held off meanwhile); the chip
// gets the value from before the count.
struct CounterCase {
  const char* name;
  Bytes before;
  const char* fault;
  Bytes after;
  std::vector<bool> edited;
  const char* endText;
};
void PrintTo(const CounterCase& c, std::ostream* os) { *os << c.name; }

class CounterTest : public WindowTest, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(CounterTest, CountsOncePerSuccessfulRun) {
  const CounterCase& c = GetParam();
  StartBoard("ATmega8", c.fault);
  Open();
  Select("ATmega8");
  CProject& p = W().Project();
  p.autoEepromProgram = true;
  p.autoEepromVerify = true;
  p.autoIncrementEeprom = true;
  p.autoIncAddressEeprom = 3;
  Bytes image = c.before;
  image.insert(image.end(), {0x10, 0x20, 0x30, 0x40});
  LoadEeprom(image);

  W().AutoProgram(false);

  EXPECT_EQ(ui_.LastStatus(), c.endText);
  const CMemoryBuffer& eeprom = W().EepromBuffer();
  EXPECT_EQ(Bytes(eeprom.Bytes().begin(), eeprom.Bytes().begin() + 4), c.after);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(eeprom.Marks()[i] == MarkEdited, c.edited[i]) << "byte " << i;
  }
  EXPECT_EQ(eeprom.Bytes()[4], 0x10);
  EXPECT_TRUE(p.autoIncrementEeprom);  // switched on again in every case
  if (!*c.fault) {
    EXPECT_EQ(ChipEeprom(0, image.size()), image);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Counters, CounterTest,
    ::testing::Values(
        CounterCase{"CarryIntoTheNextByte", {0x00, 0x00, 0x00, 0xFF}, "", {0x00, 0x00, 0x01, 0x00},
                    {false, false, true, true}, "Autoprogram: DONE (8 Eeprom bytes programmed)"},
        CounterCase{"WrapsAround", {0xFF, 0xFF, 0xFF, 0xFF}, "", {0x00, 0x00, 0x00, 0x00},
                    {true, true, true, true}, "Autoprogram: DONE (8 Eeprom bytes programmed)"},
        CounterCase{"FailedRunLeavesItAlone", {0x00, 0x00, 0x00, 0xFF}, "silent", {0x00, 0x00, 0x00, 0xFF},
                    {false, false, false, false}, "Autoprogram: ERROR programming Eeprom"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace volmar::testing

namespace volmar::testing {
namespace {

// An image the project names but that gives nothing ends the run before the
// chip is touched: the erase never runs, the chip keeps what it held, and no
// success is reported.
struct MissingImageCase {
  const char* name;
  std::string flashText;  // the Flash file's content; "" with flashName below
  const char* flashName;  // "dir" for a folder, "none" for no file at all
  bool eepromMissing;     // the EEPROM image, named and enabled, does not exist
  bool reloadVanished;    // the Flash file is there at the load, gone before the run
  const char* endText;
};
void PrintTo(const MissingImageCase& c, std::ostream* os) { *os << c.name; }

class MissingImageTest : public WindowTest, public ::testing::WithParamInterface<MissingImageCase> {};

TEST_P(MissingImageTest, FailsBeforeTheErase) {
  const MissingImageCase& c = GetParam();
  StartBoard("ATmega8");
  const Bytes held = TestImage(8192, 7);
  SetChipFlash(held);
  const Bytes image = TestImage(1000, 2);
  std::string flash = WriteImage("flash.hex", image);
  if (std::string(c.flashName) == "dir") {
    flash = (dir_ / "folder.hex").string();
    fs::create_directory(flash);
  } else if (std::string(c.flashName) == "none") {
    flash = (dir_ / "none.hex").string();
  } else if (!c.flashText.empty() || std::string(c.flashName) == "empty") {
    WriteFile(flash, c.flashText);
  }
  std::string eeprom = kUnspecified;
  if (c.eepromMissing) eeprom = (dir_ / "serial.eep").string();
  std::vector<std::string> keys = {"AutoErase=1", "AutoFlashProgram=1", "AutoFlashVerify=1"};
  if (c.eepromMissing) keys.push_back("AutoEepromProgram=1");
  if (c.reloadVanished) keys.push_back("AutoFlashReload=1");
  const std::string project = WriteProject("job.qb2", "ATmega8", flash, eeprom, keys);
  ui_.QueueAnswer(Answer::No);  // a wrong checksum: not loaded as HEX
  Open("volmar \"" + project + "\"");
  ASSERT_EQ(W().Project().Path(), project);
  if (c.reloadVanished) {
    ASSERT_EQ(W().FlashBuffer().Size(), 1000);
    fs::remove(flash);
  }

  W().AutoProgram(false);

  EXPECT_EQ(ui_.LastStatus(), c.endText);
  EXPECT_FALSE(W().SequenceSucceeded());
  EXPECT_EQ(ui_.operationsRun, 0);
  EXPECT_FALSE(Contains(ui_.statuses, "Erasing device"));
  EXPECT_EQ(ChipFlash(0, held.size()), held);
}

std::string WithWrongChecksum(const Bytes& image) {
  std::string text = FormatIntelHex(image);
  text[text.find('\r') - 1] ^= 1;  // the last digit of the first record's checksum
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Images, MissingImageTest,
    ::testing::Values(
        MissingImageCase{"FileDoesNotExist", "", "none", false, false, "Autoprogram: ERROR reloading Flash"},
        MissingImageCase{"Folder", "", "dir", false, false, "Autoprogram: ERROR reloading Flash"},
        MissingImageCase{"EmptyFile", "", "empty", false, false, "Autoprogram: ERROR reloading Flash"},
        MissingImageCase{"HexCutShort", FormatIntelHex(TestImage(1000, 2)).substr(0, 1500), "file", false, false,
                         "Autoprogram: ERROR reloading Flash"},
        MissingImageCase{"ChecksumRefused", WithWrongChecksum(TestImage(1000, 2)), "file", false, false,
                         "Autoprogram: ERROR reloading Flash"},
        MissingImageCase{"EepromImageMissing", "", "file", true, false, "Autoprogram: ERROR reloading Eeprom"},
        MissingImageCase{"ReloadFindsNoFile", "", "file", false, true, "Autoprogram: ERROR reloading Flash"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// With the signature check on, the chip on the board is checked against the
// project's chip before the erase: a chip of another kind keeps its contents
// unless the operator says to go on. After an erase the operator allowed, the
// programming step checks against the project's chip again, although the
// erase selected the chip it found.
struct EraseCheckCase {
  const char* name;
  const char* onBoard;
  bool checkSign;
  std::vector<Answer> answers;
  int questions;  // how often the mismatch question came up
  const char* endText;
  enum { Untouched, Blank, Programmed } chipAfter;
};
void PrintTo(const EraseCheckCase& c, std::ostream* os) { *os << c.name; }

class EraseCheckTest : public WindowTest, public ::testing::WithParamInterface<EraseCheckCase> {};

TEST_P(EraseCheckTest, ChipOfAnotherKindIsNotErasedUnasked) {
  const EraseCheckCase& c = GetParam();
  StartBoard(c.onBoard);
  const Bytes before = TestImage(1000, 9);
  SetChipFlash(before);
  const Bytes image = TestImage(1000);
  const std::string project =
      WriteProject("job.qb2", "ATmega8", WriteImage("flash.hex", image), kUnspecified,
                   {"AutoErase=1", "AutoFlashProgram=1", "AutoFlashVerify=1"});
  Open("volmar \"" + project + "\"");
  W().Project().checkSignature = c.checkSign;
  for (Answer a : c.answers) ui_.QueueAnswer(a);

  W().AutoProgram(false);

  const auto texts = ui_.MessageTexts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(),
                       "Device signature does not match your selection or device is locked. Do you "
                       "still want to program it?"),
            c.questions);
  EXPECT_EQ(ui_.LastStatus(), c.endText);
  EXPECT_EQ(W().SequenceSucceeded(), c.chipAfter == EraseCheckCase::Programmed);
  switch (c.chipAfter) {
    case EraseCheckCase::Untouched: EXPECT_EQ(ChipFlash(0, before.size()), before); break;
    case EraseCheckCase::Blank: EXPECT_TRUE(ChipFlashBlank()); break;
    case EraseCheckCase::Programmed: EXPECT_EQ(ChipFlash(0, image.size()), image); break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Chips, EraseCheckTest,
    ::testing::Values(
        EraseCheckCase{"OtherChipKeptOnNo", "ATmega16/16A", true, {Answer::No}, 1,
                       "Autoprogram: ERROR erasing device", EraseCheckCase::Untouched},
        EraseCheckCase{"ErasedOnYesThenCheckedAgainstTheProjectsChip", "ATmega16/16A", true,
                       {Answer::Yes, Answer::No}, 2, "Autoprogram: ERROR programming Flash",
                       EraseCheckCase::Blank},
        EraseCheckCase{"OperatorTakesTheOtherChip", "ATmega16/16A", true, {Answer::Yes, Answer::Yes}, 2,
                       "Autoprogram: DONE (1000 Flash bytes programmed)", EraseCheckCase::Programmed},
        EraseCheckCase{"MatchingChip", "ATmega8", true, {}, 0,
                       "Autoprogram: DONE (1000 Flash bytes programmed)", EraseCheckCase::Programmed},
        EraseCheckCase{"WithoutTheCheck", "ATmega16/16A", false, {}, 0,
                       "Autoprogram: DONE (1000 Flash bytes programmed)", EraseCheckCase::Programmed}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Setting the DataFlash's page size is the EEPROM step of an AT45 project: a
// cancelled question is a failed step, not the erase's success left behind.
TEST_F(WindowTest, DataFlashPageSizeQuestionCancelledFailsTheRun) {
  StartBoard("AT45DB011D");
  const std::string project =
      WriteProject("job.qb2", "AT45DB011D", kUnspecified, WriteImage("serial.bin", TestImage(64)),
                   {"AutoErase=1", "AutoEepromProgram=1"});
  Open("volmar \"" + project + "\"");
  ASSERT_EQ(W().EepromBuffer().Size(), 64);

  W().AutoProgram(false);

  EXPECT_TRUE(Contains(ui_.statuses, "Device erased"));
  EXPECT_EQ(ui_.LastStatus(), "Autoprogram: ERROR programming Eeprom");
  EXPECT_FALSE(W().SequenceSucceeded());
}

// Answered, the page-size step sets the DataFlash's pages and programs no
// byte of the image: the run counts none; a read afterwards gives the image
// of the chip in its new page mode, as large as it now is.
TEST_F(WindowTest, DataFlashPageSizeStepCountsNoBytesAndTheReadTakesTheNewSize) {
  StartBoard("AT45DB011D");
  const std::string project =
      WriteProject("job.qb2", "AT45DB011D", kUnspecified, WriteImage("serial.bin", TestImage(64)),
                   {"AutoEepromProgram=1"});
  Open("volmar \"" + project + "\"");
  ui_.QueueAnswer(Answer::Ok);

  W().AutoProgram(false);

  EXPECT_EQ(ui_.LastStatus(), "Autoprogram: DONE (no buffers programmed)");
  EXPECT_TRUE(W().SequenceSucceeded());
  {
    auto lock = sim->Lock();
    sim->chip().PowerCycle();
  }
  W().ReadFlash();
  EXPECT_EQ(W().FlashBuffer().Size(), 131072);
  EXPECT_EQ(ui_.LastStatus().rfind("Flash length: 131072 (0x20000) bytes", 0), 0u) << ui_.LastStatus();
}

}  // namespace
}  // namespace volmar::testing
