/*
 * Provides the helpers the database tests share. They cover scratch folders and unique names,
 * generated builds and what they carry, and reading one catalogue record straight from the SQLite
 * file or the MariaDB server. They also run raw SQL on either engine and build test-server
 * settings from environment variables. Each reader and executor opens and closes its own
 * connection per call. OtherStation keeps a second server connection that can lock a table; a
 * watcher thread then runs a KILL against another connection once that connection's statement
 * appears waiting in the process list. KillNext chains these steps.
 */
#include "fwdesk/database/tests/test_support.h"

#include <mysql.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "fwdesk/images/generator.h"
#include "fwdesk/images/q47_flash_file.h"

namespace fwdesk::testsupport {

namespace fs = std::filesystem;

namespace {

// Both readers index the result by position in this list and use the names as map keys, so the
// SELECT and the Record keys always agree.
const char* const kColumns[] = {"nav_id", "flash_name", "flash_file", "flash_date", "status",
                                "description", "remarks", "proposals", "info", "parameters"};

std::string SelectRecordSql() {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < std::size(kColumns); ++i) {
    if (i) sql += ", ";
    sql += kColumns[i];
  }
  // Both readers bind nav_id and flash_name to the two placeholders.
  return sql + " FROM firmwares WHERE nav_id = ? AND flash_name = ?";
}

// An unset variable and an empty one read alike.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The character set is chosen before connecting so text is exchanged as utf8mb4. Multiple
// statements are enabled so RunStatements can send a batch. On failure the handle is closed and
// the error is given when asked.
MYSQL* OpenServer(const ServerSettings& s, std::string* error) {
  MYSQL* mysql = mysql_init(nullptr);
  mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!mysql_real_connect(mysql, s.host.c_str(), s.user.c_str(), s.password.c_str(), kServerDatabaseName,
                          s.port, s.socket.empty() ? nullptr : s.socket.c_str(), CLIENT_MULTI_STATEMENTS)) {
    if (error) *error = mysql_error(mysql);
    mysql_close(mysql);
    return nullptr;
  }
  return mysql;
}

}  // namespace

// The folder is the temp directory plus "fwcat-", the tag, and a unique name, created at once.
ScratchFolder::ScratchFolder(const std::string& tag)
    : path_(fs::temp_directory_path() / UniqueName("fwcat-" + tag + "-")) {
  fs::create_directories(path_);
}

// The error_code overload keeps the destructor from throwing when removal fails.
ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// The pid separates processes, and the atomic counter separates calls within one. For example,
// "serial" in pid 4211 on its first call gives serial4211_<clock>_0.
std::string UniqueName(const std::string& prefix) {
  static std::atomic<int> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return prefix + std::to_string(getpid()) + "_" + std::to_string(now % 100000) + "_" +
         std::to_string(counter++);
}

// Writes a 4096-byte build from the seed, replacing any file there. Throws if the stream failed.
void WriteBuild(const fs::path& file, unsigned seed, const std::string& version) {
  BuildOptions options;
  options.seed = seed;
  options.size = 4096;
  options.version = version;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << GenerateBuild(options);
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Throws for a file that does not read as a build.
std::string InfoOf(const fs::path& file) {
  CQ47FlashFile build;
  if (!build.ReadFile(file)) throw std::runtime_error("not a build: " + file.string());
  return build.GetInfo();
}

// Throws for a file that does not read as a build.
std::string ParametersOf(const fs::path& file) {
  CQ47FlashFile build;
  if (!build.ReadFile(file)) throw std::runtime_error("not a build: " + file.string());
  return build.GetParameters();
}

// Sets the file time to local noon of the given day, with tm_isdst -1 so mktime picks daylight
// saving. Noon keeps the date the same after an hour's shift.
void SetLocalDate(const fs::path& file, int year, int month, int day) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  const std::time_t t = std::mktime(&local);
  const auto sys = std::chrono::system_clock::from_time_t(t);
  fs::last_write_time(file, std::chrono::file_clock::from_sys(sys));
}

std::optional<ServerSettings> TestServerSettings() {
  // No server is configured unless a host or a socket is set. A socket alone still gets host
  // localhost.
  if (Env("FWDESK_TEST_MYSQL_HOST").empty() && Env("FWDESK_TEST_MYSQL_SOCKET").empty()) return std::nullopt;
  ServerSettings s;
  s.host = Env("FWDESK_TEST_MYSQL_HOST");
  if (s.host.empty()) s.host = "localhost";
  const std::string port = Env("FWDESK_TEST_MYSQL_PORT");
  // An empty port gives 3306. A non-numeric port makes stoul throw.
  s.port = port.empty() ? 3306u : static_cast<unsigned>(std::stoul(port));
  s.user = Env("FWDESK_TEST_MYSQL_USER");
  s.password = Env("FWDESK_TEST_MYSQL_PASSWORD");
  s.socket = Env("FWDESK_TEST_MYSQL_SOCKET");
  return s;
}

