// A Ui for tests: answers are queued in advance, everything shown is recorded.
// Operations run on their real worker thread; Cancel can be pressed at a chosen
// step of a phase or after the end.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "volmar/core/progress.h"
#include "volmar/core/ui.h"

namespace volmar::testing {

class ScriptedUi : public Ui, private ProgressListener {
 public:
  // --- the script ---
  // Answers for message boxes with more than an OK button, in order. When the
  // queue is empty, a question gets its default button.
  void QueueAnswer(Answer answer) { answers_.push_back(answer); }
  // File dialog results, in order; nullopt = Cancel. Empty queue = Cancel.
  void QueueFile(std::optional<std::filesystem::path> file) { files_.push_back(std::move(file)); }
  void QueueLoadAddress(std::optional<std::string> text) { addresses_.push_back(std::move(text)); }
  // What is typed into text prompts, in order; nullopt = Cancel. Empty queue = Cancel.
  void QueueText(std::optional<std::string> text) { texts_.push_back(std::move(text)); }
  // Press Cancel when the operation reports step `index` of phase `phase`
  // (phases count from 0 with every SetupProgress).
  void CancelAtStep(int phase, long long index) {
    cancelPhase_ = phase;
    cancelStep_ = index;
  }
  // Press Cancel after Run returned, before the window closes.
  void CancelAfterEnd() { cancelAfterEnd_ = true; }

  // --- what was shown ---
  std::vector<MessageBox> messages;
  std::vector<std::string> statuses;
  // The status line as each box came up (one per entry of `messages`).
  std::vector<std::string> statusAtMessage;
  std::vector<FileDialog> fileDialogs;
  std::vector<std::string> progressLines;  // line texts of every SetupProgress
  std::vector<std::string> percentTexts;   // every percent text shown
  int refreshes = 0;
  int beeps = 0;
  int operationsRun = 0;

  std::string LastStatus() const { return statuses.empty() ? std::string() : statuses.back(); }
  // Texts of all message boxes, for simple assertions.
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : messages) texts.push_back(box.text);
    return texts;
  }

  // --- Ui ---
  void SetStatus(const std::string& text) override { statuses.push_back(text); }

  Answer Message(const MessageBox& box) override {
    messages.push_back(box);
    statusAtMessage.push_back(LastStatus());
    if (box.buttons == Buttons::Ok) return Answer::Ok;
    if (answers_.empty()) return box.defaultAnswer;
    Answer answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

  std::optional<std::filesystem::path> ChooseFile(const FileDialog& dialog) override {
    fileDialogs.push_back(dialog);
    if (files_.empty()) return std::nullopt;
    auto file = files_.front();
    files_.pop_front();
    return file;
  }

  // Each text prompt as asked: its prompt and the text it started with.
  std::vector<std::pair<std::string, std::string>> textPrompts;
  std::optional<std::string> AskText(const std::string& /*caption*/, const std::string& prompt,
                                     const std::string& initial) override {
    textPrompts.emplace_back(prompt, initial);
    if (texts_.empty()) return std::nullopt;
    auto text = texts_.front();
    texts_.pop_front();
    return text;
  }

  std::optional<std::string> AskLoadAddress(const std::string& /*initialText*/) override {
    if (addresses_.empty()) return std::nullopt;
    auto text = addresses_.front();
    addresses_.pop_front();
    return text;
  }

  int RunOperation(Operation& operation) override {
    ++operationsRun;
    phase_ = -1;
    current_ = &operation;
    operation.SetListener(this);
    const int result = operation.RunModal([] {}, 1);
    operation.SetListener(nullptr);
    current_ = nullptr;
    if (cancelAfterEnd_) {
      cancelAfterEnd_ = false;
      operation.Cancel();
      return operation.Finish();
    }
    return result;
  }

  void Refresh() override { ++refreshes; }
  void Beep() override { ++beeps; }

 private:
  void OnSetupProgress(long long, const std::string&, const std::string& line) override {
    std::lock_guard lock(mutex_);
    ++phase_;
    progressLines.push_back(line);
  }
  void OnStep(long long index) override {
    if (phase_ == cancelPhase_ && index == cancelStep_ && current_) {
      cancelPhase_ = -1;
      current_->Cancel();
    }
  }
  void OnPercent(int, const std::string& text) override {
    std::lock_guard lock(mutex_);
    percentTexts.push_back(text);
  }

  std::deque<Answer> answers_;
  std::deque<std::optional<std::filesystem::path>> files_;
  std::deque<std::optional<std::string>> addresses_;
  std::deque<std::optional<std::string>> texts_;
  int cancelPhase_ = -1;
  long long cancelStep_ = -1;
  bool cancelAfterEnd_ = false;
  int phase_ = -1;
  Operation* current_ = nullptr;
  std::mutex mutex_;
};

}  // namespace volmar::testing
