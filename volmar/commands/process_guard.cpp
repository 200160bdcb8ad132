#include "volmar/commands/process_guard.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "volmar/core/progress.h"

namespace volmar {
namespace {

std::atomic<bool> guarded{false};
std::atomic<bool> stopRequested{false};

// The operation a guarded run is waiting for; the watching thread cancels it.
std::mutex currentMutex;
CProgressDlg* current = nullptr;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kStopSignals) sigaddset(&set, s);
  return set;
}

void OpenNullOntoClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null < 0) continue;
    if (null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

// Ends the process by `signal` as if nothing had taken it.
[[noreturn]] void DieBy(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

void WatchSignals() {
  const sigset_t set = StopSignalSet();
  for (;;) {
    int signal = 0;
    if (::sigwait(&set, &signal) != 0) continue;
    if (!guarded.load() || stopRequested.exchange(true)) DieBy(signal);
    char line[96];
    const int n = std::snprintf(line, sizeof line,
                                "volmar: %s received, stopping the run\n", ::strsignal(signal));
    if (n > 0) (void)!::write(2, line, static_cast<size_t>(n));
    std::lock_guard lock(currentMutex);
    if (current) current->Cancel();
  }
}

}  // namespace

std::string UnpassableArguments(int argc, const char* const* argv) {
  if (argc >= 2 && std::strchr(argv[1], '"'))
    return "volmar: the project path holds a double quote (\"), which cannot be passed on: "
           "the command line carries the path inside double quotes. Rename the file or folder.";
  return {};
}

std::optional<int> PrepareProcess(int argc, char** argv) {
  OpenNullOntoClosedStandardDescriptors();
  ::signal(SIGPIPE, SIG_IGN);
  const std::string refusal = UnpassableArguments(argc, argv);
  if (!refusal.empty()) {
    std::fprintf(stderr, "%s\n", refusal.c_str());
    return 2;
  }
  // Every thread made from here on inherits the block, so the signals reach
  // only the watcher and never interrupt a read of the serial port.
  const sigset_t set = StopSignalSet();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(WatchSignals).detach();
  return std::nullopt;
}

bool StopRequested() { return stopRequested.load(); }

GuardedConsoleUi::GuardedConsoleUi() { guarded.store(true); }

GuardedConsoleUi::~GuardedConsoleUi() { guarded.store(false); }

Answer GuardedConsoleUi::Message(const MessageBox& box) {
  if (!StopRequested()) return ConsoleUi::Message(box);
  ConsoleUi nobody(stderr, nullptr);
  return nobody.Message(box);
}

std::optional<std::filesystem::path> GuardedConsoleUi::ChooseFile(const FileDialog& dialog) {
  if (!StopRequested()) return ConsoleUi::ChooseFile(dialog);
  ConsoleUi nobody(stderr, nullptr);
  return nobody.ChooseFile(dialog);
}

std::optional<std::string> GuardedConsoleUi::AskLoadAddress(const std::string& initialText) {
  if (!StopRequested()) return ConsoleUi::AskLoadAddress(initialText);
  ConsoleUi nobody(stderr, nullptr);
  return nobody.AskLoadAddress(initialText);
}

int GuardedConsoleUi::RunOperation(CProgressDlg& operation) {
  {
    std::lock_guard lock(currentMutex);
    if (StopRequested()) return kResultCancelled;
    current = &operation;
  }
  const int result = ConsoleUi::RunOperation(operation);
  std::lock_guard lock(currentMutex);
  current = nullptr;
  return result;
}

}  // namespace volmar
