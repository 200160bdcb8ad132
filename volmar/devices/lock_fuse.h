// Lock, boot lock and fuse bits: the wanted or read setting of a chip, and the
// commands that read, program and verify it over the programmer board.
//
// "Programmed" means the chip's bit is 0, as in the chips' own documentation;
// in a LockFuseState a programmed bit is `true`.
//
// Each command is one connection cycle (Connect at 19200 baud, the chip
// instructions, Leave) on the calling thread, with the wait cursor. Texts come
// from the message table in the current language; notices carry the caption
// "Programmer Volmar" like the board protocol's own.
#pragma once

#include <array>
#include <ostream>
#include <string>

#include "volmar/chips/catalogue.h"
#include "volmar/devices/lock_fuse_layout.h"
#include "volmar/link/board_protocol.h"

namespace volmar {

class Ui;

// The wanted or read lock/fuse setting of one chip (the project keeps one:
// keys LockMode, Fuse0..Fuse31, BootLock0..BootLock15).
struct LockFuseState {
  bool readable = false;  // the chip's layout has a read-lock instruction
  int lockMode = 0;       // 0..3: index of the lock choice
  std::array<bool, 32> fuses{};      // fuse bit i programmed; the layout's first n are used
  std::array<bool, 16> bootLocks{};  // boot lock bit j programmed; at most 4 are used

  bool operator==(const LockFuseState&) const = default;
};

inline constexpr int kLockModeCount = 4;

// The text of lock choice `mode` for a chip: "No", "LB1: Write protect", ...
// for AVR chips (programming kind 0), "No locking", "LB1", ... for the others.
// A mode outside 0..3 gives the text of mode 0.
std::string LockModeText(const DeviceRecord& device, int mode);

// Everything a lock/fuse command needs besides the state.
struct LockFuseTarget {
  BoardProtocol& board;         // the board the commands run on
  Ui& ui;                       // status line, messages, wait cursor
  const DeviceRecord& device;   // the selected chip
  ConnectionSettings link;      // port (0 = none) and the project's link options;
                                // the baud code is ignored: these commands run at 19200
  std::ostream* log = nullptr;  // the unattended-run log (open only in a quiet run)
};

// Reads the chip's lock mode, fuse and boot lock bits into `state` (all zero
// first). A chip without a read-lock instruction gives the notice "This device
// do not have a 'read lock/fuse bits' function." and true with the all-zero
// state. False when the board or the chip failed, or the user stopped at the
// signature question.
bool ReadLockFuse(const LockFuseTarget& target, LockFuseState& state);

// Programs the lock bits (and, with `programFuses`, the fuse bits; the
// AT89S8253 gets its fuse bits always) as `state` says. `quiet` sends "No board
// specified" to the log instead of a message box and leaves out the closing
// "Lock/fuse bits programmed" box. False only when no connection could be made.
bool ProgramLockFuse(const LockFuseTarget& target, const LockFuseState& state, bool programFuses,
                     bool quiet);

// The verify report: the wanted state against the one read from the chip.
// Empty when they agree on the chip's bits; else "Lock&Fuse bits verify:
// Failed\n" and one line per difference.
std::string LockFuseDifferences(const DeviceRecord& device, const LockFuseState& wanted,
                                const LockFuseState& read);

// Reads the chip and shows the verify report ("Lock&Fuse bits verify: OK" with
// the information icon, or the failure lines with the stop icon). Returns true
// when the chip was read and agreed.
bool VerifyLockFuse(const LockFuseTarget& target, const LockFuseState& wanted);

// The dangerous-fuse warning for a set of fuse buttons (pressed = programmed):
// empty when there is nothing to warn about (and always for an AT45),
// otherwise the whole question text ending in "\nContinue?".
std::string DangerousFuseWarning(const DeviceRecord& device,
                                 const std::array<bool, kFuseButtonCount>& pressed);

// Asks the dangerous-fuse question when there is one (Yes/No, question icon,
// No as default, caption "Warning"). True to go on.
bool ConfirmDangerousFuses(Ui& ui, const DeviceRecord& device,
                           const std::array<bool, kFuseButtonCount>& pressed);

// Forces every fuse bit the layout guards to its demanded value and sets
// `readable` from the layout (the auto-program settings start this way).
void ApplyFuseWarnings(const DeviceRecord& device, LockFuseState& state);

}  // namespace volmar
