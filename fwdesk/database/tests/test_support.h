// Shared helpers of the catalogue tests: scratch folders, generated builds,
// file times, and direct access to both databases to check what they hold.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fwdesk/database/db_flashes.h"

namespace fwdesk::testsupport {

// A fresh folder under the system's temporary folder, removed by the destructor.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& tag);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A name unique to this process and call (for model codes and folders).
std::string UniqueName(const std::string& prefix);

// Writes a generated build into `file`; `version` goes after the identification marker.
void WriteBuild(const std::filesystem::path& file, unsigned seed, const std::string& version = "");
// The identification line and parameter text a build file reads as.
std::string InfoOf(const std::filesystem::path& file);
std::string ParametersOf(const std::filesystem::path& file);

// Sets a file's last-write time to noon of a local calendar day.
void SetLocalDate(const std::filesystem::path& file, int year, int month, int day);

// The test server from FWDESK_TEST_MYSQL_HOST/_PORT/_USER/_PASSWORD/_SOCKET;
// nullopt when they are not set.
std::optional<ServerSettings> TestServerSettings();
// True when running under CI (CI=true), where a missing server is a failure.
bool RunningInCi();

// One stored record of `firmwares`, column name to value (UTF-8); nullopt when absent.
using Record = std::map<std::string, std::string>;
std::optional<Record> LocalRecord(const std::filesystem::path& database, const std::string& navId,
                                  const std::string& flashName);
std::optional<Record> ServerRecord(const ServerSettings& server, const std::string& navId,
                                   const std::string& flashName);
// Runs statements on the test server with a UTF-8 connection; false on error.
bool ServerExec(const ServerSettings& server, const std::string& sql, std::string* error = nullptr);
// Another station on the test server, with a connection of its own, that
// acts at a chosen moment of one of the station's statements.
class OtherStation {
 public:
  explicit OtherStation(const ServerSettings& server);
  ~OtherStation();  // waits for the thread
  OtherStation(const OtherStation&) = delete;
  OtherStation& operator=(const OtherStation&) = delete;

  // Runs statements on this station's connection at once; false when one fails.
  bool Exec(const std::string& sql);
  // Watches from a thread for a statement of another connection that begins
  // with `start`, holds `marker` and is in a state matching the LIKE pattern
  // `state`; then runs `then` on this station's connection, "{id}" replaced by
  // that statement's connection id. After that, or after ten seconds, the
  // connection closes, which ends whatever it held. Exec is not called after this.
  void When(const std::string& start, const std::string& marker, const std::string& state,
            const std::string& then);
  // Waits for the thread; true when `then` ran without an error, else `error` says why not.
  bool Finish(std::string* error = nullptr);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Makes the station's next statement that begins with `start` and holds
// `marker` fail on the server: another station locks the table `firmwares`,
// and once the statement waits for that lock it kills the statement (or its
// whole connection) and releases the lock.
enum class Kill { Statement, Connection };
std::unique_ptr<OtherStation> KillNext(const ServerSettings& server, const std::string& start,
                                       const std::string& marker, Kill kill);

// Runs statements on a local database file; false on error.
bool LocalExec(const std::filesystem::path& database, const std::string& sql);

}  // namespace fwdesk::testsupport
