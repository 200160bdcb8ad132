// The station flow end to end with real processes: Fwdesk's main form scans
// a station's builds, the tester programs the second one with new device
// parameters over USB, Fwdesk starts the real volmar, which programs an
// ATmega128 on boardsim and shows its success box under Xvfb; the box is
// answered with xdotool. Then the chip holds the build with exactly the
// parameter block changed, the build file is untouched, the temporary files
// are gone and the port choice is remembered.
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/station/station_flow.h"

namespace {

namespace fs = std::filesystem;

// One application for the whole run; the station's window is drawn offscreen.
void EnsureApplication() {
  static int argc = 3;
  static char name[] = "e2e_station_test", platformSwitch[] = "-platform", platform[] = "offscreen";
  static char* argv[] = {name, platformSwitch, platform, nullptr};
  static auto* app = new QApplication(argc, argv);
  (void)app;
}

std::string Report(const station_flow::FlowResult& result) {
  std::string text;
  for (const auto& f : result.failures) text += "\n  FAIL " + f;
  for (const auto& p : result.passed) text += "\n  pass " + p;
  return text;
}

class StationFlow : public ::testing::TestWithParam<const char*> {};

TEST_P(StationFlow, TheChipHoldsTheSecondBuildWithTheParametersTyped) {
  if (const std::string missing = station_flow::MissingDesktopTools(); !missing.empty())
    GTEST_SKIP() << missing << " not found (bash scripts/setup installs them)";
  EnsureApplication();
  station_flow::FlowOptions options;
  std::string tag = GetParam();
  std::replace(tag.begin(), tag.end(), ' ', '_');
  options.work = fs::temp_directory_path() / ("e2e-station-" + std::to_string(getpid()) + "-" + tag);
  std::error_code ignored;
  fs::remove_all(options.work, ignored);  // left by an earlier failure
  options.stationName = GetParam();
  options.programs = {VOLMAR_EXECUTABLE, BOARDSIM_EXECUTABLE, FWGEN_EXECUTABLE, USB_TEMPLATE,
                      STATION_STARTER_FILES};
  const station_flow::FlowResult result = station_flow::Play(options);
  EXPECT_TRUE(result.Passed()) << "in " << options.work << Report(result);
  for (const char* check : {"the chip's Flash equals the build with the values typed",
                            "the chip differs from the build only in the parameter block",
                            "the build file is unchanged byte for byte", "the temporary files are gone"}) {
    EXPECT_NE(std::find(result.passed.begin(), result.passed.end(), check), result.passed.end()) << check;
  }
  if (!HasFailure()) {
    fs::remove_all(options.work, ignored);
  }
}

// A station folder whose path holds a blank: Volmar is started with an
// argument vector, so the unattended run still starts.
INSTANTIATE_TEST_SUITE_P(Folders, StationFlow, ::testing::Values("station", "station folder"),
                         [](const auto& param) { return std::string(param.index == 0 ? "Plain" : "WithBlank"); });

}  // namespace
