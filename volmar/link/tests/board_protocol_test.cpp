// The board protocol against the simulated board over a pseudo-terminal.
#include "volmar/link/board_protocol.h"

#include <gtest/gtest.h>

#include "volmar/link/tests/board_fixture.h"

namespace volmar::testing {
namespace {

const std::string kConnectionError = "Connection error";
const std::string kCannotOpen =
    "Connection error: cannot open COM port. Check for other applications using it.";
const std::string kNoFirmware =
    "Programmer has no firmware and should be updated. Use \"Update firmware version\" command "
    "from \"Advanced\" menu.";
const std::string kConflictStatus = "Version conflict. You need to update firmware version.";

using ProtocolTest = BoardTest;

// --- identification -----------------------------------------------------------

TEST_F(ProtocolTest, IdentifyAcceptsBothRunningStatusCharacters) {
  for (const char* fault : {"", "status=*"}) {
    SCOPED_TRACE(fault);
    boardsim::Options options;
    options.wire = boardsim::Wire::Instant;
    options.fault = fault;
    if (!StartBoard(options)) return;
    EXPECT_TRUE(board.Identify(kPort, false));
    EXPECT_EQ(board.BoardVersion(), (std::array<char, 3>{'1', '0', 'c'}));
    EXPECT_TRUE(board.Hangup());
    ExpectWire(Bytes({0x25, 0x40, 0x1B}));
    EXPECT_TRUE(ui.messages.empty());
    sim->Stop();
  }
}

TEST_F(ProtocolTest, GarbageStatusIsAskedAgainAndDrained) {
  boardsim::Options options;
  options.wire = boardsim::Wire::Instant;
  options.fault = "garbage";
  if (!StartBoard(options)) return;
  ASSERT_TRUE(board.Identify(kPort, false));
  board.Hangup();
  ExpectWire(Bytes({0x25, 0x25, 0x40, 0x1B}));
  const auto waits = delay.Waits();
  // open, before 0x25, the pause before the second 0x25, before and after 0x40
  EXPECT_EQ(waits, (std::vector<long long>{50, 50, 150, 50, 50}));
}

TEST_F(ProtocolTest, IdentifyOpenOnlyAsksTheBoardNothing) {
  if (!StartBoard()) return;
  ASSERT_TRUE(board.Identify(kPort, true));
  EXPECT_TRUE(link.Connected());
  EXPECT_EQ(link.BaudRate(), 19200);
  board.Hangup();
  ExpectWire(Bytes({0x1B}));
}

struct VersionCase {
  const char* version;
  bool accepted;
  const char* message;
  const char* status;
  bool loader;
  bool conflict;
};

TEST_F(ProtocolTest, VersionCheck) {
  const VersionCase cases[] = {
      {"10c", true, nullptr, nullptr, false, false},
      {"10b", false,
       "Version conflict.\nFW version: 1.0b\nRequired version 1.0c.\nUpdate version and try again.",
       kConflictStatus.c_str(), false, true},
      {"ld2", false,
       "Version conflict. Update firmware version with '\\Advanced\\Update firmware version...' "
       "command.",
       kConflictStatus.c_str(), true, false},
      {"ldr", false,
       "Version conflict. Update firmware version with '\\Advanced\\Update firmware version...' "
       "command.",
       kConflictStatus.c_str(), true, false},
      {"err", false, "Internal error while synchronizing with programmer", "Connection error",
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    ui.messages.clear();
    ui.statuses.clear();
    boardsim::Options options;
    options.wire = boardsim::Wire::Instant;
    options.version = c.version;
    if (!StartBoard(options)) return;
    EXPECT_EQ(board.Identify(kPort, false), c.accepted);
    EXPECT_EQ(board.LoaderFlag(), c.loader);
    EXPECT_EQ(board.VersionConflict(), c.conflict);
    if (c.message) {
      ASSERT_EQ(ui.messages.size(), 1u);
      EXPECT_EQ(ui.messages[0].text, c.message);
      EXPECT_EQ(ui.messages[0].caption, "Programmer Volmar");
      EXPECT_EQ(ui.messages[0].icon, Icon::Error);  // a refused board is a failure
      EXPECT_EQ(ui.LastStatus(), c.status);
      // A refused board was hung up.
      EXPECT_FALSE(link.Connected());
      EXPECT_EQ(HostBytes(3).back(), 0x1B);
    } else {
      EXPECT_TRUE(ui.messages.empty());
      board.Hangup();
    }
    sim->Stop();
  }
}

TEST_F(ProtocolTest, LoaderOnlyBoardIsRefusedAsWithoutFirmware) {
  boardsim::Options options;
  options.wire = boardsim::Wire::Instant;
  options.loader = true;
  if (!StartBoard(options)) return;
  EXPECT_FALSE(board.Identify(kPort, false));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, kNoFirmware);
  EXPECT_EQ(ui.LastStatus(), kConnectionError);
  ExpectWire(Bytes({0x25}));
}

TEST_F(ProtocolTest, SilentBoardAndMissingPortAreConnectionErrors) {
  boardsim::Options options;
  options.wire = boardsim::Wire::Instant;
  options.fault = "silent";
  if (!StartBoard(options)) return;
  EXPECT_FALSE(board.Identify(kPort, false));
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{kConnectionError});
  EXPECT_EQ(ui.messages[0].icon, Icon::Error);
  EXPECT_EQ(ui.LastStatus(), kConnectionError);

