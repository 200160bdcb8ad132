#include "volmar/commands/console_ui.h"

#include "volmar/core/progress.h"

namespace volmar {
namespace {

const char* AnswerName(Answer a) {
  switch (a) {
    case Answer::Ok: return "OK";
    case Answer::Cancel: return "Cancel";
    case Answer::Yes: return "Yes";
    case Answer::No: return "No";
  }
  return "?";
}

}  // namespace

void ConsoleUi::Line(const std::string& text) {
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

void ConsoleUi::SetStatus(const std::string& text) {
  if (text == lastStatus_) return;
  lastStatus_ = text;
  Line("status: " + text);
}

Answer ConsoleUi::Message(const MessageBox& box) {
  std::string text = box.text;
  for (auto& c : text)
    if (c == '\n') c = ' ';
  const std::string head = box.caption.empty() ? "message" : box.caption;
  Answer answer = Answer::Ok;
  switch (box.buttons) {
    case Buttons::Ok: answer = Answer::Ok; break;
    case Buttons::OkCancel: answer = Answer::Cancel; break;
    case Buttons::YesNo: answer = Answer::No; break;
    case Buttons::YesNoCancel: answer = Answer::Cancel; break;
  }
  if (box.buttons == Buttons::Ok) {
    Line(head + ": " + text);
  } else {
    Line(head + ": " + text + " -> " + AnswerName(answer) + " (no operator at the console)");
  }
  return answer;
}

std::optional<std::filesystem::path> ConsoleUi::ChooseFile(const FileDialog& dialog) {
  Line("file dialog '" + dialog.title + "' -> Cancel (no operator at the console)");
  return std::nullopt;
}

std::optional<std::string> ConsoleUi::AskLoadAddress(const std::string& /*initialText*/) {
  Line("load address dialog -> Cancel (no operator at the console)");
  return std::nullopt;
}

int ConsoleUi::RunOperation(CProgressDlg& operation) {
  unsigned shown = 0;
  std::string lastLine;
  bool percentShown = false;
  const int result = operation.RunModal([&] {
    const ProgressSnapshot s = operation.Snapshot();
    if (s.serial == shown) return;
    shown = s.serial;
    if (s.line != lastLine) {
      lastLine = s.line;
      Line(s.line);
    }
    if (!s.percentText.empty()) {
      std::fprintf(out_, "  %s\r", s.percentText.c_str());
      std::fflush(out_);
      percentShown = true;
    }
  }, 150);
  if (percentShown) Line("");
  return result;
}

void ConsoleUi::Beep() { std::fputc('\a', out_); }

}  // namespace volmar
