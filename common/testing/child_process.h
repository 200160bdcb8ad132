// Child processes of the tests: started with their output in a file, waited
// for within a bound, stopped, their exit status read. Header-only, since
// the tests of every folder use it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace common::testing {

struct ChildLaunch {
  std::vector<std::string> args;           // args[0] is looked up on PATH when it has no slash
  std::vector<std::string> environment{};  // "NAME=value" set, "NAME" removed, over this process's
  std::filesystem::path folder = ".";      // where it runs
  std::filesystem::path output{};          // standard output, and error unless `errors`; empty: /dev/null
  int keepOpen = -1;                       // a descriptor the child keeps (not closed on exec)
  std::filesystem::path errors{};          // standard error apart from the output; empty: with it
  std::filesystem::path input{};           // standard input, read and written (a terminal); empty: /dev/null
  bool cleanEnvironment = false;           // `environment` alone, nothing of this process's
  bool ownGroup = false;                   // leads a process group of its own (its pid is the group id)
  int outputDescriptor = -1;               // in place of `output`: a descriptor of the caller's (a pipe)
};

// Starts the child; -1 when it cannot be started. Everything the child needs
// is prepared before fork(), so a process with threads may call it. The
// child is sent SIGTERM when the thread that started it ends.
inline pid_t StartChild(const ChildLaunch& child) {
  std::vector<std::string> environment;
  for (char** e = environ; *e && !child.cleanEnvironment; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& change : child.environment)
      replaced = replaced || change.substr(0, change.find('=')) == name;
    if (!replaced) environment.push_back(entry);
  }
  for (const auto& change : child.environment)
    if (change.find('=') != std::string::npos) environment.push_back(change);
  std::vector<char*> argv, envp;
  for (const auto& a : child.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The standard descriptors are opened here; the child only moves them.
  const auto openToWrite = [](const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  };
  const int in = child.input.empty() ? ::open("/dev/null", O_RDONLY | O_CLOEXEC)
                                     : ::open(child.input.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  const int out = child.outputDescriptor >= 0 ? -1
                  : openToWrite(child.output.empty() ? std::filesystem::path("/dev/null") : child.output);
  const int err = child.errors.empty() ? -1 : openToWrite(child.errors);
  const int toOutput = child.outputDescriptor >= 0 ? child.outputDescriptor : out;
  const int toErrors = child.errors.empty() ? toOutput : err;
  const auto closeOwn = [&] {
    for (const int fd : {in, out, err})
      if (fd >= 0) ::close(fd);
  };
  if (in < 0 || toOutput < 0 || toErrors < 0 || child.args.empty()) {
    closeOwn();
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A child ends with the test that started it, also when the test dies.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (child.ownGroup) ::setpgid(0, 0);
    if (::dup2(in, 0) < 0 || ::dup2(toOutput, 1) < 0 || ::dup2(toErrors, 2) < 0 ||
        ::chdir(child.folder.c_str()) != 0)
      ::_exit(126);
    if (child.keepOpen >= 0) ::fcntl(child.keepOpen, F_SETFD, 0);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // Also here, so that the group is there before this process signals it.
  if (pid > 0 && child.ownGroup) ::setpgid(pid, pid);
  closeOwn();
  return pid;
}

// The exit status as a shell gives it (128 + the signal for a killed one).
inline int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// The child's exit status once it has ended, nothing while it runs. Reaps it.
// -1 for a pid that is no child of this process (or no more: reaped already).
inline std::optional<int> ChildEnded(pid_t pid) {
  if (pid <= 0) return -1;  // waitpid would take any child for it
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r == 0) return std::nullopt;
  return r == pid ? ExitStatus(status) : -1;
}

// Waits for the child to end at most `limit`; the exit status, or nothing
// when it still runs.
inline std::optional<int> WaitForChild(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto status = ChildEnded(pid)) return status;
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Waits for the child to end however long it takes (a program a person
// closes); the exit status, -1 for a pid that is no child of this process.
inline int WaitUntilEnded(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  return r == pid ? ExitStatus(status) : -1;
}

// Waits at most `limit` for the child to end, and kills it when it has not.
// The exit status, or -1 when it had to be killed.
inline int WaitOrKill(pid_t pid, std::chrono::milliseconds limit) {
  if (auto status = WaitForChild(pid, limit)) return *status;
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return -1;
}

// Sends `signal`, waits at most `limit` for the end, then kills it. The
// exit status, or -1 when it had to be killed.
inline int StopChild(pid_t pid, int signal, std::chrono::milliseconds limit) {
  if (pid <= 0) return -1;
  if (auto status = ChildEnded(pid)) return *status;  // never signal a pid that may be another's now
  ::kill(pid, signal);
  return WaitOrKill(pid, limit);
}

// Waits at most `limit` until the file `output` of a running child holds
// `text`, as a server says that it is ready. False when the child ended
// first (it is then reaped) or the time ran out (it still runs).
inline bool WaitForOutput(pid_t pid, const std::filesystem::path& output, std::string_view text,
                          std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::ifstream file(output, std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (written.find(text) != std::string::npos) return true;
    if (ChildEnded(pid) || std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Runs `job` in a forked child and returns the text it returned (an
// exception it threw as "exception: " and its message). The child never
// returns into the test: it ends when the job does. A failed fork, or a
// child that died before it could report, gives a text that says so.
inline std::string RunInChild(const std::function<std::string()>& job) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return "fork failed";
  }
  if (pid == 0) {
    ::close(pipeFds[0]);
    std::string report;
    try {
      report = job();
    } catch (const std::exception& error) {
      report = std::string("exception: ") + error.what();
    }
    for (std::size_t at = 0; at < report.size();) {
      const ssize_t n = ::write(pipeFds[1], report.data() + at, report.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string report;
  char block[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], block, sizeof block)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    report.append(block, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return report;
}

}  // namespace common::testing
