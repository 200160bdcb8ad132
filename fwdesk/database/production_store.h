// The station's production records, kept in its database beside the build
// catalogue: a serial number counter per product line, and one row per
// device programmed (which build, its CRC-32 after patching, the parameters
// written, the serial number, who programmed it where, and how it ended).
//
// Two tables, `serial_counters` and `programming_runs`, made when absent each
// time a store opens; the catalogue's tables are never touched, so a database
// of an older station gains them at its first start with its rows as they were.
//
// A number leaves the counter in one transaction that nobody else can
// interleave (two stations on one server, two processes on one file), and is
// taken for good the moment it is handed out: a run that fails, or a station
// killed before it records anything, leaves a gap and never a repeat.
//
// The station writes a run as 'running' before Volmar starts and completes it
// afterwards; a station killed in between leaves the row 'running', and it is
// shown as such.
//
// Every failing statement throws DatabaseError: what was being done, then the
// engine's message. Texts are UTF-8.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fwdesk/database/db_flashes.h"

namespace fwdesk {

class CQ47FlashFile;

enum class RunOutcome { Running, Good, Failed };

// The stored form: "running", "good", "failed".
const char* OutcomeName(RunOutcome outcome);

using Seconds = std::chrono::sys_seconds;

// What is known of a run before Volmar starts.
struct RunFields {
  std::string navId;      // the device model of the build
  std::string buildName;  // the catalogue's flash_name
  uint32_t buildCrc32 = 0;
  // The parameters written into the build: the named ones, and the whole block
  // as the build reads back (CQ47FlashFile::GetParameters).
  std::string ipAddress;
  int port = 0;
  std::string telephone;
  std::string apn;
  std::string parameters;
  // The counter the serial number came from, and the number; no number when
  // the product line numbers nothing.
  std::string serialKey;
  std::optional<int64_t> serial;
  std::string stationHost;
  std::string operatorName;
  int socket = 1;  // 1 on a station with one socket

  bool operator==(const RunFields&) const = default;
};

// One stored run.
struct ProgrammingRun {
  int64_t id = 0;
  RunFields fields;
  Seconds started{};
  std::optional<Seconds> finished;
  std::optional<int> exitStatus;
  RunOutcome outcome = RunOutcome::Running;
  std::string error;
  std::string volmarRecord;  // Volmar's own record of the run, one JSON line

  bool operator==(const ProgrammingRun&) const = default;
};

struct RunCounts {
  int64_t good = 0;
  int64_t failed = 0;
  int64_t running = 0;  // not finished: still at work, or left by a killed station

  bool operator==(const RunCounts&) const = default;
};

// What SetNextSerial did.
struct SerialChange {
  bool applied = false;
  // The highest number of the key handed out or recorded in a run; nullopt
  // when the key has used none.
  std::optional<int64_t> highestUsed;
};

// Whether SetNextSerial may set the counter to a number that was used before.
enum class SerialReuse { Refuse, Allow };

class ProductionStore {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  virtual ~ProductionStore() = default;

  // --- serial numbers ---
  // Hands out the key's next number and advances the counter, in one
  // transaction. A key seen for the first time starts at `firstIfNew`.
  virtual int64_t AllocateSerial(const std::string& key, int64_t firstIfNew) = 0;
  // The number AllocateSerial would hand out next; nullopt for a new key.
  virtual std::optional<int64_t> PeekSerial(const std::string& key) = 0;
  virtual std::optional<int64_t> HighestUsedSerial(const std::string& key) = 0;
  // Makes `next` the key's next number (a new key is created). When `next`
  // is not above the highest number used, nothing changes unless `reuse` is
  // Allow: the caller shows highestUsed, asks, and calls again.
  virtual SerialChange SetNextSerial(const std::string& key, int64_t next, SerialReuse reuse) = 0;

  // --- runs ---
  // Writes the run as 'running', started now; returns its id.
  virtual int64_t StartRun(const RunFields& fields) = 0;
  // Completes a running run, finished now. `outcome` is Good or Failed
  // (std::invalid_argument otherwise); a run that does not exist or is
  // finished already throws DatabaseError.
  virtual void FinishRun(int64_t id, int exitStatus, RunOutcome outcome, const std::string& error,
                         const std::string& volmarRecord) = 0;

  // --- reading ---
  // The runs of a build, newest first.
  virtual std::vector<ProgrammingRun> BuildHistory(const std::string& navId, const std::string& buildName) = 0;
  virtual RunCounts BuildCounts(const std::string& navId, const std::string& buildName) = 0;
  // The runs of a station started on a local calendar day.
  virtual RunCounts DayTotals(const std::string& stationHost, std::chrono::year_month_day day) = 0;
  // The runs started in [from, to), oldest first.
  virtual std::vector<ProgrammingRun> RunsBetween(Seconds from, Seconds to) = 0;

  // The clock that stamps starts and ends (the system clock unless set).
  void SetClock(Clock clock) { clock_ = std::move(clock); }

 protected:
  Seconds Now() const;

 private:
  Clock clock_;
};

// How long a store on the local file waits for another process's transaction.
inline constexpr std::chrono::milliseconds kLocalBusyTimeout{10000};

// The store in the local file `path` (which must exist; it is never created).
// Null and `error` set when it cannot be opened or its tables cannot be made.
std::unique_ptr<ProductionStore> OpenLocalProductionStore(
    const std::filesystem::path& path, std::string& error,
    std::chrono::milliseconds busyTimeout = kLocalBusyTimeout);

// The store in the server database "nav_firmwares", on a connection of its
// own. Null and `error` set when the connection fails or the tables cannot be made.
std::unique_ptr<ProductionStore> ConnectServerProductionStore(const ServerSettings& settings,
                                                              std::string& error);

// Midnight that starts a local calendar day.
Seconds LocalDayStart(std::chrono::year_month_day day);
// The local calendar day `time` falls on.
std::chrono::year_month_day LocalDayOf(Seconds time);
// "YYYY-MM-DD HH:MM:SS" in local time.
std::string LocalTimeText(Seconds time);

// The runs as a CSV file a spreadsheet opens as it is: UTF-8 with a
// byte-order mark, a header row of Russian column names, every field in
// double quotes (a quote inside doubled), CR LF after each row, local times.
std::string RunsCsv(const std::vector<ProgrammingRun>& runs);

// The named parameters and the parameter block of a patched build.
void SetParametersFrom(const CQ47FlashFile& build, RunFields& fields);

// This machine's host name and the user this program runs as, for RunFields.
std::string StationHostName();
std::string OperatorName();

}  // namespace fwdesk
