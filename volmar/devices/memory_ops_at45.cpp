// The memory operations of the AT45 DataFlash: pages written through buffer
// 1, continuous array reads, in the page size the chip's status names.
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

namespace at45 = opcode::at45;

// ---------------------------------------------------------------------------
// Programming

int QB1ProgramData::DataFlash(int n, int status) {
  Wire wire(link_);
  const DataFlashGeometry geometry = DataFlashGeometryOf(device_.pageSize, device_.pageShift, status);
  const int page = geometry.pageSize;
  if (page <= 0) return kResultFailure;
  const long long pages = CeilDiv(n, page);
  const int pageDelay = PageDelayMs(device_, settings_, isFlash ? Memory::Flash : Memory::Eeprom);
  SetupProgress(pages, Text(msg::kProgramCaption), Text(msg::kProgrammingFlash));
  if (!wire.SendAck(cmd::kDataFlashDeselect)) return kResultFailure;
  const uint8_t* data = buffer->Data();
  auto writePage = [&](long long k) {
    const int o = static_cast<int>(k * page);
    const int length = std::min(page, n - o);
    if (!wire.SendAck(cmd::kDataFlashSelect)) return false;
    // Buffer 1 write from byte 0, then the page's bytes.
    if (!wire.SendEach({cmd::kSpiBlockOut, 0x00, 0x04, at45::kBuffer1Write, 0x00, 0x00, 0x00}) ||
        !wire.Ack()) {
      return false;
    }
    if (!wire.SendEach({cmd::kSpiBlockOut, static_cast<uint8_t>(page >> 8),
                        static_cast<uint8_t>(page & 0xFF)}) ||
        !wire.SendBlock(data + o, length)) {
      return false;
    }
    if (!wire.SendFill(0xFF, page - length) || !wire.Ack()) return false;
    if (!wire.SendAck(cmd::kDataFlashDeselect)) return false;
    Wire::Wait(5);
    if (!wire.SendAck(cmd::kDataFlashSelect)) return false;
    const long long t = k << geometry.pageShift;
    if (!wire.SendEach({cmd::kSpiBlockOut, 0x00, 0x04, at45::kBuffer1ToPageWithoutErase,
                        static_cast<uint8_t>((t >> 8) & 0xFF), static_cast<uint8_t>(t & 0xFF),
                        0x00}) ||
        !wire.Ack()) {
      return false;
    }
    if (!wire.SendAck(cmd::kDataFlashDeselect)) return false;
    Wire::Wait(pageDelay);
    // The page reaches the chip with the buffer-to-memory program, not before.
    SetMarks(*buffer, o, o + length, MarkProgrammed);
    return true;
  };
  for (long long k = 0; k < pages; ++k) {
    if (!writePage(k)) {
      return ConnectionFailure(ui_, true);
    }
    if (CancelRequested()) return kResultCancelled;
    StepProgress(k);
  }
  // The pages are programmed at a fixed pace, never asking the chip: one
  // that stays busy loses every page after the first while each is
  // acknowledged. Its status must say ready once the last page had its time.
  for (int look = 0;; ++look) {
    const int ready = ReadDataFlashStatus(wire, true);
    if (ready < 0) return ConnectionFailure(ui_, true);
    if (ready & at45::kStatusReady) break;
    if (look >= kDataFlashReadyLooks) {
      SetMarks(*buffer, 0, n, MarkUnread);
      ui_.Refresh();
      return kResultFailure;
    }
    Wire::Wait(10);
  }
  ui_.Refresh();
  return kResultSuccess;
}

// ---------------------------------------------------------------------------
// Reading and verifying

int QB1ReadData::DataFlash(int n, bool verify, const std::string& caption) {
  Wire wire(link_);
  auto fail = [&] { return ConnectionFailure(ui_, true); };
  const int status = ReadDataFlashStatus(wire, true);
  if (status < 0) return kResultFailure;
  const int page = DataFlashGeometryOf(device_.pageSize, device_.pageShift, status).pageSize;
  if (page <= 0) return fail();
  // In the power-of-two page mode the chip ends before the record's size;
  // reading on would wrap around to its first pages.
  const int chipSize = DataFlashChipSize(device_, status);
  chipMemorySize = std::min(chipMemorySize, chipSize);
  n = std::min(n, chipSize);
  const long long pages = CeilDiv(n, page);
  SetupProgress(pages, caption, Text(verify ? msg::kVerifyingFlash : msg::kReadingFlash));
  if (!wire.SendAck(cmd::kDataFlashDeselect) || !wire.SendAck(cmd::kDataFlashSelect)) {
    return fail();
  }
  if (verify) {
    // Continuous array read from address 0, as one block.
    if (!wire.SendEach({cmd::kSpiBlockOut, 0x00, 0x04, at45::kContinuousRead, 0x00, 0x00, 0x00}) ||
        !wire.Ack()) {
      return fail();
    }
  } else {
    if (!wire.SendAck({cmd::kSpiOut, at45::kContinuousRead})) return fail();
    for (int i = 0; i < 3; ++i) {
      if (!wire.SendAck({cmd::kSpiOut, 0x00})) return fail();
    }
    // Above 115200 baud the board acknowledges the array read once more.
    if (wire.BaudRate() > 115200 && !wire.Ack()) return fail();
  }
  if (const int stopped = TakeBlocks(wire, n, page); stopped != kResultSuccess) return stopped;
  if (!verify && !wire.SendAck(cmd::kDataFlashDeselect)) return fail();
  ui_.Refresh();
  return kResultSuccess;
}

// ---------------------------------------------------------------------------
// Blank check

int QB1BlankCheck::DataFlash(const std::string& caption, const std::string& line) {
  Wire wire(link_);
  const int flashSize = device_.flashSize;
  auto fail = [&] { return ConnectionFailure(ui_); };
  const long long pages = CeilDiv(flashSize, device_.pageSize);
  const int status = ReadDataFlashStatus(wire, true);
  if (status < 0) return kResultFailure;
  const int page = DataFlashGeometryOf(device_.pageSize, device_.pageShift, status).pageSize;
  if (page <= 0) return fail();
  SetupProgress(pages, caption, line);
  if (!wire.SendAck(cmd::kDataFlashDeselect2) || !wire.SendAck(cmd::kDataFlashSelect2)) {
    return fail();
  }
  // From address 0, with four don't-care bytes.
  if (!wire.SendEach({cmd::kSpiBlockOut, 0x00, 0x08, at45::kContinuousReadLegacy, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x00, 0x00}) ||
      !wire.Ack()) {
    return fail();
  }
  for (long long k = 0; k < pages; ++k) {
    // The page count comes from the record's page size; with power-of-two
    // pages the last page is still one page, never more than the chip holds.
    const long long offset = k * page;
    const int length = static_cast<int>(std::min<long long>(page, flashSize - offset));
    if (length <= 0) break;
    if (!wire.SendEach({cmd::kSpiBlockIn, static_cast<uint8_t>(length >> 8),
                        static_cast<uint8_t>(length & 0xFF)})) {
      return fail();
    }
    bool notBlank = false;
    int got = 0;
    for (; got < length; ++got) {
      const int value = wire.Reply();
      if (value < 0) break;
      if (value != 0xFF) notBlank = true;
    }
    if (!wire.Ack()) return notBlank ? kResultSpecialFailure : fail();
    if (notBlank) return kResultSpecialFailure;
    if (got < length) return fail();
    if (CancelRequested()) return kResultCancelled;
    StepProgress(k);
  }
  return kResultSuccess;
}

}  // namespace volmar
