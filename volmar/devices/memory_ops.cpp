// The memory operations' common part: the operation base, each operation's
// Run() with its choice of the sequence family, the read-back check after
// programming, the shared helpers and the outcome texts. The sequences of
// each family are in memory_ops_<family>.cpp.
#include "volmar/devices/memory_ops.h"

#include <algorithm>
#include <array>

#include "volmar/chips/catalogue.h"
#include "volmar/chips/chip_instructions.h"
#include "volmar/core/ui.h"
#include "volmar/devices/memory_ops_internal.h"
#include "volmar/devices/memory_ops_wire.h"
#include "volmar/images/memory_buffer.h"
#include "volmar/link/board_protocol.h"
#include "volmar/link/serial_link.h"
#include "volmar/texts/texts.h"

namespace volmar {

namespace avr = opcode::avr;
namespace at89s = opcode::at89s;

int ConnectionFailure(Ui& ui, bool refreshView) {
  if (refreshView) ui.Refresh();
  ShowNotice(ui, Text(msg::kConnectionError));
  return kResultFailure;
}

void SetMarks(CMemoryBuffer& buffer, int from, int to, ByteMark mark) {
  ByteMark* marks = buffer.Marks();
  to = std::min(to, buffer.Size());
  for (int i = std::max(from, 0); i < to; ++i) marks[i] = mark;
}

// ---------------------------------------------------------------------------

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
  // AVR Flash is read by words (a low and a high byte instruction); the AT89S
  // parts and every EEPROM by bytes, with the same instruction bytes.
  static_assert(at89s::kReadCode == avr::kReadProgramLow && at89s::kReadEeprom == avr::kReadEeprom);
  const bool words = isFlash && device_.kind == kKindAvr;
  const int address = words ? last >> 1 : last;
  const uint8_t op = !isFlash                ? avr::kReadEeprom
                     : (words && (last & 1)) ? avr::kReadProgramHigh
                                             : avr::kReadProgramLow;
  // The last page's write cycle may still be running: a few looks before
  // the chip counts as not holding the byte.
  constexpr int kLooks = 3;
  for (int look = 0; look < kLooks; ++look) {
    if (look > 0) Wire::Wait(10);
    if (words && address > 0xFFFF) {
      if (!wire.Send({cmd::kSpi4, avr::kLoadExtendedAddress, 0x00, static_cast<uint8_t>(address >> 16),
                      0x00})) {
        return connectionLost();
      }
      (void)wire.Reply();
    }
    if (!wire.Send({cmd::kSpi4Read4, op, static_cast<uint8_t>(address >> 8),
                    static_cast<uint8_t>(address)})) {
      return connectionLost();
    }
    const int value = wire.Reply();
    if (value < 0) return connectionLost();
    // A reply that matches only counts when nothing came after it: bytes in
    // front of the real reply shift it, and the byte taken may then match
    // by chance while the chip's answer is still on the line.
    if (value == data[last]) return wire.LeftOver() ? connectionLost() : result;
  }
  unclaim();
  return kResultFailure;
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

int QB1ReadData::TakeBlocks(Wire& wire, int n, int block) {
  const long long blocks = CeilDiv(n, block);
  for (long long k = 0; k < blocks; ++k) {
    const int o = static_cast<int>(k * block);
    const int length = std::min(block, n - o);
    if (!wire.SendEach({cmd::kSpiBlockIn, static_cast<uint8_t>(length >> 8),
                        static_cast<uint8_t>(length & 0xFF)})) {
      return ConnectionFailure(ui_, true);
    }
    const uint8_t* bytes = nullptr;
    const int got = wire.ReceiveSome(length, &bytes);
    for (int i = 0; i < got; ++i) Take(o + i, bytes[i]);
    if (got < length || !wire.Ack()) return ConnectionFailure(ui_, true);
    if (CancelRequested()) return kResultCancelled;
    StepProgress(k);
  }
  return kResultSuccess;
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
  const std::string caption = Text(verify ? msg::kVerifyCaption : msg::kReadCaption);
  const std::string line =
      Text(verify ? (isFlash ? msg::kVerifyingFlash : msg::kVerifyingEepromLine)
                  : (isFlash ? msg::kReadingFlash : msg::kReadingEeprom));

  switch (SequenceOf(device_)) {
    case SequenceFamily::At89sByteMode:
      return At89sByteMode(n, caption, line);
    case SequenceFamily::SpiEeprom:
      return SpiEeprom(n, verify, caption);
    case SequenceFamily::AT26:
      return SpiFlash(n);
    case SequenceFamily::AT45:
      return DataFlash(n, verify, caption);
    case SequenceFamily::Generic:
      break;
  }
  return Generic(n, caption, line);
}

// ---------------------------------------------------------------------------
// Blank check

QB1BlankCheck::QB1BlankCheck(Ui& ui, const DeviceRecord& device, const OperationSettings& settings,
                             SerialLink& link)
    : MemoryOperation(ui, device, settings, link) {}

int QB1BlankCheck::Run() {
  const std::string caption = Text(msg::kBlankCheckCaption);
  const std::string line = Text(msg::kCheckingFlash);

  switch (BlankCheckSequenceOf(device_)) {
    case SequenceFamily::At89sByteMode:
      return At89sByteMode(caption, line);
    case SequenceFamily::AT45:
      return DataFlash(caption, line);
    case SequenceFamily::AT26:
      return SpiFlash(caption, line);
    default:
      return Generic(caption, line);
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
