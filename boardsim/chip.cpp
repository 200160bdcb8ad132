#include "boardsim/chip.h"

namespace boardsim {

Chip::Chip(const volmar::DeviceRecord& device)
    : device_(device),
      flash_(static_cast<size_t>(device.flashSize), 0xFF),
      eeprom_(static_cast<size_t>(device.eepromSize), 0xFF),
      signature_(device.signature),
      calibration_(static_cast<size_t>(device.calibrationBytes), 0xA5) {}

Chip::~Chip() = default;

void Chip::SetReset(bool active) { reset_ = active; }
void Chip::SetSelect(bool active) { selected_ = active; }
void Chip::ExtraClock() {}
void Chip::PowerCycle() {}
bool Chip::DataWrite(Memory, uint32_t, uint8_t, bool) { return true; }
uint8_t Chip::DataRead(Memory, uint32_t) { return 0xFF; }
bool Chip::Locked() const { return false; }
void Chip::Erase() {}
bool Chip::SaveState(const std::filesystem::path&, std::string*) const { return true; }
bool Chip::LoadState(const std::filesystem::path&, std::string*) { return true; }
void Chip::SaveFields(StateFields&) const {}
void Chip::LoadFields(const StateFields&) {}

}  // namespace boardsim
