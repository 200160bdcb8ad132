// Reading the oscillator calibration bytes, and switching an AT45 DataFlash to
// power-of-two page size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "volmar/devices/operation_settings.h"

namespace volmar {

struct CalibrationOutcome {
  bool read = false;
  std::vector<uint8_t> bytes;
  std::string status;   // the status line shown
  std::string message;  // the message box shown (empty on failure)
};

// The texts of the calibration bytes: the message ("Calibration bytes:\n" and
// one "\n    %d MHz: 0x%02X" line per byte for 1, 2, 4, 8 MHz) and the status
// ("Calibration bytes:" and " %02X" per byte); singular for one byte.
std::string CalibrationMessage(const std::vector<uint8_t>& bytes);
std::string CalibrationStatus(const std::vector<uint8_t>& bytes);

// The Read Calibration Bytes command (a connection at 19200).
CalibrationOutcome ReadCalibrationBytes(ChipCommandContext& context);

// The AT45 page-size configuration: asks, sends the chip's configuration
// command and tells the user to power-cycle the device. True when the command
// was sent and acknowledged.
bool SetDataFlashPowerOfTwo(ChipCommandContext& context);

}  // namespace volmar
