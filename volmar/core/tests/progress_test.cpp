#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "volmar/core/progress.h"
#include "volmar/core/testing/scripted_ui.h"
#include "volmar/texts/texts.h"

namespace volmar {
namespace {

// An operation of `steps` steps that stops when asked to.
class CountingOperation : public Operation {
 public:
  explicit CountingOperation(long long steps) : steps_(steps) {}
  int Run() override {
    SetupProgress(steps_, "Read", "Reading Flash");
    for (long long i = 0; i < steps_; ++i) {
      if (CancelRequested()) return kResultCancelled;
      StepProgress(i);
      ++stepsDone;
    }
    return kResultSuccess;
  }
  std::atomic<long long> stepsDone{0};

 private:
  long long steps_;
};

TEST(ProgressTest, ThreeStepsShowZeroThirtyThreeSixtySixAndNeverHundred) {
  testing::ScriptedUi ui;
  CountingOperation op(3);
  EXPECT_EQ(ui.RunOperation(op), kResultSuccess);
  EXPECT_EQ(ui.percentTexts,
            (std::vector<std::string>{"0% completed", "33% completed", "66% completed"}));
  EXPECT_FALSE(op.CancelledByUser());
}

// The percent text is the message-table text in the language of the moment.
TEST(ProgressTest, PercentTextFollowsTheLanguage) {
  SetLanguage(Language::Russian);
  testing::ScriptedUi ui;
  CountingOperation op(3);
  const int result = ui.RunOperation(op);
  const std::string shown = op.Snapshot().percentText;
  SetLanguage(Language::English);
  EXPECT_EQ(result, kResultSuccess);
  EXPECT_EQ(ui.percentTexts,
            (std::vector<std::string>{"0% завершено", "33% завершено", "66% завершено"}));
  EXPECT_EQ(shown, "66% завершено");
}

TEST(ProgressTest, PercentUpdatesAreThrottledToChanges) {
  testing::ScriptedUi ui;
  CountingOperation op(100000);
  EXPECT_EQ(ui.RunOperation(op), kResultSuccess);
  EXPECT_EQ(ui.percentTexts.size(), 100u);
  EXPECT_EQ(ui.percentTexts.back(), "99% completed");
}

TEST(ProgressTest, ZeroTotalShowsNoPercentage) {
  class NoSteps : public Operation {
    int Run() override {
      SetupProgress(0, "Erase", "Erasing");
      StepProgress(0);
      StepProgress(5);
      return kResultSuccess;
    }
  } op;
  testing::ScriptedUi ui;
  EXPECT_EQ(ui.RunOperation(op), kResultSuccess);
  EXPECT_TRUE(ui.percentTexts.empty());
  EXPECT_EQ(op.Snapshot().percent, 0);
}

TEST(ProgressTest, CancelDuringRunStopsAtTheNextPoll) {
  testing::ScriptedUi ui;
  ui.CancelAtStep(0, 10);
  CountingOperation op(1000);
  EXPECT_EQ(ui.RunOperation(op), kResultCancelled);
  EXPECT_TRUE(op.CancelledByUser());
  EXPECT_EQ(op.stepsDone.load(), 11);
}

TEST(ProgressTest, CancelAfterTheEndGivesThreeWithTheFlag) {
  testing::ScriptedUi ui;
  ui.CancelAfterEnd();
  CountingOperation op(5);
  EXPECT_EQ(ui.RunOperation(op), kResultCancelAfterEnd);
  EXPECT_TRUE(op.CancelledByUser());
  EXPECT_EQ(op.stepsDone.load(), 5);
}

TEST(ProgressTest, ResultCrossesFromTheWorkerThread) {
  class Failing : public Operation {
    int Run() override {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return kResultSpecialFailure;
    }
  } op;
  int ticks = 0;
  EXPECT_EQ(op.RunModal([&] { ++ticks; }, 1), kResultSpecialFailure);
  EXPECT_GT(ticks, 0);
  EXPECT_TRUE(op.Done());
}

}  // namespace
}  // namespace volmar
