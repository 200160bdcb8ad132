// Everything the station core shows or asks goes through this interface. The
// Qt main form implements it with real message boxes; tests implement it with
// a script (fwdesk/station/testing/scripted_station_ui.h).
#pragma once

#include <functional>
#include <string>

namespace fwdesk {

// The application title: the caption of every message box of the station.
inline constexpr const char* kAppTitle = "Fwdesk Q47 (в.1.5)";

enum class Icon { None, Information, Warning, Error, Question };
enum class Buttons { Ok, YesNo };
enum class Answer { Ok, Yes, No };

struct MessageBox {
  std::string text;
  std::string caption = kAppTitle;
  Icon icon = Icon::Error;
  Buttons buttons = Buttons::Ok;
  Answer defaultAnswer = Answer::Ok;
};

class StationUi {
 public:
  virtual ~StationUi() = default;

  // A task-modal message box; returns the button pressed.
  virtual Answer Message(const MessageBox& box) = 0;
  // Lets pending window messages be processed (before a scan or a load).
  virtual void ProcessPendingEvents() {}
  // Progress of a long catalogue operation: `done` of `total` files.
  virtual void Progress(std::size_t /*done*/, std::size_t /*total*/) {}

  // An error box with the application title.
  void Error(const std::string& text) { Message(MessageBox{text}); }
  // A Yes/No question with No as the default button.
  bool Confirm(const std::string& text) {
    return Message(MessageBox{text, kAppTitle, Icon::Question, Buttons::YesNo, Answer::No}) ==
           Answer::Yes;
  }
};

// The application's general error handler: runs `action`; an exception that
// escapes it (a database engine error, a conversion error) is shown as an
// error box with its message, and the action counts as stopped.
// Returns true when the action ran to its end.
bool RunGuarded(StationUi& ui, const std::function<void()>& action);

}  // namespace fwdesk
