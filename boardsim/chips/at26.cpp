// AT26 serial Flash: 256-byte page program, 4K/32K/64K block and chip erase,
// sector protection, status register and JEDEC identification.
//
// Like the part, the model powers up with every 64 KB sector protected: a
// program or erase of a protected sector is refused and sets the erase/program
// error bit until the host unprotects (global unprotect by writing 0 to the
// status register, or per sector). Protection is volatile: it is not kept in
// the state files, and a chip loaded from them starts protected. Write enable is needed before every program,
// erase, protect or status write and is cleared by each of them. Instructions
// take effect when the chip is deselected after the right number of bytes.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "boardsim/chip.h"
#include "boardsim/chips/busy.h"
#include "volmar/chips/chip_instructions.h"

namespace boardsim {
namespace {

namespace at26 = volmar::opcode::at26;

constexpr uint8_t kBusy = at26::kStatusBusy;
constexpr uint8_t kWriteEnabled = at26::kStatusWriteEnabled;
constexpr uint8_t kWriteProtectPin = 0x10;  // WP not asserted
constexpr uint8_t kProgramError = 0x20;
constexpr uint8_t kProtectionLocked = 0x80;

constexpr size_t kPage = 256;
// What the board samples on a data line the part does not drive.
constexpr uint8_t kFloatingBus = 0x00;
constexpr size_t kSector = 64 * 1024;

// Busy length of each kind of work (typical times of the part; the chip erase
// is kept below the host's fixed wait after it).
constexpr Work kProgram{2, std::chrono::microseconds(1000)};
constexpr Work kErase4K{2, std::chrono::milliseconds(50)};
constexpr Work kErase32K{3, std::chrono::milliseconds(250)};
constexpr Work kErase64K{3, std::chrono::milliseconds(400)};
constexpr Work kChipErase{5, std::chrono::milliseconds(5000)};
constexpr Work kStatusWrite{1, std::chrono::microseconds(0)};

class At26Chip : public Chip {
 public:
  explicit At26Chip(const volmar::DeviceRecord& device)
      : Chip(device), protected_((flash_.size() + kSector - 1) / kSector, true) {}

  void SetSelect(bool active) override {
    if (active == selected_) return;
    selected_ = active;
    if (active) {
      count_ = 0;
      ignored_ = false;
      bytes_.clear();
    } else if (count_ > 0 && !ignored_) {
      Execute();
    }
  }

  uint8_t Transfer(uint8_t mosi) override {
    if (!selected_) return 0xFF;
    const size_t i = count_++;
    if (i == 0) {
      Begin(mosi);
      return 0xFF;
    }
    if (ignored_) return 0xFF;
    const uint8_t opcode = bytes_[0];
    if (opcode == at26::kPageProgram) {
      // Page program: keep the address and at most the last 256 data bytes,
      // which is what the page buffer of the part holds.
      if (i < 4) {
        bytes_.push_back(mosi);
      } else {
        pageData_[(Address() + (i - 4)) % kPage] = mosi;
        pageWritten_[(Address() + (i - 4)) % kPage] = true;
      }
      return 0xFF;
    }
    if (bytes_.size() < 8) bytes_.push_back(mosi);
    switch (opcode) {
      case at26::kReadStatus:
        return Status(busy_.Poll());
      case at26::kReadId: {
        const size_t j = i - 1;
        return j < 3 ? signature_[j] : 0x00;  // then the length of extra data: none
      }
      case at26::kRead:
        return i >= 4 ? ReadAt(i - 4) : 0xFF;
      case at26::kFastRead:
        return i >= 5 ? ReadAt(i - 5) : 0xFF;
      case at26::kReadSectorProtection:
        return i >= 4 ? (protected_[SectorOf(Address())] ? 0xFF : 0x00) : 0xFF;
      default:
        // Instructions without output leave SO undriven; so does one the
        // part does not know. Neither may read like an erased memory.
        return kFloatingBus;
    }
  }

  // The board's block data commands shift AVR programming instructions
  // without a chip select. The part does not know them and never drives its
  // output then, so what the board samples is not the content of an empty
  // chip: a host that reads an SPI Flash this way must not see it blank.
  bool DataWrite(Memory, uint32_t, uint8_t, bool, std::chrono::microseconds) override { return true; }
  uint8_t DataRead(Memory, uint32_t) override { return kFloatingBus; }

  void PowerCycle() override {
    std::fill(protected_.begin(), protected_.end(), true);
    status_ = kWriteProtectPin;
    busy_.Clear();
    deepPowerDown_ = false;
    selected_ = false;
    count_ = 0;
  }

  void Erase() override {
    Chip::Erase();
    std::fill(flash_.begin(), flash_.end(), uint8_t{0xFF});
  }

 private:
  uint32_t Address() const {
    return (uint32_t{bytes_[1]} << 16) | (uint32_t{bytes_[2]} << 8) | bytes_[3];
  }
  size_t SectorOf(uint32_t address) const { return (address % flash_.size()) / kSector; }

  uint8_t ReadAt(size_t j) const { return flash_[(Address() + j) % flash_.size()]; }

