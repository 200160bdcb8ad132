// The chip commands of the main window end to end: the simulated board behind
// the serial port, the operator's answers scripted.
#include <fcntl.h>
#include <sys/file.h>

#include "volmar/forms/tests/window_fixture.h"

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
  const Bytes image = TestImage(256);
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
    auto lock = sim->Lock();
    sim->chip().LockByte() = 0xFC;
    std::fill(sim->chip().FlashMemory().begin(), sim->chip().FlashMemory().end(), 0x00);
  }
  Open();
  Select("ATmega8");
  W().Project().checkSignature = true;
  const Bytes image = TestImage(512, 2);
  LoadFlash(image);
  ui_.QueueAnswer(Answer::Yes);

  W().ProgramFlash();

  EXPECT_TRUE(Contains(ui_.MessageTexts(), kLockedQuestion));
  EXPECT_EQ(ui_.LastStatus(), "Flash program: Done (512 bytes programmed)");
  EXPECT_EQ(W().Outcome().operationResult, 0);
  EXPECT_EQ(ChipFlash(0, image.size()), image);
  // The erase cleared the rest of the old contents as well.
  EXPECT_EQ(ChipFlash(image.size(), 16), Bytes(16, 0xFF));
  auto lock = sim->Lock();
  EXPECT_FALSE(sim->chip().Locked());
}

