#include "fwdesk/launch/gang_run.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>
#include <thread>
#include <utility>

#include "common/outside_file.h"
#include "fwdesk/launch/process.h"
#include "fwdesk/station/station_sockets.h"
#include "fwdesk/station/station_ui.h"

namespace fwdesk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProgressPrefix = "progress: ";
// A log line longer than this is not Volmar's progress: it is dropped, so a
// run that prints without line ends cannot grow the station's memory.
constexpr std::size_t kLongestLine = 4096;

std::string CannotWriteText(const std::string& name) { return "Ошибка записи в файл \"" + name + "\"!"; }

}  // namespace

std::optional<ProgressLine> ParseProgressLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.substr(0, kProgressPrefix.size()) != kProgressPrefix) return std::nullopt;
  line.remove_prefix(kProgressPrefix.size());
  ProgressLine progress;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), progress.percent);
  if (error != std::errc() || end == line.data()) return std::nullopt;
  line.remove_prefix(static_cast<std::size_t>(end - line.data()));
  if (line.substr(0, 2) != "% " || progress.percent < 0 || progress.percent > 100) return std::nullopt;
  progress.step = std::string(line.substr(2));
  if (progress.step.empty()) return std::nullopt;
  return progress;
}

SocketView ViewOf(const SocketState& state) {
  SocketView view;
  view.title = "Гнездо " + std::to_string(state.socket);
  view.port = state.port;
  const std::string number = state.serial ? " № " + std::to_string(*state.serial) : std::string();
  switch (state.phase) {
    case SocketPhase::Idle:
      view.step = "Не запущено";
      break;
    case SocketPhase::Running:
      view.step = state.step;
      view.percent = state.percent;
      view.showsProgress = true;
      view.result = number.empty() ? std::string() : number.substr(1);
      break;
    case SocketPhase::Good:
      view.step = "Запрограммировано";
      view.percent = 100;
      view.result = "ГОТОВ" + number;
      view.shade = SocketView::Shade::Good;
      break;
    case SocketPhase::Failed:
      view.step = state.step.empty() ? std::string("Не запущено") : state.step;
      view.percent = state.percent;
      view.result = "ОШИБКА" + number;
      view.detail = state.error;
      view.shade = SocketView::Shade::Failed;
      break;
  }
  return view;
}

GangControls ControlsOf(const GangRun& gang) {
  GangControls controls;
  int good = 0, failed = 0, running = 0;
  for (const SocketState& state : gang.Sockets()) {
    good += state.phase == SocketPhase::Good;
    failed += state.phase == SocketPhase::Failed;
    running += state.phase == SocketPhase::Running;
  }
  controls.cancel = running > 0;
  controls.close = running == 0;
  controls.retry = running == 0 && failed > 0;
  controls.summary = "Прошивка \"" + gang.BuildName() + "\": готово " + std::to_string(good) + ", ошибок " +
                     std::to_string(failed) + ", в работе " + std::to_string(running) +
                     (gang.Cancelled() ? " (прервано)" : "");
  return controls;
}

GangRun::GangRun(StationUi& ui, fs::path stationFolder)
    : ui_(ui), folder_(std::move(stationFolder)), runs_(ui) {}

GangRun::~GangRun() {
  Cancel();
  runs_.Release();
}

void GangRun::SetStore(ProductionStore* store, std::string unavailable) {
  runs_.SetStore(store, std::move(unavailable));
}

std::string GangRun::LogName(int socket) { return "~socket" + std::to_string(socket) + ".log"; }
std::string GangRun::RecordName(int socket) { return "~socket" + std::to_string(socket) + ".json"; }

bool GangRun::Start(GangJob job, const StationSockets& sockets) {
  if (Running()) {
    ui_.Error(kProgrammingBusy);
    return false;
  }
  if (const auto issue = SocketsProblem(sockets)) {
    ui_.Error(issue->text);
    return false;
  }
  job_ = std::move(job);
  sockets_.clear();
  std::vector<std::size_t> all;
  for (int socket = 1; socket <= sockets.count; ++socket) {
    SocketState state;
    state.socket = socket;
    state.port = sockets.Port(socket);
    sockets_.push_back(std::move(state));
    all.push_back(all.size());
  }
  return StartSockets(all);
}

bool GangRun::Retry() {
  if (Running()) return false;
  std::vector<std::size_t> failed;
  for (std::size_t i = 0; i < sockets_.size(); ++i)
    if (sockets_[i].phase == SocketPhase::Failed) failed.push_back(i);
  if (failed.empty()) return false;
  return StartSockets(failed);
}

bool GangRun::StartSockets(const std::vector<std::size_t>& indexes) {
  cancelled_ = false;
  if (!WriteShared()) return false;
  bool started = false, shown = false;
  for (const std::size_t index : indexes) {
    const SocketStart start = StartSocket(index);
    started = started || start == SocketStart::Started;
    // A socket whose Volmar could not start says why on the panel.
    shown = shown || start != SocketStart::NoRecord;
    // Without its record no device is programmed; the operator was told
    // once, and the sockets after it would fail the same way.
    if (start == SocketStart::NoRecord) break;
  }
  if (!started) RemoveFiles();
  return shown;
}

