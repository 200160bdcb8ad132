// Opening files that come from outside (named by the user, a project or the
// working folder) without letting a FIFO or a device hold the program: the
// open never waits, and anything but a regular file is refused.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace common {

// A descriptor of `path` open for reading, in blocking mode; -1 when it
// cannot be opened or is not a regular file (errno tells which).
int OpenRegularFile(const std::filesystem::path& path);

// A descriptor of `path` open for appending (created when missing), in
// blocking mode, with read access too where the user has it (to see how the
// file ends); -1 when it cannot be opened or is not a regular file.
int OpenRegularFileForAppend(const std::filesystem::path& path);

// The whole of a regular file; nullopt when it is missing, unreadable or
// not a regular file.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& path);

// The new content of a file, written to a temporary file beside it and
// renamed over it at the end: afterwards the file holds the old content or
// the new, never a part of it, whatever stops the program on the way.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile();  // an uncommitted temporary is removed
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Makes the temporary ".NAME.XXXXXX" beside `path`; a symbolic link is
  // followed, so the link stays a link. False when the folder takes no new
  // file, or the file is marked read-only (even for a user, root, whom the
  // folder would let replace it: the mark is the owner's wish).
  bool Open(const std::filesystem::path& path);
  // False once any write failed (a full disk, a file-size limit).
  bool Write(std::string_view bytes);
  // Gives the temporary the permissions of the file it replaces (a new file
  // the usual ones), flushes it to the disk when `sync`, and renames it over
  // the file. False, with the old file as it was, when any step failed.
  bool Commit(bool sync = false);

 private:
  std::filesystem::path target_;
  std::string temporary_;
  int fd_ = -1;
  bool failed_ = false;
  bool replacing_ = false;
  unsigned mode_ = 0;
};

// The whole of `text` through a ReplacingFile.
bool WriteFileReplacing(const std::filesystem::path& path, std::string_view text);

// A log that lines are appended to, as an output stream: what was put in
// since the last flush goes to the file with one write at the flush, so a
// program that flushes after each line and is killed on the way leaves every
// earlier line whole and at most its last line cut. A log that ends in a cut
// line goes on on a line of its own.
class AppendLog : public std::ostream {
 public:
  AppendLog();
  ~AppendLog() override;
  AppendLog(const AppendLog&) = delete;
  AppendLog& operator=(const AppendLog&) = delete;

  // Only a regular file is taken, created when missing; false for a FIFO, a
  // device, a folder or no permission.
  bool Open(const std::filesystem::path& path);
  bool IsOpen() const { return buffer_.fd >= 0; }
  // Flushes what is left and closes the file.
  void Close();

 private:
  struct Buffer : std::streambuf {
    int overflow(int c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;
    std::string pending;
    int fd = -1;
  };
  Buffer buffer_;
};

}  // namespace common
