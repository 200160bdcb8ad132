// The Ui of a run without a display: every text goes to standard error and an
// operation shows its progress as percentage lines (rewritten in place on a
// terminal, one "progress:" line per new percentage elsewhere).
//
// Questions (message boxes with more than an OK button, file and address
// dialogs) go to the operator when standard input is a terminal: the console
// asks and waits for the answer. Without a terminal nobody can answer: the
// question is printed with its safe answer (No or Cancel) and the console
// remembers it, so that the run ends as failed whatever path it then takes.
#pragma once

#include <cstdio>
#include <string>

#include "volmar/core/ui.h"

namespace volmar {

// The safe answer of each set of buttons, the one given when nobody answers.
Answer SafeAnswer(Buttons buttons);

// The line a run without a terminal prints for each new percentage of a long
// step: "progress: 57% Programming Flash" (the step as the window shows it).
std::string ProgressLine(int percent, const std::string& step);

class ConsoleUi : public Ui {
 public:
  // `in` is where the operator answers; nullptr, or a file that is not a
  // terminal, means there is no operator.
  explicit ConsoleUi(std::FILE* out = stderr, std::FILE* in = stdin);

  void SetStatus(const std::string& text) override;
  Answer Message(const MessageBox& box) override;
  std::optional<std::filesystem::path> ChooseFile(const FileDialog& dialog) override;
  std::optional<std::string> AskLoadAddress(const std::string& initialText) override;
  int RunOperation(Operation& operation) override;
  void Refresh() override {}
  void Beep() override;

  const std::string& LastStatus() const { return lastStatus_; }
  bool HasOperator() const { return in_ != nullptr; }
  // True once a question was met that nobody could answer.
  bool QuestionUnanswered() const { return unanswered_; }

 protected:
  // Looked at while a question waits for the operator: true ends the wait
  // with the question unanswered.
  virtual bool Stopped() const { return false; }

 private:
  void Line(const std::string& text);
  // The operator's line, nullopt at the end of the input (the question then
  // counts as unanswered).
  std::optional<std::string> Ask(const std::string& prompt);
  void NoOperator(const std::string& question, const char* safeAnswer);
  std::FILE* out_;
  std::FILE* in_;
  std::string lastStatus_;
  bool unanswered_ = false;
};

}  // namespace volmar
