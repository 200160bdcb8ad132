/*
 * Holds the widget-free logic of three settings dialogs: project settings (COptionsDlg),
 * programmer port and speed (BoardForm) and the advanced board delays. Each dialog fills a form
 * struct from the stored settings. Its Accept checks every text field before writing anything, so
 * a failing field returns a FieldError naming its control and leaves the project or delays as they
 * were. Shared parsers read decimal integers with an optional sign and blanks, and counter
 * addresses in hex with an optional 0x. The reset strobe is held as a position in
 * kResetStrobeLengths.
 */
#include "volmar/forms/settings_forms.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <limits>

#include "volmar/forms/main_window_core.h"
#include "volmar/forms/lock_fuse_form.h"
#include "volmar/link/board_protocol.h"
#include "volmar/link/port_list.h"
#include "volmar/project/project_bounds.h"
#include "volmar/texts/control_ids.h"
#include "volmar/texts/texts.h"

namespace volmar {
namespace {

// Only space and tab count as blanks here, while ParseCounter and ChooseBoardPort skip every
// isspace character.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Returns null for an index outside the device list, so ConfigureLockFuse fails instead of
// indexing past it.
const DeviceRecord* RecordAt(int index) {
  const auto devices = Devices();
  if (index < 0 || static_cast<std::size_t>(index) >= devices.size()) return nullptr;
  return &devices[static_cast<std::size_t>(index)];
}

}  // namespace

// Accepts " -42 " or "+7"; refuses "", "+", "4 2" and "1.5". Each digit is checked against the int
// maximum, so "99999999999" is refused as soon as the value passes it.
std::optional<int> ParseIntegerField(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  std::size_t digits = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
    value = value * 10 + (text[i] - '0');
    if (value > std::numeric_limits<int>::max()) return std::nullopt;
  }
  while (i < text.size() && IsBlank(text[i])) ++i;
  // digits == 0 refuses text that is only a sign or blanks; i != size refuses anything trailing.
  if (digits == 0 || i != text.size()) return std::nullopt;
  return static_cast<int>(negative ? -value : value);
}

std::string IntegerRangeMessage(int low, int high) {
  return "Please enter an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".";
}

std::string IntegerMessage() { return "Please enter an integer."; }

std::optional<std::string> CheckIntegerField(std::string_view text,
                                             std::optional<std::pair<int, int>> range) {
  const auto value = ParseIntegerField(text);
  // Without a range any integer passes and bad text gets the plain message; with a range, bad text
  // and values out of range both get the range message.
  if (!range) {
    if (!value) return IntegerMessage();
    return std::nullopt;
  }
  if (!value || *value < range->first || *value > range->second) {
    return IntegerRangeMessage(range->first, range->second);
  }
  return std::nullopt;
}

// --- Project Settings ---

int RoundResetStrobe(int ms) {
  // Returns the first listed length at or above ms; when none is, the last one.
  for (int length : kResetStrobeLengths) {
    if (length >= ms) return length;
  }
  return kResetStrobeLengths.back();
}

int ResetStrobePosition(int ms) {
  const int rounded = RoundResetStrobe(ms);
  // rounded is always an element of the list, so find never returns end.
  const auto it = std::find(kResetStrobeLengths.begin(), kResetStrobeLengths.end(), rounded);
  return static_cast<int>(it - kResetStrobeLengths.begin());
}

int ResetStrobeOfPosition(int position) {
  const int last = static_cast<int>(kResetStrobeLengths.size()) - 1;
  // The position is clamped, so an out-of-range slider value gives the first or the last length.
  return kResetStrobeLengths[static_cast<std::size_t>(std::clamp(position, 0, last))];
}

std::string ResetStrobeText(int position) {
  return std::to_string(ResetStrobeOfPosition(position)) + " ms";
}

OptionsEnabled EnabledStates(const OptionsForm& form) {
  // The values fill OptionsEnabled in its declaration order, so this order must match that struct.
  return {form.incrementFlash, form.incrementEeprom, form.delayByteFlash, form.delayPageFlash,
          form.delayByteEeprom, form.delayPageEeprom, form.programFuses};
}

// Uppercase hex without a prefix: 255 becomes "FF".
std::string CounterText(int address) { return FormatText("%X", address); }

int ParseCounter(std::string_view text, int previous) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  // The 0x is skipped only when a hex digit follows it, so "0x" alone reads as 0 from its '0'.
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      HexDigit(text[i + 2]) >= 0) {
    i += 2;
  }
  // Text that does not begin with a hex digit keeps the previous address ("" or "G1"); text after
  // the digits is ignored, so "1Fzz" gives 0x1F.
  if (i >= text.size() || HexDigit(text[i]) < 0) return previous;
  unsigned int value = 0;
  for (; i < text.size() && HexDigit(text[i]) >= 0; ++i) {
    value = value * 16u + static_cast<unsigned int>(HexDigit(text[i]));
  }
  return static_cast<int>(value);
}

