// Every chip command of the main window against every way the board can
// fail: each one ends (the test's time-out is the bound), says no success,
// leaves the port closed and no worker thread behind, and marks as
// programmed, verified or read only bytes the chip really holds.
#include <dirent.h>

#include <cctype>
#include <cstdio>
#include <thread>
#include <utility>

#include "volmar/forms/tests/window_fixture.h"
#include "volmar/forms/lock_fuse_form.h"

namespace volmar::testing {
namespace {

// How the Lock/Fuse dialog the command opens is answered: closed at once, or
// Program or Verify pressed on what was read (the board fails only from then
// on, so that these cells reach the dialog's own commands).
enum class Press { None, Program, Verify };

struct ChipCommand {
  const char* name;
  void (CQB1Dlg::*run)();
  Press press = Press::None;
};

constexpr ChipCommand kCommands[] = {
    {"ProgramFlash", &CQB1Dlg::ProgramFlash},
    {"VerifyFlash", &CQB1Dlg::VerifyFlash},
    {"ReadFlash", &CQB1Dlg::ReadFlash},
    {"ProgramEeprom", &CQB1Dlg::ProgramEeprom},
    {"VerifyEeprom", &CQB1Dlg::VerifyEeprom},
    {"ReadEeprom", &CQB1Dlg::ReadEeprom},
    {"BlankCheck", &CQB1Dlg::BlankCheck},
    {"ChipErase", &CQB1Dlg::ChipErase},
    {"ReadSignature", &CQB1Dlg::ReadSignature},
    {"ReadCalibration", &CQB1Dlg::ReadCalibration},
    {"LockFuseRead", &CQB1Dlg::LockFuseBits},
    {"LockFuseProgram", &CQB1Dlg::LockFuseBits, Press::Program},
    {"LockFuseVerify", &CQB1Dlg::LockFuseBits, Press::Verify},
    // Against the board's loader; the chip plays no part, so it runs on the
    // first chip only.
    {"FirmwareUpdate", &CQB1Dlg::UpdateFirmware},
};

// One chip of each way the commands talk to a chip, with the group the
// fault table names it by.
struct MatrixChip {
  const char* name;
  const char* group;
};

constexpr MatrixChip kChips[] = {
    {"ATmega8", "avr"},          // ATmega: paged Flash, polled writes
    {"ATtiny2313", "avr"},       // ATtiny
    {"AT90PWM2/3", "avr"},       // AT90: the ATmega commands and layouts
    {"ATA6602", "avr"},          // ATA: likewise
    {"AT86RF401", "at86"},       // AVR instructions, Flash written byte by byte
    {"AT89S52", "at89"},         // AT89S byte mode: its own sequences
    {"AT89S8253", "at8253"},     // AT89S with EEPROM, fuses and paged writes
    {"AT25256", "at25"},         // SPI EEPROM: one array, no erase, no signature
    {"AT26F004", "at26"},        // serial Flash with a status register
    {"AT45DB011D", "at45"},      // DataFlash with its page buffers
};

// The group the firmware update's cells go by.
constexpr const char* kLoaderGroup = "loader";

// What a fault reaches for one group of chips ("*": every command).
struct GroupReach {
  const char* group;
  const char* reaches;
};

// A fault and the commands it reaches; a command it does not reach must
// still succeed, which shows the success texts are the ones the commands
// really give.
struct BoardFault {
  const char* name;
  const char* items;               // boardsim's fault list
  const char* reaches;             // command names, space-separated, for every group not listed
  std::vector<GroupReach> groups;  // the groups whose commands it reaches differently
  const char* only = "";           // the groups it applies to ("": all)
  // Cells left out, as "group:Command" ("*" for every group), with the
  // reason beside the fault.
  const char* leftOut = "";
  bool polling = false;            // the project's Polling setting
};

const std::vector<BoardFault>& Faults() {
  static const std::vector<BoardFault> faults = {
      {"Sound", "", "", {}},
      {"Silent", "silent", "*", {}},
      // 60 reply bytes: past the connection, within the first data chunks.
      // A byte-by-byte write gets few replies and ends before; the serial
      // memories have more replies per command.
      {"FallsSilentMidway", "silent-after=60",
       "ProgramFlash VerifyFlash ReadFlash VerifyEeprom ReadEeprom BlankCheck",
       {{"at86", "VerifyFlash ReadFlash VerifyEeprom ReadEeprom BlankCheck"},
        {"at8253", "VerifyFlash ReadFlash VerifyEeprom ReadEeprom BlankCheck"},
        {"at25", "ProgramFlash VerifyFlash ProgramEeprom VerifyEeprom ReadEeprom"},
        {"at45", "ProgramFlash VerifyFlash ReadFlash BlankCheck ChipErase"},
        {kLoaderGroup, "*"}}},
      // 120 bytes from the host: past the connection, within the data.
      {"PortVanishesMidway", "vanish-after=120", "ProgramFlash VerifyFlash ReadFlash ProgramEeprom BlankCheck",
       {{"at8253", "ProgramFlash VerifyFlash ReadFlash ProgramEeprom ReadEeprom BlankCheck"},
        {"at25", "ProgramFlash VerifyFlash ProgramEeprom VerifyEeprom ReadEeprom"},
        {"at26", "ProgramFlash ReadFlash BlankCheck"},
        {"at45", "ProgramFlash ReadFlash BlankCheck ChipErase"},
        {kLoaderGroup, "*"}}},
      // The serial memories and the AT89S byte mode read with other commands.
      {"FlashReadCutShort", "cut=0x7D:5", "VerifyFlash ReadFlash BlankCheck",
       {{"at89", ""}, {"at25", ""}, {"at26", ""}, {"at45", ""}}},
      {"EepromReadCutShort", "cut=0x3C:5", "VerifyEeprom ReadEeprom", {{"at25", ""}}},
      // Only the paged and chunked writes send data chunks.
      {"ChunkWriteAnswersPollingError", "poll-error", "ProgramFlash ProgramEeprom",
       {{"at89", ""}, {"at25", ""}, {"at26", ""}, {"at45", ""}}},
      // The AT89S byte mode reads its last byte back, the DataFlash its
      // status after the last page.
      // (The DataFlash's EEPROM step sets its page size: the first write,
      // which the chip takes before it stays busy.)
      {"ChipStaysBusyWithPolling", "busy", "ProgramFlash ProgramEeprom", {{"at45", "ProgramFlash"}},
       "avr at86 at89 at8253 at25 at26 at45 loader", "", true},
      {"JunkBeforeEveryStatus", "garbage=1000", "*", {}},
      // Every reply later than the reply time-out.
      {"SlowerThanTheTimeOut", "slow=1500", "*", {}},
      // Three junk bytes before a block read's reply: the bytes after them
      // come one reply late, and the last reply's tail is left over, which
      // the read and the verify look for at their end.
      {"JunkBeforeFlashReadReply", "noise=0x7D", "VerifyFlash ReadFlash BlankCheck",
       {{"at89", ""}, {"at25", ""}, {"at26", ""}, {"at45", ""}}},
      // The same before the reply of a chip instruction (signature,
      // calibration, lock and fuse bytes, the AT89S byte reads), found the
      // same way. With Polling off a program ends by reading its last byte
      // back with such an instruction, so the programs meet it too.
      {"JunkBeforeInstructionReply", "noise=0x35",
       "ProgramFlash ProgramEeprom ReadSignature ReadCalibration LockFuseRead LockFuseVerify",
       {{"at89", "ProgramFlash VerifyFlash ReadFlash BlankCheck ReadSignature LockFuseRead LockFuseVerify"},
        {"at8253", "ProgramFlash ProgramEeprom ReadSignature LockFuseRead LockFuseVerify"},
        {"at25", ""},
        {"at26", ""},
        {"at45", ""}}},
      // Every reply a byte at a time, a millisecond apart: sound, only
      // slower. A whole-memory read would take seconds a cell; the verifies
      // read the same way.
      {"OneByteAMillisecond", "pieces=1", "", {}, "", "*:ReadFlash *:ReadEeprom *:BlankCheck"},
      // The serial Flash's busy bit says ready once before the chip is busy
      // for N more status reads, ignoring instructions meanwhile.
      {"BusyBitLagsALittle", "late-busy=3", "", {}, "at26"},
      {"BusyBitLagsLong", "late-busy=20", "", {}, "at26"},
      // More failed attempts to get in step with the chip than the board's
      // 32 tries: the board answers the programming-mode command without
      // its acknowledgement.
      {"NeverInSync", "no-sync=40", "*", {}, "avr at86"},
      // The programming-mode command answered with 0x1B, not its
      // acknowledgement. Only the AVR chips are entered with it; the AT89S
      // enable's reply decides nothing, as the steps say.
      {"ProgrammingModeAnswersPollingError", "wrong=0x3D:0x1B", "*", {}, "avr at86"},
      // Polling off (the default): the board writes at its own pace, and the
      // host reads the image's last byte back at the end.
      {"ChipStaysBusy", "busy", "ProgramFlash ProgramEeprom", {{"at45", "ProgramFlash"}},
       "avr at86 at89 at8253 at25 at26 at45"},
      // The loader's own ways to fail an update: it takes the image but
      // keeps running itself, or it is not ready for one ('-' to 0x5E).
      {"LoaderKeepsRunning", "update-fail", "*", {}, kLoaderGroup},
      {"LoaderNotReady", "wrong=0x5E:0x2D", "*", {}, kLoaderGroup},
  };
  return faults;
}

bool Listed(const char* list, const std::string& name) {
  const std::string padded = std::string(" ") + list + " ";
  return padded == " * " || padded.find(" " + name + " ") != std::string::npos;
}

bool Reaches(const BoardFault& fault, const std::string& group, const std::string& command) {
  for (const auto& g : fault.groups) {
    if (group == g.group) return Listed(g.reaches, command);
  }
  return Listed(fault.reaches, command);
}

// The commands the chip has: the others are refused before the board is
// asked anything (their refusals have tests of their own), so they are no
// cells here.
bool Has(const DeviceRecord& chip, const std::string& command) {
  const CommandAvailability a = AvailableCommands(chip, true, true);
  // An SPI EEPROM has no lock or fuse bits: both commands refuse it without
  // asking the board.
  const bool lockFuse = chip.kind != kKindSpiEeprom;
  // The serial memories' lock/fuse read is the AVR signature check alone,
  // which they never answer as their own, and an ATA chip carries the
  // signature of an ATmega the catalogue names first: both ask whether to
  // go on also on a sound board (see docs/reliability.md).
  const bool serialFlash = chip.family == kFamilyAT26 || chip.family == kFamilyAT45;
  const bool sharedSignature =
      chip.kind == kKindAvr &&
      MatchSignature(chip.signature[0], chip.signature[1], chip.signature[2]) != IndexOfName(chip.name);
  const std::pair<const char*, bool> has[] = {
      {"ProgramFlash", a.programFlash},
      {"VerifyFlash", a.verifyFlash},
      {"ReadFlash", a.readFlash},
      {"ProgramEeprom", a.programEeprom},
      {"VerifyEeprom", a.verifyEeprom},
      {"ReadEeprom", a.readEeprom},
      {"BlankCheck", a.blankCheck},
      {"ChipErase", a.chipErase},
      {"ReadSignature", a.readSignature},
      {"ReadCalibration", a.readCalibration},
      {"LockFuseRead", lockFuse && !serialFlash && !sharedSignature},
      {"LockFuseProgram", lockFuse},
      {"LockFuseVerify", LockFuseLayoutOf(chip).lockReadable},  // the dialog's Verify is enabled
      {"FirmwareUpdate", true},
  };
  for (const auto& [name, available] : has) {
    if (command == name) return available;
  }
  return false;
}

bool Costly(const std::string& group, const std::string& command) {
  return (group == "at25" && command == "ReadEeprom") ||
         (group == "at89" && (command == "ReadFlash" || command == "BlankCheck"));
}

struct Cell {
  MatrixChip chip;
  ChipCommand command;
  BoardFault fault;
  std::string group;  // the chip's, or the loader's for the firmware update
};

void PrintTo(const Cell& c, std::ostream* os) { *os << c.chip.name << " " << c.command.name << " " << c.fault.name; }

std::vector<Cell> Cells() {
  std::vector<Cell> cells;
  for (const MatrixChip& chip : kChips) {
    for (const ChipCommand& command : kCommands) {
      const bool update = std::string(command.name) == "FirmwareUpdate";
      if (update && &chip != &kChips[0]) continue;
      if (!Has(DeviceNamed(chip.name), command.name)) continue;
      const std::string group = update ? kLoaderGroup : chip.group;
      for (const BoardFault& fault : Faults()) {
        if (*fault.only && !Listed(fault.only, group)) continue;
        if (Listed(fault.leftOut, group + ":" + command.name) ||
            Listed(fault.leftOut, std::string("*:") + command.name)) {
          continue;
        }
        // The reads that take seconds (the AT25's 32 KB, the AT89S's byte
        // by byte) run where the fault reaches them and on the sound board.
        if (Costly(group, command.name) && *fault.items && !Reaches(fault, group, command.name)) continue;
        cells.push_back({chip, command, fault, group});
      }
    }
  }
  return cells;
}

std::string CellName(const ::testing::TestParamInfo<Cell>& info) {
  std::string name = std::string(info.param.chip.name) + "_" + info.param.command.name + "_" + info.param.fault.name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// Texts only a command that went through shows (status line or box); the
// signature counts when it is the chip's own.
bool SaysSuccess(const std::string& text, const DeviceRecord& chip) {
  char signature[16];
  std::snprintf(signature, sizeof signature, "%02X %02X %02X", chip.signature[0], chip.signature[1],
                chip.signature[2]);
  for (const char* success : {"Done", ": OK", "is blank", "Device erased", "Chip erased",
                              static_cast<const char*>(signature), "Calibration byte",
                              "Version successfully updated"}) {
    if (text.find(success) != std::string::npos) return true;
  }
  return false;
}

int ThreadCount() {
  int count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks)) count += entry->d_name[0] != '.';
    ::closedir(tasks);
  }
  return count;
}