bool RunningInCi() {
  const std::string ci = Env("CI");
  return ci == "true" || ci == "1";
}

// Opens read-only. Throws when the file will not open or the query will not prepare, for instance
// without a firmwares table. Returns nullopt when no row matches, and NULL columns read as "".
std::optional<Record> LocalRecord(const fs::path& database, const std::string& navId,
                                  const std::string& flashName) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when it fails, so it is closed before throwing.
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + database.string());
  }
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = SelectRecordSql();
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(db);
    sqlite3_close(db);
    throw std::runtime_error(message);
  }
  // SQLITE_TRANSIENT makes SQLite copy the text, and the byte length comes from size().
  sqlite3_bind_text(stmt, 1, navId.data(), static_cast<int>(navId.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, flashName.data(), static_cast<int>(flashName.size()), SQLITE_TRANSIENT);
  std::optional<Record> record;
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    record.emplace();
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
      const auto* text = sqlite3_column_text(stmt, i);
      (*record)[kColumns[i]] = text ? reinterpret_cast<const char*>(text) : "";
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return record;
}

std::optional<Record> ServerRecord(const ServerSettings& server, const std::string& navId,
                                   const std::string& flashName) {
  std::string error;
  // Throws only when the connection fails. A statement that will not prepare ends in nullopt.
  MYSQL* mysql = OpenServer(server, &error);
  if (!mysql) throw std::runtime_error(error);
  // Prepared, so the check does not share the escaping it is checking.
  MYSQL_STMT* stmt = mysql_stmt_init(mysql);
  const std::string sql = SelectRecordSql();
  std::optional<Record> record;
  if (mysql_stmt_prepare(stmt, sql.c_str(), sql.size()) == 0) {
    MYSQL_BIND params[2] = {};
    // params point at these lengths, so the array must outlive the execute.
    unsigned long lengths[2] = {navId.size(), flashName.size()};
    const std::string* values[2] = {&navId, &flashName};
    for (int i = 0; i < 2; ++i) {
      params[i].buffer_type = MYSQL_TYPE_STRING;
      params[i].buffer = const_cast<char*>(values[i]->data());
      params[i].buffer_length = lengths[i];
      params[i].length = &lengths[i];
    }
    mysql_stmt_bind_param(stmt, params);
    constexpr std::size_t kColumnsCount = std::size(kColumns);
    MYSQL_BIND results[kColumnsCount] = {};
    // Each column gets a 4096-byte buffer. resultLengths receives the real length, which cuts the
    // copy below.
    std::vector<std::string> buffers(kColumnsCount, std::string(4096, '\0'));
    unsigned long resultLengths[kColumnsCount] = {};
    my_bool nulls[kColumnsCount] = {};
    for (std::size_t i = 0; i < kColumnsCount; ++i) {
      results[i].buffer_type = MYSQL_TYPE_STRING;
      results[i].buffer = buffers[i].data();
      results[i].buffer_length = buffers[i].size();
      results[i].length = &resultLengths[i];
      results[i].is_null = &nulls[i];
    }
    if (mysql_stmt_execute(stmt) == 0 && mysql_stmt_bind_result(stmt, results) == 0 &&
        mysql_stmt_fetch(stmt) == 0) {
      record.emplace();
      for (std::size_t i = 0; i < kColumnsCount; ++i) {
        (*record)[kColumns[i]] = nulls[i] ? "" : buffers[i].substr(0, resultLengths[i]);
      }
    }
  }
  mysql_stmt_close(stmt);
  mysql_close(mysql);
  return record;
}

