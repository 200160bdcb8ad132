// Every chip command of the main window against every way the board can
// fail: each one ends (the test's time-out is the bound), says no success,
// leaves the port closed and no worker thread behind, and marks as
// programmed, verified or read only bytes the chip really holds.
#include <dirent.h>

#include <cstdio>

#include "volmar/commands/tests/window_fixture.h"

namespace volmar::testing {
namespace {

struct ChipCommand {
  const char* name;
  void (CQB1Dlg::*run)();
};

constexpr ChipCommand kCommands[] = {
    {"ProgramFlash", &CQB1Dlg::ProgramFlash},   {"VerifyFlash", &CQB1Dlg::VerifyFlash},
    {"ReadFlash", &CQB1Dlg::ReadFlash},         {"ProgramEeprom", &CQB1Dlg::ProgramEeprom},
    {"VerifyEeprom", &CQB1Dlg::VerifyEeprom},   {"ReadEeprom", &CQB1Dlg::ReadEeprom},
    {"BlankCheck", &CQB1Dlg::BlankCheck},       {"ChipErase", &CQB1Dlg::ChipErase},
    {"ReadSignature", &CQB1Dlg::ReadSignature}, {"ReadCalibration", &CQB1Dlg::ReadCalibration},
};

// A fault and the commands it reaches ("*": every one); a command it does
// not reach must still succeed, which shows the success texts are the ones
// the commands really give.
struct BoardFault {
  const char* name;
  const char* items;    // boardsim's fault list
  const char* reaches;  // command names, space-separated
  bool polling = false; // the project's Polling setting
};

constexpr BoardFault kFaults[] = {
    {"Sound", "", ""},
    {"Silent", "silent", "*"},
    // 60 reply bytes: past the connection, within the first data chunks.
    {"FallsSilentMidway", "silent-after=60",
     "ProgramFlash VerifyFlash ReadFlash VerifyEeprom ReadEeprom BlankCheck"},
    // 120 bytes from the host: past the connection, within the data.
    {"PortVanishesMidway", "vanish-after=120", "ProgramFlash VerifyFlash ProgramEeprom BlankCheck"},
    {"FlashReadCutShort", "cut=0x7D:5", "VerifyFlash ReadFlash BlankCheck"},
    {"EepromReadCutShort", "cut=0x3C:5", "VerifyEeprom ReadEeprom"},
    {"ChunkWriteAnswersPollingError", "poll-error", "ProgramFlash ProgramEeprom"},
    {"ChipStaysBusyWithPolling", "busy", "ProgramFlash ProgramEeprom", true},
    {"JunkBeforeEveryStatus", "garbage=1000", "*"},
    // Every reply later than the reply time-out.
    {"SlowerThanTheTimeOut", "slow=1500", "*"},
};

bool Reaches(const BoardFault& fault, const std::string& command) {
  const std::string reaches = std::string(" ") + fault.reaches + " ";
  return reaches == " * " || reaches.find(" " + command + " ") != std::string::npos;
}

void PrintTo(const ChipCommand& c, std::ostream* os) { *os << c.name; }
void PrintTo(const BoardFault& f, std::ostream* os) { *os << f.name; }

using Cell = std::tuple<const char*, ChipCommand, BoardFault>;

// Texts only a command that went through shows (status line or box); the
// signature counts when it is the chip's own.
bool SaysSuccess(const std::string& text, const DeviceRecord& chip) {
  char signature[16];
  std::snprintf(signature, sizeof signature, "%02X %02X %02X", chip.signature[0], chip.signature[1],
                chip.signature[2]);
  for (const char* success : {"Done", ": OK", "is blank", "Device erased", "Chip erased",
                              static_cast<const char*>(signature), "Calibration byte"}) {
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
};

TEST_P(BoardFaultMatrix, EndsWithoutSuccessAndLeavesNothingOpen) {
  const auto& [chipName, command, fault] = GetParam();
  const DeviceRecord& chip = Record(chipName);
  const std::string name = command.name;
  const bool reached = Reaches(fault, name);
  const int threadsAtStart = ThreadCount();
  StartBoard(chipName, fault.items);
  Open();
  Select(chipName);
  W().Project().polling = fault.polling;
  const Bytes flash = Pattern(1024, 3);
  const Bytes eeprom = Pattern(std::min(256, chip.eepromSize), 4);
  LoadFlash(flash);
  LoadEeprom(eeprom);
  // The chip holds the buffers for the verifies and is blank for the rest,
  // so that every command succeeds where the fault does not reach it.
  if (name == "VerifyFlash") SetChipFlash(flash);
  if (name == "VerifyEeprom") SetChipEeprom(eeprom);
  ui_.statuses.clear();

  (W().*command.run)();

  std::vector<std::string> shown = ui_.statuses;
  for (const auto& text : ui_.MessageTexts()) shown.push_back(text);
  std::string all;
  for (const auto& text : shown) all += "[" + text + "] ";
  // A read shows the buffer's length and checksum whatever happened; it
  // succeeded when the buffer holds bytes read from the chip.
  const bool read = name == "ReadFlash" || name == "ReadEeprom";
  const CMemoryBuffer& readInto = name == "ReadFlash" ? W().FlashBuffer() : W().EepromBuffer();
  const bool success = read ? std::count(readInto.MarkSpan().begin(), readInto.MarkSpan().end(), MarkRead) > 0
                            : std::any_of(shown.begin(), shown.end(),
                                          [&chip](const std::string& text) { return SaysSuccess(text, chip); });
  EXPECT_EQ(success, !reached) << all;
  if (reached) {
    EXPECT_FALSE(ui_.messages.empty()) << "the failure is told in a box: " << all;
  }
  EXPECT_FALSE(Link().Connected());
  ExpectMarksTrue(W().FlashBuffer(), ChipFlash(0, static_cast<size_t>(chip.flashSize)), "Flash");
  ExpectMarksTrue(W().EepromBuffer(), ChipEeprom(0, static_cast<size_t>(chip.eepromSize)), "EEPROM");
  // Only the board's own threads were left; with the board gone, none.
  sim_->Stop();
  EXPECT_EQ(ThreadCount(), threadsAtStart);
}

// One chip of the ATmega family and one of the ATtiny family.
INSTANTIATE_TEST_SUITE_P(Avr, BoardFaultMatrix,
                         ::testing::Combine(::testing::Values("ATmega8", "ATtiny2313"),
                                            ::testing::ValuesIn(kCommands), ::testing::ValuesIn(kFaults)),
                         [](const auto& cell) {
                           return std::string(std::get<0>(cell.param)) + "_" + std::get<1>(cell.param).name +
                                  "_" + std::get<2>(cell.param).name;
                         });

}  // namespace
}  // namespace volmar::testing
