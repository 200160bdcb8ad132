// The volmar program run unattended, as a caller starts it, against the
// boardsim program: its exit status, its log and the chip it leaves behind.
// Both programs are looked up beside this test in the build tree.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <sstream>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/testing/child_process.h"
#include "common/testing/test_image.h"
#include "volmar/chips/catalogue.h"
#include "volmar/images/hex_file.h"
#include "volmar/production/production_files.h"
#include "volmar/production/production_log.h"

namespace volmar {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

using common::testing::ChildLaunch;
using common::testing::StartChild;
using common::testing::StopChild;
using common::testing::TestImage;
using common::testing::WaitForOutput;
using common::testing::WaitOrKill;

// The build tree's root: this test lies in <root>/volmar/commands/.
fs::path BuildRoot() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path(); }

// A terminal for the operator: the controlling side (returned, -1 on
// failure) stays with the test, the operator's side is named in `path`.
int OpenTerminal(std::string* path) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0) return -1;
  if (grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
    close(terminal);
    return -1;
  }
  *path = ptsname(terminal);
  return terminal;
}

class ExecutableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    volmar_ = BuildRoot() / "volmar" / "app" / "volmar";
    boardsim_ = BuildRoot() / "boardsim" / "boardsim";
    ASSERT_TRUE(fs::exists(volmar_) && fs::exists(boardsim_))
        << "build the volmar and boardsim programs first (looked in " << BuildRoot() << ")";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("volmar-exe-" + std::to_string(getpid()) + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config" / "volmar");
    fs::create_directories(dir_ / "chip");
    fs::create_directories(dir_ / "job folder");
  }

  void TearDown() override {
    StopBoard();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Each program gets the environment a caller gives it and nothing of the
  // test's; its standard output and error go to files apart.
  static ChildLaunch Program(std::vector<std::string> args, std::vector<std::string> environment,
                           const fs::path& folder, const fs::path& output, const fs::path& errors) {
    ChildLaunch launch{std::move(args), std::move(environment), folder, output};
    launch.errors = errors;
    launch.cleanEnvironment = true;
    return launch;
  }

  void StartBoard(const std::string& chip) {
    const fs::path out = dir_ / "boardsim.out";
    board_ = StartChild(Program({boardsim_.string(), "--chip", chip, "--link", (dir_ / "tty").string(),
                                 "--state", (dir_ / "chip").string()},
                                {}, dir_, out, dir_ / "boardsim.err"));
    ASSERT_TRUE(WaitForOutput(board_, out, "ready ", std::chrono::seconds(10)))
        << "boardsim is not ready: " << ReadAll(dir_ / "boardsim.err");
    WriteAll(dir_ / "config" / "volmar" / "volmar.INI",
             "[Connect]\r\nCOM=7\r\nHighSpeed=1\r\n[Ports]\r\nCOM7=" + (dir_ / "tty").string() + "\r\n");
  }

  // Ends the board; it writes the chip into its state folder.
  void StopBoard() {
    StopChild(board_, SIGTERM, std::chrono::seconds(10));
    board_ = -1;
  }

  // Starts volmar in the job folder with its own profile; its standard input
  // is `in` (a terminal for an operator), /dev/null (no operator) when empty.
  pid_t StartVolmar(const std::vector<std::string>& args, const fs::path& in = {}) {
    std::vector<std::string> all{volmar_.string()};
    all.insert(all.end(), args.begin(), args.end());
    ChildLaunch launch =
        Program(all, {"XDG_CONFIG_HOME=" + (dir_ / "config").string(), "HOME=" + dir_.string()},
                dir_ / "job folder", dir_ / "volmar.out", dir_ / "volmar.err");
    launch.input = in;
    return StartChild(launch);
  }

  // The exit status, or -1 when volmar did not end within a minute (it is
  // killed).
  int RunVolmar(const std::vector<std::string>& args, const fs::path& in = {}) {
    return WaitOrKill(StartVolmar(args, in), std::chrono::seconds(60));
  }

  std::string Project(const std::string& settings, const std::string& autoKeys, const std::string& chip) {
    const int index = IndexOfName(chip);
    const fs::path project = dir_ / "job folder" / "my job.qb2";
    WriteAll(project, "[Files]\r\nFlash=" + (dir_ / "job folder" / "image.hex").string() +
                          "\r\nEeprom=" + (dir_ / "job folder" / "data.hex").string() +
                          "\r\n[Settings]\r\nResetStrobeLength=20\r\n" + settings + "[AutoProgram]\r\n" +
                          autoKeys + "[Device]\r\nDeviceNo=" +
                          std::to_string(Devices()[static_cast<size_t>(index)].deviceNumber) + "\r\n");
    WriteAll(dir_ / "job folder" / "image.hex", FormatIntelHex(flash_));
    WriteAll(dir_ / "job folder" / "data.hex", FormatIntelHex(eeprom_));
    return project.string();
  }

  fs::path volmar_, boardsim_, dir_;
  pid_t board_ = -1;
  Bytes flash_ = TestImage(1000, 3);
  Bytes eeprom_ = TestImage(64, 4);
};

