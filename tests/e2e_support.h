// Helpers of the end-to-end runs: files, the Intel HEX a linker writes, a
// child process without this process's display, and a boardsim process
// serving a chip on a pseudo-terminal.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/child_process.h"
#include "common/testing/test_image.h"

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
  const std::string s = ReadFile(path);
  return {s.begin(), s.end()};
}

inline void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

// Intel HEX with 16-byte data records, an extended-address record at each
// 64 KiB step and CR LF line ends, as linkers write it.
inline std::string IntelHex(const std::vector<uint8_t>& data) {
  std::string out;
  auto record = [&](uint16_t address, uint8_t type, const uint8_t* bytes, size_t n) {
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X%02X", static_cast<unsigned>(n), address,
                  type);
    out += head;
    unsigned sum = static_cast<unsigned>(n) + (address >> 8) + (address & 0xFF) + type;
    for (size_t i = 0; i < n; ++i) {
      char b[3];
      std::snprintf(b, sizeof b, "%02X", bytes[i]);
      out += b;
      sum += bytes[i];
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    out += tail;
  };
  for (size_t at = 0; at < data.size(); at += 16) {
    if (at % 0x10000 == 0 && at > 0) {
      const size_t segment16 = at >> 4;  // segment base, in 16-byte paragraphs
      const uint8_t segment[2] = {static_cast<uint8_t>(segment16 >> 8),
                                  static_cast<uint8_t>(segment16)};
      record(0, 0x02, segment, 2);
    }
    const size_t n = std::min<size_t>(16, data.size() - at);
    record(static_cast<uint16_t>(at & 0xFFFF), 0x00, data.data() + at, n);
  }
  record(0, 0x01, nullptr, 0);
  return out;
}

using common::testing::TestImage;

struct Result {
  int exitStatus = -1;
  std::string console;  // standard output and standard error together
};

using common::testing::WaitOrKill;

// Starts `argv` in `dir`, output into `output`, with the environment changes
// `setEnv` ("NAME=value" set, "NAME" removed); returns the pid. The child has
// no display and no profile folder of this process unless `setEnv` gives one.
// With `ownGroup` the program leads a process group of its own (its pid is
// the group id), as a shell's job or a supervised service does.
inline pid_t Spawn(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& output,
                   const std::vector<std::string>& setEnv, bool ownGroup = false) {
  common::testing::ChildLaunch launch{
      argv, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME"}, dir, output};
  launch.environment.insert(launch.environment.end(), setEnv.begin(), setEnv.end());
  launch.ownGroup = ownGroup;
  return common::testing::StartChild(launch);
}

// One boardsim process serving `chip` on a pseudo-terminal linked at
// `link`, its chip kept in `state`.
class BoardProcess {
 public:
  bool Start(const fs::path& dir, const std::string& chip, const std::string& fault,
             const std::vector<std::string>& more = {}) {
    state_ = dir / "chip";
    link_ = dir / "ttyBoard";
    fs::create_directories(state_);
    std::vector<std::string> argv = {BOARDSIM_EXECUTABLE, "--chip", chip, "--state", state_.string(),
                                     "--link", link_.string(), "--wire", "instant"};
    if (!fault.empty()) {
      argv.push_back("--fault");
      argv.push_back(fault);
    }
    argv.insert(argv.end(), more.begin(), more.end());
    output_ = dir / "boardsim.out";
    pid_ = Spawn(argv, dir, output_, {});
    if (common::testing::WaitForOutput(pid_, output_, "ready ", 10s)) return true;
    Stop();
    return false;
  }
  // Ends the board; its memories are then complete in the state folder.
  void Stop() {
    common::testing::StopChild(pid_, SIGTERM, 20s);
    pid_ = -1;
  }
  ~BoardProcess() { Stop(); }

  const fs::path& Link() const { return link_; }
  std::vector<uint8_t> Flash() const { return ReadBytes(state_ / "flash.bin"); }
  std::vector<uint8_t> Eeprom() const { return ReadBytes(state_ / "eeprom.bin"); }
  std::string Output() const { return ReadFile(output_); }

 private:
  pid_t pid_ = -1;
  fs::path state_, link_, output_;
};

}  // namespace e2e
