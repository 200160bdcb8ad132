#include "volmar/devices/erase.h"

#include <cstring>

#include "volmar/chips/catalogue.h"
#include "volmar/chips/chip_instructions.h"
#include "volmar/core/ui.h"
#include "volmar/devices/memory_ops_wire.h"
#include "volmar/devices/signature.h"
#include "volmar/link/board_protocol.h"
#include "volmar/link/serial_link.h"
#include "volmar/texts/texts.h"

namespace volmar {

namespace {

namespace avr = opcode::avr;
namespace at26 = opcode::at26;
namespace at45 = opcode::at45;

// Chip erase instruction of the AVR and AT89S serial programming sets.
static_assert(opcode::at89s::kControl == avr::kControl && opcode::at89s::kChipErase == avr::kChipErase);
constexpr uint8_t kEraseInstruction[] = {cmd::kSpi4, avr::kControl, avr::kChipErase, 0x04, 0x00};

void SelectIfOther(ChipCommandContext& context, int index) {
  if (index < 0 || !context.selectDevice) return;
  if (std::strcmp(Devices()[static_cast<size_t>(index)].name, context.selected.name) != 0) {
    context.selectDevice(index);
  }
}

void ConnectionFailure(ChipCommandContext& context) {
  context.ui.SetStatus(Text(msg::kConnectionError));
  ShowNotice(context.ui, Text(msg::kConnectionError));
}

// SPI Flash: global unprotect, write enable, chip erase, then a long wait.
bool EraseSpiFlash(Wire& wire) {
  for (uint8_t byte : {cmd::kDeselect, cmd::kSelect}) (void)wire.SendReply(byte);
  (void)wire.SendReply({cmd::kSpiOut, at26::kWriteEnable});
  for (uint8_t byte : {cmd::kDeselect, cmd::kSelect}) (void)wire.SendReply(byte);
  // Status register 0: global unprotect.
  (void)wire.SendReply({cmd::kSpiOut, at26::kWriteStatus});
  (void)wire.SendReply({cmd::kSpiOut, 0x00});
  for (uint8_t byte : {cmd::kDeselect, cmd::kSelect}) (void)wire.SendReply(byte);
  (void)ReadSpiFlashStatus(wire);
  for (uint8_t byte : {cmd::kDeselect, cmd::kSelect}) (void)wire.SendReply(byte);
  if (!wire.SendAck({cmd::kSpiOut, at26::kWriteEnable})) return false;
  for (uint8_t byte : {cmd::kDeselect, cmd::kSelect}) (void)wire.SendReply(byte);
  if (!wire.SendAck({cmd::kSpiOut, at26::kChipErase})) return false;
  Wire::Wait(10000);
  (void)wire.SendReply(cmd::kDeselect);
  return true;
}
}  // namespace

// ---------------------------------------------------------------------------

QB1ChipErase45::QB1ChipErase45(SerialLink& link) : link_(link) {}

int QB1ChipErase45::Run() {
  Wire wire(link_);
  blocksErased_ = 0;
  if (pageSize <= 0) return kResultFailure;
  const long long pages = (static_cast<long long>(chipSize) + pageSize - 1) / pageSize;
  const int status = ReadDataFlashStatus(wire, false);
  if (status < 0) return kResultFailure;
  int shift = pageShift;
  if ((status & at45::kStatusPowerOfTwo) != 0) shift -= 1;
  SetupProgress(pages, Text(msg::kEraseCaption), Text(msg::kErasingDevice));
  if (!wire.SendAck(cmd::kDataFlashDeselect2)) return kResultFailure;
  for (long long b = 0; b < pages; b += 8) {
    const long long address = b << shift;
    if (!wire.SendAck(cmd::kDataFlashSelect)) return kResultFailure;
    if (!wire.SendEach({cmd::kSpiBlockOut, 0x00, 0x04, at45::kBlockErase,
                        static_cast<uint8_t>((address >> 8) & 0xFF), static_cast<uint8_t>(address & 0xFF),
                        0x00}) ||
        !wire.Ack()) {
      return kResultFailure;
    }
    ++blocksErased_;
    Wire::Wait(20);
    if (!wire.SendAck(cmd::kDataFlashDeselect)) return kResultFailure;
    Wire::Wait(50);
    if (CancelRequested()) return kResultCancelled;
    StepProgress(b);
  }
  return kResultSuccess;
}

// ---------------------------------------------------------------------------

EraseOutcome ChipErase(ChipCommandContext& context) {
  EraseOutcome outcome;
  Ui& ui = context.ui;
  const DeviceRecord& device = context.selected;
  if (!BeginChipCommand(context, msg::kErasingDevice, 0)) return outcome;
  Wire wire(context.board.Link());

  if (device.family == kFamilyAT26) {
    if (!EraseSpiFlash(wire)) {
      EndChipCommand(context, false);
      ConnectionFailure(context);
      return outcome;
    }
    EndChipCommand(context, false);
    ui.SetStatus(Text(msg::kDeviceErased));
    return outcome;
  }

  if (device.family == kFamilyAT45) {
    QB1ChipErase45 erase(context.board.Link());
    erase.chipSize = device.flashSize;
    erase.pageSize = device.pageSize;
    erase.pageShift = device.pageShift;
    const int result = ui.RunOperation(erase);
    if (result == kResultSuccess && !erase.CancelledByUser()) {
      ui.SetStatus(Text(msg::kDeviceErased));
    } else if (erase.CancelledByUser()) {
      ui.SetStatus(Text(msg::kEraseTerminated));
    } else {
      ConnectionFailure(context);
    }
    EndChipCommand(context, true);
    return outcome;
  }

  // AVR, AT89S, AT86 and the SPI EEPROMs.
  bool ok = true;
  if (NameIs(device, "ATtiny26")) {
    // This chip needs the erase twice, with a page load in between.
    ok = wire.SendBlock(kEraseInstruction, 5) && wire.Ack();
    if (ok) {
      Wire::Wait(7);
      ok = wire.SendAck({cmd::kSpi4, avr::kLoadProgramLow, 0x00, 0x00, 0xFF});
    }
  }
  if (ok) {
    ok = wire.SendBlock(kEraseInstruction, 5);
    Wire::Wait(10);
    ok = ok && wire.Ack();
    Wire::Wait(15);
  }
  EndChipCommand(context, false);
  if (!ok) {
    ConnectionFailure(context);
    return outcome;
  }
  if (device.kind != kKindAvr) {
    ui.SetStatus(Text(msg::kDeviceErased));
    outcome.eraseResult = 0;
    return outcome;
  }

  // AVR: read the signature again to see whether the chip is still locked.
  ui.SetStatus(Text(msg::kCheckingSignature));
  Wire::Wait(85);
  if (!BeginChipCommand(context, 0, 0)) return outcome;
  const auto signature = ReadAvrSignature(context.board.Link());
  if (!signature) {
    ShowNotice(ui, Text(msg::kErrorReadingSignature));
    ui.SetStatus(Text(msg::kDeviceErased));
    outcome.eraseResult = 0;
    EndChipCommand(context, false);
    return outcome;
  }
  EndChipCommand(context, true);
  outcome.signatureRead = true;
  outcome.signature = *signature;
  bool locked = false;
  const std::string name = SignatureName(*signature, false, &locked);
  if (locked) {
    ui.SetStatus(Text(msg::kNotErasedLocked));
    outcome.eraseResult = -1;
    ShowNotice(ui, Text(msg::kStillLocked));
    return outcome;
  }
  SelectIfOther(context, MatchSignature((*signature)[0], (*signature)[1], (*signature)[2]));
  ui.SetStatus(Textf(msg::kChipErasedSignature, (*signature)[0], (*signature)[1], (*signature)[2],
                     name.c_str()));
  ui.SetStatus(Text(msg::kDeviceErased));
  outcome.eraseResult = 0;
  return outcome;
}

}  // namespace volmar
