// Busy time of the chip models.
//
// A real chip is busy for a few milliseconds after a write or an erase. The
// host either polls for the end (status register, data polling) or waits long
// enough before its next instruction. Two models of that time:
//
// - Strict (the default): a busy period lasts the part's write-cycle time on
//   the clock. Status polls answer busy until it has passed, and any other
//   instruction that arrives meanwhile is ignored, as the parts ignore
//   everything but a status read during a write cycle. A host that forgot a
//   wait, or waits less than the part needs, fails against it.
// - Lenient: for tests that record the host's waits instead of sleeping them.
//   A period lasts a number of polls, and ends as soon as the host sends
//   something other than a poll, because a host that does not poll is taken
//   to have waited the datasheet time.
//
// Injected faults count polls in both models: a forced period (the slow chip
// of Chip::SetBusyPolls) ignores everything but polls until it has run out,
// a lagging one (Chip::SetLateBusyPolls) first answers one poll with ready,
// and a stuck chip (Chip::SetStuckBusy) never gets ready at all.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "boardsim/chip.h"

namespace boardsim {

// The timed busy periods the models start, and the byte delays the board
// waits out after a write when it does not poll (Chip::Settle), for a
// measurement that wants the time the chips and the host's own prescribed
// delays imposed on a sequence (the benchmark of the sequences' floor).
// Nothing is kept unless a log is installed; one log for the process.
class BusyLog {
 public:
  using Clock = std::chrono::steady_clock;
  struct Period {
    Clock::time_point start;
    std::chrono::microseconds length;
    bool settle;  // the board's byte delay, not the chip's own cycle
  };
  void Add(Clock::time_point start, std::chrono::microseconds length, bool settle = false) {
    std::lock_guard<std::mutex> lock(mutex_);
    periods_.push_back({start, length, settle});
  }
  std::vector<Period> Periods() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return periods_;
  }
  // The log every busy period goes to from now on (nullptr: none).
  static void Install(BusyLog* log) { installed_ = log; }
  static BusyLog* Installed() { return installed_; }

 private:
  mutable std::mutex mutex_;
  std::vector<Period> periods_;
  static inline std::atomic<BusyLog*> installed_{nullptr};
};

// How long one kind of work keeps a chip busy: in status polls for the
// lenient model, on the clock for the strict one.
struct Work {
  int polls;
  std::chrono::microseconds cycle;
};

class BusyCounter {
 public:
  using Clock = std::chrono::steady_clock;

  // A write or erase starts: busy for `cycle` (strict) or `natural` polls
  // (lenient), or for `forced` polls when that is above 0 (a slow chip), or
  // for ever when `stuck`. A `late` period first answers one poll with ready
  // and then lasts `late` polls, held off like a forced one; it takes the
  // place of the natural and forced lengths.
  void Start(Timing timing, std::chrono::microseconds cycle, int natural, int forced, bool stuck,
             int late = 0) {
    stuck_ = stuck;
    lagging_ = !stuck && late > 0;
    forced_ = !stuck && (forced > 0 || lagging_);
    timed_ = !stuck && !forced_ && timing == Timing::Strict;
    deadline_ = Clock::now() + cycle;
    if (timed_) {
      if (BusyLog* log = BusyLog::Installed()) log->Add(deadline_ - cycle, cycle);
    }
    remaining_ = stuck ? 1 : (lagging_ ? late : (forced > 0 ? forced : (timed_ ? 0 : natural)));
  }
  bool Busy() const { return stuck_ || remaining_ > 0 || InCycle(); }
  // The host polls: true while the chip still reports busy at this poll.
  bool Poll() {
    if (stuck_) return true;
    if (timed_) return InCycle();
    if (lagging_) {
      lagging_ = false;
      return false;
    }
    if (remaining_ <= 0) return false;
    --remaining_;
    return true;
  }
  // Any other instruction arrives: true when the chip must ignore it. In the
  // strict model that is so for the whole write cycle. In the lenient one a
  // natural period is over by now and a forced or stuck one is not. Chips
  // without a status register pass `counts`: for them every instruction is a
  // poll, as it is the only clock they see.
  bool HoldsOff(bool counts = false) {
    if (stuck_) return true;
    if (timed_) return InCycle();
    if (remaining_ <= 0) return false;
    if (forced_) {
      if (counts) --remaining_;
      return true;
    }
    remaining_ = 0;
    return false;
  }
  // True while a timed write cycle runs (strict model only): memory reads
  // then answer as the part does during its own write, not with the data.
  bool InCycle() const { return timed_ && Clock::now() < deadline_; }
  void Clear() {
    remaining_ = 0;
    lagging_ = false;
    forced_ = false;
    stuck_ = false;
    timed_ = false;
  }

 private:
  int remaining_ = 0;
  bool forced_ = false;
  bool stuck_ = false;
  bool lagging_ = false;
  bool timed_ = false;
  Clock::time_point deadline_{};
};

}  // namespace boardsim
