// Killing a writer at random moments: a forked child writes a file over and
// over and is sent SIGKILL after a random pause, many times; what the file
// holds after each kill is then checked. Real files, real kills.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace common::testing {

// How long the kills are spread over: a few writes as long as one takes on
// this machine now (a loaded machine writes slower), so that they fall
// before, during and after the writes; 4 ms at least.
inline std::chrono::microseconds KillSpread(const std::function<void(int)>& write) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) write(i % 2);
  const auto perWrite =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start) / 10;
  return std::max(std::chrono::microseconds(4000), 4 * perWrite);
}

// Forks `kills` children one after the other. Child `kill` runs `child(kill)`
// until it is sent SIGKILL after a random pause within `spread`; then
// `afterKill(kill)` looks at what it left and returns what is wrong, if
// anything. Stops at the first fault and returns it.
inline std::optional<std::string> KillChildren(
    int kills, std::chrono::microseconds spread, unsigned seed, const std::function<void(int)>& child,
    const std::function<std::optional<std::string>(int)>& afterKill) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> moment(0, spread.count());
  for (int kill = 0; kill < kills; ++kill) {
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
      try {
        for (;;) child(kill);
      } catch (...) {
      }
      ::_exit(1);
    }
    ::usleep(static_cast<useconds_t>(moment(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFSIGNALED(status)) return "the writer ended by itself after kill " + std::to_string(kill);
    if (auto fault = afterKill(kill)) return "after kill " + std::to_string(kill) + ": " + *fault;
  }
  return std::nullopt;
}

// A file that one writer replaces: write(which) puts content `which` (0 or
// 1) into it through the writer under test, read() gives its bytes.
struct ReplacedFile {
  std::function<bool(int which)> write;
  std::function<std::string()> read;
};

struct KillTally {
  std::optional<std::string> fault;  // the first kill that left neither content whole
  int held[2] = {0, 0};              // kills after which the file held content 0, 1
};

// The writer replaces the file in turn with its two contents (learnt from
// one write of each) in children killed at `kills` random moments; after
// each kill the file must hold one content whole. Each child starts with the
// content the file lacks, so that every child changes it.
inline KillTally KillWhileReplacing(const ReplacedFile& file, int kills = 100, unsigned seed = 15) {
  KillTally tally;
  std::string contents[2];
  for (int which : {0, 1}) {
    if (!file.write(which)) {
      tally.fault = "write(" + std::to_string(which) + ") failed before any kill";
      return tally;
    }
    contents[which] = file.read();
  }
  if (contents[0] == contents[1]) {
    tally.fault = "the two writes leave the same content";
    return tally;
  }
  const auto spread = KillSpread([&](int which) { file.write(which); });
  file.write(0);
  int opening = 1;
  tally.fault = KillChildren(
      kills, spread, seed,
      [&](int) {
        for (int which = opening;; which ^= 1) file.write(which);
      },
      [&](int) -> std::optional<std::string> {
        const std::string now = file.read();
        if (now != contents[0] && now != contents[1]) {
          return std::to_string(now.size()) + " bytes, neither content (" + std::to_string(contents[0].size()) +
                 " or " + std::to_string(contents[1].size()) + " bytes)";
        }
        const int held = now == contents[1] ? 1 : 0;
        ++tally.held[held];
        opening = held ^ 1;
        return std::nullopt;
      });
  return tally;
}

// KillWhileReplacing, with the file whole after every kill and kills on
// both sides of the writes' last step.
inline void ExpectKillsLeaveOneContentWhole(const ReplacedFile& file, int kills = 100, unsigned seed = 15) {
  const KillTally tally = KillWhileReplacing(file, kills, seed);
  EXPECT_FALSE(tally.fault) << *tally.fault;
  EXPECT_GT(tally.held[0], 0) << "no kill left the first content";
  EXPECT_GT(tally.held[1], 0) << "no kill left the second content";
}

}  // namespace common::testing
