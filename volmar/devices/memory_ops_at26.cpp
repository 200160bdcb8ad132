// The memory operations of the AT26 SPI Flash: 256-byte pages programmed
// through the board's SPI block command, reads in 512-byte blocks.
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

namespace at26 = opcode::at26;

// ---------------------------------------------------------------------------
// Programming

int QB1ProgramData::SpiFlash(int n) {
  Wire wire(link_);
  constexpr int kPage = 256;
  constexpr int kWriteEnableTries = 3;
  const long long pages = CeilDiv(n, kPage);
  SetupProgress(pages, Text(msg::kProgramCaption), Text(msg::kProgrammingFlash));
  if (!wire.SentThenReply(cmd::kDeselect)) return kResultFailure;
  Wire::Wait(100);
  const uint8_t* data = buffer->Data();
  // Busy polls before the last page's program instruction; more than ten mean
  // the chip may not have taken that page, which is then programmed again.
  // A page is repeated once at most, so a chip that is always slow cannot keep
  // the operation going back and forth between two pages. The last page gets
  // the same check once the others are done, or it could be lost unnoticed.
  int polls = 0;
  long long repeated = -1;
  for (long long k = 0; k < pages || (polls > 10 && k - 1 != repeated); ++k) {
    if (polls > 10 && k - 1 != repeated) {
      --k;
      repeated = k;
    }
    polls = 0;
    const int e = static_cast<int>(k * kPage);
    const int length = std::min(kPage, n - e);
    auto enableWrite = [&] {
      return wire.SentThenReply(cmd::kSelect) && wire.SendReply({cmd::kSpiOut, at26::kWriteEnable}) &&
             wire.SentThenReply(cmd::kDeselect);
    };
    if (!enableWrite()) return kResultFailure;
    for (int enables = 1;;) {
      const int status = ReadSpiFlashStatus(wire);
      if (status < 0) return kResultFailure;
      if ((status & at26::kStatusBusy) == 0) {
        // Write enabled: the next program is accepted.
        if ((status & at26::kStatusWriteEnabled) != 0) break;
        // A chip still busy with the previous page, though its status said
        // ready, ignored the write enable: it would refuse this page without
        // a word. Enable it again once it is really ready.
        if (++enables > kWriteEnableTries) return ConnectionFailure(ui_);
        if (!enableWrite()) return kResultFailure;
        continue;
      }
      if (++polls > kSpiFlashBusyPollLimit) {
        return ConnectionFailure(ui_);
      }
      Wire::Wait(1);
    }
    if (!wire.SentThenReply(cmd::kSelect)) return kResultFailure;
    Wire::Wait(1);
    // A page the board did not take leaves the image unwritten: that is told as
    // a connection error, like a chip that never gets ready.
    const uint16_t blockLength = kPage + 4;
    if (!wire.SendEach({cmd::kSpiBlockOut, static_cast<uint8_t>(blockLength >> 8),
                        static_cast<uint8_t>(blockLength & 0xFF), at26::kPageProgram,
                        static_cast<uint8_t>(e >> 16), static_cast<uint8_t>((e >> 8) & 0xFF),
                        static_cast<uint8_t>(e & 0xFF)})) {
      return ConnectionFailure(ui_, true);
    }
    if (!wire.SendBlock(data + e, length)) return ConnectionFailure(ui_, true);
    if (!wire.SendFill(0xFF, kPage - length)) return ConnectionFailure(ui_, true);
    if (!wire.Ack()) return ConnectionFailure(ui_, true);
    if (!wire.SentThenReply(cmd::kDeselect)) return kResultFailure;
    Wire::Wait(1);
    for (int waited = 0;; ++waited) {
      const int status = ReadSpiFlashStatus(wire);
      if (status < 0) return kResultFailure;
      if ((status & at26::kStatusBusy) == 0) break;
      if (waited >= kSpiFlashBusyPollLimit) {
        return ConnectionFailure(ui_);
      }
      Wire::Wait(1);
    }
    // The page is on the chip once its program cycle has ended.
    SetMarks(*buffer, e, e + length, MarkProgrammed);
    if (CancelRequested()) return kResultCancelled;
    StepProgress(k);
  }
  ui_.Refresh();
  return kResultSuccess;
}

// ---------------------------------------------------------------------------
// Reading and verifying

int QB1ReadData::SpiFlash(int n) {
  Wire wire(link_);
  auto fail = [&] { return ConnectionFailure(ui_, true); };
  constexpr int kBlock = 512;
  const long long blocks = CeilDiv(n, kBlock);
  // The SPI Flash read and verify show the read texts.
  SetupProgress(blocks, Text(msg::kReadCaption), Text(msg::kReadingFlash));
  if (!wire.SentThenReply(cmd::kDeselect) || !wire.SentThenReply(cmd::kSelect)) {
    return kResultFailure;
  }
  // Fast read from address 0 with one dummy byte.
  if (!wire.SendEach({cmd::kSpiBlockOut, 0x00, 0x05, at26::kFastRead, 0x00, 0x00, 0x00, 0x00}) ||
      !wire.Ack()) {
    return fail();
  }
  if (const int stopped = TakeBlocks(wire, n, kBlock); stopped != kResultSuccess) return stopped;
  ui_.Refresh();
  if (!wire.SentThenReply(cmd::kDeselect)) return kResultFailure;
  return kResultSuccess;
}

// ---------------------------------------------------------------------------
// Blank check

int QB1BlankCheck::SpiFlash(const std::string& caption, const std::string& line) {
  Wire wire(link_);
  const int flashSize = device_.flashSize;
  auto fail = [&] { return ConnectionFailure(ui_); };
  // The read sequence of the SPI Flash, every byte compared with 0xFF.
  constexpr int kBlock = 512;
  const long long blocks = CeilDiv(flashSize, kBlock);
  SetupProgress(blocks, caption, line);
  if (!wire.SentThenReply(cmd::kDeselect) || !wire.SentThenReply(cmd::kSelect)) return fail();
  if (!wire.SendEach({cmd::kSpiBlockOut, 0x00, 0x05, at26::kFastRead, 0x00, 0x00, 0x00, 0x00}) ||
      !wire.Ack()) {
    return fail();
  }
  for (long long k = 0; k < blocks; ++k) {
    const long long o = k * kBlock;
    const int length = static_cast<int>(std::min<long long>(kBlock, flashSize - o));
    if (!wire.SendEach({cmd::kSpiBlockIn, static_cast<uint8_t>(length >> 8),
                        static_cast<uint8_t>(length & 0xFF)})) {
      return fail();
    }
    const uint8_t* bytes = wire.Receive(length);
    if (bytes == nullptr) return fail();
    const bool notBlank = std::any_of(bytes, bytes + length, [](uint8_t b) { return b != 0xFF; });
    if (!wire.Ack()) return fail();
    if (notBlank) {
      (void)wire.SentThenReply(cmd::kDeselect);
      return kResultSpecialFailure;
    }
    if (CancelRequested()) {
      (void)wire.SentThenReply(cmd::kDeselect);
      return kResultCancelled;
    }
    StepProgress(k);
  }
  if (!wire.SentThenReply(cmd::kDeselect)) return fail();
  return kResultSuccess;
}

}  // namespace volmar
