#include "boardsim/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "boardsim/board.h"

namespace boardsim {
namespace {

int RateOfSpeed(speed_t speed) {
  switch (speed) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    default: return 0;
  }
}

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::chrono::nanoseconds ByteTime(int baud) {
  // Start bit, eight data bits, stop bit.
  return std::chrono::nanoseconds(10'000'000'000LL / std::max(baud, 1));
}

struct Simulator::Output {
  std::vector<uint8_t> bytes;
  int baud = 19200;      // rate the reply goes out at
  int slowMs = 0;        // wait before the reply
  int piecesMs = -1;     // gap between its bytes
  bool vanish = false;   // the port disappears instead
};

Simulator::Simulator(Options options)
    : options_(std::move(options)), fault_(std::make_unique<FaultSpec>()) {
  int index = volmar::IndexOfName(options_.chip);
  if (index >= 0) chip_ = MakeChip(volmar::Devices()[static_cast<size_t>(index)]);
  if (chip_) chip_->SetTiming(options_.timing);
}

Simulator::~Simulator() { Stop(); }

bool Simulator::Start() {
  if (running_) return true;
  if (!chip_) {
    error_ = "unknown chip \"" + options_.chip + "\"";
    return false;
  }
  FaultSpec spec;
  if (!ParseFaults(options_.fault, &spec, &error_)) return false;
  *fault_ = spec;
  if (!options_.stateDir.empty()) {
    std::error_code ec;
    if (std::filesystem::exists(options_.stateDir, ec) && !chip_->LoadState(options_.stateDir, &error_)) {
      return false;
    }
    // A new run is a power-on: settings the chip keeps for the next power
    // cycle take effect now.
    chip_->PowerCycle();
  }
  BoardSettings settings;
  settings.version = options_.version;
  settings.loader = options_.loader;
  settings.loaderVersion = options_.loaderVersion;
  settings.description = options_.description;
  settings.serial = options_.serial;
  settings.updatedVersion = options_.updatedVersion;
  board_ = std::make_unique<Board>(*chip_, settings);
  ApplyFaults();

  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    error_ = SystemError("cannot create a pseudo-terminal");
    Stop();
    return false;
  }
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) {
    error_ = SystemError("cannot name the pseudo-terminal");
    Stop();
    return false;
  }
  slavePath_ = name;
  // Raw 8N1 at 19200 until the host sets its own mode, so that nothing the
  // board sends is echoed or translated.
  termios mode{};
  if (tcgetattr(master_, &mode) == 0) {
    cfmakeraw(&mode);
    cfsetispeed(&mode, B19200);
    cfsetospeed(&mode, B19200);
    tcsetattr(master_, TCSANOW, &mode);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  if (pipe(stopPipe_) != 0) {
    error_ = SystemError("cannot create a pipe");
    Stop();
    return false;
  }
  if (!options_.linkPath.empty()) {
    std::error_code ec;
    if (std::filesystem::is_symlink(options_.linkPath, ec)) std::filesystem::remove(options_.linkPath, ec);
    std::filesystem::create_symlink(slavePath_, options_.linkPath, ec);
    if (ec) {
      error_ = "cannot create link " + options_.linkPath + ": " + ec.message();
      Stop();
      return false;
    }
  }
  if (!options_.traceFile.empty()) {
    traceFile_ = std::fopen(options_.traceFile.c_str(), "w");
    if (!traceFile_) {
      error_ = SystemError("cannot write " + options_.traceFile);
      Stop();
      return false;
    }
  }
  started_ = std::chrono::steady_clock::now();
  baudHistory_ = {19200};
  running_ = true;
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void Simulator::Stop() {
  if (thread_.joinable()) {
    const char stop = 1;
    if (write(stopPipe_[1], &stop, 1) < 0) {
      // The thread also ends when the pipe is closed below.
    }
    thread_.join();
  }
  if (running_) SaveChipState();
  running_ = false;
  if (master_ >= 0) close(master_);
  master_ = -1;
  for (int& fd : stopPipe_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (!options_.linkPath.empty()) {
    std::error_code ec;
    if (std::filesystem::is_symlink(options_.linkPath, ec)) std::filesystem::remove(options_.linkPath, ec);
  }
  if (traceFile_) std::fclose(traceFile_);
  traceFile_ = nullptr;
}

std::string Simulator::Error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

std::string Simulator::PortPath() const {
  return options_.linkPath.empty() ? slavePath_ : options_.linkPath;
}

Chip& Simulator::chip() { return *chip_; }
std::unique_lock<std::mutex> Simulator::Lock() { return std::unique_lock<std::mutex>(mutex_); }

std::vector<uint8_t> Simulator::HostBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return hostBytes_;
}
std::vector<uint8_t> Simulator::BoardBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return boardBytes_;
}
void Simulator::ClearHostBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  hostBytes_.clear();
  boardBytes_.clear();
}
std::vector<WireByte> Simulator::Trace() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return trace_;
}
int Simulator::BaudRate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return board_ ? board_->BaudRate() : 19200;
}
std::vector<int> Simulator::BaudHistory() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return baudHistory_;
}
int Simulator::NoiseBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return noiseBytes_;
}
bool Simulator::LoaderRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return board_ ? board_->LoaderRunning() : options_.loader;
}
std::string Simulator::Version() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return board_ ? board_->Version() : options_.version;
}
std::vector<uint8_t> Simulator::ReceivedImage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return board_ ? board_->ReceivedImage() : std::vector<uint8_t>{};
}
int Simulator::HostCloses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return hostCloses_;
}

