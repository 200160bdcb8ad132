// Every fixed wait and time-out of the board sequences goes through one Delay
// object, so that sequences run with the real timings in production, scaled
// down in tests, or merely recorded in benchmarks.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace volmar {

class Delay {
 public:
  virtual ~Delay() = default;
  // A fixed wait of the sequence, in milliseconds.
  virtual void Wait(std::chrono::milliseconds ms) = 0;
  // How long an I/O time-out of nominal length really lasts.
  virtual std::chrono::milliseconds Timeout(std::chrono::milliseconds nominal) const {
    return nominal;
  }
  void WaitMs(long long ms) { Wait(std::chrono::milliseconds(ms)); }
};

// Sleeps for the full time.
class RealDelay : public Delay {
 public:
  void Wait(std::chrono::milliseconds ms) override;
};

// Sleeps for a fraction of each wait and of each time-out (never below
// `minimumTimeout`, so that a reply still has time to arrive).
class ScaledDelay : public Delay {
 public:
  explicit ScaledDelay(double factor,
                       std::chrono::milliseconds minimumTimeout = std::chrono::milliseconds(200))
      : factor_(factor), minimumTimeout_(minimumTimeout) {}
  void Wait(std::chrono::milliseconds ms) override;
  std::chrono::milliseconds Timeout(std::chrono::milliseconds nominal) const override;

 private:
  double factor_;
  std::chrono::milliseconds minimumTimeout_;
};

// Does not sleep; adds up what the sequence asked for. Time-outs stay nominal.
class RecordingDelay : public Delay {
 public:
  void Wait(std::chrono::milliseconds ms) override;
  long long TotalMs() const { return totalMs_.load(); }
  long long Count() const { return count_.load(); }
  void Reset() {
    totalMs_ = 0;
    count_ = 0;
  }

 private:
  std::atomic<long long> totalMs_{0};
  std::atomic<long long> count_{0};
};

// The process-wide delay object (RealDelay unless replaced).
Delay& CurrentDelay();
// Replaces the process-wide delay object; returns the previous one. The object
// must outlive its use. Passing nullptr restores the real delay.
Delay* SetCurrentDelay(Delay* delay);

}  // namespace volmar
