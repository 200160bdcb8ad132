#include "volmar/devices/calibration.h"

#include <cstdio>

#include "volmar/chips/catalogue.h"
#include "volmar/chips/chip_instructions.h"
#include "volmar/core/ui.h"
#include "volmar/devices/memory_ops_wire.h"
#include "volmar/link/board_protocol.h"
#include "volmar/link/serial_link.h"
#include "volmar/texts/texts.h"

namespace volmar {

namespace {

// The oscillator frequencies of the calibration bytes, in order.
constexpr int kFrequenciesMHz[] = {1, 2, 4, 8};

// Fixed English texts of the DataFlash page-size configuration.
constexpr const char* kPowerOfTwoQuestion =
    "Set \"power of 2\" bit for AT45 memory?\nThis operation could not be reverted.";
constexpr const char* kPowerOfTwoCancelled = "Set \"power of 2\" bit for AT45 memory was cancelled.";
constexpr const char* kPowerOfTwoSetting = "Seting \"power of 2\" bit for AT45 memory";
constexpr const char* kPowerOfTwoFail = "Protocol Error! Programming fail.";
constexpr const char* kPowerOfTwoFailed = "Set \"power of 2\" bit for AT45 memory is FAILED!";
constexpr const char* kPowerOfTwoMaybe = "Protocol Error! Programming could be failed.";
constexpr const char* kPowerOfTwoMaybeFailed =
    "Set \"power of 2\" bit for AT45 memory is possybly FAILED!";
constexpr const char* kPowerOfTwoPowerCycle =
    "To complete \"power of 2\" bit programming power cycle the device.";
constexpr const char* kPowerOfTwoDone = "Set \"power of 2\" bit for AT45 memory is Done!";

Answer Box(Ui& ui, const std::string& text, const std::string& caption, Icon icon,
           Buttons buttons = Buttons::Ok, Answer defaultAnswer = Answer::Ok) {
  MessageBox box;
  box.text = text;
  box.caption = caption;
  box.icon = icon;
  box.buttons = buttons;
  box.defaultAnswer = defaultAnswer;
  return ui.Message(box);
}
}  // namespace

std::string CalibrationMessage(const std::vector<uint8_t>& bytes) {
  std::string text = Text(bytes.size() == 1 ? msg::kCalibrationByteLine : msg::kCalibrationBytesLine);
  for (size_t i = 0; i < bytes.size(); ++i) {
    char line[48];
    const int mhz = i < 4 ? kFrequenciesMHz[i] : 0;
    std::snprintf(line, sizeof line, "\n    %d MHz: 0x%02X", mhz, bytes[i]);
    text += line;
  }
  return text;
}

std::string CalibrationStatus(const std::vector<uint8_t>& bytes) {
  std::string text = Text(bytes.size() == 1 ? msg::kCalibrationByte : msg::kCalibrationBytes);
  for (uint8_t byte : bytes) {
    char item[8];
    std::snprintf(item, sizeof item, " %02X", byte);
    text += item;
  }
  return text;
}

CalibrationOutcome ReadCalibrationBytes(ChipCommandContext& context) {
  CalibrationOutcome outcome;
  Ui& ui = context.ui;
  const int count = context.selected.calibrationBytes;
  if (!BeginChipCommand(context, 0, 0)) return outcome;
  ui.SetStatus(Text(msg::kReadingCalibration));
  Wire::Wait(40);
  Wire wire(context.board.Link());
  auto fail = [&] {
    outcome.status = Text(msg::kErrorReadingCalibration);
    ui.SetStatus(outcome.status);
    EndChipCommand(context, false);
    ShowNotice(ui, Text(msg::kConnectionError));
    return outcome;
  };
  for (int i = 0; i < count; ++i) {
    int value = -1;
    if (wire.Send({cmd::kSpi4Read4, opcode::avr::kReadCalibration, 0x00, static_cast<uint8_t>(i)})) {
      value = wire.Reply();
    }
    if (value < 0) return fail();
    outcome.bytes.push_back(static_cast<uint8_t>(value));
  }
  // A reply longer than its byte (junk on the line before it) shifted the
  // bytes taken after it: what is left over shows it.
  if (wire.LeftOver()) return fail();
  outcome.read = true;
  outcome.status = CalibrationStatus(outcome.bytes);
  outcome.message = CalibrationMessage(outcome.bytes);
  ui.SetStatus(outcome.status);
  ShowNotice(ui, outcome.message);
  EndChipCommand(context, false);
  return outcome;
}

bool SetDataFlashPowerOfTwo(ChipCommandContext& context) {
  Ui& ui = context.ui;
  if (!BeginChipCommand(context, 0, context.settings.baudCode)) return false;
  bool done = false;
  // An irreversible change: Cancel is the default button.
  if (Box(ui, kPowerOfTwoQuestion, "Attention!", Icon::Error, Buttons::OkCancel, Answer::Cancel) !=
      Answer::Ok) {
    ui.SetStatus(kPowerOfTwoCancelled);
  } else {
    ui.SetStatus(kPowerOfTwoSetting);
    Wire wire(context.board.Link());
    if (wire.SendAck(cmd::kDataFlashDeselect)) {
      Wire::Wait(15);
      bool ok = wire.SendAck(cmd::kDataFlashSelect);
      for (uint8_t byte : opcode::at45::kConfigurePowerOfTwo) {
        if (!ok) break;
        ok = wire.Send({cmd::kSpiOut, byte});
        Wire::Wait(15);
        ok = ok && wire.Ack();
      }
      if (!ok) {
        Box(ui, kPowerOfTwoFail, "Fail!", Icon::Error);
        ui.SetStatus(kPowerOfTwoFailed);
      } else {
        done = true;
        if (!wire.SendAck(cmd::kDataFlashDeselect)) {
          done = false;
          Box(ui, kPowerOfTwoMaybe, "Fail!", Icon::Error);
          ui.SetStatus(kPowerOfTwoMaybeFailed);
        }
        Box(ui, kPowerOfTwoPowerCycle, "Done!", Icon::Information);
        ui.SetStatus(kPowerOfTwoDone);
      }
    }
  }
  EndChipCommand(context, true);
  return done;
}

}  // namespace volmar
