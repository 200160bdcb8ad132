// Everything the Volmar core shows or asks goes through this interface. The Qt
// main window implements it with real windows, the unattended run with a
// console, and the tests with a script (volmar/core/testing/scripted_ui.h).
//
// Each dialog a command needs is a virtual function with a safe default (the
// dialog counts as cancelled): an implementation overrides the ones it can
// show, and the scripted and console ones script them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace volmar {

class Operation;

enum class Icon { None, Information, Warning, Error, Question };
// SaveDiscardCancel is the question about unsaved work: Save answers Yes,
// Discard answers No.
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, SaveDiscardCancel };
enum class Answer { Ok, Cancel, Yes, No };

struct MessageBox {
  std::string text;
  std::string caption;
  Icon icon = Icon::Information;
  Buttons buttons = Buttons::Ok;
  Answer defaultAnswer = Answer::Ok;
};

struct FileDialog {
  bool save = false;
  std::string title;
  std::string filter;            // "Description|*.ext|...||" as the tables give it
  std::string defaultExtension;  // without the dot
  std::string initialName;
  bool askOverwrite = false;
};

class Ui {
 public:
  virtual ~Ui() = default;

  // The main window's status line.
  virtual void SetStatus(const std::string& text) = 0;
  // A task-modal message box; returns the button pressed.
  virtual Answer Message(const MessageBox& box) = 0;
  // A file dialog; nullopt when cancelled.
  virtual std::optional<std::filesystem::path> ChooseFile(const FileDialog& dialog) = 0;
  // The load-address dialog: returns the text the user typed, nullopt on Cancel.
  virtual std::optional<std::string> AskLoadAddress(const std::string& initialText) = 0;
  // The same dialog with its radio buttons: the text typed and whether
  // "Decimal" was checked. Windows that show the radio buttons override this;
  // by default it is the plain dialog above, read as hexadecimal.
  struct LoadAddressEntry {
    std::string text;
    bool decimal = false;
  };
  virtual std::optional<LoadAddressEntry> AskLoadAddressEntry(const std::string& initialText) {
    auto text = AskLoadAddress(initialText);
    if (!text) return std::nullopt;
    return LoadAddressEntry{*text, false};
  }
  // A line of text to type, under `prompt`, starting as `initial`; nullopt on
  // Cancel, and where nobody can type (the default).
  virtual std::optional<std::string> AskText(const std::string& /*caption*/, const std::string& /*prompt*/,
                                             const std::string& /*initial*/) {
    return std::nullopt;
  }
  // Shows the progress window while the operation runs on its worker thread;
  // returns the window's modal result.
  virtual int RunOperation(Operation& operation) = 0;
  // "Refresh the main window": captions, enabled states, hex views.
  virtual void Refresh() = 0;
  // A short beep (a refused drop).
  virtual void Beep() {}
  // The wait cursor around chip commands.
  virtual void SetBusy(bool /*busy*/) {}
};

}  // namespace volmar
