// AVR serial programming: the four-byte instruction set shared by the ATtiny,
// ATmega, AT90 and ATA parts.
//
// The chip listens only while its reset line is held active. The first
// instruction must be Programming Enable (AC 53 xx yy); the chip echoes 0x53
// in the third byte once it is in step with the programmer's bytes. While a
// byte goes in, the chip shifts out the byte it received one position
// earlier, except that read instructions put their data in the fourth byte.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "boardsim/chip.h"
#include "boardsim/chips/busy.h"
#include "volmar/chips/chip_instructions.h"

namespace boardsim {
namespace {

using std::chrono::microseconds;
namespace avr = volmar::opcode::avr;

// Self-timed write cycles (typical minimum waits of the data sheets before
// the next location may be written). Memory reads during a cycle answer
// 0xFF, and every instruction but the ready poll is ignored until it ends.
constexpr microseconds kFlashWriteCycle{4500};   // a page, or a byte without pages
constexpr microseconds kEepromWriteCycle{3600};  // one byte
constexpr microseconds kEraseCycle{9000};
constexpr microseconds kFuseWriteCycle{4500};    // fuse or lock byte

class AvrChip : public Chip {
 public:
  explicit AvrChip(const volmar::DeviceRecord& device)
      : Chip(device), pageBuffer_(static_cast<size_t>(device.pageSize) * 2, 0xFF) {
    // Factory-fresh fuses of a typical part: internal RC oscillator, serial
    // programming enabled.
    fuses_ = {0xE1, 0xD9, 0xFF};
    // The ATtiny26 leaves its first Flash page alone in a chip erase unless
    // the page buffer was loaded since the previous erase or programming enable.
    firstPageQuirk_ = volmar::NameIs(device, "ATtiny26");
  }

  void SetReset(bool active) override {
    if (active && !reset_) {
      enabled_ = false;
      position_ = 0;
      slipsLeft_ = syncSlips_;
      extended_ = 0;
      std::fill(pageBuffer_.begin(), pageBuffer_.end(), 0xFF);
      pageLoaded_ = false;
    }
    if (!active) enabled_ = false;
    Chip::SetReset(active);
  }

  void ExtraClock() override {
    if (!reset_) return;
    // One clock shifts the chip's byte frame by a bit; after the last slip it
    // is aligned with the programmer again.
    if (slipsLeft_ > 0) --slipsLeft_;
    position_ = 0;
  }

  void PowerCycle() override {
    Chip::PowerCycle();
    enabled_ = false;
    position_ = 0;
    busy_.Clear();
  }

  uint8_t Transfer(uint8_t mosi) override {
    if (!reset_) return 0xFF;  // not listening: MISO floats high
    const int position = position_;
    instruction_[position] = mosi;
    position_ = (position + 1) % 4;

    uint8_t miso = position == 0 ? 0x00 : instruction_[position - 1];
    if (!enabled_) {
      if (position == 2 && slipsLeft_ > 0) miso = static_cast<uint8_t>(instruction_[1] >> 1);
      if (position == 3) {
        if (instruction_[0] == avr::kControl && instruction_[1] == avr::kProgrammingEnable &&
            slipsLeft_ == 0) {
          enabled_ = true;
          pageLoaded_ = false;
        }
        miso = instruction_[2];
      }
      return miso;
    }
    if (position == 3) {
      std::optional<uint8_t> read = Read();
      if (read) miso = *read;
      Execute();
    }
    return miso;
  }

  bool Locked() const override { return (lock_ & 0x02) == 0; }

 private:
  bool WriteProtected() const { return (lock_ & 0x01) == 0; }

  // A write or erase starts: the lenient model has no busy time of its own
  // (the host is taken to have waited), only the injected slow or stuck chip.
  void Begin(microseconds cycle) { busy_.Start(timing_, cycle, 0, busyPolls_, stuckBusy_); }

  uint32_t FlashByteAddress() const {
    uint32_t word = (static_cast<uint32_t>(extended_) << 16) |
                    (static_cast<uint32_t>(instruction_[1]) << 8) | instruction_[2];
    uint32_t address = word * 2 + ((instruction_[0] & avr::kHighByte) ? 1 : 0);
    return flash_.empty() ? 0 : address % flash_.size();
  }
  uint32_t EepromAddress() const {
    uint32_t address = (static_cast<uint32_t>(instruction_[1]) << 8) | instruction_[2];
    return eeprom_.empty() ? 0 : address % eeprom_.size();
  }

