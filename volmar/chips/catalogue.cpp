#include "volmar/chips/catalogue.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace volmar {
namespace {

constexpr const char* kFamilyNames[kFamilyCount] = {
    "AT25...", "AT26...", "AT45...", "AT86...", "AT89S...", "AT90...", "ATtiny...", "ATmega...", "ATA...",
};

// One row per chip, in the order the chip lists show them. Columns: family, name,
// page size, Flash size, EEPROM size, signature, alternate signature, programming
// kind, Flash write/read and EEPROM write/read delay codes, page delay (ms),
// board chip code, lock/fuse layout, no-synchronisation, calibration bytes,
// device number.
constexpr DeviceRecord kDevices[] = {
    // clang-format off
    {kFamilyATtiny, "ATtiny13/13A", 16, 1024, 64, {0x1E, 0x90, 0x07}, {0x1E, 0x90, 0x07}, 0, 220, 220, 220, 220, 15, 4, 23, false, 1, 1},
    {kFamilyATtiny, "ATtiny2313", 16, 2048, 128, {0x1E, 0x91, 0x0A}, {0x1E, 0x91, 0x0A}, 0, 220, 220, 161, 220, 15, 0, 24, false, 4, 3},
    {kFamilyATtiny, "ATtiny24", 16, 2048, 128, {0x1E, 0x91, 0x0B}, {0x1E, 0x91, 0x0B}, 0, 220, 220, 161, 220, 15, 0, 34, false, 4, 4},
    {kFamilyATtiny, "ATtiny25", 16, 2048, 128, {0x1E, 0x91, 0x08}, {0x1E, 0x91, 0x08}, 0, 220, 220, 161, 220, 15, 0, 36, false, 1, 5},
    {kFamilyATtiny, "ATtiny26", 16, 2048, 128, {0x1E, 0x91, 0x09}, {0x1E, 0x91, 0x09}, 0, 220, 220, 161, 220, 15, 0, 14, false, 4, 6},
    {kFamilyATtiny, "ATtiny261", 16, 2048, 128, {0x1E, 0x91, 0x0C}, {0x1E, 0x91, 0x09}, 0, 220, 220, 161, 220, 15, 0, 39, false, 4, 7},
    {kFamilyATtiny, "ATtiny44", 32, 4096, 256, {0x1E, 0x92, 0x07}, {0x1E, 0x92, 0x07}, 0, 220, 220, 161, 220, 15, 0, 34, false, 4, 8},
    {kFamilyATtiny, "ATtiny45", 32, 4096, 256, {0x1E, 0x92, 0x06}, {0x1E, 0x92, 0x06}, 0, 220, 220, 161, 220, 15, 0, 36, false, 1, 9},
    {kFamilyATtiny, "ATtiny461", 32, 4096, 256, {0x1E, 0x92, 0x08}, {0x1E, 0x92, 0x08}, 0, 220, 220, 161, 220, 15, 0, 39, false, 4, 10},
    {kFamilyATtiny, "ATtiny84", 32, 8192, 512, {0x1E, 0x93, 0x0C}, {0x1E, 0x93, 0x0C}, 0, 220, 220, 161, 220, 15, 0, 34, false, 4, 11},
    {kFamilyATtiny, "ATtiny85", 32, 8192, 512, {0x1E, 0x93, 0x0B}, {0x1E, 0x93, 0x0B}, 0, 220, 220, 161, 220, 15, 0, 36, false, 1, 12},
    {kFamilyATtiny, "ATtiny861", 32, 8192, 512, {0x1E, 0x93, 0x0D}, {0x1E, 0x93, 0x0D}, 0, 220, 220, 161, 220, 15, 0, 39, false, 4, 13},
    {kFamilyAT90, "AT90PWM1/2B/3B", 32, 8192, 512, {0x1E, 0x93, 0x83}, {0x1E, 0x93, 0x83}, 0, 220, 220, 220, 220, 15, 2, 31, false, 4, 14},
    {kFamilyAT90, "AT90PWM2/3", 32, 8192, 512, {0x1E, 0x93, 0x81}, {0x1E, 0x93, 0x81}, 0, 220, 220, 220, 220, 15, 2, 31, false, 4, 15},
    {kFamilyAT90, "AT90PWM216/316", 32, 16384, 512, {0x1E, 0x94, 0x83}, {0x1E, 0x93, 0x81}, 0, 220, 220, 220, 220, 15, 2, 38, false, 4, 63},
    {kFamilyATmega, "ATmega48/48P", 32, 4096, 256, {0x1E, 0x92, 0x05}, {0x1E, 0x92, 0x0A}, 0, 220, 220, 220, 220, 15, 2, 25, false, 1, 16},
    {kFamilyATmega, "ATmega8", 32, 8192, 512, {0x1E, 0x93, 0x07}, {0x1E, 0x93, 0x07}, 0, 220, 220, 220, 220, 15, 2, 12, false, 4, 17},
    {kFamilyATmega, "ATmega88/88P", 32, 8192, 512, {0x1E, 0x93, 0x0A}, {0x1E, 0x93, 0x0F}, 0, 220, 220, 220, 220, 15, 2, 26, false, 1, 18},
    {kFamilyATmega, "ATmega8515", 32, 8192, 512, {0x1E, 0x93, 0x06}, {0x1E, 0x93, 0x06}, 0, 220, 220, 161, 220, 15, 2, 17, false, 4, 19},
    {kFamilyATmega, "ATmega8535", 32, 8192, 512, {0x1E, 0x93, 0x08}, {0x1E, 0x93, 0x08}, 0, 220, 220, 161, 192, 15, 2, 18, false, 4, 20},
    {kFamilyATmega, "ATmega16/16A", 64, 16384, 512, {0x1E, 0x94, 0x03}, {0x1E, 0x94, 0x03}, 0, 220, 220, 192, 192, 15, 2, 13, false, 4, 21},
    {kFamilyATmega, "ATmega162", 64, 16384, 512, {0x1E, 0x94, 0x04}, {0x1E, 0x94, 0x04}, 0, 220, 220, 192, 192, 15, 2, 19, false, 1, 22},
    {kFamilyATmega, "ATmega164P", 64, 16384, 512, {0x1E, 0x94, 0x0A}, {0x00, 0x00, 0x00}, 0, 220, 220, 192, 192, 15, 2, 32, false, 1, 60},
    {kFamilyATmega, "ATmega165", 64, 16384, 512, {0x1E, 0x94, 0x07}, {0x1E, 0x94, 0x07}, 0, 220, 220, 192, 192, 15, 2, 21, false, 1, 23},
    {kFamilyATmega, "ATmega168/168P", 64, 16384, 512, {0x1E, 0x94, 0x06}, {0x1E, 0x94, 0x0B}, 0, 220, 220, 220, 220, 15, 2, 26, false, 1, 24},
    {kFamilyATmega, "ATmega169/169P", 64, 16384, 512, {0x1E, 0x94, 0x05}, {0x1E, 0x94, 0x05}, 0, 220, 220, 192, 192, 15, 2, 21, false, 1, 25},
    {kFamilyATmega, "ATmega32/32A", 64, 32768, 1024, {0x1E, 0x95, 0x02}, {0x1E, 0x95, 0x02}, 0, 150, 220, 192, 192, 15, 2, 16, false, 4, 26},
    {kFamilyATmega, "ATmega324P", 64, 32768, 1024, {0x1E, 0x95, 0x08}, {0x00, 0x00, 0x00}, 0, 220, 220, 192, 192, 15, 2, 32, false, 1, 61},
    {kFamilyATmega, "ATmega325/3250", 64, 32768, 1024, {0x1E, 0x95, 0x05}, {0x1E, 0x95, 0x06}, 0, 150, 220, 192, 192, 15, 2, 30, false, 1, 27},
    {kFamilyATmega, "ATmega328P", 64, 32768, 1024, {0x1E, 0x95, 0x0F}, {0x1E, 0x95, 0x0F}, 0, 150, 220, 192, 192, 15, 2, 33, false, 1, 71},
    {kFamilyATmega, "ATmega329/3290", 64, 32768, 1024, {0x1E, 0x95, 0x03}, {0x1E, 0x95, 0x03}, 0, 150, 220, 192, 192, 15, 2, 33, false, 1, 28},
    {kFamilyATmega, "ATmega329P/3290P", 64, 32768, 1024, {0x1E, 0x95, 0x0B}, {0x1E, 0x95, 0x0C}, 0, 150, 220, 192, 192, 15, 2, 33, false, 1, 29},
    {kFamilyATmega, "ATmega32C1/32M1", 64, 32768, 1024, {0x1E, 0x95, 0x86}, {0x1E, 0x95, 0x84}, 0, 150, 220, 192, 192, 15, 2, 41, false, 1, 73},
    {kFamilyATmega, "ATmega64", 128, 65536, 2048, {0x1E, 0x96, 0x02}, {0x1E, 0x96, 0x02}, 0, 220, 220, 192, 192, 15, 2, 20, false, 4, 30},
    {kFamilyATmega, "ATmega640", 128, 65536, 4096, {0x1E, 0x96, 0x08}, {0x1E, 0x96, 0x08}, 0, 220, 220, 192, 192, 15, 2, 35, false, 1, 31},
    {kFamilyATmega, "ATmega644", 128, 65536, 2048, {0x1E, 0x96, 0x09}, {0x1E, 0x96, 0x09}, 0, 220, 220, 192, 192, 15, 2, 32, false, 1, 32},
    {kFamilyATmega, "ATmega644P", 128, 65536, 2048, {0x1E, 0x96, 0x0A}, {0x00, 0x00, 0x00}, 0, 220, 220, 192, 192, 5, 2, 32, false, 1, 62},
    {kFamilyATmega, "ATmega645/6450", 128, 65536, 2048, {0x1E, 0x96, 0x05}, {0x1E, 0x96, 0x06}, 0, 220, 220, 192, 192, 15, 2, 30, false, 1, 33},
    {kFamilyATmega, "ATmega649/6490", 128, 65536, 2048, {0x1E, 0x96, 0x04}, {0x1E, 0x96, 0x04}, 0, 150, 220, 192, 192, 15, 2, 33, false, 1, 34},
    {kFamilyATmega, "ATmega128", 128, 131072, 4096, {0x1E, 0x97, 0x02}, {0x1E, 0x01, 0x02}, 0, 220, 220, 192, 192, 15, 2, 10, false, 4, 35},
    {kFamilyATmega, "ATmega128x", 128, 131072, 4096, {0x1E, 0x97, 0x03}, {0x1E, 0x97, 0x04}, 0, 220, 220, 192, 192, 15, 2, 35, false, 1, 37},
    {kFamilyATmega, "ATmega1284P", 128, 131072, 4096, {0x1E, 0x97, 0x05}, {0x1E, 0x97, 0x05}, 0, 220, 220, 192, 192, 15, 2, 35, false, 1, 72},
    {kFamilyATmega, "ATmega256x", 128, 262144, 4096, {0x1E, 0x98, 0x01}, {0x1E, 0x98, 0x02}, 0, 220, 220, 192, 192, 15, 2, 35, false, 1, 38},
    {kFamilyAT89S, "AT89S2051", 0, 2048, 0, {0x1E, 0x23, 0xFF}, {0x1E, 0x23, 0xFF}, 4, 80, 80, 220, 80, 15, 3, 28, false, 0, 39},
    {kFamilyAT89S, "AT89S4051", 0, 4096, 0, {0x1E, 0x43, 0xFF}, {0x1E, 0x43, 0xFF}, 4, 80, 80, 220, 80, 15, 3, 28, false, 0, 40},
    {kFamilyAT89S, "AT89S51", 0, 4096, 0, {0x1E, 0x51, 0x06}, {0x1E, 0x51, 0x06}, 4, 80, 80, 220, 80, 15, 1, 1, false, 0, 41},
    {kFamilyAT89S, "AT89S52", 0, 8192, 0, {0x1E, 0x52, 0x06}, {0x1E, 0x52, 0x06}, 4, 80, 80, 220, 80, 15, 1, 1, false, 0, 42},
    {kFamilyAT89S, "AT89S8253", 0, 12288, 2048, {0x1E, 0x73, 0xFF}, {0x1E, 0x73, 0xFF}, 12, 80, 80, 220, 80, 15, 12, 37, false, 0, 43},
    {kFamilyAT86, "AT86RF401", 0, 2048, 128, {0x1E, 0x91, 0x81}, {0x1E, 0x91, 0x81}, 0, 220, 220, 220, 220, 15, 0, 22, false, 0, 44},
    {kFamilyAT25, "AT25256", 64, 0, 32768, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}, 10, 0, 0, 0, 0, 0, 0, 0, false, 0, 45},
    {kFamilyAT25, "AT25512", 128, 0, 65536, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}, 10, 0, 0, 0, 0, 0, 0, 0, false, 0, 47},
    {kFamilyAT90, "AT90CAN32", 128, 32768, 1024, {0x1E, 0x95, 0x81}, {0x00, 0x00, 0x00}, 0, 220, 220, 192, 192, 15, 2, 29, false, 4, 48},
    {kFamilyAT90, "AT90CAN64", 128, 65536, 2048, {0x1E, 0x96, 0x81}, {0x00, 0x00, 0x00}, 0, 220, 220, 192, 192, 15, 2, 29, false, 4, 49},
    {kFamilyAT90, "AT90CAN128", 128, 131072, 4096, {0x1E, 0x97, 0x81}, {0x00, 0x00, 0x00}, 0, 220, 220, 192, 192, 15, 2, 29, false, 4, 50},
    {kFamilyAT90, "AT90USB82", 64, 8192, 512, {0x1E, 0x93, 0x82}, {0x00, 0x00, 0x00}, 0, 220, 220, 192, 192, 7, 2, 40, false, 4, 51},
    {kFamilyAT90, "AT90USB162", 64, 16384, 512, {0x1E, 0x94, 0x82}, {0x00, 0x00, 0x00}, 0, 220, 220, 192, 192, 7, 2, 40, false, 4, 52},
    {kFamilyAT90, "AT90USB64x", 128, 65536, 4096, {0x1E, 0x96, 0x82}, {0x1E, 0x96, 0x82}, 0, 220, 220, 192, 192, 15, 2, 10, false, 4, 53},
    {kFamilyAT90, "AT90USB128x", 128, 131072, 4096, {0x1E, 0x97, 0x82}, {0x1E, 0x97, 0x82}, 0, 220, 220, 192, 192, 15, 2, 10, false, 4, 54},
    {kFamilyAT45, "AT45DB011D", 264, 135168, 1, {0x1F, 0x23, 0x00}, {0x1C, 0x23, 0x00}, 0, 255, 255, 255, 255, 15, 0, 0, false, 0, 69},
    {kFamilyAT45, "AT45DB021D", 264, 270336, 1, {0x1F, 0x23, 0x00}, {0x1C, 0x23, 0x00}, 0, 255, 255, 255, 255, 15, 0, 0, false, 0, 70},
    {kFamilyAT45, "AT45DB041D", 264, 540672, 1, {0x1F, 0x24, 0x00}, {0x1C, 0x3C, 0x00}, 0, 255, 255, 255, 255, 15, 0, 0, false, 0, 55},
    {kFamilyAT45, "AT45DB081D", 264, 1081344, 1, {0x1F, 0x25, 0x00}, {0x00, 0x00, 0x00}, 0, 255, 255, 255, 255, 40, 0, 0, false, 0, 65},
    {kFamilyAT45, "AT45DB161D", 528, 2162688, 2, {0x1F, 0x26, 0x00}, {0x00, 0x00, 0x00}, 0, 255, 255, 255, 255, 40, 0, 0, false, 0, 64},
    {kFamilyAT45, "AT45DB321D", 528, 4325376, 2, {0x1F, 0x27, 0x01}, {0x00, 0x00, 0x00}, 0, 255, 255, 255, 255, 15, 0, 0, false, 0, 57},
    {kFamilyAT45, "AT45DB642D", 1056, 8650752, 3, {0x1F, 0x28, 0x00}, {0x00, 0x00, 0x00}, 0, 255, 255, 255, 255, 15, 0, 0, false, 0, 58},
    {kFamilyAT26, "AT26F004", 256, 524288, 3, {0x1F, 0x04, 0x00}, {0x00, 0x00, 0x00}, 0, 255, 255, 255, 255, 5, 0, 0, false, 0, 66},
    {kFamilyAT26, "AT26DF081A", 256, 1048576, 3, {0x1F, 0x45, 0x01}, {0x00, 0x00, 0x00}, 0, 255, 255, 255, 255, 5, 0, 0, false, 0, 59},
    {kFamilyAT26, "AT26DF161A", 256, 2097152, 3, {0x1F, 0x46, 0x01}, {0x00, 0x00, 0x00}, 0, 255, 255, 255, 255, 5, 0, 0, false, 0, 67},
    {kFamilyAT26, "AT26DF321", 256, 4194304, 3, {0x1F, 0x47, 0x00}, {0x00, 0x00, 0x00}, 0, 255, 255, 255, 255, 5, 0, 0, false, 0, 68},
    {kFamilyATA, "ATA6602", 32, 8192, 512, {0x1E, 0x93, 0x0A}, {0x1E, 0x93, 0x0A}, 0, 220, 220, 220, 220, 15, 2, 26, false, 1, 74},
    {kFamilyATA, "ATA6603", 32, 16384, 512, {0x1E, 0x94, 0x06}, {0x1E, 0x94, 0x06}, 0, 220, 220, 220, 220, 15, 2, 26, false, 1, 75},
    // clang-format on
};

