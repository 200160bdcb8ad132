// AT45 DataFlash: main memory pages behind two SRAM buffers.
//
// The host writes a page into buffer 1 and has the chip program the buffer
// into a main memory page, reads the array continuously, erases blocks, reads
// the status register (ready bit, compare bit, density code and the
// power-of-two page-size bit), the JEDEC identification and the sector
// lockdown register, and may switch the chip once and for all to power-of-two
// pages (256, 512 or 1024 bytes instead of 264, 528 or 1056); that setting
// takes effect after the next power cycle.
//
// FlashMemory() holds the physical array: pages of the standard size one
// after the other. In the power-of-two configuration the last bytes of each
// physical page are simply not addressable.
//
// Instructions take effect the way the part does it: reads stream while the
// chip is selected, programming and erasing start when the chip is
// deselected after a complete instruction.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>

#include "boardsim/chip.h"
#include "boardsim/chips/busy.h"
#include "volmar/chips/chip_instructions.h"

namespace boardsim {
namespace {

namespace at45 = volmar::opcode::at45;

constexpr uint8_t kReady = at45::kStatusReady;
constexpr uint8_t kCompareMismatch = at45::kStatusCompareMismatch;
constexpr uint8_t kPowerOfTwo = at45::kStatusPowerOfTwo;

// Busy length of each kind of work (typical times of the part).
constexpr Work kEraseAndProgram{2, std::chrono::milliseconds(17)};
constexpr Work kProgramOnly{2, std::chrono::milliseconds(3)};
constexpr Work kPageErase{1, std::chrono::milliseconds(15)};
constexpr Work kBlockErase{2, std::chrono::milliseconds(45)};
constexpr Work kChipErase{4, std::chrono::milliseconds(2000)};
constexpr Work kTransfer{1, std::chrono::microseconds(200)};
constexpr Work kConfigure{1, std::chrono::milliseconds(3)};

int Log2(int v) {
  int n = 0;
  while ((1 << (n + 1)) <= v) ++n;
  return n;
}

class At45Chip : public Chip {
 public:
  explicit At45Chip(const volmar::DeviceRecord& device)
      : Chip(device),
        pageSize_(device.pageSize),
        pages_(device.pageSize > 0 ? device.flashSize / device.pageSize : 0),
        standardShift_(device.pageShift + 8) {
    buffers_[0].assign(static_cast<size_t>(pageSize_), 0xFF);
    buffers_[1].assign(static_cast<size_t>(pageSize_), 0xFF);
    // Density code of the status register: 2 log2(Mbit) + 3.
    const int megabits = std::max(1, device.flashSize / 135168);
    density_ = static_cast<uint8_t>(((2 * Log2(megabits) + 3) & 0x0F) << 2);
  }

