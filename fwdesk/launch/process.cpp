/*
 * Starts programs through posix_spawn and reaps them once they end. StartProcess turns a
 * StartRequest into argument and environment arrays, sets the child's working folder, output file,
 * closed descriptors and own process group, then fills StartedProcess with either a pid or an
 * error code. WaitAtMost, Ended and Release all reap through Reap, which loops on waitpid, so a
 * child handed to one of them leaves no zombie. FindOnPath looks up an executable regular file
 * along PATH for callers that must know beforehand whether a program exists.
 */
#include "fwdesk/launch/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <thread>

// Read directly so the child's environment can be copied with the requested variables left out.
extern char** environ;

namespace fwdesk {

namespace {

// posix_spawn's two attribute objects, destroyed on every path out.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t* Actions() { return &actions_; }
  posix_spawnattr_t* Attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// The child's wait status once it has ended (it is then reaped); nullopt
// while it runs (WNOHANG). A pid that is not, or no longer, our child counts
// as ended, its status unknown.
std::optional<int> Reap(pid_t pid, int options) {
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, options);
    if (r == pid) return status;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return kUnknownStatus;
    // waitpid returns 0 only under WNOHANG, while the child still runs; a negative result other
    // than EINTR means the pid is no child of ours.
    return std::nullopt;
  }
}

}  // namespace

StartedProcess StartProcess(const StartRequest& request) {
  StartedProcess started;
  // An empty argument list or program name is reported as ENOENT without calling posix_spawn.
  if (request.argv.empty() || request.argv.front().empty()) {
    started.error = ENOENT;
    return started;
  }
  SpawnSetup setup;
  auto* actions = setup.Actions();
  int error = 0;
  if (!request.workingFolder.empty())
    error = posix_spawn_file_actions_addchdir_np(actions, request.workingFolder.c_str());
  if (!error && request.output) {
    // With an output file, stdin reads /dev/null, stdout truncates the file, and stderr is
    // duplicated onto stdout so both streams land in one file; the dup2 must follow the open of
    // descriptor 1.
    error = posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
    if (!error)
      error = posix_spawn_file_actions_addopen(actions, 1, request.output->c_str(),
                                               O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!error) error = posix_spawn_file_actions_adddup2(actions, 1, 2);
  }
  // The child gets nothing of ours but the standard streams (no database
  // file, no serial port, no window-system socket).
  if (!error) error = posix_spawn_file_actions_addclosefrom_np(actions, 3);
  // A child of its own process group: a Ctrl+C meant for the station does
  // not end a programming run.
  if (!error) error = posix_spawnattr_setflags(setup.Attributes(), POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's own pid its process group id.
  if (!error) error = posix_spawnattr_setpgroup(setup.Attributes(), 0);
  if (error) {
    started.error = error;
    return started;
  }

  std::vector<char*> argv;
  argv.reserve(request.argv.size() + 1);
  for (const auto& arg : request.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::vector<char*> environment;
  // An entry is matched by its name up to '='; an entry without '=' is compared whole.
  for (char** variable = environ; *variable; ++variable) {
    const std::string_view entry(*variable);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool dropped = false;
    for (const auto& without : request.withoutVariables) dropped = dropped || name == without;
    if (!dropped) environment.push_back(*variable);
  }
  environment.push_back(nullptr);

  const std::string& program = request.argv.front();
  // Only a bare name such as "volmar" is searched on PATH; "./volmar" or "/usr/bin/x" is run as
  // given.
  const bool bareName = program.find('/') == std::string::npos;
  pid_t pid = -1;
  error = bareName ? posix_spawnp(&pid, program.c_str(), actions, setup.Attributes(), argv.data(),
                                  environment.data())
                   : posix_spawn(&pid, program.c_str(), actions, setup.Attributes(), argv.data(),
                                 environment.data());
  if (error) {
    started.error = error;
    return started;
  }
  started.pid = pid;
  return started;
}

std::optional<int> WaitAtMost(pid_t pid, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  // Steady clock: a change of the wall clock neither shortens nor lengthens the wait. A 5000 ms
  // limit polls about 500 times, the last sleep cut to the deadline.
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (const auto status = Reap(pid, WNOHANG)) return status;
    const auto now = Clock::now();
    if (now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(std::chrono::milliseconds(10), deadline - now));
  }
}

// Once a child has been reaped, a later call for the same pid gets kUnknownStatus.
std::optional<int> Ended(pid_t pid) { return Reap(pid, WNOHANG); }

void Release(pid_t pid) {
  // A pid of 0 or -1 would make waitpid wait for any child, so it is skipped.
  if (pid <= 0) return;
  // The detached thread blocks in waitpid until the child ends, reaping it without holding the
  // caller.
  std::thread([pid] { Reap(pid, 0); }).detach();
}

std::optional<std::filesystem::path> FindOnPath(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // An empty PATH entry, as in a leading colon or "::", stands for the current folder.
    if (dir.empty()) dir = ".";
    const std::filesystem::path candidate = std::filesystem::path(dir) / name;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace fwdesk
