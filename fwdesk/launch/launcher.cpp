#include "fwdesk/launch/launcher.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "common/checksums.h"
#include "common/outside_file.h"
#include "common/text.h"
#include "fwdesk/database/catalogue_tables.h"
#include "fwdesk/station/station_main.h"
#include "fwdesk/station/station_ui.h"
#include "fwdesk/database/write_check.h"
#include "fwdesk/images/q47_flash_file.h"
#include "fwdesk/launch/process.h"

namespace fwdesk {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPortSection = "default";
constexpr const char* kLptValue = "LPT";
constexpr const char* kUsbValue = "USB";
constexpr const char* kTerminal = "x-terminal-emulator";
constexpr const char* kPortsLost = "Не сохранён выбор порта программирования для прошивок.";
constexpr const char* kNoParallelPortNote =
    "Программирование через LPT на этой станции невозможно: в форме выбран порт USB.";

// Runs a batch file the way the console runs it: each command echoed and
// run with its words split at blanks (no other shell expansion, so a build
// name cannot smuggle in a command), a program of the current folder taken
// before the PATH, "pause" waiting for Enter. $1 is the batch file, $2 the
// folder to run it in.
constexpr const char* kBatchRunner = R"sh(cd "$2" || exit 1
cr=$(printf '\r')
set -f
exec 3<"$1"
while IFS= read -r line <&3 || [ -n "$line" ]; do
  line=${line%"$cr"}
  case $line in
    '') ;;
    pause) printf 'Press Enter to continue . . . '; read -r _ || true; echo ;;
    *) printf '%s>%s\n' "$PWD" "$line"
       set -- $line
       program=$1; shift
       if [ -f "./$program" ]; then program=./$program; fi
       "$program" "$@" ;;
  esac
done
)sh";

bool HasDisplay() {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return true;
  }
  return false;
}

std::string CannotStartText(const std::string& name) { return "Не удалось запустить \"" + name + "\"!"; }

// Whether the project numbers each device: its counter is on for either memory.
bool CountsSerialNumbers(const common::IniFile& project) {
  for (const char* key : {"AutoIncrement", "AutoIncrementFlash"}) {
    if (project.ReadString("AutoProgram", key, "0") == "1") return true;
  }
  return false;
}

bool IsFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

