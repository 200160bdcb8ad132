#include "volmar/commands/process_guard.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "volmar/core/progress.h"

namespace volmar {
namespace {

std::atomic<int> guards{0};
std::atomic<bool> stopRequested{false};

// Signals that arrive together are one request to stop. A supervisor (timeout,
// a shell, a service manager) signals the process and then its whole process
// group, so the same request arrives twice within microseconds; taking the
// second one for an operator's "stop now" killed the run before it left
// programming mode and left the board stuck. A further signal therefore counts
// as insisting only when it comes a clear interval after the first one was
// taken: by then the first was seen and its clean-up (cancel, leave
// programming mode, close the port) is under way, and a person who presses
// Ctrl+C again a second later plainly does not want to wait for it.
constexpr long long kInsistAfterNs = 1'000'000'000;
// When the stop request was taken (monotonic clock, ns); 0 while none was.
std::atomic<long long> stopTakenAt{0};
static_assert(std::atomic<long long>::is_always_lock_free, "used in a signal handler");

long long MonotonicNs() {  // async-signal-safe
  timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::max(1LL, static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
}

// The operation a guarded run is waiting for, which the watching thread
// cancels, and what it does then.
std::mutex currentMutex;
Operation* current = nullptr;
std::function<void()> stopAction;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler only notes the signal and wakes the watching thread through a
// pipe; the signal mask is never changed, so programs this one starts get the
// usual signals.
int wakePipe[2] = {-1, -1};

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

void EndAsIfNotTaken(int signal) {
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void OnStopSignal(int signal) {
  if (guards.load() == 0) return EndAsIfNotTaken(signal);  // outside a guarded run
  const int saved = errno;
  const long long now = MonotonicNs();
  long long taken = 0;
  if (stopTakenAt.compare_exchange_strong(taken, now)) {
    stopRequested.store(true);
    const char byte = static_cast<char>(signal);
    (void)!::write(wakePipe[1], &byte, 1);
  } else if (now - taken >= kInsistAfterNs) {
    return EndAsIfNotTaken(signal);  // the operator insists
  }
  // else: the same request delivered once more (process and group); the
  // clean-up goes on.
  errno = saved;
}

void WatchSignals() {
  for (;;) {
    char byte = 0;
    const ssize_t n = ::read(wakePipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    char line[96];
    const int length = std::snprintf(line, sizeof line, "volmar: %s received, stopping the run\n",
                                     ::strsignal(byte));
    if (length > 0) (void)!::write(2, line, static_cast<size_t>(length));
    std::lock_guard lock(currentMutex);
    if (current) current->Cancel();
    if (stopAction) stopAction();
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
  if (::pipe2(wakePipe, O_CLOEXEC) != 0) return std::nullopt;
  std::thread(WatchSignals).detach();
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int s : kStopSignals) ::sigaction(s, &action, nullptr);
  return std::nullopt;
}

bool StopRequested() { return stopRequested.load(); }

StopGuard::StopGuard(std::function<void()> onStop) {
  std::lock_guard lock(currentMutex);
  if (onStop) stopAction = std::move(onStop);
  ++guards;
}

StopGuard::~StopGuard() {
  std::lock_guard lock(currentMutex);
  stopAction = nullptr;
  --guards;
}

int RunGuarded(Operation& operation, const std::function<int()>& run) {
  {
    std::lock_guard lock(currentMutex);
    if (StopRequested()) return kResultCancelled;
    current = &operation;
  }
  const int result = run();
  std::lock_guard lock(currentMutex);
  current = nullptr;
  return result;
}

GuardedConsoleUi::GuardedConsoleUi() = default;

GuardedConsoleUi::~GuardedConsoleUi() = default;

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

int GuardedConsoleUi::RunOperation(Operation& operation) {
  return RunGuarded(operation, [&] { return ConsoleUi::RunOperation(operation); });
}

}  // namespace volmar
