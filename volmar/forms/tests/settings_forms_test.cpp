// The settings forms' rules without a window: rounding, counters, fields.
#include "volmar/forms/settings_forms.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/ini_file.h"
#include "volmar/link/tests/pty_pair.h"
#include "volmar/texts/control_ids.h"

namespace volmar {
namespace {
namespace fs = std::filesystem;

// The "COM" field of Programmer Settings takes a number or the path of a
// serial device (a pseudo-terminal here, as a simulated board serves one);
// whatever cannot be used is refused, never dropped.
TEST(BoardForms, TheComFieldTakesANumberOrASerialDevicePath) {
  // A folder per process id; root under it stands in for the file-system root the port choice
  // looks in.
  const fs::path dir = fs::temp_directory_path() / ("board_forms_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "root/dev");
  // The pty gives a real terminal device; the board link is a symlink to its slave side.
  testing::PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  const fs::path link = dir / "board";  // as boardsim --link makes it
  fs::create_symlink(pty.SlavePath(), link);
  std::ofstream(dir / "plain.txt") << "x";
  const fs::path profile = dir / "volmar.INI";
  // COM1 and COM2 are taken in [Ports]; COM3 stands for a ttyS port with a UART.
  common::ProfileWriteString(profile, "Ports", "COM1", "/dev/ttyUSB0");
  common::ProfileWriteString(profile, "Ports", "COM2", pty.SlavePath());
  fs::create_directories(dir / "root/sys/class/tty/ttyS2");
  std::ofstream(dir / "root/sys/class/tty/ttyS2/type") << "4\n";

  // port 0 means the choice is refused; assign is the path expected to be added to [Ports] under
  // the chosen number.
  const struct {
    const char* name;
    int button;
    std::string field;
    int port;             // 0: refused
    std::string assign;   // what goes to [Ports]
  } cases[] = {
      {"Number", 0, " 15 ", 15, ""},
      {"ButtonIgnoresTheField", 3, "abc", 3, ""},
      {"LinkToATerminalTakesAFreeNumber", 0, link.string(), 4, link.string()},
      {"PathAlreadyInPorts", 0, pty.SlavePath(), 2, ""},
      {"Letters", 0, "abc", 0, ""},
      {"Zero", 0, "0", 0, ""},
      {"Empty", 0, "", 0, ""},
      {"Missing", 0, (dir / "nothing").string(), 0, ""},
      {"RegularFile", 0, (dir / "plain.txt").string(), 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh form for each case; speed code 2 must come back as the link's baud code.
    BoardForm form;
    form.portButton = c.button;
    form.otherPort = c.field;
    form.speedCode = 2;
    const BoardChoice choice = ChooseBoardPort(form, profile, dir / "root");
    EXPECT_EQ(choice.error.has_value(), c.port == 0);
    // A refused field is reported against the COM field with some message, never dropped silently.
    if (choice.error) {
      EXPECT_EQ(choice.error->control, ctlid::kBoardComOtherField);
      EXPECT_FALSE(choice.error->message.empty());
      continue;
    }
    EXPECT_EQ(choice.link.port, c.port);
    EXPECT_EQ(choice.link.baudCode, 2);
    EXPECT_EQ(choice.assignPath, c.assign);
  }
  fs::remove_all(dir);
}

// Each value rounds up to the next slider value and clamps at 1000: 21 becomes 50 at position 1,
// 400 becomes 500 at 5, 5000 becomes 1000 at 6.
TEST(SettingsForms, ResetStrobeRoundsUpToASliderValue) {
  const struct { int in, rounded, position; } cases[] = {
      {0, 20, 0}, {20, 20, 0}, {21, 50, 1}, {400, 500, 5}, {1000, 1000, 6}, {5000, 1000, 6}};
  for (const auto& c : cases) {
    EXPECT_EQ(RoundResetStrobe(c.in), c.rounded) << c.in;
    EXPECT_EQ(ResetStrobePosition(c.in), c.position) << c.in;
  }
  // The text is built from a slider position: position 5 reads "500 ms".
  EXPECT_EQ(ResetStrobeText(5), "500 ms");
}

// Counters are upper-case hex; parsing skips leading spaces and a 0x, stops at the first non-hex
// digit ("12zz" gives 0x12, 18) and falls back to the given 7 when no digit is read or the text is
// negative.
TEST(SettingsForms, CountersAreHexadecimalAndBadTextKeepsTheAddress) {
  EXPECT_EQ(CounterText(496), "1F0");
  EXPECT_EQ(CounterText(0), "0");
  const struct { const char* text; int expected; } cases[] = {
      {"1F0", 496}, {"1f0", 496}, {" 10", 16}, {"0x20", 32}, {"12zz", 18}, {"zz", 7}, {"", 7}, {"-1", 7}};
  for (const auto& c : cases) EXPECT_EQ(ParseCounter(c.text, 7), c.expected) << c.text;
}

// Limits are inclusive and spaces are trimmed; with no range any integer passes, and empty text
// gets the shorter message.
TEST(SettingsForms, IntegerFieldsUseTheStandardMessages) {
  EXPECT_EQ(CheckIntegerField("36", std::pair{0, 36}), std::nullopt);
  EXPECT_EQ(CheckIntegerField(" 3 ", std::pair{3, 50}), std::nullopt);
  EXPECT_EQ(CheckIntegerField("37", std::pair{0, 36}), "Please enter an integer between 0 and 36.");
  EXPECT_EQ(CheckIntegerField("abc", std::pair{0, 36}), "Please enter an integer between 0 and 36.");
  EXPECT_EQ(CheckIntegerField("-5000", std::nullopt), std::nullopt);
  EXPECT_EQ(CheckIntegerField("", std::nullopt), "Please enter an integer.");
}

TEST(SettingsForms, AdvancedDelaysTakeZeroToThousand) {
  AdvancedDelays delays{1, 2, 3, 4};
  // The four fields go to preRead, pageRead, pageWrite and postSend in order; 1001 in the third is
  // refused against the page-write control.
  auto error = AcceptAdvanced({"0", "1000", "1001", "5"}, delays);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->control, ctlid::kAdvancedPageWrite);
  EXPECT_EQ(error->message, "Please enter an integer between 0 and 1000.");
  EXPECT_EQ(delays.pageWrite, 3);  // nothing taken
  EXPECT_FALSE(AcceptAdvanced({"0", "1000", "7", "5"}, delays));
  EXPECT_EQ(delays.pageRead, 1000);
  EXPECT_EQ(delays.pageWrite, 7);
}

// A stored port of 0 or below opens on COM1 with "13" in the other field; 3 and 12 get their own
// buttons; 15 gets button 0 with "15" typed; accepting gives that port back.
TEST(SettingsForms, BoardFormShowsStoredPortAndSpeed) {
  const struct { int port, button; const char* other; int back; } cases[] = {
      {0, 1, "13", 1}, {-3, 1, "13", 1}, {3, 3, "13", 3}, {12, 12, "13", 12}, {15, 0, "15", 15}};
  for (const auto& c : cases) {
    const BoardForm form = OpenBoardForm({c.port, 1});
    EXPECT_EQ(form.portButton, c.button) << c.port;
    EXPECT_EQ(form.otherPort, c.other) << c.port;
    EXPECT_EQ(AcceptBoardForm(form).port, c.back) << c.port;
  }
  // The USB choice shows only with speed code 2, which the form carries back.
  BoardForm usb = OpenBoardForm({1, 2});
  EXPECT_TRUE(usb.usbVisible);
  EXPECT_EQ(AcceptBoardForm(usb).baudCode, 2);
  EXPECT_FALSE(OpenBoardForm({1, 1}).usbVisible);
  BoardForm other = OpenBoardForm({1, 0});
  other.portButton = 0;
  other.otherPort = "COM";
  // Text that is no number gives port 0 from the other field.
  EXPECT_EQ(AcceptBoardForm(other).port, 0);
}

}  // namespace
}  // namespace volmar
