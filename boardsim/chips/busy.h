// Busy time of the chip models, counted in polls instead of milliseconds.
//
// A real chip is busy for a few milliseconds after a write or an erase. The
// host either polls for the end (status register, data polling) or simply
// waits long enough before its next instruction. The models copy both: a
// busy period lasts a number of polls, and an ordinary (natural) period also
// ends as soon as the host sends something other than a poll, because a host
// that does not poll has waited the datasheet time. A forced period (the
// injected slow chip of Chip::SetBusyPolls) behaves like the part when it is
// slower than the host thinks: it ignores everything but polls until it has
// run out. A stuck chip (Chip::SetStuckBusy) never gets ready at all.
#pragma once

namespace boardsim {

class BusyCounter {
 public:
  // A write or erase starts: busy for `natural` polls, or for `forced` polls
  // when that is above 0 (a slow chip), or for ever when `stuck`.
  // A `late` period (a busy bit that lags, Chip::SetLateBusyPolls) first
  // answers one poll with ready and then lasts `late` polls, held off like a
  // forced one; it takes the place of the natural and forced lengths.
  void Start(int natural, int forced, bool stuck, int late = 0) {
    stuck_ = stuck;
    lagging_ = !stuck && late > 0;
    forced_ = !stuck && (forced > 0 || lagging_);
    remaining_ = stuck ? 1 : (lagging_ ? late : (forced > 0 ? forced : natural));
  }
  bool Busy() const { return stuck_ || remaining_ > 0; }
  // The host polls: true while the chip still reports busy at this poll.
  bool Poll() {
    if (stuck_) return true;
    if (lagging_) {
      lagging_ = false;
      return false;
    }
    if (remaining_ <= 0) return false;
    --remaining_;
    return true;
  }
  // Any other instruction arrives. A natural busy period is over by now; a
  // forced or stuck one is not, and the chip must ignore the instruction
  // (returns true then). Chips without a status register pass `counts`: for
  // them every instruction is a poll, as it is the only clock they see.
  bool HoldsOff(bool counts = false) {
    if (stuck_) return true;
    if (remaining_ <= 0) return false;
    if (forced_) {
      if (counts) --remaining_;
      return true;
    }
    remaining_ = 0;
    return false;
  }
  void Clear() {
    remaining_ = 0;
    lagging_ = false;
    forced_ = false;
    stuck_ = false;
  }

 private:
  int remaining_ = 0;
  bool forced_ = false;
  bool stuck_ = false;
  bool lagging_ = false;
};

}  // namespace boardsim
