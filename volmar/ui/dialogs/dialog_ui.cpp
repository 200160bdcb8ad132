#include "volmar/ui/dialogs/dialog_ui.h"

#include <QApplication>
#include <QGuiApplication>

#include "volmar/ui/dialogs/dialogs.h"

namespace volmar::qt {

void DialogUi::SetStatus(const std::string& text) {
  status_ = text;
  if (window_ != nullptr) window_->SetStatus(text);
}

Answer DialogUi::Message(const MessageBox& box) { return ShowMessage(parent_, box); }

std::optional<std::filesystem::path> DialogUi::ChooseFile(const FileDialog& dialog) {
  return window_ != nullptr ? window_->ChooseFile(dialog) : std::nullopt;
}

std::optional<std::string> DialogUi::AskLoadAddress(const std::string& initialText) {
  return window_ != nullptr ? window_->AskLoadAddress(initialText) : std::nullopt;
}

int DialogUi::RunOperation(Operation& operation) {
  return window_ != nullptr ? window_->RunOperation(operation) : 2;
}

void DialogUi::Refresh() {
  if (window_ != nullptr) window_->Refresh();
}

void DialogUi::Beep() { QApplication::beep(); }

void DialogUi::SetBusy(bool busy) {
  if (window_ != nullptr) {
    window_->SetBusy(busy);
  } else if (busy) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QGuiApplication::restoreOverrideCursor();
  }
}

}  // namespace volmar::qt
