// The memory operations of the AT25 SPI EEPROMs: page by page through the
// board's one-byte SPI commands. Their blank check is the generic one
// (memory_ops_avr.cpp).
#include "volmar/devices/memory_ops.h"

#include <algorithm>

#include "volmar/chips/catalogue.h"
#include "volmar/chips/chip_instructions.h"
#include "volmar/core/ui.h"
#include "volmar/devices/memory_ops_internal.h"
#include "volmar/devices/memory_ops_wire.h"
#include "volmar/images/memory_buffer.h"
#include "volmar/link/board_protocol.h"
#include "volmar/texts/texts.h"

namespace volmar {

namespace at25 = opcode::at25;

// ---------------------------------------------------------------------------
// Programming

int QB1ProgramData::SpiEeprom(int n) {
  Wire wire(link_);
  const int page = device_.pageSize;
  if (page <= 0) return kResultFailure;
  const long long pages = CeilDiv(n, page);
  SetupProgress(pages, Text(msg::kProgramCaption), Text(msg::kProgrammingEeprom));
  if (!wire.SendAck(cmd::kSelect)) return kResultFailure;
  Wire::Wait(5);
  if (!wire.SendAck(cmd::kDeselect)) return kResultFailure;
  Wire::Wait(5);
  const uint8_t* data = buffer->Data();
  auto writePage = [&](int o, int length) {
    if (!wire.SendAck(cmd::kSelect) || !wire.SendAck({cmd::kSpiOut, at25::kWriteEnable}) ||
        !wire.SendAck(cmd::kDeselect)) {
      return false;
    }
    if (!wire.SendAck(cmd::kSelect) || !wire.SendAck({cmd::kSpiOut, at25::kWrite}) ||
        !wire.SendAck({cmd::kSpiOut, static_cast<uint8_t>(o >> 8)}) ||
        !wire.SendAck({cmd::kSpiOut, static_cast<uint8_t>(o & 0xFF)})) {
      return false;
    }
    for (int i = o; i < o + length; ++i) {
      if (!wire.SendAck({cmd::kSpiOut, data[i]})) return false;
    }
    if (!wire.SendAck(cmd::kDeselect)) return false;
    // The deselect starts the page's write cycle, during which the part
    // ignores everything but a status read: wait for its end, or the next
    // page's write enable would be lost with that page.
    for (int polls = 0;; ++polls) {
      const int status = ReadSpiFlashStatus(wire);
      if (status < 0 || polls >= kSpiFlashBusyPollLimit) return false;
      if ((status & at25::kStatusBusy) == 0) break;
      Wire::Wait(1);
    }
    // Only now does the part hold the page: bytes shifted in before a
    // connection loss never reach the array.
    SetMarks(*buffer, o, o + length, MarkProgrammed);
    return wire.SendAck(cmd::kSelect) && wire.SendAck({cmd::kSpiOut, at25::kWriteDisable}) &&
           wire.SendAck(cmd::kDeselect);
  };
  for (long long k = 0; k < pages; ++k) {
    const int o = static_cast<int>(k * page);
    if (!writePage(o, std::min(page, n - o))) {
      return ConnectionFailure(ui_, true);
    }
    if (CancelRequested()) return kResultCancelled;
    StepProgress(k);
  }
  Wire::Wait(150);
  if (!wire.SendAck(cmd::kLeaveProgramming)) return kResultFailure;
  ui_.Refresh();
  return kResultSuccess;
}

// ---------------------------------------------------------------------------
// Reading and verifying

int QB1ReadData::SpiEeprom(int n, bool verify, const std::string& caption) {
  Wire wire(link_);
  auto fail = [&] { return ConnectionFailure(ui_, true); };
  const int page = device_.pageSize;
  if (page <= 0) return fail();
  const long long pages = CeilDiv(n, page);
  SetupProgress(pages, caption, Text(verify ? msg::kVerifyingEepromLine : msg::kReadingEeprom));
  if (!wire.SendAck(cmd::kSelect)) return fail();
  Wire::Wait(5);
  if (!wire.SendAck(cmd::kDeselect)) return fail();
  Wire::Wait(5);
  for (long long k = 0; k < pages; ++k) {
    const int o = static_cast<int>(k * page);
    const int length = std::min(page, n - o);
    if (!wire.SendAck(cmd::kSelect) || !wire.SendAck({cmd::kSpiOut, at25::kRead}) ||
        !wire.SendAck({cmd::kSpiOut, static_cast<uint8_t>(o >> 8)}) ||
        !wire.SendAck({cmd::kSpiOut, static_cast<uint8_t>(o & 0xFF)})) {
      return fail();
    }
    int got = 0;
    for (; got < length; ++got) {
      if (!wire.Send(cmd::kSpiIn)) break;
      const int value = wire.Reply();
      if (value < 0) break;
      Take(o + got, static_cast<uint8_t>(value));
    }
    if (got < length) return fail();
    if (!wire.SendAck(cmd::kDeselect)) return fail();
    if (CancelRequested()) return kResultCancelled;
    StepProgress(k);
  }
  Wire::Wait(150);
  if (!wire.SendAck(cmd::kLeaveProgramming)) return fail();
  ui_.Refresh();
  return kResultSuccess;
}

}  // namespace volmar
