// The progress window around an operation of our own: what it shows, which
// keys cancel, and the operation that cannot be cancelled.
#include <gtest/gtest.h>

#include <atomic>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "volmar/core/progress.h"
#include "volmar/texts/texts.h"
#include "volmar/ui/progress_window.h"
#include "volmar/ui/tests/window_test_support.h"

namespace volmar::qt {
namespace {

using namespace volmar::qt::testing;

// Reports step 1 of 3, then works until it is cancelled or released.
class WaitingOperation : public Operation {
 public:
  // Written from the UI thread inside the modal callback and read by the worker's loop, hence
  // atomic.
  std::atomic<bool> release{false};
  // After StepProgress(1) of 3 the bar shows 33%. The loop then checks for cancellation every 5 ms
  // until released.
  int Run() override {
    SetupProgress(3, "Program", "Programming Flash");
    StepProgress(0);
    StepProgress(1);
    while (!release) {
      if (CancelRequested()) return kResultCancelled;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return kResultSuccess;
  }
};

class ProgressWindowTest : public WithApp, public ::testing::Test {
 protected:
  void TearDown() override { SetLanguage(Language::English); }
  WaitingOperation operation_;
};

// Neither Return on the window nor Enter on the Cancel button may close the window or cancel.
// Setting release afterwards lets Run end with success.
TEST_F(ProgressWindowTest, ShowsTheOperationsTextsAndEnterDoesNotCloseIt) {
  bool stillOpen = false;
  WhenModal([&](QWidget* modal) {
    auto* window = qobject_cast<ProgressWindow*>(modal);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return window->Bar()->value() == 33; }));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Program"));
    EXPECT_EQ(window->LineLabel()->text(), QStringLiteral("Programming Flash"));
    EXPECT_EQ(window->PercentLabel()->text(), QStringLiteral("33% completed"));
    EXPECT_EQ(window->CancelButton()->text(), QStringLiteral("Cancel"));
    QTest::keyClick(window, Qt::Key_Return);
    QTest::keyClick(window->CancelButton(), Qt::Key_Enter);
    WaitUntil([] { return false; }, 400);  // more than two polls
    stillOpen = window->isVisible();
    operation_.release = true;
  });
  // Run is in progress while the WhenModal callback does the checks. Its result is the operation's
  // own.
  ProgressWindow window(operation_, {});
  EXPECT_EQ(window.Run(), kResultSuccess);
  EXPECT_TRUE(stillOpen);
  EXPECT_FALSE(operation_.CancelledByUser());
}

// The test runs twice, first pressing Escape and then clicking Cancel. Each must make Run return
// kResultCancelled and mark a user cancel. A fresh operation is used each round.
TEST_F(ProgressWindowTest, EscapeAndCancelAskTheWorkerToStop) {
  for (const bool byKey : {true, false}) {
    WaitingOperation operation;
    WhenModal([&](QWidget* modal) {
      auto* window = qobject_cast<ProgressWindow*>(modal);
      ASSERT_NE(window, nullptr);
      if (byKey) QTest::keyClick(window, Qt::Key_Escape);
      else QTest::mouseClick(window->CancelButton(), Qt::LeftButton);
    });
    ProgressWindow window(operation, {});
    EXPECT_EQ(window.Run(), kResultCancelled) << byKey;
    EXPECT_TRUE(operation.CancelledByUser());
  }
}

// With the button hidden, Escape must neither close the window nor request cancellation, so the
// run still succeeds once released.
TEST_F(ProgressWindowTest, AnOperationWithoutCancelIgnoresEscape) {
  operation_.HideCancel();
  bool stillRunning = false;
  WhenModal([&](QWidget* modal) {
    auto* window = qobject_cast<ProgressWindow*>(modal);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->CancelButton()->isVisible());
    QTest::keyClick(window, Qt::Key_Escape);
    WaitUntil([] { return false; }, 400);
    stillRunning = window->isVisible() && !operation_.CancelRequested();
    operation_.release = true;
  });
  ProgressWindow window(operation_, {});
  EXPECT_EQ(window.Run(), kResultSuccess);
  EXPECT_TRUE(stillRunning);
}

// The Cancel button and the percentage line must come out in Russian.
TEST_F(ProgressWindowTest, TheTextsFollowTheLanguage) {
  SetLanguage(Language::Russian);
  WhenModal([&](QWidget* modal) {
    auto* window = qobject_cast<ProgressWindow*>(modal);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return window->Bar()->value() == 33; }));
    EXPECT_EQ(window->CancelButton()->text(), QStringLiteral("Отмена"));
    EXPECT_EQ(window->PercentLabel()->text(), QStringLiteral("33% завершено"));
    operation_.release = true;
  });
  ProgressWindow window(operation_, {});
  window.Run();
}

}  // namespace
}  // namespace volmar::qt
