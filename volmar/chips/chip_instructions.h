// The instructions the chips themselves understand, one name each: what the
// programmer board shifts into a chip on its SPI lines, and what the chip
// models of the simulator decode.
//
// The board's own command bytes (0x34 "shift four bytes", 0x39 "select", ...)
// are another matter: they are in volmar/link/board_protocol.h.
#pragma once

#include <array>
#include <cstdint>

namespace volmar::opcode {

// ---------------------------------------------------------------------------
// AVR serial programming (ATtiny, ATmega, AT90, ATA; the AT86RF401 knows a
// subset). Every instruction is four bytes; reads answer in the fourth. The
// instructions that change the chip's state begin with kControl and name
// the change in their second byte.
namespace avr {

inline constexpr uint8_t kControl = 0xAC;
inline constexpr uint8_t kProgrammingEnable = 0x53;  // AC 53 00 00: the chip echoes 0x53 in the third byte
inline constexpr uint8_t kChipErase = 0x80;          // AC 80 xx xx
inline constexpr uint8_t kWriteLockBits = 0xE0;      // AC Ex xx bits (the low five bits of Ex are free)
inline constexpr uint8_t kWriteFuseLow = 0xA0;       // AC A0 xx bits
inline constexpr uint8_t kWriteFuseHigh = 0xA8;      // AC A8 xx bits
inline constexpr uint8_t kWriteFuseExtended = 0xA4;  // AC A4 xx bits

inline constexpr uint8_t kReadProgramLow = 0x20;       // 20 wh wl --: low byte of Flash word w
inline constexpr uint8_t kReadProgramHigh = 0x28;      // 28 wh wl --: high byte of Flash word w
inline constexpr uint8_t kLoadProgramLow = 0x40;       // 40 wh wl dd: into the page buffer (a chip
inline constexpr uint8_t kLoadProgramHigh = 0x48;      // 48 wh wl dd   without pages writes the byte)
inline constexpr uint8_t kHighByte = 0x08;             // the bit that tells 28 from 20 and 48 from 40
inline constexpr uint8_t kWriteProgramPage = 0x4C;     // 4C wh wl xx: the page buffer into the page of w
inline constexpr uint8_t kLoadExtendedAddress = 0x4D;  // 4D 00 ee 00: Flash words above 64K
inline constexpr uint8_t kReadEeprom = 0xA0;           // A0 ah al --
inline constexpr uint8_t kWriteEeprom = 0xC0;          // C0 ah al dd
inline constexpr uint8_t kReadSignature = 0x30;        // 30 xx ii --: signature byte i (0..2)
inline constexpr uint8_t kReadCalibration = 0x38;      // 38 xx ii --: calibration byte i
inline constexpr uint8_t kReadLockBits = 0x58;         // 58 00 xx --
inline constexpr uint8_t kReadFuseLow = 0x50;          // 50 00 xx --
inline constexpr uint8_t kReadFuseHigh = 0x58;         // 58 08 xx --: kReadLockBits with kUpperFuse
inline constexpr uint8_t kReadFuseExtended = 0x50;     // 50 08 xx --: kReadFuseLow with kUpperFuse
inline constexpr uint8_t kUpperFuse = 0x08;            // second byte of the high and extended fuse reads
inline constexpr uint8_t kPollReady = 0xF0;            // F0 00 xx --: bit 0 set while the chip is busy

}  // namespace avr

// ---------------------------------------------------------------------------
// AT89S serial programming (AT89S51, AT89S52, AT89S2051, AT89S4051 in byte
// mode; AT89S8253 with its data EEPROM and user fuses). Four bytes each,
// answers in the fourth.
namespace at89s {

inline constexpr uint8_t kControl = 0xAC;
inline constexpr uint8_t kProgrammingEnable = 0x53;  // AC 53 xx xx: the chip answers kEnableAnswer
inline constexpr uint8_t kEnableAnswer = 0x69;
inline constexpr uint8_t kChipErase = 0x80;       // AC 8x xx xx
inline constexpr uint8_t kWriteLockBits = 0xE0;   // AC Eb xx xx: b names the lock bits
inline constexpr uint8_t kWriteUserFuses = 0x10;  // AC 1f xx xx: 8253, f the four fuse bits

inline constexpr uint8_t kReadCode = 0x20;            // 20 ah al --
inline constexpr uint8_t kWriteCode = 0x40;           // 40 ah al dd
inline constexpr uint8_t kReadEeprom = 0xA0;          // A0 ah al --: 8253
inline constexpr uint8_t kWriteEeprom = 0xC0;         // C0 ah al dd: 8253
inline constexpr uint8_t kReadSignature = 0x28;       // 28 ii 00 --, on the 8253 28 xx 3i --
inline constexpr uint8_t kSignature8253Index = 0x30;  // the 8253's third byte: 0x30 + i
inline constexpr uint8_t kReadLockBits = 0x24;        // 24 xx xx --
inline constexpr uint8_t kReadUserFuses = 0x21;       // 21 xx xx --: 8253

}  // namespace at89s

// ---------------------------------------------------------------------------
// AT25 SPI EEPROM: an opcode, a 16-bit address where one is needed, data.
namespace at25 {

inline constexpr uint8_t kWriteEnable = 0x06;
inline constexpr uint8_t kWriteDisable = 0x04;
inline constexpr uint8_t kReadStatus = 0x05;
inline constexpr uint8_t kWriteStatus = 0x01;
inline constexpr uint8_t kRead = 0x03;   // 03 ah al, then data out
inline constexpr uint8_t kWrite = 0x02;  // 02 ah al, then data in, inside one page

inline constexpr uint8_t kStatusBusy = 0x01;
inline constexpr uint8_t kStatusWriteEnabled = 0x02;

}  // namespace at25

// ---------------------------------------------------------------------------
// AT26 SPI Flash: an opcode and a 24-bit address where one is needed.
namespace at26 {

inline constexpr uint8_t kWriteEnable = 0x06;
inline constexpr uint8_t kWriteDisable = 0x04;
inline constexpr uint8_t kReadStatus = 0x05;
inline constexpr uint8_t kWriteStatus = 0x01;  // 01 ss: 0 unprotects every sector
inline constexpr uint8_t kRead = 0x03;         // 03 a2 a1 a0, then data out
inline constexpr uint8_t kFastRead = 0x0B;     // 0B a2 a1 a0 xx, then data out
inline constexpr uint8_t kPageProgram = 0x02;  // 02 a2 a1 a0, then up to 256 bytes
inline constexpr uint8_t kBlockErase4K = 0x20;
inline constexpr uint8_t kBlockErase32K = 0x52;
inline constexpr uint8_t kBlockErase64K = 0xD8;
inline constexpr uint8_t kChipErase = 0xC7;
inline constexpr uint8_t kChipEraseAlternative = 0x60;
inline constexpr uint8_t kProtectSector = 0x36;
inline constexpr uint8_t kUnprotectSector = 0x39;
inline constexpr uint8_t kReadSectorProtection = 0x3C;
inline constexpr uint8_t kReadId = 0x9F;  // maker, two device bytes, extra length
inline constexpr uint8_t kDeepPowerDown = 0xB9;
inline constexpr uint8_t kResumeFromPowerDown = 0xAB;

inline constexpr uint8_t kStatusBusy = 0x01;
inline constexpr uint8_t kStatusWriteEnabled = 0x02;

}  // namespace at26

// ---------------------------------------------------------------------------
// AT45 DataFlash: an opcode, three address bytes (page number above the byte
// within the page), don't-care bytes for some reads, data. Buffer 1 and 2
// instructions come in pairs.
namespace at45 {

inline constexpr uint8_t kStatusRead = 0xD7;
inline constexpr uint8_t kStatusReadLegacy = 0x57;
inline constexpr uint8_t kReadId = 0x9F;                // maker, two device bytes, extra length
inline constexpr uint8_t kContinuousRead = 0x03;        // address, then data out
inline constexpr uint8_t kContinuousReadFast = 0x0B;    // address, one don't-care byte
inline constexpr uint8_t kContinuousReadLegacy = 0xE8;  // address, four don't-care bytes
inline constexpr uint8_t kContinuousReadLegacy2 = 0x68;
inline constexpr uint8_t kPageRead = 0xD2;  // address, four don't-care bytes
inline constexpr uint8_t kPageReadLegacy = 0x52;
inline constexpr uint8_t kBuffer1Read = 0xD4;  // address, one don't-care byte
inline constexpr uint8_t kBuffer1ReadLegacy = 0x54;
inline constexpr uint8_t kBuffer1ReadSlow = 0xD1;  // address only
inline constexpr uint8_t kBuffer2Read = 0xD6;
inline constexpr uint8_t kBuffer2ReadLegacy = 0x56;
inline constexpr uint8_t kBuffer2ReadSlow = 0xD3;
inline constexpr uint8_t kBuffer1Write = 0x84;  // address (byte within the buffer), then data
inline constexpr uint8_t kBuffer2Write = 0x87;
inline constexpr uint8_t kBuffer1ToPageWithErase = 0x83;
inline constexpr uint8_t kBuffer2ToPageWithErase = 0x86;
inline constexpr uint8_t kBuffer1ToPageWithoutErase = 0x88;
inline constexpr uint8_t kBuffer2ToPageWithoutErase = 0x89;
inline constexpr uint8_t kPageProgramThroughBuffer1 = 0x82;  // address, then data
inline constexpr uint8_t kPageProgramThroughBuffer2 = 0x85;
inline constexpr uint8_t kPageErase = 0x81;
inline constexpr uint8_t kBlockErase = 0x50;  // eight pages
inline constexpr uint8_t kPageToBuffer1 = 0x53;
inline constexpr uint8_t kPageToBuffer2 = 0x55;
inline constexpr uint8_t kCompareBuffer1 = 0x60;
inline constexpr uint8_t kCompareBuffer2 = 0x61;
inline constexpr uint8_t kAutoRewriteBuffer1 = 0x58;
inline constexpr uint8_t kAutoRewriteBuffer2 = 0x59;
inline constexpr uint8_t kReadSectorLockdown = 0x35;
inline constexpr uint8_t kReadSectorProtection = 0x32;
inline constexpr uint8_t kDeepPowerDown = 0xB9;
inline constexpr uint8_t kResumeFromPowerDown = 0xAB;
// Four-byte instructions.
inline constexpr std::array<uint8_t, 4> kChipErase{0xC7, 0x94, 0x80, 0x9A};
// Power-of-two pages from the next power-up on; one-time, cannot be undone.
inline constexpr std::array<uint8_t, 4> kConfigurePowerOfTwo{0x3D, 0x2A, 0x80, 0xA6};

inline constexpr uint8_t kStatusReady = 0x80;
inline constexpr uint8_t kStatusCompareMismatch = 0x40;
inline constexpr uint8_t kStatusPowerOfTwo = 0x01;  // the chip has power-of-two pages

}  // namespace at45

}  // namespace volmar::opcode
