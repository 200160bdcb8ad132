// Why a file of the station cannot be written: the folder or the file as
// they are now, in the operator's words, for the messages that say what was
// not saved or could not be opened.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace fwdesk {

// What stops a write of `bytes` bytes to `file` now: no folder, a file
// marked read-only, no permission, a read-only file system, a full disk.
// The folder is tried with a small file of that size, removed at once.
// Empty when nothing stops it (a write that failed then failed for another
// reason, which the caller names).
std::string WriteProblem(const std::filesystem::path& file, std::size_t bytes = 0);

// The message of a station file that could not be written: the file's
// message ("Ошибка записи в файл "NAME"!"), the folder, the reason (or
// `fallback` when WriteProblem finds none) and what was lost.
std::string CannotSaveMessage(const std::filesystem::path& file, std::size_t bytes,
                              const std::string& lost, const std::string& fallback = "");

}  // namespace fwdesk
