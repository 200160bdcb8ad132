#include "boardsim/chip.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "boardsim/chips/busy.h"
#include "volmar/chips/chip_instructions.h"

namespace boardsim {
namespace {

namespace avr = volmar::opcode::avr;

std::string HexBytes(const uint8_t* data, size_t size) {
  std::string text;
  char buf[4];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", data[i]);
    text += buf;
  }
  return text;
}

// Parses blank-separated hex bytes; false when anything else is there.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>* out) {
  std::istringstream in(text);
  std::string word;
  out->clear();
  while (in >> word) {
    if (word.size() > 2) return false;
    char* end = nullptr;
    unsigned long value = std::strtoul(word.c_str(), &end, 16);
    if (*end != '\0' || value > 0xFF) return false;
    out->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

bool WriteFile(const std::filesystem::path& path, const void* data, size_t size,
               std::string* error) {
  // Written beside the target and renamed, so a crash never leaves half a file.
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.good()) {
      SetError(error, "cannot write " + temporary.string());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    SetError(error, "cannot write " + path.string() + ": " + ec.message());
    return false;
  }
  return true;
}

// Fills `memory` from a raw file: missing = erased, shorter = the rest erased,
// longer = cut to the memory size.
bool ReadMemoryFile(const std::filesystem::path& path, std::vector<uint8_t>& memory,
                    std::string* error) {
  std::fill(memory.begin(), memory.end(), 0xFF);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return true;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SetError(error, "cannot read " + path.string());
    return false;
  }
  in.read(reinterpret_cast<char*>(memory.data()), static_cast<std::streamsize>(memory.size()));
  if (in.bad()) {
    SetError(error, "cannot read " + path.string());
    return false;
  }
  return true;
}

}  // namespace

Chip::Chip(const volmar::DeviceRecord& device)
    : device_(device),
      flash_(static_cast<size_t>(device.flashSize), 0xFF),
      eeprom_(static_cast<size_t>(device.eepromSize), 0xFF),
      signature_(device.signature),
      calibration_(static_cast<size_t>(device.calibrationBytes), 0) {
  // Factory calibration values differ per part; these are typical ones for
  // 1, 2, 4 and 8 MHz.
  static const uint8_t kCalibration[4] = {0xA8, 0xA4, 0xA0, 0x9C};
  for (size_t i = 0; i < calibration_.size() && i < 4; ++i) calibration_[i] = kCalibration[i];
}

Chip::~Chip() = default;

void Chip::SetReset(bool active) { reset_ = active; }
void Chip::SetSelect(bool active) { selected_ = active; }
void Chip::ExtraClock() {}
void Chip::PowerCycle() {
  reset_ = false;
  selected_ = false;
  busyLeft_ = 0;
}

