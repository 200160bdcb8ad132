// Helpers of the end-to-end runs: files, the Intel HEX a linker writes, a
// child process with its own environment and folder, and a boardsim process
// serving a chip on a pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Starts `argv` with the given environment additions in `dir`, output into
// `output`; returns the pid. The child has no display unless `setEnv` gives
// one.
// With `ownGroup` the program leads a process group of its own (its pid is
// the group id), as a shell's job or a supervised service does.
inline pid_t Spawn(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& output,
            const std::vector<std::string>& setEnv, bool ownGroup = false) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
        entry.starts_with("QT_QPA_PLATFORM=") || entry.starts_with("XDG_CONFIG_HOME="))
      continue;
    env.push_back(entry);
  }
  env.insert(env.end(), setEnv.begin(), setEnv.end());
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::string dirText = dir.string();
  const std::string outText = output.string();

  const pid_t pid = fork();
  if (pid == 0) {
    if (ownGroup) setpgid(0, 0);
    const int fd = open(outText.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || chdir(dirText.c_str()) != 0) _exit(126);
    dup2(fd, 1);
    dup2(fd, 2);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// Waits for `pid`; gives up (and kills it) after `limit`. Returns the exit
// status, or -1 when it did not end by itself.
inline int WaitFor(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (true) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(20ms);
  }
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
    std::vector<std::string> argv = {BOARDSIM_EXECUTABLE, "--chip", chip, "--state",
                                     state_.string(), "--link", link_.string()};
    if (!fault.empty()) {
      argv.push_back("--fault");
      argv.push_back(fault);
    }
    argv.insert(argv.end(), more.begin(), more.end());
    output_ = dir / "boardsim.out";
    pid_ = Spawn(argv, dir, output_, {});
    for (int i = 0; i < 500; ++i) {
      if (ReadFile(output_).find("ready ") != std::string::npos) return true;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // Ends the board; its memories are then complete in the state folder.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    WaitFor(pid_, 20s);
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
