// The Lock/Fuse Bits dialog (template 140) as a model: which controls it has,
// their texts, enabled and pressed states, and what its buttons do. A widget
// draws the model, forwards the user's clicks to it and closes when Result()
// is no longer Open.
//
// Two modes:
//  - chip mode: opened by the main window's Lock&Fuse command with the state
//    just read from the chip; nothing is kept when it closes ("Close and save
//    settings" is disabled);
//  - settings mode: opened from the project settings on a copy of the
//    project's setting; "Close and save settings" hands the edited state back
//    ("Chip Erase" is disabled).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "volmar/devices/lock_fuse.h"
#include "volmar/texts/control_ids.h"

namespace volmar {

class CLockFuseDlg {
 public:
  enum class Mode { Chip, Settings };
  // How the dialog ended.
  enum class Result {
    Open,          // still open
    SaveSettings,  // "Close and save settings" (kIdCloseAndSave)
    Ok,            // Enter: the state was taken, the dialog closed
    Cancel,        // "Close without saving" or the close box
  };

  // Control ids of the template (named in ctlid::); their captions come from
  // the dialog table.
  static constexpr int kDialogId = 140;
  static constexpr int kIdLockGroup = ctlid::kLockFuseLockGroup;
  static constexpr int kIdFuseGroup = ctlid::kLockFuseFuseGroup;
  static constexpr int kIdBootLockGroup = ctlid::kLockFuseBootLockGroup;
  static constexpr int kIdProgram = ctlid::kLockFuseProgram;
  static constexpr int kIdRead = ctlid::kLockFuseRead;
  static constexpr int kIdVerify = ctlid::kLockFuseVerify;
  static constexpr int kIdChipErase = ctlid::kLockFuseChipErase;
  static constexpr int kIdCloseWithoutSaving = ctlid::kLockFuseCloseWithoutSaving;
  static constexpr int kIdCloseAndSave = ctlid::kLockFuseCloseAndSave;
  static constexpr int kIdPressedNote = ctlid::kLockFusePressedNote;

  // A radio choice or a push-like toggle button.
  struct Toggle {
    std::string text;
    bool enabled = false;
    bool pressed = false;  // selected, for the lock choices
  };
  // A command button.
  struct Button {
    int id = 0;
    std::string text;  // caption in the current language
    bool enabled = true;
  };

  // Runs the board's chip erase (the main window's Chip Erase command); true
  // when it reports the chip erased.
  using ChipEraseCommand = std::function<bool()>;

  // The settings-mode dialog opens only for the project's own chip; otherwise
  // the notice "Select the proper chip first. ..." is shown and false returned.
  // When it may open, `state` gets the guarded fuse bits forced and `readable`
  // from the layout.
  static bool PrepareSettings(Ui& ui, const DeviceRecord& chosen, const DeviceRecord& projectChip,
                              LockFuseState& state);

  CLockFuseDlg(Mode mode, LockFuseTarget target, const LockFuseState& start,
               ChipEraseCommand chipErase = {});

  Mode GetMode() const { return mode_; }
  std::string Title() const;

  // Lock choices 0..3, fuse buttons in three columns of eight (bits 0-7,
  // 8-15, 16-23), boot lock buttons.
  const std::array<Toggle, kLockModeCount>& LockChoices() const { return lockChoices_; }
  const std::array<Toggle, kFuseButtonCount>& FuseButtons() const { return fuseButtons_; }
  const std::array<Toggle, kBootLockButtonCount>& BootLockButtons() const { return bootButtons_; }
  // Program, Read, Verify, Chip Erase, Close and save settings, Close without saving.
  std::array<Button, 6> Buttons() const;
  std::optional<Button> FindButton(int id) const;
  // Caption of a group box or static text of the template.
  static std::string ControlText(int id);

  // --- the user's edits (ignored on disabled controls) ---
  void SelectLockMode(int mode);
  void SetFusePressed(int bit, bool pressed);
  void SetBootLockPressed(int bit, bool pressed);

  // --- buttons ---
  // Takes the state (with the dangerous-fuse question), programs it with the
  // fuse bits, and keeps it as the dialog's state when the board was reached.
  void Program();
  // Reads the chip and shows what it holds.
  void Read();
  // Takes the state (with the question) and verifies it against the chip.
  void Verify();
  // Erases the chip and, when that worked, reads it.
  void ChipErase();
  // Takes the state (with the question) and closes with SaveSettings.
  void CloseAndSave();
  void CloseWithoutSaving();
  // Enter: takes the state (with the question) and closes with Ok.
  void Enter();

  Result GetResult() const { return result_; }
  // The dialog's current state (as last taken from the controls, read or
  // programmed).
  const LockFuseState& State() const { return state_; }
  // Settings mode: the edited state when the dialog closed with "Close and
  // save settings"; nullopt otherwise.
  std::optional<LockFuseState> Saved() const;

 private:
  void Fill();
  bool IsAvr() const;
  // Asks the dangerous-fuse question and takes the state from the controls;
  // false when the user said No (the dialog stays open, the action is dropped).
  bool TakeState();

  Mode mode_;
  LockFuseTarget target_;
  const LockFuseLayout& layout_;
  LockFuseState state_;
  ChipEraseCommand chipErase_;
  Result result_ = Result::Open;
  std::array<Toggle, kLockModeCount> lockChoices_{};
  std::array<Toggle, kFuseButtonCount> fuseButtons_{};
  std::array<Toggle, kBootLockButtonCount> bootButtons_{};
};

}  // namespace volmar
