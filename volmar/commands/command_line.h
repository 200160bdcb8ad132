// The command line of an unattended run: the project path and the switch, read
// character by character from the whole line as the launcher builds it:
//   program "C:\path with blanks\job.qb2" -autoprogram
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "volmar/images/memory_buffer.h"

namespace volmar {


inline constexpr std::string_view kAutoprogramSwitch = "-autoprogram";
inline constexpr std::string_view kQuietAutoprogramSwitch = "-quietautoprogram";
// The highest COM number a port may have.
inline constexpr int kMaxComNumber = 255;
// Longest project path a recent-projects entry holds, in characters.
inline constexpr size_t kMaxProjectPath = 1025;

struct CommandLine {
  std::string projectPath;  // the start-up path when the line names none
  std::string switchText;
  // The words after a mode switch, one a blank apart ("-serial", "1234"):
  // the options of this run.
  std::vector<std::string> options;
};

// Reads `line`; `startupPath` is the path in force before (the most recent
// project, or "[Unspecified]").
CommandLine ParseCommandLine(std::string_view line, std::string_view startupPath);

// Linux gives an argument vector: rebuild the one line the rules read from
// it: the program, a blank, the first argument in double quotes, then every
// further argument after a single blank as it stands.
std::string RebuildCommandLine(int argc, const char* const* argv);

enum class RunMode { Interactive, Unattended, QuietUnattended };
// Exact, case-sensitive comparison with the two switches.
RunMode ModeOfSwitch(std::string_view switchText);

// The options an unattended run takes after its mode switch:
//   -serial N     the device's serial number, given by the station that
//                 starts the run, instead of one from the project's counter
//   -record FILE  the run's production record is also written to FILE (one
//                 JSON line, the file replaced whole), for the station that
//                 started the run; FILE is taken relative to the current folder
//   -port P       the board's port for this run only, never written to the
//                 profile: a COM number as the profile has it, or a device
//                 path (one starting with '/')
struct RunOptions {
  std::optional<std::uint64_t> serial;
  std::string recordFile;
  int portNumber = 0;     // -port N; 0 when not given or given as a path
  std::string portPath;   // -port /dev/...
  std::string error;  // what is wrong with the options; empty when nothing
};
RunOptions ParseRunOptions(const std::vector<std::string>& options);

}  // namespace volmar