TEST_F(WindowTest, EraseThatLeavesTheChipLockedIsNoSuccess) {
  StartBoard("ATmega8");
  {
    auto lock = sim->Lock();
    sim->chip().Signature() = {0x00, 0x01, 0x02};  // reads as locked even after the erase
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

// How a read can fail before the chip gave a byte.
enum class NoChip { Unplugged, Silent, Held, NoPort };

struct FailedReadCase {
  const char* name;
  NoChip how;
  bool flash;
};
void PrintTo(const FailedReadCase& c, std::ostream* os) { *os << c.name; }

class FailedReadTest : public WindowTest, public ::testing::WithParamInterface<FailedReadCase> {};

// A read that got nothing from the chip leaves the operator's image as it
// was: its bytes, its marks, its file and that it is unmodified, and the
// project's changed flag. Project Save and Program Flash then still see the
// loaded file, not a blank image.
TEST_P(FailedReadTest, LeavesTheLoadedImageAsItWas) {
  const FailedReadCase& c = GetParam();
  int holder = -1;
  switch (c.how) {
    case NoChip::Unplugged:
      SetPortPathOverride(kPort, (dir_ / "no-such-tty").string());
      break;
    case NoChip::Silent:
      StartBoard("ATmega8", "silent");
      break;
    case NoChip::Held:  // another programmer has the port
      StartBoard("ATmega8");
      holder = ::open(sim->PortPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(holder, 0);
      ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
      break;
    case NoChip::NoPort:
      WriteProfile("[Connect]\r\nCOM=0\r\n");
      break;
  }
  Open();
  Select("ATmega8");
  CMemoryBuffer& buffer = c.flash ? W().FlashBuffer() : W().EepromBuffer();
  const Bytes image = TestImage(100);
  const std::string file = WriteImage(c.flash ? "image.hex" : "image.eep", image);
  ASSERT_TRUE(buffer.LoadFile(file));
  const std::string label = buffer.LabelText();
  const std::string length = buffer.LengthReport();
  const bool projectChanged = W().Project().IsChanged();

  if (c.flash) W().ReadFlash();
  else W().ReadEeprom();
  if (holder >= 0) ::close(holder);

  EXPECT_EQ(BufferBytes(buffer), image);
  EXPECT_TRUE(std::all_of(buffer.MarkSpan().begin(), buffer.MarkSpan().end(),
                          [](ByteMark m) { return m == MarkLoaded; }));
  EXPECT_EQ(buffer.Path(), file);
  EXPECT_FALSE(buffer.IsModified());
  EXPECT_EQ(buffer.LabelText(), label);
  EXPECT_EQ(W().Project().IsChanged(), projectChanged);
  EXPECT_EQ(ui_.LastStatus(), length);
  EXPECT_FALSE(ui_.messages.empty());  // the failure is told
  // The image is the file's again: Save writes it without asking about the
  // chip's bytes.
  EXPECT_FALSE(buffer.FromChip());
}

INSTANTIATE_TEST_SUITE_P(
    Boards, FailedReadTest,
    ::testing::Values(FailedReadCase{"FlashUnplugged", NoChip::Unplugged, true},
                      FailedReadCase{"FlashSilent", NoChip::Silent, true},
                      FailedReadCase{"FlashPortHeld", NoChip::Held, true},
                      FailedReadCase{"FlashNoPort", NoChip::NoPort, true},
                      FailedReadCase{"EepromUnplugged", NoChip::Unplugged, false},
                      FailedReadCase{"EepromPortHeld", NoChip::Held, false},
                      FailedReadCase{"EepromSilent", NoChip::Silent, false}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A read the chip answered replaces the image, file name kept, as modified.
TEST_F(WindowTest, ReadTheChipAnsweredReplacesTheImage) {
  StartBoard("ATmega8");
  const Bytes chip = TestImage(8192, 3);
  SetChipFlash(chip);
  Open();
  Select("ATmega8");
  LoadFlash(TestImage(100));

  W().ReadFlash();

  EXPECT_EQ(BufferBytes(W().FlashBuffer()), chip);
  EXPECT_TRUE(W().FlashBuffer().IsModified());
  EXPECT_EQ(ui_.LastStatus(), W().FlashBuffer().LengthReport());
}

// A board that stops answering, or whose port goes away, in the middle of a
// chip operation: one box with the error icon tells the failure and its
// reason, and the status line showed the failure before the box came up.
struct MidwayCase {
  const char* name;
  const char* fault;
  void (CQB1Dlg::*run)();
  const char* box;     // the one box
  const char* status;  // the status line as it comes up
};
void PrintTo(const MidwayCase& c, std::ostream* os) { *os << c.name; }

class LostMidwayTest : public WindowTest, public ::testing::WithParamInterface<MidwayCase> {};

TEST_P(LostMidwayTest, OneErrorBoxAfterTheStatusLine) {
  const MidwayCase& c = GetParam();
  StartBoard("ATmega8", c.fault);
  Open();
  Select("ATmega8");
  LoadFlash(TestImage(8192));

  (W().*c.run)();

  ASSERT_EQ(ui_.messages.size(), 1u) << ::testing::PrintToString(ui_.MessageTexts());
  EXPECT_EQ(ui_.messages[0].text, c.box);
  EXPECT_EQ(ui_.messages[0].icon, Icon::Error);
  EXPECT_EQ(ui_.statusAtMessage[0], c.status);
  EXPECT_TRUE(Contains(ui_.statuses, "Connection error"));
  EXPECT_NE(W().Outcome().operationResult, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LostMidwayTest,
    ::testing::Values(
        MidwayCase{"ProgramSilent", "silent-after=60", &CQB1Dlg::ProgramFlash,
                   "Error programming Flash\nConnection error", "Flash program: ERROR"},
        MidwayCase{"ProgramUnplugged", "vanish-after=120", &CQB1Dlg::ProgramFlash,
                   "Error programming Flash\nConnection error", "Flash program: ERROR"},
        MidwayCase{"VerifyUnplugged", "vanish-after=120", &CQB1Dlg::VerifyFlash,
                   "Connection error while verifying Flash\nConnection error",
                   "Connection error while verifying Flash"},
        MidwayCase{"ReadUnplugged", "vanish-after=120", &CQB1Dlg::ReadFlash,
                   "Error reading Flash\nConnection error", "Flash read: ERROR"},
        MidwayCase{"BlankCheckSilent", "silent-after=60", &CQB1Dlg::BlankCheck,
                   "Error checking Flash\nConnection error", "Blank check: Error"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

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
  Bytes image = TestImage(256);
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
  LoadEeprom(TestImage(16));
  sim->ClearHostBytes();

  W().VerifyEeprom();

  EXPECT_EQ(ui_.LastStatus(), "This device doesn't have Eeprom on-chip");
  EXPECT_EQ(W().Outcome().operationResult, -1);
  EXPECT_FALSE(W().Outcome().eepromVerified);
  EXPECT_TRUE(sim->HostBytes().empty());
}

// The firmware update asks its settings through the window's dialogs, as
// every other dialog of the window does.
TEST_F(WindowTest, FirmwareUpdateAsksThroughTheWindowDialogs) {
  StartBoard("ATmega8");
  Open();
  W().UpdateFirmware();
  EXPECT_EQ(dialogs_.selfProgramShown, 1);
}

// The Lock/Fuse dialog opened from Project Settings talks to the window's
// board over the window's port, also before any chip command of the session.
TEST_F(WindowTest, ProjectSettingsHandsTheBoardTheWindowsPort) {
  Open();
  int portSeen = -1;
  dialogs_.projectSettings = [&](CProject&, int) {
    portSeen = dialogs_.board ? dialogs_.board->Settings().port : -1;
    return false;
  };
  W().ProjectSettings();
  EXPECT_EQ(dialogs_.board, &W().Board());
  EXPECT_EQ(portSeen, kPort);
}

}  // namespace
}  // namespace volmar::testing