  ui.messages.clear();
  SetPortPathOverride(kPort, "/nonexistent/tty");
  EXPECT_FALSE(board.Identify(kPort, false));
  // The old line first, then the device and why.
  EXPECT_EQ(ui.MessageTexts(),
            std::vector<std::string>{kCannotOpen +
                                     "\nDevice /nonexistent/tty does not exist: the board is unplugged, or "
                                     "the port names another device."});
  EXPECT_EQ(ui.messages[0].icon, Icon::Error);
  EXPECT_EQ(ui.LastStatus(), kConnectionError);
  EXPECT_FALSE(link.Connected());
}

TEST_F(ProtocolTest, VersionReplyCutShortHangsUpWithZeroVersion) {
  boardsim::Options options;
  options.wire = boardsim::Wire::Instant;
  options.fault = "cut=0x40:2";
  if (!StartBoard(options)) return;
  EXPECT_FALSE(board.Identify(kPort, false));
  EXPECT_EQ(board.BoardVersion(), (std::array<char, 3>{0, 0, 0}));
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{kConnectionError});
  EXPECT_FALSE(link.Connected());
}

TEST_F(ProtocolTest, RepliesThatComeByteByByteAreTakenWhole) {
  // Every reply (version, text and serial number) leaves the board one byte
  // at a time with a pause between the bytes.
  boardsim::Options options;
  options.wire = boardsim::Wire::Instant;
  options.fault = "pieces=30";
  options.description = "QB1 programmer v1.0c";
  if (!StartBoard(options)) return;
  std::string text;
  std::array<uint8_t, 5> serial{};
  ASSERT_TRUE(board.ReadBoardInfo(false, &text, &serial));
  EXPECT_EQ(board.BoardVersion(), (std::array<char, 3>{'1', '0', 'c'}));
  EXPECT_EQ(text, "QB1 programmer v1.0c");
  EXPECT_EQ(serial, (std::array<uint8_t, 5>{0x51, 0x42, 0x01, 0x02, 0x03}));
  EXPECT_TRUE(ui.messages.empty());
  ExpectWire(Bytes({0x25, 0x40, 0x3F, 0x4E, 0x1B}));
}

// --- connection ---------------------------------------------------------------

