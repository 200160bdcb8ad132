// Updating the programmer board's own firmware.
//
// The board's loader takes the firmware image this program carries
// (volmar/resources/board_firmware.h) in groups of 4 bytes. The user first
// power-cycles the board into its loader; the command then confirms the update
// and the speed in the Self-Program Settings dialog and runs QB1SelfProgram
// behind the progress window. The transfer cannot be cancelled.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "volmar/core/progress.h"
#include "volmar/resources/board_firmware.h"

namespace volmar {

class BoardProtocol;
class Ui;

// Sends the image to a board whose loader is listening on the open link.
// Run returns 0 when the board runs its new firmware afterwards, -1 otherwise
// (having shown why). Like every operation, Run shows its failure messages and
// status texts from the worker thread, through the board's Ui.
class QB1SelfProgram : public Operation {
 public:
  QB1SelfProgram(BoardProtocol& board, bool normalSpeed,
                 std::span<const uint8_t> image = BoardFirmwareImage());
  int Run() override;

 private:
  BoardProtocol& board_;
  bool normalSpeed_;
  std::span<const uint8_t> image_;
};

// What the Self-Program Settings dialog (dialog 150) shows and returns.
struct CSelfProgramSettings {
  static constexpr int kDialogId = 150;
  std::string currentVersion;  // the board's text, "Not programmed", ...
  std::string newVersion;      // e.g. "1.0c"
  bool normalSpeed = true;     // "Program at normal speed" is selected when it opens
};

// A Ui that can show the Self-Program Settings dialog implements this too.
// A Ui without it cancels the update at the dialog.
class SelfProgramDialogs {
 public:
  virtual ~SelfProgramDialogs() = default;
  // Shows the dialog; true on "Update" with `settings.normalSpeed` set from the
  // choice, false on Cancel.
  virtual bool ShowSelfProgramSettings(CSelfProgramSettings& settings) = 0;
};

// The version text the dialog shows for three version characters: "%c.%c%c",
// or "10.%c%c" of the last two when the first is 'M'.
std::string VersionDisplayText(const std::array<char, 3>& version);

// The "Update firmware version..." command over the port of
// board.Settings(). Messages go to `ui`, the settings dialog to `dialogs`
// (no dialogs: the update is cancelled there). True when the board runs the
// new firmware afterwards.
bool SelfProgramCommand(BoardProtocol& board, Ui& ui, SelfProgramDialogs* dialogs);
// The same with `ui` as the dialogs when it implements them.
bool SelfProgramCommand(BoardProtocol& board, Ui& ui);

}  // namespace volmar
