// The firmware database: per device model and build name, what the testers
// know about a build (status, description, remarks, proposals) and the build's
// file, date, identification line and parameter text as last seen.
//
// Two back ends, one of them in use for a whole run: the table `firmwares` of
// the local SQLite file "firmware_db.dat" beside the program, or, once
// Connect succeeded, the table `firmwares` of the MariaDB/MySQL database
// "nav_firmwares". Every value reaches the engines bound or escaped, so quotes
// and backslashes are stored exactly and never change a statement.
//
// Errors: an error of either engine throws DatabaseError with the engine's
// message (the application's general error handler shows it, see RunGuarded)
// and the operation stops there. A failed statement changes no working row:
// a select that fails is never taken for a record that does not exist, so a
// lost connection cannot reset a build to untested or let a later edit write
// empty texts over the testers' remarks.
//
// On the server every statement stands alone and commits at once, so other
// stations see each record as soon as it is written and never wait for a
// scan; the local file keeps a scan in one transaction, for speed.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "fwdesk/database/catalogue_tables.h"

namespace common {
class IniFile;
}

namespace fwdesk {

class StationUi;

inline constexpr const char* kLocalDatabaseName = "firmware_db.dat";
inline constexpr const char* kServerDatabaseName = "nav_firmwares";
inline constexpr const char* kMissingDatabaseMessage = "Не найден файл \"firmware_db.dat\"!";
inline constexpr const char* kOpenDatabaseMessage = "Ошибка открытия файла \"firmware_db.dat\"!";
inline constexpr const char* kServerConnectMessage = "Ошибка соединения с сервером MySQL!";

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Creates an empty local database with the tables `list`, `view_db`,
// `view_dr` and `firmwares`. An existing file is left as it is (returns true
// when it already holds the tables). False when it cannot be made.
bool CreateLocalDatabase(const std::filesystem::path& path, std::string* error = nullptr);

// The SQL that creates the server table `firmwares` (for a new server and the tests).
std::string ServerTableDefinition();

// [mysql] of "fwdesk.ini": host (default "127.0.0.1"), user (default "root"),
// pswd (default empty) and port (default 3306). Values in UTF-8.
struct ServerSettings {
  std::string host = "127.0.0.1";
  std::string user = "root";
  std::string password;
  unsigned port = 3306;
  // A local socket path instead of TCP (not read from the settings file; tests).
  std::string socket;
};
// The settings when the file has a [mysql] section, else nullopt. The file is
// expected to be read with the CP1251 code page.
std::optional<ServerSettings> ReadServerSettings(const common::IniFile& ini);

// Paths as the server table keeps them: separators as forward slashes.
std::string ToServerPath(const std::string& path);
std::string FromServerPath(const std::string& stored);

class CDBFlashes {
 public:
  // `tables` is the data module's catalogue tables; they outlive this object.
  explicit CDBFlashes(CatalogueTables& tables);
  ~CDBFlashes();
  CDBFlashes(const CDBFlashes&) = delete;
  CDBFlashes& operator=(const CDBFlashes&) = delete;

  enum class OpenResult { Opened, Missing, Unreadable };
  // Opens the local file and its catalogue tables and empties them. Missing:
  // show kMissingDatabaseMessage; Unreadable: OpenFailureMessage.
  OpenResult OpenLocalDatabase(const std::filesystem::path& path);
  // The engine's message of the last local open that failed.
  const std::string& LastLocalError() const { return lastLocalError_; }
  bool LocalOpen() const;

  // Opens the server connection to "nav_firmwares" and runs "SET NAMES
  // cp1251". Tried once per run; returns `connected`.
  bool Connect(const ServerSettings& settings);
  bool Connected() const { return connected_; }
  // The last error of the server connection or statement (for diagnostics).
  const std::string& LastServerError() const { return lastServerError_; }

  // Reads all records of the model into the working table.
  void Load(const std::string& model);
  // After a folder scan, on the current working row: takes the record's tester
  // fields into the row, or creates the record.
  void Store();
  // Writes the current row's status, description, remarks and proposals and
  // puts its status into the display rows of its build.
  void UpdateRecord();
  // Deletes the current row's record and its display rows (renumbering the rest).
  void DeleteRecord();

  // A batch of Store calls (one folder scan): one transaction on the local
  // file; nothing on the server, where each statement stands alone.
  void BeginBatch();
  void EndBatch();

  class Backend;  // one database engine

 private:
  Backend& Active();

  CatalogueTables& tables_;
  std::unique_ptr<Backend> local_;
  std::unique_ptr<Backend> server_;
  bool connected_ = false;
  std::string lastServerError_;
  std::string lastLocalError_;
};

// The message of a local file that could not be opened: kOpenDatabaseMessage,
// then the folder and why it failed (the folder or the file refusing writes,
// else the engine's `engineError`).
std::string OpenFailureMessage(const std::filesystem::path& path, const std::string& engineError);

// The database side of the station's start: the local file in the program
// folder must exist and open, then, when the settings file ("fwdesk.ini",
// read with the CP1251 code page) has a [mysql] section, the server must
// answer. Each failure shows its message with the application title and
// returns false: the station then closes.
bool OpenStationDatabases(CDBFlashes& db, const std::filesystem::path& programFolder,
                          const common::IniFile& settings, StationUi& ui);

}  // namespace fwdesk