TEST_F(ExecutableTest, QuietRunProgramsTheChipAndReportsInItsStatusAndLog) {
  StartBoard("ATmega8");
  const std::string project = Project(
      "", "AutoFlashProgram=1\r\nAutoFlashVerify=1\r\nAutoEepromProgram=1\r\nAutoEepromVerify=1\r\n", "ATmega8");

  EXPECT_EQ(RunVolmar({project, "-quietautoprogram"}), 0) << ReadAll(dir_ / "volmar.err");
  StopBoard();

  EXPECT_EQ(ReadAll(dir_ / "job folder" / "log.txt"),
            "Volmar started in quietautoprogram mode.\r\nAUTOPROGRAM: OK\r\n");
  const std::string console = ReadAll(dir_ / "volmar.err");
  EXPECT_NE(console.find("Autoprogram: DONE (1000 Flash and 64 Eeprom bytes programmed)"), std::string::npos);
  // Standard error is a file here, so every step's progress comes as lines a
  // supervisor can follow: percentages that only grow, up to 100, per step.
  EXPECT_EQ(console.find('\r'), std::string::npos);
  for (const char* step : {"Programming Flash", "Verifying Flash", "Programming Eeprom"}) {
    std::vector<int> percents;
    std::istringstream lines(console);
    for (std::string line; std::getline(lines, line);) {
      int percent = -1;
      char rest[64] = "";
      if (std::sscanf(line.c_str(), "progress: %d%% %63[^\n]", &percent, rest) == 2 && std::string(rest) == step) {
        percents.push_back(percent);
      }
    }
    ASSERT_FALSE(percents.empty()) << step << "\n" << console;
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << step;
    EXPECT_EQ(percents.back(), 100) << step;
  }
  const std::string chipFlash = ReadAll(dir_ / "chip" / "flash.bin");
  const std::string chipEeprom = ReadAll(dir_ / "chip" / "eeprom.bin");
  ASSERT_EQ(chipFlash.size(), 8192u);
  ASSERT_EQ(chipEeprom.size(), 512u);
  EXPECT_EQ(Bytes(chipFlash.begin(), chipFlash.begin() + 1000), flash_);
  EXPECT_EQ(Bytes(chipFlash.begin() + 1000, chipFlash.end()), Bytes(8192 - 1000, 0xFF));
  EXPECT_EQ(Bytes(chipEeprom.begin(), chipEeprom.begin() + 64), eeprom_);
}

// Every unattended run is a new process: the serial number still comes from
// the project's counter, so ten runs give ten devices ten consecutive
// numbers, and the production log one record each, which --records prints.
TEST_F(ExecutableTest, TenUnattendedRunsGiveTenNumbersAndTenRecords) {
  eeprom_[0] = eeprom_[1] = eeprom_[2] = 0x00;
  eeprom_[3] = 0x20;
  const std::string project = Project(
      "", "AutoEepromProgram=1\r\nAutoEepromVerify=1\r\nAutoIncrement=1\r\nAutoIncAddress=3\r\n", "ATmega8");
  for (int run = 0; run < 10; ++run) {
    StartBoard("ATmega8");
    ASSERT_EQ(RunVolmar({project, "-quietautoprogram"}), 0) << ReadAll(dir_ / "volmar.err");
    StopBoard();
    const std::string chipEeprom = ReadAll(dir_ / "chip" / "eeprom.bin");
    ASSERT_GE(chipEeprom.size(), 4u);
    EXPECT_EQ(Bytes(chipEeprom.begin(), chipEeprom.begin() + 4), (Bytes{0x00, 0x00, 0x00, static_cast<uint8_t>(0x20 + run)}));
  }
  const auto reading = ProductionLog(dir_ / ".local" / "state" / "volmar").ReadLast(100);
  ASSERT_EQ(reading.records.size(), 10u);
  for (size_t i = 0; i < reading.records.size(); ++i) {
    EXPECT_EQ(reading.records[i].serial, 0x20u + i);
    EXPECT_EQ(reading.records[i].outcome, RunOutcome::Good);
  }
  EXPECT_EQ(RunVolmar({"--records", "3"}), 0) << ReadAll(dir_ / "volmar.err");
  const std::string printed = ReadAll(dir_ / "volmar.out");
  EXPECT_EQ(printed.find("serial   38\n"), std::string::npos) << "only the last three";
  for (const char* serial : {"serial   39\n", "serial   40\n", "serial   41\n"})
    EXPECT_NE(printed.find(serial), std::string::npos) << serial << " in " << printed;
  EXPECT_EQ(RunVolmar({"--records", "none"}), 2);
}

