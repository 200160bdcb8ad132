// What the window tests share: the application object, pixels of a grab, a
// wait that keeps the event loop running, and answering a modal window from a
// timer as a person would.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <thread>

#include "common/qt/qt_text.h"
#include "common/testing/modal.h"

namespace volmar::qt::testing {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "volmar_window_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// A first base of a fixture whose members are widgets.
struct WithApp {
  WithApp() { App(); }
};

// Keeps the event loop running until `done` holds or the time is up.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

using common::testing::WhenModal;

// The pixel of `image` inside `area` that lies farthest from the background
// colour: the core of a glyph, in the colour the text was drawn with.
inline QColor InkOf(const QImage& image, const QRect& area, QColor background = Qt::white) {
  QColor best = background;
  int bestDistance = -1;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (!image.rect().contains(x, y)) continue;
      const QColor c = image.pixelColor(x, y);
      const int d = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue());
      if (d > bestDistance) {
        bestDistance = d;
        best = c;
      }
    }
  }
  return best;
}

inline ::testing::AssertionResult ColourNear(const QColor& actual, const QColor& expected, int tolerance = 10) {
  if (std::abs(actual.red() - expected.red()) <= tolerance &&
      std::abs(actual.green() - expected.green()) <= tolerance &&
      std::abs(actual.blue() - expected.blue()) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "colour " << common::FromQString(actual.name()) << " is not "
                                       << common::FromQString(expected.name());
}

}  // namespace volmar::qt::testing
