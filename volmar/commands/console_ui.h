// The Ui of a run without a display: every text goes to standard error, every
// question gets its safe answer (No or Cancel, or OK where that is the only
// button) and the answer is printed, file and address dialogs count as
// cancelled, and an operation shows its progress as percentage lines.
#pragma once

#include <cstdio>
#include <string>

#include "volmar/core/ui.h"

namespace volmar {

class ConsoleUi : public Ui {
 public:
  explicit ConsoleUi(std::FILE* out = stderr) : out_(out) {}

  void SetStatus(const std::string& text) override;
  Answer Message(const MessageBox& box) override;
  std::optional<std::filesystem::path> ChooseFile(const FileDialog& dialog) override;
  std::optional<std::string> AskLoadAddress(const std::string& initialText) override;
  int RunOperation(CProgressDlg& operation) override;
  void Refresh() override {}
  void Beep() override;

  const std::string& LastStatus() const { return lastStatus_; }

 private:
  void Line(const std::string& text);
  std::FILE* out_;
  std::string lastStatus_;
};

}  // namespace volmar
