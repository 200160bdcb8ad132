#include "volmar/devices/operation_settings.h"

#include "volmar/chips/catalogue.h"

namespace volmar {

const MemoryDelayOverrides& OverridesFor(const OperationSettings& settings, Memory memory) {
  return memory == Memory::Flash ? settings.flash : settings.eeprom;
}

uint8_t ByteDelayCodeForMs(int ms) {
  // Computed in 8 bits: the settings dialog keeps ms within 0..36, so the code
  // stays between 3 and 255.
  return static_cast<uint8_t>(255 - 7 * ms);
}

uint8_t ByteDelayCode(const DeviceRecord& device, const OperationSettings& settings,
                      Memory memory, Direction direction) {
  const MemoryDelayOverrides& overrides = OverridesFor(settings, memory);
  if (overrides.byteDelay) return ByteDelayCodeForMs(overrides.byteDelayMs);
  int code = 0;
  if (memory == Memory::Flash) {
    code = direction == Direction::Write ? device.flashWriteDelay : device.flashReadDelay;
  } else {
    code = direction == Direction::Write ? device.eepromWriteDelay : device.eepromReadDelay;
  }
  return static_cast<uint8_t>(code & 0xFF);
}

int PageDelayMs(const DeviceRecord& device, const OperationSettings& settings, Memory memory) {
  const MemoryDelayOverrides& overrides = OverridesFor(settings, memory);
  if (overrides.pageDelay) return overrides.pageDelayMs;
  return device.pageDelay;
}

}  // namespace volmar
