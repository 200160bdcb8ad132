// The automatic sequence: the chip steps the project enables, in a fixed
// order, each by calling the main window's own command and reading the
// outcome it left.
#include "volmar/forms/main_window_core.h"
#include "volmar/core/delay.h"
#include "volmar/devices/memory_ops_wire.h"
#include "volmar/devices/signature.h"
#include "volmar/link/serial_link.h"

namespace volmar {
namespace {

constexpr int kTextSelectPort = 1031;
constexpr int kTextNoBoard = 1032;
constexpr int kTextDoneNone = 1063;
constexpr int kTextDoneFlash = 1064;
constexpr int kTextDoneEeprom = 1065;
constexpr int kTextDoneBoth = 1066;
constexpr int kTextRunning = 1121;
constexpr int kTextErrorErasing = 1122;
constexpr int kTextErrorNotEmpty = 1123;
constexpr int kTextErrorChecking = 1124;
constexpr int kTextLockBits = 1131;
constexpr int kTextErrorLockBits = 1132;
constexpr int kTextNoActions = 1133;
constexpr int kTextCheckingSignature = 1077;
constexpr int kTextPausing = 1180;
constexpr int kSettleMs = 50;

struct BufferTexts {
  int reloadError, programError, verifyError;
};
constexpr BufferTexts kFlashTexts{1125, 1126, 1127};
constexpr BufferTexts kEepromTexts{1128, 1129, 1130};

}  // namespace

bool CQB1Dlg::Pause() {
  SetStatusMessage(kTextPausing);
  CurrentDelay().WaitMs(project_->resetStrobeLength);
  return true;
}

void CQB1Dlg::Settle() { CurrentDelay().WaitMs(kSettleMs); }

// With the signature check on, the chip on the board is compared with the
// project's device before the erase step, as Program Flash compares it before
// programming: otherwise a chip of another kind would lose its contents
// before the programming step refuses it. False when the erase must not run.
bool CQB1Dlg::SignatureAllowsErase() {
  if (!project_->checkSignature || sequenceDevice_ < 0 ||
      sequenceDevice_ >= static_cast<int>(Devices().size()))
    return true;
  const DeviceRecord& expected = Devices()[static_cast<size_t>(sequenceDevice_)];
  if (expected.family == kFamilyAT45) return true;  // as Program Flash: no check
  ChipCommandContext context = Context();
  if (!BeginChipCommand(context, kTextCheckingSignature, link_.baudCode)) return false;
  const int check = CheckSignature(ui_, expected, volmar::Link());
  const bool erase = ProceedToEraseAfterSignatureCheck(ui_, expected, check);
  EndChipCommand(context, true);
  return erase;
}

// Loads the image a buffer's enabled steps will use, before the chip is
// touched: the reload step runs here, and an image the project names but that
// gave nothing (unreadable, refused, empty) ends the run with the buffer's
// reload error. False when the sequence ends here.
bool CQB1Dlg::PrepareImage(bool flash, bool& reloaded) {
  const CProject& p = *project_;
  CMemoryBuffer& buffer = flash ? *flash_ : *eeprom_;
  const bool reload = flash ? p.autoFlashReload : p.autoEepromReload;
  const bool program = flash ? p.autoFlashProgram : p.autoEepromProgram;
  const bool verify = flash ? p.autoFlashVerify : p.autoEepromVerify;
  const BufferTexts& texts = flash ? kFlashTexts : kEepromTexts;
  if (!reload && !program && !verify) return true;
  if (reload && (buffer.HasData() || buffer.ImageMissing())) {
    BufferReload(flash ? BufferKind::Flash : BufferKind::Eeprom);
    reloaded = true;
    if (outcome_.operationResult < 0) {
      SetStatusMessage(texts.reloadError);
      return false;
    }
  }
  if (buffer.ImageMissing()) {
    SetStatusMessage(texts.reloadError);
    return false;
  }
  return true;
}

// Reload, program, verify and the serial-number increment of one buffer.
// False when the sequence ends here (its text is in the status line).
bool CQB1Dlg::BufferSteps(bool flash, int& count, bool& stepDone, bool reloaded) {
  CProject& p = *project_;
  CMemoryBuffer& buffer = flash ? *flash_ : *eeprom_;
  bool& increment = flash ? p.autoIncrementFlash : p.autoIncrementEeprom;
  const bool reload = flash ? p.autoFlashReload : p.autoEepromReload;
  const bool program = flash ? p.autoFlashProgram : p.autoEepromProgram;
  const bool verify = flash ? p.autoFlashVerify : p.autoEepromVerify;
  const BufferTexts& texts = flash ? kFlashTexts : kEepromTexts;

  // The Program command increments by itself when the setting is on; the
  // sequence does it once at the end instead.
  const bool incrementWasOn = increment;
  increment = false;
  auto end = [&](int key) {
    increment = incrementWasOn;
    SetStatusMessage(key);
    return false;
  };

  if (reload && !reloaded) {
    BufferReload(flash ? BufferKind::Flash : BufferKind::Eeprom);
    if (outcome_.operationResult < 0) return end(texts.reloadError);
    Settle();
  }
  if (program) {
    stepDone = true;
    Pause();
    if (flash) ProgramFlash();
    else ProgramEeprom();
    if (outcome_.operationResult < 0) return end(texts.programError);
    // What reached the chip: an image larger than the chip is cut to its size.
    count = outcome_.bytesProgrammed;
    Settle();
  }
  if (verify) {
    stepDone = true;
    Pause();
    if (flash) VerifyFlash();
    else VerifyEeprom();
    const bool matched = flash ? outcome_.flashVerified : outcome_.eepromVerified;
    if (outcome_.operationResult < 0 || !matched) return end(texts.verifyError);
    Settle();
  }
  increment = incrementWasOn;
  if (incrementWasOn) {
    buffer.IncrementCounter(flash ? p.autoIncAddressFlash : p.autoIncAddressEeprom);
    UpdateControls();
  }
  return true;
}

void CQB1Dlg::AutoProgram(bool quiet) {
  CProject& p = *project_;
  outcome_.flashVerified = outcome_.eepromVerified = true;
  bool stepDone = false;
  int flashCount = 0;
  int eepromCount = 0;

  if (link_.port == 0) {
    SetStatusMessage(kTextSelectPort);
    ShowNotice(ui_, Text(kTextNoBoard));
    return;
  }
  SetStatusMessage(kTextRunning);

  // The project's chip, for the signature check of the programming step.
  sequenceDevice_ = p.deviceIndex;
  struct EndOfSequence {
    int& device;
    ~EndOfSequence() { device = -1; }
  } endOfSequence{sequenceDevice_};

  bool eepromReloaded = false;
  bool flashReloaded = false;
  if (!PrepareImage(false, eepromReloaded) || !PrepareImage(true, flashReloaded)) return;

  if (p.autoErase) {
    stepDone = true;
    Pause();
    if (!SignatureAllowsErase()) return SetStatusMessage(kTextErrorErasing);
    ChipErase();
    if (outcome_.operationResult < 0) return SetStatusMessage(kTextErrorErasing);
    Settle();
  }
  if (p.autoEmptyCheck) {
    Pause();
    BlankCheck();
    if (outcome_.operationResult == 1) return SetStatusMessage(kTextErrorNotEmpty);
    if (outcome_.operationResult < 0) return SetStatusMessage(kTextErrorChecking);
    Settle();
  }

  // The run goes on after lock bits that did not reach the chip, but it is
  // not done.
  bool lockBitsFailed = false;
  // Lock and fuse bits, before or after the buffers. Both places take the
  // run's quiet flag, so a quiet run never stops at the closing box.
  auto lockBits = [&] {
    SetStatusMessage(kTextLockBits);
    ui_.SetBusy(true);
    operationSettings_ = MakeOperationSettings();
    Board().SetUi(&ui_);
    LockFuseTarget target{ui_, ProjectRecord(), ConnectionOf(operationSettings_), Log()};
    const bool ok = ProgramLockFuse(target, ToLockFuseState(p.lockFuse), p.programFuses, quiet);
    ui_.SetBusy(false);
    if (!ok) {
      ShowNotice(ui_, Text(kTextErrorLockBits));
      lockBitsFailed = true;
    }
  };
  if (p.programFuses && p.programFusesFirst) lockBits();

  if (eeprom_->Size() > 0 && eeprom_->HasData() &&
      !BufferSteps(false, eepromCount, stepDone, eepromReloaded))
    return;
  if (flash_->Size() > 0 && flash_->HasData() && !BufferSteps(true, flashCount, stepDone, flashReloaded))
    return;

  if (p.programFuses && !p.programFusesFirst) lockBits();

  if (!stepDone) return SetStatusMessage(kTextNoActions);
  if (lockBitsFailed) return SetStatusMessage(kTextErrorLockBits);
  if (flashCount == 0 && eepromCount == 0) SetStatusMessage(kTextDoneNone);
  else if (eepromCount == 0) SetStatusMessage(kTextDoneFlash, flashCount);
  else if (flashCount == 0) SetStatusMessage(kTextDoneEeprom, eepromCount);
  else SetStatusMessage(kTextDoneBoth, flashCount, eepromCount);
  sequenceSucceeded_ = true;
}

}  // namespace volmar
