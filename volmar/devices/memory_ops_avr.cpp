// The generic sequences of the memory operations, which the board runs with
// its own block commands: every AVR chip (the AT86RF401 too) and the
// AT89S8253, and the blank check of the SPI EEPROMs. The chip instructions
// around the blocks are the AVR's.
#include "volmar/devices/memory_ops.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "volmar/chips/catalogue.h"
#include "volmar/chips/chip_instructions.h"
#include "volmar/core/ui.h"
#include "volmar/devices/memory_ops_internal.h"
#include "volmar/devices/memory_ops_wire.h"
#include "volmar/images/memory_buffer.h"
#include "volmar/link/board_protocol.h"
#include "volmar/texts/texts.h"

namespace volmar {

namespace avr = opcode::avr;

// ---------------------------------------------------------------------------
// Programming

int QB1ProgramData::Generic(int n) {
  Wire wire(link_);
  const Memory memory = isFlash ? Memory::Flash : Memory::Eeprom;
  auto fail = [&] { return ConnectionFailure(ui_); };
  if (!wire.SendAck({cmd::kByteDelay, ByteDelayCode(device_, settings_, memory, Direction::Write)})) {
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
    if (!wire.SendAck({cmd::kResetAddress, 0x00, 0x00})) return fail();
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
            return reply == kPollingError ? kResultSpecialFailure : kResultFailure;
          }
        }
        // Load extended address (the reply is not examined), then write the page.
        if (!wire.Send({cmd::kSpi4, avr::kLoadExtendedAddress, 0x00, static_cast<uint8_t>(a >> 17),
                        0x00})) {
          return fail();
        }
        (void)wire.Reply();
        if (!wire.Send({cmd::kSpi4, avr::kWriteProgramPage, static_cast<uint8_t>(a >> 9),
                        static_cast<uint8_t>(a >> 1), 0x00})) {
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
      if (reply == kPollingError) return kResultSpecialFailure;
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

// ---------------------------------------------------------------------------
// Reading and verifying

int QB1ReadData::Generic(int n, const std::string& caption, const std::string& line) {
  Wire wire(link_);
  const Memory memory = isFlash ? Memory::Flash : Memory::Eeprom;
  auto fail = [&] { return ConnectionFailure(ui_, true); };
  SetupProgress(n / 64, caption, line);
  if (!wire.SendAck({cmd::kByteDelay, ByteDelayCode(device_, settings_, memory, Direction::Read)})) {
    return fail();
  }
  const long long blocks = CeilDiv(n, 64);
  for (long long j = 0; j < blocks; ++j) {
    const int a = static_cast<int>(j * 64);
    const int m = std::min(64, n - a);
    if (!wire.Send({cmd::kSpi4, avr::kLoadExtendedAddress, 0x00, static_cast<uint8_t>(a >> 17),
                    0x00})) {
      return fail();
    }
    (void)wire.Reply();
    if (!wire.Send({dataCommand, static_cast<uint8_t>(m)})) return fail();
    const uint8_t* bytes = wire.Receive(m);
    if (bytes == nullptr) return fail();
    for (int i = 0; i < m; ++i) Take(a + i, bytes[i]);
    if (CancelRequested()) return kResultCancelled;
    Wire::Wait(settings_.pageReadDelayMs);
    StepProgress(j);
  }
  ui_.Refresh();
  return kResultSuccess;
}

// ---------------------------------------------------------------------------
// Blank check

int QB1BlankCheck::Generic(const std::string& caption, const std::string& line) {
  Wire wire(link_);
  const int flashSize = device_.flashSize;
  auto fail = [&] { return ConnectionFailure(ui_); };
  const Memory memory = Memory::Flash;
  SetupProgress(flashSize / 64, caption, line);
  if (!wire.SendAck({cmd::kByteDelay, ByteDelayCode(device_, settings_, memory, Direction::Read)})) {
    return fail();
  }
  // Whole blocks only: a tail shorter than 64 bytes is not examined. The
  // extended address goes before every block, as in a read, so that the
  // memory above 128 KiB is read and not the lower part again.
  const int blocks = flashSize / 64;
  for (int j = 0; j < blocks; ++j) {
    const int a = j * 64;
    if (!wire.Send({cmd::kSpi4, avr::kLoadExtendedAddress, 0x00, static_cast<uint8_t>(a >> 17),
                    0x00})) {
      return fail();
    }
    (void)wire.Reply();
    if (!wire.Send({cmd::kReadFlash, 64})) return fail();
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

}  // namespace volmar
