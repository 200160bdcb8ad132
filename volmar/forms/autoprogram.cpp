// The automatic sequence: the chip steps the project enables, in a fixed
// order, each by calling the main window's own command and reading the
// outcome it left.
#include "volmar/forms/main_window_core.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include "volmar/core/delay.h"
#include "volmar/devices/memory_ops_wire.h"
#include "volmar/devices/signature.h"
#include "volmar/forms/production_run.h"
#include "volmar/link/board_protocol.h"
#include "volmar/link/port_names.h"
#include "volmar/link/serial_link.h"
#include "volmar/production/production_log.h"
#include "volmar/texts/message_keys.h"

namespace volmar {
namespace {

constexpr int kSettleMs = 50;

struct BufferTexts {
  int reloadError, programError, verifyError;
  const char* reloadStep;
  const char* programStep;
  const char* verifyStep;
};
constexpr BufferTexts kFlashTexts{msg::kAutoprogramErrorReloadingFlash,
                                  msg::kAutoprogramErrorProgrammingFlash,
                                  msg::kAutoprogramErrorVerifyingFlash,
                                  step::kReloadFlash,
                                  step::kProgramFlash,
                                  step::kVerifyFlash};
constexpr BufferTexts kEepromTexts{msg::kAutoprogramErrorReloadingEeprom,
                                   msg::kAutoprogramErrorProgrammingEeprom,
                                   msg::kAutoprogramErrorVerifyingEeprom,
                                   step::kReloadEeprom,
                                   step::kProgramEeprom,
                                   step::kVerifyEeprom};

}  // namespace

bool CQB1Dlg::Pause() {
  SetStatusMessage(msg::kPausing);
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
  if (!BeginChipCommand(context, msg::kCheckingSignature, link_.baudCode)) return false;
  const int check = CheckSignature(ui_, expected, serial_);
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
    NoteStep(texts.reloadStep, outcome_.operationResult >= 0);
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
    NoteStep(texts.reloadStep, outcome_.operationResult >= 0);
    if (outcome_.operationResult < 0) return end(texts.reloadError);
    Settle();
  }
  if (program) {
    stepDone = true;
    Pause();
    if (flash) ProgramFlash();
    else ProgramEeprom();
    NoteStep(texts.programStep, outcome_.operationResult >= 0);
    if (outcome_.operationResult < 0) return end(texts.programError);
    // What reached the chip: an image larger than the chip is cut to its size.
    count = outcome_.bytesProgrammed;
    if (run_) {
      const int sent = std::clamp(count, 0, buffer.Size());
      run_->record.AddImage(flash ? "flash" : "eeprom", buffer.Path(),
                            std::span<const uint8_t>(buffer.Data(), static_cast<size_t>(sent)));
    }
    Settle();
  }
  if (verify) {
    stepDone = true;
    Pause();
    if (flash) VerifyFlash();
    else VerifyEeprom();
    const bool matched = flash ? outcome_.flashVerified : outcome_.eepromVerified;
    NoteStep(texts.verifyStep, outcome_.operationResult >= 0 && matched);
    if (outcome_.operationResult < 0 || !matched) return end(texts.verifyError);
    Settle();
  }
  increment = incrementWasOn;
  // A number from the persistent counter is moved on when the run ends; one
  // the station gave is the station's to move on.
  if (incrementWasOn && !(run_ && run_->Numbered(flash))) {
    buffer.IncrementCounter(flash ? p.autoIncAddressFlash : p.autoIncAddressEeprom);
    UpdateControls();
  }
  return true;
}

