#include "boardsim/chip.h"

namespace boardsim {

// The model of a chip follows its family and, within the 8051 and AVR
// families, its programming interface.
std::unique_ptr<Chip> MakeChip(const volmar::DeviceRecord& device) {
  if (device.family == volmar::kFamilyAT45) return MakeAt45Chip(device);
  if (device.family == volmar::kFamilyAT26) return MakeAt26Chip(device);
  if (device.family == volmar::kFamilyAT25 || device.kind == volmar::kKindSpiEeprom) {
    return MakeAt25Chip(device);
  }
  if (device.family == volmar::kFamilyAT86) return MakeAt86rf401Chip(device);
  if (device.kind == volmar::kKindAt89sByteMode) return MakeAt89sChip(device);
  if (device.kind == volmar::kKindAt89s8253) return MakeAt89s8253Chip(device);
  return MakeAvrChip(device);
}

}  // namespace boardsim
