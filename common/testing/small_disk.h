// A small disk that fills up: a tmpfs mounted in a mount namespace of a
// forked child's own, so that only the child sees it, and a filler file
// that takes all but a little of its room. Needs the right to mount (root);
// without it the caller is told why.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "common/testing/child_process.h"

namespace common::testing {

struct SmallDiskRun {
  std::string skipped;  // why no small disk could be had; empty when it ran
  std::string fault;    // what `body` found wrong; empty when nothing
};

// Runs `body` in a forked child with a tmpfs of `bytes` mounted on `folder`
// (which must exist). `body` returns what it found wrong, "" when nothing.
inline SmallDiskRun RunOnSmallDisk(const std::filesystem::path& folder, std::size_t bytes,
                                   const std::function<std::string()>& body) {
  // The child's report starts with S (no small disk: why) or F (what the
  // body found wrong).
  const std::string report = RunInChild([&]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("S") + "no mount namespace of its own: " + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) != 0)
      return std::string("S") + "cannot mount a tmpfs: " + std::strerror(errno);
    try {
      return "F" + body();
    } catch (const std::exception& error) {
      return std::string("F") + "exception: " + error.what();
    }
  });
  if (report.empty()) return {"", "the child ended without a word"};
  if (report[0] == 'S') return {report.substr(1), ""};
  if (report[0] == 'F') return {"", report.substr(1)};
  return {"", report};
}

// Writes `file` until the disk it is on has at most `leave` bytes free.
// False when the disk never filled that far.
inline bool FillDisk(const std::filesystem::path& file, std::size_t leave) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string block(4096, 'f');
  bool full = false;
  for (;;) {
    struct statvfs disk {};
    if (::fstatvfs(fd, &disk) != 0) break;
    if (static_cast<std::size_t>(disk.f_bavail) * disk.f_frsize <= leave) {
      full = true;
      break;
    }
    if (::write(fd, block.data(), block.size()) <= 0) break;
  }
  ::close(fd);
  return full;
}

}  // namespace common::testing