// A station hands the device's number over after the mode switch: the chip
// gets that number, the record says it, and the project's own counter is not
// touched. Options it cannot follow stop the run before anything is done.
TEST_F(ExecutableTest, TheStationsSerialNumberTakesTheCountersPlace) {
  const std::string project = Project(
      "", "AutoEepromProgram=1\r\nAutoEepromVerify=1\r\nAutoIncrement=1\r\nAutoIncAddress=3\r\n", "ATmega8");
  StartBoard("ATmega8");
  const fs::path stationCopy = dir_ / "station-record.json";
  ASSERT_EQ(RunVolmar({project, "-quietautoprogram", "-serial", "1234", "-record", stationCopy.string()}), 0)
      << ReadAll(dir_ / "volmar.err");
  const ProductionRecord copy = FromJsonLine(ReadAll(stationCopy));
  EXPECT_EQ(copy.serial, 1234u);
  EXPECT_EQ(copy.outcome, RunOutcome::Good);
  EXPECT_EQ(RunVolmar({project, "-quietautoprogram", "-serial", "x"}), 2);
  EXPECT_NE(ReadAll(dir_ / "volmar.err").find("-serial takes a serial number from 0 to 4294967295, not 'x'"),
            std::string::npos)
      << ReadAll(dir_ / "volmar.err");
  StopBoard();
  const std::string chipEeprom = ReadAll(dir_ / "chip" / "eeprom.bin");
  ASSERT_GE(chipEeprom.size(), 4u);
  EXPECT_EQ(Bytes(chipEeprom.begin(), chipEeprom.begin() + 4), (Bytes{0x00, 0x00, 0x04, 0xD2}));
  const auto reading = ProductionLog(dir_ / ".local" / "state" / "volmar").ReadLast(10);
  ASSERT_EQ(reading.records.size(), 1u);
  EXPECT_EQ(reading.records[0].serial, 1234u);
  EXPECT_FALSE(fs::exists(dir_ / ".local" / "state" / "volmar" / "counters"));

  // With no board on the port the station still hears how the run ended, and why.
  EXPECT_EQ(RunVolmar({project, "-quietautoprogram", "-serial", "1235", "-record", stationCopy.string()}), 1);
  const ProductionRecord failed = FromJsonLine(ReadAll(stationCopy));
  EXPECT_EQ(failed.outcome, RunOutcome::Failed);
  EXPECT_FALSE(failed.error.empty());
}

// A station with several boards names each run's port on the command line:
// a COM number or a device path, for that run only; the profile keeps its
// own. A port another program holds is busy: the run touches nothing and fails.
TEST_F(ExecutableTest, ThePortNamedForARunIsUsedForThatRunOnly) {
  const std::string project = Project("", "AutoFlashProgram=1\r\nAutoFlashVerify=1\r\n", "ATmega8");
  StartBoard("ATmega8");
  const fs::path profile = dir_ / "config" / "volmar" / "volmar.INI";
  // The profile's own port leads nowhere.
  WriteAll(profile, "[Connect]\r\nCOM=3\r\nHighSpeed=1\r\n[Ports]\r\nCOM3=" + (dir_ / "nothing").string() +
                        "\r\nCOM7=" + (dir_ / "tty").string() + "\r\n");
  for (const std::string& port : {std::string("7"), (dir_ / "tty").string()}) {
    EXPECT_EQ(RunVolmar({project, "-quietautoprogram", "-port", port}), 0) << port << ReadAll(dir_ / "volmar.err");
    EXPECT_NE(ReadAll(profile).find("COM=3\r\n"), std::string::npos) << port << ": " << ReadAll(profile);
  }
  const auto records = ProductionLog(dir_ / ".local" / "state" / "volmar").ReadLast(2).records;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].port, 7);
  EXPECT_EQ(records[1].portDevice, (dir_ / "tty").string());

  // Held by another program.
  const int held = ::open((dir_ / "tty").c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(RunVolmar({project, "-quietautoprogram", "-port", (dir_ / "tty").string()}), 1);
  EXPECT_NE(ReadAll(dir_ / "volmar.err").find("in use"), std::string::npos) << ReadAll(dir_ / "volmar.err");
  ::close(held);
  StopBoard();
  const std::string chipFlash = ReadAll(dir_ / "chip" / "flash.bin");
  ASSERT_GE(chipFlash.size(), flash_.size());
  EXPECT_EQ(Bytes(chipFlash.begin(), chipFlash.begin() + static_cast<long>(flash_.size())), flash_);
}

