// AT86RF401: the AVR core of the RF transmitter, programmed over serial
// programming without pages: 2 KB Flash written byte by byte as low and high
// halves of 16-bit words, 128 bytes of EEPROM, lock bits LB1 and LB2 that can
// be written but not read back, and no fuses.
//
//   AC 53 xx xx   programming enable (0x53 comes back in the third byte)
//   AC 80 xx xx   chip erase
//   20/28 wh wl --  read Flash low/high byte of word w
//   40/48 wh wl dd  write Flash low/high byte (bits only clear: erase first)
//   A0 xx aa --   read EEPROM              C0 xx aa dd   write EEPROM
//   30 xx ii --   signature byte i (00 01 02 on a locked chip)
//   AC Ex xx xx   write lock bits: bit 1 = LB1, bit 2 = LB2, 0 = programmed
//
// There is no ready/busy instruction: the end of a write shows by data
// polling (the byte being written reads 0xFF until it is done).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "boardsim/chip.h"
#include "boardsim/chips/busy.h"
#include "volmar/chips/chip_instructions.h"

namespace boardsim {
namespace {

using std::chrono::microseconds;
namespace avr = volmar::opcode::avr;

// The lenient model takes a byte write or erase to be over before the next
// instruction could ask; only a slow chip (SetBusyPolls) shows busy time.
constexpr int kWritePolls = 0;
constexpr int kErasePolls = 0;
// Self-timed cycles of the strict model: a Flash or EEPROM byte (and the
// lock bits) about 4 ms, a chip erase about 8 ms. Meanwhile the byte being
// written reads 0xFF and every other instruction is ignored.
constexpr microseconds kWriteCycle{4000};
constexpr microseconds kEraseCycle{8000};

class At86rf401Chip : public Chip {
 public:
  explicit At86rf401Chip(const volmar::DeviceRecord& device) : Chip(device) {}

  void SetReset(bool active) override {
    if (active != reset_) {
      position_ = 0;
      enabled_ = false;
      slipsLeft_ = syncSlips_;
    }
    reset_ = active;
  }

  void ExtraClock() override {
    // One more clock moves the chip's frame by a bit: one step closer to the
    // programmer's frame; the next byte starts a new instruction.
    if (slipsLeft_ > 0) --slipsLeft_;
    position_ = 0;
  }

  uint8_t Transfer(uint8_t mosi) override {
    if (!reset_) return 0xFF;
    const int i = position_;
    position_ = (position_ + 1) % 4;
    frame_[i] = mosi;
    if (i == 2) {
      // Programming enable echoes its second byte here when in step.
      if (!enabled_ && frame_[0] == avr::kControl && frame_[1] == avr::kProgrammingEnable &&
          slipsLeft_ == 0) {
        enabled_ = true;
        return avr::kProgrammingEnable;
      }
      return enabled_ ? frame_[1] : 0xFF;
    }
    if (i < 3 || !enabled_) return 0xFF;
    return Execute();
  }

  void PowerCycle() override {
    Chip::PowerCycle();
    position_ = 0;
    enabled_ = false;
    busy_.Clear();
  }

  bool Locked() const override { return (lock_ & 0x02) == 0; }

  // The board's block commands: byte writes, polled by reading the byte back
  // (a byte of 0xFF cannot be polled: it reads 0xFF while busy too).
  bool DataWrite(Memory memory, uint32_t address, uint8_t value, bool poll,
                 microseconds settle) override {
    if (memory == Memory::Flash) {
      Instruction((address & 1) ? avr::kLoadProgramHigh : avr::kLoadProgramLow, address >> 1, value);
    } else {
      Instruction(avr::kWriteEeprom, address, value);
    }
    if (!poll || value == 0xFF) {
      // A byte of 0xFF cannot be polled: the board waits its byte delay.
      Settle(settle);
      return true;
    }
    for (int i = 0; i < kBoardPollLimit; ++i) {
      if (i > 0) PauseBetweenPolls();
      if (DataRead(memory, address) == value) return true;
    }
    return false;
  }