GangRun::SocketStart GangRun::StartSocket(std::size_t index) {
  SocketState& state = sockets_[index];
  RunFields fields = job_.fields;
  fields.socket = state.socket;
  const auto prepared = runs_.Prepare(fields, job_.numbered);
  if (!prepared) return SocketStart::NoRecord;
  state.phase = SocketPhase::Failed;
  state.step.clear();
  state.percent = 0;
  state.serial = prepared->serial;
  state.error.clear();

  const std::string recordName = RecordName(state.socket);
  const std::string logName = LogName(state.socket);
  std::error_code ignored;
  fs::remove(InFolder(recordName), ignored);  // left by a station killed before it read it
  std::vector<std::string> argv = {job_.program.string(), InFolder(job_.projectName).string(),
                                   kQuietAutoprogramSwitch, kPortOption, state.port};
  if (prepared->serial) {
    argv.push_back(kSerialOption);
    argv.push_back(std::to_string(*prepared->serial));
  }
  argv.push_back(kRecordOption);
  argv.push_back(recordName);
  // Without a window system: a socket's Volmar shows no window and asks
  // nothing; what it does goes to its log, which the panel follows.
  const StartedProcess started =
      StartProcess({argv, folder_, InFolder(logName), {"DISPLAY", "WAYLAND_DISPLAY"}});
  if (!started.Started()) {
    state.error = "Не удалось запустить \"" + job_.program.filename().string() + "\"!";
    runs_.StartFailed(*prepared, state.error);
    return SocketStart::Failed;
  }
  runs_.Follow(started.pid, *prepared, job_.buildName, InFolder(recordName));
  state.phase = SocketPhase::Running;
  state.step = kStartingStep;
  Active run;
  run.pid = started.pid;
  run.socketIndex = index;
  active_.push_back(std::move(run));
  return SocketStart::Started;
}

bool GangRun::WriteShared() {
  for (const auto& [name, bytes] : {std::pair{&job_.copyName, &job_.copyBytes},
                                    std::pair{&job_.projectName, &job_.projectText}}) {
    if (!common::WriteFileReplacing(InFolder(*name), *bytes)) {
      ui_.Error(CannotWriteText(*name));
      RemoveFiles();
      return false;
    }
  }
  return true;
}

void GangRun::RemoveFiles() {
  std::vector<std::string> names = {job_.copyName, job_.projectName};
  for (const SocketState& state : sockets_) {
    names.push_back(LogName(state.socket));
    names.push_back(RecordName(state.socket));
  }
  for (const std::string& name : names) {
    if (name.empty()) continue;
    std::error_code ignored;
    if (!fs::is_directory(fs::symlink_status(InFolder(name), ignored))) fs::remove(InFolder(name), ignored);
  }
}

void GangRun::Cancel() {
  if (active_.empty()) return;
  cancelled_ = true;
  for (const Active& run : active_) ::kill(run.pid, SIGTERM);
}

void GangRun::Stop(std::chrono::milliseconds limit) {
  Cancel();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (Running() && std::chrono::steady_clock::now() < deadline) {
    Poll();
    if (Running()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (Active& run : active_) {
    ReadProgress(run);
    sockets_[run.socketIndex].phase = SocketPhase::Failed;
  }
  runs_.Release();
  active_.clear();
}

bool GangRun::ReadProgress(Active& run) {
  SocketState& state = sockets_[run.socketIndex];
  const int fd = ::open(InFolder(LogName(state.socket)).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool changed = false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(run.logRead));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.logRead += static_cast<std::uintmax_t>(n);
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        if (run.partLine.size() < kLongestLine) run.partLine += buffer[i];
        continue;
      }
      if (const auto progress = ParseProgressLine(run.partLine)) {
        if (state.step != progress->step || state.percent != progress->percent) changed = true;
        state.step = progress->step;
        state.percent = progress->percent;
      }
      run.partLine.clear();
    }
  }
  ::close(fd);
  return changed;
}

bool GangRun::Poll() {
  bool changed = false;
  for (std::size_t i = 0; i < active_.size();) {
    Active& run = active_[i];
    if (ReadProgress(run)) changed = true;
    const auto verdict = runs_.Reap(run.pid);
    if (!verdict) {
      ++i;
      continue;
    }
    ReadProgress(run);  // what it said before it ended
    SocketState& state = sockets_[run.socketIndex];
    state.phase = verdict->good ? SocketPhase::Good : SocketPhase::Failed;
    state.serial = verdict->serial;
    state.error = verdict->good ? std::string() : verdict->error;
    changed = true;
    active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (changed && active_.empty()) RemoveFiles();
  return changed;
}

bool GangRun::Running() const { return !active_.empty(); }

bool GangRun::HasFailed() const {
  return std::any_of(sockets_.begin(), sockets_.end(),
                     [](const SocketState& s) { return s.phase == SocketPhase::Failed; });
}

}  // namespace fwdesk
