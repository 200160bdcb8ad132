// The programmer's main window without its drawing: the state it owns (link
// settings, advanced delays, project, buffers, recent list, last signature,
// device selection, status text, the automatic sequence's success flag), the
// rules of its controls, and every command of its menus and buttons.
//
// A window library renders Controls() and forwards user actions to the
// methods here; the unattended run and the tests drive them directly. All
// texts and questions go through volmar::Ui; the dialogs of the main window go
// through MainDialogs.
//
// The commands live one group a file: main_window_project.cpp (project),
// main_window_buffers.cpp (image files), main_window_chip.cpp (everything that
// talks to the board); main_window_core.cpp keeps start-up, selection, the
// controls and the command dispatch.
#pragma once

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/outside_file.h"
#include "volmar/chips/catalogue.h"
#include "volmar/commands/command_line.h"
#include "volmar/core/ui.h"
#include "volmar/devices/lock_fuse.h"
#include "volmar/devices/operation_settings.h"
#include "volmar/forms/status_text.h"
#include "volmar/images/memory_buffer.h"
#include "volmar/link/board_protocol.h"
#include "volmar/link/serial_link.h"
#include "volmar/project/project.h"
#include "volmar/project/settings.h"
#include "volmar/texts/texts.h"

namespace volmar {

struct MemoryReport;

// What Board Settings hands back on OK: the port and speed, and the device
// paths the operator gave to COM numbers, in the order they go to [Ports].
struct BoardSettingsChoice {
  LinkSettings link;
  std::vector<PortAssignment> ports;
};

// The dialogs the main window opens. A Ui that can show them implements this
// as well; without one every dialog counts as cancelled.
class MainDialogs {
 public:
  virtual ~MainDialogs() = default;
  // Board Settings: the port, speed and [Ports] assignments, nullopt on
  // Cancel. It reads [Ports] of `profile`, the core's profile; the core writes
  // what it hands back.
  virtual std::optional<BoardSettingsChoice> BoardSettings(const LinkSettings& current,
                                                           const std::filesystem::path& profile) = 0;
  // Advanced Board Settings: the four delays, nullopt on Cancel.
  virtual std::optional<AdvancedDelays> AdvancedBoardSettings(const AdvancedDelays& current) = 0;
  // Project Settings for the project (edited in place on OK); `kind` is the
  // programming kind of the selected device. Its Lock/Fuse commands run on
  // `board`. True on OK.
  virtual bool ProjectSettings(BoardProtocol& board, CProject& project, int kind) = 0;
  // Select Language: the language chosen, nullopt on Cancel.
  virtual std::optional<Language> ChooseLanguage(Language current) = 0;
  // The Lock/Fuse dialog in chip mode for the state read from the chip; its
  // commands run on `board`.
  virtual void LockFuseBits(BoardProtocol& board, const DeviceRecord& device, LockFuseState& state) = 0;
  virtual void About() = 0;
  // Opens a document with the desktop's "open" action.
  virtual void OpenDocument(const std::filesystem::path& path) = 0;
};

// Values the commands leave for the automatic sequence.
struct CommandOutcome {
  int operationResult = -1;   // -1 at a command's start, 0 success, 1 Flash not blank
  bool flashVerified = true;  // cleared by Verify Flash, set again on a match
  bool eepromVerified = true;
  int mismatchAddress = -1;   // first differing address of the last verify
  int bytesProgrammed = 0;    // what the last successful program sent to the chip
};

// The controls' state: which buttons are enabled (the catalogue's command
// rules; readCalibration is the Advanced menu item), the caption and the label
// of the Program EEPROM button.
struct ControlsState : CommandAvailability {
  std::string caption;
  std::string programEepromLabel;
  // The number the next device gets and where it goes; empty when the
  // project counts no serial numbers.
  std::string serialNumber;
};

enum class DropTarget { Flash, Eeprom, None };

// Forwards everything to the window's Ui and keeps the status, as the text
// shown and as what it says, so that the commands can read what a chip
// sequence left in the status line and the status can be said again in
// another language.
class StatusKeepingUi : public Ui {
 public:
  explicit StatusKeepingUi(Ui& inner) : inner_(inner) {}
  Ui& Inner() { return inner_; }
  const std::string& LastStatus() const { return last_; }
  // A text from a lower layer: kept as the message it is, if it is one.
  void SetStatus(const std::string& text) override { Show(StatusText::Shown(text)); }
  void Show(StatusText status) {
    std::lock_guard lock(mutex_);
    status_ = std::move(status);
    last_ = status_.Render();
    inner_.SetStatus(last_);
  }
  // Shows the status again in the current language.
  void RetranslateStatus() {
    std::lock_guard lock(mutex_);
    last_ = status_.Render();
    inner_.SetStatus(last_);
  }
  // While a chip operation runs, the notices it shows on its way (OK boxes
  // such as "Connection error") are held for the command's one closing box;
  // the status line shows each at once. Questions still go to the operator.
  void HoldNotices() {
    std::lock_guard lock(mutex_);
    holding_ = true;
    held_.clear();
  }
  // Ends the hold; the texts held, in order.
  std::vector<std::string> ReleaseNotices() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    return std::exchange(held_, {});
  }
  Answer Message(const MessageBox& box) override {
    if (box.buttons == Buttons::Ok) {
      std::unique_lock lock(mutex_);
      if (holding_) {
        held_.push_back(box.text);
        lock.unlock();
        SetStatus(box.text);
        return Answer::Ok;
      }
    }
    return inner_.Message(box);
  }
  std::optional<std::filesystem::path> ChooseFile(const FileDialog& d) override {
    return inner_.ChooseFile(d);
  }
  std::optional<std::string> AskLoadAddress(const std::string& t) override {
    return inner_.AskLoadAddress(t);
  }
  std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                     const std::string& initial) override {
    return inner_.AskText(caption, prompt, initial);
  }
  std::optional<LoadAddressEntry> AskLoadAddressEntry(const std::string& t) override {
    return inner_.AskLoadAddressEntry(t);
  }
  int RunOperation(Operation& operation) override { return inner_.RunOperation(operation); }
  void Refresh() override { inner_.Refresh(); }
  void Beep() override { inner_.Beep(); }
  void SetBusy(bool busy) override { inner_.SetBusy(busy); }

 private:
  Ui& inner_;
  std::mutex mutex_;  // the worker of an operation shows and sets through here too
  StatusText status_;
  std::string last_;
  bool holding_ = false;
  std::vector<std::string> held_;
};

