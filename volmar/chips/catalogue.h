// The catalogue of supported chips: one read-only table and its lookups.
//
// Everything the board protocol and the chip sequences need to know about a chip
// (sizes, page size, signature, delay codes, board chip code, lock/fuse layout,
// calibration bytes) comes from the one table in catalogue.cpp. Nothing here
// changes at run time; callers keep references or table indices.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace volmar {

// Family numbers, in the order of the family list.
enum FamilyNumber : int {
  kFamilyAT25 = 0,
  kFamilyAT26 = 1,
  kFamilyAT45 = 2,
  kFamilyAT86 = 3,
  kFamilyAT89S = 4,
  kFamilyAT90 = 5,
  kFamilyATtiny = 6,
  kFamilyATmega = 7,
  kFamilyATA = 8,
};
inline constexpr int kFamilyCount = 9;

// Programming kinds: the chip-level instruction set the sequences use.
enum ProgrammingKind : int {
  kKindAvr = 0,           // AVR serial programming (also AT86RF401; AT45/AT26 carry 0 too)
  kKindAt89sByteMode = 4, // AT89S2051, AT89S4051, AT89S51, AT89S52
  kKindSpiEeprom = 10,    // AT25
  kKindAt89s8253 = 12,
};

// One chip. The table in catalogue.cpp names each field it sets; a field it
// leaves out keeps the default below (no EEPROM, no page shift, no alternate
// signature, AVR programming, synchronisation on, no calibration bytes).
struct DeviceRecord {
  int family = kFamilyAT25;    // FamilyNumber: 0 "AT25..." .. 8 "ATA..."
  const char* name = nullptr;  // "ATmega8"
  // AVR: words per Flash page (0 = byte mode); AT45: bytes, in the standard
  // page mode; AT26/AT25: bytes per write page.
  int pageSize = 0;
  int flashSize = 0;   // bytes
  int eepromSize = 0;  // bytes of data EEPROM, 0 = none (the AT26 and AT45 too)
  // AT45: the bit position of the page number in the three-byte address, less
  // 8 (the page number shifted by it gives the two high address bytes): 1 for
  // 264-byte pages, 2 for 528, 3 for 1056; one less in the power-of-two page
  // mode. AT26: 3, as the table has always had it; nothing reads it. 0 for
  // the other families.
  int pageShift = 0;
  std::array<uint8_t, 3> signature{};
  std::array<uint8_t, 3> alternateSignature{};  // 00 00 00: none
  int kind = kKindAvr;  // ProgrammingKind: 0 AVR, 4 AT89S byte mode, 10 SPI EEPROM, 12 AT89S8253
  // Byte delay codes (low byte used).
  int flashWriteDelay = 0;
  int flashReadDelay = 0;
  int eepromWriteDelay = 0;
  int eepromReadDelay = 0;
  int pageDelay = 0;       // ms after each page write
  int chipCode = 0;        // sent with board command 0x26
  int lockFuseLayout = 0;  // lock/fuse layout number
  bool noSynchronisation = false;
  int calibrationBytes = 0;  // 0, 1 or 4
  int deviceNumber = 0;      // stable number stored in projects as DeviceNo
};

// The 71 records in table order.
std::span<const DeviceRecord> Devices();

// Table index of the record named exactly `name`, -1 if none.
int IndexOfName(std::string_view name);

// The record named exactly `name`; throws std::out_of_range when no chip
// has that name.
const DeviceRecord& DeviceNamed(std::string_view name);

// Table index of the record with that device number, -1 if none. (A project
// naming a number no record has selects the first record; the project loader
// makes that choice, not this lookup.)
int FindByDeviceNumber(int number);

// The nine family texts in order: "AT25...", "AT26...", ... "ATA...".
std::span<const char* const> FamilyNames();

// The records of one family, in table order (empty for an unknown family).
std::vector<const DeviceRecord*> DevicesOfFamily(int family);

// Table index of the record at zero-based `position` within the list of
// `family`; -1 when the position is past the family's end.
int IndexFromSelection(int family, int position);

struct Selection {
  int family = -1;    // -1 when the index names no record
  int position = -1;  // position within the family's list
};
Selection SelectionFromIndex(int index);

// Table index of the first record whose signature or alternate signature equals
// (s0, s1, s2); -1 when none does or when s0 is neither 0x1E nor 0x1F.
int MatchSignature(uint8_t s0, uint8_t s1, uint8_t s2);

// True when the record's name is exactly `name` (no prefix or case matching).
bool NameIs(const DeviceRecord& device, std::string_view name);

// Which sequences a memory operation runs for a chip: family AT45, then family
// AT26, then the AT89S chips programmed byte by byte (programming kind 4), then
// the SPI EEPROMs (kind 10), else the generic block sequences.
enum class SequenceFamily { AT45, AT26, At89sByteMode, SpiEeprom, Generic };
SequenceFamily SequenceOf(const DeviceRecord& device);

// The blank check reads the serial Flash memories with their own sequences
// (AT45, AT26), the AT89S byte-mode chips byte by byte, and everything else
// with the generic block reads.
SequenceFamily BlankCheckSequenceOf(const DeviceRecord& device);

// Bytes of the memory a Flash or EEPROM command works on. An SPI EEPROM (kind
// 10) has one array, handled as EEPROM, and the Flash commands work on it too;
// every other chip has the record's Flash and EEPROM sizes. (An AT45 in the
// power-of-two page mode holds less than its record says; only the chip can
// tell, see the DataFlash sequences.) The serial Flash memories (AT26, AT45)
// have no EEPROM: 0.
int ChipMemorySize(const DeviceRecord& device, bool flash);

// Lock and fuse access goes by the programming kind alone.
enum class LockFuseAccess {
  Avr,    // kind 0
  At89s,  // kinds 4 and 12
  Other,  // everything else (the SPI EEPROMs)
};
LockFuseAccess LockFuseAccessOf(const DeviceRecord& device);

// Which chip commands the main window offers for a chip, given whether the two
// buffers hold data.
struct CommandAvailability {
  bool readFlash = false;
  bool programFlash = false;
  bool verifyFlash = false;
  bool readEeprom = false;
  bool programEeprom = false;
  bool verifyEeprom = false;
  bool chipErase = false;
  bool blankCheck = false;
  bool autoProgram = false;
  bool readSignature = false;
  bool readCalibration = false;
  // On an AT45 "Program EEPROM" is always there and reads "Set "power of 2" bit":
  // it runs the page-size configuration instead.
  bool programEepromSetsPowerOfTwo = false;
};
CommandAvailability AvailableCommands(const DeviceRecord& device, bool flashHasData,
                                      bool eepromHasData);

}  // namespace volmar
