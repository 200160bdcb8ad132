#include "fwdesk/launch/station_folder.h"

#include <string_view>
#include <system_error>

namespace fwdesk {

namespace {

constexpr std::string_view kStationOption = "--station";

std::filesystem::path ExecutableFolder(const char* argv0) {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) {
    // No /proc: the path the program was started with.
    exe = std::filesystem::absolute(argv0 ? argv0 : "", error);
  }
  return exe.parent_path();
}

}  // namespace

std::filesystem::path StationFolder(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string_view folder;
    if (arg == kStationOption && i + 1 < argc)
      folder = argv[i + 1];
    else if (arg.starts_with(kStationOption) && arg.size() > kStationOption.size() &&
             arg[kStationOption.size()] == '=')
      folder = arg.substr(kStationOption.size() + 1);
    if (folder.empty()) continue;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (error) return std::filesystem::path(folder);
    absolute = absolute.lexically_normal();
    if (!absolute.has_filename() && absolute.has_parent_path()) absolute = absolute.parent_path();
    return absolute;
  }
  return ExecutableFolder(argc > 0 ? argv[0] : nullptr);
}

}  // namespace fwdesk