class BoardFaultMatrix : public WindowTest, public ::testing::WithParamInterface<Cell> {
 protected:
  // Bytes the buffer marks as having met the chip must be the chip's bytes.
  static void ExpectMarksTrue(const CMemoryBuffer& buffer, const Bytes& chip, const char* memory) {
    const auto bytes = buffer.Bytes();
    const auto marks = buffer.MarkSpan();
    int untrue = 0;
    int first = -1;
    for (size_t i = 0; i < bytes.size() && i < chip.size(); ++i) {
      const ByteMark m = marks[i];
      if ((m == MarkProgrammed || m == MarkVerified || m == MarkRead) && bytes[i] != chip[i]) {
        if (first < 0) first = static_cast<int>(i);
        ++untrue;
      }
    }
    EXPECT_EQ(untrue, 0) << memory << ": first at 0x" << std::hex << first;
  }

  // Everything the chip's Flash or EEPROM array holds (a serial Flash has
  // no EEPROM array).
  Bytes ChipArray(bool flash) {
    auto lock = sim->Lock();
    return flash ? sim->chip().FlashMemory() : sim->chip().EepromMemory();
  }

  // The board takes the cell's fault. A command the fault reaches by
  // stopping the board's replies waits them out with the short time-out; a
  // command it does not reach must succeed, so its replies keep the
  // program's own time-out even where they come before the silence.
  void SetFault(const char* items, bool reached) {
    ASSERT_TRUE(sim->SetFault(items)) << sim->Error();
    if (reached) delay_ = ScaledDelay{0.01, ReplyTimeoutFor(items)};
  }
};

