// Helpers of the launcher tests: a scratch station folder, generated builds,
// the probe program installed as a programmer, and what the probe recorded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fwdesk::launchtest {

// A fresh folder under the system's temporary folder, removed by the destructor.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& tag);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::string& bytes);
// Writes a generated navigator build.
void WriteBuild(const std::filesystem::path& file, unsigned seed);
// Links the probe program in as `path` (a programmer of the station).
void InstallProbe(const std::filesystem::path& path);
// The files of a folder, by name, sorted.
std::vector<std::string> FileNames(const std::filesystem::path& folder);

// What the probe recorded: its working folder and argv.
struct ProbeRecord {
  std::string cwd;
  std::vector<std::string> args;
};
std::optional<ProbeRecord> ReadProbeRecord(const std::filesystem::path& file);
// Waits until `file` exists (and, if given, holds `text`), at most `limit`.
bool WaitForFile(const std::filesystem::path& file, std::chrono::milliseconds limit,
                 const std::string& text = "");
// Waits until the process no longer exists (it ended and was reaped).
bool WaitUntilGone(pid_t pid, std::chrono::milliseconds limit);

}  // namespace fwdesk::launchtest