static_assert(std::size(kDevices) == 71);

}  // namespace

std::span<const DeviceRecord> Devices() { return kDevices; }

int IndexOfName(std::string_view name) {
  for (size_t i = 0; i < std::size(kDevices); ++i) {
    if (NameIs(kDevices[i], name)) return static_cast<int>(i);
  }
  return -1;
}

const DeviceRecord& DeviceNamed(std::string_view name) {
  const int index = IndexOfName(name);
  if (index < 0) throw std::out_of_range("no chip named " + std::string(name));
  return kDevices[static_cast<size_t>(index)];
}

int FindByDeviceNumber(int number) {
  for (size_t i = 0; i < std::size(kDevices); ++i) {
    if (kDevices[i].deviceNumber == number) return static_cast<int>(i);
  }
  return -1;
}

std::span<const char* const> FamilyNames() { return kFamilyNames; }

std::vector<const DeviceRecord*> DevicesOfFamily(int family) {
  std::vector<const DeviceRecord*> result;
  for (const DeviceRecord& device : kDevices) {
    if (device.family == family) result.push_back(&device);
  }
  return result;
}

int IndexFromSelection(int family, int position) {
  if (position < 0) return -1;
  int count = 0;
  for (size_t i = 0; i < std::size(kDevices); ++i) {
    if (kDevices[i].family != family) continue;
    if (count == position) return static_cast<int>(i);
    ++count;
  }
  return -1;
}

