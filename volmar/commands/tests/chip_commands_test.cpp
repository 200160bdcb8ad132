// The chip commands of the main window end to end: the simulated board behind
// the serial port, the operator's answers scripted.
#include "volmar/commands/tests/window_fixture.h"

namespace volmar::testing {
namespace {

constexpr const char* kMismatchQuestion =
    "Device signature does not match your selection or device is locked. Do you still want to program it?";
constexpr const char* kLockedQuestion = "Device is locked. Erase it now?";

struct CheckSignCase {
  const char* selected;
  const char* onBoard;
  bool asked;           // the mismatch question comes up
  Answer answer;        // the operator's answer to it
  bool programmed;
  const char* status;   // the last status text
};
void PrintTo(const CheckSignCase& c, std::ostream* os) { *os << std::string(c.selected) + " on " + c.onBoard; }

class CheckSignTest : public WindowTest, public ::testing::WithParamInterface<CheckSignCase> {};

TEST_P(CheckSignTest, AnotherChipOnTheBoard) {
  const CheckSignCase& c = GetParam();
  StartBoard(c.onBoard);
  Open();
  Select(c.selected);
  W().Project().checkSignature = true;
  const Bytes image = Pattern(256);
  LoadFlash(image);
  ui_.QueueAnswer(c.answer);

  W().ProgramFlash();

  EXPECT_EQ(Contains(ui_.MessageTexts(), kMismatchQuestion), c.asked);
  EXPECT_EQ(ui_.LastStatus(), c.status);
  EXPECT_EQ(W().Outcome().operationResult, c.programmed ? 0 : -1);
  if (c.programmed) {
    EXPECT_EQ(ChipFlash(0, image.size()), image);
  } else {
    EXPECT_TRUE(ChipFlashBlank());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CheckSignTest,
    ::testing::Values(
        CheckSignCase{"ATmega8", "ATmega16/16A", true, Answer::No, false, "Programming cancelled"},
        CheckSignCase{"ATmega8", "ATmega16/16A", true, Answer::Yes, true,
                      "Flash program: Done (256 bytes programmed)"},
        // AT89S chips are programmed without the question.
        CheckSignCase{"AT89S52", "AT89S51", false, Answer::No, true,
                      "Flash program: Done (256 bytes programmed)"}));

TEST_F(WindowTest, LockedChipIsErasedAndProgrammedWhenTheOperatorSaysYes) {
  StartBoard("ATmega8");
  {
    auto lock = sim_->Lock();
    sim_->chip().LockByte() = 0xFC;
    std::fill(sim_->chip().FlashMemory().begin(), sim_->chip().FlashMemory().end(), 0x00);
  }
  Open();
  Select("ATmega8");
  W().Project().checkSignature = true;
  const Bytes image = Pattern(512, 2);
  LoadFlash(image);
  ui_.QueueAnswer(Answer::Yes);

  W().ProgramFlash();

  EXPECT_TRUE(Contains(ui_.MessageTexts(), kLockedQuestion));
  EXPECT_EQ(ui_.LastStatus(), "Flash program: Done (512 bytes programmed)");
  EXPECT_EQ(W().Outcome().operationResult, 0);
  EXPECT_EQ(ChipFlash(0, image.size()), image);
  // The erase cleared the rest of the old contents as well.
  EXPECT_EQ(ChipFlash(image.size(), 16), Bytes(16, 0xFF));
  auto lock = sim_->Lock();
  EXPECT_FALSE(sim_->chip().Locked());
}

TEST_F(WindowTest, EraseThatLeavesTheChipLockedIsNoSuccess) {
  StartBoard("ATmega8");
  {
    auto lock = sim_->Lock();
    sim_->chip().Signature() = {0x00, 0x01, 0x02};  // reads as locked even after the erase
  }
  Open();
  Select("ATmega8");

  W().ChipErase();

  EXPECT_EQ(ui_.LastStatus(), "Chip not erased - device is locked");
  EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{"Device is still locked"});
  EXPECT_EQ(W().Outcome().operationResult, -1);
  EXPECT_EQ(W().GetSelectedDevice(), Index("ATmega8"));
}

// A chip command that reads the signature of another catalogue chip moves the
// selectors and the project to it.
class SelectionFollowsTest : public WindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(SelectionFollowsTest, ToTheChipOnTheBoard) {
  StartBoard("ATmega16/16A");
  Open();
  Select("ATmega8");
  W().Project().ClearChanged();

  W().Command(GetParam());

