// Answering a modal window from a test, as a person would: the test starts
// the wait, then the click that opens the window; the window's own event loop
// runs the wait, and `act` gets the window once it shows.
// Header-only, for the Qt tests of both programs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace common::testing {

// Calls `act` with the next visible modal window other than `exceptFor`.
// Polled every 10 ms from the event loop. When none shows within `patience`
// the test fails saying so, instead of hanging in a window nobody answers;
// the bound is generous because a loaded machine may take long to show it.
inline void WhenModal(std::function<void(QWidget*)> act, QWidget* exceptFor = nullptr,
                      std::chrono::milliseconds patience = std::chrono::minutes(2)) {
  auto* timer = new QTimer(qApp);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, act = std::move(act), exceptFor, patience] {
    QWidget* modal = QApplication::activeModalWidget();
    const bool shown = modal != nullptr && modal != exceptFor && modal->isVisible();
    if (!shown && clock->elapsed() < patience.count()) return;
    timer->stop();
    timer->deleteLater();
    if (shown) {
      act(modal);
    } else {
      ADD_FAILURE() << "no modal window showed within " << patience.count() << " ms";
    }
  });
  timer->start();
}

}  // namespace common::testing