  uint8_t Status(bool busy) const {
    const bool all = std::all_of(protected_.begin(), protected_.end(), [](bool p) { return p; });
    const bool any = std::any_of(protected_.begin(), protected_.end(), [](bool p) { return p; });
    const uint8_t protection = all ? 0x0C : (any ? 0x04 : 0x00);
    return static_cast<uint8_t>(status_ | protection | (busy ? kBusy : 0));
  }

  void Begin(uint8_t opcode) {
    bytes_.push_back(opcode);
    if (opcode == at26::kPageProgram) {
      pageData_.fill(0xFF);
      pageWritten_.fill(false);
    }
    if (deepPowerDown_) {
      ignored_ = opcode != at26::kResumeFromPowerDown;
    } else if (opcode != at26::kReadStatus && busy_.HoldsOff()) {
      ignored_ = true;
    }
  }

  void StartBusy(const Work& work) {
    busy_.Start(timing_, work.cycle, work.polls, busyPolls_, stuckBusy_, lateBusyPolls_);
  }

  // An erase or program of [first, first + length): refused when any sector
  // in it is protected.
  bool MayChange(size_t first, size_t length) {
    const size_t last = first + length - 1;
    for (size_t sector = first / kSector; sector <= last / kSector && sector < protected_.size();
         ++sector) {
      if (protected_[sector]) {
        status_ |= kProgramError;
        return false;
      }
    }
    status_ &= static_cast<uint8_t>(~kProgramError);
    return true;
  }

  void EraseRange(size_t blockSize, const Work& work) {
    const size_t first = (Address() % flash_.size()) / blockSize * blockSize;
    const size_t length = std::min(blockSize, flash_.size() - first);
    if (MayChange(first, length)) {
      std::fill_n(flash_.begin() + static_cast<std::ptrdiff_t>(first), length, uint8_t{0xFF});
      StartBusy(work);
    }
  }

  void Execute() {
    const uint8_t opcode = bytes_[0];
    const bool writeEnabled = (status_ & kWriteEnabled) != 0;
    switch (opcode) {
      case at26::kWriteEnable:
        if (count_ == 1) status_ |= kWriteEnabled;
        return;
      case at26::kWriteDisable:
        if (count_ == 1) status_ &= static_cast<uint8_t>(~kWriteEnabled);
        return;
      case at26::kDeepPowerDown:
        if (count_ == 1) deepPowerDown_ = true;
        return;
      case at26::kResumeFromPowerDown:
        deepPowerDown_ = false;
        return;
      default:
        break;
    }
    if (!writeEnabled) return;
    bool done = true;
    switch (opcode) {
      case at26::kWriteStatus:  // global protect / unprotect, lock
        if (count_ < 2) return;
        if ((status_ & kProtectionLocked) == 0) {
          const uint8_t value = bytes_[1];
          if ((value & 0x3C) == 0x3C) std::fill(protected_.begin(), protected_.end(), true);
          if ((value & 0x3C) == 0x00) std::fill(protected_.begin(), protected_.end(), false);
        }
        status_ = static_cast<uint8_t>((status_ & ~kProtectionLocked) | (bytes_[1] & kProtectionLocked));
        StartBusy(kStatusWrite);
        break;
      case at26::kPageProgram: {
        if (count_ < 5) return;
        const size_t pageStart = (Address() % flash_.size()) / kPage * kPage;
        if (MayChange(pageStart, kPage)) {
          for (size_t b = 0; b < kPage; ++b) {
            if (pageWritten_[b]) flash_[pageStart + b] &= pageData_[b];
          }
          StartBusy(kProgram);
        }
        break;
      }
      case at26::kBlockErase4K:
        if (count_ != 4) return;
        EraseRange(4 * 1024, kErase4K);
        break;
      case at26::kBlockErase32K:
        if (count_ != 4) return;
        EraseRange(32 * 1024, kErase32K);
        break;
      case at26::kBlockErase64K:
        if (count_ != 4) return;
        EraseRange(kSector, kErase64K);
        break;
      case at26::kChipEraseAlternative: case at26::kChipErase:
        if (count_ != 1) return;
        if (MayChange(0, flash_.size())) {
          std::fill(flash_.begin(), flash_.end(), uint8_t{0xFF});
          StartBusy(kChipErase);
        }
        break;
      case at26::kProtectSector: case at26::kUnprotectSector:
        if (count_ != 4) return;
        if ((status_ & kProtectionLocked) == 0) {
          protected_[SectorOf(Address())] = opcode == at26::kProtectSector;
        }
        break;
      default:
        done = false;
        break;
    }
    if (done) status_ &= static_cast<uint8_t>(~kWriteEnabled);
  }

  std::vector<bool> protected_;
  uint8_t status_ = kWriteProtectPin;
  bool deepPowerDown_ = false;
  std::array<uint8_t, kPage> pageData_{};
  std::array<bool, kPage> pageWritten_{};

  size_t count_ = 0;
  std::vector<uint8_t> bytes_;
  bool ignored_ = false;

  BusyCounter busy_;
};

}  // namespace

std::unique_ptr<Chip> MakeAt26Chip(const volmar::DeviceRecord& device) {
  return std::make_unique<At26Chip>(device);
}

}  // namespace boardsim