void Simulator::PowerCycle(bool loader) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!board_) return;
  board_->PowerCycle(loader);
  baudHistory_.push_back(19200);
}

bool Simulator::SetFault(const std::string& fault) {
  FaultSpec spec;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ParseFaults(fault, &spec, &error_)) return false;
  *fault_ = spec;
  if (board_) ApplyFaults();
  return true;
}

void Simulator::ApplyFaults() {
  BoardSettings settings = board_->Settings();
  settings.status = fault_->status;
  settings.updateFail = fault_->updateFail;
  settings.pollError = fault_->pollError;
  board_->SetSettings(settings);
  chip_->SetStuckBusy(fault_->busy);
  chip_->SetBusyPolls(fault_->busyPolls);
  chip_->SetLateBusyPolls(fault_->lateBusyPolls);
  chip_->SetSyncSlips(fault_->noSync);
  garbageLeft_ = fault_->garbage;
  replyCount_ = 0;
  hostCount_ = 0;
  cutSilence_ = false;
}

void Simulator::SaveChipState() {
  if (options_.stateDir.empty() || !chip_) return;
  std::string error;
  if (!chip_->SaveState(options_.stateDir, &error)) error_ = error;
}

int Simulator::HostLineRate() const {
  termios mode{};
  // On the master side this reads the mode the host gave the terminal.
  if (tcgetattr(master_, &mode) != 0) return 0;
  return RateOfSpeed(cfgetospeed(&mode));
}

void Simulator::Record(bool fromHost, uint8_t value, int baud, bool noise) {
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  if (fromHost) {
    hostBytes_.push_back(value);
  } else {
    boardBytes_.push_back(value);
  }
  if (options_.trace || traceFile_) trace_.push_back({seconds, fromHost, value, baud, noise});
  if (traceFile_) {
    std::fprintf(traceFile_, "%12.6f %s %02X %d%s\n", seconds, fromHost ? "host>" : "<board", value,
                 baud, noise ? " noise" : "");
    std::fflush(traceFile_);
  }
}

void Simulator::HandleByte(uint8_t byte, Output* output) {
  ++hostCount_;
  const int rate = board_->BaudRate();
  output->baud = rate;
  const int lineRate = HostLineRate();
  if (lineRate != 0 && lineRate != rate) {
    // The host talks at another speed: the board sees only line noise.
    ++noiseBytes_;
    Record(true, byte, rate, true);
    return;
  }
  Record(true, byte, rate, false);
  if (fault_->vanishAfter >= 0 && hostCount_ >= fault_->vanishAfter) {
    output->vanish = true;
    return;
  }
  Board::Step step = board_->Feed(byte);
  if (step.newBaud != 0) baudHistory_.push_back(step.newBaud);
  if (!step.complete) return;

  std::vector<uint8_t> reply = std::move(step.reply);
  if (reply.empty()) return;
  if (step.command == 0x25 && garbageLeft_ > 0) {
    --garbageLeft_;
    reply = {0xF3};
  }
  if (step.command == fault_->wrongCommand) reply[0] = static_cast<uint8_t>(fault_->wrongByte);
  if (step.command == fault_->noiseCommand) reply.insert(reply.begin(), {0x00, 0xFF, 0x55});
  if (step.command == fault_->cutCommand && !cutSilence_) {
    if (reply.size() > static_cast<size_t>(fault_->cutAfter)) reply.resize(static_cast<size_t>(fault_->cutAfter));
    cutSilence_ = true;
  } else if (cutSilence_) {
    reply.clear();
  }
  if (fault_->silent) reply.clear();
  if (fault_->silentAfter >= 0) {
    long allowed = fault_->silentAfter - replyCount_;
    if (allowed < static_cast<long>(reply.size())) reply.resize(static_cast<size_t>(std::max(0L, allowed)));
  }
  replyCount_ += static_cast<long>(reply.size());
  // The reply bytes are recorded as they go out (SendOutput).
  output->bytes = std::move(reply);
  output->slowMs = fault_->slowMs;
  output->piecesMs = fault_->piecesMs;
}

