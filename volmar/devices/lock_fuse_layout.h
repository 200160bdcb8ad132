// Lock/fuse layouts: what lock, boot lock and fuse bits a chip has, and which
// bits of which serial-programming instruction carry them.
//
// Every catalogue record names its layout by number. The layouts are one table
// (lock_fuse_layout.cpp) written in the compact form the chip families share:
// AVR layouts are a list of fuse names with the bit at which the second and
// third fuse byte start, and the few layouts that differ say how.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "volmar/chips/catalogue.h"

namespace volmar {

inline constexpr int kFuseButtonCount = 24;      // fuse bits a layout can have
inline constexpr int kBootLockButtonCount = 4;   // boot lock bits a layout can have
inline constexpr int kLockBitCount = 3;          // LB1, LB2, LB3

// Name of a reserved fuse bit: it has a button, but the button is disabled.
inline constexpr std::string_view kEmptyFuseName = "_EMPTY_";

// An array of bit numbers with every entry "none" (-1).
template <std::size_t N>
constexpr std::array<int, N> NoBits() {
  std::array<int, N> bits{};
  for (int& bit : bits) bit = -1;
  return bits;
}

// Where a bit sits in a 4-byte instruction; byte -1 = not there.
struct InstructionBit {
  int byte = -1;  // 0..3
  int bit = -1;   // 0..7
  constexpr bool Present() const { return byte >= 0; }
};

// What a fuse bit demands of the user.
enum FuseWarning : int {
  kNoWarning = 0,
  kMustBeProgrammed = 1,
  kMustBeUnprogrammed = -1,
};

// One fuse byte: the instruction that writes it and the one that reads it.
struct FuseByteForm {
  bool present = false;
  std::array<uint8_t, 4> write{};                           // template, sent with 0x34
  std::array<InstructionBit, kFuseButtonCount> writeBits{};  // fuse bit i in `write`
  bool readable = false;
  std::array<uint8_t, 3> read{};                             // sent with 0x35
  std::array<int, kFuseButtonCount> readBits = NoBits<kFuseButtonCount>();  // fuse bit i in the reply, -1 = none
};

// How the lock byte is written.
enum class LockWriteForm {
  Bits,      // the template with LB1.. cleared in place (AVR, AT89S8253, serial memories)
  ModeLoop,  // AT89S byte mode: one instruction per lock mode 1..mode, byte 1 ORed with it
};

struct LockFuseLayout {
  int number = -1;

  LockWriteForm lockWriteForm = LockWriteForm::Bits;
  std::array<uint8_t, 4> lockWrite{};
  std::array<InstructionBit, kLockBitCount> lockBits{};  // LB1, LB2, LB3 in `lockWrite`

  bool lockReadable = false;  // a read-lock instruction exists
  std::array<uint8_t, 3> lockRead{};
  std::array<int, kLockBitCount> lockReadBits = NoBits<kLockBitCount>();  // LB1, LB2, LB3 in the reply

  int fuseCount = 0;  // 0 = no fuses
  // First (low), second (high) and third (extended) fuse byte.
  std::array<FuseByteForm, 3> fuseBytes{};
  std::array<const char*, kFuseButtonCount> fuseNames{};  // nullptr from fuseCount on
  std::array<int, kFuseButtonCount> fuseWarnings{};       // FuseWarning per bit

  int bootLockCount = 0;
  // Bit of boot lock j, both in the lock write instruction's fourth byte and in
  // the lock read reply.
  std::array<int, kBootLockButtonCount> bootLockBits = NoBits<kBootLockButtonCount>();
  std::array<const char*, kBootLockButtonCount> bootLockNames{};

  bool HasFuses() const { return fuseCount > 0; }
};

// Every layout, in ascending number.
std::span<const LockFuseLayout> LockFuseLayouts();

// The layout with that number, or nullptr.
const LockFuseLayout* FindLockFuseLayout(int number);

// The layout a chip names. A number the table lacks gives layout 0 (no fuses,
// no lock read), so that nothing is ever sent from an unknown layout.
const LockFuseLayout& LockFuseLayoutOf(const DeviceRecord& device);

}  // namespace volmar
