// The Ui a dialog hands to the core while it is open: message boxes appear over
// the dialog; the status line, the wait cursor and operations go to the main
// window's Ui when there is one.
#pragma once

#include <string>

#include "volmar/core/ui.h"

class QWidget;

namespace volmar::qt {

class DialogUi : public Ui {
 public:
  DialogUi(QWidget* parent, Ui* window) : parent_(parent), window_(window) {}

  void SetStatus(const std::string& text) override;
  Answer Message(const MessageBox& box) override;
  std::optional<std::filesystem::path> ChooseFile(const FileDialog& dialog) override;
  std::optional<std::string> AskLoadAddress(const std::string& initialText) override;
  int RunOperation(Operation& operation) override;
  void Refresh() override;
  void Beep() override;
  void SetBusy(bool busy) override;

  const std::string& LastStatus() const { return status_; }

 private:
  QWidget* parent_;
  Ui* window_;
  std::string status_;
};

}  // namespace volmar::qt
