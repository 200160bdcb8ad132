#include "volmar/link/port_names.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "common/ini_file.h"

namespace volmar {

namespace {
std::mutex overridesMutex;
std::map<int, std::string>& Overrides() {
  static std::map<int, std::string> overrides;
  return overrides;
}

// The link sits below the application settings, so it finds the profile by
// the same rule itself.
std::filesystem::path ProfileFile() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".config";
  } else {
    base = ".config";
  }
  return base / "volmar" / "volmar.INI";
}

}  // namespace

std::string PortPath(int comNumber) {
  {
    std::lock_guard lock(overridesMutex);
    auto it = Overrides().find(comNumber);
    if (it != Overrides().end()) return it->second;
  }
  const std::string key = "COM" + std::to_string(comNumber);
  std::string path = common::ProfileReadString(ProfileFile(), "Ports", key, "");
  if (!path.empty()) return path;
  return "/dev/ttyS" + std::to_string(comNumber - 1);
}

void SetPortPathOverride(int comNumber, std::string path) {
  std::lock_guard lock(overridesMutex);
  if (path.empty()) {
    Overrides().erase(comNumber);
  } else {
    Overrides()[comNumber] = std::move(path);
  }
}

void ClearPortPathOverrides() {
  std::lock_guard lock(overridesMutex);
  Overrides().clear();
}

}  // namespace volmar
