#include "fwdesk/database/write_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace fwdesk {

namespace fs = std::filesystem;

namespace {

// The reason of an errno, in the station's language; the system's own text
// for the rest.
std::string ReasonOf(int error, bool folder) {
  switch (error) {
    case EACCES:
    case EPERM:
      return folder ? "нет прав на запись в папку" : "нет прав на запись в файл";
    case EROFS:
      return "файловая система доступна только для чтения";
    case ENOSPC:
    case EDQUOT:
      return "нет места на диске";
    case ENOENT:
      return "папка не найдена";
    case ENOTDIR:
      return "путь к папке ведёт не в папку";
    case EISDIR:
      return "на месте файла находится папка";
    default:
      return std::strerror(error);
  }
}

// Tries the folder with a hidden file of `bytes` bytes, written to the disk
// and removed; the errno of the first step that failed, 0 when all went.
int TryFolder(const fs::path& folder, std::size_t bytes) {
  std::string pattern = (folder / ".fwdesk-write-check.XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return errno;
  int error = 0;
  const std::string block(4096, '\0');
  for (std::size_t left = bytes; left > 0 && error == 0;) {
    const ssize_t n = ::write(fd, block.data(), std::min(left, block.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : ENOSPC;
    else left -= static_cast<std::size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  ::close(fd);
  ::unlink(pattern.c_str());
  return error;
}

}  // namespace

std::string WriteProblem(const fs::path& file, std::size_t bytes) {
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return ReasonOf(errno, true);
  if (!S_ISDIR(info.st_mode)) return ReasonOf(ENOTDIR, true);
  if (::stat(file.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return ReasonOf(EISDIR, false);
    // The mark stops every save, also one of the superuser's.
    if ((info.st_mode & 0222) == 0) return "файл помечен только для чтения";
    const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return ReasonOf(errno, false);
    ::close(fd);
  }
  if (const int error = TryFolder(folder, bytes)) return ReasonOf(error, true);
  return "";
}

std::string CannotSaveMessage(const fs::path& file, std::size_t bytes, const std::string& lost,
                              const std::string& fallback) {
  std::string reason = WriteProblem(file, bytes);
  if (reason.empty()) reason = fallback.empty() ? "причина неизвестна" : fallback;
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  std::string text = "Ошибка записи в файл \"" + file.filename().string() + "\"!\n";
  text += "Папка " + folder.string() + ": " + reason + ".";
  if (!lost.empty()) text += "\n" + lost;
  return text;
}

}  // namespace fwdesk