void CQB1Dlg::AutoProgram(bool quiet) {
  sequenceSucceeded_ = false;
  const bool saved = project_->Path() != kUnspecified && !project_->Path().empty();
  ProductionRun run{ProductionRecord::Begin(saved ? project_->Path() : std::string()), {}};
  if (!saved) run.record.project.clear();
  const ProductionLog log;
  bool ready = false;
  if (link_.port == 0) {
    SetStatusMessage(msg::kSelectPortOrSearch);
    ShowNotice(ui_, Text(msg::kNoBoardSpecified));
  } else {
    // A production run without its record is no good run: the log must take
    // writes before any chip is touched.
    try {
      log.Prepare();
      ready = true;
    } catch (const ProductionError& error) {
      StopForProduction(error.what());
    }
  }
  if (ready) {
    run_ = &run;
    RunSequence(quiet);
    run_ = nullptr;
    EndProductionRun(run);
    try {
      log.Append(run.record);
    } catch (const ProductionError& error) {
      sequenceSucceeded_ = false;
      run.record.Finish(RunOutcome::Failed, error.what());
      StopForProduction(error.what());
    }
  } else {
    run.record.Finish(RunOutcome::Failed, ui_.LastStatus());
  }
  // The station that started the run reads the outcome from its own copy,
  // also of a run that stopped before the chip was touched.
  if (!station_.recordFile.empty() &&
      !common::WriteFileReplacing(station_.recordFile, ToJsonLine(run.record) + "\n")) {
    sequenceSucceeded_ = false;
    StopForProduction("The run's record could not be written to " + station_.recordFile + ": " +
                      std::strerror(errno));
  }
}