// copy_ holds the lock and fuse settings being edited, apart from the project until Accept.
COptionsDlg::COptionsDlg(CProject& project) : project_(project), copy_(ToLockFuseState(project.lockFuse)) {
  // The stored strobe length is rounded in the project itself, at once, so that the slider
  // position and a later Accept agree.
  project_.resetStrobeLength = RoundResetStrobe(project_.resetStrobeLength);
  const CProject& p = project_;
  form.deviceIndex = p.deviceIndex;
  form.polling = p.polling;
  form.checkSignature = p.checkSignature;
  form.noSynchronization = p.noSynchronization;
  form.sckPeriod = p.sckPeriod;
  form.strobePosition = ResetStrobePosition(p.resetStrobeLength);
  form.autoErase = p.autoErase;
  form.autoEmptyCheck = p.autoEmptyCheck;
  form.flashReload = p.autoFlashReload;
  form.flashProgram = p.autoFlashProgram;
  form.flashVerify = p.autoFlashVerify;
  form.eepromReload = p.autoEepromReload;
  form.eepromProgram = p.autoEepromProgram;
  form.eepromVerify = p.autoEepromVerify;
  form.incrementFlash = p.autoIncrementFlash;
  form.flashCounter = CounterText(p.autoIncAddressFlash);
  form.incrementEeprom = p.autoIncrementEeprom;
  form.eepromCounter = CounterText(p.autoIncAddressEeprom);
  form.programFuses = p.programFuses;
  form.programFusesFirst = p.programFusesFirst;
  form.delayByteFlash = p.delayByteFlash;
  form.delayByteFlashMs = std::to_string(p.delayByteFlashMs);
  form.delayPageFlash = p.delayPageFlash;
  form.delayPageFlashMs = std::to_string(p.delayPageFlashMs);
  form.delayByteEeprom = p.delayByteEeprom;
  form.delayByteEepromMs = std::to_string(p.delayByteEepromMs);
  form.delayPageEeprom = p.delayPageEeprom;
  form.delayPageEepromMs = std::to_string(p.delayPageEepromMs);
}

bool COptionsDlg::ConfigureLockFuse(Ui& ui, const LockFuseRunner& run) {
  const DeviceRecord* chosen = RecordAt(form.deviceIndex);
  const DeviceRecord* own = RecordAt(project_.deviceIndex);
  // Fails with nothing changed when either device index is outside the list.
  if (chosen == nullptr || own == nullptr) return false;
  LockFuseState edited = copy_;
  // PrepareSettings edits a copy; on false, copy_ and the project keep their values.
  if (!CLockFuseDlg::PrepareSettings(ui, *chosen, *own, edited)) return false;
  copy_.readable = edited.readable;
  // readable is written to copy_ and the project before run, so it is kept even when run returns
  // nothing.
  project_.lockFuse.readable = edited.readable;
  const auto saved = run(*chosen, edited);
  if (!saved) return false;
  // Only a successful run replaces the whole edited copy.
  copy_ = *saved;
  return true;
}

void COptionsDlg::ToggleProgramFuses(bool checked, Ui& ui, const LockFuseRunner& run) {
  form.programFuses = checked;
  // Unchecking never runs the configuration; checking falls back to unchecked when configuring
  // fails.
  if (checked && !ConfigureLockFuse(ui, run)) form.programFuses = false;
}

std::optional<FieldError> COptionsDlg::Accept() {
  const char* tooLong = "Please enter no more than 8 characters.";
  // The counter lengths are checked first, EEPROM before flash; then the delays in the order of
  // checks, and the first failure is reported.
  if (form.eepromCounter.size() > 8) return FieldError{ctlid::kProjectEepromCounter, tooLong};
  if (form.flashCounter.size() > 8) return FieldError{ctlid::kProjectFlashCounter, tooLong};
  struct Check {
    int control;
    // References to the form's strings, valid for this function only.
    const std::string& text;
    std::optional<std::pair<int, int>> range;
  };
  const std::pair byteBounds{kByteDelayBounds.low, kByteDelayBounds.high};
  const Check checks[] = {
      {ctlid::kProjectDelayByteFlashMs, form.delayByteFlashMs, byteBounds},
      {ctlid::kProjectDelayPageFlashMs, form.delayPageFlashMs,
       std::pair{kFlashPageDelayBounds.low, kFlashPageDelayBounds.high}},
      {ctlid::kProjectDelayByteEepromMs, form.delayByteEepromMs, byteBounds},
      {ctlid::kProjectDelayPageEepromMs, form.delayPageEepromMs, std::nullopt},
  };
  for (const Check& check : checks) {
    if (auto message = CheckIntegerField(check.text, check.range)) return FieldError{check.control, *message};
  }

  CProject& p = project_;
  p.autoErase = form.autoErase;
  p.autoEmptyCheck = form.autoEmptyCheck;
  p.autoFlashReload = form.flashReload;
  p.autoFlashProgram = form.flashProgram;
  p.autoFlashVerify = form.flashVerify;
  p.autoEepromReload = form.eepromReload;
  p.autoEepromProgram = form.eepromProgram;
  p.autoEepromVerify = form.eepromVerify;
  p.noSynchronization = form.noSynchronization;
  p.polling = form.polling;
  p.checkSignature = form.checkSignature;
  p.autoIncrementFlash = form.incrementFlash;
  p.autoIncrementEeprom = form.incrementEeprom;
  p.resetStrobeLength = ResetStrobeOfPosition(form.strobePosition);
  p.delayByteFlash = form.delayByteFlash;
  // Every delay text passed CheckIntegerField above, so each of these parses succeeds.
  p.delayByteFlashMs = *ParseIntegerField(form.delayByteFlashMs);
  p.delayPageFlash = form.delayPageFlash;
  p.delayPageFlashMs = *ParseIntegerField(form.delayPageFlashMs);
  p.delayByteEeprom = form.delayByteEeprom;
  p.delayByteEepromMs = *ParseIntegerField(form.delayByteEepromMs);
  p.delayPageEeprom = form.delayPageEeprom;
  p.delayPageEepromMs = *ParseIntegerField(form.delayPageEepromMs);
  // Counter text that ParseCounter cannot read keeps the address the project had.
  p.autoIncAddressFlash = ParseCounter(form.flashCounter, p.autoIncAddressFlash);
  p.autoIncAddressEeprom = ParseCounter(form.eepromCounter, p.autoIncAddressEeprom);
  p.programFuses = form.programFuses;
  p.programFusesFirst = form.programFusesFirst;
  p.sckPeriod = form.sckPeriod;
  // The lock and fuse settings are cleared first and filled from copy_ only when fuse programming
  // is on.
  p.lockFuse = ProjectLockFuse{};
  if (form.programFuses) p.lockFuse = ToProjectLockFuse(copy_);
  p.deviceIndex = form.deviceIndex;
  return std::nullopt;
}