// When standard input is a terminal, the operator answers the question
// there and the run takes the path of the answer.
TEST_F(ExecutableTest, OperatorAtTheTerminalAnswersTheSignatureQuestion) {
  struct Case {
    const char* typed;
    int exitStatus;
    bool programmed;
  };
  for (const Case& c : {Case{"y\n", 0, true}, Case{"n\n", 1, false}, Case{"maybe\n\n", 0, true}}) {
    StartBoard("ATmega16/16A");
    const std::string project = Project("CheckSign=1\r\n", "AutoFlashProgram=1\r\n", "ATmega8");
    std::string operatorSide;
    const int terminal = OpenTerminal(&operatorSide);
    ASSERT_GE(terminal, 0);
    // Typed ahead; the terminal keeps the line until the question reads it.
    ASSERT_EQ(write(terminal, c.typed, std::strlen(c.typed)), static_cast<ssize_t>(std::strlen(c.typed)));

    EXPECT_EQ(RunVolmar({project, "-autoprogram"}, operatorSide), c.exitStatus) << c.typed;
    close(terminal);
    StopBoard();

    const std::string err = ReadAll(dir_ / "volmar.err");
    EXPECT_NE(err.find("Do you still want to program it? [Y/n]"), std::string::npos) << err;
    EXPECT_EQ(err.find("no operator"), std::string::npos) << err;
    const std::string chipFlash = ReadAll(dir_ / "chip" / "flash.bin");
    ASSERT_EQ(chipFlash.size(), 16384u);
    EXPECT_EQ(Bytes(chipFlash.begin(), chipFlash.begin() + 1000) == flash_, c.programmed) << c.typed;
    fs::remove(dir_ / "chip" / "flash.bin");
  }
}

// A stopping signal while the operator is asked at the terminal ends the
// wait at once: the question takes its safe answer, the run fails, the port
// is free for the next run.
TEST_F(ExecutableTest, SignalWhileTheOperatorIsAskedEndsTheRun) {
  StartBoard("ATmega16/16A");
  const std::string project = Project("CheckSign=1\r\n", "AutoFlashProgram=1\r\n", "ATmega8");
  std::string operatorSide;
  const int terminal = OpenTerminal(&operatorSide);
  ASSERT_GE(terminal, 0);
  const pid_t pid = StartVolmar({project, "-autoprogram"}, operatorSide);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForOutput(pid, dir_ / "volmar.err", "[Y/n]", std::chrono::seconds(60)))
      << "no question within 60 s, or volmar ended: " << ReadAll(dir_ / "volmar.err");
  // Nothing is typed: only the signal ends the wait (-1: it had to be killed).
  EXPECT_EQ(StopChild(pid, SIGTERM, std::chrono::seconds(10)), 1) << ReadAll(dir_ / "volmar.err");
  EXPECT_EQ(ReadAll(dir_ / "volmar.err").find("DONE"), std::string::npos);

  // The next run opens the port and programs the chip.
  ASSERT_EQ(write(terminal, "y\n", 2), 2);
  EXPECT_EQ(RunVolmar({project, "-autoprogram"}, operatorSide), 0) << ReadAll(dir_ / "volmar.err");
  close(terminal);
  StopBoard();
  const std::string chipFlash = ReadAll(dir_ / "chip" / "flash.bin");
  ASSERT_EQ(chipFlash.size(), 16384u);
  EXPECT_EQ(Bytes(chipFlash.begin(), chipFlash.begin() + 1000), flash_);
}

