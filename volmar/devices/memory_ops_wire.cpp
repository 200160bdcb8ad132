/*
 * Wire wraps a SerialLink with send and reply helpers that sequences chain with &&, so the first
 * failed step ends a sequence. The status reads of the DataFlash and SPI Flash are built from
 * these steps, and each returns -1 when any step fails. DataFlashGeometryOf and DataFlashChipSize
 * turn such a status byte into page size and chip size. BeginChipCommand connects and sets the
 * busy cursor. EndChipCommand must follow a successful begin, to leave the board and clear the
 * cursor.
 */
#include "volmar/devices/memory_ops_wire.h"

#include <algorithm>
#include <vector>

#include "volmar/chips/chip_instructions.h"
#include "volmar/core/delay.h"
#include "volmar/core/ui.h"
#include "volmar/devices/operation_settings.h"
#include "volmar/link/board_protocol.h"
#include "volmar/link/serial_link.h"
#include "volmar/texts/texts.h"

namespace volmar {

bool Wire::Send(uint8_t byte) { return link_.SendByte(byte); }

bool Wire::Send(std::initializer_list<uint8_t> bytes) {
  return link_.SendBlock(bytes.begin(), static_cast<int>(bytes.size()));
}

bool Wire::SendEach(std::initializer_list<uint8_t> bytes) {
  for (uint8_t byte : bytes) {
    if (!link_.SendByte(byte)) return false;
  }
  return true;
}

bool Wire::SendBlock(const uint8_t* data, int count) {
  // A zero or negative count sends nothing and succeeds, so a full last page needs no padding
  // check.
  if (count <= 0) return true;
  return link_.SendBlock(data, count);
}

bool Wire::SendFill(uint8_t value, int count) {
  if (count <= 0) return true;
  // The fill is built in memory so that it goes out as one block rather than byte by byte.
  std::vector<uint8_t> fill(static_cast<size_t>(count), value);
  return link_.SendBlock(fill.data(), count);
}

int Wire::Reply() { return link_.ReceiveByte(); }

bool Wire::LeftOver() { return link_.InputLeftOver(std::chrono::milliseconds(20)); }

bool Wire::SentThenReply(uint8_t byte) {
  // A failed send is reported as true, so only a sent byte with no reply fails.
  if (!link_.SendByte(byte)) return true;
  return link_.ReceiveByte() >= 0;
}

const uint8_t* Wire::Receive(int count) { return link_.Receive(count); }

int Wire::ReceiveSome(int count, const uint8_t** data) {
  *data = link_.ReceivedBytes();
  return std::max(link_.ReceiveSome(count), 0);
}

int Wire::BaudRate() const { return link_.BaudRate(); }

void Wire::Wait(int ms) {
  // A zero or negative wait returns at once.
  if (ms > 0) CurrentDelay().WaitMs(ms);
}

int ReadDataFlashStatus(Wire& wire, bool settle) {
  if (!wire.SendAck(cmd::kDataFlashDeselect)) return -1;
  Wire::Wait(15);
  if (!wire.SendAck(cmd::kDataFlashSelect)) return -1;
  if (!wire.Send({cmd::kSpiOut, opcode::at45::kStatusRead})) return -1;
  Wire::Wait(15);
  if (!wire.Ack()) return -1;
  if (!wire.Send(cmd::kSpiIn)) return -1;
  Wire::Wait(15);
  const int status = wire.Reply();
  if (status < 0) return -1;
  // With settle, the deselect and its Ack are split around an extra 15 ms wait. Otherwise they go
  // as one SendAck.
  if (settle) {
    Wire::Wait(15);
    if (!wire.Send(cmd::kDataFlashDeselect)) return -1;
    Wire::Wait(15);
    if (!wire.Ack()) return -1;
  } else {
    if (!wire.SendAck(cmd::kDataFlashDeselect)) return -1;
  }
  return status;
}

int ReadSpiFlashStatus(Wire& wire) {
  // The SPI EEPROMs read their status with the same instruction.
  static_assert(opcode::at25::kReadStatus == opcode::at26::kReadStatus);
  // Every step must draw one reply of any value. kSpiIn is sent alone, and its reply is the status
  // byte itself.
  if (!wire.SendReply(cmd::kDeselect)) return -1;
  if (!wire.SendReply(cmd::kSelect)) return -1;
  if (!wire.SendReply({cmd::kSpiOut, opcode::at26::kReadStatus})) return -1;
  if (!wire.Send(cmd::kSpiIn)) return -1;
  const int status = wire.Reply();
  if (status < 0) return -1;
  if (!wire.SendReply(cmd::kDeselect)) return -1;
  return status;
}

DataFlashGeometry DataFlashGeometryOf(int recordPageSize, int recordShift, int status) {
  // A failed read (status < 0) keeps the record's geometry. Power-of-two example: page 264 and
  // shift 9 become 264 / 256 * 256 = 256 and shift 8.
  if (status >= 0 && (status & opcode::at45::kStatusPowerOfTwo) != 0) {
    return {recordPageSize / 256 * 256, recordShift - 1};
  }
  return {recordPageSize, recordShift};
}

int DataFlashChipSize(const DeviceRecord& device, int status) {
  // A record without a page size keeps flashSize and avoids dividing by zero.
  if (device.pageSize <= 0) return device.flashSize;
  const int pages = device.flashSize / device.pageSize;
  // 540672 bytes in 264-byte pages is 2048 pages; in power-of-two mode these hold 2048 * 256 =
  // 524288 bytes.
  return pages * DataFlashGeometryOf(device.pageSize, device.pageShift, status).pageSize;
}

bool BeginChipCommand(ChipCommandContext& context, int statusKey, int baudCode) {
  Ui& ui = context.ui;
  if (statusKey != 0) ui.SetStatus(Text(statusKey));
  // A port number of zero or less means no port is selected.
  if (context.settings.port <= 0) {
    ui.SetStatus(Text(msg::kSelectPortOrSearch));
    ShowNotice(ui, Text(msg::kNoBoardSpecified));
    return false;
  }
  ui.SetBusy(true);
  context.board.SetUi(&ui);
  ConnectionSettings connection = ConnectionOf(context.settings);
  connection.baudCode = baudCode;
  if (!context.board.Connect(context.selected, connection)) {
    // The cursor is restored only on failure; after a successful connect it stays busy until
    // EndChipCommand.
    ui.SetBusy(false);
    return false;
  }
  return true;
}

bool EndChipCommand(ChipCommandContext& context, bool warn) {
  const bool left = context.board.Leave();
  if (!left && warn) ShowNotice(context.ui, Text(msg::kIncorrectDisconnection));
  context.ui.SetBusy(false);
  return left;
}

void ShowNotice(Ui& ui, const std::string& text) {
  MessageBox box;
  box.text = text;
  box.caption = Text(msg::kProgrammerVolmar);
  box.icon = Icon::Information;
  box.buttons = Buttons::Ok;
  ui.Message(box);
}

}  // namespace volmar
