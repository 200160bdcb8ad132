// The host end of the simulated board for these tests: opens the terminal
// path like a serial port (raw 8N1 at a given rate) and exchanges bytes with
// time-outs.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace boardsim::testing {

class HostPort {
 public:
  HostPort() = default;
  HostPort(const std::string& path, int rate) { Open(path, rate); }
  ~HostPort() { Close(); }
  HostPort(const HostPort&) = delete;
  HostPort& operator=(const HostPort&) = delete;

  bool Open(const std::string& path, int rate) {
    Close();
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return false;
    termios mode{};
    tcgetattr(fd_, &mode);
    cfmakeraw(&mode);
    speed_t speed = rate == 921600 ? B921600 : rate == 115200 ? B115200 : B19200;
    cfsetispeed(&mode, speed);
    cfsetospeed(&mode, speed);
    tcsetattr(fd_, TCSANOW, &mode);
    tcflush(fd_, TCIOFLUSH);
    return true;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool IsOpen() const { return fd_ >= 0; }

  bool Send(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + sent, bytes.size() - sent);
      if (n < 0) {
        if (errno != EAGAIN) return false;
        pollfd fd{fd_, POLLOUT, 0};
        poll(&fd, 1, 100);
        continue;
      }
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  // Up to `count` bytes; fewer when nothing more came within `timeoutMs` of
  // the previous byte.
  std::vector<uint8_t> Receive(size_t count, int timeoutMs = 1000) {
    std::vector<uint8_t> bytes;
    while (bytes.size() < count) {
      pollfd fd{fd_, POLLIN, 0};
      if (poll(&fd, 1, timeoutMs) <= 0 || !(fd.revents & POLLIN)) break;
      uint8_t buffer[4096];
      size_t want = std::min(sizeof buffer, count - bytes.size());
      ssize_t n = ::read(fd_, buffer, want);
      if (n <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
  }

  // Sends a command and receives `replyCount` bytes.
  std::vector<uint8_t> Ask(const std::vector<uint8_t>& command, size_t replyCount,
                           int timeoutMs = 1000) {
    if (!Send(command)) return {};
    return Receive(replyCount, timeoutMs);
  }

 private:
  int fd_ = -1;
};

}  // namespace boardsim::testing
