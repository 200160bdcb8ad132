// The base of every long chip operation (program, read, verify, blank check,
// DataFlash erase, board firmware update).
//
// An operation supplies Run(), which talks to the board on a worker thread,
// reports progress with SetupProgress/StepProgress and polls CancelRequested()
// between blocks. The user-interface side starts it with Start(), watches Done()
// (a 150 ms tick in the windows), may call Cancel(), and reads the result with
// Finish(). The progress window itself belongs to the UI layer; it reads what to
// show from Snapshot() or listens through a ProgressListener.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace volmar {

// Results of Run as the callers read them.
enum OperationResult : int {
  kResultSuccess = 0,
  kResultCancelled = 1,
  kResultSpecialFailure = 100,  // 0x1B to a data chunk; a Flash that is not blank
  kResultFailure = -1,
  kResultNoThread = 2,
  kResultCancelAfterEnd = 3,
};

struct ProgressSnapshot {
  std::string caption;      // e.g. "Program"
  std::string line;         // e.g. "Programming Flash"
  int percent = 0;          // bar position 0..100
  std::string percentText;  // "%d%% completed", empty until the first step
  bool cancelVisible = true;
  unsigned serial = 0;      // grows with every visible change
};

// Observes progress from the worker thread (called synchronously there).
class ProgressListener {
 public:
  virtual ~ProgressListener() = default;
  virtual void OnSetupProgress(long long /*total*/, const std::string& /*caption*/,
                               const std::string& /*line*/) {}
  // Called for every StepProgress, before the percentage throttle.
  virtual void OnStep(long long /*index*/) {}
  // Called when the shown percentage changes.
  virtual void OnPercent(int /*percent*/, const std::string& /*text*/) {}
};

class Operation {
 public:
  Operation();
  virtual ~Operation();
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // The operation body, run once on the worker thread.
  virtual int Run() = 0;

  // --- called by Run on the worker ---
  void SetupProgress(long long total, const std::string& caption, const std::string& line);
  void StepProgress(long long index);
  bool CancelRequested() const { return cancelRequested_.load(std::memory_order_acquire); }

  // --- called on the user-interface side ---
  // Creates the worker thread at raised priority where the system allows it.
  // Returns false when no thread could be made; the result is then 2.
  bool Start();
  bool Done() const { return done_.load(std::memory_order_acquire); }
  // The Cancel button (or Esc): asks Run to stop; result 3 until Run returns.
  void Cancel();
  bool CancelledByUser() const { return cancelledByUser_.load(std::memory_order_acquire); }
  // Waits for the worker and returns the result (the window's modal result).
  int Finish();
  int Result() const { return result_.load(std::memory_order_acquire); }

  // Runs the whole life cycle on the calling thread's behalf: Start, wait with a
  // tick every `tickMs`, Finish. `onTick` runs on the calling thread while the
  // worker works (a console progress line, a scripted Cancel).
  template <class Tick>
  int RunModal(Tick&& onTick, int tickMs = 150);

  ProgressSnapshot Snapshot() const;
  void SetListener(ProgressListener* listener) { listener_ = listener; }
  // The firmware update hides the Cancel button.
  void HideCancel();
  bool CancelVisible() const;

 private:
  void WaitTick(int tickMs);

  mutable std::mutex mutex_;  // guards the snapshot texts
  ProgressSnapshot snapshot_;
  long long totalSteps_ = 0;
  int lastPercent_ = 0;
  bool stepShown_ = false;
  std::string lastPercentText_;
  ProgressListener* listener_ = nullptr;

  std::thread worker_;
  std::atomic<int> result_{0};
  std::atomic<bool> done_{false};
  std::atomic<bool> cancelRequested_{false};
  std::atomic<bool> cancelledByUser_{false};
};

template <class Tick>
int Operation::RunModal(Tick&& onTick, int tickMs) {
  if (!Start()) return Finish();
  while (!Done()) {
    onTick();
    WaitTick(tickMs);
  }
  return Finish();
}

}  // namespace volmar
