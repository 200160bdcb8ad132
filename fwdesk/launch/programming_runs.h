// The programming runs the station starts and follows to their end. Before
// Volmar starts, a run takes its serial number from the station's database
// (when the project counts serial numbers) and is written there as
// 'running'; when Volmar ends, its exit status and its own record of the run
// (the file it was told to write with "-record") decide the verdict, which
// completes the stored run and is handed to the window to show.
//
// The window is never held up: Poll looks, without waiting, which runs have
// ended. A station closed while Volmar still runs leaves that run 'running'
// in the database, and Volmar is reaped in the background.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fwdesk/database/production_store.h"

namespace fwdesk {

class StationUi;

// Volmar's options after the switch: the device's serial number, and the file
// its record of the run goes to.
inline constexpr const char* kSerialOption = "-serial";
inline constexpr const char* kRecordOption = "-record";

// How one programming run ended, for the operator.
struct RunVerdict {
  std::string buildName;
  std::optional<int64_t> serial;
  bool good = false;
  // Volmar's exit status; nullopt when it was ended by a signal.
  std::optional<int> exitStatus;
  // Of a failed run: Volmar's error text, or why there is none.
  std::string error;
  bool operator==(const RunVerdict&) const = default;
};

// One line (two for a failed run) that says how the run ended.
std::string VerdictText(const RunVerdict& verdict);

// The verdict from Volmar's end (`waitStatus` as waitpid gives it) and the
// record it left (one JSON line; nullopt when it left none). Good only when
// Volmar exited with 0 and its record says the run was good.
RunVerdict JudgeRun(const std::string& buildName, std::optional<int64_t> serial, int waitStatus,
                    const std::optional<std::string>& recordLine);

// The serial-number counter of a device model in the station's database.
std::string SerialKeyOf(const std::string& navId);

class ProgrammingRuns {
 public:
  explicit ProgrammingRuns(StationUi& ui) : ui_(ui) {}
  ProgrammingRuns(const ProgrammingRuns&) = delete;
  ProgrammingRuns& operator=(const ProgrammingRuns&) = delete;
  ~ProgrammingRuns();

  // The database the runs are recorded in. Without one (null) nothing is
  // recorded and no serial number is handed out, unless `unavailable` says
  // why the station has none: then no run starts, since a device programmed
  // without its record could not be traced.
  void SetStore(ProductionStore* store, std::string unavailable = {});
  ProductionStore* Store() const { return store_; }

  // Before Volmar starts: the serial number (when `numbered`) and the stored
  // 'running' row. Nullopt, with the message shown, when the run must not start.
  struct Prepared {
    std::optional<int64_t> runId;
    std::optional<int64_t> serial;
  };
  std::optional<Prepared> Prepare(RunFields fields, bool numbered);

  // Volmar runs as `pid` and writes its record to `recordFile`.
  void Follow(pid_t pid, const Prepared& prepared, std::string buildName, std::filesystem::path recordFile);
  // Volmar could not be started: the stored run fails with `error`.
  void StartFailed(const Prepared& prepared, const std::string& error);
  // `pid` ended with `waitStatus` (reaped by the caller).
  void Ended(pid_t pid, int waitStatus);

  // The runs that ended since the last call (reaping those that ended now),
  // oldest first; their stored rows are complete.
  std::vector<RunVerdict> Poll();
  // The verdict of the run `pid` when it has ended (reaped now, its stored
  // row complete); nullopt while it runs or when it is not one of these runs.
  std::optional<RunVerdict> Reap(pid_t pid);
  bool Running() const { return !active_.empty(); }
  // Whether a run at work writes its record to `recordFile`.
  bool Uses(const std::filesystem::path& recordFile) const;

  // At the station's close: runs still going are left to Volmar and reaped
  // in the background; their rows stay 'running'.
  void Release();

 private:
  struct Active {
    pid_t pid = -1;
    Prepared prepared;
    std::string buildName;
    std::filesystem::path recordFile;
  };
  void Finish(const Prepared& prepared, const RunVerdict& verdict, const std::string& recordLine);

  StationUi& ui_;
  ProductionStore* store_ = nullptr;
  std::string unavailable_;
  std::vector<Active> active_;
  std::vector<RunVerdict> ended_;
};

}  // namespace fwdesk