  EXPECT_EQ(W().GetSelectedDevice(), Index("ATmega16/16A"));
  EXPECT_EQ(W().Project().deviceIndex, Index("ATmega16/16A"));
  EXPECT_TRUE(W().Project().IsChanged());
  EXPECT_EQ(W().Controls().caption, "[Unspecified]* - In-System Programmer 11.34");
  if (GetParam() == 1103) {
    EXPECT_EQ(W().LastSignature(), (std::array<int, 3>{0x1E, 0x94, 0x03}));
  }
}

// Read signature (the button) and Chip Erase.
INSTANTIATE_TEST_SUITE_P(Commands, SelectionFollowsTest, ::testing::Values(1103, 1008));

struct NoBoardCase {
  const char* name;
  const char* fault;  // nullptr: the port names no device at all
};
void PrintTo(const NoBoardCase& c, std::ostream* os) { *os << c.name; }

class ReadWithoutBoardTest : public WindowTest, public ::testing::WithParamInterface<NoBoardCase> {};

TEST_P(ReadWithoutBoardTest, StillReplacesTheBufferWithABlankImage) {
  if (GetParam().fault) {
    StartBoard("ATmega8", GetParam().fault);
  } else {
    SetPortPathOverride(kPort, (dir_ / "no-such-tty").string());
  }
  Open();
  Select("ATmega8");
  LoadFlash(Pattern(100));

  W().ReadFlash();

  EXPECT_EQ(BufferBytes(W().FlashBuffer()), Bytes(8192, 0xFF));
  EXPECT_EQ(ui_.LastStatus(), "Flash length: 8192 (0x2000) bytes, Checksum = 0xE000");
  EXPECT_FALSE(ui_.messages.empty());  // the connection's own error box
}

INSTANTIATE_TEST_SUITE_P(Boards, ReadWithoutBoardTest,
                         ::testing::Values(NoBoardCase{"Unplugged", nullptr},
                                           NoBoardCase{"Silent", "silent"}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(WindowTest, ReadFlashWithoutPortStillReplacesTheBuffer) {
  WriteProfile("[Connect]\r\nCOM=0\r\n");
  Open();
  Select("ATtiny13/13A");
  LoadFlash(Pattern(100));

  W().ReadFlash();

  EXPECT_EQ(BufferBytes(W().FlashBuffer()), Bytes(1024, 0xFF));
  EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{"No board specified"});
  EXPECT_EQ(ui_.LastStatus(), "Flash length: 1024 (0x400) bytes, Checksum = 0xFC00");
}

// Program Flash with the Flash increment on counts up whatever the outcome of
// the programming, but only for a buffer loaded from a file.
struct IncrementCase {
  const char* name;
  const char* fault;
  bool cancel;
  bool fromFile;
  Bytes counterAfter;
  int result;
};
void PrintTo(const IncrementCase& c, std::ostream* os) { *os << c.name; }

class ProgramIncrementTest : public WindowTest, public ::testing::WithParamInterface<IncrementCase> {};

TEST_P(ProgramIncrementTest, CountsUpAfterEveryProgramming) {
  const IncrementCase& c = GetParam();
  StartBoard("ATmega8", c.fault);
  Open();
  Select("ATmega8");
  Bytes image = Pattern(256);
  image[0] = image[1] = image[2] = 0x00;
  image[3] = 0xFF;
  if (c.fromFile) {
    LoadFlash(image);
  } else {
    W().FlashBuffer().SetBytes(image, MarkLoaded);
  }
  W().Project().autoIncrementFlash = true;
  W().Project().autoIncAddressFlash = 3;
  if (c.cancel) ui_.CancelAtStep(0, 1);

  W().ProgramFlash();

  EXPECT_EQ(W().Outcome().operationResult, c.result);
  const Bytes after = BufferBytes(W().FlashBuffer());
  EXPECT_EQ(Bytes(after.begin(), after.begin() + 4), c.counterAfter);
  EXPECT_EQ(Bytes(after.begin() + 4, after.end()), Bytes(image.begin() + 4, image.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ProgramIncrementTest,
    ::testing::Values(
        IncrementCase{"Programmed", "", false, true, {0, 0, 1, 0}, 0},
        // No connection: nothing reached the chip, the number is kept.
        IncrementCase{"BoardSilent", "silent", false, true, {0, 0, 0, 0xFF}, -1},
        IncrementCase{"PollingError", "poll-error", false, true, {0, 0, 1, 0}, -1},
        IncrementCase{"Cancelled", "", true, true, {0, 0, 1, 0}, -1},
        IncrementCase{"NoFile", "", false, false, {0, 0, 0, 0xFF}, 0}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(WindowTest, EepromVerifyOnAChipWithoutEepromStopsBeforeTheBoard) {
  StartBoard("AT89S52");
  Open();
  Select("AT89S52");
  LoadEeprom(Pattern(16));
  sim_->ClearHostBytes();

  W().VerifyEeprom();

  EXPECT_EQ(ui_.LastStatus(), "This device doesn't have Eeprom on-chip");
  EXPECT_EQ(W().Outcome().operationResult, -1);
  EXPECT_FALSE(W().Outcome().eepromVerified);
  EXPECT_TRUE(sim_->HostBytes().empty());
}

// The firmware update asks its settings through the window's dialogs, as
// every other dialog of the window does.
TEST_F(WindowTest, FirmwareUpdateAsksThroughTheWindowDialogs) {
  StartBoard("ATmega8");
  Open();
  W().UpdateFirmware();
  EXPECT_EQ(dialogs_.selfProgramShown, 1);
}

// The Lock/Fuse dialog opened from Project Settings talks to the board over
// the window's port, also before any chip command of the session.
TEST_F(WindowTest, ProjectSettingsHandsTheBoardTheWindowsPort) {
  Board().SetSettings(ConnectionSettings{});
  Open();
  int portSeen = -1;
  dialogs_.projectSettings = [&](CProject&, int) {
    portSeen = Board().Settings().port;
    return false;
  };
  W().ProjectSettings();
  EXPECT_EQ(portSeen, kPort);
}

}  // namespace
}  // namespace volmar::testing
