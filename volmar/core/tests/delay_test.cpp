#include <gtest/gtest.h>

#include "volmar/core/delay.h"

namespace volmar {
namespace {

TEST(DelayTest, RecordingAddsUpWithoutSleeping) {
  RecordingDelay delay;
  const auto start = std::chrono::steady_clock::now();
  delay.WaitMs(2000);
  delay.WaitMs(800);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(delay.TotalMs(), 2800);
  EXPECT_EQ(delay.Count(), 2);
  EXPECT_EQ(delay.Timeout(std::chrono::milliseconds(2800)).count(), 2800);
}

TEST(DelayTest, ScaledTimeoutKeepsAFloor) {
  ScaledDelay delay(0.01, std::chrono::milliseconds(200));
  EXPECT_EQ(delay.Timeout(std::chrono::milliseconds(2800)).count(), 200);
  EXPECT_EQ(delay.Timeout(std::chrono::milliseconds(100)).count(), 100);
  EXPECT_EQ(ScaledDelay(0.5).Timeout(std::chrono::milliseconds(2800)).count(), 1400);
}

TEST(DelayTest, ProcessWideDelayCanBeReplacedAndRestored) {
  RecordingDelay recording;
  Delay* previous = SetCurrentDelay(&recording);
  CurrentDelay().WaitMs(15);
  EXPECT_EQ(recording.TotalMs(), 15);
  SetCurrentDelay(previous);
  EXPECT_NE(&CurrentDelay(), &recording);
}

}  // namespace
}  // namespace volmar
