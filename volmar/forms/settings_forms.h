// What the programmer's settings dialogs show and how their fields are read
// back, without a window library: the Qt dialogs fill their controls from these
// forms, let the operator edit them, and hand them back here on OK. The rules
// (rounding of the reset strobe, hexadecimal counters, field ranges, the
// lock/fuse configuration of the project) live here and are tested headless.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "volmar/chips/catalogue.h"
#include "volmar/devices/lock_fuse.h"
#include "volmar/project/project.h"
#include "volmar/project/settings.h"

namespace volmar {

// --- field checks with the framework's standard messages ---

// An integer field: blanks, an optional sign, decimal digits, blanks.
std::optional<int> ParseIntegerField(std::string_view text);
// "Please enter an integer between 0 and 36."
std::string IntegerRangeMessage(int low, int high);
// "Please enter an integer."
std::string IntegerMessage();
// The message a field gets on OK, nullopt when it is fine. Without a range any
// integer passes.
std::optional<std::string> CheckIntegerField(std::string_view text,
                                             std::optional<std::pair<int, int>> range);

// A field the operator must correct before the dialog may close.
struct FieldError {
  int control = 0;  // control id of the field (ctlid::)
  std::string message;
};

// --- Project Settings (template 138) ---

// Slider position 0..6 of the reset strobe lengths 20, 50, ... 1000 ms.
int ResetStrobePosition(int ms);
// The length a position stands for.
int ResetStrobeOfPosition(int position);
// The first length not below `ms` (1000 above that).
int RoundResetStrobe(int ms);
// "%d ms" of a position.
std::string ResetStrobeText(int position);

// Every control of the dialog, as texts and checks; each field is the control
// of the same name in ctlid:: (kProject...).
struct OptionsForm {
  int deviceIndex = 0;  // the list kProjectDevice
  bool polling = false;
  bool checkSignature = false;
  bool noSynchronization = false;
  int sckPeriod = 0;       // the list kProjectSck
  int strobePosition = 0;  // the slider kProjectStrobe
  bool autoErase = false, autoEmptyCheck = false;  // kProjectAutoErase, kProjectAutoBlankCheck
  bool flashReload = false, flashProgram = false, flashVerify = false;
  bool eepromReload = false, eepromProgram = false, eepromVerify = false;
  bool incrementFlash = false;
  std::string flashCounter;  // hexadecimal
  bool incrementEeprom = false;
  std::string eepromCounter;  // hexadecimal
  bool programFuses = false;
  bool programFusesFirst = false;
  bool delayByteFlash = false;  std::string delayByteFlashMs;
  bool delayPageFlash = false;  std::string delayPageFlashMs;
  bool delayByteEeprom = false; std::string delayByteEepromMs;
  bool delayPageEeprom = false; std::string delayPageEepromMs;
};

// Which edits and buttons are enabled for the checks of a form.
struct OptionsEnabled {
  bool flashCounter, eepromCounter;
  bool delayByteFlash, delayPageFlash;  // the fields kProjectDelay...Ms
  bool delayByteEeprom, delayPageEeprom;
  bool configure;  // kProjectConfigure
};
OptionsEnabled EnabledStates(const OptionsForm& form);

// Counter addresses: "%X" out, "%x" in; text that does not start with a hex
// digit keeps `previous`.
std::string CounterText(int address);
int ParseCounter(std::string_view text, int previous);

class COptionsDlg {
 public:
  static constexpr int kDialogId = 138;
  // Shows the settings-mode Lock/Fuse dialog for the chip on the state; the
  // saved state, or nullopt when it did not end with "Close and save settings".
  using LockFuseRunner =
      std::function<std::optional<LockFuseState>(const DeviceRecord& device, const LockFuseState& state)>;

  // Opening: the project's reset strobe is rounded up to a slider value in the
  // project at once (it stays so when the dialog is cancelled).
  explicit COptionsDlg(CProject& project);

  OptionsForm form;

  // Button "Configure..." (or the check kProjectProgramFuses): only for the
  // project's own chip (else message 1166); the copy gets the guarded fuse
  // bits, then the dialog runs on it and the copy takes what it saved. True
  // when it did.
  bool ConfigureLockFuse(Ui& ui, const LockFuseRunner& run);
  // A click on kProjectProgramFuses: checking it configures at once and
  // unchecks it again when that fails.
  void ToggleProgramFuses(bool checked, Ui& ui, const LockFuseRunner& run);

  // OK: the first field out of range, or nullopt after everything was stored in
  // the project. The caller applies the chosen device (form.deviceIndex).
  std::optional<FieldError> Accept();

  const LockFuseState& LockFuseCopy() const { return copy_; }

 private:
  CProject& project_;
  LockFuseState copy_;
};

// --- Programmer Settings (template 130) ---

inline constexpr int kComButtonCount = 12;

struct BoardForm {
  int portButton = 1;            // 1..12 = COM1..COM12, 0 = the "COM" button kBoardComOther
  std::string otherPort = "13";  // the field kBoardComOtherField
  int speedCode = 0;             // 0 Low speed, 1 Standard speed, 2 USB interface
  bool usbVisible = false;       // kBoardUsb shows only for code 2
};
BoardForm OpenBoardForm(const LinkSettings& link);
LinkSettings AcceptBoardForm(const BoardForm& form);
// The COM number a form stands for (0 when the field holds no number).
int PortNumberOf(const BoardForm& form);

// OK of the board dialog. The "COM" field takes a port number (1 or more) or
// the path of a serial device; a path gets the COM number [Ports] of
// `profile` already gives it, else a free one, and `assignPath` carries it to
// [Ports]. A value that cannot be used gives `error` (kBoardComOtherField) and keeps
// the dialog open instead of being dropped.
struct BoardChoice {
  LinkSettings link;
  std::string assignPath;
  std::optional<FieldError> error;
};
BoardChoice ChooseBoardPort(const BoardForm& form, const std::filesystem::path& profile,
                            const std::filesystem::path& deviceRoot = "/");

// --- Advanced Board Settings (template 139) ---

inline constexpr int kAdvancedDelayMax = 1000;
// OK: the four fields in the order pre-read, page read, page write, post-send;
// the first out of 0..1000 gives its error (kAdvancedPreRead ... kAdvancedPostSend).
std::optional<FieldError> AcceptAdvanced(const std::array<std::string, 4>& fields,
                                         AdvancedDelays& delays);

}  // namespace volmar
