// One build into every socket of the station at once. Each socket's board is
// driven by a Volmar of its own, started quietly on the socket's port
// ("-quietautoprogram -port P"), with the device's own serial number from the
// station's database and its own record file; its output goes to a log that
// the run follows for the step and percentage Volmar prints ("progress: N%
// STEP"). The window is never held up: Poll looks, without waiting, what each
// Volmar said and which have ended.
//
// A socket whose run fails does not stop the others. Retry runs the failed
// sockets again, each with a new serial number; Cancel asks every Volmar to
// stop (SIGTERM: it leaves programming mode and frees its port). Every
// socket's run is stored as a device of its own, with the socket's number.
//
// The patched copy and the project are shared by the sockets: written before
// the first run starts and deleted when the last run ends (written again for
// a Retry), together with each socket's log and record file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fwdesk/launch/programming_runs.h"

namespace fwdesk {

struct StationSockets;

// Volmar's switch for a run without a window.
inline constexpr const char* kQuietAutoprogramSwitch = "-quietautoprogram";
inline constexpr const char* kPortOption = "-port";
// Said when programming is asked for while the sockets are still at work.
inline constexpr const char* kProgrammingBusy =
    "Программирование уже идёт: дождитесь его конца или прервите его.";

// A line "progress: N% STEP" of a quiet Volmar.
struct ProgressLine {
  int percent = 0;
  std::string step;
  bool operator==(const ProgressLine&) const = default;
};
// The progress a line says; nullopt for any other line.
std::optional<ProgressLine> ParseProgressLine(std::string_view line);

enum class SocketPhase {
  Idle,     // not run (yet)
  Running,  // Volmar at work
  Good,     // programmed
  Failed,   // the run failed or was cancelled
};

// What the socket panel shows of one socket.
struct SocketState {
  int socket = 1;  // 1-based, as the operator counts
  std::string port;
  SocketPhase phase = SocketPhase::Idle;
  std::string step;  // Volmar's step as it last said it
  int percent = 0;
  std::optional<int64_t> serial;
  std::string error;  // of a failed run: why
  bool operator==(const SocketState&) const = default;
};

// The step shown while Volmar starts, before it says its first one.
inline constexpr const char* kStartingStep = "Запуск";

// What every socket's run is made of.
struct GangJob {
  std::filesystem::path program;  // Volmar
  std::string buildName;
  std::string copyName;     // "~name.ext", in the station folder
  std::string copyBytes;    // the patched build
  std::string projectName;  // "~name.qb2"
  std::string projectText;
  RunFields fields;         // the build's fields; socket and serial are set per run
  bool numbered = false;    // each device takes a serial number
};

// How the socket panel draws one socket.
struct SocketView {
  enum class Shade { Plain, Good, Failed };
  std::string title;   // "Гнездо 2"
  std::string port;    // the socket's board port
  std::string step;    // what Volmar does now, or what the socket waits for
  int percent = 0;     // of the step
  bool showsProgress = false;
  std::string result;  // the big line once the run ended: "ГОТОВ № 17", "ОШИБКА № 18"
  std::string detail;  // of a failed run: why
  Shade shade = Shade::Plain;
  bool operator==(const SocketView&) const = default;
};
SocketView ViewOf(const SocketState& state);

class GangRun;
// Which of the panel's buttons work now, and its summary line.
struct GangControls {
  bool retry = false;   // "Повторить": the runs ended and a socket failed
  bool cancel = false;  // "Прервать": runs at work
  bool close = false;   // "Закрыть": no run at work
  std::string summary;  // "Прошивка "fw12": готово 3, ошибок 1, в работе 0"
  bool operator==(const GangControls&) const = default;
};
GangControls ControlsOf(const GangRun& gang);

class GangRun {
 public:
  GangRun(StationUi& ui, std::filesystem::path stationFolder);
  GangRun(const GangRun&) = delete;
  GangRun& operator=(const GangRun&) = delete;
  // Runs still going are asked to stop and left to end on their own.
  ~GangRun();

  // The database the runs are recorded in (as ProgrammingRuns::SetStore).
  void SetStore(ProductionStore* store, std::string unavailable = {});

  // Starts one run per socket in use of `sockets`, whose ports must be set
  // (SocketsProblem). A socket whose Volmar cannot start fails with the
  // reason, for the panel to show. False, with the message shown, when no
  // socket has anything to show (a run still going, no records, the shared
  // files not written).
  bool Start(GangJob job, const StationSockets& sockets);
  // The failed sockets again, each with a new serial number. False when
  // there is nothing to retry or no socket has anything new to show.
  bool Retry();
  // Asks every Volmar at work to stop; their runs end as failed.
  void Cancel();
  // Cancels and waits until every run has ended, at most `limit`; runs
  // still going then are left to end on their own (their rows stay
  // 'running').
  void Stop(std::chrono::milliseconds limit);

  // Reads what the runs said and reaps those that ended, without waiting.
  // True when a socket's state changed.
  bool Poll();

  bool Running() const;
  bool HasFailed() const;
  // Whether the run was cancelled (until the next Start or Retry).
  bool Cancelled() const { return cancelled_; }
  const std::vector<SocketState>& Sockets() const { return sockets_; }
  const std::string& BuildName() const { return job_.buildName; }
  // The files a run at work uses, in the station folder.
  static std::string LogName(int socket);
  static std::string RecordName(int socket);

 private:
  struct Active {
    pid_t pid = -1;
    std::size_t socketIndex = 0;
    std::uintmax_t logRead = 0;  // bytes of the log taken so far
    std::string partLine;        // a line not yet ended
  };
  bool WriteShared();
  void RemoveFiles();
  bool StartSockets(const std::vector<std::size_t>& indexes);
  // How a socket's start went: a run that could not start shows why on its
  // socket; one without its record (message shown) leaves the socket as it was.
  enum class SocketStart { Started, Failed, NoRecord };
  SocketStart StartSocket(std::size_t index);
  bool ReadProgress(Active& run);
  std::filesystem::path InFolder(const std::string& name) const { return folder_ / name; }

  StationUi& ui_;
  std::filesystem::path folder_;
  ProgrammingRuns runs_;
  GangJob job_;
  std::vector<SocketState> sockets_;
  std::vector<Active> active_;
  bool cancelled_ = false;
};

}  // namespace fwdesk
