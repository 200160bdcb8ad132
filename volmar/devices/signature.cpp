#include "volmar/devices/signature.h"

#include <cstdio>
#include <cstring>

#include "volmar/chips/catalogue.h"
#include "volmar/chips/chip_instructions.h"
#include "volmar/core/ui.h"
#include "volmar/devices/memory_ops_wire.h"
#include "volmar/link/board_protocol.h"
#include "volmar/link/serial_link.h"
#include "volmar/texts/texts.h"

namespace volmar {

namespace {

namespace avr = opcode::avr;
namespace at89s = opcode::at89s;
namespace at26 = opcode::at26;
namespace at45 = opcode::at45;

bool IsLockedSignature(const std::array<uint8_t, 3>& bytes) {
  return bytes[0] == 0x00 && bytes[1] == 0x01 && bytes[2] == 0x02;
}

// Three signature bytes through an instruction that returns its fourth byte.
std::optional<std::array<uint8_t, 3>> ReadThree(Wire& wire, uint8_t b1,
                                                uint8_t (*b2)(int), uint8_t (*b3)(int)) {
  std::array<uint8_t, 3> bytes{};
  for (int i = 0; i < 3; ++i) {
    if (!wire.Send({cmd::kSpi4Read4, b1, b2(i), b3(i)})) return std::nullopt;
    const int value = wire.Reply();
    if (value < 0) return std::nullopt;
    bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
  }
  return bytes;
}

// Reads one identification byte with kSpiIn; false when it did not arrive.
bool ShiftIn(Wire& wire, uint8_t* value) {
  if (!wire.Send(cmd::kSpiIn)) return false;
  const int reply = wire.Reply();
  if (reply < 0) return false;
  *value = static_cast<uint8_t>(reply);
  return true;
}

struct DataFlashIdentity {
  bool ok = false;
  bool statusMissing = false;  // the status byte of step 1 did not arrive
  int status = -1;
  std::array<uint8_t, 3> bytes{};
};

DataFlashIdentity ReadDataFlashIdentity(Wire& wire) {
  DataFlashIdentity id;
  (void)wire.SendReply(cmd::kDataFlashDeselect);
  Wire::Wait(15);
  (void)wire.SendReply(cmd::kDataFlashSelect);
  (void)wire.SendReply({cmd::kSpiOut, at45::kStatusRead});
  Wire::Wait(15);
  (void)wire.Send(cmd::kSpiIn);
  Wire::Wait(15);
  id.status = wire.Reply();
  if (id.status < 0) {
    id.statusMissing = true;
    return id;
  }
  Wire::Wait(15);
  (void)wire.Send(cmd::kDataFlashDeselect);
  Wire::Wait(15);
  if (wire.Reply() == 0x9C) (void)wire.Reply();
  // Manufacturer and device ID.
  (void)wire.SendReply(cmd::kDataFlashSelect);
  (void)wire.SendReply({cmd::kSpiOut, at45::kReadId});
  Wire::Wait(30);
  bool ok = true;
  for (auto& byte : id.bytes) ok = ShiftIn(wire, &byte) && ok;
  uint8_t discarded = 0;
  (void)ShiftIn(wire, &discarded);
  (void)wire.SendReply(cmd::kDataFlashDeselect);
  // Sector lockdown register, read and discarded.
  (void)wire.SendReply(cmd::kDataFlashSelect);
  (void)wire.SendReply({cmd::kSpiOut, at45::kReadSectorLockdown});
  for (int i = 0; i < 3; ++i) (void)wire.SendReply({cmd::kSpiOut, 0x00});
  // A board that stopped answering will not answer the rest: waiting out
  // 64 reply time-outs held the command for half a minute.
  for (int i = 0; i < 64; ++i) {
    if (!wire.Send(cmd::kSpiIn)) break;
    Wire::Wait(5);
    if (wire.Reply() < 0) break;
  }
  (void)wire.SendReply(cmd::kDataFlashDeselect);
  id.ok = ok;
  return id;
}

std::optional<std::array<uint8_t, 3>> ReadSpiFlashIdentity(Wire& wire) {
  (void)ReadSpiFlashStatus(wire);
  for (uint8_t byte : {cmd::kDeselect, cmd::kSelect, cmd::kDeselect, cmd::kSelect}) {
    (void)wire.SendReply(byte);
  }
  (void)wire.SendReply({cmd::kSpiOut, at26::kReadId});
  std::array<uint8_t, 3> bytes{};
  bool ok = true;
  for (auto& byte : bytes) ok = ShiftIn(wire, &byte) && ok;
  uint8_t discarded = 0;
  (void)ShiftIn(wire, &discarded);
  (void)wire.SendReply(cmd::kDeselect);
  if (!ok) return std::nullopt;
  return bytes;
}
// The signature in the form of the chip's kind or family, inside an open
// connection (every chip but the AT45, whose identification also reads its
// status register).
std::optional<std::array<uint8_t, 3>> ReadSignatureBytes(Wire& wire, const DeviceRecord& device) {
  if (device.family == kFamilyAT26) return ReadSpiFlashIdentity(wire);
  if (device.kind == kKindAt89sByteMode) {
    return ReadThree(
        wire, at89s::kReadSignature, [](int i) { return static_cast<uint8_t>(i); },
        [](int) -> uint8_t { return 0x00; });
  }
  if (device.kind == kKindAt89s8253) {
    return ReadThree(
        wire, at89s::kReadSignature, [](int) -> uint8_t { return 0x00; },
        [](int i) { return static_cast<uint8_t>(at89s::kSignature8253Index + i); });
  }
  return ReadThree(
      wire, avr::kReadSignature, [](int) -> uint8_t { return 0x00; },
      [](int i) { return static_cast<uint8_t>(i); });
}
}  // namespace

// ---------------------------------------------------------------------------

std::optional<std::array<uint8_t, 3>> ReadAvrSignature(SerialLink& link) {
  Wire wire(link);
  return ReadThree(
      wire, avr::kReadSignature, [](int) -> uint8_t { return 0x00; },
      [](int i) { return static_cast<uint8_t>(i); });
}

std::string SignatureName(const std::array<uint8_t, 3>& bytes, bool atmelIncludes1F,
                          bool* locked) {
  if (locked) *locked = false;
  const int index = MatchSignature(bytes[0], bytes[1], bytes[2]);
  if (index >= 0) return Devices()[static_cast<size_t>(index)].name;
  if (bytes[0] == 0x1E || (atmelIncludes1F && bytes[0] == 0x1F)) return Text(msg::kUnknownAtmelDevice);
  if (IsLockedSignature(bytes)) {
    if (locked) *locked = true;
    return Text(msg::kDeviceIsLockedName);
  }
  return Text(msg::kUnknownDevice);
}

SignatureOutcome ReadSignature(ChipCommandContext& context) {
  SignatureOutcome outcome;
  Ui& ui = context.ui;
  const DeviceRecord& device = context.selected;
  if (!BeginChipCommand(context, msg::kReadingSignature, context.settings.baudCode)) return outcome;
  Wire wire(context.board.Link());

  std::optional<std::array<uint8_t, 3>> bytes;
  int dataFlashStatus = -1;
  if (device.family == kFamilyAT45) {
    const DataFlashIdentity id = ReadDataFlashIdentity(wire);
    if (id.statusMissing) {
      ShowNotice(ui, Text(msg::kIncorrectDisconnection));
      EndChipCommand(context, false);
      return outcome;
    }
    dataFlashStatus = id.status;
    if (id.ok) bytes = id.bytes;
  } else {
    bytes = ReadSignatureBytes(wire, device);
  }
  if (!bytes) {
    // A signature byte did not arrive: the command ends without a message.
    EndChipCommand(context, false);
    return outcome;
  }
  EndChipCommand(context, true);

  outcome.read = true;
  outcome.bytes = *bytes;
  const auto& b = *bytes;
  const int index = MatchSignature(b[0], b[1], b[2]);
  outcome.matchedIndex = index;
  if (index >= 0) {
    const DeviceRecord& match = Devices()[static_cast<size_t>(index)];
    std::string text = Textf(msg::kSignatureLine, b[0], b[1], b[2], match.name);
    if (match.family == kFamilyAT45) {
      int pageLength = match.pageSize;
      if (dataFlashStatus >= 0 && (dataFlashStatus & at45::kStatusPowerOfTwo) != 0) {
        pageLength -= match.pageSize / 256 * 8;
      }
      char suffix[64];
      std::snprintf(suffix, sizeof suffix, ", PAGE_LEN=%d bytes.", pageLength);
      text += suffix;
    }
    outcome.status = text;
    ui.SetStatus(text);
    if (context.selectDevice && std::strcmp(match.name, device.name) != 0) {
      context.selectDevice(index);
    }
    return outcome;
  }
  if (IsLockedSignature(b)) {
    outcome.status = Text(msg::kDeviceIsLocked);
  } else {
    outcome.status = Textf(msg::kSignatureLine, b[0], b[1], b[2],
                           SignatureName(b, true).c_str());
  }
  ui.SetStatus(outcome.status);
  return outcome;
}

// ---------------------------------------------------------------------------

int CheckSignature(Ui& ui, const DeviceRecord& selected, SerialLink& link) {
  Wire wire(link);
  const auto bytes = ReadSignatureBytes(wire, selected);
  if (!bytes) {
    ShowNotice(ui, Text(msg::kErrorReadingSignature));
    return kSignatureReadFailed;
  }
  if (IsLockedSignature(*bytes)) return kSignatureLocked;
  const int index = MatchSignature((*bytes)[0], (*bytes)[1], (*bytes)[2]);
  if (index < 0) return kSignatureOtherChip;
  if (std::strcmp(Devices()[static_cast<size_t>(index)].name, selected.name) != 0) {
    return kSignatureOtherChip;
  }
  return kSignatureMatches;
}

namespace {

Answer AskSignatureQuestion(Ui& ui, int key, Answer defaultAnswer) {
  MessageBox box;
  box.text = Text(key);
  box.caption = Text(kTextProgrammerVolmar);
  box.icon = Icon::Question;
  box.buttons = Buttons::YesNo;
  box.defaultAnswer = defaultAnswer;
  return ui.Message(box);
}

}  // namespace

bool ProceedToEraseAfterSignatureCheck(Ui& ui, const DeviceRecord& expected, int checkResult) {
  switch (checkResult) {
    case kSignatureMatches:
    case kSignatureLocked:
      return true;
    case kSignatureOtherChip:
      if (expected.kind != kKindAvr) return true;
      if (AskSignatureQuestion(ui, msg::kSignatureMismatchProgramQuestion, Answer::Yes) == Answer::Yes) {
        return true;
      }
      ui.SetStatus(Text(msg::kProgrammingCancelled));
      return false;
    default:
      ui.SetStatus(Text(msg::kConnectionErrorVerifyingSignature));
      return false;
  }
}

bool ProceedAfterSignatureCheck(ChipCommandContext& context, int checkResult) {
  Ui& ui = context.ui;
  const DeviceRecord& device = context.selected;
  auto question = [&](int key, Answer defaultAnswer) { return AskSignatureQuestion(ui, key, defaultAnswer); };
  auto stop = [&] {
    context.board.Leave();
    ui.SetStatus(Text(msg::kProgrammingCancelled));
    return false;
  };

  switch (checkResult) {
    case kSignatureMatches:
      return true;
    case kSignatureOtherChip:
      if (device.kind != kKindAvr) return true;
      if (question(msg::kSignatureMismatchProgramQuestion, Answer::Yes) != Answer::Yes) return stop();
      return true;
    case kSignatureLocked: {
      if (question(msg::kLockedEraseQuestion, Answer::No) != Answer::Yes) return stop();
      Wire wire(context.board.Link());
      const bool sent = device.kind == kKindAvr
                            ? wire.Send({cmd::kSpi4, avr::kControl, avr::kChipErase, 0x04, 0x00})
                            : wire.Send({cmd::kSpi3, at89s::kControl, 0x04, 0x00, 0x00});
      if (!sent || !wire.Ack()) {
        context.board.Leave();
        ShowNotice(ui, Text(msg::kConnectionError));
        ui.SetStatus(Text(msg::kConnectionError));
        return false;
      }
      return true;
    }
    default:
      ui.SetStatus(Text(msg::kConnectionErrorVerifyingSignature));
      ShowNotice(ui, Text(msg::kConnectionErrorVerifyingSignature));
      context.board.Leave();
      return false;
  }
}

}  // namespace volmar
