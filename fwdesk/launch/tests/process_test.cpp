// The station folder and the process start, for real.
#include "fwdesk/launch/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "fwdesk/launch/station_folder.h"
#include "fwdesk/launch/tests/test_station.h"

namespace fwdesk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(StationFolderTest, ExecutableFolderOrTheOneNamed) {
  const fs::path exeFolder = fs::read_symlink("/proc/self/exe").parent_path();
  const fs::path cwd = fs::current_path();
  struct Case {
    std::vector<const char*> argv;
    fs::path folder;
  } cases[] = {
      {{"fwdesk"}, exeFolder},
      {{"fwdesk", "--station", "/srv/bench station"}, "/srv/bench station"},
      {{"fwdesk", "--station=/srv/bench/"}, "/srv/bench"},
      {{"fwdesk", "-platform", "offscreen", "--station", "benches/../q47"}, cwd / "q47"},
      {{"fwdesk", "--station"}, exeFolder},
      {{"fwdesk", "--station="}, exeFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    EXPECT_EQ(StationFolder(static_cast<int>(c.argv.size()), c.argv.data()), c.folder);
  }
}

TEST(ProcessTest, ChildGetsArgumentsWholeTheFolderAndTheEnvironment) {
  launchtest::ScratchFolder scratch("process");
  const fs::path folder = scratch.Path() / "a folder \"quoted\"";
  fs::create_directories(folder);
  const fs::path record = scratch.Path() / "record";
  setenv("LAUNCH_PROBE_RECORD", record.c_str(), 1);
  const std::vector<std::string> argv = {LAUNCH_PROBE, "two words", "", "'single' \"double\" $HOME *"};
  const StartedProcess started = StartProcess({argv, folder, scratch.Path() / "out.log", {}});
  ASSERT_TRUE(started.Started()) << started.error;
  EXPECT_TRUE(WaitAtMost(started.pid, 20s));

  const auto probe = launchtest::ReadProbeRecord(record);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->cwd, folder.string());
  EXPECT_EQ(probe->args, argv);
  EXPECT_EQ(launchtest::ReadBytes(scratch.Path() / "out.log"), "probe: started with 3 arguments\n");
}

// A socket's Volmar starts without the window system's variables; the rest
// of the environment, a variable whose name only begins the same included,
// goes with it.
TEST(ProcessTest, ChildGoesWithoutTheVariablesNamed) {
  launchtest::ScratchFolder scratch("process");
  const char* display = std::getenv("DISPLAY");
  const std::optional<std::string> displayBefore = display ? std::optional<std::string>(display) : std::nullopt;
  setenv("DISPLAY", ":47", 1);
  setenv("DISPLAYED", "kept", 1);
  const StartedProcess started = StartProcess(
      {{"sh", "-c", "echo \"${DISPLAY-none} ${DISPLAYED-none} ${WAYLAND_DISPLAY-none}\""}, scratch.Path(),
       scratch.Path() / "out.log", {"DISPLAY", "WAYLAND_DISPLAY"}});
  unsetenv("DISPLAYED");
  ASSERT_TRUE(started.Started()) << started.error;
  EXPECT_TRUE(WaitAtMost(started.pid, 20s));
  EXPECT_EQ(launchtest::ReadBytes(scratch.Path() / "out.log"), "none kept none\n");
  EXPECT_STREQ(std::getenv("DISPLAY"), ":47") << "the station's own environment is unchanged";
  if (displayBefore) setenv("DISPLAY", displayBefore->c_str(), 1);
  else unsetenv("DISPLAY");
}

TEST(ProcessTest, ChildInheritsOnlyTheStandardStreams) {
  launchtest::ScratchFolder scratch("fds");
  const int leaked = ::open(scratch.Path().c_str(), O_RDONLY);  // no close-on-exec
  ASSERT_GE(leaked, 3);
  const std::string probe = "for fd in 0 1 2 " + std::to_string(leaked) +
                            "; do [ -e /proc/$$/fd/$fd ] && echo open || echo closed; done";
  const StartedProcess started =
      StartProcess({{"sh", "-c", probe}, scratch.Path(), scratch.Path() / "fds", {}});
  ::close(leaked);
  ASSERT_TRUE(started.Started());
  EXPECT_TRUE(WaitAtMost(started.pid, 20s));
  EXPECT_EQ(launchtest::ReadBytes(scratch.Path() / "fds"), "open\nopen\nopen\nclosed\n");
}

TEST(ProcessTest, MissingProgramIsAFailedStart) {
  const StartedProcess started = StartProcess({{"/nonexistent/volmar", "x.qb2"}, "/", {}, {}});
  EXPECT_FALSE(started.Started());
  EXPECT_EQ(started.error, ENOENT);
  EXPECT_EQ(FindOnPath("no-such-program-here"), std::nullopt);
  EXPECT_EQ(FindOnPath("sh").value_or("").filename(), "sh");
}

}  // namespace
}  // namespace fwdesk
