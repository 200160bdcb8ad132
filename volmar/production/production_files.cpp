/*
 * Finds the folder that holds this user's production state and writes files there so they survive
 * a kill or power cut. `AppendLineDurably` and `ReplaceFileDurably` each fsync their data. When a
 * name may be new, they also fsync its folder through `SyncFolder`. Each failure becomes a
 * `ProductionError` that names the file and the reason, written by `ErrnoText` or `OpenErrorText`.
 * `UtcTime` and `ParseUtcTime` convert between time points and millisecond UTC text so that
 * records written and read back compare equal.
 */
#include "volmar/production/production_files.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#include "common/outside_file.h"

namespace volmar {
namespace {

// The folder of a file, "." for a bare name.
std::filesystem::path FolderOf(const std::filesystem::path& file) {
  // A bare name such as "log" gives ".", so `SyncFolder` syncs the working folder that holds it.
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// A new name in a folder lasts only once the folder itself is on the disk.
bool SyncFolder(const std::filesystem::path& folder) {
  // `O_DIRECTORY` makes the open fail unless the path is a folder, and fsync on the folder's
  // descriptor makes its entries last.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  // `close` may change errno, so the fsync's errno is kept for the caller's message.
  const int error = errno;
  ::close(fd);
  errno = error;
  return synced;
}

}  // namespace

std::string ErrnoText(int error) { return std::strerror(error); }

std::string OpenErrorText(int error) { return error == EINVAL ? "not a regular file" : ErrnoText(error); }

// Tries in turn `XDG_STATE_HOME`, `HOME`, the password database's home, and last a `.local/state`
// relative to the working folder. A variable that is set but empty counts as unset.
std::filesystem::path VolmarStateFolder() {
  std::filesystem::path base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local" / "state";
  } else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && *user->pw_dir) {
    // Started without an environment (a service, env -i): the home the
    // password database gives, as the profile does, never the working folder.
    base = std::filesystem::path(user->pw_dir) / ".local" / "state";
  } else {
    base = std::filesystem::path(".local") / "state";
  }
  return base / "volmar";
}

// `create_directories` succeeds quietly when the folder already exists. The second check catches a
// path that still is not a folder.
void MakeStateFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw ProductionError("The folder " + folder.string() + " cannot be made: " + error.message());
  if (!std::filesystem::is_directory(folder, error))
    throw ProductionError("The folder " + folder.string() + " cannot be made: a file of that name is in the way");
}

void AppendLineDurably(const std::filesystem::path& file, std::string_view line) {
  struct stat before {};
  // Only a file that did not exist before needs its folder synced afterwards.
  const bool existed = ::stat(file.c_str(), &before) == 0;
  const int fd = common::OpenRegularFileForAppend(file);
  if (fd < 0) throw ProductionError("The file " + file.string() + " cannot be written: " + OpenErrorText(errno));
  std::string text;
  // Room for the line plus a possible leading and the trailing line end.
  text.reserve(line.size() + 2);
  struct stat info {};
  char last = '\n';
  // When the last byte is not a line end, a line end goes first. For example, a file ending "abc"
  // with the line "x" gets "\nx\n". An empty file, or a failed `fstat` or `pread`, keeps `last` at
  // '\n' and adds none.
  if (::fstat(fd, &info) == 0 && info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n')
    text.push_back('\n');
  text.append(line);
  text.push_back('\n');
  // One write: a second write for the rest would let another process's line
  // in between. A write cut short (a full disk) counts as failed.
  ssize_t written;
  // Only an interrupted write is retried; any other error or a short count ends the attempt.
  while ((written = ::write(fd, text.data(), text.size())) < 0 && errno == EINTR) {
  }
  std::string failure;
  // The first failure wins in this order: write error, short write, fsync error.
  if (written < 0) failure = ErrnoText(errno);
  else if (static_cast<std::size_t>(written) != text.size())
    failure = "only " + std::to_string(written) + " of " + std::to_string(text.size()) + " bytes were written";
  else if (::fsync(fd) != 0) failure = ErrnoText(errno);
  ::close(fd);
  // Runs only when everything else succeeded and the name is new.
  if (failure.empty() && !existed && !SyncFolder(FolderOf(file))) failure = ErrnoText(errno);
  if (!failure.empty()) throw ProductionError("The file " + file.string() + " cannot be written: " + failure);
}

void ReplaceFileDurably(const std::filesystem::path& file, std::string_view text) {
  common::ReplacingFile replacing;
  // errno is cleared before each step so an old value is never reported. A Write or Commit that
  // fails without one is reported as EIO.
  errno = 0;
  bool done = replacing.Open(file);
  // Open fails without an errno only for a file its owner marked read-only.
  std::string failure = done ? "" : errno ? ErrnoText(errno) : "the file is marked read-only";
  if (done) {
    errno = 0;
    done = replacing.Write(text) && replacing.Commit(true);
    if (!done) failure = ErrnoText(errno ? errno : EIO);
  }
  // After the commit, syncing the folder keeps the new name across a power cut.
  if (done && !SyncFolder(FolderOf(file))) {
    done = false;
    failure = ErrnoText(errno);
  }
  if (!done) throw ProductionError("The file " + file.string() + " cannot be written: " + failure);
}

// Splits milliseconds into seconds and a remainder, borrowing a second when the moment lies before
// the epoch. For example, -1500 ms gives -2 s and 500 ms, so the text is
// "1969-12-31T23:59:58.500Z".
std::string UtcTime(std::chrono::system_clock::time_point moment) {
  using namespace std::chrono;
  const auto since = duration_cast<milliseconds>(moment.time_since_epoch());
  auto seconds = since.count() / 1000;
  auto millis = since.count() % 1000;
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  const std::time_t whole = static_cast<std::time_t>(seconds);
  std::tm parts{};
  ::gmtime_r(&whole, &parts);
  // 19 characters of date and time plus ".mmmZ" and the NUL fit, with room for a longer year.
  char text[40];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
  return text;
}

std::optional<std::chrono::system_clock::time_point> ParseUtcTime(std::string_view text) {
  // A copy ends in a NUL, which `sscanf` needs.
  const std::string copy(text);
  std::tm parts{};
  int millis = 0;
  int consumed = 0;
  // `%n` must count exactly 19 characters, so a one-digit field such as "2024-5-01T10:20:30" (18)
  // is refused.
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                  &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &consumed) != 6 ||
      consumed != 19)
    return std::nullopt;
  std::string_view rest = std::string_view(copy).substr(19);
  // An optional fraction has exactly three digits. A second value of 60 is accepted for a leap
  // second.
  if (rest.size() == 5 && rest[0] == '.') {
    for (char c : rest.substr(1, 3)) {
      if (c < '0' || c > '9') return std::nullopt;
      millis = millis * 10 + (c - '0');
    }
    rest.remove_prefix(4);
  }
  if (rest != "Z" || parts.tm_mon < 1 || parts.tm_mon > 12 || parts.tm_mday < 1 || parts.tm_mday > 31 ||
      parts.tm_hour > 23 || parts.tm_min > 59 || parts.tm_sec > 60)
    return std::nullopt;
  // `std::tm` counts years from 1900 and months from 0. `timegm` reads the fields as UTC.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  const std::time_t whole = ::timegm(&parts);
  return std::chrono::system_clock::from_time_t(whole) + std::chrono::milliseconds(millis);
}

}  // namespace volmar
