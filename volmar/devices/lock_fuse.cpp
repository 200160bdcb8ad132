/*
 * Reads, programs and verifies a chip's lock, boot lock and fuse bits over the programmer board,
 * and builds the texts and questions shown for them. ReadLockFuse and ProgramLockFuse each hold a
 * CommandScope for one connection cycle: Connect, a series of chip instructions, then Leave. The
 * instructions come from the chip's LockFuseLayout. PutBit clears a bit to program it and
 * ProgrammedIn reads a 0 as programmed, so a LockFuseState stays `true` for programmed throughout.
 * AVR reads are guarded by CheckAvrSignature, and VerifyLockFuse reuses ReadLockFuse before
 * comparing the result with LockFuseDifferences.
 */
#include "volmar/devices/lock_fuse.h"

#include <algorithm>
#include <initializer_list>

#include "common/text.h"
#include "volmar/chips/chip_instructions.h"
#include "volmar/core/delay.h"
#include "volmar/core/ui.h"
#include "volmar/link/board_protocol.h"
#include "volmar/link/serial_link.h"
#include "volmar/texts/texts.h"

namespace volmar {
namespace {

// Wait before taking the Ack of every lock write, and also of the AT89S8253's fuse write.
constexpr long long kLockWriteWaitMs = 40;
// An AVR ignores every instruction but the ready poll while it writes a fuse
// byte (about 4.5 ms), so each fuse write is given that time before the
// next instruction goes out.
constexpr long long kFuseWriteWaitMs = 10;
// Pause after each step of the byte-mode lock loop, taken whether or not that step was
// acknowledged.
constexpr long long kModeLoopWaitMs = 250;

// A lock mode outside 0..3 (a hand-edited project) counts as "no locking":
// nothing is ever locked by accident.
int UsableMode(int mode) { return mode >= 0 && mode < kLockModeCount ? mode : 0; }

// A message box with only an OK button. The caption defaults to the programmer's own, and
// VerifyLockFuse passes another one.
void Notice(Ui& ui, const std::string& text, Icon icon = Icon::Information,
            int caption = msg::kProgrammerVolmar) {
  MessageBox box;
  box.text = text;
  box.caption = Text(caption);
  box.icon = icon;
  box.buttons = Buttons::Ok;
  box.defaultAnswer = Answer::Ok;
  ui.Message(box);
}

// Hands the board protocol this command's Ui, chip and link settings, and
// shows the wait cursor, for the life of one command.
class CommandScope {
 public:
  // The previous Ui is captured before SetUi replaces it, so the destructor can restore it. The
  // link settings are copied with baud code 0, so the project's baud option never reaches these
  // commands.
  explicit CommandScope(const LockFuseTarget& target)
      : board_(target.board), ui_(target.ui), previousUi_(target.board.GetUi()) {
    board_.SetUi(&target.ui);
    board_.SelectDevice(&target.device);
    ConnectionSettings settings = target.link;
    settings.baudCode = 0;
    board_.SetSettings(settings);
    ui_.SetBusy(true);
  }
  // Runs on every return from a command, including the early failure returns, so the busy cursor
  // is always cleared and the board's earlier Ui always restored.
  ~CommandScope() {
    ui_.SetBusy(false);
    board_.SetUi(previousUi_);
  }
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;

