// A StationUi for tests: answers are queued in advance, everything shown is
// recorded.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "fwdesk/station/station_ui.h"

namespace fwdesk::testing {

class ScriptedStationUi : public StationUi {
 public:
  // Answers for Yes/No boxes, in order; an empty queue gives the default button.
  void QueueAnswer(Answer answer) { answers_.push_back(answer); }

  std::vector<MessageBox> messages;
  int pendingEventRounds = 0;
  std::vector<std::pair<std::size_t, std::size_t>> progress;

  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : messages) texts.push_back(box.text);
    return texts;
  }

  Answer Message(const MessageBox& box) override {
    messages.push_back(box);
    if (box.buttons == Buttons::Ok) return Answer::Ok;
    if (answers_.empty()) return box.defaultAnswer;
    Answer answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  void ProcessPendingEvents() override { ++pendingEventRounds; }
  void Progress(std::size_t done, std::size_t total) override { progress.emplace_back(done, total); }

 private:
  std::deque<Answer> answers_;
};

}  // namespace fwdesk::testing
