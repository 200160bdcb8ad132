#include "volmar/commands/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace volmar {
namespace {

TEST(CommandLine, ReadsTheLineCharacterByCharacter) {
  const std::string recent = "/jobs/recent.qb2";
  struct Case {
    const char* line;
    std::string path;
    std::string switchText;
    RunMode mode;
  } cases[] = {
      {R"(volmar "/jobs/my job.qb2" -autoprogram)", "/jobs/my job.qb2", "-autoprogram", RunMode::Unattended},
      {R"("/opt/v/volmar" "/jobs/a.qb2" -quietautoprogram)", "/jobs/a.qb2", "-quietautoprogram", RunMode::QuietUnattended},
      // Two blanks: the path begins with the second one, so it is not quoted.
      {R"(volmar  "/jobs/a.qb2" -autoprogram)", R"( "/jobs/a.qb2" -autoprogram)", "", RunMode::Interactive},
      {R"(volmar /jobs/a.qb2 -autoprogram)", "/jobs/a.qb2 -autoprogram", "", RunMode::Interactive},
      // The character after the closing quote is skipped unseen.
      {R"(volmar "/jobs/a.qb2"-autoprogram)", "/jobs/a.qb2", "autoprogram", RunMode::Interactive},
      {R"(volmar "/jobs/a.qb2" -AUTOPROGRAM)", "/jobs/a.qb2", "-AUTOPROGRAM", RunMode::Interactive},
      {R"(volmar "/jobs/a.qb2" -autoprogram )", "/jobs/a.qb2", "-autoprogram ", RunMode::Interactive},
      // An empty quoted path keeps the start-up path; the switch still counts.
      {R"(volmar "" -autoprogram)", recent, "-autoprogram", RunMode::Unattended},
      {"volmar", recent, "", RunMode::Interactive},
      {"volmar ", recent, "", RunMode::Interactive},
      {R"(volmar "/jobs/a.qb2")", "/jobs/a.qb2", "", RunMode::Interactive},
      {R"(volmar "/jobs/a.qb2" )", "/jobs/a.qb2", "", RunMode::Interactive},
      {R"(volmar "/jobs/unclosed)", "/jobs/unclosed", "", RunMode::Interactive},
      {R"("volmar)", recent, "", RunMode::Interactive},
  };
  for (const auto& c : cases) {
    const CommandLine got = ParseCommandLine(c.line, recent);
    EXPECT_EQ(got.projectPath, c.path) << c.line;
    EXPECT_EQ(got.switchText, c.switchText) << c.line;
    EXPECT_EQ(ModeOfSwitch(got.switchText), c.mode) << c.line;
  }
}

// After a mode switch and one blank come the run's options, which a station
// uses to hand the device's serial number over and to get the run's record.
TEST(CommandLine, OptionsFollowTheModeSwitch) {
  struct Case {
    const char* line;
    RunMode mode;
    std::optional<std::uint64_t> serial;
    std::string error;
    std::string record = "";
    int portNumber = 0;
    std::string portPath = "";
  } cases[] = {
      {R"(volmar "/j/a.qb2" -quietautoprogram -serial 1234)", RunMode::QuietUnattended, 1234, ""},
      {R"(volmar "/j/a.qb2" -autoprogram -serial 0)", RunMode::Unattended, 0, ""},
      {R"(volmar "/j/a.qb2" -autoprogram -serial 4294967295 )", RunMode::Unattended, 4294967295u, ""},
      {R"(volmar "/j/a.qb2" -autoprogram -serial 4294967296)", RunMode::Unattended, std::nullopt,
       "-serial takes a serial number from 0 to 4294967295, not '4294967296'"},
      {R"(volmar "/j/a.qb2" -autoprogram -serial)", RunMode::Unattended, std::nullopt,
       "-serial takes a serial number from 0 to 4294967295, not ''"},
      {R"(volmar "/j/a.qb2" -autoprogram -serial -5)", RunMode::Unattended, std::nullopt,
       "-serial takes a serial number from 0 to 4294967295, not '-5'"},
      {R"(volmar "/j/a.qb2" -autoprogram -serial 12ab)", RunMode::Unattended, std::nullopt,
       "-serial takes a serial number from 0 to 4294967295, not '12ab'"},
      {R"(volmar "/j/a.qb2" -autoprogram --serial=5)", RunMode::Unattended, std::nullopt,
       "unknown option '--serial=5' after the mode switch"},
      {R"(volmar "/j/a.qb2" -autoprogram -serial 7 -record ~run1.json)", RunMode::Unattended, 7, "",
       "~run1.json"},
      {R"(volmar "/j/a.qb2" -autoprogram -record)", RunMode::Unattended, std::nullopt,
       "-record takes the file the run's record goes to"},
      {R"(volmar "/j/a.qb2" -quietautoprogram -port 3 -serial 9)", RunMode::QuietUnattended, 9, "", "", 3},
      {R"(volmar "/j/a.qb2" -quietautoprogram -port /dev/ttyUSB1)", RunMode::QuietUnattended, std::nullopt, "", "",
       0, "/dev/ttyUSB1"},
      {R"(volmar "/j/a.qb2" -quietautoprogram -port 0)", RunMode::QuietUnattended, std::nullopt,
       "-port takes a COM number from 1 to 255 or a device path, not '0'"},
      {R"(volmar "/j/a.qb2" -quietautoprogram -port ttyUSB1)", RunMode::QuietUnattended, std::nullopt,
       "-port takes a COM number from 1 to 255 or a device path, not 'ttyUSB1'"},
      {R"(volmar "/j/a.qb2" -quietautoprogram -port)", RunMode::QuietUnattended, std::nullopt,
       "-port takes a COM number from 1 to 255 or a device path, not ''"},
      // Without a mode switch there are no options: the text is no switch.
      {R"(volmar "/j/a.qb2" -serial 5)", RunMode::Interactive, std::nullopt, ""},
      {R"(volmar "/j/a.qb2" -autoprogram  -serial 5)", RunMode::Interactive, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.line, kUnspecified);
    EXPECT_EQ(ModeOfSwitch(line.switchText), c.mode) << c.line;
    const RunOptions options = ParseRunOptions(line.options);
    EXPECT_EQ(options.serial, c.serial) << c.line;
    EXPECT_EQ(options.error, c.error) << c.line;
    EXPECT_EQ(options.recordFile, c.record) << c.line;
    EXPECT_EQ(options.portNumber, c.portNumber) << c.line;
    EXPECT_EQ(options.portPath, c.portPath) << c.line;
  }
}

TEST(CommandLine, RebuildsTheLauncherFormFromArguments) {
  const char* argv[] = {"/usr/bin/volmar", "/jobs/my job.qb2", "-autoprogram"};
  const std::string line = RebuildCommandLine(3, argv);
  EXPECT_EQ(line, R"(/usr/bin/volmar "/jobs/my job.qb2" -autoprogram)");
  const CommandLine got = ParseCommandLine(line, kUnspecified);
  EXPECT_EQ(got.projectPath, "/jobs/my job.qb2");
  EXPECT_EQ(ModeOfSwitch(got.switchText), RunMode::Unattended);
  const char* only[] = {"volmar"};
  EXPECT_EQ(ParseCommandLine(RebuildCommandLine(1, only), kUnspecified).projectPath, kUnspecified);
}

TEST(CommandLine, ProgramInAFolderWithABlankKeepsProjectAndSwitch) {
  const char* argv[] = {"/opt/my tools/volmar", "/jobs/a.qb2", "-quietautoprogram"};
  const std::string line = RebuildCommandLine(3, argv);
  const CommandLine got = ParseCommandLine(line, kUnspecified);
  EXPECT_EQ(got.projectPath, "/jobs/a.qb2");
  EXPECT_EQ(ModeOfSwitch(got.switchText), RunMode::QuietUnattended);
}

}  // namespace
}  // namespace volmar
