/*
 * Models the Lock/Fuse dialog: the constructor copies the start state into toggle arrays through
 * Fill, and the user's edits change only those toggles. TakeState copies the toggles back into
 * state_, after the dangerous-fuse question. Program, Read and ChipErase change state_ and call
 * Fill again so the controls show it. Close actions set result_, which Saved turns into an edited
 * state only in settings mode.
 */
#include "volmar/forms/lock_fuse_form.h"

#include <utility>

#include "volmar/core/ui.h"
#include "volmar/texts/texts.h"

namespace volmar {
namespace {

enum : int {
  kMsgUnused = 1014,             // "Unused"
  kMsgNoticeCaption = 1025,      // "Programmer Volmar"
  kMsgSelectProperChip = 1166,   // "Select the proper chip first. ..."
  kMsgChipTitle = 1193,          // "Lock/Fuse Bits"
  kMsgSettingsTitle = 1194,      // "Lock/Fuse Bits Settings for Auto-Program"
};

// English captions of the template, used when the dialog table has no entry.
const char* TemplateCaption(int id) {
  // Ids not listed here, such as the dialog itself, get an empty caption.
  switch (id) {
    case CLockFuseDlg::kIdLockGroup: return "Lock Bits";
    case CLockFuseDlg::kIdFuseGroup: return "Fuse Bits";
    case CLockFuseDlg::kIdBootLockGroup: return "Boot Lock Bits";
    case CLockFuseDlg::kIdProgram: return "Program";
    case CLockFuseDlg::kIdRead: return "Read";
    case CLockFuseDlg::kIdVerify: return "Verify";
    case CLockFuseDlg::kIdChipErase: return "Chip Erase";
    case CLockFuseDlg::kIdCloseWithoutSaving: return "Close without saving";
    case CLockFuseDlg::kIdCloseAndSave: return "Close and save settings";
    case CLockFuseDlg::kIdPressedNote: return "A button is pressed if the fuse bit is programmed";
    default: return "";
  }
}

// Whether a fuse byte of the layout carries the bit.
bool CarriedByAFuseByte(const LockFuseLayout& layout, int bit) {
  // The bit indexes writeBits unchecked, so the caller must keep it below kFuseButtonCount, as
  // Fill does.
  const auto index = static_cast<std::size_t>(bit);
  for (const FuseByteForm& form : layout.fuseBytes) {
    if (form.present && form.writeBits[index].Present()) return true;
  }
  return false;
}

}  // namespace

bool CLockFuseDlg::PrepareSettings(Ui& ui, const DeviceRecord& chosen,
                                   const DeviceRecord& projectChip, LockFuseState& state) {
  // Compares addresses, not contents: only the very record the project uses passes, and an equal
  // copy is refused.
  if (&chosen != &projectChip) {
    MessageBox box;
    box.text = Text(kMsgSelectProperChip);
    box.caption = Text(kMsgNoticeCaption);
    box.icon = Icon::Information;
    ui.Message(box);
    return false;
  }
  // The state is changed only when the dialog may open.
  ApplyFuseWarnings(chosen, state);
  return true;
}

CLockFuseDlg::CLockFuseDlg(Mode mode, LockFuseTarget target, const LockFuseState& start,
                           ChipEraseCommand chipErase)
    : mode_(mode),
      target_(target),
      layout_(LockFuseLayoutOf(target.device)),
      state_(start),
      chipErase_(std::move(chipErase)) {
  // Fill runs in the body, after every member it reads (state_, layout_, target_) has been set.
  Fill();
}

std::string CLockFuseDlg::Title() const {
  return Text(mode_ == Mode::Chip ? kMsgChipTitle : kMsgSettingsTitle);
}

std::string CLockFuseDlg::ControlText(int id) {
  // The current language's table wins, and its first entry for the id is used. Without a table or
  // an entry, the English template caption is returned.
  if (const auto texts = DialogTextsOf(kDialogId, CurrentLanguage())) {
    for (const auto& [control, text] : texts->controls) {
      if (control == id) return text;
    }
  }
  return TemplateCaption(id);
}

std::array<CLockFuseDlg::Button, 6> CLockFuseDlg::Buttons() const {
  // Read and Verify work only while the state is readable. Chip Erase is enabled only in chip
  // mode, and Close and save only in settings mode.
  const bool readable = state_.readable;
  return {{
      {kIdProgram, ControlText(kIdProgram), true},
      {kIdRead, ControlText(kIdRead), readable},
      {kIdVerify, ControlText(kIdVerify), readable},
      {kIdChipErase, ControlText(kIdChipErase), mode_ == Mode::Chip},
      {kIdCloseAndSave, ControlText(kIdCloseAndSave), mode_ == Mode::Settings},
      {kIdCloseWithoutSaving, ControlText(kIdCloseWithoutSaving), true},
  }};
}

std::optional<CLockFuseDlg::Button> CLockFuseDlg::FindButton(int id) const {
  // Buttons() builds fresh captions on each call; ids outside the six give nullopt.
  for (const Button& button : Buttons()) {
    if (button.id == id) return button;
  }
  return std::nullopt;
}

bool CLockFuseDlg::IsAvr() const { return target_.device.kind == kKindAvr; }

void CLockFuseDlg::Fill() {
  for (int mode = 0; mode < kLockModeCount; ++mode) {
    Toggle& choice = lockChoices_[static_cast<std::size_t>(mode)];
    choice.text = LockModeText(target_.device, mode);
    // On AVR chips only modes 0 to 2 can be chosen; other kinds enable every mode.
    choice.enabled = mode < 3 || !IsAvr();
    // Exactly one choice is pressed when state_.lockMode is in range, otherwise none is.
    choice.pressed = state_.lockMode == mode;
  }
  for (int i = 0; i < kFuseButtonCount; ++i) {
    const auto index = static_cast<std::size_t>(i);
    Toggle& button = fuseButtons_[index];
    // Buttons past the layout's fuse count or without a name show "Unused", disabled and
    // unpressed, whatever state_.fuses holds.
    if (i < layout_.fuseCount && layout_.fuseNames[index] != nullptr) {
      button.text = layout_.fuseNames[index];
      // A bit no fuse byte of the chip carries can be neither written nor
      // read: pressing it would promise a change the chip never gets.
      button.enabled = button.text != kEmptyFuseName && CarriedByAFuseByte(layout_, i);
      button.pressed = state_.fuses[index];
    } else {
      button = Toggle{Text(kMsgUnused), false, false};
    }
  }
  for (int j = 0; j < kBootLockButtonCount; ++j) {
    const auto index = static_cast<std::size_t>(j);
    Toggle& button = bootButtons_[index];
    if (j < layout_.bootLockCount && layout_.bootLockNames[index] != nullptr) {
      // A named boot lock button within the layout's count is always enabled.
      button = Toggle{layout_.bootLockNames[index], true, state_.bootLocks[index]};
    } else {
      button = Toggle{Text(kMsgUnused), false, false};
    }
  }
}

void CLockFuseDlg::SelectLockMode(int mode) {
  if (mode < 0 || mode >= kLockModeCount) return;
  if (!lockChoices_[static_cast<std::size_t>(mode)].enabled) return;
  // Radio behaviour: the chosen mode becomes the only pressed one.
  for (int m = 0; m < kLockModeCount; ++m) lockChoices_[static_cast<std::size_t>(m)].pressed = m == mode;
}

void CLockFuseDlg::SetFusePressed(int bit, bool pressed) {
  if (bit < 0 || bit >= kFuseButtonCount) return;
  Toggle& button = fuseButtons_[static_cast<std::size_t>(bit)];
  // Disabled buttons keep the pressed value Fill gave them.
  if (button.enabled) button.pressed = pressed;
}

void CLockFuseDlg::SetBootLockPressed(int bit, bool pressed) {
  if (bit < 0 || bit >= kBootLockButtonCount) return;
  Toggle& button = bootButtons_[static_cast<std::size_t>(bit)];
  if (button.enabled) button.pressed = pressed;
}

bool CLockFuseDlg::TakeState() {
  // The buttons are gathered first so that a No to the question leaves all of state_ (fuses, lock
  // mode, boot locks) unchanged.
  std::array<bool, kFuseButtonCount> pressed{};
  for (std::size_t i = 0; i < pressed.size(); ++i) pressed[i] = fuseButtons_[i].pressed;
  if (!ConfirmDangerousFuses(target_.ui, target_.device, pressed)) return false;
  for (std::size_t i = 0; i < pressed.size(); ++i) state_.fuses[i] = pressed[i];
  // With no choice pressed, the lock mode falls back to 0; otherwise the first pressed choice
  // wins.
  state_.lockMode = 0;
  for (int m = 0; m < kLockModeCount; ++m) {
    if (lockChoices_[static_cast<std::size_t>(m)].pressed) {
      state_.lockMode = m;
      break;
    }
  }
  for (std::size_t j = 0; j < bootButtons_.size(); ++j) state_.bootLocks[j] = bootButtons_[j].pressed;
  return true;
}

void CLockFuseDlg::Program() {
  if (!TakeState()) return;
  if (ProgramLockFuse(target_, state_, true, false)) {
    // What was programmed is now what the chip holds; it can be read back
    // when the chip has a read-lock instruction.
    state_.readable = layout_.lockReadable;
  }
  // The controls are refilled from the just-taken state whether or not programming reached the
  // chip.
  Fill();
}

void CLockFuseDlg::Read() {
  if (!state_.readable) return;
  LockFuseState read;
  // A failed read keeps the previous state; a fresh LockFuseState keeps partial results out.
  if (ReadLockFuse(target_, read)) state_ = read;
  Fill();
}

void CLockFuseDlg::Verify() {
  if (!state_.readable) return;
  if (!TakeState()) return;
  // Verify refills nothing, so the controls keep the user's edits.
  VerifyLockFuse(target_, state_);
}

void CLockFuseDlg::ChipErase() {
  // Erasing needs chip mode and a non-empty command.
  if (mode_ != Mode::Chip || !chipErase_) return;
  if (!chipErase_()) return;
  LockFuseState read;
  // After a successful erase the chip is read again so the buttons show what it now holds.
  if (ReadLockFuse(target_, read)) state_ = read;
  Fill();
}

void CLockFuseDlg::CloseAndSave() {
  if (mode_ != Mode::Settings) return;
  if (!TakeState()) return;
  // When the user answers No, result_ stays Open and the dialog stays up.
  result_ = Result::SaveSettings;
}

// Nothing is taken from the controls and no question is asked.
void CLockFuseDlg::CloseWithoutSaving() { result_ = Result::Cancel; }

void CLockFuseDlg::Enter() {
  if (!TakeState()) return;
  result_ = Result::Ok;
}

std::optional<LockFuseState> CLockFuseDlg::Saved() const {
  // An Ok from Enter, or any chip-mode close, yields nullopt.
  if (mode_ == Mode::Settings && result_ == Result::SaveSettings) return state_;
  return std::nullopt;
}

}  // namespace volmar