TEST_F(ProtocolTest, AvrConnectionCycleOnTheWire) {
  if (!StartBoard()) return;
  const uint8_t code = static_cast<uint8_t>(DeviceNamed("ATmega8").chipCode);
  ASSERT_TRUE(Connect("ATmega8"));
  EXPECT_EQ(board.CurrentDevice(), &DeviceNamed("ATmega8"));
  EXPECT_EQ(ui.LastStatus(), "Connection accepted");
  EXPECT_NE(std::find(ui.statuses.begin(), ui.statuses.end(), "Reset strobe... (50 ms)"),
            ui.statuses.end());
  ASSERT_TRUE(board.Leave());
  EXPECT_FALSE(link.Connected());
  // 0x51 for a 50 ms strobe, 0x3D to synchronise; SPIPeriod 1 is clock byte 0x00.
  ExpectWire(Bytes({0x25, 0x40, 0x26, code, 0x3A, 0, 0, 0x23, 0, 0x00, 0,
                   0x51, 0x3D, 0x2D, 0x23, 0, 0x00, 0}));
  EXPECT_TRUE(ui.messages.empty());
  // Baud code 0: the link stayed at 19200 throughout, and the port was not
  // closed and opened again (no pauses around a reopen).
  EXPECT_EQ(sim->BaudHistory(), std::vector<int>{19200});
  // before 0x25, before 0x40, around the Ack of 0x23, the strobe; then Leave
  EXPECT_EQ(delay.Waits(), (std::vector<long long>{50, 50, 50, 50, 50, 150, 150}));
}

TEST_F(ProtocolTest, ResetStrobeCommandFollowsTheLength) {
  struct Case {
    int length;
    uint8_t command;
  };
  for (const Case c : {Case{20, 0x51}, Case{50, 0x51}, Case{100, 0x2A}, Case{1000, 0x2A}}) {
    SCOPED_TRACE(c.length);
    if (!StartBoard()) return;
    settings.resetStrobeLength = c.length;
    delay.Clear();
    ASSERT_TRUE(Connect("ATmega8"));
    const auto bytes = sim->HostBytes();
    EXPECT_EQ(bytes[bytes.size() - 2], c.command);
    // The strobe is waited out in full before programming mode is entered.
    const auto waits = delay.Waits();
    EXPECT_EQ(waits.back(), c.length);
    board.Leave();
    sim->Stop();
  }
}

TEST_F(ProtocolTest, NoSynchronizationSendsTheProgrammingEnableInstead) {
  if (!StartBoard()) return;
  settings.noSynchronization = true;
  ASSERT_TRUE(Connect("ATmega8"));
  const auto bytes = sim->HostBytes();
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 5, bytes.end()), Bytes({0x34, 0xAC, 0x53, 0, 0}));
  board.Leave();
}

// The chip is in programming mode only when the board acknowledges the
// programming-mode command; any other answer ends the connection as a
// missing one does, with the leave command on the wire.
TEST_F(ProtocolTest, ProgrammingModeNeedsTheAcknowledgement) {
  struct Case {
    const char* fault;
    bool noSynchronization;
  };
  for (const Case c : {Case{"no-sync=40", false}, Case{"wrong=0x3D:0x1B", false},
                       Case{"wrong=0x3D:0x00", false}, Case{"wrong=0x34:0x1B", true}}) {
    SCOPED_TRACE(c.fault);
    boardsim::Options options;
    options.wire = boardsim::Wire::Instant;
    options.fault = c.fault;
    if (!StartBoard(options)) return;
    settings.noSynchronization = c.noSynchronization;
    ui.messages.clear();
    ui.statuses.clear();
    EXPECT_FALSE(Connect("ATmega8"));
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{kConnectionError});
    EXPECT_EQ(ui.LastStatus(), kConnectionError);
    EXPECT_FALSE(link.Connected());
    const auto bytes = sim->HostBytes();
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 5, bytes.end()), Bytes({0x2D, 0x23, 0, 0x00, 0}));
    sim->Stop();
  }
}

TEST_F(ProtocolTest, HighBaudCodeReopensThePortAtTheNewRate) {
  struct Case {
    int code;
    int rate;
  };
  for (const Case c : {Case{1, 115200}, Case{2, 921600}}) {
    SCOPED_TRACE(c.rate);
    if (!StartBoard()) return;
    settings.baudCode = c.code;
    delay.Clear();
    ASSERT_TRUE(Connect("ATmega8"));
    EXPECT_EQ(link.BaudRate(), c.rate);
    EXPECT_EQ(sim->BaudRate(), c.rate);
    // The port is closed and opened again at the new rate between two pauses
    // of 45 ms, after the Ack of 0x23 and before the reset strobe.
    EXPECT_EQ(delay.Waits(), (std::vector<long long>{50, 50, 50, 50, 45, 45, 50}));
    ASSERT_TRUE(board.Leave());
    EXPECT_EQ(sim->BaudRate(), 19200);
    // Every byte went over at the rate the board listened at.
    EXPECT_EQ(sim->NoiseBytes(), 0);
    sim->Stop();
  }
}