namespace {

// Plain text (no quotes or backslashes) as a LIKE pattern that matches it literally.
std::string LikeLiteral(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Backslash is the default LIKE escape, so "a_b%" becomes "a\_b\%".
    if (c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

// Runs statements, draining every result; false and `error` set when one fails.
bool RunStatements(MYSQL* mysql, const std::string& sql, std::string& error) {
  bool ok = mysql_query(mysql, sql.c_str()) == 0;
  if (ok) {
    int next = 0;
    do {
      if (MYSQL_RES* res = mysql_store_result(mysql)) mysql_free_result(res);
    } while ((next = mysql_next_result(mysql)) == 0);
    ok = next < 0;
  }
  if (!ok) error = sql + ": " + mysql_error(mysql);
  return ok;
}

}  // namespace

// Each call opens its own connection. The error, when asked for, holds the connect or statement
// message.
bool ServerExec(const ServerSettings& server, const std::string& sql, std::string* error) {
  MYSQL* mysql = OpenServer(server, error);
  if (!mysql) return false;
  std::string message;
  const bool ok = RunStatements(mysql, sql, message);
  if (!ok && error) *error = message;
  mysql_close(mysql);
  return ok;
}

struct OtherStation::State {
  ServerSettings server;
  // Used by Exec. When hands it to the watcher thread and leaves it null here.
  MYSQL* own = nullptr;
  std::thread watcher;
  // Set by the watcher once its statement ran. Finish reads it only after join.
  bool done = false;
  std::string error;
};

// A failed connect leaves own null and error set, so Exec and When then do nothing.
OtherStation::OtherStation(const ServerSettings& server) : state_(std::make_unique<State>()) {
  state_->server = server;
  state_->own = OpenServer(server, &state_->error);
}

// The watcher is joined first because it uses state_ and closes own. own is still set here only if
// When never took it.
OtherStation::~OtherStation() {
  Finish();
  if (state_->own) mysql_close(state_->own);
}

bool OtherStation::Exec(const std::string& sql) {
  State& s = *state_;
  // After the first error every later Exec returns false.
  return s.own && s.error.empty() && RunStatements(s.own, sql, s.error);
}

void OtherStation::When(const std::string& start, const std::string& marker, const std::string& state,
                        const std::string& then) {
  State& s = *state_;
  // Ownership passes to the watcher, so Exec after When always returns false.
  MYSQL* own = std::exchange(s.own, nullptr);
  if (!own) return;
  if (!s.error.empty()) {
    mysql_close(own);
    return;
  }
  // Finds another connection whose statement starts with start, contains marker, and whose state
  // matches the pattern. The state text is inserted as given, for example "%metadata lock%".
  const std::string find = "SELECT ID FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID()"
                           " AND INFO LIKE '" + LikeLiteral(start) + "%' AND INFO LIKE '%" +
                           LikeLiteral(marker) + "%' AND STATE LIKE '" + state + "'";
  // The thread holds s by reference. That is valid because the destructor joins it before State is
  // freed.
  s.watcher = std::thread([&s, own, find, then] {
    std::string error;
    MYSQL* watch = OpenServer(s.server, &error);
    // Polls every 5 ms for up to 10 s, or until done.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (watch && !s.done && std::chrono::steady_clock::now() < until) {
      std::string id;
      if (mysql_query(watch, find.c_str()) != 0) {
        error = mysql_error(watch);
        break;
      }
      if (MYSQL_RES* res = mysql_store_result(watch)) {
        if (MYSQL_ROW row = mysql_fetch_row(res); row && row[0]) id = row[0];
        mysql_free_result(res);
      }
      if (!id.empty()) {
        std::string sql = then;
        // The first {id} becomes the found connection id, so "KILL QUERY {id}" becomes "KILL QUERY
        // 42".
        if (const auto at = sql.find("{id}"); at != std::string::npos) sql.replace(at, 4, id);
        s.done = RunStatements(own, sql, error);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!s.done && error.empty()) error = "the statement was not seen";
    if (watch) mysql_close(watch);
    // Closing own ends the session that took the table lock.
    mysql_close(own);
    // The error is written by the thread and read by Finish after join.
    s.error = error;
  });
}

// Returns whether the watcher's statement ran, after waiting for the thread.
bool OtherStation::Finish(std::string* error) {
  State& s = *state_;
  if (s.watcher.joinable()) s.watcher.join();
  if (error) *error = s.error;
  return s.done;
}

// The other station takes a write lock on firmwares, so the next matching statement of the station
// under test waits on a metadata lock. The watcher then kills that statement or its whole
// connection.
std::unique_ptr<OtherStation> KillNext(const ServerSettings& server, const std::string& start,
                                       const std::string& marker, Kill kill) {
  auto other = std::make_unique<OtherStation>(server);
  // A transaction that holds the table makes the lock fail here, not wait.
  other->Exec("SET SESSION lock_wait_timeout = 3");
  // Holding the lock makes the station under test wait on firmwares, which is the state When looks
  // for.
  other->Exec("LOCK TABLES firmwares WRITE");
  other->When(start, marker, "%metadata lock%",
              kill == Kill::Statement ? "KILL QUERY {id}" : "KILL CONNECTION {id}");
  return other;
}

// Opens read-write without creating, so a path that does not exist fails instead of being made.
// The handle is closed whether the open succeeded or not.
bool LocalExec(const fs::path& database, const std::string& sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

}  // namespace fwdesk::testsupport
