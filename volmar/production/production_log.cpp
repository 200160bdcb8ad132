/*
 * `ProductionLog` holds a single path, `production.jsonl` in the given folder or in the default
 * state folder. `Prepare` checks before a run that the folder can be made and the log opened for
 * appending. `Append` writes a record with `ToJsonLine` through `AppendLineDurably`. `ReadLast`
 * reads backwards from the end in blocks and splits them into lines, turning each with
 * `FromJsonLine` until enough records are found. Damaged lines become notes, and both lists are
 * reversed to give oldest first.
 */
#include "volmar/production/production_log.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/outside_file.h"
#include "volmar/production/production_files.h"

namespace volmar {

namespace {

constexpr char kLogName[] = "production.jsonl";

std::string Describe(const std::filesystem::path& path) { return "The production log " + path.string(); }

}  // namespace

ProductionLog::ProductionLog(std::filesystem::path folder)
    : path_((folder.empty() ? VolmarStateFolder() : std::move(folder)) / kLogName) {}

// Errors from making the folder are reworded to name the log rather than the folder.
void ProductionLog::Prepare() const {
  try {
    MakeStateFolder(path_.parent_path());
  } catch (const ProductionError& error) {
    throw ProductionError(Describe(path_) + " cannot be written: " + error.what());
  }
  // Opening for appending is all the check a full disk leaves: each append
  // still reports its own failure.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) throw ProductionError(Describe(path_) + " cannot be written: " + ErrnoText(errno));
  ::close(fd);
}

void ProductionLog::Append(const ProductionRecord& record) const {
  // Makes the folder again in case it was removed after `Prepare`.
  MakeStateFolder(path_.parent_path());
  AppendLineDurably(path_, ToJsonLine(record));
}

ProductionLog::Reading ProductionLog::ReadLast(std::size_t count) const {
  Reading reading;
  struct stat info {};
  // A log that does not exist holds no records. Any other stat error is left to the open to
  // report.
  if (::stat(path_.c_str(), &info) != 0 && errno == ENOENT) return reading;
  const int fd = common::OpenRegularFile(path_);
  if (fd < 0) throw ProductionError(Describe(path_) + " cannot be read: " + OpenErrorText(errno));
  // Starts at the file's size and moves `start` back as blocks are read.
  off_t start = ::lseek(fd, 0, SEEK_END);
  // The bytes from `start` on that are not yet taken apart into lines.
  std::string rest;
  bool failed = start < 0;
  // Skips empty text, such as the piece after the final line end. `at` is the line's byte offset,
  // shown in the note.
  const auto take = [&](std::string_view line, off_t at) {
    if (line.empty()) return;
    try {
      reading.records.push_back(FromJsonLine(line));
    } catch (const ProductionError& error) {
      reading.notes.push_back("The line at byte " + std::to_string(at) + " of " + path_.string() +
                              " is damaged and was skipped: " + error.what());
    }
  };
  // Only good records count, so damaged lines make the loop read further back. For example, with
  // "A\nB\n" and count 1, the whole file is read, the empty piece after the last line end is
  // skipped, "B" is taken at byte 2, and the loop stops.
  while (!failed && reading.records.size() < count) {
    const std::size_t lineEnd = rest.rfind('\n');
    if (lineEnd != std::string::npos) {
      take(std::string_view(rest).substr(lineEnd + 1), start + static_cast<off_t>(lineEnd) + 1);
      rest.resize(lineEnd);
      continue;
    }
    // With the file's start reached and no line end left, the rest is the first line.
    if (start == 0) {
      take(rest, 0);
      break;
    }
    // Reads up to 64 KiB just before `start` and puts them in front of the untaken bytes.
    const off_t block = std::min<off_t>(start, 65536);
    std::string bytes(static_cast<std::size_t>(block), '\0');
    ssize_t got;
    while ((got = ::pread(fd, bytes.data(), bytes.size(), start - block)) < 0 && errno == EINTR) {
    }
    if (got != block) failed = true;
    start -= block;
    rest.insert(0, bytes);
  }
  const int error = errno;
  ::close(fd);
  // A short read leaves errno possibly 0, so EIO is reported then.
  if (failed) throw ProductionError(Describe(path_) + " cannot be read: " + ErrnoText(error ? error : EIO));
  // Lines were taken newest first.
  std::reverse(reading.records.begin(), reading.records.end());
  std::reverse(reading.notes.begin(), reading.notes.end());
  return reading;
}

}  // namespace volmar
