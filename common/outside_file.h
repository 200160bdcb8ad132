// Opening files that come from outside (named by the user, a project or the
// working folder) without letting a FIFO or a device hold the program: the
// open never waits, and anything but a regular file is refused.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace common {

// A descriptor of `path` open for reading, in blocking mode; -1 when it
// cannot be opened or is not a regular file (errno tells which).
int OpenRegularFile(const std::filesystem::path& path);

// The whole of a regular file; nullopt when it is missing, unreadable or
// not a regular file.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& path);

// True when `path` is a regular file that can be appended to, creating it
// when missing; false for a FIFO, a device, a folder or no permission.
bool CanAppendRegularFile(const std::filesystem::path& path);

}  // namespace common
