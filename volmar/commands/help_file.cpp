#include "volmar/commands/help_file.h"

#include <fstream>
#include <system_error>

namespace volmar {

namespace fs = std::filesystem;

std::vector<fs::path> HelpFileCandidates(const fs::path& programFolder) {
  std::vector<fs::path> candidates{fs::path(kHelpFile)};
  if (!programFolder.empty()) {
    candidates.push_back(programFolder / kHelpFile);
    candidates.push_back((programFolder / ".." / "share" / "doc" / "volmar" / kHelpFile).lexically_normal());
  }
  return candidates;
}

std::optional<fs::path> FindHelpFile(const fs::path& programFolder) {
  for (const fs::path& candidate : HelpFileCandidates(programFolder)) {
    std::error_code error;
    if (!fs::is_regular_file(candidate, error)) continue;
    if (std::ifstream(candidate, std::ios::binary).is_open()) return candidate;
  }
  return std::nullopt;
}

fs::path ProgramFolder() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : exe.parent_path();
}

}  // namespace volmar
