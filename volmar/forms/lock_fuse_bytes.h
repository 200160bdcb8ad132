// The bytes a chip holds for a set of lock, boot lock and fuse bits, as the
// Lock/Fuse dialog shows them beside the bits: every bit starts at 1
// (unprogrammed) and a programmed bit is 0.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "volmar/chips/catalogue.h"
#include "volmar/devices/lock_fuse_layout.h"

namespace volmar {

struct FuseByteValue {
  int firstBit = 0;   // first fuse button the byte carries
  int lastBit = 0;    // last one
  int value = 0xFF;   // 0..255
};

// One value per fuse byte of the chip's layout (low, high, extended), in that
// order; empty for a chip without fuses. Bits the layout reads back sit where
// the chip reports them.
std::vector<FuseByteValue> FuseByteValues(const DeviceRecord& device,
                                          const std::array<bool, kFuseButtonCount>& pressed);

// The AVR lock byte for a lock mode and boot lock buttons: LB1 (bit 0) is
// programmed from mode 1, LB2 (bit 1) from mode 2, boot lock j at its bit.
// nullopt for other chips, whose lock bits are not one byte.
std::optional<int> LockByteValue(const DeviceRecord& device, int lockMode,
                                 const std::array<bool, kBootLockButtonCount>& bootLocks);

}  // namespace volmar
