// The target chip the simulated board talks to.
//
// The board owns the pins: it drives the chip's reset line (AVR, AT89S) or its
// chip-select line (serial memories) and shifts bytes on SPI. A chip model sees
// only those pins and the bytes, exactly as a real chip would, and keeps real
// memories so that what was programmed can be read back, verified and saved.
//
// One model per programming interface lives in boardsim/chips/*.cpp; MakeChip
// (chip_factory.cpp) picks the model for a catalogue record.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "volmar/chips/catalogue.h"

namespace boardsim {

enum class Memory { Flash, Eeprom };

// How the models keep the time a write or erase takes (boardsim/chips/busy.h):
// strict on the clock, as the parts do, or lenient, counted in the host's
// polls, for tests that record waits instead of sleeping them.
enum class Timing { Strict, Lenient };

// Key/value pairs of a chip's small state file ("state.txt").
using StateFields = std::map<std::string, std::string>;

class Chip {
 public:
  explicit Chip(const volmar::DeviceRecord& device);
  virtual ~Chip();
  Chip(const Chip&) = delete;
  Chip& operator=(const Chip&) = delete;

  const volmar::DeviceRecord& Device() const { return device_; }

  // --- Pins -----------------------------------------------------------------
  // Reset line: active = held in reset (AVR: RESET low, which is where serial
  // programming happens; AT89S: RST high). Leaving reset ends programming mode.
  virtual void SetReset(bool active);
  // Chip select of the serial memories: active = selected (CS low). A falling
  // edge starts an instruction, a rising edge ends it.
  virtual void SetSelect(bool active);
  // One byte out on MOSI; the return value is what the chip drove on MISO
  // during the same eight clocks.
  virtual uint8_t Transfer(uint8_t mosi) = 0;
  // One extra SCK pulse outside a byte (the AVR synchronisation step).
  virtual void ExtraClock();
  // Power off and on: volatile state is lost, memories and bits are kept, and
  // settings that "take effect after a power cycle" take effect.
  virtual void PowerCycle();

  // --- Data commands --------------------------------------------------------
  // What the board shifts for one byte of its block data commands (0x7B/0x3E
  // write, 0x7D/0x3C read) at byte address `address`. The defaults issue the
  // AVR serial-programming instructions (load page / write byte, read byte,
  // EEPROM write/read); other chips override with their own encodings.
  // DataWrite returns false when the chip did not become ready in time with
  // `poll` set (the board then answers 0x1B). Without `poll` the board waits
  // `settle` (the time of its byte delay code) after each byte that starts a
  // write cycle, and nothing else keeps it in step with the chip.
  virtual bool DataWrite(Memory memory, uint32_t address, uint8_t value, bool poll,
                         std::chrono::microseconds settle = {});
  virtual uint8_t DataRead(Memory memory, uint32_t address);

  // --- Contents (for tests, the executable and state files) -----------------
  std::vector<uint8_t>& FlashMemory() { return flash_; }
  std::vector<uint8_t>& EepromMemory() { return eeprom_; }
  const std::vector<uint8_t>& FlashMemory() const { return flash_; }
  const std::vector<uint8_t>& EepromMemory() const { return eeprom_; }

  std::array<uint8_t, 3>& Signature() { return signature_; }
  // Calibration bytes (0, 1 or 4 of them, as the catalogue says).
  std::vector<uint8_t>& Calibration() { return calibration_; }
  // Lock byte as the chip's "read lock bits" instruction returns it
  // (unprogrammed bits read 1).
  uint8_t& LockByte() { return lock_; }
  // Fuse bytes: [0] low, [1] high, [2] extended (unprogrammed bits read 1).
  std::array<uint8_t, 3>& Fuses() { return fuses_; }
  // True while lock bits forbid reading the memories back.
  virtual bool Locked() const;

