#include "boardsim/chip.h"

namespace boardsim {

// Weak stand-ins for models that may not exist yet; the model's own file
// defines the real one.
#define BOARDSIM_WEAK_MODEL(name)                                                  \
  __attribute__((weak)) std::unique_ptr<Chip> name(const volmar::DeviceRecord&) { \
    return nullptr;                                                                \
  }
BOARDSIM_WEAK_MODEL(MakeAt89sChip)
BOARDSIM_WEAK_MODEL(MakeAt89s8253Chip)
BOARDSIM_WEAK_MODEL(MakeAt86rf401Chip)
BOARDSIM_WEAK_MODEL(MakeAt25Chip)
BOARDSIM_WEAK_MODEL(MakeAt26Chip)
BOARDSIM_WEAK_MODEL(MakeAt45Chip)
#undef BOARDSIM_WEAK_MODEL

std::unique_ptr<Chip> MakeChip(const volmar::DeviceRecord& device) {
  std::unique_ptr<Chip> chip;
  if (device.family == volmar::kFamilyAT45) {
    chip = MakeAt45Chip(device);
  } else if (device.family == volmar::kFamilyAT26) {
    chip = MakeAt26Chip(device);
  } else if (device.family == volmar::kFamilyAT25 || device.kind == volmar::kKindSpiEeprom) {
    chip = MakeAt25Chip(device);
  } else if (device.family == volmar::kFamilyAT86) {
    chip = MakeAt86rf401Chip(device);
  } else if (device.kind == volmar::kKindAt89sByteMode) {
    chip = MakeAt89sChip(device);
  } else if (device.kind == volmar::kKindAt89s8253) {
    chip = MakeAt89s8253Chip(device);
  }
  if (!chip) chip = MakeAvrChip(device);
  return chip;
}

}  // namespace boardsim