 private:
  uint8_t Instruction(uint8_t opcode, uint32_t address, uint8_t data) {
    Transfer(opcode);
    Transfer(static_cast<uint8_t>(address >> 8));
    Transfer(static_cast<uint8_t>(address));
    return Transfer(data);
  }

  // The fourth byte of an instruction: returns what the chip answers in it.
  uint8_t Execute() {
    const uint8_t op = frame_[0];
    switch (op) {
      case avr::kReadProgramLow: case avr::kReadProgramHigh:
        return Read(flash_, FlashIndex());
      case avr::kReadEeprom:
        return Read(eeprom_, frame_[2] % eeprom_.size());
      case avr::kLoadProgramLow: case avr::kLoadProgramHigh:
        if (busy_.HoldsOff(true)) return 0xFF;
        Write(flash_, FlashIndex(), frame_[3], true);
        return 0xFF;
      case avr::kWriteEeprom:
        if (busy_.HoldsOff(true)) return 0xFF;
        Write(eeprom_, frame_[2] % eeprom_.size(), frame_[3], false);
        return 0xFF;
      case avr::kReadSignature: {
        if (busy_.HoldsOff(true)) return 0xFF;
        const int i = frame_[2] & 0x03;
        if (Locked()) return static_cast<uint8_t>(i);
        return i < 3 ? signature_[static_cast<size_t>(i)] : 0xFF;
      }
      case avr::kControl:
        if (busy_.HoldsOff(true)) return 0xFF;
        if ((frame_[1] & 0xE0) == avr::kChipErase) {
          std::fill(flash_.begin(), flash_.end(), uint8_t{0xFF});
          std::fill(eeprom_.begin(), eeprom_.end(), uint8_t{0xFF});
          lock_ = 0xFF;
          lastMemory_ = nullptr;
          busy_.Start(timing_, kEraseCycle, kErasePolls, busyPolls_, stuckBusy_);
        } else if ((frame_[1] & 0xE0) == avr::kWriteLockBits) {
          if ((frame_[1] & 0x02) == 0) lock_ &= static_cast<uint8_t>(~0x01);
          if ((frame_[1] & 0x04) == 0) lock_ &= static_cast<uint8_t>(~0x02);
          lastMemory_ = nullptr;
          // On the clock only: the lenient model never counted lock writes.
          if (timing_ == Timing::Strict) busy_.Start(timing_, kWriteCycle, 0, 0, false);
        }
        return 0xFF;
      default:
        return 0xFF;
    }
  }

  size_t FlashIndex() const {
    const size_t word = ((size_t{frame_[1]} << 8) | frame_[2]) % (flash_.size() / 2);
    return word * 2 + (frame_[0] & avr::kHighByte ? 1 : 0);
  }

  uint8_t Read(const std::vector<uint8_t>& memory, size_t index) {
    if (busy_.Busy()) {
      if (&memory == lastMemory_ && index == lastIndex_) {
        if (busy_.Poll()) return 0xFF;
      } else if (busy_.HoldsOff(true)) {
        return 0xFF;
      }
    }
    if (Locked()) return 0x00;
    return memory[index];
  }

  void Write(std::vector<uint8_t>& memory, size_t index, uint8_t value, bool onlyClears) {
    if ((lock_ & 0x01) == 0) return;  // LB1: no more programming
    uint8_t& cell = memory[index];
    cell = onlyClears ? static_cast<uint8_t>(cell & value) : value;
    lastMemory_ = &memory;
    lastIndex_ = index;
    busy_.Start(timing_, kWriteCycle, kWritePolls, busyPolls_, stuckBusy_);
  }

  int position_ = 0;
  uint8_t frame_[4] = {};
  bool enabled_ = false;
  int slipsLeft_ = 0;

  BusyCounter busy_;
  const std::vector<uint8_t>* lastMemory_ = nullptr;
  size_t lastIndex_ = 0;
};

}  // namespace

std::unique_ptr<Chip> MakeAt86rf401Chip(const volmar::DeviceRecord& device) {
  return std::make_unique<At86rf401Chip>(device);
}

}  // namespace boardsim