  void SetSelect(bool active) override {
    if (active == selected_) return;
    selected_ = active;
    if (active) {
      count_ = 0;
      ignored_ = false;
      opcode_ = 0;
      header_.fill(0);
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
    if (i < header_.size()) header_[i] = mosi;
    return Stream(i, mosi);
  }

  void PowerCycle() override {
    powerOfTwo_ = powerOfTwoConfigured_;
    deepPowerDown_ = false;
    busy_.Clear();
    status_ = 0;
    selected_ = false;
    count_ = 0;
    buffers_[0].assign(static_cast<size_t>(pageSize_), 0xFF);
    buffers_[1].assign(static_cast<size_t>(pageSize_), 0xFF);
  }

  void Erase() override {
    Chip::Erase();
    std::fill(flash_.begin(), flash_.end(), uint8_t{0xFF});
  }

 protected:
  void SaveFields(StateFields& fields) const override {
    Chip::SaveFields(fields);
    fields["power_of_two"] = powerOfTwoConfigured_ ? "1" : "0";
  }
  void LoadFields(const StateFields& fields) override {
    Chip::LoadFields(fields);
    auto it = fields.find("power_of_two");
    if (it != fields.end()) {
      // Loading the state is a power-up: the stored setting is in effect.
      powerOfTwoConfigured_ = it->second == "1";
      powerOfTwo_ = powerOfTwoConfigured_;
    }
  }

 private:
  // Bytes a page shows to the host in the current configuration.
  int LogicalPageSize() const { return powerOfTwo_ ? (1 << Log2(pageSize_)) : pageSize_; }
  int ByteBits() const { return powerOfTwo_ ? Log2(pageSize_) : standardShift_; }
  uint32_t Address() const {
    return (uint32_t{header_[1]} << 16) | (uint32_t{header_[2]} << 8) | header_[3];
  }
  int PageOf(uint32_t address) const {
    return static_cast<int>((address >> ByteBits()) & static_cast<uint32_t>(pages_ - 1));
  }
  int ByteOf(uint32_t address) const {
    return static_cast<int>(address & ((1u << ByteBits()) - 1)) % LogicalPageSize();
  }
  size_t Physical(int page, int byte) const {
    return static_cast<size_t>(page) * static_cast<size_t>(pageSize_) + static_cast<size_t>(byte);
  }

  uint8_t StatusByte(bool busy) const {
    return static_cast<uint8_t>((busy ? 0 : kReady) | status_ | density_ |
                                (powerOfTwo_ ? kPowerOfTwo : 0));
  }

  void Begin(uint8_t opcode) {
    opcode_ = opcode;
    const bool statusRead = opcode == at45::kStatusRead || opcode == at45::kStatusReadLegacy;
    if (deepPowerDown_) {
      ignored_ = opcode != at45::kResumeFromPowerDown;
    } else if (!statusRead && busy_.HoldsOff()) {
      ignored_ = true;
    }
  }

  // Bytes after the opcode that an instruction takes before data flows.
  static size_t HeaderLength(uint8_t opcode) {
    switch (opcode) {
      case at45::kContinuousRead: case at45::kBuffer1ReadSlow: case at45::kBuffer2ReadSlow:
      case at45::kReadSectorLockdown: case at45::kReadSectorProtection:
      case at45::kBuffer1Write: case at45::kBuffer2Write:
      case at45::kPageProgramThroughBuffer1: case at45::kPageProgramThroughBuffer2:
        return 3;
      case at45::kContinuousReadFast: case at45::kBuffer1Read: case at45::kBuffer1ReadLegacy:
      case at45::kBuffer2Read: case at45::kBuffer2ReadLegacy:
        return 4;
      case at45::kContinuousReadLegacy: case at45::kContinuousReadLegacy2:
      case at45::kPageRead: case at45::kPageReadLegacy:
        return 7;
      default:
        return 0;
    }
  }

  uint8_t Stream(size_t i, uint8_t mosi) {
    const size_t header = HeaderLength(opcode_);
    switch (opcode_) {
      case at45::kStatusRead: case at45::kStatusReadLegacy:
        return StatusByte(busy_.Poll());
      case at45::kReadId: {
        const size_t j = i - 1;
        return j < 3 ? signature_[j] : 0x00;  // then the length of extra data: none
      }
      case at45::kReadSectorLockdown: case at45::kReadSectorProtection:
        return 0x00;  // no sector locked down, none protected
      default:
        break;
    }
    if (i <= header) return 0xFF;
    const size_t j = i - 1 - header;
    const uint32_t address = Address();
    switch (opcode_) {
      case at45::kContinuousRead: case at45::kContinuousReadFast:
      case at45::kContinuousReadLegacy: case at45::kContinuousReadLegacy2: {
        // Continuous array read: on across page boundaries, round at the end.
        const size_t lps = static_cast<size_t>(LogicalPageSize());
        const size_t total = lps * static_cast<size_t>(pages_);
        const size_t start = static_cast<size_t>(PageOf(address)) * lps + static_cast<size_t>(ByteOf(address));
        const size_t pos = (start + j) % total;
        return flash_[Physical(static_cast<int>(pos / lps), static_cast<int>(pos % lps))];
      }
      case at45::kPageRead: case at45::kPageReadLegacy: {
        // Main memory page read: stays inside the page.
        const int byte = static_cast<int>((static_cast<size_t>(ByteOf(address)) + j) %
                                          static_cast<size_t>(LogicalPageSize()));
        return flash_[Physical(PageOf(address), byte)];
      }
      case at45::kBuffer1Read: case at45::kBuffer1ReadLegacy: case at45::kBuffer1ReadSlow:
        return buffers_[0][BufferIndex(address, j)];
      case at45::kBuffer2Read: case at45::kBuffer2ReadLegacy: case at45::kBuffer2ReadSlow:
        return buffers_[1][BufferIndex(address, j)];
      case at45::kBuffer1Write: case at45::kPageProgramThroughBuffer1:
        buffers_[0][BufferIndex(address, j)] = mosi;
        return 0xFF;
      case at45::kBuffer2Write: case at45::kPageProgramThroughBuffer2:
        buffers_[1][BufferIndex(address, j)] = mosi;
        return 0xFF;
      default:
        return 0xFF;
    }
  }

  size_t BufferIndex(uint32_t address, size_t j) const {
    return (static_cast<size_t>(ByteOf(address)) + j) % static_cast<size_t>(LogicalPageSize());
  }

  void StartBusy(const Work& work) {
    busy_.Start(timing_, work.cycle, work.polls, busyPolls_, stuckBusy_);
  }

  void ErasePage(int page) {
    std::fill_n(flash_.begin() + static_cast<std::ptrdiff_t>(Physical(page, 0)), pageSize_, uint8_t{0xFF});
  }

  void ProgramPage(int page, const std::vector<uint8_t>& buffer) {
    // Programming only clears bits; an erased page takes the buffer as it is.
    for (int b = 0; b < pageSize_; ++b) flash_[Physical(page, b)] &= buffer[static_cast<size_t>(b)];
  }

  // Work that starts when the chip is deselected after a whole instruction.
  void Execute() {
    const uint32_t address = Address();
    const bool addressed = count_ >= 4;
    switch (opcode_) {
      case at45::kBuffer1ToPageWithErase: case at45::kBuffer2ToPageWithErase:
        if (!addressed) return;
        ErasePage(PageOf(address));
        ProgramPage(PageOf(address), buffers_[opcode_ == at45::kBuffer1ToPageWithErase ? 0 : 1]);
        StartBusy(kEraseAndProgram);
        return;
      case at45::kBuffer1ToPageWithoutErase: case at45::kBuffer2ToPageWithoutErase:
        if (!addressed) return;
        ProgramPage(PageOf(address), buffers_[opcode_ == at45::kBuffer1ToPageWithoutErase ? 0 : 1]);
        StartBusy(kProgramOnly);
        return;
      case at45::kPageProgramThroughBuffer1: case at45::kPageProgramThroughBuffer2:
        if (count_ < 5) return;
        ErasePage(PageOf(address));
        ProgramPage(PageOf(address), buffers_[opcode_ == at45::kPageProgramThroughBuffer1 ? 0 : 1]);
        StartBusy(kEraseAndProgram);
        return;
      case at45::kPageErase:
        if (!addressed) return;
        ErasePage(PageOf(address));
        StartBusy(kPageErase);
        return;
      case at45::kBlockErase: {
        if (!addressed) return;
        const int first = PageOf(address) & ~7;
        for (int p = first; p < first + 8 && p < pages_; ++p) ErasePage(p);
        StartBusy(kBlockErase);
        return;
      }
      case at45::kChipErase[0]:
        if (count_ == 4 && header_[1] == at45::kChipErase[1] && header_[2] == at45::kChipErase[2] &&
            header_[3] == at45::kChipErase[3]) {
          std::fill(flash_.begin(), flash_.end(), uint8_t{0xFF});
          StartBusy(kChipErase);
        }
        return;
      case at45::kPageToBuffer1: case at45::kPageToBuffer2:
        if (!addressed) return;
        for (int b = 0; b < pageSize_; ++b) {
          buffers_[opcode_ == at45::kPageToBuffer1 ? 0 : 1][static_cast<size_t>(b)] =
              flash_[Physical(PageOf(address), b)];
        }
        StartBusy(kTransfer);
        return;
      case at45::kCompareBuffer1: case at45::kCompareBuffer2: {
        if (!addressed) return;
        const auto& buffer = buffers_[opcode_ == at45::kCompareBuffer1 ? 0 : 1];
        bool same = true;
        for (int b = 0; b < pageSize_; ++b) {
          same = same && buffer[static_cast<size_t>(b)] == flash_[Physical(PageOf(address), b)];
        }
        status_ = static_cast<uint8_t>(same ? status_ & ~kCompareMismatch : status_ | kCompareMismatch);
        StartBusy(kTransfer);
        return;
      }
      case at45::kAutoRewriteBuffer1: case at45::kAutoRewriteBuffer2:  // contents stay as they are
        if (addressed) StartBusy(kTransfer);
        return;
      case at45::kConfigurePowerOfTwo[0]:
        // One-time, in effect after a power cycle.
        if (count_ == 4 && header_[1] == at45::kConfigurePowerOfTwo[1] &&
            header_[2] == at45::kConfigurePowerOfTwo[2] && header_[3] == at45::kConfigurePowerOfTwo[3]) {
          powerOfTwoConfigured_ = true;
          StartBusy(kConfigure);
        }
        return;
      case at45::kDeepPowerDown:
        if (count_ == 1) deepPowerDown_ = true;
        return;
      case at45::kResumeFromPowerDown:
        if (count_ == 1) deepPowerDown_ = false;
        return;
      default:
        return;
    }
  }

  const int pageSize_;        // physical page size, the standard configuration's
  const int pages_;
  const int standardShift_;   // page address shift of the standard configuration
  uint8_t density_ = 0;
  uint8_t status_ = 0;        // the compare bit
  bool powerOfTwo_ = false;           // in effect
  bool powerOfTwoConfigured_ = false; // programmed, in effect after power-up
  bool deepPowerDown_ = false;
  std::array<std::vector<uint8_t>, 2> buffers_;

  size_t count_ = 0;          // bytes of the current instruction
  uint8_t opcode_ = 0;
  std::array<uint8_t, 8> header_{};
  bool ignored_ = false;

  BusyCounter busy_;
};

}  // namespace

std::unique_ptr<Chip> MakeAt45Chip(const volmar::DeviceRecord& device) {
  return std::make_unique<At45Chip>(device);
}

}  // namespace boardsim
