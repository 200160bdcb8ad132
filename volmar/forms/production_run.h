// One device's automatic sequence as the production line keeps it: the
// serial numbers reserved for it before the chip is touched, the steps it
// ran, and the record the production log receives when it ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "volmar/production/production_record.h"
#include "volmar/production/serial_counter.h"

namespace volmar {

struct ProductionRun {
  // A number taken from a memory's counter and written into its buffer.
  struct Reserved {
    SerialCounter counter;
    std::uint64_t number = 0;
    bool flash = false;
  };

  ProductionRecord record;
  std::vector<Reserved> reserved;
  // The memories whose number this run wrote (from a counter or the
  // station): their images' own count-up stays off.
  bool numberedFlash = false;
  bool numberedEeprom = false;
  bool Numbered(bool flash) const { return flash ? numberedFlash : numberedEeprom; }

  // A step of the sequence and how it ended, under the name the log uses.
  void Step(const char* name, bool passed) {
    record.AddStep(name, passed ? StepResult::Passed : StepResult::Failed);
  }
};

// The names of the steps in the log (fixed, whatever the window's language).
namespace step {
inline constexpr const char* kSignature = "Check signature";
inline constexpr const char* kErase = "Erase";
inline constexpr const char* kBlankCheck = "Blank check";
inline constexpr const char* kLockBits = "Lock and fuse bits";
inline constexpr const char* kReloadFlash = "Reload Flash";
inline constexpr const char* kProgramFlash = "Program Flash";
inline constexpr const char* kVerifyFlash = "Verify Flash";
inline constexpr const char* kReloadEeprom = "Reload EEPROM";
inline constexpr const char* kProgramEeprom = "Program EEPROM";
inline constexpr const char* kVerifyEeprom = "Verify EEPROM";
}  // namespace step

}  // namespace volmar