TEST_F(ProtocolTest, At89s8253CarriesTheModeFlagInBothLinkParameterCommands) {
  if (!StartBoard(OnChip("AT89S8253"))) return;
  settings.spiPeriod = 0;  // 0x80
  const uint8_t code = static_cast<uint8_t>(DeviceNamed("AT89S8253").chipCode);
  ASSERT_TRUE(Connect("AT89S8253"));
  ASSERT_TRUE(board.Leave());
  ExpectWire(Bytes({0x25, 0x40, 0x26, code, 0x3A, 0, 0, 0x23, 0, 0x84, 0,
                   0x2B, 0x34, 0xAC, 0x53, 0, 0, 0x2D, 0x23, 0, 0x84, 0}));
}

TEST_F(ProtocolTest, SpiEepromPreparesWithThreeByteEnable) {
  if (!StartBoard(OnChip("AT25256"))) return;
  settings.polling = true;
  ASSERT_TRUE(Connect("AT25256"));
  EXPECT_EQ(ui.LastStatus(), "Connection accepted");
  ASSERT_TRUE(board.Leave());
  ExpectWire(Bytes({0x25, 0x40, 0x26, DeviceNamed("AT25256").chipCode, 0x3A, 0, 0,
                   0x23, 0, 0x00, 1, 0x2B, 0x33, 0xAC, 0x53, 0,
                   0x2D, 0x23, 0, 0x00, 1}));
}

TEST_F(ProtocolTest, DataFlashFirstClockIsFourThenThePlainPeriod) {
  if (!StartBoard(OnChip("AT45DB041D"))) return;
  settings.spiPeriod = 4;  // 0x82
  settings.baudCode = 2;
  settings.polling = true;
  const uint8_t code = static_cast<uint8_t>(DeviceNamed("AT45DB041D").chipCode);
  ASSERT_TRUE(Connect("AT45DB041D"));
  ASSERT_TRUE(board.Leave());
  ExpectWire(Bytes({0x25, 0x40, 0x26, code, 0x3A, 0, 0, 0x23, 2, 0x04, 1,  // at 19200
                   0x23, 2, 0x82, 0,                                       // at 921600
                   0x6C, 0x36, 0xD7, 0x37, 0x6B,                           // status register
                   0x2D, 0x23, 0, 0x82, 1}));
  EXPECT_EQ(sim->NoiseBytes(), 0);
}

TEST_F(ProtocolTest, ConnectFailuresLeaveAndReport) {
  // The board stops answering after the chip code's acknowledgement.
  boardsim::Options options;
  options.wire = boardsim::Wire::Instant;
  options.fault = "silent-after=5";  // status, 3 version bytes, Ack of 0x26
  if (!StartBoard(options)) return;
  EXPECT_FALSE(Connect("ATmega8"));
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{kConnectionError});
  EXPECT_EQ(ui.LastStatus(), kConnectionError);
  EXPECT_FALSE(link.Connected());
  // Leave was attempted after the missing Ack of 0x3A.
  const auto bytes = HostBytes(8);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.end()), Bytes({0x3A, 0, 0, 0x2D}));
}

TEST_F(ProtocolTest, PortThatDisappearsMidConnectionFailsCleanly) {
  boardsim::Options options;
  options.wire = boardsim::Wire::Instant;
  options.fault = "vanish-after=6";  // gone after 0x25 0x40 0x26 code 0x3A 0x00
  if (!StartBoard(options)) return;
  EXPECT_FALSE(Connect("ATmega8"));
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{kConnectionError});
  EXPECT_FALSE(link.Connected());
}