void CQB1Dlg::RunSequence(bool quiet) {
  CProject& p = *project_;
  outcome_.flashVerified = outcome_.eepromVerified = true;
  bool stepDone = false;
  int flashCount = 0;
  int eepromCount = 0;
  SetStatusMessage(msg::kAutoprogramRunning);

  // The project's chip, for the signature check of the programming step.
  sequenceDevice_ = p.deviceIndex;
  struct EndOfSequence {
    int& device;
    ~EndOfSequence() { device = -1; }
  } endOfSequence{sequenceDevice_};

  bool eepromReloaded = false;
  bool flashReloaded = false;
  if (!PrepareImage(false, eepromReloaded) || !PrepareImage(true, flashReloaded)) return;
  if (!ReserveSerialNumbers()) return;

  if (p.autoErase) {
    stepDone = true;
    Pause();
    if (!SignatureAllowsErase()) {
      NoteStep(step::kSignature, false);
      return SetStatusMessage(msg::kAutoprogramErrorErasing);
    }
    ChipErase();
    NoteStep(step::kErase, outcome_.operationResult >= 0);
    if (outcome_.operationResult < 0) return SetStatusMessage(msg::kAutoprogramErrorErasing);
    Settle();
  }
  if (p.autoEmptyCheck) {
    Pause();
    BlankCheck();
    NoteStep(step::kBlankCheck, outcome_.operationResult == 0);
    if (outcome_.operationResult == 1) return SetStatusMessage(msg::kAutoprogramErrorNotEmpty);
    if (outcome_.operationResult < 0) return SetStatusMessage(msg::kAutoprogramErrorChecking);
    Settle();
  }

  // The run goes on after lock bits that did not reach the chip, but it is
  // not done.
  bool lockBitsFailed = false;
  // Lock and fuse bits, before or after the buffers. Both places take the
  // run's quiet flag, so a quiet run never stops at the closing box.
  auto lockBits = [&] {
    SetStatusMessage(msg::kLockBitsRunning);
    ui_.SetBusy(true);
    operationSettings_ = MakeOperationSettings();
    board_.SetUi(&ui_);
    LockFuseTarget target{board_, ui_, ProjectRecord(), ConnectionOf(operationSettings_), Log()};
    const bool ok = ProgramLockFuse(target, ToLockFuseState(p.lockFuse), p.programFuses, quiet);
    ui_.SetBusy(false);
    NoteStep(step::kLockBits, ok);
    if (!ok) {
      ShowNotice(ui_, Text(msg::kErrorProgrammingLockBits));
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

  if (!stepDone) return SetStatusMessage(msg::kNoAutoprogramActions);
  if (lockBitsFailed) return SetStatusMessage(msg::kErrorProgrammingLockBits);
  if (flashCount == 0 && eepromCount == 0) SetStatusMessage(msg::kAutoprogramDoneNothing);
  else if (eepromCount == 0) SetStatusMessage(msg::kAutoprogramDoneFlash, flashCount);
  else if (flashCount == 0) SetStatusMessage(msg::kAutoprogramDoneEeprom, eepromCount);
  else SetStatusMessage(msg::kAutoprogramDoneBoth, flashCount, eepromCount);
  sequenceSucceeded_ = true;
}

// ---------------------------------------------------------------------------
// The production side

void CQB1Dlg::NoteStep(const char* name, bool passed) {
  if (run_) run_->Step(name, passed);
}

void CQB1Dlg::StopForProduction(const std::string& reason) {
  SetStatus(reason);
  ShowNotice(ui_, reason);
}

// A memory whose counter is on takes the device's number from the counter
// of this project on this machine, reserved durably before the chip is
// touched, and written into the buffer at the counter's address. A project
// that was never saved has no counter of its own: its image's number moves
// on as before, without the guarantee. A number the station gave on the
// command line takes the counter's place.
bool CQB1Dlg::ReserveSerialNumbers() {
  const CProject& p = *project_;
  if (!run_) return true;
  if (station_.serial) return PlaceStationSerial(*station_.serial);
  if (p.Path() == kUnspecified || p.Path().empty()) return true;
  for (const CounterPlace& place : NumberedMemories()) {
    CMemoryBuffer& buffer = place.flash ? *flash_ : *eeprom_;
    try {
      if (place.address < 0 || place.address >= buffer.Size()) {
        char where[16];
        std::snprintf(where, sizeof where, "0x%X", static_cast<unsigned>(place.address));
        throw ProductionError(std::string("The serial number's address ") + where + " lies past the end of the " +
                              (place.flash ? "Flash" : "EEPROM") + " image");
      }
      SerialCounter counter = SerialCounter::Open(
          p.Path(), place.flash ? CounterMemory::Flash : CounterMemory::Eeprom, place.address, buffer.Bytes());
      const std::uint64_t number = counter.Reserve();
      PutNumber(place, counter.Peek().width, number);
      run_->reserved.push_back({std::move(counter), number, place.flash});
    } catch (const ProductionError& error) {
      StopForProduction(error.what());
      return false;
    }
  }
  UpdateControls();
  return true;
}

bool CQB1Dlg::PlaceStationSerial(std::uint64_t number) {
  for (const CounterPlace& place : NumberedMemories()) {
    const int width = SerialCounter::WidthAt(place.address);
    if (place.address < 0 || place.address >= (place.flash ? *flash_ : *eeprom_).Size() ||
        number > SerialCounter::Largest(width)) {
      StopForProduction("The serial number " + std::to_string(number) + " does not fit the " + std::to_string(width) +
                        " bytes that end at address " + std::to_string(place.address) + " of the " +
                        (place.flash ? "Flash" : "EEPROM") + " image");
      return false;
    }
    PutNumber(place, width, number);
  }
  if (!run_->record.serial) {
    StopForProduction("The serial number " + std::to_string(number) +
                      " from the command line has no place: the project counts no serial numbers "
                      "(AutoIncrement, AutoIncrementFlash)");
    return false;
  }
  UpdateControls();
  return true;
}

void CQB1Dlg::PutNumber(const CounterPlace& place, int width, std::uint64_t number) {
  (place.flash ? *flash_ : *eeprom_).WriteNumber(place.address, width, number);
  (place.flash ? run_->numberedFlash : run_->numberedEeprom) = true;
  if (!run_->record.serial) run_->record.serial = number;
}

// The numbers reserved are marked used or failed, and each buffer shows the
// number the next device gets; the record takes what the run did.
void CQB1Dlg::EndProductionRun(ProductionRun& run) {
  std::string error = sequenceSucceeded_ ? std::string() : ui_.LastStatus();
  for (ProductionRun::Reserved& reserved : run.reserved) {
    try {
      reserved.counter.Commit(reserved.number,
                              sequenceSucceeded_ ? SerialCounter::Outcome::Used : SerialCounter::Outcome::Failed);
      const CounterState state = reserved.counter.Peek();
      if (state.next <= SerialCounter::Largest(state.width))
        (reserved.flash ? *flash_ : *eeprom_).WriteNumber(state.address, state.width, state.next);
    } catch (const ProductionError& failure) {
      sequenceSucceeded_ = false;
      error = failure.what();
      StopForProduction(error);
    }
  }
  UpdateControls();
  ProductionRecord& record = run.record;
  record.chip = ProjectRecord().name;
  record.port = link_.port;
  record.portDevice = PortPath(link_.port);
  const auto& version = board_.BoardVersion();
  if (version[0] != 0) record.boardVersion.assign(version.begin(), version.end());
  record.Finish(sequenceSucceeded_ ? RunOutcome::Good : RunOutcome::Failed, error);
}

}  // namespace volmar
