// Helpers of the window tests: a scratch station folder with generated builds,
// and answering the modal dialogs a command opens, as a person would.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/testing/modal.h"
#include "fwdesk/database/tests/test_support.h"

namespace fwdesk::uitest {

namespace fs = std::filesystem;

// A station folder: an empty firmware database, a status list, and `builds`
// generated builds "<prefix>_NN.hex" in the folder "builds".
class Station {
 public:
  explicit Station(int builds = 5, const std::string& prefix = "fw");
  const fs::path& Path() const { return scratch_.Path(); }
  fs::path Builds() const { return Path() / "builds"; }
  fs::path Database() const { return Path() / "firmware_db.dat"; }
  fs::path Settings() const { return Path() / "fwdesk.ini"; }
  // Writes fwdesk.ini (UTF-8 text written as CP1251).
  void WriteSettings(const std::string& text) const;
  const std::vector<std::string>& Names() const { return names_; }

 private:
  testsupport::ScratchFolder scratch_;
  std::vector<std::string> names_;
};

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
