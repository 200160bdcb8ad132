// AT25 SPI EEPROM (AT25256, AT25512): the whole array is EEPROM, reached with
// the part's six instructions: write enable 06, write disable 04, read status
// 05, write status 01, read 03 and write 02, each with a 16-bit address.
//
// A write needs write enable first, takes effect when the chip is deselected,
// stays inside its page (the address wraps at the page end) and clears write
// enable again. The block-protect bits of the status register (non-volatile,
// kept in the state file) refuse writes to the upper quarter, half or all of
// the array. EEPROM bytes are replaced, not ANDed: no erase is needed.
#include <algorithm>
#include <chrono>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "boardsim/chip.h"
#include "boardsim/chips/busy.h"
#include "volmar/chips/chip_instructions.h"

namespace boardsim {
namespace {

namespace at25 = volmar::opcode::at25;

constexpr uint8_t kBusy = at25::kStatusBusy;
constexpr uint8_t kWriteEnabled = at25::kStatusWriteEnabled;
constexpr uint8_t kBlockProtect = 0x0C;
constexpr uint8_t kWriteProtectEnable = 0x80;

constexpr int kWritePolls = 1;
// Self-timed write cycle of a page or of the status register.
constexpr std::chrono::microseconds kWriteCycle{5000};

class At25Chip : public Chip {
 public:
  explicit At25Chip(const volmar::DeviceRecord& device)
      : Chip(device), page_(static_cast<size_t>(std::max(1, device.pageSize))) {
    flash_.clear();
  }

  void SetSelect(bool active) override {
    if (active == selected_) return;
    selected_ = active;
    if (active) {
      count_ = 0;
      ignored_ = false;
      opcode_ = 0;
      address_ = 0;
      pending_.clear();
    } else if (count_ > 0 && !ignored_) {
      Execute();
    }
  }

  uint8_t Transfer(uint8_t mosi) override {
    if (!selected_ || eeprom_.empty()) return 0xFF;
    const size_t i = count_++;
    if (i == 0) {
      opcode_ = mosi;
      ignored_ = opcode_ != at25::kReadStatus && busy_.HoldsOff();
      return 0xFF;
    }
    if (ignored_) return 0xFF;
    switch (opcode_) {
      case at25::kReadStatus:
        return static_cast<uint8_t>(status_ | (busy_.Poll() ? kBusy : 0));
      case at25::kWriteStatus:
        if (i == 1) statusValue_ = mosi;
        return 0xFF;
      case at25::kRead:
        if (i <= 2) {
          address_ = (address_ << 8) | mosi;
          return 0xFF;
        }
        return eeprom_[(address_ + (i - 3)) % eeprom_.size()];
      case at25::kWrite:
        if (i <= 2) {
          address_ = (address_ << 8) | mosi;
        } else {
          // Inside the page: the low address bits wrap, the page stays.
          const size_t base = (address_ % eeprom_.size()) / page_ * page_;
          const size_t offset = (address_ % page_ + (i - 3)) % page_;
          pending_.emplace_back(base + offset, mosi);
        }
        return 0xFF;
      default:
        return 0xFF;
    }
  }

  void PowerCycle() override {
    status_ &= static_cast<uint8_t>(kBlockProtect | kWriteProtectEnable);  // write enable is volatile
    busy_.Clear();
    selected_ = false;
    count_ = 0;
  }

 protected:
  void SaveFields(StateFields& fields) const override {
    Chip::SaveFields(fields);
    fields["status"] = std::to_string(status_ & (kBlockProtect | kWriteProtectEnable));
  }
  void LoadFields(const StateFields& fields) override {
    Chip::LoadFields(fields);
    auto it = fields.find("status");
    if (it != fields.end()) {
      const long value = std::strtol(it->second.c_str(), nullptr, 0);
      status_ = static_cast<uint8_t>(value & (kBlockProtect | kWriteProtectEnable));
    }
  }

 private:
  // First protected address under the block-protect bits.
  size_t ProtectedFrom() const {
    switch ((status_ & kBlockProtect) >> 2) {
      case 1: return eeprom_.size() / 4 * 3;
      case 2: return eeprom_.size() / 2;
      case 3: return 0;
      default: return eeprom_.size();
    }
  }

  void Execute() {
    switch (opcode_) {
      case at25::kWriteEnable:
        status_ |= kWriteEnabled;
        return;
      case at25::kWriteDisable:
        status_ &= static_cast<uint8_t>(~kWriteEnabled);
        return;
      case at25::kWriteStatus:
        if (count_ < 2 || (status_ & kWriteEnabled) == 0) return;
        status_ = static_cast<uint8_t>((statusValue_ & (kBlockProtect | kWriteProtectEnable)));
        busy_.Start(timing_, kWriteCycle, kWritePolls, busyPolls_, stuckBusy_);
        return;
      case at25::kWrite: {
        if (count_ < 4 || (status_ & kWriteEnabled) == 0) return;
        status_ &= static_cast<uint8_t>(~kWriteEnabled);
        const size_t protectedFrom = ProtectedFrom();
        const bool refused = std::any_of(pending_.begin(), pending_.end(),
                                         [&](const auto& w) { return w.first >= protectedFrom; });
        if (refused) return;
        for (const auto& [address, value] : pending_) eeprom_[address] = value;
        busy_.Start(timing_, kWriteCycle, kWritePolls, busyPolls_, stuckBusy_);
        return;
      }
      default:
        return;
    }
  }

  const size_t page_;
  uint8_t status_ = 0;
  uint8_t statusValue_ = 0;

  size_t count_ = 0;
  uint8_t opcode_ = 0;
  size_t address_ = 0;
  std::vector<std::pair<size_t, uint8_t>> pending_;
  bool ignored_ = false;

  BusyCounter busy_;
};

}  // namespace

std::unique_ptr<Chip> MakeAt25Chip(const volmar::DeviceRecord& device) {
  return std::make_unique<At25Chip>(device);
}

}  // namespace boardsim
