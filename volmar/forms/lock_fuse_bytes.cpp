/*
 * Computes the byte values a chip would hold for a set of pressed lock, boot lock and fuse
 * buttons, using the device's lock/fuse layout. Each byte starts at 0xFF and every pressed bit
 * clears its position.
 */
#include "volmar/forms/lock_fuse_bytes.h"

#include <cstddef>

namespace volmar {

std::vector<FuseByteValue> FuseByteValues(const DeviceRecord& device,
                                          const std::array<bool, kFuseButtonCount>& pressed) {
  const LockFuseLayout& layout = LockFuseLayoutOf(device);
  std::vector<FuseByteValue> bytes;
  for (const FuseByteForm& form : layout.fuseBytes) {
    if (!form.present) continue;
    // firstBit starts past the last button and lastBit at -1, so the first carried button sets
    // both. A form that carries no button keeps lastBit -1 and is dropped below.
    FuseByteValue byte{kFuseButtonCount, -1, 0xFF};
    for (int i = 0; i < layout.fuseCount && i < kFuseButtonCount; ++i) {
      const auto index = static_cast<std::size_t>(i);
      if (!form.writeBits[index].Present()) continue;
      if (i < byte.firstBit) byte.firstBit = i;
      if (i > byte.lastBit) byte.lastBit = i;
      // A readable layout puts the bit where the chip reports it. For example, button 3 pressed
      // with write bit 3 and no read bit gives 0xFF & ~0x08 = 0xF7.
      const int bit = form.readable && form.readBits[index] >= 0 ? form.readBits[index]
                                                                 : form.writeBits[index].bit;
      if (pressed[index] && bit >= 0 && bit < 8) byte.value &= ~(1 << bit);
    }
    if (byte.lastBit >= 0) bytes.push_back(byte);
  }
  return bytes;
}

std::optional<int> LockByteValue(const DeviceRecord& device, int lockMode,
                                 const std::array<bool, kBootLockButtonCount>& bootLocks) {
  if (device.kind != kKindAvr) return std::nullopt;
  const LockFuseLayout& layout = LockFuseLayoutOf(device);
  if (!layout.lockReadable) return std::nullopt;
  int value = 0xFF;
  for (int lb = 0; lb < 2; ++lb) {
    const int bit = layout.lockReadBits[static_cast<std::size_t>(lb)];
    // With read bits 0 and 1, mode 2 clears both (0xFF becomes 0xFC), mode 1 gives 0xFE and mode 0
    // leaves 0xFF.
    if (lockMode > lb && bit >= 0) value &= ~(1 << bit);
  }
  for (int j = 0; j < layout.bootLockCount && j < kBootLockButtonCount; ++j) {
    const auto index = static_cast<std::size_t>(j);
    const int bit = layout.bootLockBits[index];
    if (bootLocks[index] && bit >= 0 && bit < 8) value &= ~(1 << bit);
  }
  return value;
}

}  // namespace volmar