std::string ExtensionOf(const fs::path& flashFile) {
  const std::string name = flashFile.filename().string();
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

TempNames TempNamesOf(const std::string& name, const std::string& ext) {
  const std::string base = "~" + name;
  return {base + ext, base + ".bat", base + ".qb2", base + ".log"};
}

std::string BatchText(const std::string& copyName) {
  return "avreal32 +mega128 -ab -p1 "
         "-fCKSEL=F,SUT=3,M103C=1,CKOPT=0,BODEN=0,BLEV=0,OCDEN=1,JTAGEN=1 -e -w -v -c" +
         copyName + "\r\n\r\npause\r\n";
}

std::string ProgrammerNameFrom(const common::IniFile& settings) {
  const auto value = settings.Find("burn", "volmar");
  return value ? common::Cp1251ToUtf8(*value) : std::string(kDefaultProgrammer);
}

Launcher::Launcher(StationUi& ui, LauncherForms& forms, fs::path stationFolder)
    : ui_(ui), forms_(forms), folder_(std::move(stationFolder)) {
  auto settings = common::IniFile::Load(folder_ / kPortSettingsFile, common::CodePage::Cp1251);
  if (!settings.LoadFailed()) portSettings_.emplace(std::move(settings));
}

ProgrammingPort Launcher::PortChoice(const std::string& name) const {
  const std::string key = common::Utf8ToCp1251(name);
  if (!portSettings_ || !portSettings_->HasKey(kPortSection, key)) {
    // A station without the parallel-port programmer programs over USB.
    return HasParallelProgrammer() ? ProgrammingPort::Lpt : ProgrammingPort::Usb;
  }
  return portSettings_->ReadString(kPortSection, key, "") == kUsbValue ? ProgrammingPort::Usb
                                                                      : ProgrammingPort::Lpt;
}

bool Launcher::HasParallelProgrammer() const { return IsFile(folder_ / kParallelProgrammer); }

void Launcher::RememberPort(const std::string& name, ProgrammingPort port) {
  if (!portSettings_) return;
  portSettings_->WriteString(kPortSection, common::Utf8ToCp1251(name),
                             port == ProgrammingPort::Usb ? kUsbValue : kLptValue);
  portsChanged_ = true;
}

void Launcher::AddTempFile(const fs::path& path) {
  if (std::find(tempFiles_.begin(), tempFiles_.end(), path) == tempFiles_.end())
    tempFiles_.push_back(path);
}

std::optional<fs::path> Launcher::FindProgrammer() const {
  if (programmerName_.empty()) return std::nullopt;
  if (programmerName_.find('/') != std::string::npos) {
    const fs::path path = folder_ / programmerName_;
    return IsFile(path) ? std::optional(path) : std::nullopt;
  }
  if (IsFile(folder_ / programmerName_)) return folder_ / programmerName_;
  return FindOnPath(programmerName_);
}

void Launcher::NotFound(const std::string& name) {
  ui_.Error("Не найден файл \"" + name + "\"!");
}

void Launcher::CannotRead(const std::string& name) {
  ui_.Error("Ошибка чтения из файла \"" + name + "\"!");
}

void Launcher::CannotWrite(const std::string& name) {
  ui_.Error("Ошибка записи в файл \"" + name + "\"!");
}

void Launcher::CannotStart(const std::string& name) { ui_.Error(CannotStartText(name)); }

void Launcher::SetStore(ProductionStore* store, const std::string& unavailable) {
  runs_.SetStore(store, unavailable);
  gang_.SetStore(store, unavailable);
}

LaunchOutcome Launcher::Launch(const FlashRow& record, const StationSockets& sockets) {
  LaunchOutcome stopped;
  if (gang_.Running()) {
    ui_.Error(kProgrammingBusy);
    return stopped;
  }
  const std::optional<fs::path> programmer = FindProgrammer();
  if (!programmer) {
    NotFound(programmerName_);
    return stopped;
  }
  const fs::path buildFile = record.flash_file;
  if (!IsFile(buildFile)) {
    NotFound(record.flash_file);
    return stopped;
  }
  const std::string& name = record.flash_name;
  const TempNames names = TempNamesOf(name, ExtensionOf(buildFile));
  // The temporary files belong in the station folder and nowhere else, and
  // the name goes into INI and batch lines: a record from a shared database
  // may carry any name.
  if (name.empty() || name.find_first_of(std::string_view("/\r\n\0", 4)) != std::string::npos) {
    CannotWrite(names.copy);
    return stopped;
  }

  CQ47FlashFile image;
  if (!image.ReadFile(buildFile)) {
    CannotRead(record.flash_file);
    return stopped;
  }

  ProgrammingPort port = PortChoice(name);
  if (port == ProgrammingPort::Lpt && !HasParallelProgrammer()) {
    // Said before the form, not after every value was typed; the form then
    // offers USB, the port this station can program through.
    ui_.Error(std::string("Не найден файл \"") + kParallelProgrammer + "\"!\n" + kNoParallelPortNote);
    port = ProgrammingPort::Usb;
  }
  bool accepted = false;
  if (!RunGuarded(ui_, [&] { accepted = forms_.EditParameters(name, image, port); }))
    return stopped;
  if (!accepted) return {LaunchOutcome::Result::Cancelled};

  // The parallel-port programmer is needed only when the parallel port is
  // chosen: a bench that programs over USB alone has none.
  if (port == ProgrammingPort::Lpt && !HasParallelProgrammer()) {
    NotFound(kParallelProgrammer);
    return stopped;
  }

  RememberPort(name, port);

  const fs::path copy = folder_ / names.copy;
  AddTempFile(copy);
  // Each temporary file is written beside its old copy and renamed over it,
  // so a station killed on the way never leaves a part of one for the
  // programmer to take.
  if (!image.WriteFile(copy)) {
    CannotWrite(names.copy);
    return stopped;
  }

  if (port == ProgrammingPort::Lpt) return StartBatch(names);

  const fs::path project = folder_ / names.project;
  AddTempFile(project);
  common::IniFile projectText = common::IniFile::Load(folder_ / kProjectTemplateFile);
  if (!WriteProject(projectText, names)) {
    CannotRead(kProjectTemplateFile);
    return stopped;
  }

  RunFields fields;
  fields.navId = record.nav_id;
  fields.buildName = name;
  std::string copyBytes = common::ReadRegularFile(copy).value_or(std::string());
  fields.buildCrc32 = common::Crc32(copyBytes);
  SetParametersFrom(image, fields);
  fields.stationHost = StationHostName();
  fields.operatorName = OperatorName();
  if (sockets.count > 1) {
    GangJob job{.program = *programmer,
                .buildName = name,
                .copyName = names.copy,
                .copyBytes = std::move(copyBytes),
                .projectName = names.project,
                .projectText = projectText.Text(),
                .fields = fields,
                .numbered = CountsSerialNumbers(projectText)};
    if (!gang_.Start(std::move(job), sockets)) return stopped;
    return {LaunchOutcome::Result::GangStarted};
  }
  const auto prepared = runs_.Prepare(fields, CountsSerialNumbers(projectText));
  if (!prepared) return stopped;
  return StartVolmar(*programmer, project, name, sockets.Port(1), *prepared);
}

bool Launcher::WriteProject(common::IniFile& project, const TempNames& names) {
  // The template's sections and keys, in their order, with only [Files]
  // Flash changed. A missing template gives an empty project, which Volmar
  // reports as unreadable.
  if (project.LoadFailed()) return false;
  if (project.HasKey("Files", "Flash")) project.WriteString("Files", "Flash", names.copy);
  return common::WriteFileReplacing(folder_ / names.project, project.Text());
}

LaunchOutcome Launcher::StartVolmar(const fs::path& program, const fs::path& project, const std::string& name,
                                    const std::string& port, const ProgrammingRuns::Prepared& prepared) {
  // Volmar runs in the station folder and writes its record there, under a
  // name without blanks (its options are split at blanks), one per run at work.
  std::string recordName;
  fs::path recordFile;
  for (int n = 1; recordName.empty() || runs_.Uses(recordFile); ++n) {
    recordName = "~record" + std::to_string(n) + ".json";
    recordFile = folder_ / recordName;
  }
  std::error_code ignored;
  fs::remove(recordFile, ignored);  // left by a station killed before it read it
  AddTempFile(recordFile);
  std::vector<std::string> argv = {program.string(), project.string(), kAutoprogramSwitch};
  // A station of one socket whose port is set names it; without one, Volmar
  // uses the port of its profile.
  if (!port.empty()) {
    argv.push_back(kPortOption);
    argv.push_back(port);
  }
  if (prepared.serial) {
    argv.push_back(kSerialOption);
    argv.push_back(std::to_string(*prepared.serial));
  }
  argv.push_back(kRecordOption);
  argv.push_back(recordName);
  const StartedProcess started = StartProcess({argv, folder_, {}, {}});
  if (!started.Started()) {
    const std::string message = CannotStartText(programmerName_);
    runs_.StartFailed(prepared, message);
    ui_.Error(message);
    return {};
  }
  runs_.Follow(started.pid, prepared, name, recordFile);
  LaunchOutcome outcome{LaunchOutcome::Result::ProgrammerStarted, started.pid};
  if (const auto status = WaitAtMost(started.pid, kProgrammerWait)) {
    outcome.endedInWait = true;
    runs_.Ended(started.pid, *status);
  }
  return outcome;
}

LaunchOutcome Launcher::StartBatch(const TempNames& names) {
  const fs::path batch = folder_ / names.batch;
  AddTempFile(batch);
  if (!common::WriteFileReplacing(batch, BatchText(names.copy))) {
    CannotWrite(names.batch);
    return {};
  }

  const std::vector<std::string> shell = {"sh", "-c", kBatchRunner, "sh", batch.string(),
                                          folder_.string()};
  StartedProcess started;
  if (HasDisplay() && FindOnPath(kTerminal)) {
    // A console window that shows the programmer's output and waits for
    // Enter at "pause".
    std::vector<std::string> argv = {kTerminal, "-e"};
    argv.insert(argv.end(), shell.begin(), shell.end());
    started = StartProcess({argv, folder_, {}, {}});
  }
  if (!started.Started()) {
    // No console to show: the output goes to "~name.log".
    const fs::path log = folder_ / names.log;
    AddTempFile(log);
    started = StartProcess({shell, folder_, log, {}});
  }
  if (!started.Started()) {
    CannotStart(names.batch);
    return {};
  }
  Release(started.pid);
  return {LaunchOutcome::Result::BatchStarted, started.pid};
}

bool Launcher::Close(std::string* unsaved) {
  gang_.Stop(kGangStopWait);
  runs_.Release();
  for (const auto& path : tempFiles_) {
    // Only files: a folder of that name was never made by a run.
    std::error_code ignored;
    if (!fs::is_directory(fs::symlink_status(path, ignored))) fs::remove(path, ignored);
  }
  tempFiles_.clear();
  // Unchanged choices stay as the file holds them: a station that programmed
  // nothing writes nothing, also in a folder that takes no writes.
  if (!portSettings_ || !portsChanged_) return true;
  if (portSettings_->Save()) return true;
  if (unsaved) *unsaved = CannotSaveMessage(portSettings_->Path(), portSettings_->Text().size(), kPortsLost);
  return false;
}

bool CloseStation(StationMain& main, Launcher& launcher, StationUi& ui) {
  std::string ports, settings;
  const bool portsSaved = launcher.Close(&ports);
  const bool settingsSaved = main.Close(&settings);
  if (portsSaved && settingsSaved) return true;
  std::string text = settings;
  if (!ports.empty()) text += (text.empty() ? "" : "\n\n") + ports;
  ui.Error(text);
  return false;
}

}  // namespace fwdesk