// A question has no operator at the console: it gets its safe answer, the
// sequence stops and the exit status says so.
TEST_F(ExecutableTest, SignatureQuestionIsAnsweredNoAndTheRunFails) {
  StartBoard("ATmega16/16A");
  const std::string project = Project("CheckSign=1\r\n", "AutoFlashProgram=1\r\n", "ATmega8");

  EXPECT_EQ(RunVolmar({project, "-autoprogram"}), 1);
  StopBoard();

  const std::string err = ReadAll(dir_ / "volmar.err");
  EXPECT_NE(err.find("Do you still want to program it? -> No"), std::string::npos) << err;
  EXPECT_NE(err.find("Autoprogram: ERROR programming Flash"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir_ / "job folder" / "log.txt"));
  const std::string chipFlash = ReadAll(dir_ / "chip" / "flash.bin");
  ASSERT_EQ(chipFlash.size(), 16384u);
  EXPECT_EQ(chipFlash.find_first_not_of('\xFF'), std::string::npos);
}

// With the signature check on, an unattended run that finds a chip of
// another kind on the board stops before its erase step: the chip keeps
// what it held.
TEST_F(ExecutableTest, ChipOfAnotherKindIsNotErasedByAnUnattendedRun) {
  const Bytes held = TestImage(16384, 7);
  WriteAll(dir_ / "chip" / "flash.bin", std::string(held.begin(), held.end()));
  StartBoard("ATmega16/16A");
  const std::string project = Project(
      "CheckSign=1\r\n", "AutoErase=1\r\nAutoFlashProgram=1\r\nAutoFlashVerify=1\r\n", "ATmega8");

  EXPECT_EQ(RunVolmar({project, "-quietautoprogram"}), 1);
  StopBoard();

  const std::string err = ReadAll(dir_ / "volmar.err");
  EXPECT_NE(err.find("Do you still want to program it? -> No"), std::string::npos) << err;
  EXPECT_NE(err.find("Autoprogram: ERROR erasing device"), std::string::npos) << err;
  EXPECT_EQ(err.find("Device erased"), std::string::npos) << err;
  const std::string chipFlash = ReadAll(dir_ / "chip" / "flash.bin");
  EXPECT_EQ(Bytes(chipFlash.begin(), chipFlash.end()), held);
}

// An empty quoted path names the most recent project when the profile says
// to reload it; the switch then runs the sequence on that project.
TEST_F(ExecutableTest, EmptyQuotedPathRunsTheMostRecentProject) {
  StartBoard("ATmega8");
  const std::string project = Project("", "AutoFlashProgram=1\r\nAutoFlashVerify=1\r\n", "ATmega8");
  const fs::path profile = dir_ / "config" / "volmar" / "volmar.INI";
  WriteAll(profile, ReadAll(profile) + "[Recent]\r\nLoadMostRecent=1\r\nProject1=" + project + "\r\n");

  EXPECT_EQ(RunVolmar({"", "-autoprogram"}), 0) << ReadAll(dir_ / "volmar.err");
  StopBoard();

  EXPECT_NE(ReadAll(dir_ / "volmar.err").find("Autoprogram: DONE (1000 Flash bytes programmed)"),
            std::string::npos)
      << ReadAll(dir_ / "volmar.err");
  const std::string chipFlash = ReadAll(dir_ / "chip" / "flash.bin");
  ASSERT_EQ(chipFlash.size(), 8192u);
  EXPECT_EQ(Bytes(chipFlash.begin(), chipFlash.begin() + 1000), flash_);
}

TEST_F(ExecutableTest, WithoutSwitchOrDisplayItSaysWhatItNeeds) {
  const std::string project = Project("", "", "ATmega8");
  EXPECT_EQ(RunVolmar({project}), 2);
  EXPECT_NE(ReadAll(dir_ / "volmar.err").find("needs a display"), std::string::npos);
}

// The usual questions a shell user asks answer on standard output, exit 0 and
// never need a display or a board.
TEST_F(ExecutableTest, HelpAndVersionAnswerWithoutADisplay) {
  struct Case {
    const char* argument;
    const char* outputStart;
  };
  const Case cases[] = {{"--help", "Usage: volmar [PROJECT"}, {"-h", "Usage: volmar [PROJECT"},
                        {"--version", "volmar 11.34\n"}};
  for (const Case& c : cases) {
    EXPECT_EQ(RunVolmar({c.argument}), 0) << c.argument;
    EXPECT_EQ(ReadAll(dir_ / "volmar.out").rfind(c.outputStart, 0), 0u) << c.argument;
    EXPECT_EQ(ReadAll(dir_ / "volmar.err"), "") << c.argument;
  }
}

}  // namespace
}  // namespace volmar
