// volmar started by a hostile world: stopped by a signal half way through
// programming, started with its console streams closed, given a project path
// the command line cannot carry. The real volmar and boardsim executables on a
// real pseudo-terminal.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e_support.h"

using namespace e2e;

namespace {

class HostileWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/volmar-hostile.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "run");
    fs::create_directories(dir_ / "config" / "volmar");
    WriteFile(dir_ / "flash.hex", IntelHex(TestImage(8192, 5)));
  }
  void TearDown() override {
    board_.Stop();
    if (!HasFailure()) fs::remove_all(dir_);
    else std::fprintf(stderr, "files kept in %s\n", dir_.c_str());
  }

  // Serves an ATmega8 (every reply delayed by `slowMs`) and writes the
  // profile and a project that erases, programs and verifies the Flash.
  void Prepare(int slowMs, const fs::path& project) {
    ASSERT_TRUE(board_.Start(dir_, "ATmega8", slowMs ? "slow=" + std::to_string(slowMs) : "",
                             {"--trace", (dir_ / "trace.txt").string()}))
        << board_.Output();
    WriteFile(dir_ / "config" / "volmar" / "volmar.INI",
              "[Connect]\r\nCOM=1\r\nHighSpeed=1\r\n[Ports]\r\nCOM1=" + board_.Link().string() +
                  "\r\n");
    fs::create_directories(project.parent_path());
    WriteFile(project,
              "[Files]\r\nFlash=" + (dir_ / "flash.hex").string() +
                  "\r\n[Settings]\r\nResetStrobeLength=20\r\nCheckSign=1\r\n"
                  "[AutoProgram]\r\nAutoErase=1\r\nAutoFlashProgram=1\r\nAutoFlashVerify=1\r\n"
                  "[Device]\r\nDeviceNo=17\r\n");
  }

  pid_t StartVolmar(const fs::path& project, const std::string& output) {
    return Spawn({VOLMAR_EXECUTABLE, project.string(), "-quietautoprogram"}, dir_ / "run",
                 dir_ / output, {"XDG_CONFIG_HOME=" + (dir_ / "config").string()});
  }

  int RunVolmar(const fs::path& project, const std::string& output) {
    return WaitOrKill(StartVolmar(project, output), 120s);
  }

  std::string Log() const { return ReadFile(dir_ / "run" / "log.txt"); }

  fs::path dir_;
  BoardProcess board_;
};

constexpr char kStartLine[] = "Volmar started in quietautoprogram mode.\r\n";
constexpr char kSuccessLine[] = "AUTOPROGRAM: OK\r\n";

// The host's bytes on the wire after the last "Programming Flash" byte.
std::vector<std::string> HostBytesOf(const std::string& trace) {
  std::vector<std::string> bytes;
  std::istringstream lines(trace);
  std::string time, direction, byte, rest;
  while (lines >> time >> direction >> byte) {
    std::getline(lines, rest);
    if (direction == "host>") bytes.push_back(byte);
  }
  return bytes;
}

// How the signal reaches volmar.
enum class Sender {
  Direct,   // kill(pid): once
  Group,    // kill(-pgid) twice back to back, as a supervisor signals the child and then its group
  Timeout,  // volmar runs under timeout(1), which passes a signal it gets to the child and its group
};

const char* SenderName(Sender sender) {
  switch (sender) {
    case Sender::Direct: return "";
    case Sender::Group: return "ToTheGroupTwice";
    case Sender::Timeout: return "UnderTimeout";
  }
  return "";
}

struct StopCase {
  int signal;
  bool window;  // the run takes place in the window's start-up
  Sender sender = Sender::Direct;
};

class StoppedBySignal : public HostileWorld, public ::testing::WithParamInterface<StopCase> {};

