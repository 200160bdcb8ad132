#include "volmar/core/delay.h"

#include <algorithm>
#include <thread>

namespace volmar {

void RealDelay::Wait(std::chrono::milliseconds ms) {
  if (ms.count() > 0) std::this_thread::sleep_for(ms);
}

void ScaledDelay::Wait(std::chrono::milliseconds ms) {
  if (ms.count() <= 0) return;
  auto scaled = std::chrono::duration<double, std::milli>(static_cast<double>(ms.count()) * factor_);
  std::this_thread::sleep_for(scaled);
}

std::chrono::milliseconds ScaledDelay::Timeout(std::chrono::milliseconds nominal) const {
  auto scaled = std::chrono::milliseconds(static_cast<long long>(static_cast<double>(nominal.count()) * factor_));
  return std::max(scaled, std::min(nominal, minimumTimeout_));
}

void RecordingDelay::Wait(std::chrono::milliseconds ms) {
  totalMs_ += ms.count();
  ++count_;
}

namespace {
RealDelay realDelay;
std::atomic<Delay*> current{&realDelay};
}  // namespace

Delay& CurrentDelay() { return *current.load(std::memory_order_acquire); }

Delay* SetCurrentDelay(Delay* delay) {
  return current.exchange(delay ? delay : &realDelay, std::memory_order_acq_rel);
}

}  // namespace volmar
