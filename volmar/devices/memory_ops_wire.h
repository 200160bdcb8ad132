// Small helpers the chip sequences share: sending commands, reading the
// one-byte replies, the waits, and the status reads of the serial memories.
// Internal to volmar/devices.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "volmar/link/board_protocol.h"

namespace volmar {

class SerialLink;
class Ui;
struct ChipCommandContext;
struct DeviceRecord;

class Wire {
 public:
  explicit Wire(SerialLink& link) : link_(link) {}

  // One byte, or several as one block.
  bool Send(uint8_t byte);
  bool Send(std::initializer_list<uint8_t> bytes);
  // Several bytes, each as a send of its own.
  bool SendEach(std::initializer_list<uint8_t> bytes);
  bool SendBlock(const uint8_t* data, int count);
  // Sends `count` bytes of `value` as one block.
  bool SendFill(uint8_t value, int count);

  // One reply byte, -1 when none arrived.
  int Reply();
  bool Ack() { return Reply() == kAck; }
  bool SendAck(uint8_t byte) { return Send(byte) && Ack(); }
  bool SendAck(std::initializer_list<uint8_t> bytes) { return Send(bytes) && Ack(); }
  // "If the send succeeded, a reply must arrive": false only when the byte was
  // sent and no reply came.
  bool SentThenReply(uint8_t byte);
  // Sends and reads one reply of any value; false when either failed.
  bool SendReply(uint8_t byte) { return Send(byte) && Reply() >= 0; }
  bool SendReply(std::initializer_list<uint8_t> bytes) { return Send(bytes) && Reply() >= 0; }

  // After the last reply of a sequence: bytes nobody asked for are waiting
  // or come within 20 ms, so a reply was longer than it should be and what
  // was taken after it is shifted (see SerialLink::InputLeftOver).
  bool LeftOver();

  const uint8_t* Receive(int count);
  // Up to `count` bytes: how many arrived (0 on any failure), at *data.
  int ReceiveSome(int count, const uint8_t** data);
  int BaudRate() const;

  static void Wait(int ms);

 private:
  SerialLink& link_;
};

// The DataFlash status register read: kDataFlashDeselect Ack; wait 15;
// kDataFlashSelect Ack; kSpiOut kStatusRead, wait 15, Ack; kSpiIn, wait 15, the
// status byte; then (with `settle`) wait 15, kDataFlashDeselect, wait 15, Ack,
// else kDataFlashDeselect Ack. The status byte, or -1 on any failure.
int ReadDataFlashStatus(Wire& wire, bool settle);

// The SPI Flash (and SPI EEPROM) status read: kDeselect, kSelect, kSpiOut
// kReadStatus, kSpiIn (the status byte), kDeselect, each followed by its
// one-byte reply. The status byte, or -1.
int ReadSpiFlashStatus(Wire& wire);

// The DataFlash page size and page address shift for a status byte: with bit 0
// set (power-of-two pages) the size drops to whole 256-byte units and the
// shift by one.
struct DataFlashGeometry {
  int pageSize;
  int pageShift;
};
DataFlashGeometry DataFlashGeometryOf(int recordPageSize, int recordShift, int status);

// The bytes a DataFlash holds in the page mode its status byte shows: the
// record's page count times the page size of that mode.
int DataFlashChipSize(const DeviceRecord& device, int status);

// The start of a short chip command: shows `statusKey`, refuses without a
// selected port (status "Select COM port or click 'search board'", message
// "No board specified"), shows the wait cursor and connects at `baudCode`.
// False when the command must stop (the cursor is normal again then).
bool BeginChipCommand(ChipCommandContext& context, int statusKey, int baudCode);
// Leaves the board and restores the cursor; with `warn`, a failed leave shows
// "Warning: incorrect disconnection.". Returns Leave's result.
bool EndChipCommand(ChipCommandContext& context, bool warn);

// A notice box with the caption "Programmer Volmar" and the information icon.
void ShowNotice(Ui& ui, const std::string& text);

}  // namespace volmar
