// `volmar "PROJECT" -autoprogram` on a desktop, as the firmware station starts
// it: a real X server (Xvfb), the volmar executable, the simulated board on a
// pseudo-terminal. The run shows the real "AUTOPROGRAM: OK" box; a person
// (xdotool) presses Enter on it; the program then ends, the chip holding the
// image.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "boardsim/simulator.h"
#include "volmar/catalogue/catalogue.h"
#include "volmar/commands/tests/window_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using volmar::testing::Pattern;
using volmar::testing::ReadFile;
using volmar::testing::WriteFile;

bool OnPath(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Starts a program with extra environment and output into a file.
pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& extraEnv, const fs::path& cwd,
            const fs::path& output) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  FILE* out = std::fopen(output.c_str(), "w");
  if (!out || dup2(fileno(out), 1) < 0 || dup2(fileno(out), 2) < 0 || chdir(cwd.c_str()) != 0) _exit(126);
  for (const auto& e : extraEnv) putenv(const_cast<char*>(e.c_str()));
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("WAYLAND_DISPLAY");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// The exit status, or -1 when it did not end in time (it is then killed).
int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(20ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The output of a shell command.
std::string Shell(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe)) text += chunk;
    pclose(pipe);
  }
  return text;
}

class DesktopAutoprogram : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef VOLMAR_EXECUTABLE
    GTEST_SKIP() << "built without the volmar program";
#endif
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/setup)";
    dir_ = fs::temp_directory_path() / ("volmar-desktop-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config" / "volmar");
    // Xvfb picks a free display itself and names it on the pipe once it
    // takes connections: a number picked here could be taken by another X
    // server starting at the same moment, and the socket is there before the
    // server answers on it.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                  {}, dir_, dir_ / "xvfb.out");
    close(fds[1]);
    std::string number;
    pollfd named{fds[0], POLLIN, 0};
    for (int i = 0; i < 100 && number.find('\n') == std::string::npos; ++i) {
      if (poll(&named, 1, 200) <= 0) continue;
      char chunk[32];
      const ssize_t n = read(fds[0], chunk, sizeof chunk);
      if (n <= 0) break;
      number.append(chunk, static_cast<size_t>(n));
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    ASSERT_FALSE(number.empty()) << "Xvfb did not start: " << ReadFile(dir_ / "xvfb.out");
    display_ = ":" + number;
  }

  void TearDown() override {
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      WaitFor(xvfb_, 5000ms);
    }
    if (sim_) sim_->Stop();
    std::error_code ignored;
    if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_, ignored);
  }

  std::string XdoTool(const std::string& arguments) {
    return Shell("DISPLAY=" + display_ + " xdotool " + arguments + " 2>/dev/null");
  }

  fs::path dir_;
  std::string display_;
  pid_t xvfb_ = -1;
  std::unique_ptr<boardsim::Simulator> sim_;
};

#ifdef VOLMAR_EXECUTABLE
TEST_F(DesktopAutoprogram, TheSuccessBoxWaitsForTheOperatorAndThenTheProgramEnds) {
  boardsim::Options options;
  options.chip = "ATmega8";
  sim_ = std::make_unique<boardsim::Simulator>(options);
  ASSERT_TRUE(sim_->Start()) << sim_->Error();

  const volmar::testing::Bytes image = Pattern(3000, 5);
  WriteFile(dir_ / "flash.hex", volmar::FormatIntelHex(image));
  WriteFile(dir_ / "config" / "volmar" / "volmar.INI",
            "[Connect]\r\nCOM=1\r\nHighSpeed=1\r\n[Ports]\r\nCOM1=" + sim_->PortPath() + "\r\n");
  const fs::path project = dir_ / "job one.qb2";
  WriteFile(project, "[Files]\r\nFlash=" + (dir_ / "flash.hex").string() +
                         "\r\n[Settings]\r\nResetStrobeLength=20\r\n[AutoProgram]\r\nAutoFlashProgram=1\r\n"
                         "AutoFlashVerify=1\r\n[Device]\r\nDeviceNo=" +
                         std::to_string(volmar::testing::Record("ATmega8").deviceNumber) + "\r\n");

  // The desktop's libraries keep some memory until the process ends (the
  // D-Bus connection, the font cache); the sanitizer build would count it.
  WriteFile(dir_ / "lsan.supp", "leak:libdbus-1\nleak:libfontconfig\n");
  const pid_t volmar = Spawn({VOLMAR_EXECUTABLE, project.string(), "-autoprogram"},
                             {"DISPLAY=" + display_, "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                              "LSAN_OPTIONS=suppressions=" + (dir_ / "lsan.supp").string()},
                             dir_, dir_ / "volmar.out");
  // The box is a window captioned "Programmer Volmar".
  std::string window;
  for (int i = 0; i < 1500 && window.empty(); ++i) {
    window = XdoTool("search --onlyvisible --name '^Programmer Volmar$'");
    if (window.empty()) std::this_thread::sleep_for(20ms);
  }
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "volmar.out");
  window = window.substr(0, window.find('\n'));
  // Still waiting: the box holds the program until someone answers it.
  std::this_thread::sleep_for(300ms);
  int status = 0;
  ASSERT_EQ(waitpid(volmar, &status, WNOHANG), 0);

  XdoTool("windowfocus --sync " + window + " key Return");
  EXPECT_EQ(WaitFor(volmar, 20000ms), 0) << ReadFile(dir_ / "volmar.out");
  auto lock = sim_->Lock();
  const auto& flash = sim_->chip().FlashMemory();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
}
#endif

}  // namespace