  // The data byte of a read instruction, if this is one.
  std::optional<uint8_t> Read() {
    const uint8_t op = instruction_[0];
    const uint8_t b1 = instruction_[1];
    const uint8_t index = instruction_[2];
    switch (op) {
      case avr::kReadProgramLow:
      case avr::kReadProgramHigh:
        if (busy_.InCycle()) return 0xFF;
        if (Locked()) return 0x00;
        return flash_.empty() ? 0xFF : flash_[FlashByteAddress()];
      case avr::kReadEeprom:
        if (busy_.InCycle()) return 0xFF;
        if (Locked()) return 0x00;
        return eeprom_.empty() ? 0xFF : eeprom_[EepromAddress()];
      case avr::kReadSignature:
        if (Locked()) return static_cast<uint8_t>(index & 0x03);  // reads 00 01 02
        return (index & 0x03) < 3 ? signature_[index & 0x03] : 0xFF;
      case avr::kReadCalibration:
        return index < calibration_.size() ? calibration_[index] : 0xFF;
      case avr::kReadLockBits:  // and kReadFuseHigh
        return b1 == avr::kUpperFuse ? fuses_[1] : static_cast<uint8_t>(lock_ | 0xC0);
      case avr::kReadFuseLow:  // and kReadFuseExtended
        return b1 == avr::kUpperFuse ? fuses_[2] : fuses_[0];
      case avr::kPollReady:
        return busy_.Poll() ? 0x01 : 0x00;
      default:
        return std::nullopt;
    }
  }

  void Execute() {
    const uint8_t op = instruction_[0];
    const uint8_t value = instruction_[3];
    // A chip still busy with earlier work ignores new writes. Every
    // instruction but the ready poll counts as time passing for a slow chip.
    const bool busy = op != avr::kPollReady && busy_.HoldsOff(true);
    switch (op) {
      case avr::kLoadProgramLow:
      case avr::kLoadProgramHigh:
        if (busy || WriteProtected()) break;
        if (device_.pageSize > 0) {
          uint32_t word = ((static_cast<uint32_t>(instruction_[1]) << 8) | instruction_[2]) &
                          static_cast<uint32_t>(device_.pageSize - 1);
          pageBuffer_[word * 2 + (op == avr::kLoadProgramHigh ? 1 : 0)] = value;
          pageLoaded_ = true;
        } else if (!flash_.empty()) {
          flash_[FlashByteAddress()] &= value;  // programming only clears bits
          Begin(kFlashWriteCycle);
        }
        break;
      case avr::kWriteProgramPage:
        if (!busy && !WriteProtected() && device_.pageSize > 0 && !flash_.empty()) {
          uint32_t base = FlashByteAddress() & ~static_cast<uint32_t>(pageBuffer_.size() - 1);
          for (size_t i = 0; i < pageBuffer_.size() && base + i < flash_.size(); ++i) {
            flash_[base + i] &= pageBuffer_[i];
          }
          Begin(kFlashWriteCycle);
        }
        std::fill(pageBuffer_.begin(), pageBuffer_.end(), 0xFF);
        break;
      case avr::kLoadExtendedAddress:
        extended_ = instruction_[2];
        break;
      case avr::kWriteEeprom:
        if (!busy && !WriteProtected() && !eeprom_.empty()) {
          eeprom_[EepromAddress()] = value;  // EEPROM erases the byte itself
          Begin(kEepromWriteCycle);
        }
        break;
      case avr::kControl:
        ExecuteControl(busy);
        break;
      default:
        break;
    }
  }

  void ExecuteControl(bool busy) {
    const uint8_t kind = instruction_[1];
    const uint8_t value = instruction_[3];
    if (busy && kind != avr::kProgrammingEnable) return;
    if (kind == avr::kChipErase) {
      std::vector<uint8_t> firstPage;
      if (firstPageQuirk_ && !pageLoaded_ && !pageBuffer_.empty()) {
        firstPage.assign(flash_.begin(),
                         flash_.begin() + static_cast<long>(std::min(pageBuffer_.size(), flash_.size())));
      }
      Erase();
      std::copy(firstPage.begin(), firstPage.end(), flash_.begin());
      pageLoaded_ = false;
      Begin(kEraseCycle);
    } else if ((kind & avr::kWriteLockBits) == avr::kWriteLockBits) {
      lock_ &= static_cast<uint8_t>(value | 0xC0);  // lock bits only get programmed
      Begin(kFuseWriteCycle);
    } else if (kind == avr::kWriteFuseLow) {
      fuses_[0] = value;
      Begin(kFuseWriteCycle);
    } else if (kind == avr::kWriteFuseHigh) {
      fuses_[1] = value;
      Begin(kFuseWriteCycle);
    } else if (kind == avr::kWriteFuseExtended) {
      fuses_[2] = value;
      Begin(kFuseWriteCycle);
    }
  }

  std::vector<uint8_t> pageBuffer_;
  uint8_t instruction_[4] = {};
  int position_ = 0;
  bool enabled_ = false;
  int slipsLeft_ = 0;
  uint8_t extended_ = 0;
  bool pageLoaded_ = false;
  bool firstPageQuirk_ = false;
  BusyCounter busy_;
};

}  // namespace

std::unique_ptr<Chip> MakeAvrChip(const volmar::DeviceRecord& device) {
  return std::make_unique<AvrChip>(device);
}

}  // namespace boardsim
