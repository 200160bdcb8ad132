#include "volmar/devices/lock_fuse_layout.h"

#include <algorithm>
#include <vector>

#include "volmar/chips/chip_instructions.h"

namespace volmar {
namespace {

namespace avr = opcode::avr;
namespace at89s = opcode::at89s;

using Instruction = std::array<uint8_t, 4>;
using ReadInstruction = std::array<uint8_t, 3>;
using Names = std::array<const char*, kFuseButtonCount>;

// ---------------------------------------------------------------------------
// AVR layouts. All of them are built the same way:
//   lock write AC FF FF FF with LB1 at byte 3 bit 0 and LB2 at byte 3 bit 1,
//   lock read 58 00 00 with LB1 at bit 0 and LB2 at bit 1,
//   low fuse byte AC A0 FF FF / 50 00 00, high AC A8 FF FF / 58 08 00,
//   extended AC A4 FF FF / 50 08 00, each byte's fuses at bits 0.. of the
//   instruction's fourth byte and of the reply,
//   boot lock bits BLB01, BLB02, BLB11, BLB12 at bits 2, 3, 4, 5.

// The lock write with its five free bits set.
constexpr Instruction kAvrLockWrite{avr::kControl, avr::kWriteLockBits | 0x1F, 0xFF, 0xFF};
constexpr ReadInstruction kAvrLockRead{avr::kReadLockBits, 0x00, 0x00};
constexpr std::array<Instruction, 3> kAvrFuseWrite{{
    {avr::kControl, avr::kWriteFuseLow, 0xFF, 0xFF},
    {avr::kControl, avr::kWriteFuseHigh, 0xFF, 0xFF},
    {avr::kControl, avr::kWriteFuseExtended, 0xFF, 0xFF}}};
constexpr std::array<ReadInstruction, 3> kAvrFuseRead{{
    {avr::kReadFuseLow, 0x00, 0x00},
    {avr::kReadFuseHigh, avr::kUpperFuse, 0x00},
    {avr::kReadFuseExtended, avr::kUpperFuse, 0x00}}};
constexpr std::array<int, kBootLockButtonCount> kAvrBootLockBits{2, 3, 4, 5};
constexpr std::array<const char*, kBootLockButtonCount> kAvrBootLockNames{
    "BLB01", "BLB02", "BLB11", "BLB12"};

struct AvrRow {
  int number;
  Names fuses;                   // bit 0 first
  int secondFrom;                // first fuse bit of the high byte
  int thirdFrom;                 // first fuse bit of the extended byte, 0 = none
  bool bootLocks;                // BLB01..BLB12
  const char* mustBeProgrammed;  // the one fuse a warning guards, or nullptr
  // Where a layout departs from the common form:
  Instruction lockWrite = kAvrLockWrite;
  std::array<Instruction, 3> fuseWrite = kAvrFuseWrite;
  int movedFuse = -1;            // this fuse bit is written at another bit
  int movedFuseWriteBit = -1;    // than the one it is read at
};

#define CKSEL "CKSEL0", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1"
constexpr Instruction kLayout26HighWrite{avr::kControl, avr::kWriteFuseHigh, 0x00, 0xFF};

const AvrRow kAvrRows[] = {
    {10, {CKSEL, "BODEN", "BODLEVEL", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "CKOPT", "SPIEN",
          "JTAGEN", "OCDEN", "WDTON", "M103C"},
     8, 16, true, "SPIEN"},
    {12, {CKSEL, "BODEN", "BODLEVEL", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "CKOPT", "SPIEN",
          "WDTON", "RSTDISBL"},
     8, 0, true, "SPIEN"},
    {13, {CKSEL, "BODEN", "BODLEVEL", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "CKOPT", "SPIEN",
          "JTAGEN", "OCDEN"},
     8, 0, true, "SPIEN"},
    {14, {CKSEL, "CKOPT", "PLLCK", "BODEN", "BODLEVEL", "EESAVE", "SPIEN", "RSTDISBL"},
     8, 0, false, nullptr},
    {16, {CKSEL, "BODEN", "BODLEVEL", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "CKOPT", "SPIEN",
          "JTAGEN", "OCDEN"},
     8, 0, true, "SPIEN"},
    {17, {CKSEL, "BODEN", "BODLEVEL", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "CKOPT", "SPIEN",
          "WDTON", "S8515C"},
     8, 0, true, "SPIEN"},
    {18, {CKSEL, "BODEN", "BODLEVEL", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "CKOPT", "SPIEN",
          "WDTON", "S8535C"},
     8, 0, true, "SPIEN"},
    {19, {CKSEL, "CKOUT", "CKDIV16", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN",
          "JTAGEN", "OCDEN", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "M161C"},
     8, 16, true, "SPIEN"},
    {20, {CKSEL, "BODEN", "BODLEVEL", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "CKOPT", "SPIEN",
          "JTAGEN", "OCDEN", "WDTON", "M103C"},
     8, 16, true, "SPIEN"},
    {21, {CKSEL, "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN",
          "JTAGEN", "OCDEN", "RSTDISBL", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2"},
     8, 16, true, "SPIEN"},
    {23, {"CKSEL0", "CKSEL1", "SUT0", "SUT1", "CKDIV8", "WDTON", "EESAVE", "SPIEN", "RSTDISBL",
          "BODLEVEL0", "BODLEVEL1", "DWEN", "SPMEN"},
     8, 0, false, nullptr},
    {24, {CKSEL, "CKOUT", "CKDIV8", "RSTDISBL", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "WDTON",
          "SPIEN", "EESAVE", "DWEN", "SPMEN"},
     8, 16, true, "SPIEN"},
    {25, {CKSEL, "CKOUT", "CKDIV8", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "EESAVE", "WDTON",
          "SPIEN", "DWEN", "RSTDISBL", "SELFPRGEN"},
     8, 16, true, "SPIEN"},
    {26, {CKSEL, "CKOUT", "CKDIV8", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "EESAVE", "WDTON",
          "SPIEN", "DWEN", "RSTDISBL", "BOOTRST", "BOOTSZ0", "BOOTSZ1"},
     8, 16, true, "SPIEN", kAvrLockWrite,
     {kAvrFuseWrite[0], kLayout26HighWrite, kAvrFuseWrite[2]}},
    {29, {CKSEL, "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN",
          "JTAGEN", "OCDEN", "TA0SEL", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2"},
     8, 16, true, "SPIEN"},
    {30, {CKSEL, "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN",
          "JTAGEN", "OCDEN", "RSTDISBL", "BODLEVEL0", "BODLEVEL1"},
     8, 16, true, "SPIEN"},
    {31, {CKSEL, "CKOUT", "CKDIV8", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "EESAVE", "WDTON",
          "SPIEN", "DWEN", "RSTDISBL", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "_EMPTY_", "PSCRV",
          "PSC0RB", "PSC1RB", "PSC2RB"},
     8, 16, true, "SPIEN"},
    {32, {CKSEL, "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN",
          "JTAGEN", "OCDEN", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2"},
     8, 16, true, "SPIEN"},
    {33, {CKSEL, "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN",
          "JTAGEN", "OCDEN", "RSTDISBL", "BODLEVEL0", "BODLEVEL1"},
     8, 16, true, "SPIEN"},
    {34, {CKSEL, "CKOUT", "CKDIV8", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "EESAVE", "WDTON",
          "SPIEN", "DWEN", "RSTDISBL", "SELFPRGEN"},
     8, 16, true, "SPIEN"},
    {35, {CKSEL, "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN",
          "JTAGEN", "OCDEN", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2"},
     8, 16, true, "SPIEN", Instruction{avr::kControl, avr::kWriteLockBits, 0x00, 0xFF},
     {Instruction{avr::kControl, avr::kWriteFuseLow, 0x00, 0xFF},
      Instruction{avr::kControl, avr::kWriteFuseHigh, 0x00, 0xFF},
      Instruction{avr::kControl, avr::kWriteFuseExtended, 0x00, 0xFF}},
     18, 3},
    {36, {CKSEL, "CKOUT", "CKDIV8", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "EESAVE", "WDTON",
          "SPIEN", "DWEN", "RSTDISBL", "SELFPRGEN"},
     8, 16, true, "SPIEN"},
    {38, {CKSEL, "CKOUT", "CKDIV8", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "EESAVE", "WDTON",
          "SPIEN", "DWEN", "RSTDISBL", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "_EMPTY_", "PSCRV",
          "PSC0RB", "PSC1RB", "PSC2RB"},
     8, 0, true, "SPIEN"},
    {39, {CKSEL, "CKOUT", "CKDIV8", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "EESAVE", "WDTON",
          "SPIEN", "DWEN", "RSTDISBL", "SELFPRGEN"},
     8, 16, true, "SPIEN"},
    {40, {"CKSEL0_TEST", "CKSEL1", "CKSEL2", "CKSEL3", "SUT0", "SUT1", "CKOUT", "CKDIV8",
          "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN", "RSTDISBL", "DWEN",
          "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "HWBE"},
     8, 16, true, "SPIEN"},
    {41, {CKSEL, "CKOUT", "CKDIV8", "BOOTRST", "BOOTSZ0", "BOOTSZ1", "EESAVE", "WDTON", "SPIEN",
          "DWEN", "RSTDISBL", "BODLEVEL0", "BODLEVEL1", "BODLEVEL2", "PSCRVB"},
     8, 16, true, "SPIEN"},
};
#undef CKSEL

LockFuseLayout BuildAvr(const AvrRow& row) {
  LockFuseLayout layout;
  layout.number = row.number;
  layout.lockWriteForm = LockWriteForm::Bits;
  layout.lockWrite = row.lockWrite;
  layout.lockBits = {InstructionBit{3, 0}, InstructionBit{3, 1}, InstructionBit{}};
  layout.lockReadable = true;
  layout.lockRead = kAvrLockRead;
  layout.lockReadBits = {0, 1, -1};

  int count = 0;
  while (count < kFuseButtonCount && row.fuses[static_cast<std::size_t>(count)] != nullptr) ++count;
  layout.fuseCount = count;
  layout.fuseNames = row.fuses;

  // Fuse bits [from[k], to[k]) live in fuse byte k, at most eight of them.
  // A fuse name past the last byte of the layout has no bit to live in: it is
  // neither read nor written.
  const int third = row.thirdFrom > 0 ? row.thirdFrom : count;
  const std::array<int, 3> from{0, row.secondFrom, third};
  const std::array<int, 3> to{std::min(row.secondFrom, count),
                              std::min({third, row.secondFrom + 8, count}),
                              std::min(third + 8, count)};
  for (std::size_t k = 0; k < 3; ++k) {
    FuseByteForm& form = layout.fuseBytes[k];
    if (from[k] >= to[k]) continue;
    form.present = true;
    form.write = row.fuseWrite[k];
    form.readable = true;
    form.read = kAvrFuseRead[k];
    for (int i = from[k]; i < to[k]; ++i) {
      const auto index = static_cast<std::size_t>(i);
      const int bit = i - from[k];
      form.writeBits[index] = {3, i == row.movedFuse ? row.movedFuseWriteBit : bit};
      form.readBits[index] = bit;
    }
  }

  for (int i = 0; i < count; ++i) {
    const auto index = static_cast<std::size_t>(i);
    if (row.mustBeProgrammed != nullptr &&
        std::string_view(row.fuses[index]) == row.mustBeProgrammed) {
      layout.fuseWarnings[index] = kMustBeProgrammed;
    }
  }

  if (row.bootLocks) {
    layout.bootLockCount = kBootLockButtonCount;
    layout.bootLockBits = kAvrBootLockBits;
    layout.bootLockNames = kAvrBootLockNames;
  }
  return layout;
}

// ---------------------------------------------------------------------------
// Layouts of their own.

// Layout 0 (AT25, AT26, AT45 memories) and 22 (AT86RF401): a lock write only.
LockFuseLayout LockWriteOnly(int number) {
  LockFuseLayout layout;
  layout.number = number;
  layout.lockWrite = {avr::kControl, avr::kWriteLockBits, 0x00, 0x00};
  layout.lockBits = {InstructionBit{1, 1}, InstructionBit{1, 2}, InstructionBit{}};
  return layout;
}

// Layout 1 (AT89S51, AT89S52): lock mode loop, lock read 24 00 00.
LockFuseLayout At89s5x() {
  LockFuseLayout layout;
  layout.number = 1;
  layout.lockWriteForm = LockWriteForm::ModeLoop;
  layout.lockWrite = {at89s::kControl, at89s::kWriteLockBits, 0x00, 0x00};
  layout.lockReadable = true;
  layout.lockRead = {at89s::kReadLockBits, 0x00, 0x00};
  layout.lockReadBits = {2, 3, 4};
  return layout;
}

// Layout 28 (AT89S2051, AT89S4051): lock mode loop, nothing to read. These
// parts take the lock write of the AT89S51 (AC E1, E2, E3: one lock bit
// each); an instruction with 0xFF in its second byte names no lock bit and
// would leave the chip unlocked.
LockFuseLayout At89sX051() {
  LockFuseLayout layout;
  layout.number = 28;
  layout.lockWriteForm = LockWriteForm::ModeLoop;
  layout.lockWrite = {at89s::kControl, at89s::kWriteLockBits, 0x00, 0x00};
  return layout;
}

// Layout 37 (AT89S8253): LB1..LB3 and four fuse bits in byte 1 of their
// instructions.
LockFuseLayout At89s8253() {
  LockFuseLayout layout;
  layout.number = 37;
  layout.lockWrite = {at89s::kControl, at89s::kWriteLockBits | 0x07, 0xFF, 0xFF};
  layout.lockBits = {InstructionBit{1, 0}, InstructionBit{1, 1}, InstructionBit{1, 2}};
  layout.lockReadable = true;
  layout.lockRead = {at89s::kReadLockBits, 0xFF, 0xFF};
  layout.lockReadBits = {0, 1, 2};
  layout.fuseCount = 4;
  layout.fuseNames = {"SerialPrgEn", "x2 Clock En", "UsrRowPrgEn", "Extern Clock En"};
  layout.fuseWarnings[0] = kMustBeProgrammed;
  layout.fuseWarnings[3] = kMustBeUnprogrammed;
  FuseByteForm& form = layout.fuseBytes[0];
  form.present = true;
  form.write = {at89s::kControl, at89s::kWriteUserFuses | 0x0F, 0xFF, 0xFF};
  form.readable = true;
  form.read = {at89s::kReadUserFuses, 0xFF, 0xFF};
  for (int i = 0; i < 4; ++i) {
    form.writeBits[static_cast<std::size_t>(i)] = {1, i};
    form.readBits[static_cast<std::size_t>(i)] = i;
  }
  return layout;
}

std::vector<LockFuseLayout> BuildTable() {
  std::vector<LockFuseLayout> table{LockWriteOnly(0), At89s5x(), LockWriteOnly(22), At89sX051(),
                                    At89s8253()};
  for (const AvrRow& row : kAvrRows) table.push_back(BuildAvr(row));
  std::sort(table.begin(), table.end(),
            [](const LockFuseLayout& a, const LockFuseLayout& b) { return a.number < b.number; });
  return table;
}

const std::vector<LockFuseLayout>& Table() {
  static const std::vector<LockFuseLayout> table = BuildTable();
  return table;
}

}  // namespace

std::span<const LockFuseLayout> LockFuseLayouts() { return Table(); }

const LockFuseLayout* FindLockFuseLayout(int number) {
  for (const LockFuseLayout& layout : Table()) {
    if (layout.number == number) return &layout;
  }
  return nullptr;
}

const LockFuseLayout& LockFuseLayoutOf(const DeviceRecord& device) {
  const LockFuseLayout* layout = FindLockFuseLayout(device.lockFuseLayout);
  return layout != nullptr ? *layout : *FindLockFuseLayout(0);
}

}  // namespace volmar
