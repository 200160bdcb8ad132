// What the volmar process does before anything else, so that the world it is
// started in cannot make it write to the board by mistake, die half way
// through programming a chip, or misread its own arguments.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "volmar/commands/console_ui.h"

namespace volmar {

// Call first in main(). Opens /dev/null onto any of descriptors 0-2 that is
// closed (so the serial port or log.txt never takes the place of a console
// stream), ignores SIGPIPE (console text into a closed pipe is lost, the run
// goes on), and takes SIGINT, SIGTERM and SIGHUP: while a run is guarded
// (see GuardedConsoleUi) the first such signal asks it to stop; signals that
// follow within a second are the same request (a supervisor signals the
// process and its group), and one that comes later ends the process at once;
// outside a guarded run a signal ends the process as it always would. Returns an exit status when the
// arguments cannot be run at all (the message is already printed).
std::optional<int> PrepareProcess(int argc, char** argv);

// True once a stopping signal arrived during a guarded run.
bool StopRequested();

// Why these arguments cannot be passed on (empty when they can): the command
// line is rebuilt with the project path in double quotes, so a path that
// holds one would be split in the wrong place.
std::string UnpassableArguments(int argc, const char* const* argv);

// While a StopGuard lives, the process is guarded: a stopping signal cancels
// the operation running through RunGuarded and then calls `onStop` (if any)
// on the watching thread, where it may only hand work to another thread.
class StopGuard {
 public:
  explicit StopGuard(std::function<void()> onStop = {});
  ~StopGuard();
  StopGuard(const StopGuard&) = delete;
  StopGuard& operator=(const StopGuard&) = delete;
};

// Runs `operation` through `run` so that a stopping signal cancels it; once
// a stop was asked it is cancelled before it touches the chip.
int RunGuarded(Operation& operation, const std::function<int()>& run);

// The console Ui of an unattended run that a stopping signal ends cleanly:
// the running operation is cancelled (its command then leaves programming
// mode and closes the port as after a Cancel), later operations are cancelled
// before they touch the chip, and every question gets its safe answer, the
// one the operator is being asked at the terminal too.
class GuardedConsoleUi : public ConsoleUi {
 public:
  GuardedConsoleUi();
  ~GuardedConsoleUi() override;
  GuardedConsoleUi(const GuardedConsoleUi&) = delete;
  GuardedConsoleUi& operator=(const GuardedConsoleUi&) = delete;

  Answer Message(const MessageBox& box) override;
  std::optional<std::filesystem::path> ChooseFile(const FileDialog& dialog) override;
  std::optional<std::string> AskLoadAddress(const std::string& initialText) override;
  int RunOperation(Operation& operation) override;

 protected:
  bool Stopped() const override { return StopRequested(); }

 private:
  StopGuard guard_;
};

}  // namespace volmar
