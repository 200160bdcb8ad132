#include "fwdesk/launch/station_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace fwdesk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStationOption = "--station";
constexpr const char* kAppFolder = "fwdesk";

fs::path ExecutableFolder(const char* argv0) {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) {
    // No /proc: the path the program was started with.
    exe = fs::absolute(argv0 ? argv0 : "", error);
  }
  return exe.parent_path();
}

std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

bool IsRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

fs::path StarterFolderBeside(const fs::path& executableFolder) {
  if (executableFolder.empty()) return {};
  const fs::path starter = (executableFolder / ".." / "share" / kAppFolder).lexically_normal();
  return IsRegularFile(starter / "usb.qb2") ? starter : fs::path();
}

fs::path NamedStationFolder(int argc, const char* const* argv) {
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
    fs::path absolute = fs::absolute(folder, error);
    if (error) return fs::path(folder);
    absolute = absolute.lexically_normal();
    if (!absolute.has_filename() && absolute.has_parent_path()) absolute = absolute.parent_path();
    return absolute;
  }
  return {};
}

fs::path UserStationFolder(std::string_view xdgDataHome, std::string_view home) {
  // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory
  // rules say.
  if (!xdgDataHome.empty() && xdgDataHome.front() == '/')
    return (fs::path(xdgDataHome) / kAppFolder).lexically_normal();
  if (!home.empty() && home.front() == '/')
    return (fs::path(home) / ".local" / "share" / kAppFolder).lexically_normal();
  return {};
}

fs::path StationFolderFor(const fs::path& named, const fs::path& executableFolder,
                         std::string_view xdgDataHome, std::string_view home) {
  if (!named.empty()) return named;
  if (StarterFolderBeside(executableFolder).empty()) return executableFolder;
  return UserStationFolder(xdgDataHome, home);
}

fs::path StationFolder(int argc, const char* const* argv) {
  const fs::path executableFolder = ExecutableFolder(argc > 0 ? argv[0] : nullptr);
  fs::path folder = StationFolderFor(NamedStationFolder(argc, argv), executableFolder,
                                     Env("XDG_DATA_HOME"), Env("HOME"));
  return folder.empty() ? executableFolder : folder;
}

bool CreateStationFolder(const fs::path& folder, const fs::path& starter, std::string* error) {
  std::error_code ec;
  if (fs::exists(folder, ec)) return true;
  const auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return false;
  };
  if (!fs::create_directories(folder.parent_path(), ec) && ec)
    return fail("cannot create " + folder.parent_path().string() + ": " + ec.message());

  std::string pattern = folder.string() + ".new-XXXXXX";
  if (!::mkdtemp(pattern.data()))
    return fail("cannot create a folder beside " + folder.string() + ": " +
                std::error_code(errno, std::generic_category()).message());
  const fs::path staging(pattern);
  const auto abandon = [&](const std::string& what) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return fail(what);
  };
  for (const char* name : kStarterFiles) {
    if (!fs::copy_file(starter / name, staging / name, ec))
      return abandon("cannot copy " + (starter / name).string() + ": " + ec.message());
    // The package's files are read-only for everyone; the station's own
    // copies are the operator's to change.
    fs::permissions(staging / name, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::add, ec);
  }
  fs::rename(staging, folder, ec);
  if (!ec) return true;
  const std::string failure = "cannot create " + folder.string() + ": " + ec.message();
  std::error_code ignored;
  fs::remove_all(staging, ignored);
  // Another station started at the same moment and made the folder first.
  if (fs::is_directory(folder, ignored)) return true;
  return fail(failure);
}

bool PrepareStationFolder(int argc, const char* const* argv, fs::path* folder, std::string* error) {
  return PrepareStationFolderFor(NamedStationFolder(argc, argv),
                                 ExecutableFolder(argc > 0 ? argv[0] : nullptr), Env("XDG_DATA_HOME"),
                                 Env("HOME"), folder, error);
}

bool PrepareStationFolderFor(const fs::path& named, const fs::path& executableFolder,
                             std::string_view xdgDataHome, std::string_view home, fs::path* folder,
                             std::string* error) {
  *folder = StationFolderFor(named, executableFolder, xdgDataHome, home);
  if (folder->empty()) {
    // Installed, but with no folder of the operator's own: the program's
    // folder belongs to the system.
    *folder = executableFolder;
    if (error)
      *error = "neither XDG_DATA_HOME nor HOME names a folder for the station; start with --station DIR";
    return false;
  }
  if (!named.empty()) return true;
  const fs::path starter = StarterFolderBeside(executableFolder);
  if (starter.empty()) return true;
  return CreateStationFolder(*folder, starter, error);
}

}  // namespace fwdesk
