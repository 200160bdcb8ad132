#include "fwdesk/launch/tests/test_station.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "fwdesk/images/generator.h"

namespace fwdesk::launchtest {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& tag) {
  std::random_device random;
  path_ = fs::temp_directory_path() /
          ("launch-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(random()));
  fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void WriteBuild(const fs::path& file, unsigned seed) {
  BuildOptions options;
  options.seed = seed;
  options.size = 4096;
  WriteBytes(file, GenerateBuild(options));
}

void InstallProbe(const fs::path& path) {
  fs::create_directories(path.parent_path());
  fs::create_symlink(LAUNCH_PROBE, path);
}

std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<ProbeRecord> ReadProbeRecord(const fs::path& file) {
  if (!fs::exists(file)) return std::nullopt;
  ProbeRecord record;
  std::istringstream in(ReadBytes(file));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("cwd=")) record.cwd = line.substr(4);
    if (line.starts_with("arg=")) record.args.push_back(line.substr(4));
  }
  return record;
}

bool WaitForFile(const fs::path& file, std::chrono::milliseconds limit, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (fs::exists(file) && (text.empty() || ReadBytes(file).find(text) != std::string::npos))
      return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool WaitUntilGone(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace fwdesk::launchtest