struct ProductionRun;

class CQB1Dlg {
 public:
  CQB1Dlg(Ui& ui, AppSettings& settings, MainDialogs* dialogs = nullptr);
  ~CQB1Dlg();
  CQB1Dlg(const CQB1Dlg&) = delete;
  CQB1Dlg& operator=(const CQB1Dlg&) = delete;

  // --- start and end ---
  // The window's initialisation: settings, the board dialog when no port is
  // set, the buffers, the selectors, the command line (the whole line, as
  // RebuildCommandLine gives it) with its project and switch, the language,
  // the device selection.
  void Initialise(const std::string& commandLine);
  RunMode Mode() const { return mode_; }
  // The unattended run the command line asked for: the automatic sequence,
  // then the success box or the log line. True when the sequence succeeded.
  // `questionUnanswered` tells whether the run met a question nobody could
  // answer (a console without an operator); such a run has failed, whatever
  // path the command then took: no success box, no success line.
  bool RunUnattended(const std::function<bool()>& questionUnanswered = {});
  // Shut-down writes: port, speed, language, recent projects; closes the log.
  void Shutdown();

  // --- unsaved work ---
  // True when the project or a buffer holds changes that no file has.
  bool HasUnsavedWork() const;
  // Asked before the project and its images are replaced or the window
  // closes: with unsaved work, "Save changes to '...'?" with Save, Discard
  // and Cancel. Save saves as Project Save does. False when the operator
  // cancelled, or a save did not complete: the caller then stops. An
  // unattended run never asks.
  bool SaveChangesFirst();

