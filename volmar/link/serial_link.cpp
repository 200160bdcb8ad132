#include "volmar/link/serial_link.h"

#include "volmar/link/port_list.h"

#include <fcntl.h>
#include <poll.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "volmar/core/delay.h"
#include "volmar/link/port_names.h"

namespace volmar {

namespace {

bool SpeedOf(int baudRate, speed_t* speed) {
  switch (baudRate) {
    case 1200: *speed = B1200; return true;
    case 2400: *speed = B2400; return true;
    case 4800: *speed = B4800; return true;
    case 9600: *speed = B9600; return true;
    case 19200: *speed = B19200; return true;
    case 38400: *speed = B38400; return true;
    case 57600: *speed = B57600; return true;
    case 115200: *speed = B115200; return true;
    case 230400: *speed = B230400; return true;
    case 460800: *speed = B460800; return true;
    case 921600: *speed = B921600; return true;
    default: return false;
  }
}

using Clock = std::chrono::steady_clock;

// The name of the group that owns `path`, or "" when it cannot be told.
std::string GroupOwning(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return GroupName(info.st_gid);
}

SerialLink::OpenFailure FailureOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
      return SerialLink::OpenFailure::NoDevice;
    case EACCES:
    case EPERM:
      return SerialLink::OpenFailure::Permission;
    case EBUSY:
      return SerialLink::OpenFailure::InUse;
    default:
      return SerialLink::OpenFailure::Other;
  }
}

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

SerialLink::SerialLink() : buffer_(new uint8_t[kReceiveBufferSize]) {}

SerialLink::~SerialLink() { Close(); }

bool SerialLink::Open(int portIndex, int baudRate) {
  Close();
  portIndex_ = portIndex;
  baudRate_ = baudRate;
  connected_ = false;
  lastError_.clear();
  openFailure_ = OpenFailure::None;
  ownerGroup_.clear();
  devicePath_ = PortPath(portIndex + 1);

  speed_t speed = B0;
  if (!SpeedOf(baudRate, &speed)) {
    lastError_ = "unsupported baud rate";
    openFailure_ = OpenFailure::Other;
    return false;
  }
  // Non-blocking, so that a modem line without carrier cannot hang the open;
  // all reads and writes below wait through poll.
  const int fd = ::open(devicePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    lastError_ = std::strerror(error);
    openFailure_ = FailureOfErrno(error);
    // A terminal held with TIOCEXCL refuses ordinary users with EBUSY; the
    // group is worth naming only when permission was what failed.
    if (openFailure_ == OpenFailure::Permission) ownerGroup_ = GroupOwning(devicePath_);
    return false;
  }
  auto fail = [&](const char* what, OpenFailure failure) {
    lastError_ = what;
    openFailure_ = failure;
    ::close(fd);
    return false;
  };
  if (!::isatty(fd)) return fail("not a terminal", OpenFailure::Other);
  // Exclusive use: the terminal refuses further opens (TIOCEXCL, for ordinary
  // users), and a lock keeps out every program that also locks its port, the
  // privileged ones included.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail("in use by another program", OpenFailure::InUse);
  if (::ioctl(fd, TIOCEXCL) != 0) return fail("cannot get exclusive use", OpenFailure::InUse);

  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    ::ioctl(fd, TIOCNXCL);
    return fail("cannot read line settings", OpenFailure::Other);
  }
  // Raw 8N1 without any flow control or character processing; every other
  // member keeps what the driver reported.
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK | IGNPAR);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  tio.c_cc[VSTART] = 0x00;
  tio.c_cc[VSTOP] = static_cast<cc_t>(0xFF);
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 ||
      ::tcsetattr(fd, TCSANOW, &tio) != 0) {
    ::ioctl(fd, TIOCNXCL);
    return fail("line settings refused", OpenFailure::Other);
  }
  // Control lines stay low: the board takes neither DTR nor RTS.
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)::ioctl(fd, TIOCMBIC, &lines);  // a pseudo-terminal has no control lines

  fd_ = fd;
  connected_ = true;
  return true;
}