  // Injected fault: the chip never reports ready after a write or erase, and
  // ignores further writes.
  void SetStuckBusy(bool busy) { stuckBusy_ = busy; }
  bool StuckBusy() const { return stuckBusy_; }
  // Injected fault, a slow chip: after every write or erase it reports busy
  // to the next `polls` ready/status queries and ignores new writes until
  // then (it still completes the work it started).
  void SetBusyPolls(int polls) { busyPolls_ = polls; }
  // Injected fault, a busy bit that lags (used by the AT26 model): after a
  // write or erase the first status read still reports ready, the next
  // `polls` report busy, and new instructions are ignored until then.
  void SetLateBusyPolls(int polls) { lateBusyPolls_ = polls; }
  // The model of busy time (strict unless a test asks for lenient).
  void SetTiming(Timing timing) { timing_ = timing; }
  Timing GetTiming() const { return timing_; }
  // Injected fault: this many programming-enable attempts after a reset fail
  // to synchronise; each ExtraClock brings the chip one step closer.
  void SetSyncSlips(int slips) { syncSlips_ = slips; }

  // Everything erased: memories 0xFF, lock byte unprogrammed.
  virtual void Erase();

  // State files in `dir`: flash.bin and eeprom.bin (raw; missing = erased) and
  // state.txt (key=value lines: signature, lock, fuses, calibration and what a
  // model adds through SaveFields/LoadFields). Return false with `error` set
  // when a file cannot be read or written.
  bool SaveState(const std::filesystem::path& dir, std::string* error = nullptr) const;
  bool LoadState(const std::filesystem::path& dir, std::string* error = nullptr);

 protected:
  // Models call StartBusy() when a write or erase begins and PollBusy() for
  // every ready/status query: true = still busy.
  void StartBusy() { busyLeft_ = busyPolls_; }
  bool PollBusy() {
    if (stuckBusy_) return true;
    if (busyLeft_ > 0) {
      --busyLeft_;
      return true;
    }
    return false;
  }

  // Board-side pacing of DataWrite, on the clock in the strict model only:
  // the pause between two polls of a busy chip, and the byte delay of a
  // board that does not poll.
  static constexpr int kBoardPollLimit = 64;
  void PauseBetweenPolls() const;
  void Settle(std::chrono::microseconds settle) const;

  virtual void SaveFields(StateFields& fields) const;
  virtual void LoadFields(const StateFields& fields);

  const volmar::DeviceRecord& device_;
  std::vector<uint8_t> flash_;
  std::vector<uint8_t> eeprom_;
  std::array<uint8_t, 3> signature_{};
  std::vector<uint8_t> calibration_;
  uint8_t lock_ = 0xFF;
  std::array<uint8_t, 3> fuses_{0xFF, 0xFF, 0xFF};
  bool stuckBusy_ = false;
  int busyPolls_ = 0;
  int lateBusyPolls_ = 0;
  Timing timing_ = Timing::Strict;
  int busyLeft_ = 0;
  int syncSlips_ = 0;
  bool reset_ = false;
  bool selected_ = false;
};

// The model for a catalogue record, chosen in this order: family AT45, family
// AT26, family AT25 (or kind 10), family AT86, kind 4, kind 12, else AVR.
// Never null.
std::unique_ptr<Chip> MakeChip(const volmar::DeviceRecord& device);

// Factories of the individual models, each defined by the file of its model
// in boardsim/chips/.
std::unique_ptr<Chip> MakeAvrChip(const volmar::DeviceRecord& device);        // kind 0
std::unique_ptr<Chip> MakeAt89sChip(const volmar::DeviceRecord& device);      // kind 4
std::unique_ptr<Chip> MakeAt89s8253Chip(const volmar::DeviceRecord& device);  // kind 12
std::unique_ptr<Chip> MakeAt86rf401Chip(const volmar::DeviceRecord& device);
std::unique_ptr<Chip> MakeAt25Chip(const volmar::DeviceRecord& device);
std::unique_ptr<Chip> MakeAt26Chip(const volmar::DeviceRecord& device);
std::unique_ptr<Chip> MakeAt45Chip(const volmar::DeviceRecord& device);

}  // namespace boardsim
