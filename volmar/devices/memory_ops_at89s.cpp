// The memory operations of the AT89S chips without pages (AT89S51, AT89S52,
// AT89S2051, AT89S4051): one instruction for every byte. The AT89S8253 takes
// the generic sequences (memory_ops_avr.cpp).
#include "volmar/devices/memory_ops.h"

#include <string>

#include "volmar/chips/catalogue.h"
#include "volmar/chips/chip_instructions.h"
#include "volmar/core/ui.h"
#include "volmar/devices/memory_ops_internal.h"
#include "volmar/devices/memory_ops_wire.h"
#include "volmar/images/memory_buffer.h"
#include "volmar/link/board_protocol.h"
#include "volmar/texts/texts.h"

namespace volmar {

namespace at89s = opcode::at89s;

// ---------------------------------------------------------------------------
// Programming

int QB1ProgramData::At89sByteMode(int n) {
  Wire wire(link_);
  const Memory memory = isFlash ? Memory::Flash : Memory::Eeprom;
  const MemoryDelayOverrides& overrides = OverridesFor(settings_, memory);
  // Without a byte delay override, each programmed byte gets 12 ms.
  const int byteWait = overrides.byteDelay ? overrides.byteDelayMs : 12;
  SetupProgress(n, Text(msg::kProgramCaption),
                Text(isFlash ? msg::kProgrammingFlash : msg::kProgrammingEeprom));
  const uint8_t* data = buffer->Data();
  for (int i = 0; i < n; ++i) {
    // One kSpi4 packet per byte: the instruction, the address split into high and low bytes, then
    // the data. For i = 0x1234 these are 0x12 and 0x34. Any reply value is accepted; only a
    // missing reply fails.
    if (!wire.SendReply({cmd::kSpi4, isFlash ? at89s::kWriteCode : at89s::kWriteEeprom,
                         static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i & 0xFF), data[i]})) {
      return ConnectionFailure(ui_);
    }
    // The mark is set before the cancel check, so a cancelled run still counts the byte just sent
    // as programmed.
    buffer->Marks()[i] = MarkProgrammed;
    if (CancelRequested()) return kResultCancelled;
    // The wait comes after the cancel check, so a cancel takes effect without waiting out the last
    // byte.
    Wire::Wait(byteWait);
    StepProgress(i);
  }
  ui_.Refresh();
  return kResultSuccess;
}

// ---------------------------------------------------------------------------
// Reading and verifying

int QB1ReadData::At89sByteMode(int n, const std::string& caption, const std::string& line) {
  Wire wire(link_);
  const Memory memory = isFlash ? Memory::Flash : Memory::Eeprom;
  auto fail = [&] { return ConnectionFailure(ui_, true); };
  const MemoryDelayOverrides& overrides = OverridesFor(settings_, memory);
  // Reading waits 5 ms per byte by default, less than programming's 12 ms.
  const int byteWait = overrides.byteDelay ? overrides.byteDelayMs : 5;
  // Progress moves once every 64 bytes. n / 64 truncates, so for n = 100 the total is 1, and
  // StepProgress reaches 1 at byte 64.
  SetupProgress(n / 64, caption, line);
  for (int i = 0; i < n; ++i) {
    if (!wire.Send({cmd::kSpi4Read4, isFlash ? at89s::kReadCode : at89s::kReadEeprom,
                    static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i & 0xFF)})) {
      return fail();
    }
    const int value = wire.Reply();
    if (value < 0) return fail();
    // Each byte goes to Take at its own offset, in address order.
    Take(i, static_cast<uint8_t>(value));
    if (CancelRequested()) return kResultCancelled;
    StepProgress(i / 64);
    Wire::Wait(byteWait);
  }
  ui_.Refresh();
  return kResultSuccess;
}

// ---------------------------------------------------------------------------
// Blank check

int QB1BlankCheck::At89sByteMode(const std::string& caption, const std::string& line) {
  Wire wire(link_);
  const int flashSize = device_.flashSize;
  auto fail = [&] { return ConnectionFailure(ui_); };
  // Only code memory is checked, with no wait between bytes, unlike the read.
  SetupProgress(flashSize / 64, caption, line);
  for (int i = 0; i < flashSize; ++i) {
    if (!wire.Send({cmd::kSpi4Read4, at89s::kReadCode, static_cast<uint8_t>(i >> 8),
                    static_cast<uint8_t>(i & 0xFF)})) {
      return fail();
    }
    const int value = wire.Reply();
    if (value < 0) return fail();
    // The first byte that is not 0xFF ends the check with the special failure result, before any
    // cancel check.
    if (value != 0xFF) return kResultSpecialFailure;
    if (CancelRequested()) return kResultCancelled;
    StepProgress(i / 64);
  }
  return kResultSuccess;
}

}  // namespace volmar
