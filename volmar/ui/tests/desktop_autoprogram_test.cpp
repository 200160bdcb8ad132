// `volmar "PROJECT" -autoprogram` on a desktop, as the firmware station starts
// it: a real X server (Xvfb), the volmar executable, the simulated board on a
// pseudo-terminal. The run shows the real "AUTOPROGRAM: OK" box; a person
// (xdotool) presses Enter on it; the program then ends, the chip holding the
// image.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "volmar/chips/catalogue.h"
#include "common/testing/x_server.h"
#include "volmar/forms/tests/window_fixture.h"
#include "volmar/link/tests/board_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using common::testing::TestImage;
using volmar::testing::ReadFile;
using volmar::testing::WriteFile;
using common::testing::ChildEnded;
using common::testing::StartChild;
using common::testing::StopChild;
using common::testing::WaitOrKill;

bool OnPath(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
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

// The board serves in this process; Volmar, another process, finds its
// terminal through the profile, so no COM port of this process is mapped.
class DesktopAutoprogram : public volmar::testing::SimulatedBoardTest {
 protected:
  DesktopAutoprogram() : SimulatedBoardTest(delay_, kNoPort) {}

  void SetUp() override {
    SimulatedBoardTest::SetUp();
#ifndef VOLMAR_EXECUTABLE
    GTEST_SKIP() << "built without the volmar program";
#endif
    if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/setup)";
    dir_ = fs::temp_directory_path() / ("volmar-desktop-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config" / "volmar");
    ASSERT_EQ(xvfb_.Start(dir_), "");
  }

  void TearDown() override {
    StopChild(volmar_, SIGKILL, 10s);  // a run a failed check left behind
    xvfb_.Stop();
    SimulatedBoardTest::TearDown();
    std::error_code ignored;
    if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_, ignored);
  }

  std::string XdoTool(const std::string& arguments) {
    return Shell(xvfb_.ShellPrefix() + "xdotool " + arguments + " 2>/dev/null");
  }

  fs::path dir_;
  common::testing::PrivateXServer xvfb_;
  volmar::RealDelay delay_;
  pid_t volmar_ = -1;
};

#ifdef VOLMAR_EXECUTABLE
TEST_F(DesktopAutoprogram, TheSuccessBoxWaitsForTheOperatorAndThenTheProgramEnds) {
  ASSERT_TRUE(StartSimulator(volmar::testing::OnChip("ATmega8")));

  const volmar::testing::Bytes image = TestImage(3000, 5);
  WriteFile(dir_ / "flash.hex", volmar::FormatIntelHex(image));
  WriteFile(dir_ / "config" / "volmar" / "volmar.INI",
            "[Connect]\r\nCOM=1\r\nHighSpeed=1\r\n[Ports]\r\nCOM1=" + sim->PortPath() + "\r\n");
  const fs::path project = dir_ / "job one.qb2";
  WriteFile(project, "[Files]\r\nFlash=" + (dir_ / "flash.hex").string() +
                         "\r\n[Settings]\r\nResetStrobeLength=20\r\n[AutoProgram]\r\nAutoFlashProgram=1\r\n"
                         "AutoFlashVerify=1\r\n[Device]\r\nDeviceNo=" +
                         std::to_string(volmar::DeviceNamed("ATmega8").deviceNumber) + "\r\n");

  // The desktop's libraries keep some memory until the process ends (the
  // D-Bus connection, the font cache); the sanitizer build would count it.
  WriteFile(dir_ / "lsan.supp", "leak:libdbus-1\nleak:libfontconfig\n");
  ASSERT_EQ(xvfb_.Check(), "");
  std::vector<std::string> environment = xvfb_.ClientEnvironment();
  environment.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
  environment.push_back("LSAN_OPTIONS=suppressions=" + (dir_ / "lsan.supp").string());
  volmar_ = StartChild({{VOLMAR_EXECUTABLE, project.string(), "-autoprogram"}, environment, dir_,
                        dir_ / "volmar.out"});
  const pid_t volmar = volmar_;
  ASSERT_GT(volmar, 0);
  // The box is a window captioned "Programmer Volmar". The wait ends with
  // the box, or with Volmar or the X server ending before it; the bound is
  // only against a run that hangs.
  std::string window;
  const auto limit = std::chrono::steady_clock::now() + 300s;
  while (window.empty()) {
    window = XdoTool("search --onlyvisible --name '^Programmer Volmar$'");
    if (!window.empty()) break;
    if (const auto status = ChildEnded(volmar))
      FAIL() << "Volmar ended (status " << *status << ") before its box: " << ReadFile(dir_ / "volmar.out");
    ASSERT_EQ(xvfb_.Ended(), "") << ReadFile(dir_ / "volmar.out");
    ASSERT_LT(std::chrono::steady_clock::now(), limit) << "no box in 300 s: " << ReadFile(dir_ / "volmar.out");
    std::this_thread::sleep_for(20ms);
  }
  window = window.substr(0, window.find('\n'));
  // Still waiting: the box holds the program until someone answers it.
  std::this_thread::sleep_for(300ms);
  ASSERT_FALSE(ChildEnded(volmar));

  XdoTool("windowfocus --sync " + window + " key Return");
  EXPECT_EQ(WaitOrKill(volmar, 60s), 0)
      << "(-1: it did not end within 60 s and was killed) " << ReadFile(dir_ / "volmar.out");
  auto lock = sim->Lock();
  const auto& flash = sim->chip().FlashMemory();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
}
#endif

}  // namespace
