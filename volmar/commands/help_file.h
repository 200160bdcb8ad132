// Where the Help command finds the user manual.
//
// The manual is "help/volmar.htm" relative to the current folder, as it has
// always been. A program started from the desktop menu runs in the home
// folder, so when that fails the manual is looked for beside the program and
// then in the installed documentation folder (PREFIX/share/doc/volmar for a
// program in PREFIX/bin).
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace volmar {

// The name Help looks for, and shows when it finds nothing.
inline constexpr const char* kHelpFile = "help/volmar.htm";

// The places Help looks, in order, for a program in `programFolder`: the
// current folder's (a relative path), beside the program, the installed
// documentation folder.
std::vector<std::filesystem::path> HelpFileCandidates(const std::filesystem::path& programFolder);

// The first candidate that is a file that can be opened for reading.
std::optional<std::filesystem::path> FindHelpFile(const std::filesystem::path& programFolder);

// The folder of the running program; empty when it cannot be known.
std::filesystem::path ProgramFolder();

}  // namespace volmar
