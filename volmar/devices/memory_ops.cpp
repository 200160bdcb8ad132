#include "volmar/devices/memory_ops.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "volmar/chips/catalogue.h"
#include "volmar/core/ui.h"
#include "volmar/devices/memory_ops_wire.h"
#include "volmar/images/memory_buffer.h"
#include "volmar/link/serial_link.h"
#include "volmar/texts/texts.h"

namespace volmar {

namespace {

// Message-table keys of the progress texts.

long long CeilDiv(long long a, long long b) { return b > 0 ? (a + b - 1) / b : 0; }

// The board stopped answering as the sequence expects: told as a connection
// error (after a refresh of the view where the sequence marked bytes), and the
// operation fails.
int ConnectionFailure(Ui& ui, bool refreshView = false) {
  if (refreshView) ui.Refresh();
  ShowNotice(ui, Text(msg::kConnectionError));
  return kResultFailure;
}

void SetMarks(CMemoryBuffer& buffer, int from, int to, ByteMark mark) {
  ByteMark* marks = buffer.Marks();
  to = std::min(to, buffer.Size());
  for (int i = std::max(from, 0); i < to; ++i) marks[i] = mark;
}

}  // namespace

// ---------------------------------------------------------------------------

MemoryOperation::MemoryOperation(Ui& ui, const DeviceRecord& device,
                                 const OperationSettings& settings)
    : MemoryOperation(ui, device, settings, Link()) {}

MemoryOperation::MemoryOperation(Ui& ui, const DeviceRecord& device,
                                 const OperationSettings& settings, SerialLink& link)
    : ui_(ui), device_(device), settings_(settings), link_(link) {}

int MemoryOperation::ProcessedBytes() const {
  if (buffer == nullptr) return 0;
  return std::min(buffer->Size(), chipMemorySize);
}

// ---------------------------------------------------------------------------
// Programming

int QB1ProgramData::Run() {
  if (buffer == nullptr) return kResultFailure;
  buffer->SetMarks(MarkUnread);
  // A DataFlash holds less in the power-of-two page mode than its record says:
  // its status comes first, so that the size question and the page count
  // follow the mode the chip is in.
  int dataFlashStatus = -1;
  if (SequenceOf(device_) == SequenceFamily::AT45) {
    Wire wire(link_);
    dataFlashStatus = ReadDataFlashStatus(wire, true);
    if (dataFlashStatus < 0) return kResultFailure;
    chipMemorySize = std::min(chipMemorySize, DataFlashChipSize(device_, dataFlashStatus));
  }
  if (chipMemorySize < buffer->Size()) {
    MessageBox box;
    box.text = Textf(msg::kOnlyFirstBytesProcessed, chipMemorySize, isFlash ? "Flash" : "Eeprom");
    box.caption = Text(kTextProgrammerVolmar);
    box.icon = Icon::Question;
    box.buttons = Buttons::OkCancel;
    box.defaultAnswer = Answer::Ok;
    if (ui_.Message(box) != Answer::Ok) {
      // The chip is not touched; the caller reports this as a cancellation.
      Cancel();
      return kResultCancelled;
    }
  }
  // Only what fits the chip is sent, whatever the family: bytes past the chip's
  // end would wrap around to its start in the serial memories.
  const int n = ProcessedBytes();
  switch (SequenceOf(device_)) {
    case SequenceFamily::AT45:
      return DataFlash(n, dataFlashStatus);
    case SequenceFamily::AT26:
      return SpiFlash(n);
    case SequenceFamily::At89sByteMode:
      return ChipTookTheData(At89sByteMode(n), n);
    case SequenceFamily::SpiEeprom:
      return SpiEeprom(n);
    case SequenceFamily::Generic:
      break;
  }
  return ChipTookTheData(Generic(n), n);
}

// Without polling (and in the AT89S byte mode, which never polls) the board
// writes at its fixed pace and never learns whether
// the chip took a byte: a chip that stays busy, is locked or was not erased
// over old data loses the rest of the image while every chunk is
// acknowledged. The last byte of the image that is not 0xFF is read back with
// the chip's own read instruction; when the chip does not hold it, the
// programming failed and no byte is claimed as programmed. Nor is any when
// the sequence breaks off before that check: an acknowledged write is no
// proof that the chip took the byte (a cancel keeps the marks, to show how
// far the operator let it go).
int QB1ProgramData::ChipTookTheData(int result, int n) {
  // With polling the board asks the chip after every write; the AT89S byte
  // mode never asks, whatever the setting.
  const bool boardPolls = settings_.polling && SequenceOf(device_) == SequenceFamily::Generic;
  if (boardPolls || result == kResultCancelled || result == kResultCancelAfterEnd) return result;
  // The view shows the marks taken back before any box about the failure.
  auto unclaim = [&] {
    SetMarks(*buffer, 0, n, MarkUnread);
    ui_.Refresh();
  };
  auto connectionLost = [&] {
    unclaim();
    return ConnectionFailure(ui_);
  };
  if (result != kResultSuccess) {
    unclaim();
    return result;
  }
  const uint8_t* data = buffer->Data();
  int last = n - 1;
  while (last >= 0 && data[last] == 0xFF) --last;
  if (last < 0) return result;

  Wire wire(link_);
  // AVR Flash is read by words (0x20 low byte, 0x28 high byte); the AT89S
  // parts and every EEPROM by bytes.
  const bool words = isFlash && device_.kind == kKindAvr;
  const int address = words ? last >> 1 : last;
  const uint8_t op = !isFlash ? 0xA0 : (words && (last & 1)) ? 0x28 : 0x20;
  // The last page's write cycle may still be running: a few looks before
  // the chip counts as not holding the byte.
  constexpr int kLooks = 3;
  for (int look = 0; look < kLooks; ++look) {
    if (look > 0) Wire::Wait(10);
    if (words && address > 0xFFFF) {
      if (!wire.Send({0x34, 0x4D, 0x00, static_cast<uint8_t>(address >> 16), 0x00})) {
        return connectionLost();
      }
      (void)wire.Reply();
    }
    if (!wire.Send({0x35, op, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)})) {
      return connectionLost();
    }
    const int value = wire.Reply();
    if (value < 0) return connectionLost();
    if (value == data[last]) return result;
  }
  unclaim();
  return kResultFailure;
}