  // --- state ---
  Ui& ui() { return ui_; }
  CProject& Project() { return *project_; }
  CMemoryBuffer& FlashBuffer() { return *flash_; }
  CMemoryBuffer& EepromBuffer() { return *eeprom_; }
  AppSettings& Settings() { return settings_; }
  const LinkSettings& Link() const { return link_; }
  // The board every chip command of this window runs on, over its own link.
  BoardProtocol& Board() { return board_; }
  const AdvancedDelays& Advanced() const { return advanced_; }
  const std::string& Status() const { return ui_.LastStatus(); }
  const CommandOutcome& Outcome() const { return outcome_; }
  bool SequenceSucceeded() const { return sequenceSucceeded_; }
  const std::array<int, 3>& LastSignature() const { return lastSignature_; }
  int SelectedFamily() const { return family_; }
  int SelectedPosition() const { return position_; }
  int ClockPeriodSelection() const { return clockPeriod_; }
  bool InvertBox() const { return invertBox_; }
  bool IncrementBox() const { return incrementBox_; }
  // The log of a quiet run; nullptr when closed.
  std::ostream* Log() { return log_ ? log_.get() : nullptr; }

  // --- selection and controls ---
  int GetSelectedDevice() const;
  void SelectDevice(int index);
  void OnFamilyChanged(int family);
  void OnDevicePositionChanged(int position);
  void OnDeviceChanged();
  void OnClockPeriodChanged(int index);
  void SetInvert(bool on);
  void SetIncrement(bool on);
  ControlsState Controls() const;
  void UpdateControls();
  // The language changed: the status line says its message again in the
  // new language (a text no table holds stays as it is).
  void RetranslateStatus() { ui_.RetranslateStatus(); }

  // --- drag and drop, the right-button double-click ---
  void DropFiles(const std::vector<std::string>& paths, DropTarget target);
  void AdvancedBoardSettings();

  // --- commands (ids of the menu and the buttons) ---
  // Runs the command with that id; false for an id no command has.
  bool Command(int id);

  void ProjectNew();
  void ProjectOpen();
  void ProjectReload();
  void ProjectSave();
  void ProjectSaveAs();
  void ProjectClose();
  void OpenRecent(int command);

  void BufferLoad(BufferKind kind);
  void BufferLoadAt(BufferKind kind);
  void BufferReload(BufferKind kind);
  void BufferSave(BufferKind kind);
  void BufferSaveAs(BufferKind kind);
  void BufferClose(BufferKind kind);

  void ProgramFlash();
  void VerifyFlash();
  void ReadFlash();
  void ProgramEeprom();
  void VerifyEeprom();
  void ReadEeprom();
  void BlankCheck();
  void ChipErase();
  void ReadSignature();
  void ReadCalibration();
  void ProgrammerInfo();
  void UpdateFirmware();
  // The automatic sequence; `quiet` as the quiet unattended run sets it.
  void AutoProgram(bool quiet);

  void ProjectSettings();
  // "Serial Number...": shows the project's counter and sets the number the
  // next device gets, asking first when numbers would be given twice.
  void SerialNumberSettings();
  void LockFuseBits();
  void BoardSettings();
  void SelectLanguage();
  void Help();
  void About();