Selection SelectionFromIndex(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(kDevices))) return {};
  const int family = kDevices[index].family;
  int position = 0;
  for (int i = 0; i < index; ++i) {
    if (kDevices[i].family == family) ++position;
  }
  return {family, position};
}

int MatchSignature(uint8_t s0, uint8_t s1, uint8_t s2) {
  if (s0 != 0x1E && s0 != 0x1F) return -1;
  const std::array<uint8_t, 3> wanted{s0, s1, s2};
  for (size_t i = 0; i < std::size(kDevices); ++i) {
    if (kDevices[i].signature == wanted || kDevices[i].alternateSignature == wanted) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool NameIs(const DeviceRecord& device, std::string_view name) {
  return device.name != nullptr && std::string_view(device.name) == name;
}

SequenceFamily SequenceOf(const DeviceRecord& device) {
  if (device.family == kFamilyAT45) return SequenceFamily::AT45;
  if (device.family == kFamilyAT26) return SequenceFamily::AT26;
  if (device.kind == kKindAt89sByteMode) return SequenceFamily::At89sByteMode;
  if (device.kind == kKindSpiEeprom) return SequenceFamily::SpiEeprom;
  return SequenceFamily::Generic;
}

SequenceFamily BlankCheckSequenceOf(const DeviceRecord& device) {
  if (device.family == kFamilyAT45) return SequenceFamily::AT45;
  if (device.family == kFamilyAT26) return SequenceFamily::AT26;
  if (device.kind == kKindAt89sByteMode) return SequenceFamily::At89sByteMode;
  return SequenceFamily::Generic;
}

int ChipMemorySize(const DeviceRecord& device, bool flash) {
  if (device.kind == kKindSpiEeprom) return device.eepromSize;
  return flash ? device.flashSize : device.eepromSize;
}

LockFuseAccess LockFuseAccessOf(const DeviceRecord& device) {
  if (device.kind == kKindAvr) return LockFuseAccess::Avr;
  if (device.kind == kKindAt89sByteMode || device.kind == kKindAt89s8253) return LockFuseAccess::At89s;
  return LockFuseAccess::Other;
}

CommandAvailability AvailableCommands(const DeviceRecord& device, bool flashHasData,
                                      bool eepromHasData) {
  const bool serialFlash = device.family == kFamilyAT45 || device.family == kFamilyAT26;
  const bool spiEeprom = device.kind == kKindSpiEeprom;
  CommandAvailability a;
  a.readFlash = device.flashSize != 0;
  a.programFlash = flashHasData;
  a.verifyFlash = flashHasData;
  a.readEeprom = device.eepromSize != 0 && !serialFlash;
  a.programEeprom = a.readEeprom && eepromHasData;
  a.verifyEeprom = a.readEeprom && eepromHasData;
  if (device.family == kFamilyAT45) {
    a.programEeprom = true;
    a.programEepromSetsPowerOfTwo = true;
  }
  a.chipErase = !spiEeprom;
  a.blankCheck = !spiEeprom;
  a.autoProgram = !spiEeprom && !serialFlash;
  a.readSignature = device.kind == kKindAvr || device.kind == kKindAt89sByteMode ||
                    device.kind == kKindAt89s8253;
  a.readCalibration = device.calibrationBytes != 0;
  return a;
}

}  // namespace volmar