 private:
  BoardProtocol& board_;
  Ui& ui_;
  Ui* previousUi_;
};

// Every caller returns false at once when this fails, and the scope's destructor then tidies up.
bool Connect(const LockFuseTarget& target) { return target.board.Connect(target.link.port, 0); }

// Leave, with the warning when the board did not take it.
void LeaveWithWarning(BoardProtocol& board, Ui& ui) {
  if (!board.Leave()) Notice(ui, Text(msg::kIncorrectDisconnection));
}

bool SendBytes(const BoardProtocol& board, std::initializer_list<uint8_t> bytes) { return board.Send(bytes); }

// Wraps the four instruction bytes in the board's kSpi4 command. The caller then takes the Ack
// itself.
bool SendInstruction(const BoardProtocol& board, const std::array<uint8_t, 4>& instruction) {
  return SendBytes(board, {cmd::kSpi4, instruction[0], instruction[1], instruction[2], instruction[3]});
}

// Sends a read instruction with kSpi4Read4; the reply byte, or -1.
int ReadInstruction(const BoardProtocol& board, const std::array<uint8_t, 3>& instruction) {
  if (!SendBytes(board, {cmd::kSpi4Read4, instruction[0], instruction[1], instruction[2]})) return -1;
  // The byte that follows the command on the link. Callers treat any negative value as a failed
  // read.
  return board.Link().ReceiveByte();
}

// A programmed bit is cleared in the instruction, an unprogrammed one set.
void PutBit(std::array<uint8_t, 4>& instruction, InstructionBit where, bool programmed) {
  if (!where.Present()) return;
  // Example: where = {3, 1} gives mask 0x02. A byte of 0xFF becomes 0xFD when programmed and stays
  // 0xFF when unprogrammed.
  const auto mask = static_cast<uint8_t>(1u << where.bit);
  auto& byte = instruction[static_cast<std::size_t>(where.byte)];
  byte = programmed ? static_cast<uint8_t>(byte & ~mask) : static_cast<uint8_t>(byte | mask);
}

// A bit of a read reply is programmed when it is 0.
bool ProgrammedIn(int reply, int bit) { return bit >= 0 && ((reply >> bit) & 1) == 0; }

// Starts from the byte's template and writes every fuse of the layout into it. Fuses whose
// writeBits entry is not Present() in this form leave the template's bits as they are.
std::array<uint8_t, 4> FuseInstruction(const LockFuseLayout& layout, const FuseByteForm& form,
                                       const LockFuseState& state) {
  std::array<uint8_t, 4> instruction = form.write;
  for (int i = 0; i < layout.fuseCount; ++i) {
    const auto index = static_cast<std::size_t>(i);
    PutBit(instruction, form.writeBits[index], state.fuses[index]);
  }
  return instruction;
}

// Mode m programs LB1..LBm and leaves the rest unprogrammed. Example: mode 2 clears LB1 and LB2,
// while LB3 (if the layout has it) is set.
std::array<uint8_t, 4> LockInstruction(const LockFuseLayout& layout, const LockFuseState& state) {
  std::array<uint8_t, 4> instruction = layout.lockWrite;
  const int mode = UsableMode(state.lockMode);
  for (int lb = 0; lb < kLockBitCount; ++lb) {
    PutBit(instruction, layout.lockBits[static_cast<std::size_t>(lb)], mode >= lb + 1);
  }
  for (int j = 0; j < layout.bootLockCount; ++j) {
    const auto index = static_cast<std::size_t>(j);
    // Boot lock bits always go in byte 3 of the instruction, at the bit the layout gives.
    PutBit(instruction, InstructionBit{3, layout.bootLockBits[index]}, state.bootLocks[index]);
  }
  return instruction;
}

// The signature check that guards reading an AVR chip: the chip must answer
// with the selected record's signature, or the user must agree to go on.
// Leaves the connection itself when it ends the command (false).
bool CheckAvrSignature(const LockFuseTarget& target, int readErrorText) {
  target.ui.SetStatus(Text(msg::kVerifyingSignature));
  std::array<uint8_t, 3> signature{};
  for (uint8_t i = 0; i < 3; ++i) {
    const int reply = ReadInstruction(target.board, {opcode::avr::kReadSignature, 0x00, i});
    if (reply < 0) {
      target.board.Leave();
      Notice(target.ui, Text(readErrorText));
      return false;
    }
    signature[i] = static_cast<uint8_t>(reply);
  }
  const int match = MatchSignature(signature[0], signature[1], signature[2]);
  const auto devices = Devices();
  // The matched record must be the selected record itself, compared by address, not merely a
  // record with the same signature.
  const bool selected = match >= 0 && &devices[static_cast<std::size_t>(match)] == &target.device;
  if (selected) return true;
  MessageBox question;
  question.text = Text(msg::kSignatureMismatchContinueQuestion);
  question.caption = Text(msg::kProgrammerVolmar);
  question.icon = Icon::Question;
  question.buttons = Buttons::YesNo;
  question.defaultAnswer = Answer::Yes;
  if (target.ui.Message(question) == Answer::Yes) return true;
  // The user answered No: the connection is left here, so callers just return false.
  target.board.Leave();
  target.ui.SetStatus(Text(msg::kOperationCancelled));
  return false;
}

// Reads the AVR lock byte, boot locks and fuses into `state`.
bool ReadAvr(const LockFuseTarget& target, const LockFuseLayout& layout, LockFuseState& state) {
  const int lock = ReadInstruction(target.board, layout.lockRead);
  if (lock < 0) return false;
  const bool lb1 = ProgrammedIn(lock, layout.lockReadBits[0]);
  const bool lb2 = ProgrammedIn(lock, layout.lockReadBits[1]);
  // LB1 alone gives mode 1 and both give mode 2. LB2 programmed without LB1 matches no mode, so it
  // is reported and read as mode 0.
  if (!lb1 && !lb2) {
    state.lockMode = 0;
  } else if (lb1 && !lb2) {
    state.lockMode = 1;
  } else if (lb1 && lb2) {
    state.lockMode = 2;
  } else {
    Notice(target.ui, Text(msg::kUnrecognizedLockBits));
    state.lockMode = 0;
  }
  for (int j = 0; j < layout.bootLockCount; ++j) {
    const auto index = static_cast<std::size_t>(j);
    state.bootLocks[index] = ProgrammedIn(lock, layout.bootLockBits[index]);
  }

  const FuseByteForm& first = layout.fuseBytes[0];
  // When the first fuse byte exists but has no read instruction, the fuse bits are taken from the
  // lock reply already read.
  if (first.present && !first.readable) {
    // The fuses sit in the lock byte.
    for (int i = 0; i < layout.fuseCount; ++i) {
      const auto index = static_cast<std::size_t>(i);
      if (first.readBits[index] >= 0) state.fuses[index] = ProgrammedIn(lock, first.readBits[index]);
    }
    return true;
  }
  // Each present, readable fuse byte costs one read. Only fuses with a read bit in this form are
  // set, so later bytes do not overwrite earlier ones.
  for (const FuseByteForm& form : layout.fuseBytes) {
    if (!form.present || !form.readable) continue;
    const int reply = ReadInstruction(target.board, form.read);
    if (reply < 0) return false;
    for (int i = 0; i < layout.fuseCount; ++i) {
      const auto index = static_cast<std::size_t>(i);
      if (form.readBits[index] >= 0) state.fuses[index] = ProgrammedIn(reply, form.readBits[index]);
    }
  }
  return true;
}

// Reads the lock mode (and the AT89S8253's fuses) of an AT89S chip.
bool ReadAt89s(const BoardProtocol& board, const DeviceRecord& device, const LockFuseLayout& layout, LockFuseState& state) {
  const int lock = ReadInstruction(board, layout.lockRead);
  if (lock < 0) return false;
  if (device.kind == kKindAt89s8253) {
    // LB1..LB3 read 0 when programmed, and only whole modes can be written.
    switch (lock & 7) {
      case 0: state.lockMode = 3; break;
      case 4: state.lockMode = 2; break;
      case 6: state.lockMode = 1; break;
      default: state.lockMode = 0; break;
    }
    const FuseByteForm& form = layout.fuseBytes[0];
    if (form.present && form.readable) {
      const int reply = ReadInstruction(board, form.read);
      if (reply < 0) return false;
      for (int i = 0; i < layout.fuseCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
        // A fuse with a negative read bit comes out unprogrammed through ProgrammedIn.
        state.fuses[index] = ProgrammedIn(reply, form.readBits[index]);
      }
    }
    return true;
  }
  // Byte-mode chips read their lock bits as 1 when programmed. Each mode adds a
  // bit to the one before, so the highest bit set names the mode (LB1 and LB2
  // both set is mode 2, not mode 1).
  const auto set = [&](int lb) {
    const int bit = layout.lockReadBits[static_cast<std::size_t>(lb)];
    return bit >= 0 && ((lock >> bit) & 1) != 0;
  };
  // Example: LB1 and LB2 set with LB3 clear, so set(2) is false and set(1) is true, giving mode 2.
  state.lockMode = set(2) ? 3 : set(1) ? 2 : set(0) ? 1 : 0;
  return true;
}

void WriteLog(std::ostream* log, const std::string& text) {
  if (log == nullptr) return;
  // In Russian the log is written in CP1251, not UTF-8. Each line ends in CRLF and is flushed at
  // once, so the log holds every line written before a run stops.
  const std::string line =
      CurrentLanguage() == Language::Russian ? common::Utf8ToCp1251(text) : text;
  *log << line << "\r\n";
  log->flush();
}

}  // namespace

std::string LockModeText(const DeviceRecord& device, int mode) {
  // The texts of the four modes follow one another in the message table, from the base for the
  // chip's kind. Example: mode 2 is the text at base + 2.
  const int base = device.kind == kKindAvr ? msg::kAvrLockNone : msg::kLockNone;
  return Text(base + UsableMode(mode));
}

bool ReadLockFuse(const LockFuseTarget& target, LockFuseState& state) {
  // Cleared first, so every failure return leaves the all-zero state.
  state = LockFuseState{};
  const DeviceRecord& device = target.device;
  const LockFuseLayout& layout = LockFuseLayoutOf(device);
  const LockFuseAccess access = LockFuseAccessOf(device);
  CommandScope scope(target);

  if (!layout.lockReadable) {
    state.readable = false;
    // Even without a lock read, an AVR chip is connected to and has its signature checked, so a
    // wrong chip is still caught. The command still returns true with readable false.
    if (access == LockFuseAccess::Avr) {
      target.ui.SetStatus(Text(msg::kVerifyingSignature));
      if (!Connect(target)) return false;
      if (!CheckAvrSignature(target, msg::kConnectionError)) return false;
      LeaveWithWarning(target.board, target.ui);
    }
    Notice(target.ui, Text(msg::kNoReadLockFuseFunction));
    return true;
  }

  state.readable = true;
  if (!Connect(target)) return false;
  bool read = true;
  if (access == LockFuseAccess::Avr) {
    if (!CheckAvrSignature(target, msg::kConnectionErrorReadingSignature)) return false;
    read = ReadAvr(target, layout, state);
  } else if (access == LockFuseAccess::At89s) {
    read = ReadAt89s(target.board, device, layout, state);
  }
  // A reply longer than its byte (junk on the line before it) shifted the
  // bytes taken after it: what is left over shows it.
  if (read && target.board.Link().InputLeftOver(std::chrono::milliseconds(20))) read = false;
  if (!read) {
    // Plain Leave, not LeaveWithWarning: the connection error notice follows instead.
    target.board.Leave();
    Notice(target.ui, Text(msg::kConnectionError));
    return false;
  }
  LeaveWithWarning(target.board, target.ui);
  return true;
}

bool ProgramLockFuse(const LockFuseTarget& target, const LockFuseState& state, bool programFuses,
                     bool quiet) {
  Ui& ui = target.ui;
  // Port 0 means no port was chosen, and no connection is tried.
  if (target.link.port == 0) {
    ui.SetStatus(Text(msg::kSelectPortOrSearch));
    if (quiet) {
      WriteLog(target.log, Text(msg::kNoBoardSpecified));
    } else {
      Notice(ui, Text(msg::kNoBoardSpecified));
    }
    return false;
  }

  const DeviceRecord& device = target.device;
  const LockFuseLayout& layout = LockFuseLayoutOf(device);
  const LockFuseAccess access = LockFuseAccessOf(device);
  if (access == LockFuseAccess::Other) {
    // The serial EEPROMs have no lock/fuse instruction this program could send.
    Notice(ui, Text(msg::kErrorProgrammingLockFuse));
    // Returns true here even though nothing was sent.
    return true;
  }

  CommandScope scope(target);
  if (!Connect(target)) return false;

  // Set by any failure notice, which then stops the closing success box.
  bool errorShown = false;
  // Sends one instruction and takes its Ack (after `waitMs`); shows the
  // failure and returns false when either goes wrong.
  const auto program = [&](const std::array<uint8_t, 4>& instruction, long long waitMs) {
    if (!SendInstruction(target.board, instruction)) {
      Notice(ui, Text(msg::kConnectionError));
      errorShown = true;
      return false;
    }
    if (waitMs > 0) CurrentDelay().WaitMs(waitMs);
    if (!target.board.ReceiveAck()) {
      Notice(ui, Text(msg::kErrorProgrammingLockFuse));
      errorShown = true;
      return false;
    }
    ui.SetStatus(Text(msg::kLockFuseProgrammed));
    return true;
  };

  // Each step ORs the step number into the second byte. Example: mode 3 sends three instructions
  // with 1, 2 and 3; mode 0 sends none but still connects and leaves.
  if (device.kind == kKindAt89sByteMode) {
    // One instruction per lock mode step: 1, then 2, then 3.
    bool failed = false;
    const int mode = UsableMode(state.lockMode);
    for (int i = 1; i <= mode; ++i) {
      const auto& t = layout.lockWrite;
      if (!SendBytes(target.board, {cmd::kSpi4, t[0], static_cast<uint8_t>(t[1] | i), t[2], 0xFF})) {
        Notice(ui, Text(msg::kConnectionError));
        failed = true;
        break;
      }
      // A missing Ack marks the command failed but does not stop the remaining steps.
      if (!target.board.ReceiveAck()) failed = true;
      CurrentDelay().WaitMs(kModeLoopWaitMs);
    }
    LeaveWithWarning(target.board, ui);
    if (failed) {
      Notice(ui, Text(msg::kErrorProgrammingLockFuse));
      errorShown = true;
    } else {
      ui.SetStatus(Text(msg::kLockFuseProgrammed));
    }
  } else if (device.kind == kKindAt89s8253) {
    // Lock bits first; the fuse bits follow whatever `programFuses` says.
    if (program(LockInstruction(layout, state), kLockWriteWaitMs) && layout.HasFuses()) {
      program(FuseInstruction(layout, layout.fuseBytes[0], state), kLockWriteWaitMs);
    }
    LeaveWithWarning(target.board, ui);
  } else {
    bool fusesDone = true;
    // Fuse bytes are written in layout order, and the first failure stops the rest.
    if (layout.HasFuses() && programFuses) {
      for (const FuseByteForm& form : layout.fuseBytes) {
        if (!form.present) continue;
        if (!program(FuseInstruction(layout, form, state), kFuseWriteWaitMs)) {
          fusesDone = false;
          break;
        }
      }
    }
    const bool anyBootLock =
        std::any_of(state.bootLocks.begin(), state.bootLocks.end(), [](bool b) { return b; });
    // The lock write follows only when every fuse write succeeded. Mode 0 with no boot lock sends
    // no lock write at all.
    if (fusesDone && (UsableMode(state.lockMode) != 0 || anyBootLock)) {
      program(LockInstruction(layout, state), kLockWriteWaitMs);
    }
    LeaveWithWarning(target.board, ui);
  }

  // True even when a write failed. Only a missing port or a failed Connect returns false.
  if (!quiet && !errorShown) Notice(ui, Text(msg::kLockFuseProgrammed));
  return true;
}

std::string LockFuseDifferences(const DeviceRecord& device, const LockFuseState& wanted,
                                const LockFuseState& read) {
  const LockFuseLayout& layout = LockFuseLayoutOf(device);
  std::string lines;
  // UsableMode on both sides, so an out-of-range mode counts as mode 0 and does not differ from
  // it.
  if (UsableMode(wanted.lockMode) != UsableMode(read.lockMode)) {
    lines += Textf(msg::kVerifyLockModeLine, LockModeText(device, wanted.lockMode).c_str(),
                   LockModeText(device, read.lockMode).c_str());
  }
  const auto compare = [&](bool want, bool is, const char* name) {
    if (want == is) return;
    lines += Textf(want ? msg::kVerifyShouldBeProgrammedLine : msg::kVerifyShouldBeUnprogrammedLine,
                   name != nullptr ? name : "");
  };
  for (int i = 0; i < layout.fuseCount; ++i) {
    const auto index = static_cast<std::size_t>(i);
    compare(wanted.fuses[index], read.fuses[index], layout.fuseNames[index]);
  }
  for (int j = 0; j < layout.bootLockCount; ++j) {
    const auto index = static_cast<std::size_t>(j);
    compare(wanted.bootLocks[index], read.bootLocks[index], layout.bootLockNames[index]);
  }
  // The header line is added only when there is at least one difference line.
  return lines.empty() ? std::string() : Text(msg::kLockFuseVerifyFailed) + lines;
}

bool VerifyLockFuse(const LockFuseTarget& target, const LockFuseState& wanted) {
  LockFuseState read;
  // ReadLockFuse has already shown its own notice when it fails.
  if (!ReadLockFuse(target, read)) return false;
  const std::string report = LockFuseDifferences(target.device, wanted, read);
  if (report.empty()) {
    Notice(target.ui, Text(msg::kLockFuseVerifyOk), Icon::Information, msg::kInSystemProgrammer);
    return true;
  }
  Notice(target.ui, report, Icon::Error, msg::kInSystemProgrammer);
  return false;
}

std::string DangerousFuseWarning(const DeviceRecord& device,
                                 const std::array<bool, kFuseButtonCount>& pressed) {
  if (device.family == kFamilyAT45) return {};
  const LockFuseLayout& layout = LockFuseLayoutOf(device);
  std::string lines;
  for (int i = 0; i < layout.fuseCount; ++i) {
    const auto index = static_cast<std::size_t>(i);
    const char* name = layout.fuseNames[index] != nullptr ? layout.fuseNames[index] : "";
    const int warning = layout.fuseWarnings[index];
    // `pressed` means programmed. Each fuse with a warning adds a line when it is set against what
    // the warning demands.
    if (pressed[index] && warning == kMustBeUnprogrammed) {
      lines += Textf(msg::kFuseShouldBeUnprogrammed, name);
    } else if (!pressed[index] && warning == kMustBeProgrammed) {
      lines += Textf(msg::kFuseShouldBeProgrammed, name);
    }
  }
  // Warns when the first four fuses are named CKSEL0..CKSEL3 in that order and all four are
  // programmed. A layout whose first name differs, such as "CKSEL0_TEST", never gets this line.
  if (layout.fuseCount >= 4) {
    static constexpr std::array<std::string_view, 4> kClockSelect{"CKSEL0", "CKSEL1", "CKSEL2",
                                                                  "CKSEL3"};
    bool external = true;
    for (std::size_t i = 0; i < 4; ++i) {
      external = external && layout.fuseNames[i] != nullptr &&
                 layout.fuseNames[i] == kClockSelect[i] && pressed[i];
    }
    if (external) lines += Text(msg::kClockSelectionWarning);
  }
  if (lines.empty()) return {};
  return Text(msg::kFuseWarningHeader) + lines + Text(msg::kContinueQuestion);
}

bool ConfirmDangerousFuses(Ui& ui, const DeviceRecord& device,
                           const std::array<bool, kFuseButtonCount>& pressed) {
  const std::string warning = DangerousFuseWarning(device, pressed);
  if (warning.empty()) return true;
  MessageBox question;
  question.text = warning;
  question.caption = Text(msg::kWarning);
  question.icon = Icon::Question;
  question.buttons = Buttons::YesNo;
  // No is the default, so pressing Enter does not go on with the dangerous fuses.
  question.defaultAnswer = Answer::No;
  return ui.Message(question) == Answer::Yes;
}

void ApplyFuseWarnings(const DeviceRecord& device, LockFuseState& state) {
  const LockFuseLayout& layout = LockFuseLayoutOf(device);
  for (int i = 0; i < layout.fuseCount; ++i) {
    const auto index = static_cast<std::size_t>(i);
    // Only guarded fuses change, and unguarded bits keep their value.
    if (layout.fuseWarnings[index] == kMustBeProgrammed) state.fuses[index] = true;
    if (layout.fuseWarnings[index] == kMustBeUnprogrammed) state.fuses[index] = false;
  }
  state.readable = layout.lockReadable;
}

}  // namespace volmar