// Stopped while it programs the Flash, volmar leaves programming mode and
// frees the port: the run fails without a success line, and the next run
// finds the board idle and programs the chip. With a display the run takes
// place in the window (offscreen here), which the signal closes the same way.
// The same signal delivered twice at once (to the process and to its group,
// as supervisors send it) is one request: the clean-up still runs.
TEST_P(StoppedBySignal, LeavesProgrammingModeAndFreesThePort) {
  const StopCase& c = GetParam();
  const fs::path project = dir_ / "job.qb2";
  Prepare(10, project);
  std::vector<std::string> command{VOLMAR_EXECUTABLE, project.string(), "-quietautoprogram"};
  if (c.sender == Sender::Timeout) command.insert(command.begin(), {"/usr/bin/timeout", "600"});
  const pid_t pid = Spawn(command, dir_ / "run", dir_ / "first.out",
                          {"XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                           c.window ? "QT_QPA_PLATFORM=offscreen" : "QT_QPA_PLATFORM="},
                          c.sender == Sender::Group);
  ASSERT_GT(pid, 0);  // the signals below must reach this child alone
  // The window says nothing on the console: the first Flash chunk on the
  // wire shows the programming under way.
  auto programming = [&] {
    if (!c.window) return ReadFile(dir_ / "first.out").find("Programming Flash") != std::string::npos;
    const auto host = HostBytesOf(ReadFile(dir_ / "trace.txt"));
    return std::find(host.begin(), host.end(), "7B") != host.end();
  };
  for (int i = 0; i < 1500 && !programming(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(programming()) << ReadFile(dir_ / "first.out");
  std::this_thread::sleep_for(300ms);
  if (c.sender == Sender::Group) {
    kill(-pid, c.signal);
    kill(-pid, c.signal);
  } else {
    kill(pid, c.signal);
  }
  EXPECT_EQ(WaitOrKill(pid, 30s), 1) << ReadFile(dir_ / "first.out");
  EXPECT_EQ(Log(), kStartLine);
  EXPECT_EQ(ReadFile(dir_ / "first.out").find("DONE"), std::string::npos);
  const std::vector<std::string> host = HostBytesOf(ReadFile(dir_ / "trace.txt"));
  EXPECT_NE(std::find(host.end() - std::min<size_t>(host.size(), 8), host.end(), "2D"),
            host.end())
      << "no leave command among the last bytes the host sent";

  EXPECT_EQ(RunVolmar(project, "second.out"), 0) << ReadFile(dir_ / "second.out");
  EXPECT_EQ(Log(), std::string(kStartLine) + kStartLine + kSuccessLine);
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedBySignal,
                         ::testing::Values(StopCase{SIGINT, false}, StopCase{SIGTERM, false},
                                           StopCase{SIGHUP, false}, StopCase{SIGTERM, true},
                                           StopCase{SIGINT, true}, StopCase{SIGINT, false, Sender::Group},
                                           StopCase{SIGTERM, false, Sender::Group},
                                           StopCase{SIGHUP, false, Sender::Group},
                                           StopCase{SIGTERM, true, Sender::Group},
                                           StopCase{SIGTERM, false, Sender::Timeout}),
                         [](const auto& c) {
                           return std::string(sigabbrev_np(c.param.signal)) + (c.param.window ? "Window" : "") +
                                  SenderName(c.param.sender);
                         });

// Console text into a pipe whose reader has gone (`volmar ... | head -1`)
// does not end the run.
TEST_F(HostileWorld, ClosedPipeOnTheConsoleDoesNotStopTheRun) {
  const fs::path project = dir_ / "job.qb2";
  Prepare(0, project);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  close(pipeEnds[0]);
  common::testing::ChildLaunch launch{
      {VOLMAR_EXECUTABLE, project.string(), "-quietautoprogram"},
      {"XDG_CONFIG_HOME=" + (dir_ / "config").string(), "DISPLAY", "WAYLAND_DISPLAY"},
      dir_ / "run"};
  launch.outputDescriptor = pipeEnds[1];
  const pid_t pid = common::testing::StartChild(launch);
  close(pipeEnds[1]);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitOrKill(pid, 120s), 0);
  EXPECT_EQ(Log(), std::string(kStartLine) + kSuccessLine);
}

// Started with closed standard streams, volmar does not take them for the
// port or the log: the run programs the chip, and log.txt holds only its two
// lines.
TEST_F(HostileWorld, ClosedStandardStreamsAreNotTakenByThePortOrTheLog) {
  const fs::path project = dir_ / "job.qb2";
  Prepare(0, project);
  for (const char* closing : {">&- 2>&- <&-", "2>&-"}) {
    SCOPED_TRACE(closing);
    fs::remove(dir_ / "run" / "log.txt");
    const std::string command = std::string("exec '") + VOLMAR_EXECUTABLE + "' '" +
                                project.string() + "' -quietautoprogram " + closing;
    const int status = WaitOrKill(Spawn({"/bin/sh", "-c", command}, dir_ / "run", dir_ / "out.txt",
                                     {"XDG_CONFIG_HOME=" + (dir_ / "config").string()}),
                               120s);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Log(), std::string(kStartLine) + kSuccessLine);
  }
}

// A double quote in the project's folder cannot ride inside the quoted path
// the command line carries: volmar says so instead of asking for a display.
TEST_F(HostileWorld, DoubleQuoteInTheProjectPathIsRefusedWithItsReason) {
  const fs::path project = dir_ / "say \"cheese\"" / "job.qb2";
  Prepare(0, project);
  EXPECT_EQ(RunVolmar(project, "out.txt"), 2);
  const std::string console = ReadFile(dir_ / "out.txt");
  EXPECT_NE(console.find("double quote"), std::string::npos) << console;
  EXPECT_EQ(console.find("display"), std::string::npos) << console;
  EXPECT_FALSE(fs::exists(dir_ / "run" / "log.txt"));
}

// A FIFO where a file belongs (the build, the project, log.txt, the profile)
// no longer holds the run until it is killed: it is refused like a file that
// cannot be read, and the run ends as it would without that file.
TEST_F(HostileWorld, FifoInPlaceOfAFileIsRefusedWithoutWaiting) {
  struct Case {
    std::string name;
    fs::path fifo;  // relative to the test folder
    int exitStatus;
    std::string console;  // a text the run shows
  };
  const Case cases[] = {
      {"build", "flash.hex", 1, "Cannot read file"},
      {"project", "job.qb2", 1, "Error reading project file"},
      {"log", "run/log.txt", 0, "Autoprogram: DONE"},
      {"profile", "config/volmar/volmar.INI", 1, ""},
  };
  const fs::path project = dir_ / "job.qb2";
  Prepare(0, project);
  const std::string flash = ReadFile(dir_ / "flash.hex");
  const std::string profile = ReadFile(dir_ / "config" / "volmar" / "volmar.INI");
  const std::string projectText = ReadFile(project);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir_ / "flash.hex", flash);
    WriteFile(dir_ / "config" / "volmar" / "volmar.INI", profile);
    WriteFile(project, projectText);
    fs::remove(dir_ / "run" / "log.txt");
    fs::remove(dir_ / c.fifo);
    ASSERT_EQ(mkfifo((dir_ / c.fifo).c_str(), 0600), 0);
    EXPECT_EQ(WaitOrKill(StartVolmar(project, "out.txt"), 20s), c.exitStatus);
    const std::string console = ReadFile(dir_ / "out.txt");
    EXPECT_NE(console.find(c.console), std::string::npos) << console;
    if (c.exitStatus != 0) {
      EXPECT_EQ(console.find("DONE"), std::string::npos) << console;
    }
    fs::remove(dir_ / c.fifo);
  }
}

}  // namespace
