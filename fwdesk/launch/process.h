// Starting the programmers: a child process from an argument vector, with a
// working folder, the parent's environment and no inherited descriptors
// beyond the standard three, and a bounded wait for it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fwdesk {

struct StartRequest {
  // argv[0] is the program: a path, or a bare name looked up on the PATH.
  std::vector<std::string> argv;
  std::filesystem::path workingFolder;
  // When set, standard input comes from /dev/null and standard output and
  // error go to this file (created or emptied); otherwise the child shares
  // the parent's three standard streams.
  std::optional<std::filesystem::path> output;
  // Variables of the parent's environment the child does not get.
  std::vector<std::string> withoutVariables;
};

struct StartedProcess {
  pid_t pid = -1;   // > 0 when the child runs
  int error = 0;    // errno of a failed start
  bool Started() const { return pid > 0; }
};

StartedProcess StartProcess(const StartRequest& request);

// A wait status that is neither an exit nor a signal: the child's end was
// seen, but not how (it was reaped elsewhere).
inline constexpr int kUnknownStatus = 0xFFFF;

// Waits until the child ends, at most `limit`. Returns its wait status when it
// ended within the limit (it is then reaped); nullopt when it still runs, and
// it stays the caller's to follow (Ended) or to leave (Release).
std::optional<int> WaitAtMost(pid_t pid, std::chrono::milliseconds limit);

// The child's wait status when it has ended (it is then reaped), without
// waiting; nullopt while it runs.
std::optional<int> Ended(pid_t pid);

// Leaves a running child to run on its own (reaped in the background).
void Release(pid_t pid);

// The executable file `name` on the PATH; nullopt when none.
std::optional<std::filesystem::path> FindOnPath(const std::string& name);

}  // namespace fwdesk
