// The lock/fuse layout table: what each chip family's layout holds, where its
// bits sit in the instructions, and the layouts that differ from the rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "volmar/chips/catalogue.h"
#include "volmar/devices/lock_fuse_layout.h"

namespace volmar {
namespace {

using Bytes4 = std::array<uint8_t, 4>;
using Bytes3 = std::array<uint8_t, 3>;

// Looks the layout up and records a non-fatal failure when it is missing, then returns a static
// default-constructed layout instead of null, so the caller's checks fail on values rather than
// dereferencing a null pointer.
const LockFuseLayout& Layout(int number) {
  const LockFuseLayout* layout = FindLockFuseLayout(number);
  EXPECT_NE(layout, nullptr) << "layout " << number;
  static const LockFuseLayout empty;
  return layout != nullptr ? *layout : empty;
}

// Joins the first fuseCount names with commas, giving an empty string for a layout without fuses;
// callers compare the whole string or only its start.
std::string Names(const LockFuseLayout& layout) {
  std::string names;
  for (int i = 0; i < layout.fuseCount; ++i) {
    if (!names.empty()) names += ",";
    names += layout.fuseNames[static_cast<size_t>(i)];
  }
  return names;
}

// Comparing addresses checks that LockFuseLayoutOf hands back the table entry itself, the same one
// FindLockFuseLayout finds for the device's number.
TEST(LockFuseLayoutTest, EveryChipNamesALayoutOfTheTable) {
  for (const DeviceRecord& device : Devices()) {
    const LockFuseLayout* layout = FindLockFuseLayout(device.lockFuseLayout);
    ASSERT_NE(layout, nullptr) << device.name;
    EXPECT_EQ(&LockFuseLayoutOf(device), layout) << device.name;
  }
  // A number nothing defines falls back to the layout that sends nothing risky.
  DeviceRecord unknown = Devices()[0];
  // Copying a real device keeps every other field valid, so only the layout number is out of
  // range; the next line proves that 11 is absent from the table.
  unknown.lockFuseLayout = 11;
  EXPECT_EQ(FindLockFuseLayout(11), nullptr);
  EXPECT_EQ(LockFuseLayoutOf(unknown).number, 0);
}

// Fuse count, where the high and extended bytes start, boot locks and the
// guarded fuse, one AVR layout a row.
struct AvrCase {
  int layout;
  int fuses;
  int thirdFrom;  // 0 = no extended byte
  int bootLocks;
  int spien;      // index of the fuse that must stay programmed, -1 = none
  const char* someNames;  // the first fuse names, comma-separated
};

class AvrLayoutTest : public ::testing::TestWithParam<AvrCase> {};

TEST_P(AvrLayoutTest, FusesSitInTheirBytes) {
  const AvrCase& c = GetParam();
  const LockFuseLayout& layout = Layout(c.layout);
  EXPECT_EQ(layout.fuseCount, c.fuses);
  // rfind with position 0 can only match at the start, so this is a starts-with check against the
  // listed prefix of names.
  EXPECT_EQ(Names(layout).rfind(c.someNames, 0), 0u) << Names(layout);
  EXPECT_EQ(layout.bootLockCount, c.bootLocks);
  EXPECT_TRUE(layout.lockReadable);
  // Every AVR row shares the lock read 58 00 00, with LB1 and LB2 at reply bits 0 and 1 and no
  // third lock bit.
  EXPECT_EQ(layout.lockRead, (Bytes3{0x58, 0x00, 0x00}));
  EXPECT_EQ(layout.lockReadBits, (std::array<int, 3>{0, 1, -1}));

  for (int i = 0; i < kFuseButtonCount; ++i) {
    const auto index = static_cast<size_t>(i);
    // Fuses 0..7 sit in byte 0 and fuses from 8 in byte 1, up to thirdFrom when there is an
    // extended byte. For layout 10 (thirdFrom 16), fuse 17 lands in byte 2 at bit 1. For layout 38
    // (thirdFrom 0), fuse 20 lands in byte 1 at offset 12, which fails the under-8 test below, so
    // it is expected in no byte at all.
    const int byte = i < 8 ? 0 : (c.thirdFrom == 0 || i < c.thirdFrom) ? 1 : 2;
    const int from = byte == 0 ? 0 : byte == 1 ? 8 : c.thirdFrom;
    for (int k = 0; k < 3; ++k) {
      const FuseByteForm& form = layout.fuseBytes[static_cast<size_t>(k)];
      // A fuse is placed only if the layout has it, this byte is the one computed for it, and it
      // fits in that byte's eight bits; otherwise the write slot must be absent and the read bit
      // -1.
      const bool here = i < c.fuses && k == byte && i - from < 8;
      EXPECT_EQ(form.writeBits[index].Present(), here) << "fuse " << i << " byte " << k;
      EXPECT_EQ(form.readBits[index], here ? i - from : -1) << "fuse " << i << " byte " << k;
      // Layout 35's fuse 18 is written at a different bit than it is read, so only its presence
      // and read bit are checked here; its own test covers the write position.
      if (here && !(c.layout == 35 && i == 18)) {
        EXPECT_EQ(form.writeBits[index].byte, 3);
        EXPECT_EQ(form.writeBits[index].bit, i - from);
      }
    }
    // Only the guarded index carries kMustBeProgrammed; every other slot, including those past
    // fuseCount, must be kNoWarning.
    EXPECT_EQ(layout.fuseWarnings[index], i == c.spien ? kMustBeProgrammed : kNoWarning) << i;
  }
  EXPECT_TRUE(layout.fuseBytes[0].present);
  EXPECT_EQ(layout.fuseBytes[0].read, (Bytes3{0x50, 0x00, 0x00}));
  EXPECT_TRUE(layout.fuseBytes[1].present);
  EXPECT_EQ(layout.fuseBytes[1].read, (Bytes3{0x58, 0x08, 0x00}));
  EXPECT_EQ(layout.fuseBytes[2].present, c.thirdFrom != 0);
  if (c.thirdFrom != 0) {
    EXPECT_EQ(layout.fuseBytes[2].read, (Bytes3{0x50, 0x08, 0x00}));
  }
  // When boot locks exist they occupy positions 2..5, next to LB1 and LB2 at 0 and 1.
  if (c.bootLocks > 0) {
    EXPECT_EQ(layout.bootLockBits, (std::array<int, 4>{2, 3, 4, 5}));
    EXPECT_STREQ(layout.bootLockNames[0], "BLB01");
    EXPECT_STREQ(layout.bootLockNames[3], "BLB12");
  }
}

// Layout 38 declares 24 fuses but no extended byte, so its fuses 16..23 fall outside every fuse
// byte, as checked in detail further down.
const AvrCase kAvrCases[] = {
    // clang-format off
    {.layout = 10, .fuses = 18, .thirdFrom = 16, .bootLocks = 4, .spien = 13,
     .someNames = "CKSEL0,CKSEL1,CKSEL2,CKSEL3,SUT0,SUT1,BODEN,BODLEVEL,BOOTRST"},
    {.layout = 12, .fuses = 16, .thirdFrom = 0, .bootLocks = 4, .spien = 13,
     .someNames = "CKSEL0,CKSEL1,CKSEL2,CKSEL3,SUT0,SUT1,BODEN,BODLEVEL,BOOTRST,BOOTSZ0,BOOTSZ1,EESAVE,"
                  "CKOPT,SPIEN,WDTON,RSTDISBL"},
    {.layout = 14, .fuses = 13, .thirdFrom = 0, .bootLocks = 0, .spien = -1,
     .someNames = "CKSEL0,CKSEL1,CKSEL2,CKSEL3,SUT0,SUT1,CKOPT,PLLCK,BODEN"},
    {.layout = 19, .fuses = 20, .thirdFrom = 16, .bootLocks = 4, .spien = 13,
     .someNames = "CKSEL0,CKSEL1,CKSEL2,CKSEL3,SUT0,SUT1,CKOUT,CKDIV16"},
    {.layout = 23, .fuses = 13, .thirdFrom = 0, .bootLocks = 0, .spien = -1,
     .someNames = "CKSEL0,CKSEL1,SUT0,SUT1,CKDIV8,WDTON,EESAVE,SPIEN,RSTDISBL"},
    {.layout = 24, .fuses = 17, .thirdFrom = 16, .bootLocks = 4, .spien = 13,
     .someNames = "CKSEL0,CKSEL1,CKSEL2,CKSEL3,SUT0,SUT1,CKOUT,CKDIV8,RSTDISBL"},
    {.layout = 26, .fuses = 19, .thirdFrom = 16, .bootLocks = 4, .spien = 13,
     .someNames = "CKSEL0,CKSEL1,CKSEL2,CKSEL3,SUT0,SUT1,CKOUT,CKDIV8,BODLEVEL0"},
    {.layout = 31, .fuses = 24, .thirdFrom = 16, .bootLocks = 4, .spien = 13,
     .someNames = "CKSEL0,CKSEL1,CKSEL2,CKSEL3,SUT0,SUT1,CKOUT,CKDIV8,BODLEVEL0,BODLEVEL1,BODLEVEL2,"
                  "EESAVE,WDTON,SPIEN,DWEN,RSTDISBL,BOOTRST,BOOTSZ0,BOOTSZ1,_EMPTY_,PSCRV,PSC0RB,PSC1RB,"
                  "PSC2RB"},
    {.layout = 35, .fuses = 19, .thirdFrom = 16, .bootLocks = 4, .spien = 13,
     .someNames = "CKSEL0,CKSEL1,CKSEL2,CKSEL3,SUT0,SUT1,CKOUT,CKDIV8,BOOTRST"},
    {.layout = 38, .fuses = 24, .thirdFrom = 0, .bootLocks = 4, .spien = 13,
     .someNames = "CKSEL0,CKSEL1,CKSEL2,CKSEL3,SUT0,SUT1,CKOUT,CKDIV8,BODLEVEL0"},
    {.layout = 40, .fuses = 20, .thirdFrom = 16, .bootLocks = 4, .spien = 13,
     .someNames = "CKSEL0_TEST,CKSEL1,CKSEL2,CKSEL3"},
    {.layout = 41, .fuses = 20, .thirdFrom = 16, .bootLocks = 4, .spien = 13,
     .someNames = "CKSEL0,CKSEL1,CKSEL2,CKSEL3,SUT0,SUT1,CKOUT,CKDIV8,BOOTRST,BOOTSZ0,BOOTSZ1,EESAVE,"
                  "WDTON,SPIEN,DWEN,RSTDISBL,BODLEVEL0,BODLEVEL1,BODLEVEL2,PSCRVB"},
    // clang-format on
};

// Names each instance after its layout number, for example Layout10.
INSTANTIATE_TEST_SUITE_P(Table, AvrLayoutTest, ::testing::ValuesIn(kAvrCases),
                         [](const ::testing::TestParamInfo<AvrCase>& param) {
                           return "Layout" + std::to_string(param.param.layout);
                         });

// AT90PWM216/316 as its table row gives it: the low byte carries CKSEL0..
// CKDIV8 at bits 0..7, the high byte BODLEVEL0..RSTDISBL at bits 0..7, and
// there is no extended byte, so BOOTRST.. PSC2RB are in no fuse byte at all.
TEST(LockFuseLayoutTest, Layout38PositionsAsTheTableGivesThem) {
  const LockFuseLayout& layout = Layout(38);
  ASSERT_EQ(layout.fuseCount, 24);
  // {fuse name, fuse byte, bit in the reply and in byte 3 of the write}
  struct Position {
    const char* name;
    int byte;
    int bit;
  };
  // Each entry gives the fuse byte and the bit, with -1 marking a fuse that no instruction
  // carries.
  const Position expected[24] = {
      {"CKSEL0", 0, 0},   {"CKSEL1", 0, 1},    {"CKSEL2", 0, 2},    {"CKSEL3", 0, 3},
      {"SUT0", 0, 4},     {"SUT1", 0, 5},      {"CKOUT", 0, 6},     {"CKDIV8", 0, 7},
      {"BODLEVEL0", 1, 0}, {"BODLEVEL1", 1, 1}, {"BODLEVEL2", 1, 2}, {"EESAVE", 1, 3},
      {"WDTON", 1, 4},    {"SPIEN", 1, 5},     {"DWEN", 1, 6},      {"RSTDISBL", 1, 7},
      {"BOOTRST", -1, -1}, {"BOOTSZ0", -1, -1}, {"BOOTSZ1", -1, -1}, {"_EMPTY_", -1, -1},
      {"PSCRV", -1, -1},  {"PSC0RB", -1, -1},  {"PSC1RB", -1, -1},  {"PSC2RB", -1, -1},
  };
  EXPECT_FALSE(layout.fuseBytes[2].present);
  for (size_t i = 0; i < 24; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(layout.fuseNames[i], expected[i].name);
    for (int k = 0; k < 3; ++k) {
      const FuseByteForm& form = layout.fuseBytes[static_cast<size_t>(k)];
      const bool here = k == expected[i].byte;
      // The read bit must match only in the fuse's own byte and be -1 in the other two.
      EXPECT_EQ(form.readBits[i], here ? expected[i].bit : -1) << "byte " << k;
      EXPECT_EQ(form.writeBits[i].Present(), here) << "byte " << k;
      if (here) {
        EXPECT_EQ(form.writeBits[i].byte, 3);
        EXPECT_EQ(form.writeBits[i].bit, expected[i].bit);
      }
    }
  }
}

// The write instructions: the common AVR form and the two layouts that differ.
struct WriteCase {
  int layout;
  // The four-byte write templates for the lock byte and for the low, high and extended fuse bytes.
  Bytes4 lock, low, high, extended;
};

class LayoutInstructionTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(LayoutInstructionTest, WriteTemplates) {
  const WriteCase& c = GetParam();
  const LockFuseLayout& layout = Layout(c.layout);
  EXPECT_EQ(layout.lockWrite, c.lock);
  // LB1 and LB2 go into byte 3, bits 0 and 1. In the board test for lock mode 2, clearing those
  // two bits of the FF template gives the FC that the ATmega8 receives.
  EXPECT_EQ(layout.lockBits[0].byte, 3);
  EXPECT_EQ(layout.lockBits[0].bit, 0);
  EXPECT_EQ(layout.lockBits[1].bit, 1);
  EXPECT_FALSE(layout.lockBits[2].Present());
  EXPECT_EQ(layout.fuseBytes[0].write, c.low);
  EXPECT_EQ(layout.fuseBytes[1].write, c.high);
  EXPECT_EQ(layout.fuseBytes[2].write, c.extended);
}

// Layout 33 is the common form, padded with FF. Layout 26 differs only in a 00 as the third byte
// of the high-fuse write. Layout 35 has a 00 there in every write and uses E0 as its lock
// instruction.
const WriteCase kWriteCases[] = {
    // clang-format off
    {.layout = 33, .lock = {0xAC, 0xFF, 0xFF, 0xFF}, .low = {0xAC, 0xA0, 0xFF, 0xFF},
     .high = {0xAC, 0xA8, 0xFF, 0xFF}, .extended = {0xAC, 0xA4, 0xFF, 0xFF}},
    {.layout = 26, .lock = {0xAC, 0xFF, 0xFF, 0xFF}, .low = {0xAC, 0xA0, 0xFF, 0xFF},
     .high = {0xAC, 0xA8, 0x00, 0xFF}, .extended = {0xAC, 0xA4, 0xFF, 0xFF}},
    {.layout = 35, .lock = {0xAC, 0xE0, 0x00, 0xFF}, .low = {0xAC, 0xA0, 0x00, 0xFF},
     .high = {0xAC, 0xA8, 0x00, 0xFF}, .extended = {0xAC, 0xA4, 0x00, 0xFF}},
    // clang-format on
};

INSTANTIATE_TEST_SUITE_P(Table, LayoutInstructionTest, ::testing::ValuesIn(kWriteCases),
                         [](const ::testing::TestParamInfo<WriteCase>& param) {
                           return "Layout" + std::to_string(param.param.layout);
                         });

// The neighbouring fuse 17 uses bit 1 both ways, so the mismatch is confined to fuse 18: written
// at bit 3, read at bit 2.
TEST(LockFuseLayoutTest, Layout35WritesItsLastFuseAtAnotherBitThanItReadsIt) {
  const FuseByteForm& extended = Layout(35).fuseBytes[2];
  EXPECT_STREQ(Layout(35).fuseNames[18], "BODLEVEL2");
  EXPECT_EQ(extended.writeBits[18].bit, 3);
  EXPECT_EQ(extended.readBits[18], 2);
  EXPECT_EQ(extended.writeBits[17].bit, 1);
  EXPECT_EQ(extended.readBits[17], 1);
}

// Layouts 0 and 22 carry their two lock bits in byte 1, at bits 1 and 2, of AC E0 00 00. They have
// no lock read, no fuses and no boot locks.
TEST(LockFuseLayoutTest, SerialMemoriesAndTheRadioChipOnlyWriteALockByte) {
  for (int number : {0, 22}) {
    const LockFuseLayout& layout = Layout(number);
    EXPECT_EQ(layout.lockWriteForm, LockWriteForm::Bits);
    EXPECT_EQ(layout.lockWrite, (Bytes4{0xAC, 0xE0, 0x00, 0x00}));
    EXPECT_EQ(layout.lockBits[0].byte, 1);
    EXPECT_EQ(layout.lockBits[0].bit, 1);
    EXPECT_EQ(layout.lockBits[1].byte, 1);
    EXPECT_EQ(layout.lockBits[1].bit, 2);
    EXPECT_FALSE(layout.lockReadable);
    EXPECT_FALSE(layout.HasFuses());
    EXPECT_EQ(layout.bootLockCount, 0);
  }
}

TEST(LockFuseLayoutTest, At89sLayouts) {
  const LockFuseLayout& s51 = Layout(1);
  // In ModeLoop form the board tests see one AC E1 00 FF, then AC E2 00 FF and so on, one per mode
  // step, rather than a single lock byte.
  EXPECT_EQ(s51.lockWriteForm, LockWriteForm::ModeLoop);
  EXPECT_EQ(s51.lockWrite, (Bytes4{0xAC, 0xE0, 0x00, 0x00}));
  EXPECT_TRUE(s51.lockReadable);
  EXPECT_EQ(s51.lockRead, (Bytes3{0x24, 0x00, 0x00}));
  EXPECT_EQ(s51.lockReadBits, (std::array<int, 3>{2, 3, 4}));
  EXPECT_FALSE(s51.HasFuses());

  const LockFuseLayout& s2051 = Layout(28);
  EXPECT_EQ(s2051.lockWriteForm, LockWriteForm::ModeLoop);
  EXPECT_EQ(s2051.lockWrite, (Bytes4{0xAC, 0xE0, 0x00, 0x00}));
  EXPECT_FALSE(s2051.lockReadable);
  EXPECT_FALSE(s2051.HasFuses());

  const LockFuseLayout& s8253 = Layout(37);
  // In Bits form LB1..LB3 clear bits 0..2 of the E7 in byte 1. For lock mode 2, LB1 and LB2 give
  // E4, which is the byte the AT89S8253 board test looks for.
  EXPECT_EQ(s8253.lockWriteForm, LockWriteForm::Bits);
  EXPECT_EQ(s8253.lockWrite, (Bytes4{0xAC, 0xE7, 0xFF, 0xFF}));
  for (int lb = 0; lb < 3; ++lb) {
    EXPECT_EQ(s8253.lockBits[static_cast<size_t>(lb)].byte, 1);
    EXPECT_EQ(s8253.lockBits[static_cast<size_t>(lb)].bit, lb) << "LB" << lb + 1;
  }
  EXPECT_EQ(s8253.lockRead, (Bytes3{0x24, 0xFF, 0xFF}));
  EXPECT_EQ(Names(s8253), "SerialPrgEn,x2 Clock En,UsrRowPrgEn,Extern Clock En");
  // All four fuses share one byte, written and read at the same bit i. Programming fuses 0 and 1
  // turns the 1F template into 1C on the wire.
  EXPECT_EQ(s8253.fuseBytes[0].write, (Bytes4{0xAC, 0x1F, 0xFF, 0xFF}));
  EXPECT_EQ(s8253.fuseBytes[0].read, (Bytes3{0x21, 0xFF, 0xFF}));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s8253.fuseBytes[0].writeBits[static_cast<size_t>(i)].byte, 1);
    EXPECT_EQ(s8253.fuseBytes[0].writeBits[static_cast<size_t>(i)].bit, i);
    EXPECT_EQ(s8253.fuseBytes[0].readBits[static_cast<size_t>(i)], i);
  }
  EXPECT_FALSE(s8253.fuseBytes[1].present);
  // Only the first four warnings are given, and the remaining twenty are zero-initialised. Fuse 0
  // must stay programmed and fuse 3 must stay unprogrammed.
  EXPECT_EQ(s8253.fuseWarnings, (std::array<int, 24>{kMustBeProgrammed, 0, 0, kMustBeUnprogrammed}));
}

}  // namespace
}  // namespace volmar