void Chip::PauseBetweenPolls() const {
  // 64 polls span about 13 ms: longer than any write cycle of a part that
  // the board polls, short enough for a stuck chip to fail soon.
  if (timing_ == Timing::Strict) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void Chip::Settle(std::chrono::microseconds settle) const {
  if (timing_ != Timing::Strict || settle.count() <= 0) return;
  if (BusyLog* log = BusyLog::Installed()) log->Add(std::chrono::steady_clock::now(), settle, true);
  std::this_thread::sleep_for(settle);
}

bool Chip::DataWrite(Memory memory, uint32_t address, uint8_t value, bool poll,
                     std::chrono::microseconds settle) {
  auto ready = [&] {
    for (int i = 0; i < kBoardPollLimit; ++i) {
      if (i > 0) PauseBetweenPolls();
      Transfer(avr::kPollReady);
      Transfer(0x00);
      Transfer(0x00);
      if ((Transfer(0x00) & 0x01) == 0) return true;
    }
    return false;
  };
  if (poll && !ready()) return false;
  if (memory == Memory::Flash) {
    uint32_t word = address >> 1;
    Transfer((address & 1) ? avr::kLoadProgramHigh : avr::kLoadProgramLow);
    Transfer(static_cast<uint8_t>(word >> 8));
    Transfer(static_cast<uint8_t>(word));
    Transfer(value);
    // A page-mode chip only loaded its page buffer; a byte-mode chip started
    // writing, so the board waits for it here.
    if (device_.pageSize == 0) {
      if (poll) return ready();
      Settle(settle);
    }
  } else {
    Transfer(avr::kWriteEeprom);
    Transfer(static_cast<uint8_t>(address >> 8));
    Transfer(static_cast<uint8_t>(address));
    Transfer(value);
    if (poll) return ready();
    Settle(settle);
  }
  return true;
}

uint8_t Chip::DataRead(Memory memory, uint32_t address) {
  if (memory == Memory::Flash) {
    uint32_t word = address >> 1;
    Transfer((address & 1) ? avr::kReadProgramHigh : avr::kReadProgramLow);
    Transfer(static_cast<uint8_t>(word >> 8));
    Transfer(static_cast<uint8_t>(word));
  } else {
    Transfer(avr::kReadEeprom);
    Transfer(static_cast<uint8_t>(address >> 8));
    Transfer(static_cast<uint8_t>(address));
  }
  return Transfer(0x00);
}

bool Chip::Locked() const { return (lock_ & 0x02) == 0; }

void Chip::Erase() {
  std::fill(flash_.begin(), flash_.end(), 0xFF);
  std::fill(eeprom_.begin(), eeprom_.end(), 0xFF);
  lock_ = 0xFF;
}

bool Chip::SaveState(const std::filesystem::path& dir, std::string* error) const {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    SetError(error, "cannot create " + dir.string() + ": " + ec.message());
    return false;
  }
  if (!WriteFile(dir / "flash.bin", flash_.data(), flash_.size(), error)) return false;
  if (!WriteFile(dir / "eeprom.bin", eeprom_.data(), eeprom_.size(), error)) return false;
  StateFields fields;
  SaveFields(fields);
  std::string text;
  for (const auto& [key, value] : fields) text += key + "=" + value + "\n";
  return WriteFile(dir / "state.txt", text.data(), text.size(), error);
}

bool Chip::LoadState(const std::filesystem::path& dir, std::string* error) {
  if (!ReadMemoryFile(dir / "flash.bin", flash_, error)) return false;
  if (!ReadMemoryFile(dir / "eeprom.bin", eeprom_, error)) return false;
  std::error_code ec;
  std::filesystem::path statePath = dir / "state.txt";
  if (!std::filesystem::exists(statePath, ec)) return true;
  std::ifstream in(statePath);
  if (!in) {
    SetError(error, "cannot read " + statePath.string());
    return false;
  }
  StateFields fields;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      SetError(error, statePath.string() + ":" + std::to_string(number) + ": expected key=value");
      return false;
    }
    fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  // Check the fields of the base before applying any of them.
  for (const char* key : {"signature", "lock", "fuses", "calibration"}) {
    auto it = fields.find(key);
    std::vector<uint8_t> bytes;
    if (it != fields.end() && !ParseHexBytes(it->second, &bytes)) {
      SetError(error, statePath.string() + ": bad value of " + key);
      return false;
    }
  }
  LoadFields(fields);
  return true;
}

void Chip::SaveFields(StateFields& fields) const {
  fields["chip"] = device_.name;
  fields["signature"] = HexBytes(signature_.data(), signature_.size());
  fields["lock"] = HexBytes(&lock_, 1);
  fields["fuses"] = HexBytes(fuses_.data(), fuses_.size());
  fields["calibration"] = HexBytes(calibration_.data(), calibration_.size());
}

void Chip::LoadFields(const StateFields& fields) {
  std::vector<uint8_t> bytes;
  auto get = [&](const char* key) {
    auto it = fields.find(key);
    return it != fields.end() && ParseHexBytes(it->second, &bytes);
  };
  if (get("signature")) {
    for (size_t i = 0; i < signature_.size() && i < bytes.size(); ++i) signature_[i] = bytes[i];
  }
  if (get("lock") && !bytes.empty()) lock_ = bytes[0];
  if (get("fuses")) {
    for (size_t i = 0; i < fuses_.size() && i < bytes.size(); ++i) fuses_[i] = bytes[i];
  }
  if (get("calibration")) {
    for (size_t i = 0; i < calibration_.size() && i < bytes.size(); ++i) calibration_[i] = bytes[i];
  }
}

}  // namespace boardsim
