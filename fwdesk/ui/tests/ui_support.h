// Helpers of the window tests: the scratch station folder with generated
// builds, and answering the modal dialogs a command opens, as a person would.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>

#include "common/testing/modal.h"
#include "fwdesk/station/tests/test_station.h"

namespace fwdesk::uitest {

// The scratch station folder of the core's tests.
using stationtest::Station;

using common::testing::WhenModal;

// Clicks the button with this text in a message box.
inline void ClickBoxButton(QWidget* dialog, const QString& text) {
  auto* box = qobject_cast<QMessageBox*>(dialog);
  if (!box) return;
  for (QAbstractButton* button : box->buttons()) {
    if (button->text() == text) {
      button->click();
      return;
    }
  }
}

}  // namespace fwdesk::uitest
