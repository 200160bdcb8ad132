// The window's chip commands: program, read, verify, blank check, erase,
// signature, calibration, board information and firmware update.
#include "volmar/forms/main_window_core.h"

#include <algorithm>
#include <optional>

#include "volmar/devices/calibration.h"
#include "volmar/devices/erase.h"
#include "volmar/devices/memory_ops.h"
#include "volmar/devices/memory_ops_wire.h"
#include "volmar/devices/signature.h"
#include "volmar/link/board_protocol.h"
#include "volmar/link/self_program.h"
#include "volmar/link/serial_link.h"
#include "volmar/texts/message_keys.h"

namespace volmar {

namespace {

bool HasEeprom(const DeviceRecord& d) {
  return d.eepromSize > 0;
}

}  // namespace

OperationSettings CQB1Dlg::MakeOperationSettings() const {
  OperationSettings s;
  const CProject& p = *project_;
  s.flash = {p.delayByteFlash, p.delayByteFlashMs, p.delayPageFlash, p.delayPageFlashMs};
  s.eeprom = {p.delayByteEeprom, p.delayByteEepromMs, p.delayPageEeprom, p.delayPageEepromMs};
  s.pageReadDelayMs = advanced_.pageRead;
  s.pageWriteDelayMs = advanced_.pageWrite;
  s.port = link_.port;
  s.baudCode = link_.baudCode;
  s.spiPeriod = p.sckPeriod;
  s.resetStrobeLength = p.resetStrobeLength;
  s.polling = p.polling;
  s.noSynchronization = p.noSynchronization;
  return s;
}

ChipCommandContext CQB1Dlg::Context() {
  operationSettings_ = MakeOperationSettings();
  board_.SetUi(&ui_);
  return ChipCommandContext{board_, ui_, SelectedRecord(), operationSettings_, [this](int index) {
                              SelectDevice(index);
                              OnDeviceChanged();
                            }};
}

bool CQB1Dlg::NoPort() {
  if (link_.port != 0) return false;
  SetStatusMessage(msg::kSelectPortOrSearch);
  ShowInfo(Text(msg::kNoBoardSpecified));
  return true;
}

void CQB1Dlg::Increment(bool flash) {
  CMemoryBuffer& b = flash ? *flash_ : *eeprom_;
  const bool on = flash ? project_->autoIncrementFlash : project_->autoIncrementEeprom;
  if (on && b.HasFile() && b.HasData()) {
    b.IncrementCounter(flash ? project_->autoIncAddressFlash : project_->autoIncAddressEeprom);
  }
}

void CQB1Dlg::MemoryCommandFrame(MemoryKind what, bool flash) {
  CMemoryBuffer& buffer = flash ? *flash_ : *eeprom_;
  const DeviceRecord& device = SelectedRecord();
  ChipCommandContext context = Context();
  const bool program = what == MemoryKind::Program;
  const bool verify = what == MemoryKind::Verify;
  if (what != MemoryKind::Read) outcome_.operationResult = -1;
  if (program) outcome_.bytesProgrammed = 0;

  // Start text, preconditions, the port.
  const int startKey = program ? (flash ? msg::kProgrammingFlash : msg::kProgrammingEeprom)
                       : verify ? (flash ? msg::kVerifyingFlash : msg::kVerifyingEeprom)
                                : (flash ? msg::kReadingFlash : msg::kReadingEeprom);
  const bool startLate = program && !flash;  // Program EEPROM shows it after Connect
  if (!startLate) SetStatusMessage(startKey);
  if (verify) {
    if (flash) outcome_.flashVerified = false;
    else outcome_.eepromVerified = false;
    outcome_.mismatchAddress = -1;
    if (!buffer.HasData()) {
      SetStatusMessage(flash ? msg::kNoFlashFileSelected : msg::kNoEepromFileSelected);
      return;
    }
    if (!flash && !HasEeprom(device)) {
      SetStatusMessage(kTextNoEepromOnChip);
      return;
    }
  }
  // A chip without an EEPROM array takes no EEPROM image: its bytes would land
  // on the start of the Flash.
  if (program && !flash && !HasEeprom(device)) {
    SetStatusMessage(msg::kNoEepromOnChip);
    return;
  }
  // A read starts from a blank image of the chip's size, but the operator's
  // image comes back whenever the read ends before the chip gave one byte
  // (no port, no board, a silent chip, a cancel): a failed read must never
  // leave a blank image behind to be saved over the file or programmed.
  std::optional<CMemoryBuffer::Contents> before;
  const bool projectChangedBefore = project_->IsChanged();
  auto keepImageUnlessRead = [&] {
    if (!before) return;
    const auto marks = buffer.MarkSpan();
    if (std::find(marks.begin(), marks.end(), MarkRead) != marks.end()) return;
    buffer.RestoreContents(std::move(*before));
    if (!projectChangedBefore) project_->ClearChanged();
    before.reset();
  };
  if (what == MemoryKind::Read) {
    if (!flash && !HasEeprom(device)) {
      SetStatusMessage(msg::kNoEepromOnChip);
      return;
    }
    before = buffer.TakeContents();
    buffer.CreateBlank(ChipMemorySize(device, flash));
    UpdateControls();
  }
  if (NoPort()) {
    keepImageUnlessRead();
    if (what == MemoryKind::Read) ShowLength(buffer);
    UpdateControls();
    return;
  }

  const int baud = program && flash && device.family == kFamilyAT45 ? 0 : link_.baudCode;
  if (!startLate) ui_.SetBusy(true);
  if (!BeginChipCommand(context, 0, baud)) {
    // Nothing reached the chip: the serial number stays for the next try.
    ui_.SetBusy(false);
    keepImageUnlessRead();
    if (what == MemoryKind::Read) ShowLength(buffer);
    UpdateControls();
    return;
  }
  if (startLate) {
    SetStatusMessage(startKey);
    ui_.SetBusy(true);
  }

  if (program && flash && project_->checkSignature && device.family != kFamilyAT45) {
    const bool inSequence = sequenceDevice_ >= 0 && sequenceDevice_ < static_cast<int>(Devices().size());
    const DeviceRecord& expected = inSequence ? Devices()[static_cast<size_t>(sequenceDevice_)] : device;
    const int check = CheckSignature(ui_, expected, serial_);
    if (!ProceedAfterSignatureCheck(context, check)) {
      ui_.SetBusy(false);
      return;
    }
  }

  std::unique_ptr<MemoryOperation> op;
  if (program) op = std::make_unique<QB1ProgramData>(ui_, device, operationSettings_, serial_);
  else if (verify) op = std::make_unique<QB1VerifyData>(ui_, device, operationSettings_, serial_);
  else op = std::make_unique<QB1ReadData>(ui_, device, operationSettings_, serial_);
  op->buffer = &buffer;
  op->isFlash = flash;
  op->dataCommand = program ? (flash ? cmd::kWriteFlash : cmd::kWriteEeprom)
                            : (flash ? cmd::kReadFlash : cmd::kReadEeprom);
  op->chipMemorySize = ChipMemorySize(device, flash);
  auto* verifyOp = verify ? static_cast<QB1VerifyData*>(op.get()) : nullptr;
  if (verifyOp) {
    verifyOp->allEqual = true;
    verifyOp->firstMismatch = -1;
  }

  buffer.SetBusy(true);
  ui_.Refresh();
  ui_.HoldNotices();
  const int result = ui_.RunOperation(*op);
  const std::vector<std::string> held = ui_.ReleaseNotices();
  buffer.SetBusy(false);
  if (result != kResultSuccess || op->CancelledByUser()) keepImageUnlessRead();
  // The image read is as large as the chip, which a DataFlash in the
  // power-of-two page mode found smaller than its record.
  if (what == MemoryKind::Read && result == kResultSuccess && op->chipMemorySize < buffer.Size()) {
    const uint8_t* read = buffer.Data();
    buffer.SetBytes(std::vector<uint8_t>(read, read + op->chipMemorySize), MarkRead);
  }

  const MemoryCommand command =
      program ? (flash ? MemoryCommand::ProgramFlash : MemoryCommand::ProgramEeprom)
      : verify ? (flash ? MemoryCommand::VerifyFlash : MemoryCommand::VerifyEeprom)
               : (flash ? MemoryCommand::ReadFlash : MemoryCommand::ReadEeprom);
  const bool allEqual = verifyOp ? verifyOp->allEqual : true;
  const int mismatch = verifyOp ? verifyOp->firstMismatch : -1;
  const MemoryReport report =
      ReportMemoryResult(command, result, op->CancelledByUser(), op->ProcessedBytes(), allEqual, mismatch);
  const bool failureTold =
      TellOperationEnd(report, result != kResultSuccess && !op->CancelledByUser(), held);
  if (what == MemoryKind::Read) ShowLength(buffer);

  if (result == kResultSuccess && !op->CancelledByUser()) {
    if (program) {
      outcome_.operationResult = 0;
      outcome_.bytesProgrammed = op->ProcessedBytes();
    }
    if (verify) {
      outcome_.mismatchAddress = mismatch;
      if (allEqual) {
        (flash ? outcome_.flashVerified : outcome_.eepromVerified) = true;
        outcome_.operationResult = 0;
      }
    }
  }
  ui_.Refresh();
  EndChipCommand(context, !failureTold);
  ui_.Refresh();
  if (program) Increment(flash);
  UpdateControls();
}

void CQB1Dlg::ProgramFlash() { MemoryCommandFrame(MemoryKind::Program, true); }
void CQB1Dlg::VerifyFlash() { MemoryCommandFrame(MemoryKind::Verify, true); }
void CQB1Dlg::ReadFlash() { MemoryCommandFrame(MemoryKind::Read, true); }
void CQB1Dlg::VerifyEeprom() { MemoryCommandFrame(MemoryKind::Verify, false); }
void CQB1Dlg::ReadEeprom() { MemoryCommandFrame(MemoryKind::Read, false); }

void CQB1Dlg::ProgramEeprom() {
  if (ProjectRecord().family == kFamilyAT45) {
    // Like every chip command, a failure unless the chip took the change.
    // It sets the page size and programs no byte.
    outcome_.operationResult = -1;
    outcome_.bytesProgrammed = 0;
    ChipCommandContext context = Context();
    if (SetDataFlashPowerOfTwo(context)) outcome_.operationResult = 0;
    return;
  }
  MemoryCommandFrame(MemoryKind::Program, false);
}

void CQB1Dlg::BlankCheck() {
  outcome_.operationResult = -1;
  const DeviceRecord& device = SelectedRecord();
  ChipCommandContext context = Context();
  SetStatusMessage(msg::kCheckingDevice);
  if (NoPort()) return;
  if (!BeginChipCommand(context, 0, link_.baudCode)) return;
  QB1BlankCheck op(ui_, device, operationSettings_, serial_);
  ui_.HoldNotices();
  const int result = ui_.RunOperation(op);
  const std::vector<std::string> held = ui_.ReleaseNotices();
  const MemoryReport report =
      ReportMemoryResult(MemoryCommand::BlankCheck, result, op.CancelledByUser(), 0);
  // A Flash that is not blank is the check's answer, not a failure of it.
  const bool failed = result != kResultSuccess && result != kResultSpecialFailure && !op.CancelledByUser();
  const bool failureTold = TellOperationEnd(report, failed, held);
  outcome_.operationResult = BlankCheckOutcome(result, op.CancelledByUser());
  EndChipCommand(context, !failureTold);
}

// The end of a chip operation, told once: the status line first, then one box
// with the command's outcome and what the operation met on its way ("Error
// programming Flash", then "Connection error"), with the error icon for a
// failure. True when a failure was told: a leave that then fails as well (the
// board is gone) adds no box of its own.
bool CQB1Dlg::TellOperationEnd(const MemoryReport& report, bool failed,
                               const std::vector<std::string>& held) {
  if (!report.status.empty()) SetStatus(report.status);
  std::vector<std::string> lines;
  if (!report.message.empty()) lines.push_back(report.message);
  for (const std::string& line : held) {
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
  }
  if (lines.empty()) return false;
  MessageBox box;
  for (const std::string& line : lines) box.text += (box.text.empty() ? "" : "\n") + line;
  box.caption = Text(kTextProgrammerVolmar);
  box.icon = failed ? Icon::Error : Icon::Information;
  ui_.Message(box);
  return failed;
}

void CQB1Dlg::ChipErase() {
  outcome_.operationResult = -1;
  ChipCommandContext context = Context();
  const int before = GetSelectedDevice();
  const std::string erased = Text(msg::kDeviceErased);
  const EraseOutcome o = volmar::ChipErase(context);
  outcome_.operationResult = o.eraseResult;
  // The serial-memory paths erase without reporting it through their result;
  // their "Device erased" status is the success the sequence needs.
  const DeviceRecord& device = Devices()[static_cast<size_t>(before < 0 ? 0 : before)];
  if ((device.family == kFamilyAT26 || device.family == kFamilyAT45) &&
      ui_.LastStatus() == erased) {
    outcome_.operationResult = 0;
  }
  UpdateControls();
}

void CQB1Dlg::ReadSignature() {
  ChipCommandContext context = Context();
  const SignatureOutcome o = volmar::ReadSignature(context);
  if (o.read) {
    for (int i = 0; i < 3; ++i) lastSignature_[static_cast<size_t>(i)] = o.bytes[static_cast<size_t>(i)];
  }
  UpdateControls();
}

void CQB1Dlg::ReadCalibration() {
  ChipCommandContext context = Context();
  ReadCalibrationBytes(context);
}

void CQB1Dlg::ProgrammerInfo() {
  if (NoPort()) return;
  board_.SetUi(&ui_);
  ConnectionSettings connection = ConnectionOf(MakeOperationSettings());
  board_.SetSettings(connection);
  std::string text;
  std::array<uint8_t, 5> serial{};
  if (board_.ReadBoardInfo(false, &text, &serial)) {
    ShowNote(Textf(msg::kBoardInfo, text.c_str(), serial[0], serial[1], serial[2], serial[3],
                   serial[4]));
  }
}

void CQB1Dlg::UpdateFirmware() {
  board_.SetUi(&ui_);
  board_.SetSettings(ConnectionOf(MakeOperationSettings()));
  // The window's dialogs show the settings dialog; a Ui that has it (the
  // console's) serves when they do not.
  auto* dialogs = dynamic_cast<SelfProgramDialogs*>(dialogs_);
  if (!dialogs) dialogs = dynamic_cast<SelfProgramDialogs*>(&ui_.Inner());
  SelfProgramCommand(board_, ui_, dialogs);
}
}  // namespace volmar
