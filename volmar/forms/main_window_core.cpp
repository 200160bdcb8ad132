/*
 * Start-up, selection, control state and command dispatch of the main window, with the drawing
 * kept out. Initialise reads the stored link, language and delays, loads any project named on the
 * command line and picks the run mode. RunUnattended then runs the automatic sequence, and
 * Shutdown writes the settings back. The selectors (family_, position_) and the boxes mirror the
 * project's device index, clock period and flags. OnDeviceChanged and FollowProject keep the
 * selectors, boxes and project in step, so call them after anything that changes either side.
 * Controls() derives the enabled commands from both the selected chip and the project's chip, and
 * Command maps menu and button ids onto the command methods.
 */
#include "volmar/forms/main_window_core.h"

#include <optional>

#include "common/text.h"
#include "volmar/commands/help_file.h"
#include "volmar/core/delay.h"
#include "volmar/devices/memory_ops_wire.h"
#include "volmar/link/board_protocol.h"
#include "volmar/link/port_names.h"
#include "volmar/texts/command_ids.h"
#include "volmar/texts/message_keys.h"

namespace volmar {
namespace {

// Message-table keys the main window names.
constexpr int kMainDialog = 102;

}  // namespace

// Copies the four fields one by one. A field added to either struct must be added to this function
// and to ToProjectLockFuse, or it is lost on the round trip.
LockFuseState ToLockFuseState(const ProjectLockFuse& project) {
  LockFuseState state;
  state.readable = project.readable;
  state.lockMode = project.lockMode;
  state.fuses = project.fuses;
  state.bootLocks = project.bootLocks;
  return state;
}

ProjectLockFuse ToProjectLockFuse(const LockFuseState& state) {
  ProjectLockFuse project;
  project.readable = state.readable;
  project.lockMode = state.lockMode;
  project.fuses = state.fuses;
  project.bootLocks = state.bootLocks;
  return project;
}

// Members are built in declaration order, so the buffers exist before project_ takes references to
// them, and serial_ exists before board_ is bound to it.
CQB1Dlg::CQB1Dlg(Ui& ui, AppSettings& settings, MainDialogs* dialogs)
    : ui_(ui),
      settings_(settings),
      dialogs_(dialogs),
      flash_(std::make_unique<CMemoryBuffer>(BufferKind::Flash, ui)),
      eeprom_(std::make_unique<CMemoryBuffer>(BufferKind::Eeprom, ui)),
      project_(std::make_unique<CProject>(ui, *flash_, *eeprom_)) {
  // The owner can only be set once the project exists, which is why this is done here rather than
  // in the initialiser list.
  flash_->SetOwner(project_.get());
  eeprom_->SetOwner(project_.get());
  board_.SetUi(&ui_);
}

CQB1Dlg::~CQB1Dlg() {
  // Members are destroyed in reverse declaration order, so project_ goes before the buffers.
  // Clearing the owner first keeps the buffers from naming a destroyed project.
  flash_->SetOwner(nullptr);
  eeprom_->SetOwner(nullptr);
  if (log_) log_->Close();
}

// ---------------------------------------------------------------------------
// Start and end

void CQB1Dlg::Initialise(const std::string& commandLine) {
  SetStatusMessage(msg::kInSystemProgrammer);
  settings_.ReadRecent();
  link_ = settings_.ReadLink();
  const bool russian = settings_.ReadRussian();
  SetLanguage(russian ? Language::Russian : Language::English);
  advanced_ = settings_.ReadAdvanced();
  // Port 0 means no port is stored. Board Settings is offered only when there is a dialog
  // provider; otherwise the port stays 0.
  if (link_.port == 0 && dialogs_) {
    if (auto chosen = AskBoardSettings()) link_ = *chosen;
  }
  // Written even when nothing changed, together with the language that was read.
  settings_.WriteConnection(link_, russian);

  // Both buffers start empty and the selectors start at the first chip of the first family, until
  // the project's device is selected below.
  flash_->Close();
  eeprom_->Close();
  family_ = 0;
  position_ = 0;

  // The start-up project and the command line.
  const CommandLine line = ParseCommandLine(commandLine, settings_.StartupProject());
  if (line.projectPath != kUnspecified) {
    // Characters are counted, not bytes, as a recent-projects entry counts them.
    if (common::Utf8Prefix(line.projectPath, kMaxProjectPath).size() < line.projectPath.size()) {
      // Longer than a recent-projects entry holds: refused like an unreadable file.
      MessageBox box;
      box.text = Textf(msg::kErrorReadingProjectFile, line.projectPath.c_str());
      box.caption = Text(msg::kInSystemProgrammer);
      box.icon = Icon::Error;
      ui_.Message(box);
    } else {
      // The path enters the recent list before Load, whether or not the load then succeeds.
      settings_.AddRecentProject(line.projectPath);
      project_->Load(line.projectPath);
      mode_ = ModeOfSwitch(line.switchText);
      if (mode_ != RunMode::Interactive) {
        const RunOptions options = ParseRunOptions(line.options);
        station_ = options;
        // The run port replaces link_.port only when the options parsed without error.
        if (options.error.empty()) UseRunPort(options);
        if (!options.error.empty()) {
          // Nothing runs on options it cannot follow.
          MessageBox box;
          box.text = "volmar: " + options.error;
          box.caption = Text(msg::kInSystemProgrammer);
          box.icon = Icon::Error;
          ui_.Message(box);
          mode_ = RunMode::Interactive;
        }
      }
      // SelectDevice ignores an index outside every family, so an invalid project index leaves the
      // selectors at family 0, position 0.
      SelectDevice(project_->deviceIndex);
      // Only the quiet unattended mode logs, and only once the project is loaded.
      if (mode_ == RunMode::QuietUnattended) OpenLog();
    }
  }
  // Runs with or without a command-line project. If the selectors disagree with the project's
  // index (see above), OnDeviceChanged then writes the selectors' chip into the project and marks
  // it changed.
  FollowProject(true);
  OnDeviceChanged();
  UpdateControls();
}

void CQB1Dlg::OpenLog() {
  // A log.txt that is a FIFO or a device would hold the run: only a regular
  // file is taken. Each line goes to it with one write, so a run killed on
  // the way leaves the lines before it whole.
  auto log = std::make_unique<common::AppendLog>();
  // On failure log_ stays null, and WriteLogLine does nothing for the rest of the run.
  if (!log->Open("log.txt")) return;  // no log: the run goes on without one
  log_ = std::move(log);
  WriteLogLine("Volmar started in quietautoprogram mode.");
}

void CQB1Dlg::WriteLogLine(const std::string& utf8) {
  if (!log_) return;
  // In Russian the line is converted to CP1251 before writing; English is written as UTF-8.
  const std::string text =
      CurrentLanguage() == Language::Russian ? common::Utf8ToCp1251(utf8) : utf8;
  *log_ << text << "\r\n";
  // Flushing after every line keeps the file current while the run goes on.
  log_->flush();
}

bool CQB1Dlg::RunUnattended(const std::function<bool()>& questionUnanswered) {
  // An interactive start runs nothing and reports failure.
  if (mode_ == RunMode::Interactive) return false;
  // Reset so that only the sequence started here can set success.
  sequenceSucceeded_ = false;
  AutoProgram(mode_ == RunMode::QuietUnattended);
  // Checked after the sequence: an unanswered question turns a success into a failure, so neither
  // the box nor the log line appears.
  if (questionUnanswered && questionUnanswered()) sequenceSucceeded_ = false;
  if (sequenceSucceeded_) {
    if (mode_ == RunMode::QuietUnattended) {
      WriteLogLine(Text(msg::kAutoprogramOk));
    } else {
      MessageBox box;
      box.text = Text(msg::kAutoprogramOk);
      box.caption = Text(kTextProgrammerVolmar);
      box.icon = Icon::None;
      ui_.Message(box);
    }
  }
  return sequenceSucceeded_;
}

// A port named for this run replaces the profile's only while it runs: a
// number as it is, a device path behind the profile's number (or COM1).
void CQB1Dlg::UseRunPort(const RunOptions& options) {
  // With profile port 3, "-port 5" gives link_.port 5 with profilePort_ 3. A path alone with
  // profile port 0 puts the path on COM1 and keeps 0 in profilePort_ for Shutdown to restore.
  if (options.portNumber == 0 && options.portPath.empty()) return;
  profilePort_ = link_.port;
  if (options.portNumber != 0) {
    link_.port = options.portNumber;
  } else {
    if (link_.port == 0) link_.port = 1;
    SetPortPathOverride(link_.port, options.portPath);
  }
}

void CQB1Dlg::Shutdown() {
  LinkSettings saved = link_;
  if (profilePort_) saved.port = *profilePort_;  // the run's own port stays out of the profile
  settings_.WriteConnection(saved, CurrentLanguage() == Language::Russian);
  settings_.WriteRecent();
  if (log_) {
    log_->Close();
    log_.reset();
  }
}

// ---------------------------------------------------------------------------
// Unsaved work

bool CQB1Dlg::HasUnsavedWork() const {
  // A modified buffer with no data, such as one just closed, is not unsaved work.
  const auto edited = [](const CMemoryBuffer& b) { return b.IsModified() && b.HasData(); };
  return project_->IsChanged() || edited(*flash_) || edited(*eeprom_);
}

bool CQB1Dlg::SaveChangesFirst() {
  if (mode_ != RunMode::Interactive || !HasUnsavedWork()) return true;
  MessageBox box;
  box.text = Textf(msg::kSaveChangesQuestion, project_->Path());
  box.caption = Text(msg::kInSystemProgrammer);
  box.icon = Icon::Question;
  box.buttons = Buttons::SaveDiscardCancel;
  box.defaultAnswer = Answer::Yes;
  switch (ui_.Message(box)) {
    case Answer::Yes:
      ProjectSave();
      // Save counts only if it left nothing unsaved; a save that did not complete stops the
      // caller.
      return !HasUnsavedWork();
    case Answer::No: return true;
    // Cancel, and any answer other than Save or Discard, stops the caller.
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Texts

void CQB1Dlg::SetStatus(const std::string& text) { ui_.SetStatus(text); }

void CQB1Dlg::ShowLength(const CMemoryBuffer& buffer) {
  const int key = buffer.Kind() == BufferKind::Flash ? msg::kFlashLengthChecksum : msg::kEepromLengthChecksum;
  SetStatusMessage(key, buffer.Size(), static_cast<unsigned>(buffer.Size()),
                   static_cast<unsigned>(buffer.Checksum16()));
}

void CQB1Dlg::ShowInfo(const std::string& text) { ShowNotice(ui_, text); }

void CQB1Dlg::ShowNote(const std::string& text) {
  MessageBox box;
  box.text = text;
  box.caption = Text(kTextProgrammerVolmar);
  box.icon = Icon::None;
  ui_.Message(box);
}

// ---------------------------------------------------------------------------
// Selection and controls

int CQB1Dlg::GetSelectedDevice() const { return IndexFromSelection(family_, position_); }

const DeviceRecord& CQB1Dlg::SelectedRecord() const {
  const int index = GetSelectedDevice();
  // A negative index (no valid selection) falls back to the first catalogue record.
  return Devices()[static_cast<size_t>(index < 0 ? 0 : index)];
}

const DeviceRecord& CQB1Dlg::ProjectRecord() const {
  const int index = project_->deviceIndex;
  // An index outside the catalogue falls back to the first record, so callers always get a record.
  const bool valid = index >= 0 && index < static_cast<int>(Devices().size());
  return Devices()[static_cast<size_t>(valid ? index : 0)];
}

void CQB1Dlg::SelectDevice(int index) {
  const Selection s = SelectionFromIndex(index);
  // An index in no family leaves the selection as it was.
  if (s.family < 0) return;
  family_ = s.family;
  position_ = s.position;
}

void CQB1Dlg::OnFamilyChanged(int family) {
  // Out-of-range family numbers are ignored.
  if (family < 0 || family >= kFamilyCount) return;
  family_ = family;
  position_ = 0;
  const int first = IndexFromSelection(family, 0);
  // deviceIndex now equals the selection, so OnDeviceChanged finds no difference and leaves the
  // project unmarked. If the family has no first chip, the project keeps its device.
  if (first >= 0) project_->deviceIndex = first;  // not a change of the project
  OnDeviceChanged();
}

void CQB1Dlg::OnDevicePositionChanged(int position) {
  // A position with no chip in the current family is ignored.
  if (IndexFromSelection(family_, position) < 0) return;
  position_ = position;
  OnDeviceChanged();
}

void CQB1Dlg::OnDeviceChanged() {
  const int selected = GetSelectedDevice();
  // Only a real difference, and only a valid selection, marks the project changed.
  if (selected >= 0 && selected != project_->deviceIndex) {
    project_->deviceIndex = selected;
    project_->MarkChanged();
  }
  UpdateControls();
  clockPeriod_ = project_->sckPeriod;
  // Snaps the selectors back to the project's device, which matters when the selection was invalid
  // and the project kept its index.
  SelectDevice(project_->deviceIndex);
}

// The selectors and boxes that show the project's values show them again
// after anything that replaced or changed the project, so that what the
// window shows is what the commands use. A new or closed project keeps the
// chip the operator has selected.
void CQB1Dlg::FollowProject(bool selectProjectDevice) {
  clockPeriod_ = project_->sckPeriod;
  invertBox_ = project_->flashInvert;
  incrementBox_ = project_->autoIncrementEeprom;
  if (selectProjectDevice) SelectDevice(project_->deviceIndex);
}

void CQB1Dlg::OnClockPeriodChanged(int index) {
  // Eight clock choices, 0 to 7; anything else is ignored.
  if (index < 0 || index > 7) return;
  clockPeriod_ = index;
  project_->sckPeriod = index;  // not marked as a change
}

void CQB1Dlg::SetInvert(bool on) {
  invertBox_ = on;
  project_->flashInvert = on;
  project_->MarkChanged();
  // Invert redraws the window at once, unlike SetIncrement.
  ui_.Refresh();
}

void CQB1Dlg::SetIncrement(bool on) {
  incrementBox_ = on;
  project_->MarkChanged();
  project_->autoIncrementEeprom = on;
}

ControlsState CQB1Dlg::Controls() const {
  ControlsState c;
  const DeviceRecord& selected = SelectedRecord();
  const DeviceRecord& projectDevice = ProjectRecord();
  // The base part holds the rules for the selectors' chip; the fields below are overridden with
  // the project chip's rules.
  static_cast<CommandAvailability&>(c) =
      AvailableCommands(selected, flash_->HasData(), eeprom_->HasData());
  c.caption = project_->Path() + (project_->IsChanged() ? "*" : "") + " - " + Text(msg::kInSystemProgrammer);
  // The project's chip decides the DataFlash label and the kind rules; the
  // selectors' chip the family rule of Auto-program.
  const CommandAvailability byProject =
      AvailableCommands(projectDevice, flash_->HasData(), eeprom_->HasData());
  c.programEepromSetsPowerOfTwo = byProject.programEepromSetsPowerOfTwo;
  // Example: with the power-of-two rule off, the button is enabled only if the selected chip
  // allows Read EEPROM and the EEPROM buffer holds data.
  c.programEeprom = c.programEepromSetsPowerOfTwo || (c.readEeprom && eeprom_->HasData());
  c.chipErase = byProject.chipErase;
  c.blankCheck = byProject.blankCheck;
  // Auto-program needs the selectors' rule and a project chip that is not of the SPI EEPROM kind.
  c.autoProgram = c.autoProgram && projectDevice.kind != kKindSpiEeprom;
  c.serialNumber = SerialNumberText();
  if (c.programEepromSetsPowerOfTwo) {
    c.programEepromLabel = Text(msg::kSetPowerOfTwoBit);
  } else {
    c.programEepromLabel = "Program EEPROM";
    // When the current language has the main dialog's table, its text for control 1011 replaces
    // the English default.
    if (auto texts = DialogTextsOf(kMainDialog, CurrentLanguage())) {
      for (const auto& [control, text] : texts->controls)
        if (control == 1011) c.programEepromLabel = text;
    }
  }
  return c;
}

void CQB1Dlg::UpdateControls() { ui_.Refresh(); }

// ---------------------------------------------------------------------------
// Drag and drop, advanced board settings

void CQB1Dlg::DropFiles(const std::vector<std::string>& paths, DropTarget target) {
  // Dropping several files at once does nothing.
  if (paths.size() != 1) return;
  std::string path = paths[0];
  if (path.size() > 1023) path.resize(1023);
  const size_t dot = path.rfind('.');
  // A name such as ".qb1" that starts with its dot is ignored. With no dot at all, the whole path
  // is compared as the extension.
  if (dot == 0) return;
  // rfind also finds dots in folder names: "a.v2/fw" gives "v2/fw", which is loaded into a buffer.
  const std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
  if (common::EqualsNoCase(ext, "qb1")) {
    if (!SaveChangesFirst()) return;
    // The selectors and boxes follow the dropped project as they do after
    // Open, so that the chip commands work on the project's chip.
    if (project_->Load(path)) FollowProject(true);
    UpdateControls();
    return;
  }
  // A non-project file dropped outside both buffer areas only beeps.
  if (target == DropTarget::None) {
    ui_.Beep();
    return;
  }
  CMemoryBuffer& buffer = target == DropTarget::Flash ? *flash_ : *eeprom_;
  // The length is shown only on a successful load; the controls refresh either way.
  if (buffer.LoadFile(path)) ShowLength(buffer);
  UpdateControls();
}

void CQB1Dlg::AdvancedBoardSettings() {
  // Re-read first, so the dialog opens on the stored delays and Cancel keeps them.
  advanced_ = settings_.ReadAdvanced();
  if (!dialogs_) return;
  if (auto chosen = dialogs_->AdvancedBoardSettings(advanced_)) {
    advanced_ = *chosen;
    settings_.WriteAdvanced(advanced_);
  }
}

// ---------------------------------------------------------------------------
// Settings, help, about

void CQB1Dlg::ProjectSettings() {
  // The lock/fuse bits this dialog configures can be read, programmed and
  // verified from it: the board gets this window's link and Ui first.
  board_.SetUi(&ui_);
  // The board takes the connection built from the current operation settings before the dialog can
  // run lock/fuse commands on it.
  board_.SetSettings(ConnectionOf(MakeOperationSettings()));
  // Cancel, or no dialog provider, leaves the project unmarked and the selectors as they are.
  if (!dialogs_ || !dialogs_->ProjectSettings(board_, *project_, SelectedRecord().kind)) return;
  project_->MarkChanged();
  FollowProject(true);
  OnDeviceChanged();
}

void CQB1Dlg::LockFuseBits() {
  if (NoPort()) return;
  operationSettings_ = MakeOperationSettings();
  board_.SetUi(&ui_);
  const DeviceRecord& device = ProjectRecord();
  LockFuseTarget target{board_, ui_, device, ConnectionOf(operationSettings_), Log()};
  LockFuseState state;
  // The dialog opens only after a successful read, on the project's chip rather than the
  // selectors' chip.
  if (!ReadLockFuse(target, state)) return;
  if (dialogs_) dialogs_->LockFuseBits(board_, device, state);
}

void CQB1Dlg::BoardSettings() {
  // link_ is reloaded from storage before the dialog, and again regardless of Cancel.
  link_ = settings_.ReadLink();
  if (!dialogs_) return;
  if (auto chosen = AskBoardSettings()) {
    link_ = *chosen;
    settings_.WriteLink(link_);
  }
}

std::optional<LinkSettings> CQB1Dlg::AskBoardSettings() {
  // dialogs_ must be non-null; both callers check this first.
  auto chosen = dialogs_->BoardSettings(link_, settings_.ProfilePath());
  if (!chosen) return std::nullopt;
  // The [Ports] assignments are stored here, while the chosen port and speed go back to the caller
  // to store.
  settings_.WritePortAssignments(chosen->ports);
  return chosen->link;
}

void CQB1Dlg::SelectLanguage() {
  if (!dialogs_) return;
  if (auto chosen = dialogs_->ChooseLanguage(CurrentLanguage())) {
    SetLanguage(*chosen);
    // The status line is restated in the new language before the controls are redrawn.
    RetranslateStatus();
    UpdateControls();
  }
}

void CQB1Dlg::Help() {
  const std::optional<std::filesystem::path> file = FindHelpFile(ProgramFolder());
  if (!file) {
    ShowInfo(Textf(msg::kCannotFindHelpFile, kHelpFile));
    return;
  }
  CurrentDelay().WaitMs(100);
  // The found file is handed over as an absolute path.
  if (dialogs_) dialogs_->OpenDocument(std::filesystem::absolute(*file));
}

void CQB1Dlg::About() {
  if (dialogs_) dialogs_->About();
}

// ---------------------------------------------------------------------------
// Command ids

bool CQB1Dlg::Command(int id) {
  if (id >= kFirstRecentCommand && id < kFirstRecentCommand + kRecentCount) {
    // The id itself, not its offset in the range, goes to OpenRecent.
    OpenRecent(id);
    return true;
  }
  switch (id) {
    case cmdid::kProjectNew: ProjectNew(); break;
    case cmdid::kProjectOpen: ProjectOpen(); break;
    case cmdid::kProjectReload: ProjectReload(); break;
    case cmdid::kProjectSave: ProjectSave(); break;
    case cmdid::kProjectSaveAs: ProjectSaveAs(); break;
    case cmdid::kProjectClose: ProjectClose(); break;
    // The menu runs the sequence in its non-quiet form.
    case cmdid::kProjectAutoProgram: AutoProgram(false); break;
    case cmdid::kFlashLoad: BufferLoad(BufferKind::Flash); break;
    case cmdid::kFlashLoadAt: BufferLoadAt(BufferKind::Flash); break;
    case cmdid::kFlashReload: BufferReload(BufferKind::Flash); break;
    case cmdid::kFlashSave: BufferSave(BufferKind::Flash); break;
    case cmdid::kFlashSaveAs: BufferSaveAs(BufferKind::Flash); break;
    case cmdid::kFlashClose: BufferClose(BufferKind::Flash); break;
    case cmdid::kFlashProgram: ProgramFlash(); break;
    case cmdid::kFlashVerify: VerifyFlash(); break;
    case cmdid::kFlashRead: ReadFlash(); break;
    case cmdid::kEepromLoad: BufferLoad(BufferKind::Eeprom); break;
    case cmdid::kEepromLoadAt: BufferLoadAt(BufferKind::Eeprom); break;
    case cmdid::kEepromReload: BufferReload(BufferKind::Eeprom); break;
    case cmdid::kEepromSave: BufferSave(BufferKind::Eeprom); break;
    case cmdid::kEepromSaveAs: BufferSaveAs(BufferKind::Eeprom); break;
    case cmdid::kEepromClose: BufferClose(BufferKind::Eeprom); break;
    case cmdid::kEepromProgram: ProgramEeprom(); break;
    case cmdid::kEepromVerify: VerifyEeprom(); break;
    case cmdid::kEepromRead: ReadEeprom(); break;
    case cmdid::kSettingsProject: case cmdid::kStatusLine: ProjectSettings(); break;
    case cmdid::kSettingsSerialNumber: SerialNumberSettings(); break;
    case cmdid::kSettingsLockFuse: LockFuseBits(); break;
    case cmdid::kSettingsBoard: BoardSettings(); break;
    case cmdid::kSettingsLanguage: SelectLanguage(); break;
    case cmdid::kAdvancedBlankCheck: BlankCheck(); break;
    case cmdid::kAdvancedReadSignature: case cmdid::kDeviceReadSignature: ReadSignature(); break;
    case cmdid::kAdvancedReadCalibration: ReadCalibration(); break;
    case cmdid::kAdvancedProgrammerInfo: ProgrammerInfo(); break;
    case cmdid::kAdvancedUpdateFirmware: UpdateFirmware(); break;
    case cmdid::kHelpContents: Help(); break;
    case cmdid::kHelpAbout: About(); break;
    case cmdid::kDeviceChipErase: ChipErase(); break;
    // Unknown ids run nothing and return false, leaving the caller to handle them.
    default: return false;
  }
  return true;
}

}  // namespace volmar