int QB1ProgramData::Generic(int n) {
  Wire wire(link_);
  const Memory memory = isFlash ? Memory::Flash : Memory::Eeprom;
  auto fail = [&] { return ConnectionFailure(ui_); };
  if (!wire.SendAck({0x57, ByteDelayCode(device_, settings_, memory, Direction::Write)})) {
    return fail();
  }
  const uint8_t* data = buffer->Data();

  if (isFlash && device_.pageSize != 0) {
    // Page mode: whole pages of B bytes, each sent in four quarters and then
    // written with the chip's own page-write instruction.
    const int pageBytes = 2 * device_.pageSize;
    const int quarter = pageBytes / 4;
    const int pageDelay = PageDelayMs(device_, settings_, memory);
    SetupProgress(n / pageBytes, Text(msg::kProgramCaption), Text(msg::kProgrammingFlash));
    if (!wire.SendAck({0x3A, 0x00, 0x00})) return fail();
    std::vector<uint8_t> page(static_cast<size_t>(pageBytes));
    const long long pages = CeilDiv(n, pageBytes);
    for (long long k = 0; k < pages; ++k) {
      const int a = static_cast<int>(k * pageBytes);
      const int length = std::min(pageBytes, n - a);
      std::fill(page.begin(), page.end(), 0xFF);
      std::memcpy(page.data(), data + a, static_cast<size_t>(length));
      const bool blank = std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0xFF; });
      if (!blank) {
        for (int q = 0; q < 4; ++q) {
          std::vector<uint8_t> chunk;
          chunk.reserve(static_cast<size_t>(quarter) + 2);
          chunk.push_back(dataCommand);
          chunk.push_back(static_cast<uint8_t>(quarter));
          chunk.insert(chunk.end(), page.begin() + q * quarter, page.begin() + (q + 1) * quarter);
          if (!wire.SendBlock(chunk.data(), static_cast<int>(chunk.size()))) return fail();
          const int reply = wire.Reply();
          if (reply != kAck) {
            ShowNotice(ui_, Text(msg::kConnectionError));
            return reply == 0x1B ? kResultSpecialFailure : kResultFailure;
          }
        }
        // Load extended address (the reply is not examined), then write the page.
        if (!wire.Send({0x34, 0x4D, 0x00, static_cast<uint8_t>(a >> 17), 0x00})) return fail();
        (void)wire.Reply();
        if (!wire.Send({0x34, 0x4C, static_cast<uint8_t>(a >> 9), static_cast<uint8_t>(a >> 1),
                        0x00})) {
          return fail();
        }
        const int reply = wire.Reply();
        Wire::Wait(pageDelay);
        if (reply != kAck) return fail();
      }
      SetMarks(*buffer, a, a + length, MarkProgrammed);
      if (CancelRequested()) return kResultCancelled;
      Wire::Wait(settings_.pageWriteDelayMs);
      StepProgress(k);
    }
  } else {
    // Chunk mode: the board writes 64-byte chunks one after the other.
    SetupProgress(n / 64, Text(msg::kProgramCaption),
                  Text(isFlash ? msg::kProgrammingFlash : msg::kProgrammingEeprom));
    const long long chunks = CeilDiv(n, 64);
    std::vector<uint8_t> chunk;
    for (long long j = 0; j < chunks; ++j) {
      const int a = static_cast<int>(j * 64);
      const int m = std::min(64, n - a);
      chunk.assign({dataCommand, static_cast<uint8_t>(m)});
      chunk.insert(chunk.end(), data + a, data + a + m);
      if (!wire.SendBlock(chunk.data(), static_cast<int>(chunk.size()))) return fail();
      const int reply = wire.Reply();
      if (reply == 0x1B) return kResultSpecialFailure;
      if (reply != kAck) return fail();
      SetMarks(*buffer, a, a + m, MarkProgrammed);
      if (CancelRequested()) return kResultCancelled;
      Wire::Wait(settings_.pageWriteDelayMs);
      StepProgress(j);
    }
  }
  ui_.Refresh();
  return kResultSuccess;
}

