// The chip kept between runs in a state directory, and the boardsim program
// as a user starts it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "boardsim/simulator.h"
#include "boardsim/tests/host_port.h"

extern char** environ;

namespace boardsim {
namespace {

using testing::HostPort;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr uint8_t kAck = 0x0D;

fs::path FreshDir(const std::string& name) {
  fs::path dir = fs::path(::testing::TempDir()) / ("boardsim_" + name + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

bool WaitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// Programming enable, then some EEPROM bytes and a fuse through the board.
void ProgramSomething(HostPort& port) {
  ASSERT_EQ(port.Ask({0x51}, 1), Bytes{kAck});
  ASSERT_EQ(port.Ask({0x3D}, 1), Bytes{kAck});
  ASSERT_EQ(port.Ask({0x3A, 0x00, 0x00}, 1), Bytes{kAck});
  ASSERT_EQ(port.Ask({0x3E, 4, 0xDE, 0xAD, 0xBE, 0xEF}, 1), Bytes{kAck});
  ASSERT_EQ(port.Ask({0x34, 0xAC, 0xA0, 0xFF, 0x2E}, 1), Bytes{kAck});
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the fuse write cycle
  ASSERT_EQ(port.Ask({0x34, 0xAC, 0xFF, 0xFF, 0xFE}, 1), Bytes{kAck});
}

TEST(ChipState, IsWrittenWhenTheHostClosesAndLoadedByTheNextRun) {
  fs::path dir = FreshDir("state");
  Options options;
  options.wire = Wire::Instant;
  options.chip = "ATmega8";
  options.stateDir = dir.string();
  {
    Simulator sim(options);
    ASSERT_TRUE(sim.Start()) << sim.Error();
    HostPort port(sim.PortPath(), 19200);
    ProgramSomething(port);
    port.Close();
    ASSERT_TRUE(WaitFor([&] { return sim.HostCloses() == 1; }));
    // Written already, before the simulator stops.
    std::ifstream eeprom(dir / "eeprom.bin", std::ios::binary);
    Bytes head(4);
    eeprom.read(reinterpret_cast<char*>(head.data()), 4);
    EXPECT_EQ(head, (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(fs::file_size(dir / "flash.bin"), 8192u);
  }
  Simulator next(options);
  ASSERT_TRUE(next.Start()) << next.Error();
  HostPort port(next.PortPath(), 19200);
  ASSERT_EQ(port.Ask({0x51}, 1), Bytes{kAck});
  ASSERT_EQ(port.Ask({0x3D}, 1), Bytes{kAck});
  ASSERT_EQ(port.Ask({0x3A, 0x00, 0x00}, 1), Bytes{kAck});
  EXPECT_EQ(port.Ask({0x3C, 5}, 5), (Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0xFF}));
  EXPECT_EQ(port.Ask({0x35, 0x50, 0x00, 0x00}, 1), Bytes{0x2E});
  EXPECT_EQ(port.Ask({0x35, 0x58, 0x00, 0x00}, 1), Bytes{0xFE});
}

TEST(ChipState, MissingFilesMeanErasedAndABrokenFileStopsTheStart) {
  fs::path dir = FreshDir("partial");
  {
    std::ofstream flash(dir / "flash.bin", std::ios::binary);
    flash << "\x12\x34";  // shorter than the chip: the rest is erased
  }
  Options options;
  options.wire = Wire::Instant;
  options.chip = "ATmega8";
  options.stateDir = dir.string();
  {
    Simulator sim(options);
    ASSERT_TRUE(sim.Start()) << sim.Error();
    auto lock = sim.Lock();
    EXPECT_EQ(sim.chip().FlashMemory()[0], 0x12);
    EXPECT_EQ(sim.chip().FlashMemory()[1], 0x34);
    EXPECT_EQ(sim.chip().FlashMemory()[2], 0xFF);
    EXPECT_EQ(sim.chip().EepromMemory()[0], 0xFF);
  }
  {
    std::ofstream state(dir / "state.txt");
    state << "fuses=E1 XY FF\n";
  }
  Simulator broken(options);
  EXPECT_FALSE(broken.Start());
  EXPECT_NE(broken.Error().find("fuses"), std::string::npos);
}

// --- The program ------------------------------------------------------------

struct Child {
  pid_t pid = -1;
  int out = -1;  // its stdout
  int err = -1;  // its stderr
};

Child Spawn(const std::vector<std::string>& args) {
  int outPipe[2];
  int errPipe[2];
  Child child;
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return child;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);
  std::vector<char*> argv;
  std::string program = BOARDSIM_EXECUTABLE;
  argv.push_back(program.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  child.out = outPipe[0];
  child.err = errPipe[0];
  return child;
}

std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

int Wait(const Child& child) {
  int status = 0;
  waitpid(child.pid, &status, 0);
  close(child.out);
  close(child.err);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BoardsimProgram, ServesOnItsLinkUntilTerminatedAndKeepsTheChip) {
  fs::path dir = FreshDir("program");
  fs::path link = dir / "ttyBOARD";
  fs::path trace = dir / "trace.txt";
  Child child = Spawn({"--chip", "ATmega8", "--link", link.string(), "--state", (dir / "chip").string(),
                       "--trace", trace.string()});
  ASSERT_GT(child.pid, 0);
  EXPECT_EQ(ReadLine(child.out), "ready " + link.string());
  {
    HostPort port(link.string(), 19200);
    ASSERT_TRUE(port.IsOpen());
    EXPECT_EQ(port.Ask({0x25}, 1), Bytes{'+'});
    ProgramSomething(port);
    // The user switches the board off and on into its loader.
    kill(child.pid, SIGUSR1);
    EXPECT_TRUE(WaitFor([&] { return port.Ask({0x25}, 1, 100) == Bytes{'-'}; }));
  }
  kill(child.pid, SIGTERM);
  EXPECT_EQ(Wait(child), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the link goes with the program";
  std::ifstream state(dir / "chip" / "state.txt");
  std::string text((std::istreambuf_iterator<char>(state)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("fuses=2E"), std::string::npos) << text;
  std::ifstream traced(trace);
  std::string first;
  std::getline(traced, first);
  EXPECT_NE(first.find("host> 25 19200"), std::string::npos) << first;
}

TEST(BoardsimProgram, ExplainsItselfAndRefusesBadArguments) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* output;  // found on stdout (exit 0) or stderr
  };
  const Case cases[] = {
      {{"--help"}, 0, "--fault SPEC"},
      {{"--chip", "ATmega9"}, 1, "unknown chip \"ATmega9\""},
      {{}, 2, "--chip NAME is required"},
      {{"--chip", "ATmega8", "--fault", "louder"}, 1, "bad fault item"},
      {{"--chip", "ATmega8", "--version", "1.0c"}, 2, "three characters"},
      {{"--frobnicate"}, 2, "unknown argument"},
      {{"--help"}, 0, "--timing MODEL"},
      {{"--chip", "AT25256", "--timing", "loose"}, 2, "--timing is strict or lenient"},
      {{"--help"}, 0, "--wire PACE"},
      {{"--chip", "ATmega8", "--wire", "fast"}, 2, "--wire is accurate or instant"},
      {{"--chip", "ATmega8", "--wire"}, 2, "--wire needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    Child child = Spawn(c.args);
    ASSERT_GT(child.pid, 0);
    std::string out = ReadAll(child.out);
    std::string err = ReadAll(child.err);
    EXPECT_EQ(Wait(child), c.exitCode);
    EXPECT_NE((c.exitCode == 0 ? out : err).find(c.output), std::string::npos) << out << err;
  }
}

}  // namespace
}  // namespace boardsim
