/*
 * Opens outside files without blocking on a FIFO or device and refuses anything but a regular
 * file, then builds whole-file reading, all-or-nothing replacing and line appending on that check.
 * ReplacingFile needs Open, then Write, then Commit; its destructor removes a temporary that was
 * never committed. AppendLog gathers stream output in its buffer's pending string and writes it to
 * the descriptor at each flush.
 */
#include "common/outside_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace common {
namespace {

// Opens without waiting for a FIFO's other end or a device's carrier; keeps
// the descriptor only for a regular file, which is then set back to blocking.
int OpenRegular(const std::filesystem::path& path, int flags) {
  // O_NONBLOCK makes the open of a FIFO with no writer return at once; 0666 matters only with
  // O_CREAT and is narrowed by the umask.
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat info {};
  // fstat on the descriptor checks the very file that was opened, not whatever the path names
  // later.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  const int status = ::fcntl(fd, F_GETFL);
  // If F_GETFL fails, the descriptor is still returned, left non-blocking.
  if (status >= 0) (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

}  // namespace

int OpenRegularFile(const std::filesystem::path& path) { return OpenRegular(path, O_RDONLY); }

int OpenRegularFileForAppend(const std::filesystem::path& path) {
  // A file the user may only write to is appended to all the same.
  const int fd = OpenRegular(path, O_RDWR | O_APPEND | O_CREAT);
  // Without read access the pread in AppendLog::Open fails, so no line break is added.
  return fd >= 0 ? fd : OpenRegular(path, O_WRONLY | O_APPEND | O_CREAT);
}

std::optional<std::string> ReadRegularFile(const std::filesystem::path& path) {
  const int fd = OpenRegularFile(path);
  if (fd < 0) return std::nullopt;
  std::string text;
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(block, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
  // Commit clears temporary_ after its rename, so only a leftover temporary is unlinked.
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool ReplacingFile::Open(const std::filesystem::path& path) {
  target_ = path;
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    // The resolved path puts the temporary beside the real file, and the rename replaces that file
    // rather than the link.
    const auto resolved = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    target_ = resolved;
  }
  struct stat info {};
  replacing_ = ::stat(target_.c_str(), &info) == 0;
  if (replacing_ && (info.st_mode & 0222) == 0) return false;
  // 07777 keeps the permission and special bits: st_mode 0100644 gives 0644.
  mode_ = replacing_ ? (info.st_mode & 07777) : 0;
  std::filesystem::path dir = target_.parent_path();
  if (dir.empty()) dir = ".";
  // For /a/b.txt the pattern is /a/.b.txt.XXXXXX; mkstemp fills in the X's in place.
  std::string pattern = (dir / ("." + target_.filename().string() + ".XXXXXX")).string();
  fd_ = ::mkstemp(pattern.data());
  if (fd_ < 0) return false;
  temporary_ = std::move(pattern);
  return true;
}

bool ReplacingFile::Write(std::string_view bytes) {
  size_t written = 0;
  while (!failed_ && fd_ >= 0 && written < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write also counts as failure, which ends the loop; later calls write nothing.
    if (n <= 0) failed_ = true;
    else written += static_cast<size_t>(n);
  }
  return !failed_ && fd_ >= 0;
}

bool ReplacingFile::Commit(bool sync) {
  if (fd_ < 0) return false;
  bool ok = !failed_;
  if (ok) {
    mode_t mode = static_cast<mode_t>(mode_);
    if (!replacing_) {
      // The umask can only be read by setting it, so it is restored at once; a mask of 022 gives
      // 0644.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    (void)::fchmod(fd_, mode);
  }
  if (ok && sync && ::fsync(fd_) != 0) ok = false;
  // Close can report a delayed write error; fd_ becomes -1 so nothing is closed twice.
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  if (ok && ::rename(temporary_.c_str(), target_.c_str()) != 0) ok = false;
  if (ok) temporary_.clear();  // renamed: nothing left to remove
  return ok;
}

bool WriteFileReplacing(const std::filesystem::path& path, std::string_view text) {
  ReplacingFile file;
  return file.Open(path) && file.Write(text) && file.Commit();
}

// The base gets no buffer because buffer_ is built after it; rdbuf then attaches buffer_.
AppendLog::AppendLog() : std::ostream(nullptr) { rdbuf(&buffer_); }

AppendLog::~AppendLog() { Close(); }

bool AppendLog::Open(const std::filesystem::path& path) {
  Close();
  const int fd = OpenRegularFileForAppend(path);
  if (fd < 0) return false;
  buffer_.fd = fd;
  buffer_.pending.clear();
  struct stat info {};
  char last = '\n';
  // An empty file is skipped; pread reads the last byte without moving the offset.
  if (::fstat(fd, &info) == 0 && info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 &&
      last != '\n') {
    buffer_.pending = "\r\n";  // a line cut by a killed run stays on its own
  }
  // Resets error flags left by an earlier file's failed flush.
  clear();
  return true;
}

void AppendLog::Close() {
  if (buffer_.fd < 0) return;
  flush();
  ::close(buffer_.fd);
  buffer_.fd = -1;
  buffer_.pending.clear();
}

int AppendLog::Buffer::overflow(int c) {
  if (c != traits_type::eof()) pending.push_back(static_cast<char>(c));
  return traits_type::not_eof(c);
}

std::streamsize AppendLog::Buffer::xsputn(const char* s, std::streamsize n) {
  pending.append(s, static_cast<size_t>(n));
  return n;
}

int AppendLog::Buffer::sync() {
  // With no file, unwritten text makes the flush fail.
  if (fd < 0) return pending.empty() ? 0 : -1;
  size_t written = 0;
  while (written < pending.size()) {
    const ssize_t n = ::write(fd, pending.data() + written, pending.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const bool whole = written == pending.size();
  pending.clear();  // a failed write is not tried again: its line would come out of order
  return whole ? 0 : -1;
}

}  // namespace common
