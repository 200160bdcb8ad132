// AT89S microcontrollers in serial programming mode: AT89S51, AT89S52,
// AT89S2051 and AT89S4051 (byte mode), and AT89S8253 (with data EEPROM and
// user fuses).
//
// The chip listens while its reset line is active. Every instruction is four
// bytes; the fourth byte is where the chip answers (data read, signature,
// lock or fuse byte, 0x69 after programming enable). Nothing but programming
// enable (AC 53) is accepted before it.
//
//   AC 53 xx xx   programming enable          AC 8x xx xx   chip erase
//   20 ah al --   read code byte              40 ah al dd   write code byte
//   A0 ah al --   read EEPROM byte (8253)     C0 ah al dd   write EEPROM byte (8253)
//   28 i  xx --   signature byte i (51/52/2051/4051)
//   28 xx 3i --   signature byte i (8253)
//   24 xx xx --   read lock bits              AC Ex xx xx   write lock bits
//   21 xx xx --   read user fuses (8253)      AC 1f xx xx   write user fuses (8253)
//
// Lock bits, as the two instruction sets encode them:
//   51/52/2051/4051: write AC E1, E2, E3 programs LB1, LB2, LB3 one at a
//     time; the read answers them at bits 2, 3, 4, 1 = programmed. A write
//     whose low bits name no lock bit (AC E0), or any other AC byte the part
//     does not define (AC FF), programs nothing.
//   8253: write AC E0|b and read give LB1..LB3 at bits 0..2, 0 = programmed.
// LB1 stops further programming, LB2 also stops reading the memories back
// (they read as zeros then). Only a chip erase clears them.
//
// The 51/52/2051/4051 code memory only clears bits when written (a non-blank
// byte needs a chip erase first); the 8253 erases a byte before writing it.
// Its fuse SerialPrgEn (bit 0, 0 = programmed) must stay programmed, or the
// chip no longer enters serial programming.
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
namespace at89s = volmar::opcode::at89s;

// The lenient model takes a byte write or erase to be over before the next
// instruction could ask; only a slow chip (SetBusyPolls) shows busy time.
constexpr int kWritePolls = 0;
constexpr int kErasePolls = 0;
// Self-timed cycles of the strict model: the 51/52/2051/4051 write a code
// byte in about 0.5 ms (64 clocks + 400 us), the 8253 erases and writes a
// byte of code or EEPROM in about 4 ms; lock and fuse bits take a byte's
// time. During a cycle the byte being written answers data polling with bit
// 7 inverted, other reads answer 0xFF and writes are lost.
struct Cycles {
  microseconds write;
  microseconds erase;
};
constexpr Cycles kByteModeCycles{microseconds(500), microseconds(16000)};
constexpr Cycles k8253Cycles{microseconds(4000), microseconds(16000)};

class At89sChip : public Chip {
 public:
  explicit At89sChip(const volmar::DeviceRecord& device)
      : Chip(device),
        is8253_(device.kind == volmar::kKindAt89s8253) {
    if (is8253_) {
      // As delivered: SerialPrgEn and UsrRowPrgEn programmed, x2 clock and
      // external clock not.
      fuses_[0] = 0xFA;
    }
  }

  void SetReset(bool active) override {
    if (active != reset_) {
      position_ = 0;
      enabled_ = false;
    }
    reset_ = active;
  }

  uint8_t Transfer(uint8_t mosi) override {
    if (!reset_) return 0xFF;
    const int i = position_;
    position_ = (position_ + 1) % 4;
    frame_[i] = mosi;
    if (i < 3) return 0xFF;
    return Execute();
  }

  void PowerCycle() override {
    Chip::PowerCycle();
    position_ = 0;
    enabled_ = false;
    busy_.Clear();
  }

  bool Locked() const override { return (lock_ & 0x02) == 0; }

  // The board's block commands (used for the AT89S8253): byte writes with
  // data polling when the board polls, byte reads.
  bool DataWrite(Memory memory, uint32_t address, uint8_t value, bool poll,
                 microseconds settle) override {
    Instruction(memory == Memory::Flash ? at89s::kWriteCode : at89s::kWriteEeprom, address, value);
    if (!poll) {
      Settle(settle);
      return true;
    }
    for (int i = 0; i < kBoardPollLimit; ++i) {
      if (i > 0) PauseBetweenPolls();
      if (DataRead(memory, address) == value) return true;
    }
    return false;
  }

  uint8_t DataRead(Memory memory, uint32_t address) override {
    return Instruction(memory == Memory::Flash ? at89s::kReadCode : at89s::kReadEeprom, address, 0x00);
  }

 private:
  uint8_t Instruction(uint8_t opcode, uint32_t address, uint8_t data) {
    Transfer(opcode);
    Transfer(static_cast<uint8_t>(address >> 8));
    Transfer(static_cast<uint8_t>(address));
    return Transfer(data);
  }

  // Index into `memory` for the address bits of the instruction, or -1 when
  // the address lies beyond it (the part ignores the higher address bits).
  static long IndexIn(const std::vector<uint8_t>& memory, uint32_t address) {
    if (memory.empty()) return -1;
    uint32_t span = 1;
    while (span < memory.size()) span <<= 1;
    const uint32_t index = address & (span - 1);
    return index < memory.size() ? static_cast<long>(index) : -1;
  }

