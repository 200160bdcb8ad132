// Killing a writer at random moments: a forked child writes a file over and
// over and is sent SIGKILL after a random pause, many times; what the file
// holds after each kill is then checked. Real files, real kills.
//
// The pause is counted from the moment the child is ready to write, not from
// the fork: on a loaded machine (or under the sanitizers) a fork and the
// child's first steps can take longer than many writes, and kills counted
// from the fork then all fall before the first write. The child counts the
// writes it finished in memory shared with the parent, so the parent knows
// after each kill where it fell and can widen the window when the kills keep
// falling before the child got anywhere.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <functional>
#include <iostream>
#include <new>
#include <optional>
#include <random>
#include <string>

namespace common::testing {

// What a killed child did: the writes (or other steps) it counted as
// finished before the kill.
struct KilledChild {
  std::optional<std::string> fault;  // the child could not be run or killed as planned
  long steps = 0;
};

// Forks a child that runs `child(steps)`, which counts each step it finishes
// in `steps` and never returns; once the child says it is ready, waits
// `pause` and sends it SIGKILL. The child's start is waited for without a
// bound of time of its own (a loaded machine can take long to fork); a
// child that dies before it is ready is reported.
inline KilledChild KillChildAfter(std::chrono::microseconds pause,
                                  const std::function<void(std::atomic<long>& steps)>& child) {
  static_assert(std::atomic<long>::is_always_lock_free, "the step count is shared between processes");
  void* shared =
      ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return {"mmap failed", 0};
  auto* steps = new (shared) std::atomic<long>(0);
  int ready[2];
  if (::pipe(ready) != 0) {
    ::munmap(shared, sizeof(std::atomic<long>));
    return {"pipe failed", 0};
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    ::munmap(shared, sizeof(std::atomic<long>));
    return {"fork failed", 0};
  }
  if (pid == 0) {
    ::close(ready[0]);
    const char go = 'r';
    if (::write(ready[1], &go, 1) != 1) ::_exit(1);
    try {
      child(*steps);
    } catch (...) {
    }
    ::_exit(1);
  }
  ::close(ready[1]);
  KilledChild result;
  char go = 0;
  ssize_t got;
  while ((got = ::read(ready[0], &go, 1)) < 0 && errno == EINTR) {
  }
  ::close(ready[0]);
  if (got == 1) {
    // poll() as a sleep of less than a millisecond: usleep is obsolete.
    const auto until = std::chrono::steady_clock::now() + pause;
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - now);
      const timespec wait{0, static_cast<long>(std::min<long long>(left.count(), 999999) * 1000)};
      ::ppoll(nullptr, 0, &wait, nullptr);
    }
  } else {
    result.fault = "the child died before it was ready";
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!result.fault && !WIFSIGNALED(status)) result.fault = "the writer ended by itself";
  result.steps = steps->load();
  ::munmap(shared, sizeof(std::atomic<long>));
  return result;
}

// How long the kills are spread over at first: a few writes as long as one
// takes on this machine now, so that they fall before, during and after the
// writes; 4 ms at least. The loops below widen it where it proves short.
inline std::chrono::microseconds KillSpread(const std::function<void(int)>& write) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) write(i % 2);
  const auto perWrite =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start) / 10;
  return std::max(std::chrono::microseconds(4000), 4 * perWrite);
}

// Kills `kills` children one after the other. Child `kill` runs
// `child(kill)` over and over until it is sent SIGKILL at a random moment
// within `spread` of its start; then `afterKill(kill)` looks at what it left
// and returns what is wrong, if anything. Stops at the first fault and
// returns it.
inline std::optional<std::string> KillChildren(
    int kills, std::chrono::microseconds spread, unsigned seed, const std::function<void(int)>& child,
    const std::function<std::optional<std::string>(int)>& afterKill) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> moment(0, spread.count());
  for (int kill = 0; kill < kills; ++kill) {
    const KilledChild killed =
        KillChildAfter(std::chrono::microseconds(moment(random)), [&](std::atomic<long>& steps) {
          for (;; ++steps) child(kill);
        });
    if (killed.fault) return *killed.fault + " (kill " + std::to_string(kill) + ")";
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
  int kills = 0;                     // kills made in all
};

// The writer replaces the file in turn with its two contents (learnt from
// one write of each) in children killed at random moments; after each kill
// the file must hold one content whole. Each child starts with the content
// the file lacks, so that every child changes it.
//
// At least `kills` kills are made. Where they have not yet left both
// contents, more are made, up to four times as many: a kill that falls
// before the child finished its first write leaves the file as it was, so
// after a few of those in a row the window is doubled (up to two seconds),
// until the kills fall after writes too, however fast or slow the machine is.
inline KillTally KillWhileReplacing(const ReplacedFile& file, int kills = 100, unsigned seed = 15) {
  using std::chrono::microseconds;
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
  microseconds spread = KillSpread([&](int which) { file.write(which); });
  constexpr microseconds kWidest{2'000'000};
  file.write(0);
  std::mt19937 random(seed);
  int opening = 1;
  int beforeFirstWrite = 0;  // kills in a row that fell before the child's first write was done
  const auto bothHeld = [&] { return tally.held[0] > 0 && tally.held[1] > 0; };
  for (; tally.kills < kills || (!bothHeld() && tally.kills < 4 * kills); ++tally.kills) {
    const microseconds pause(std::uniform_int_distribution<long long>(0, spread.count())(random));
    const KilledChild killed = KillChildAfter(pause, [&](std::atomic<long>& steps) {
      for (int which = opening;; which ^= 1, ++steps) file.write(which);
    });
    const std::string after = " (kill " + std::to_string(tally.kills) + ")";
    if (killed.fault) {
      tally.fault = *killed.fault + after;
      return tally;
    }
    const std::string now = file.read();
    if (now != contents[0] && now != contents[1]) {
      tally.fault = std::to_string(now.size()) + " bytes, neither content (" +
                    std::to_string(contents[0].size()) + " or " + std::to_string(contents[1].size()) +
                    " bytes)" + after;
      return tally;
    }
    const int held = now == contents[1] ? 1 : 0;
    ++tally.held[held];
    opening = held ^ 1;
    beforeFirstWrite = killed.steps == 0 ? beforeFirstWrite + 1 : 0;
    if (beforeFirstWrite >= 3 && spread < kWidest) {
      spread = std::min(kWidest, 2 * spread);
      beforeFirstWrite = 0;
    }
  }
  return tally;
}

// KillWhileReplacing, with the file whole after every kill and kills on
// both sides of the writes' last step.
inline void ExpectKillsLeaveOneContentWhole(const ReplacedFile& file, int kills = 100, unsigned seed = 15) {
  const KillTally tally = KillWhileReplacing(file, kills, seed);
  std::cout << tally.kills << " kills; the file held the first content after " << tally.held[0]
            << ", the second after " << tally.held[1] << "\n";
  EXPECT_FALSE(tally.fault) << *tally.fault;
  EXPECT_GT(tally.held[0], 0) << "no kill left the first content in " << tally.kills << " kills";
  EXPECT_GT(tally.held[1], 0) << "no kill left the second content in " << tally.kills << " kills";
}

}  // namespace common::testing
