// Fuse and lock byte values of a set of buttons.
#include "volmar/forms/lock_fuse_bytes.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace volmar {
namespace {

std::array<bool, kFuseButtonCount> Pressed(std::initializer_list<int> bits) {
  std::array<bool, kFuseButtonCount> pressed{};
  for (int bit : bits) pressed[static_cast<std::size_t>(bit)] = true;
  return pressed;
}

TEST(LockFuseBytes, AtmegaBytesFollowTheButtons) {
  // ATmega128 as delivered: CKSEL1..3, SUT0 programmed -> low 0xE1; BOOTSZ0/1,
  // SPIEN, JTAGEN programmed -> high 0x99; M103C programmed -> extended 0xFD.
  const auto bytes = FuseByteValues(DeviceNamed("ATmega128"), Pressed({1, 2, 3, 4, 9, 10, 13, 14, 17}));
  ASSERT_EQ(bytes.size(), 3u);
  EXPECT_EQ(bytes[0].value, 0xE1);
  EXPECT_EQ(bytes[1].value, 0x99);
  EXPECT_EQ(bytes[2].value, 0xFD);
  EXPECT_EQ(bytes[1].firstBit, 8);
  EXPECT_EQ(bytes[2].lastBit, 17);
}

TEST(LockFuseBytes, Atmega8HasTwoBytesAndAt89s51None) {
  EXPECT_EQ(FuseByteValues(DeviceNamed("ATmega8"), Pressed({})).size(), 2u);
  EXPECT_TRUE(FuseByteValues(DeviceNamed("AT89S51"), Pressed({0})).empty());
  const auto at89 = FuseByteValues(DeviceNamed("AT89S8253"), Pressed({0}));
  ASSERT_EQ(at89.size(), 1u);
  EXPECT_EQ(at89[0].value, 0xFE);
}

TEST(LockFuseBytes, LockByteOfModeAndBootLocks) {
  EXPECT_EQ(LockByteValue(DeviceNamed("ATmega128"), 0, {}), 0xFF);
  EXPECT_EQ(LockByteValue(DeviceNamed("ATmega128"), 2, {}), 0xFC);
  EXPECT_EQ(LockByteValue(DeviceNamed("ATmega128"), 1, {true, false, false, true}), 0xDA);
  EXPECT_EQ(LockByteValue(DeviceNamed("AT89S51"), 2, {}), std::nullopt);
}

}  // namespace
}  // namespace volmar
