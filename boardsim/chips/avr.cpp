#include "boardsim/chip.h"

namespace boardsim {
namespace {

class AvrChip : public Chip {
 public:
  explicit AvrChip(const volmar::DeviceRecord& device) : Chip(device) {}
  uint8_t Transfer(uint8_t) override { return 0xFF; }
};

}  // namespace

std::unique_ptr<Chip> MakeAvrChip(const volmar::DeviceRecord& device) {
  return std::make_unique<AvrChip>(device);
}

}  // namespace boardsim
