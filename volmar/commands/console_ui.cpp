#include "volmar/commands/console_ui.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <vector>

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

struct Choice {
  char key;
  Answer answer;
};

// The keys an operator types for the buttons of a box.
std::vector<Choice> ChoicesOf(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok: return {{'o', Answer::Ok}};
    case Buttons::OkCancel: return {{'o', Answer::Ok}, {'c', Answer::Cancel}};
    case Buttons::YesNo: return {{'y', Answer::Yes}, {'n', Answer::No}};
    case Buttons::YesNoCancel: return {{'y', Answer::Yes}, {'n', Answer::No}, {'c', Answer::Cancel}};
    case Buttons::SaveDiscardCancel: return {{'s', Answer::Yes}, {'d', Answer::No}, {'c', Answer::Cancel}};
  }
  return {};
}

std::string Trimmed(const std::string& text) {
  size_t from = 0;
  size_t to = text.size();
  while (from < to && std::isspace(static_cast<unsigned char>(text[from]))) ++from;
  while (to > from && std::isspace(static_cast<unsigned char>(text[to - 1]))) --to;
  return text.substr(from, to - from);
}

}  // namespace

Answer SafeAnswer(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok: return Answer::Ok;
    case Buttons::OkCancel: return Answer::Cancel;
    case Buttons::YesNo: return Answer::No;
    case Buttons::YesNoCancel:
    case Buttons::SaveDiscardCancel: return Answer::Cancel;
  }
  return Answer::Cancel;
}

ConsoleUi::ConsoleUi(std::FILE* out, std::FILE* in)
    : out_(out), in_(in && ::isatty(::fileno(in)) ? in : nullptr) {}

void ConsoleUi::Line(const std::string& text) {
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

std::optional<std::string> ConsoleUi::Ask(const std::string& prompt) {
  std::fprintf(out_, "%s", prompt.c_str());
  std::fflush(out_);
  // The terminal is read a byte at a time past stdio, so that the wait can
  // look for a stop between the operator's keys; a stop takes the question
  // as unanswered, like the end of the input.
  const int fd = ::fileno(in_);
  std::string line;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, 100);
    if (polled < 0 && errno != EINTR) break;
    if (Stopped()) {
      Line("");
      return std::nullopt;
    }
    if (polled <= 0) continue;
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n') return Trimmed(line);
    line.push_back(c);
  }
  if (line.empty()) {
    Line("");
    return std::nullopt;
  }
  return Trimmed(line);
}

void ConsoleUi::NoOperator(const std::string& question, const char* safeAnswer) {
  unanswered_ = true;
  Line(question + " -> " + safeAnswer + " (no operator at the console: the run fails)");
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
  const std::string head = (box.caption.empty() ? std::string("message") : box.caption) + ": " + text;
  if (box.buttons == Buttons::Ok) {
    Line(head);
    return Answer::Ok;
  }
  const Answer safe = SafeAnswer(box.buttons);
  if (!in_) {
    NoOperator(head, AnswerName(safe));
    return safe;
  }
  const std::vector<Choice> choices = ChoicesOf(box.buttons);
  std::string keys;
  for (const Choice& c : choices) {
    if (!keys.empty()) keys += '/';
    keys += c.answer == box.defaultAnswer ? static_cast<char>(std::toupper(c.key)) : c.key;
  }
  for (;;) {
    const auto line = Ask(head + " [" + keys + "] ");
    if (!line) {
      NoOperator(head, AnswerName(safe));
      return safe;
    }
    if (line->empty()) {
      for (const Choice& c : choices)
        if (c.answer == box.defaultAnswer) return c.answer;
    }
    const char key = line->empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>((*line)[0])));
    for (const Choice& c : choices)
      if (c.key == key) return c.answer;
  }
}

std::optional<std::filesystem::path> ConsoleUi::ChooseFile(const FileDialog& dialog) {
  const std::string head = "file dialog '" + dialog.title + "'";
  if (!in_) {
    NoOperator(head, "Cancel");
    return std::nullopt;
  }
  const auto line = Ask(head + ": file name (empty = Cancel) ");
  if (!line) {
    NoOperator(head, "Cancel");
    return std::nullopt;
  }
  if (line->empty()) return std::nullopt;
  return std::filesystem::path(*line);
}

std::optional<std::string> ConsoleUi::AskLoadAddress(const std::string& initialText) {
  const std::string head = "load address dialog";
  if (!in_) {
    NoOperator(head, "Cancel");
    return std::nullopt;
  }
  const auto line = Ask(head + ": hexadecimal address [" + initialText + "] (c = Cancel) ");
  if (!line) {
    NoOperator(head, "Cancel");
    return std::nullopt;
  }
  if (*line == "c" || *line == "C") return std::nullopt;
  return line->empty() ? initialText : *line;
}

int ConsoleUi::RunOperation(Operation& operation) {
  // On a terminal the percentage is rewritten in place on one line. Anything
  // else (a pipe, a file: a supervisor such as the station) gets each new
  // percentage as a line of its own, "progress: N% STEP", to take as it comes.
  const bool terminal = ::isatty(::fileno(out_)) != 0;
  unsigned shown = 0;
  std::string lastLine;
  int lastPercent = -1;
  bool percentShown = false;
  const auto show = [&] {
    const ProgressSnapshot s = operation.Snapshot();
    if (s.serial == shown) return;
    shown = s.serial;
    if (s.line != lastLine) {
      lastLine = s.line;
      lastPercent = -1;
      Line(s.line);
    }
    if (s.percentText.empty()) return;
    if (!terminal) {
      if (s.percent != lastPercent) Line(ProgressLine(s.percent, s.line));
      lastPercent = s.percent;
      return;
    }
    std::fprintf(out_, "  %s\r", s.percentText.c_str());
    std::fflush(out_);
    percentShown = true;
  };
  const int result = operation.RunModal(show, 150);
  // A step shorter than the poll still shows, and a step that ended well
  // ends at 100% for the supervisor (the last step counts from 0, so the
  // percentages alone stop short of it).
  show();
  if (!terminal && result == kResultSuccess && !lastLine.empty() && lastPercent != 100) {
    Line(ProgressLine(100, lastLine));
  }
  if (percentShown) Line("");
  return result;
}

std::string ProgressLine(int percent, const std::string& step) {
  return "progress: " + std::to_string(percent) + "% " + step;
}

void ConsoleUi::Beep() { std::fputc('\a', out_); }

}  // namespace volmar