TEST_F(ProtocolTest, ConnectRefusesAnOldFirmwareAndLeaves) {
  boardsim::Options options;
  options.wire = boardsim::Wire::Instant;
  options.version = "10b";
  if (!StartBoard(options)) return;
  EXPECT_FALSE(Connect("ATmega8"));
  EXPECT_TRUE(board.VersionConflict());
  EXPECT_EQ(ui.LastStatus(), kConflictStatus);
  EXPECT_FALSE(link.Connected());
  // Status, version, then straight to leaving programming mode.
  const auto bytes = HostBytes(3);
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_EQ(bytes[2], 0x2D);
}

TEST_F(ProtocolTest, WholeConnectionWithTheRealWaits) {
  if (!StartBoard()) return;
  settings.baudCode = 2;
  settings.resetStrobeLength = 100;
  Delay* scaled = SetCurrentDelay(nullptr);
  const bool connected = Connect("ATmega8");
  const bool left = board.Leave();
  SetCurrentDelay(scaled);
  EXPECT_TRUE(connected);
  EXPECT_TRUE(left);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(sim->NoiseBytes(), 0);
  EXPECT_EQ(sim->BaudHistory(), (std::vector<int>{19200, 921600, 19200}));
}

// --- board information --------------------------------------------------------

struct InfoCase {
  const char* description;
  bool quiet;
  bool accepted;
};

TEST_F(ProtocolTest, BootloaderWordInTheBoardTextMeansNoFirmware) {
  const InfoCase cases[] = {
      {"Bootloader", false, false},                      // exactly the word
      {"QB1 programmer, bOOTLOADER", false, false},      // at the very end, any case
      {"BOOTLOADER v2 (QB1)", false, false},             // at the start
      {"QB1 programmer v1.0c", false, true},
      {"Bootloade", false, true},                        // too short to hold it
      {"QB1 programmer, bootloader", true, true},        // a quiet read accepts any text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    ui.messages.clear();
    boardsim::Options options;
    options.wire = boardsim::Wire::Instant;
    options.description = c.description;
    if (!StartBoard(options)) return;
    std::string text;
    std::array<uint8_t, 5> serial{};
    EXPECT_EQ(board.ReadBoardInfo(c.quiet, &text, &serial), c.accepted);
    EXPECT_FALSE(link.Connected());
    if (c.accepted) {
      EXPECT_EQ(text, c.description);
      EXPECT_EQ(board.BoardText(), c.description);
      EXPECT_EQ(serial, (std::array<uint8_t, 5>{0x51, 0x42, 0x01, 0x02, 0x03}));
      EXPECT_EQ(ui.LastStatus(), std::string(c.description) + " (Serial number 51 42 01 02 03)");
      EXPECT_TRUE(ui.messages.empty());
    } else {
      EXPECT_EQ(text, "Unknown firmware version");
      EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{kNoFirmware});
    }
    sim->Stop();
  }
}

TEST_F(ProtocolTest, QuietReadOfALoaderBoardAsksForTheTextFirst) {
  boardsim::Options options;
  options.wire = boardsim::Wire::Instant;
  options.loader = true;
  options.description = "Bootloader";
  if (!StartBoard(options)) return;
  std::string text;
  ASSERT_TRUE(board.ReadBoardInfo(true, &text));
  EXPECT_EQ(text, "Bootloader");
  ExpectWire(Bytes({0x3F, 0x4E, 0x1B}));
  EXPECT_EQ(ui.statuses.front(), "Reading firmware version...");
}

TEST_F(ProtocolTest, ReadBoardInfoWithoutAPortOpensNothing) {
  settings.port = 0;
  board.SetSettings(settings);
  std::string text = "old";
  EXPECT_FALSE(board.ReadBoardInfo(false, &text));
  EXPECT_EQ(text, "Unknown firmware version");
  EXPECT_EQ(ui.LastStatus(), "Select COM port or click 'search board'");
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"No board specified"});
  EXPECT_FALSE(link.Connected());
}

TEST_F(ProtocolTest, BrokenSerialNumberReplyIsReported) {
  boardsim::Options options;
  options.wire = boardsim::Wire::Instant;
  options.fault = "cut=0x4E:3";
  if (!StartBoard(options)) return;
  EXPECT_FALSE(board.ReadBoardInfo(true));
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Error reading serial number"});
  EXPECT_FALSE(link.Connected());
}

}  // namespace
}  // namespace volmar::testing