  // The fourth byte of an instruction: returns what the chip answers in it.
  uint8_t Execute() {
    const uint8_t op = frame_[0];
    if (!enabled_) {
      if (op == at89s::kControl && frame_[1] == at89s::kProgrammingEnable && SerialProgrammingAllowed()) {
        enabled_ = true;
        return at89s::kEnableAnswer;
      }
      return 0xFF;
    }
    const uint32_t address = (uint32_t{frame_[1]} << 8) | frame_[2];
    switch (op) {
      case at89s::kReadCode: case at89s::kReadEeprom:
        return Read(op == at89s::kReadCode ? flash_ : eeprom_, address);
      case at89s::kWriteCode: case at89s::kWriteEeprom:
        if (busy_.HoldsOff(true)) return 0xFF;
        Write(op == at89s::kWriteCode ? flash_ : eeprom_, address, frame_[3],
              op == at89s::kWriteCode && !is8253_);
        return 0xFF;
      case at89s::kReadSignature:
        if (busy_.HoldsOff(true)) return 0xFF;
        return SignatureByte();
      case at89s::kReadLockBits:
        if (busy_.HoldsOff(true)) return 0xFF;
        if (is8253_) return static_cast<uint8_t>(0xF8 | (lock_ & 0x07));
        return static_cast<uint8_t>((~lock_ & 0x07) << 2);
      case at89s::kReadUserFuses:
        if (busy_.HoldsOff(true)) return 0xFF;
        return is8253_ ? static_cast<uint8_t>(0xF0 | (fuses_[0] & 0x0F)) : 0xFF;
      case at89s::kControl:
        if (busy_.HoldsOff(true)) return 0xFF;
        Control();
        return 0xFF;
      default:
        return 0xFF;
    }
  }

  bool SerialProgrammingAllowed() const { return !is8253_ || (fuses_[0] & 0x01) == 0; }

  uint8_t Read(const std::vector<uint8_t>& memory, uint32_t address) {
    const long index = IndexIn(memory, address);
    if (busy_.Busy()) {
      // Data polling: the byte being written answers with bit 7 inverted
      // until the write is over; anything else waits for it.
      if (&memory == lastMemory_ && index == lastIndex_) {
        if (busy_.Poll()) return static_cast<uint8_t>(lastValue_ ^ 0x80);
      } else if (busy_.HoldsOff(true)) {
        return 0xFF;
      }
    }
    if (index < 0) return 0xFF;
    if (Locked()) return 0x00;
    return memory[static_cast<size_t>(index)];
  }

  void Write(std::vector<uint8_t>& memory, uint32_t address, uint8_t value, bool onlyClears) {
    const long index = IndexIn(memory, address);
    if (index < 0 || (lock_ & 0x01) == 0) return;  // LB1: no more programming
    uint8_t& cell = memory[static_cast<size_t>(index)];
    cell = onlyClears ? static_cast<uint8_t>(cell & value) : value;
    lastMemory_ = &memory;
    lastIndex_ = index;
    lastValue_ = cell;
    busy_.Start(timing_, Timings().write, kWritePolls, busyPolls_, stuckBusy_);
  }

  uint8_t SignatureByte() const {
    const int i = is8253_ ? frame_[2] - at89s::kSignature8253Index : frame_[1];
    return i >= 0 && i < 3 ? signature_[static_cast<size_t>(i)] : 0xFF;
  }

  // The control instructions: erase, lock bits, fuses.
  void Control() {
    const uint8_t b = frame_[1];
    if ((b & 0xE0) == at89s::kChipErase) {
      std::fill(flash_.begin(), flash_.end(), uint8_t{0xFF});
      if (is8253_) std::fill(eeprom_.begin(), eeprom_.end(), uint8_t{0xFF});
      lock_ = 0xFF;
      lastMemory_ = nullptr;
      busy_.Start(timing_, Timings().erase, kErasePolls, busyPolls_, stuckBusy_);
    } else if (is8253_ && (b & 0xF8) == at89s::kWriteLockBits) {
      lock_ &= static_cast<uint8_t>(0xF8 | (b & 0x07));  // bits only get programmed
      BitsWritten();
    } else if (!is8253_ && (b & 0xFC) == at89s::kWriteLockBits && (b & 0x03) != 0) {
      lock_ &= static_cast<uint8_t>(~(1u << ((b & 0x03) - 1)));
      BitsWritten();
    } else if (is8253_ && (b & 0xF0) == at89s::kWriteUserFuses) {
      fuses_[0] = static_cast<uint8_t>(0xF0 | (b & 0x0F));
      BitsWritten();
    }
  }

  const Cycles& Timings() const { return is8253_ ? k8253Cycles : kByteModeCycles; }

  // A lock or fuse write keeps the chip busy for a byte's write time (on the
  // clock only: the lenient model never counted these).
  void BitsWritten() {
    lastMemory_ = nullptr;
    if (timing_ == Timing::Strict) busy_.Start(timing_, Timings().write, 0, 0, false);
  }

  const bool is8253_;
  int position_ = 0;
  uint8_t frame_[4] = {};
  bool enabled_ = false;

  BusyCounter busy_;
  const std::vector<uint8_t>* lastMemory_ = nullptr;
  long lastIndex_ = -1;
  uint8_t lastValue_ = 0xFF;
};

}  // namespace

std::unique_ptr<Chip> MakeAt89sChip(const volmar::DeviceRecord& device) {
  return std::make_unique<At89sChip>(device);
}

std::unique_ptr<Chip> MakeAt89s8253Chip(const volmar::DeviceRecord& device) {
  return std::make_unique<At89sChip>(device);
}

}  // namespace boardsim
