#include "volmar/link/self_program.h"

#include <cstdio>

#include "volmar/core/delay.h"
#include "volmar/core/ui.h"
#include "volmar/link/board_protocol.h"
#include "volmar/link/serial_link.h"
#include "volmar/texts/texts.h"

namespace volmar {

namespace {

void Wait(long long ms) { CurrentDelay().WaitMs(ms); }

// Points the board protocol's messages at `ui` for the length of a command.
class UiScope {
 public:
  UiScope(BoardProtocol& board, Ui& ui) : board_(board), previous_(board.GetUi()) { board.SetUi(&ui); }
  ~UiScope() { board_.SetUi(previous_); }
  UiScope(const UiScope&) = delete;
  UiScope& operator=(const UiScope&) = delete;

 private:
  BoardProtocol& board_;
  Ui* previous_;
};

}  // namespace

QB1SelfProgram::QB1SelfProgram(BoardProtocol& board, bool normalSpeed, std::span<const uint8_t> image)
    : board_(board), normalSpeed_(normalSpeed), image_(image) {}

int QB1SelfProgram::Run() {
  BoardProtocol& board = board_;
  SerialLink& link = board.Link();
  const long long groups = static_cast<long long>(image_.size() / 4);
  const int w1 = normalSpeed_ ? 15 : 100;

  SetupProgress(groups, Text(msg::kUpdateCaption), Text(msg::kUpdatingFirmware));
  HideCancel();

  auto connectionError = [&board] {
    board.ShowMessage(Text(msg::kConnectionError));
    return -1;
  };

  Wait(w1);
  if (!link.SendByte(cmd::kStartUpdate)) return connectionError();
  Wait(w1);
  const int ready = link.ReceiveByte();
  if (ready < 0) return connectionError();
  if (ready != '+') {
    board.ShowMessage(Text(msg::kNotReadyToUpdate));
    return -1;
  }

  for (long long g = 0; g < groups; ++g) {
    for (int i = 0; i < 4; ++i) {
      if (!link.SendByte(image_[static_cast<size_t>(g * 4 + i)])) return connectionError();
    }
    if (g % 32 == 31) {
      Wait(normalSpeed_ ? 15 : 30);
    } else if (!normalSpeed_) {
      Wait(5);
    }
    if (link.ReceiveByte() < 0) return connectionError();
    StepProgress(g);
  }

  Wait(200);
  board.DrainInput();
  Wait(150);

  auto fail = [&board](int key) {
    board.Leave();
    board.ShowMessage(Text(key));
    board.SetStatus(Text(key));
    return -1;
  };
  if (!link.SendByte(cmd::kStatus)) return fail(msg::kConnectionError);
  Wait(50);
  const int status = link.ReceiveByte();
  if (status == '+' || status == '*') return 0;
  if (status == '-') return fail(msg::kUpdateFailed);
  return fail(msg::kConnectionError);
}

std::string VersionDisplayText(const std::array<char, 3>& v) {
  char text[16];
  if (v[0] == 'M') {
    std::snprintf(text, sizeof text, "10.%c%c", v[1], v[2]);
  } else {
    std::snprintf(text, sizeof text, "%c.%c%c", v[0], v[1], v[2]);
  }
  return text;
}

bool SelfProgramCommand(BoardProtocol& board, Ui& ui) {
  return SelfProgramCommand(board, ui, dynamic_cast<SelfProgramDialogs*>(&ui));
}

bool SelfProgramCommand(BoardProtocol& board, Ui& ui, SelfProgramDialogs* dialogs) {
  UiScope scope(board, ui);

  CSelfProgramSettings settings;
  std::string boardText;
  if (board.ReadBoardInfo(true, &boardText)) {
    settings.currentVersion = boardText;
  } else if (board.LoaderFlag()) {
    settings.currentVersion = Text(msg::kNotProgrammed);
  } else if (board.VersionConflict()) {
    settings.currentVersion = boardText;
  }
  settings.newVersion = VersionDisplayText(kRequiredVersion);

  board.ShowMessage(Text(msg::kPowerCycleForBootloader), Icon::Information);  // an instruction, not a failure

  if (!dialogs || !dialogs->ShowSelfProgramSettings(settings)) return false;

  if (!board.Identify(board.Settings().port, true)) {
    board.Hangup();
    return false;
  }
  QB1SelfProgram operation(board, settings.normalSpeed);
  const int result = ui.RunOperation(operation);
  board.Hangup();

  if (result != 0) {
    board.SetStatus(Text(msg::kErrorUpdatingVersion));
    return false;
  }
  board.SetStatus(Text(msg::kVersionUpdated));
  if (!board.ReadBoardInfo(true)) {
    board.SetStatus(Text(msg::kErrorUpdatingVersion));
    return false;
  }
  return true;
}

}  // namespace volmar