int QB1ProgramData::At89sByteMode(int n) {
  Wire wire(link_);
  const Memory memory = isFlash ? Memory::Flash : Memory::Eeprom;
  const MemoryDelayOverrides& overrides = OverridesFor(settings_, memory);
  const int byteWait = overrides.byteDelay ? overrides.byteDelayMs : 12;
  SetupProgress(n, Text(msg::kProgramCaption),
                Text(isFlash ? msg::kProgrammingFlash : msg::kProgrammingEeprom));
  const uint8_t* data = buffer->Data();
  for (int i = 0; i < n; ++i) {
    if (!wire.SendReply({0x34, static_cast<uint8_t>(isFlash ? 0x40 : 0xC0),
                         static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i & 0xFF), data[i]})) {
      return ConnectionFailure(ui_);
    }
    buffer->Marks()[i] = MarkProgrammed;
    if (CancelRequested()) return kResultCancelled;
    Wire::Wait(byteWait);
    StepProgress(i);
  }
  ui_.Refresh();
  return kResultSuccess;
}

int QB1ProgramData::SpiEeprom(int n) {
  Wire wire(link_);
  const int page = device_.pageSize;
  if (page <= 0) return kResultFailure;
  const long long pages = CeilDiv(n, page);
  SetupProgress(pages, Text(msg::kProgramCaption), Text(msg::kProgrammingEeprom));
  if (!wire.SendAck(0x39)) return kResultFailure;
  Wire::Wait(5);
  if (!wire.SendAck(0x38)) return kResultFailure;
  Wire::Wait(5);
  const uint8_t* data = buffer->Data();
  auto writePage = [&](int o, int length) {
    if (!wire.SendAck(0x39) || !wire.SendAck({0x36, 0x06}) || !wire.SendAck(0x38)) return false;
    if (!wire.SendAck(0x39) || !wire.SendAck({0x36, 0x02}) ||
        !wire.SendAck({0x36, static_cast<uint8_t>(o >> 8)}) ||
        !wire.SendAck({0x36, static_cast<uint8_t>(o & 0xFF)})) {
      return false;
    }
    for (int i = o; i < o + length; ++i) {
      if (!wire.SendAck({0x36, data[i]})) return false;
    }
    if (!wire.SendAck(0x38)) return false;
    // The deselect starts the page's write cycle, during which the part
    // ignores everything but a status read: wait for its end, or the next
    // page's write enable would be lost with that page.
    for (int polls = 0;; ++polls) {
      const int status = ReadSpiFlashStatus(wire);
      if (status < 0 || polls >= kSpiFlashBusyPollLimit) return false;
      if ((status & 1) == 0) break;
      Wire::Wait(1);
    }
    // Only now does the part hold the page: bytes shifted in before a
    // connection loss never reach the array.
    SetMarks(*buffer, o, o + length, MarkProgrammed);
    return wire.SendAck(0x39) && wire.SendAck({0x36, 0x04}) && wire.SendAck(0x38);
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
  if (!wire.SendAck(0x2D)) return kResultFailure;
  ui_.Refresh();
  return kResultSuccess;
}

int QB1ProgramData::SpiFlash(int n) {
  Wire wire(link_);
  constexpr int kPage = 256;
  constexpr int kWriteEnableLatch = 0x02;  // status bit: the next program is accepted
  constexpr int kWriteEnableTries = 3;
  const long long pages = CeilDiv(n, kPage);
  SetupProgress(pages, Text(msg::kProgramCaption), Text(msg::kProgrammingFlash));
  if (!wire.SentThenReply(0x38)) return kResultFailure;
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
      return wire.SentThenReply(0x39) && wire.SendReply({0x36, 0x06}) && wire.SentThenReply(0x38);
    };
    if (!enableWrite()) return kResultFailure;
    for (int enables = 1;;) {
      const int status = ReadSpiFlashStatus(wire);
      if (status < 0) return kResultFailure;
      if ((status & 1) == 0) {
        if ((status & kWriteEnableLatch) != 0) break;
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
    if (!wire.SentThenReply(0x39)) return kResultFailure;
    Wire::Wait(1);
    // A page the board did not take leaves the image unwritten: that is told as
    // a connection error, like a chip that never gets ready.
    const uint16_t blockLength = kPage + 4;
    if (!wire.SendEach({0x30, static_cast<uint8_t>(blockLength >> 8),
                        static_cast<uint8_t>(blockLength & 0xFF), 0x02,
                        static_cast<uint8_t>(e >> 16), static_cast<uint8_t>((e >> 8) & 0xFF),
                        static_cast<uint8_t>(e & 0xFF)})) {
      return ConnectionFailure(ui_, true);
    }
    if (!wire.SendBlock(data + e, length)) return ConnectionFailure(ui_, true);
    if (!wire.SendFill(0xFF, kPage - length)) return ConnectionFailure(ui_, true);
    if (!wire.Ack()) return ConnectionFailure(ui_, true);
    if (!wire.SentThenReply(0x38)) return kResultFailure;
    Wire::Wait(1);
    for (int waited = 0;; ++waited) {
      const int status = ReadSpiFlashStatus(wire);
      if (status < 0) return kResultFailure;
      if ((status & 1) == 0) break;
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

int QB1ProgramData::DataFlash(int n, int status) {
  Wire wire(link_);
  const DataFlashGeometry geometry =
      DataFlashGeometryOf(device_.pageSize, device_.eepromSize, status);
  const int page = geometry.pageSize;
  if (page <= 0) return kResultFailure;
  const long long pages = CeilDiv(n, page);
  const int pageDelay = PageDelayMs(device_, settings_, isFlash ? Memory::Flash : Memory::Eeprom);
  SetupProgress(pages, Text(msg::kProgramCaption), Text(msg::kProgrammingFlash));
  if (!wire.SendAck(0x55)) return kResultFailure;
  const uint8_t* data = buffer->Data();
  auto writePage = [&](long long k) {
    const int o = static_cast<int>(k * page);
    const int length = std::min(page, n - o);
    if (!wire.SendAck(0x4C)) return false;
    // Buffer 1 write from byte 0.
    if (!wire.SendEach({0x30, 0x00, 0x04, 0x84, 0x00, 0x00, 0x00}) || !wire.Ack()) return false;
    if (!wire.SendEach({0x30, static_cast<uint8_t>(page >> 8), static_cast<uint8_t>(page & 0xFF)}) ||
        !wire.SendBlock(data + o, length)) {
      return false;
    }
    if (!wire.SendFill(0xFF, page - length) || !wire.Ack()) return false;
    if (!wire.SendAck(0x55)) return false;
    Wire::Wait(5);
    if (!wire.SendAck(0x4C)) return false;
    // Buffer 1 to main memory page program without erase.
    const long long t = k << geometry.pageShift;
    if (!wire.SendEach({0x30, 0x00, 0x04, 0x88, static_cast<uint8_t>((t >> 8) & 0xFF),
                        static_cast<uint8_t>(t & 0xFF), 0x00}) ||
        !wire.Ack()) {
      return false;
    }
    if (!wire.SendAck(0x55)) return false;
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
    if (ready & 0x80) break;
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

int QB1ReadData::Run() {
  if (buffer == nullptr) return kResultFailure;
  return NothingLeftOver(RunSequence(buffer->Size(), false), buffer->Size());
}

// Junk on the line before a reply makes the host take it for the chip's
// bytes and every byte after it one place late; the last reply's tail is
// then left over. The bytes taken cannot be trusted: none stays marked.
int QB1ReadData::NothingLeftOver(int result, int n) {
  if (result != kResultSuccess) return result;
  Wire wire(link_);
  if (!wire.LeftOver()) return result;
  SetMarks(*buffer, 0, n, MarkUnread);
  return ConnectionFailure(ui_, true);
}

void QB1ReadData::Take(int offset, uint8_t value) {
  buffer->Data()[offset] = value;
  buffer->Marks()[offset] = MarkRead;
}

int QB1VerifyData::Run() {
  if (buffer == nullptr) return kResultFailure;
  buffer->SetMarks(MarkUnread);
  return NothingLeftOver(RunSequence(ProcessedBytes(), true), ProcessedBytes());
}

void QB1VerifyData::Take(int offset, uint8_t value) {
  if (buffer->Data()[offset] == value) {
    buffer->Marks()[offset] = MarkVerified;
    return;
  }
  buffer->Marks()[offset] = MarkUnread;
  allEqual = false;
  if (firstMismatch == -1) firstMismatch = offset;
}

int QB1ReadData::RunSequence(int n, bool verify) {
  Wire wire(link_);
  const Memory memory = isFlash ? Memory::Flash : Memory::Eeprom;
  const std::string caption = Text(verify ? msg::kVerifyCaption : msg::kReadCaption);
  const std::string line =
      Text(verify ? (isFlash ? msg::kVerifyingFlash : msg::kVerifyingEepromLine)
                  : (isFlash ? msg::kReadingFlash : msg::kReadingEeprom));
  auto fail = [&] { return ConnectionFailure(ui_, true); };

  switch (SequenceOf(device_)) {
    case SequenceFamily::Generic: {
      SetupProgress(n / 64, caption, line);
      if (!wire.SendAck({0x57, ByteDelayCode(device_, settings_, memory, Direction::Read)})) {
        return fail();
      }
      const long long blocks = CeilDiv(n, 64);
      for (long long j = 0; j < blocks; ++j) {
        const int a = static_cast<int>(j * 64);
        const int m = std::min(64, n - a);
        if (!wire.Send({0x34, 0x4D, 0x00, static_cast<uint8_t>(a >> 17), 0x00})) return fail();
        (void)wire.Reply();
        if (!wire.Send({dataCommand, static_cast<uint8_t>(m)})) return fail();
        const uint8_t* bytes = wire.Receive(m);
        if (bytes == nullptr) return fail();
        for (int i = 0; i < m; ++i) Take(a + i, bytes[i]);
        if (CancelRequested()) return kResultCancelled;
        Wire::Wait(settings_.pageReadDelayMs);
        StepProgress(j);
      }
      break;
    }

    case SequenceFamily::At89sByteMode: {
      const MemoryDelayOverrides& overrides = OverridesFor(settings_, memory);
      const int byteWait = overrides.byteDelay ? overrides.byteDelayMs : 5;
      SetupProgress(n / 64, caption, line);
      for (int i = 0; i < n; ++i) {
        if (!wire.Send({0x35, static_cast<uint8_t>(isFlash ? 0x20 : 0xA0),
                        static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i & 0xFF)})) {
          return fail();
        }
        const int value = wire.Reply();
        if (value < 0) return fail();
        Take(i, static_cast<uint8_t>(value));
        if (CancelRequested()) return kResultCancelled;
        StepProgress(i / 64);
        Wire::Wait(byteWait);
      }
      break;
    }

    case SequenceFamily::SpiEeprom: {
      const int page = device_.pageSize;
      if (page <= 0) return fail();
      const long long pages = CeilDiv(n, page);
      SetupProgress(pages, caption, Text(verify ? msg::kVerifyingEepromLine : msg::kReadingEeprom));
      if (!wire.SendAck(0x39)) return fail();
      Wire::Wait(5);
      if (!wire.SendAck(0x38)) return fail();
      Wire::Wait(5);
      for (long long k = 0; k < pages; ++k) {
        const int o = static_cast<int>(k * page);
        const int length = std::min(page, n - o);
        if (!wire.SendAck(0x39) || !wire.SendAck({0x36, 0x03}) ||
            !wire.SendAck({0x36, static_cast<uint8_t>(o >> 8)}) ||
            !wire.SendAck({0x36, static_cast<uint8_t>(o & 0xFF)})) {
          return fail();
        }
        int got = 0;
        for (; got < length; ++got) {
          if (!wire.Send(0x37)) break;
          const int value = wire.Reply();
          if (value < 0) break;
          Take(o + got, static_cast<uint8_t>(value));
        }
        if (got < length) return fail();
        if (!wire.SendAck(0x38)) return fail();
        if (CancelRequested()) return kResultCancelled;
        StepProgress(k);
      }
      Wire::Wait(150);
      if (!wire.SendAck(0x2D)) return fail();
      break;
    }

    case SequenceFamily::AT26: {
      constexpr int kBlock = 512;
      const long long blocks = CeilDiv(n, kBlock);
      // The SPI Flash read and verify show the read texts.
      SetupProgress(blocks, Text(msg::kReadCaption), Text(msg::kReadingFlash));
      if (!wire.SentThenReply(0x38) || !wire.SentThenReply(0x39)) return kResultFailure;
      // Fast read from address 0 with one dummy byte.
      if (!wire.SendEach({0x30, 0x00, 0x05, 0x0B, 0x00, 0x00, 0x00, 0x00}) || !wire.Ack()) {
        return fail();
      }
      for (long long k = 0; k < blocks; ++k) {
        const int o = static_cast<int>(k * kBlock);
        const int length = std::min(kBlock, n - o);
        if (!wire.SendEach({0x31, static_cast<uint8_t>(length >> 8),
                            static_cast<uint8_t>(length & 0xFF)})) {
          return fail();
        }
        // A block that stalls keeps the bytes that did arrive.
        const uint8_t* bytes = nullptr;
        const int got = wire.ReceiveSome(length, &bytes);
        for (int i = 0; i < got; ++i) Take(o + i, bytes[i]);
        if (got < length || !wire.Ack()) return fail();
        if (CancelRequested()) return kResultCancelled;
        StepProgress(k);
      }
      ui_.Refresh();
      if (!wire.SentThenReply(0x38)) return kResultFailure;
      return kResultSuccess;
    }

    case SequenceFamily::AT45: {
      const int status = ReadDataFlashStatus(wire, true);
      if (status < 0) return kResultFailure;
      const int page = DataFlashGeometryOf(device_.pageSize, device_.eepromSize, status).pageSize;
      if (page <= 0) return fail();
      // In the power-of-two page mode the chip ends before the record's size;
      // reading on would wrap around to its first pages.
      const int chipSize = DataFlashChipSize(device_, status);
      chipMemorySize = std::min(chipMemorySize, chipSize);
      n = std::min(n, chipSize);
      const long long pages = CeilDiv(n, page);
      SetupProgress(pages, caption, Text(verify ? msg::kVerifyingFlash : msg::kReadingFlash));
      if (!wire.SendAck(0x55) || !wire.SendAck(0x4C)) return fail();
      if (verify) {
        // Continuous array read from address 0, as one block.
        if (!wire.SendEach({0x30, 0x00, 0x04, 0x03, 0x00, 0x00, 0x00}) || !wire.Ack()) {
          return fail();
        }
      } else {
        if (!wire.SendAck({0x36, 0x03})) return fail();
        for (int i = 0; i < 3; ++i) {
          if (!wire.SendAck({0x36, 0x00})) return fail();
        }
        // Above 115200 baud the board acknowledges the array read once more.
        if (wire.BaudRate() > 115200 && !wire.Ack()) return fail();
      }
      for (long long k = 0; k < pages; ++k) {
        const int o = static_cast<int>(k * page);
        const int length = std::min(page, n - o);
        if (!wire.SendEach({0x31, static_cast<uint8_t>(length >> 8),
                            static_cast<uint8_t>(length & 0xFF)})) {
          return fail();
        }
        const uint8_t* bytes = nullptr;
        const int got = wire.ReceiveSome(length, &bytes);
        for (int i = 0; i < got; ++i) Take(o + i, bytes[i]);
        if (got < length || !wire.Ack()) return fail();
        if (CancelRequested()) return kResultCancelled;
        StepProgress(k);
      }
      if (!verify && !wire.SendAck(0x55)) return fail();
      break;
    }
  }
  ui_.Refresh();
  return kResultSuccess;
}

// ---------------------------------------------------------------------------
// Blank check

QB1BlankCheck::QB1BlankCheck(Ui& ui, const DeviceRecord& device, const OperationSettings& settings)
    : MemoryOperation(ui, device, settings) {}

QB1BlankCheck::QB1BlankCheck(Ui& ui, const DeviceRecord& device, const OperationSettings& settings,
                             SerialLink& link)
    : MemoryOperation(ui, device, settings, link) {}

int QB1BlankCheck::Run() {
  Wire wire(link_);
  const int flashSize = device_.flashSize;
  auto fail = [&] { return ConnectionFailure(ui_); };
  const std::string caption = Text(msg::kBlankCheckCaption);
  const std::string line = Text(msg::kCheckingFlash);

  switch (BlankCheckSequenceOf(device_)) {
    case SequenceFamily::At89sByteMode: {
      SetupProgress(flashSize / 64, caption, line);
      for (int i = 0; i < flashSize; ++i) {
        if (!wire.Send({0x35, 0x20, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i & 0xFF)})) {
          return fail();
        }
        const int value = wire.Reply();
        if (value < 0) return fail();
        if (value != 0xFF) return kResultSpecialFailure;
        if (CancelRequested()) return kResultCancelled;
        StepProgress(i / 64);
      }
      return kResultSuccess;
    }

    case SequenceFamily::AT45: {
      const long long pages = CeilDiv(flashSize, device_.pageSize);
      const int status = ReadDataFlashStatus(wire, true);
      if (status < 0) return kResultFailure;
      const int page = DataFlashGeometryOf(device_.pageSize, device_.eepromSize, status).pageSize;
      if (page <= 0) return fail();
      SetupProgress(pages, caption, line);
      if (!wire.SendAck(0x6B) || !wire.SendAck(0x6C)) return fail();
      // Legacy continuous array read with four don't-care bytes.
      if (!wire.SendEach({0x30, 0x00, 0x08, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}) ||
          !wire.Ack()) {
        return fail();
      }
      for (long long k = 0; k < pages; ++k) {
        // The page count comes from the record's page size; with power-of-two
        // pages the last page is still one page, never more than the chip holds.
        const long long offset = k * page;
        const int length = static_cast<int>(std::min<long long>(page, flashSize - offset));
        if (length <= 0) break;
        if (!wire.SendEach({0x31, static_cast<uint8_t>(length >> 8),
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

    case SequenceFamily::AT26: {
      // The read sequence of the SPI Flash, every byte compared with 0xFF.
      constexpr int kBlock = 512;
      const long long blocks = CeilDiv(flashSize, kBlock);
      SetupProgress(blocks, caption, line);
      if (!wire.SentThenReply(0x38) || !wire.SentThenReply(0x39)) return fail();
      if (!wire.SendEach({0x30, 0x00, 0x05, 0x0B, 0x00, 0x00, 0x00, 0x00}) || !wire.Ack()) {
        return fail();
      }
      for (long long k = 0; k < blocks; ++k) {
        const long long o = k * kBlock;
        const int length = static_cast<int>(std::min<long long>(kBlock, flashSize - o));
        if (!wire.SendEach({0x31, static_cast<uint8_t>(length >> 8),
                            static_cast<uint8_t>(length & 0xFF)})) {
          return fail();
        }
        const uint8_t* bytes = wire.Receive(length);
        if (bytes == nullptr) return fail();
        const bool notBlank = std::any_of(bytes, bytes + length, [](uint8_t b) { return b != 0xFF; });
        if (!wire.Ack()) return fail();
        if (notBlank) {
          (void)wire.SentThenReply(0x38);
          return kResultSpecialFailure;
        }
        if (CancelRequested()) {
          (void)wire.SentThenReply(0x38);
          return kResultCancelled;
        }
        StepProgress(k);
      }
      if (!wire.SentThenReply(0x38)) return fail();
      return kResultSuccess;
    }

    default: {
      const Memory memory = Memory::Flash;
      SetupProgress(flashSize / 64, caption, line);
      if (!wire.SendAck({0x57, ByteDelayCode(device_, settings_, memory, Direction::Read)})) {
        return fail();
      }
      // Whole blocks only: a tail shorter than 64 bytes is not examined. The
      // extended address goes before every block, as in a read, so that the
      // memory above 128 KiB is read and not the lower part again.
      const int blocks = flashSize / 64;
      for (int j = 0; j < blocks; ++j) {
        const int a = j * 64;
        if (!wire.Send({0x34, 0x4D, 0x00, static_cast<uint8_t>(a >> 17), 0x00})) return fail();
        (void)wire.Reply();
        if (!wire.Send({0x7D, 64})) return fail();
        const uint8_t* bytes = wire.Receive(64);
        if (bytes == nullptr) return fail();
        if (std::any_of(bytes, bytes + 64, [](uint8_t b) { return b != 0xFF; })) {
          return kResultSpecialFailure;
        }
        if (CancelRequested()) return kResultCancelled;
        Wire::Wait(settings_.pageReadDelayMs);
        StepProgress(j);
      }
      return kResultSuccess;
    }
  }
}

// ---------------------------------------------------------------------------
// Outcome texts

const MemoryResultTexts& ResultTextsOf(MemoryCommand command) {
  // success, verify mismatch, cancelled, special, special message, failure
  // status, failure message
  static const std::array<MemoryResultTexts, 7> kTexts{{
      {1052, 0, 1083, 1164, true, 1051, 1084},  // Program Flash
      {1055, 0, 1094, 1164, true, 1095, 1095},  // Program EEPROM
      {1089, 0, 1086, 0, false, 1088, 1087},    // Read Flash
      {1099, 0, 1097, 0, false, 1098, 1098},    // Read EEPROM
      {1053, 1054, 1092, 0, false, 1093, 1093}, // Verify Flash
      {1056, 1057, 1103, 0, false, 1104, 1104}, // Verify EEPROM
      {1119, 0, 1116, 1115, false, 1118, 1117}, // Blank check
  }};
  return kTexts[static_cast<size_t>(command)];
}

MemoryReport ReportMemoryResult(MemoryCommand command, int result, bool cancelledByUser, int bytes,
                                bool allEqual, int firstMismatch) {
  const MemoryResultTexts& texts = ResultTextsOf(command);
  MemoryReport report;
  if (cancelledByUser) {
    report.status = Text(texts.cancelled);
  } else if (result == kResultSuccess) {
    if (texts.verifyMismatch != 0 && !allEqual) {
      report.status = Textf(texts.verifyMismatch, firstMismatch, firstMismatch);
    } else if (command == MemoryCommand::ProgramFlash || command == MemoryCommand::ProgramEeprom ||
               texts.verifyMismatch != 0) {
      report.status = Textf(texts.success, bytes);
    } else {
      report.status = Text(texts.success);
    }
  } else if (result == kResultSpecialFailure && texts.special != 0) {
    report.status = Text(texts.special);
    if (texts.specialMessage) report.message = report.status;
  } else {
    report.status = Text(texts.failureStatus);
    report.message = Text(texts.failureMessage);
  }
  return report;
}

int BlankCheckOutcome(int result, bool cancelledByUser) {
  if (cancelledByUser) return -1;
  if (result == kResultSuccess) return 0;
  if (result == kResultSpecialFailure) return 1;
  return -1;
}

}  // namespace volmar