bool Simulator::Pause(int ms) {
  return ms <= 0 || WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

bool Simulator::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return true;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    pollfd fd{stopPipe_[0], POLLIN, 0};
    const int ready = ppoll(&fd, 1, &timeout, nullptr);
    if (ready > 0) return false;
    if (ready < 0 && errno != EINTR) return true;
  }
}

void Simulator::SendOutput(const Output& output) {
  if (output.bytes.empty()) return;
  if (!Pause(output.slowMs)) return;
  const bool paced = options_.wire == Wire::Accurate;
  const auto byteTime = ByteTime(output.baud);
  size_t sent = 0;
  while (sent < output.bytes.size()) {
    size_t count = output.piecesMs >= 0 ? 1 : output.bytes.size() - sent;
    if (paced) {
      // A byte begins no sooner than one byte time after the previous one
      // began, and no sooner than the board has it. Within a reply the
      // deadlines are absolute: the bytes a late wake-up finds due go out
      // together, so the pace does not drift.
      if (sent == 0 || output.piecesMs >= 0) nextOut_ = std::max(nextOut_, std::chrono::steady_clock::now());
      if (!WaitUntil(nextOut_)) return;
      const auto now = std::chrono::steady_clock::now();
      size_t due = 1;
      while (due < count && nextOut_ + byteTime * static_cast<long>(due) <= now) ++due;
      count = due;
    }
    ssize_t n;
    {
      // Recorded as written, under the lock, so that a host that has the
      // bytes finds them in the record too.
      std::lock_guard<std::mutex> lock(mutex_);
      n = write(master_, output.bytes.data() + sent, count);
      for (ssize_t i = 0; i < n; ++i) {
        Record(false, output.bytes[sent + static_cast<size_t>(i)], output.baud, false);
      }
    }
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) {
        pollfd fds[2] = {{master_, POLLOUT, 0}, {stopPipe_[0], POLLIN, 0}};
        poll(fds, 2, 50);
        if (fds[1].revents) return;
        continue;
      }
      return;  // the host went away; the reply is lost with it
    }
    sent += static_cast<size_t>(n);
    if (paced) nextOut_ += byteTime * n;
    if (output.piecesMs >= 0 && sent < output.bytes.size() && !Pause(output.piecesMs)) return;
  }
}

void Simulator::Serve() {
  // The line's pace is kept to the microsecond, not to the default timer
  // slack of 50 microseconds (a byte at 921600 baud takes 11).
  if (options_.wire == Wire::Accurate) prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
  bool hostOpen = false;
  std::chrono::steady_clock::duration idle{};  // empty waits since the last byte
  uint8_t buffer[512];
  for (;;) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    // A command or image transfer stalls when the line stays empty for a
    // second. Only empty waits count: this thread may itself be held up by a
    // busy machine, and bytes that came in meanwhile were on time.
    const auto waitStart = std::chrono::steady_clock::now();
    int ready = poll(fds, 2, 100);
    if (ready < 0 && errno != EINTR) break;
    if (fds[1].revents) break;
    if (ready == 0) {
      idle += std::chrono::steady_clock::now() - waitStart;
      if (idle >= std::chrono::seconds(1)) {
        std::lock_guard<std::mutex> lock(mutex_);
        board_->DropPartial();
      }
      hostOpen = true;  // no hang-up reported: someone has the terminal open
      continue;
    }
    bool hangup = (fds[0].revents & (POLLHUP | POLLERR)) != 0;
    if (fds[0].revents & POLLIN) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) {
        const auto readAt = std::chrono::steady_clock::now();
        idle = {};
        hostOpen = true;
        hangup = false;
        for (ssize_t i = 0; i < n; ++i) {
          if (options_.wire == Wire::Accurate) {
            // The byte is the board's one byte time after the previous one,
            // and after it began to cross (it was here to read).
            int rate;
            {
              std::lock_guard<std::mutex> lock(mutex_);
              rate = board_->BaudRate();
            }
            lastIn_ = std::max(lastIn_, readAt) + ByteTime(rate);
            if (!WaitUntil(lastIn_)) return;
          }
          Output output;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            HandleByte(buffer[i], &output);
          }
          if (output.vanish) {
            std::lock_guard<std::mutex> lock(mutex_);
            vanished_ = true;
            close(master_);
            master_ = -1;
            if (!options_.linkPath.empty()) {
              std::error_code ec;
              std::filesystem::remove(options_.linkPath, ec);
            }
            return;
          }
          SendOutput(output);
        }
        continue;
      }
      if (n < 0 && errno != EIO && errno != EAGAIN && errno != EINTR) break;
      if (n < 0 && errno == EIO) hangup = true;
    }
    if (hangup) {
      if (hostOpen) {
        hostOpen = false;
        std::lock_guard<std::mutex> lock(mutex_);
        ++hostCloses_;
        board_->DropPartial();
        SaveChipState();
      }
      // Nobody has the terminal open; look again shortly.
      if (!Pause(10)) break;
    }
  }
}

}  // namespace boardsim
