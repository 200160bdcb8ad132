// Where the production state of this user lies and how it is written: the
// serial number counters and the production log are files that must survive
// a kill or a power cut at any moment, so every write here is made durable
// before it counts, and every failure names the file and the reason.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace volmar {

// A counter or the log could not be read, written or locked; what() names
// the file and the reason. A run that meets one stops: it cannot answer for
// its device.
class ProductionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// $XDG_STATE_HOME/volmar, else $HOME/.local/state/volmar; without either
// (a service, env -i) under the home the password database gives, as the
// profile is found.
std::filesystem::path VolmarStateFolder();

// Creates `folder` and its parents when missing.
void MakeStateFolder(const std::filesystem::path& folder);

// Appends `line` and a line end with one write(2) on an O_APPEND
// descriptor, then fsync: a kill leaves the line whole or not there at all,
// and lines of two processes never mix. When the file ends in a line cut
// short (a disk that filled up), the new line starts on a line of its own.
void AppendLineDurably(const std::filesystem::path& file, std::string_view line);

// Replaces the file with `text`: a temporary beside it, fsync, rename, fsync
// of the folder. Afterwards the file holds the old text or the new, also
// after a power cut.
void ReplaceFileDurably(const std::filesystem::path& file, std::string_view text);

// The moment as ISO 8601 in UTC with milliseconds, "2024-05-01T10:20:30.456Z".
std::string UtcTime(std::chrono::system_clock::time_point moment);
// The moment UtcTime wrote (milliseconds optional); nullopt for another text.
std::optional<std::chrono::system_clock::time_point> ParseUtcTime(std::string_view text);

// errno as text, "Permission denied".
std::string ErrnoText(int error);
// errno after an open that takes regular files only (common::OpenRegularFile):
// EINVAL there means something else lies at the path.
std::string OpenErrorText(int error);

}  // namespace volmar
