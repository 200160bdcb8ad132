#include "volmar/core/progress.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

#include "volmar/texts/texts.h"

namespace volmar {

namespace {
// The worker runs above normal priority so that the send/acknowledge loops are
// not delayed by the user interface. Without the privilege this stays normal.
void RaiseThisThreadPriority() {
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  (void)::setpriority(PRIO_PROCESS, tid, -5);
}
}  // namespace

Operation::Operation() = default;

Operation::~Operation() {
  if (worker_.joinable()) worker_.join();
}

void Operation::SetupProgress(long long total, const std::string& caption,
                                 const std::string& line) {
  {
    std::lock_guard lock(mutex_);
    totalSteps_ = total;
    lastPercent_ = 0;
    stepShown_ = false;
    snapshot_.caption = caption;
    snapshot_.line = line;
    snapshot_.percent = 0;
    ++snapshot_.serial;
  }
  if (listener_) listener_->OnSetupProgress(total, caption, line);
}

void Operation::StepProgress(long long index) {
  if (listener_) listener_->OnStep(index);
  std::string text;
  int percent = 0;
  {
    std::lock_guard lock(mutex_);
    if (totalSteps_ == 0) return;
    percent = static_cast<int>(static_cast<int64_t>(index) * 100 / static_cast<int64_t>(totalSteps_));
    // The first step of a phase always shows, so a phase starts at "0% completed".
    if (percent == lastPercent_ && stepShown_) return;
    stepShown_ = true;
    lastPercent_ = percent;
    text = Textf(msg::kPercentCompleted, percent);  // "%d%% completed" in the current language
    if (text != lastPercentText_) {
      lastPercentText_ = text;
      snapshot_.percentText = text;
    }
    snapshot_.percent = percent;
    ++snapshot_.serial;
  }
  if (listener_) listener_->OnPercent(percent, text);
}

bool Operation::Start() {
  try {
    worker_ = std::thread([this] {
      RaiseThisThreadPriority();
      const int value = Run();
      result_.store(value, std::memory_order_relaxed);
      done_.store(true, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    result_.store(kResultNoThread, std::memory_order_release);
    done_.store(true, std::memory_order_release);
    return false;
  }
  return true;
}

void Operation::Cancel() {
  cancelRequested_.store(true, std::memory_order_release);
  result_.store(kResultCancelAfterEnd, std::memory_order_release);
  cancelledByUser_.store(true, std::memory_order_release);
}

int Operation::Finish() {
  if (worker_.joinable()) worker_.join();
  return result_.load(std::memory_order_acquire);
}

void Operation::WaitTick(int tickMs) {
  std::this_thread::sleep_for(std::chrono::milliseconds(tickMs));
}

ProgressSnapshot Operation::Snapshot() const {
  std::lock_guard lock(mutex_);
  return snapshot_;
}

void Operation::HideCancel() {
  std::lock_guard lock(mutex_);
  snapshot_.cancelVisible = false;
  ++snapshot_.serial;
}

bool Operation::CancelVisible() const {
  std::lock_guard lock(mutex_);
  return snapshot_.cancelVisible;
}

}  // namespace volmar