bool SerialLink::Close() {
  if (connected_) {
    connected_ = false;
    // Give up the exclusive flag, which otherwise outlives this descriptor
    // while the other side keeps the terminal open.
    (void)::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
  }
  return true;
}

bool SerialLink::WriteOnce(const uint8_t* data, int count, int* written) {
  // One write call: everything, or as much as went out within the time-out.
  *written = 0;
  const auto deadline = Clock::now() + CurrentDelay().Timeout(kIoTimeout);
  while (*written < count) {
    const ssize_t n = ::write(fd_, data + *written, static_cast<size_t>(count - *written));
    if (n > 0) {
      *written += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      lastError_ = std::string("write: ") + std::strerror(errno);
      return false;
    }
    const int left = MillisecondsLeft(deadline);
    if (left == 0) {
      lastError_ = "write time-out";
      return *written > 0;
    }
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, left) < 0 && errno != EINTR) return false;
  }
  return true;
}

int SerialLink::ReadOnce(uint8_t* into, int count) {
  // One read call: returns when `count` bytes are in, or when the time-out has
  // run out with fewer (0 = nothing arrived, or an error).
  int got = 0;
  const auto deadline = Clock::now() + CurrentDelay().Timeout(kIoTimeout);
  while (got < count) {
    const ssize_t n = ::read(fd_, into + got, static_cast<size_t>(count - got));
    if (n > 0) {
      got += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      // EIO: the other end of the line went away.
      lastError_ = std::string("read: ") + std::strerror(errno);
      return got;
    }
    const int left = MillisecondsLeft(deadline);
    if (left == 0) {
      lastError_ = "read time-out";
      return got;
    }
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, left);
    if (r < 0 && errno != EINTR) return got;
    if (r > 0 && (p.revents & (POLLERR | POLLNVAL))) return got;
    if (r > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) {
      // Hung up with nothing left to read: wait out the period like a silent
      // board instead of spinning.
      const int rest = MillisecondsLeft(deadline);
      if (rest > 0) ::poll(nullptr, 0, rest);
      lastError_ = "line hung up";
      return got;
    }
  }
  return got;
}

bool SerialLink::SendByte(uint8_t byte) { return SendBlock(&byte, 1); }

bool SerialLink::SendBlock(const uint8_t* data, int count) {
  if (!connected_) return false;
  if (count < 0 || (count > 0 && data == nullptr)) return false;
  (void)::tcdrain(fd_);
  int written = 0;
  if (!WriteOnce(data, count, &written)) {
    // The one repeated write of the same call.
    if (!WriteOnce(data, count, &written)) return false;
  }
  return count == 0 ? true : written >= count;
}

const uint8_t* SerialLink::Receive(int count) {
  const int got = ReceiveSome(count);
  return got >= 0 && got == count ? buffer_.get() : nullptr;
}

int SerialLink::ReceiveSome(int count) {
  if (!connected_) return -1;
  if (count < 0 || count > kReceiveBufferSize) return -1;
  int total = 0;
  while (total < count) {
    const int got = ReadOnce(buffer_.get() + total, count - total);
    if (got <= 0) break;
    total += got;
  }
  return total;
}

bool SerialLink::InputLeftOver(std::chrono::milliseconds within) {
  if (!connected_) return false;
  pollfd waiting{fd_, POLLIN, 0};
  for (;;) {
    const int polled = ::poll(&waiting, 1, static_cast<int>(within.count()));
    if (polled < 0 && errno == EINTR) continue;
    return polled > 0 && (waiting.revents & POLLIN) != 0;
  }
}

int SerialLink::ReceiveByte() {
  if (!connected_) return -1;
  uint8_t byte = 0;
  return ReadOnce(&byte, 1) == 1 ? byte : -1;
}

}  // namespace volmar