 private:
  const DeviceRecord& SelectedRecord() const;
  const DeviceRecord& ProjectRecord() const;
  OperationSettings MakeOperationSettings() const;
  ChipCommandContext Context();
  void SetStatus(const std::string& text);
  // A message of the table in the status line, kept as its key and arguments.
  template <typename... Args>
  void SetStatusMessage(int key, const Args&... args) {
    ui_.Show(StatusText::Message(key, args...));
  }
  void ShowInfo(const std::string& text);
  void ShowNote(const std::string& text);
  CMemoryBuffer& BufferOf(BufferKind kind) { return kind == BufferKind::Flash ? *flash_ : *eeprom_; }
  // The buffer's length and checksum, as CMemoryBuffer::LengthReport says them.
  void ShowLength(const CMemoryBuffer& buffer);
  bool NoPort();
  // Board Settings on the core's profile: its [Ports] assignments written,
  // the chosen port and speed handed back; nullopt on Cancel.
  std::optional<LinkSettings> AskBoardSettings();
  // A memory command in the chip command frame.
  enum class MemoryKind { Program, Verify, Read };
  void MemoryCommandFrame(MemoryKind what, bool flash);
  bool TellOperationEnd(const MemoryReport& report, bool failed, const std::vector<std::string>& held);
  void Increment(bool flash);
  void FollowProject(bool selectProjectDevice);
  // The memory whose counter numbers the devices (the EEPROM's before the
  // Flash's, as a run reserves them) and the counter's address.
  struct CounterPlace {
    bool flash = false;
    int address = 0;
  };
  // The memories whose counter is on and that hold an image, in that order.
  std::vector<CounterPlace> NumberedMemories() const;
  std::optional<CounterPlace> CounterInUse() const;
  // Writes a device's number into the buffer of `place` for the run, and
  // into its record.
  void PutNumber(const CounterPlace& place, int width, std::uint64_t number);
  std::string SerialNumberText() const;
  void OpenLog();
  void UseRunPort(const RunOptions& options);
  void WriteLogLine(const std::string& utf8);
  bool Pause();
  void Settle();
  bool PrepareImage(bool flash, bool& reloaded);
  bool SignatureAllowsErase();
  bool BufferSteps(bool flash, int& count, bool& stepDone, bool reloaded);
  void RunSequence(bool quiet);
  // The production side of a run: the numbers reserved for the device
  // before its chip is touched (false, with the reason shown, when they
  // could not be), and the record that ends the run.
  bool ReserveSerialNumbers();
  bool PlaceStationSerial(std::uint64_t number);
  void EndProductionRun(ProductionRun& run);
  void NoteStep(const char* name, bool passed);
  // A run that cannot answer for its device stops with the reason.
  void StopForProduction(const std::string& reason);

  StatusKeepingUi ui_;
  AppSettings& settings_;
  MainDialogs* dialogs_;
  SerialLink serial_;
  BoardProtocol board_{serial_};
  std::unique_ptr<CMemoryBuffer> flash_;
  std::unique_ptr<CMemoryBuffer> eeprom_;
  std::unique_ptr<CProject> project_;
  LinkSettings link_;
  AdvancedDelays advanced_;
  OperationSettings operationSettings_;  // kept alive while an operation runs
  CommandOutcome outcome_;
  std::array<int, 3> lastSignature_{};
  int family_ = 0;
  int position_ = 0;
  int clockPeriod_ = 4;
  bool invertBox_ = false;
  bool incrementBox_ = false;
  RunMode mode_ = RunMode::Interactive;
  bool sequenceSucceeded_ = false;
  // While the automatic sequence runs: the project's device when it started,
  // the chip Program Flash checks the signature against (an erase on the way
  // selects whatever chip it finds). -1 otherwise.
  int sequenceDevice_ = -1;
  // The production side of the automatic sequence while it runs.
  ProductionRun* run_ = nullptr;
  // What the station that started this run asked of it on the command line:
  // the device's serial number (-serial N), where the record goes (-record FILE).
  RunOptions station_;
  // The profile's port while a port named on the command line is used.
  std::optional<int> profilePort_;
  std::unique_ptr<common::AppendLog> log_;
};

// The lock/fuse setting of the project as the lock/fuse commands take it,
// and back.
LockFuseState ToLockFuseState(const ProjectLockFuse& project);
ProjectLockFuse ToProjectLockFuse(const LockFuseState& state);

}  // namespace volmar