// --- Programmer Settings ---

BoardForm OpenBoardForm(const LinkSettings& link) {
  BoardForm form;
  // Port 0 or below selects the first COM button; ports up to kComButtonCount get their own
  // button; larger ones use button 0 with the number in the other field.
  if (link.port <= 0) {
    form.portButton = 1;
  } else if (link.port <= kComButtonCount) {
    form.portButton = link.port;
  } else {
    form.portButton = 0;
    form.otherPort = std::to_string(link.port);
  }
  // The speed code is clamped to 0-2, and usbVisible is set only for code 2.
  form.speedCode = std::clamp(link.baudCode, 0, 2);
  form.usbVisible = link.baudCode == 2;
  return form;
}

int PortNumberOf(const BoardForm& form) {
  // Button 0 reads the other field, and text that does not parse gives port 0.
  if (form.portButton >= 1 && form.portButton <= kComButtonCount) return form.portButton;
  return ParseIntegerField(form.otherPort).value_or(0);
}

LinkSettings AcceptBoardForm(const BoardForm& form) {
  LinkSettings link;
  link.port = PortNumberOf(form);
  link.baudCode = form.speedCode;
  return link;
}

BoardChoice ChooseBoardPort(const BoardForm& form, const std::filesystem::path& profile,
                            const std::filesystem::path& deviceRoot) {
  BoardChoice choice;
  choice.link = AcceptBoardForm(form);
  // A COM button needs no further check.
  if (form.portButton != 0) return choice;
  std::string text = form.otherPort;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(0, 1);
  // A leading '/' means a device path rather than a port number.
  if (!text.empty() && text.front() == '/') {
    if (!IsSerialDevicePath(text)) {
      choice.error = FieldError{ctlid::kBoardComOtherField, Textf(msg::kPortNotSerialDevice, text)};
      return choice;
    }
    // A path already known keeps its number. An unknown one takes a free number, and assignPath
    // tells the caller to record that pairing.
    int number = ComNumberOfPath(profile, text);
    if (number == 0) {
      number = FreeComNumber(profile, deviceRoot);
      choice.assignPath = text;
    }
    // No free number left, whether or not the path was known, reports an error on the other field.
    if (number == 0) {
      choice.error = FieldError{ctlid::kBoardComOtherField, Text(msg::kPortNoFreeNumber)};
      return choice;
    }
    choice.link.port = number;
    return choice;
  }
  // Otherwise the text must be an integer of at least 1; on failure link.port keeps the value
  // AcceptBoardForm gave it.
  const auto number = ParseIntegerField(text);
  if (!number || *number < 1) {
    choice.error = FieldError{ctlid::kBoardComOtherField, Text(msg::kPortEnterNumberOrPath)};
  }
  return choice;
}

// --- Advanced Board Settings ---

std::optional<FieldError> AcceptAdvanced(const std::array<std::string, 4>& fields, AdvancedDelays& delays) {
  std::array<int, 4> values{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Each delay must be 0 to kAdvancedDelayMax. The error's control is kAdvancedPreRead + i, so
    // the four controls' ids must be consecutive in field order.
    if (auto message = CheckIntegerField(fields[i], std::pair{0, kAdvancedDelayMax})) {
      return FieldError{ctlid::kAdvancedPreRead + static_cast<int>(i), *message};
    }
    values[i] = *ParseIntegerField(fields[i]);
  }
  // delays is written only once all four fields have passed.
  delays = {values[0], values[1], values[2], values[3]};
  return std::nullopt;
}

}  // namespace volmar