TEST_P(BoardFaultMatrix, EndsWithoutSuccessAndLeavesNothingOpen) {
  const Cell& cell = GetParam();
  const DeviceRecord& chip = DeviceNamed(cell.chip.name);
  const std::string name = cell.command.name;
  const BoardFault& fault = cell.fault;
  const bool reached = Reaches(fault, cell.group, name);
  const bool spiEeprom = chip.kind == kKindSpiEeprom;  // the Flash commands work on its one array
  const int threadsAtStart = ThreadCount();
  if (cell.group == kLoaderGroup) {
    boardsim::Options options;
    options.wire = boardsim::Wire::Instant;
    options.chip = cell.chip.name;
    options.loader = true;
    options.description = "Bootloader";
    StartBoard(options);
    dialogs_.selfProgramAnswer = true;
  } else {
    StartBoard(cell.chip.name);
  }
  Open();
  Select(cell.chip.name);
  W().Project().polling = fault.polling;
  const Bytes flash = TestImage(1024, 3);
  const Bytes eeprom = TestImage(std::min(256, chip.eepromSize), 4);
  LoadFlash(flash);
  LoadEeprom(eeprom);
  // The chip holds the buffers for the verifies and is blank for the rest,
  // so that every command succeeds where the fault does not reach it.
  if (name == "VerifyFlash") spiEeprom ? SetChipEeprom(flash) : SetChipFlash(flash);
  if (name == "VerifyEeprom") SetChipEeprom(eeprom);
  // A serial Flash powers up with its sectors protected; the operator
  // erases it first, which lifts that.
  if (name == "ProgramFlash" && cell.group == "at26") {
    W().ChipErase();
    ASSERT_EQ(ui_.LastStatus(), "Device erased");
  }
  ui_.statuses.clear();
  ui_.messages.clear();
  // Program EEPROM of a DataFlash sets its page size to a power of two, once
  // the operator has said OK.
  if (name == "ProgramEeprom" && cell.group == "at45") ui_.QueueAnswer(Answer::Ok);
  // The dialog's commands meet the fault; the read that opens it does not.
  if (cell.command.press != Press::None) {
    dialogs_.lockFuse = [&](const DeviceRecord& device, LockFuseState& state) {
      SetFault(fault.items, reached);
      CLockFuseDlg dialog(CLockFuseDlg::Mode::Chip, LockFuseTarget{W().Board(), ui_, device, W().Board().Settings()}, state);
      cell.command.press == Press::Program ? dialog.Program() : dialog.Verify();
    };
  } else {
    SetFault(fault.items, reached);
  }

  (W().*cell.command.run)();

  std::vector<std::string> shown = ui_.statuses;
  for (const auto& text : ui_.MessageTexts()) shown.push_back(text);
  std::string all;
  for (const auto& text : shown) all += "[" + text + "] ";
  // A read shows the buffer's length and checksum whatever happened; it
  // succeeded when every byte of the buffer was read from the chip (a read
  // cut short keeps what it got, marked). The Lock/Fuse read succeeded when
  // its dialog opened; the program when its closing box says so (the status
  // says it after each byte, also before a failure).
  const bool read = name == "ReadFlash" || name == "ReadEeprom";
  const CMemoryBuffer& readInto = name == "ReadFlash" ? W().FlashBuffer() : W().EepromBuffer();
  bool success = false;
  if (read) {
    success = readInto.Size() > 0 && std::count(readInto.MarkSpan().begin(), readInto.MarkSpan().end(),
                                                MarkRead) == readInto.Size();
  } else if (cell.command.press == Press::None && name == "LockFuseRead") {
    // Opened on what was read, with no question about the signature on the
    // way (a chip without a lock read gets its notice and an all-clear state).
    const auto boxes = ui_.MessageTexts();
    success = dialogs_.lockFuseShown > 0 &&
              std::all_of(boxes.begin(), boxes.end(), [](const std::string& text) {
                return text == "This device do not have a 'read lock/fuse bits' function.";
              });
  } else if (cell.command.press == Press::Program) {
    success = Contains(ui_.MessageTexts(), "Lock/fuse bits programmed");
  } else {
    success = std::any_of(shown.begin(), shown.end(),
                          [&chip](const std::string& text) { return SaysSuccess(text, chip); });
  }
  EXPECT_EQ(success, !reached) << all;
  if (reached) {
    EXPECT_FALSE(ui_.messages.empty()) << "the failure is told in a box: " << all;
  }
  EXPECT_FALSE(W().Board().Link().Connected());
  ExpectMarksTrue(W().FlashBuffer(), spiEeprom ? ChipArray(false) : ChipArray(true), "Flash");
  ExpectMarksTrue(W().EepromBuffer(), ChipArray(false), "EEPROM");
  // Only the board's own threads were left; with the board gone, none (a
  // thread just joined may still be listed for a moment).
  sim->Stop();
  for (int i = 0; i < 100 && ThreadCount() != threadsAtStart; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ThreadCount(), threadsAtStart);
}

INSTANTIATE_TEST_SUITE_P(Chips, BoardFaultMatrix, ::testing::ValuesIn(Cells()), CellName);

}  // namespace
}  // namespace volmar::testing
