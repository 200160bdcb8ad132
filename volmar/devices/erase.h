// Chip erase for every family, and the block-by-block DataFlash erase that runs
// behind the progress window.
#pragma once

#include <array>
#include <cstdint>

#include "volmar/core/progress.h"
#include "volmar/devices/operation_settings.h"

namespace volmar {

class SerialLink;
class Ui;

// Erases an AT45 DataFlash eight pages (one block) at a time.
// Results: 0 done, 1 cancelled, -1 a reply was missing or wrong (no message).
class QB1ChipErase45 : public Operation {
 public:
  explicit QB1ChipErase45(SerialLink& link);
  int Run() override;

  // --- parameters ---
  int chipSize = 0;   // the record's Flash size in bytes
  int pageSize = 0;   // the record's page size in bytes
  int pageShift = 0;  // the record's page address shift (DeviceRecord::pageShift)

  // Number of block erase instructions sent by the last run.
  int BlocksErased() const { return blocksErased_; }

 private:
  SerialLink& link_;
  int blocksErased_ = 0;
};

struct EraseOutcome {
  // -1 when the erase did not complete (AT45 and AT26 chips always, a chip that
  // is still locked, any failure); 0 after a successful erase of another chip.
  int eraseResult = -1;
  // AVR chips: the signature read after the erase, when it was read.
  bool signatureRead = false;
  std::array<uint8_t, 3> signature{};
};

// The Chip Erase command: status "Erasing device", a connection at 19200, the
// family's erase sequence, and for AVR chips the signature read that follows.
EraseOutcome ChipErase(ChipCommandContext& context);

}  // namespace volmar
