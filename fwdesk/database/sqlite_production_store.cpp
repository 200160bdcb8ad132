// The production store in the local file "firmware_db.dat", on a connection
// of its own. A transaction that changes a counter takes the file's write lock
// at its start (BEGIN IMMEDIATE), so two processes on one file queue for it,
// each waiting up to the busy time-out. Values are always bound.
#include <sqlite3.h>

#include <utility>

#include "fwdesk/database/production_sql.h"

namespace fwdesk {

namespace {

using production::SqlRow;
using production::SqlValue;
using production::SqlValues;

// Runs on every open and creates only the tables and indexes that are missing. The CHECK rejects
// any outcome other than the three listed.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS serial_counters ("
    " counter_key TEXT NOT NULL PRIMARY KEY,"
    " next_serial INTEGER NOT NULL,"
    " highest_used INTEGER);"
    // AUTOINCREMENT: an id is never given twice, even after the newest row is deleted.
    "CREATE TABLE IF NOT EXISTS programming_runs ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " nav_id TEXT NOT NULL,"
    " build_name TEXT NOT NULL,"
    " build_crc32 INTEGER NOT NULL,"
    " ip_address TEXT NOT NULL,"
    " port INTEGER NOT NULL,"
    " telephone TEXT NOT NULL,"
    " apn TEXT NOT NULL,"
    " parameters TEXT NOT NULL,"
    " serial_key TEXT NOT NULL,"
    " serial INTEGER,"
    " station_host TEXT NOT NULL,"
    " operator_name TEXT NOT NULL,"
    " socket INTEGER NOT NULL,"
    " started_at INTEGER NOT NULL,"  // seconds since 1970-01-01 UTC
    " finished_at INTEGER,"
    " exit_status INTEGER,"
    " outcome TEXT NOT NULL CHECK (outcome IN ('running', 'good', 'failed')),"
    " error TEXT NOT NULL,"
    " volmar_record TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS programming_runs_build ON programming_runs (build_name, nav_id, started_at);"
    "CREATE INDEX IF NOT EXISTS programming_runs_started ON programming_runs (started_at);"
    "CREATE INDEX IF NOT EXISTS programming_runs_serial ON programming_runs (serial_key, serial);";

// Each call prepares its own statement, and the destructor finalizes it. Copies are deleted so it
// is finalized once.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql) : db_(db) {
    // The length is passed, so the view need not end with a NUL.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
      throw DatabaseError(sqlite3_errmsg(db));
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1. More values than the statement has parameters make the bind
  // fail and throw.
  void Bind(const SqlValues& values) {
    int i = 1;
    for (const SqlValue& v : values) {
      int rc = SQLITE_OK;
      if (const auto* n = std::get_if<int64_t>(&v)) {
        rc = sqlite3_bind_int64(stmt_, i, *n);
      } else if (const auto* text = std::get_if<std::string>(&v)) {
        rc = sqlite3_bind_text(stmt_, i, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
      } else {
        rc = sqlite3_bind_null(stmt_, i);
      }
      if (rc != SQLITE_OK) throw DatabaseError(sqlite3_errmsg(db_));
      ++i;
    }
  }

  // Next row; false at the end.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    // There is no reset here, since each statement is destroyed right after its rows are read.
    if (rc == SQLITE_DONE) return false;
    throw DatabaseError(sqlite3_errmsg(db_));
  }

  // Every non-NULL column is read as text, so an integer 42 comes back as "42". A NULL column
  // keeps its default-constructed entry.
  SqlRow Row() const {
    SqlRow row(static_cast<std::size_t>(sqlite3_column_count(stmt_)));
    for (int c = 0; c < static_cast<int>(row.size()); ++c) {
      if (sqlite3_column_type(stmt_, c) == SQLITE_NULL) continue;
      const auto* text = sqlite3_column_text(stmt_, c);
      row[static_cast<std::size_t>(c)] = std::string(reinterpret_cast<const char*>(text),
                                                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c)));
    }
    return row;
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteConnection : public production::SqlConnection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  ~SqliteConnection() override { sqlite3_close(db_); }

  void Script(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = message ? message : sqlite3_errmsg(db_);
      sqlite3_free(message);
      throw DatabaseError(text);
    }
  }

  int64_t Exec(std::string_view sql, const SqlValues& values) override {
    Statement s(db_, sql);
    s.Bind(values);
    while (s.Step()) {
    }
    // This is the count of rows changed by the last INSERT, UPDATE or DELETE. An insert skipped by
    // DO NOTHING gives 0.
    return sqlite3_changes64(db_);
  }

  std::vector<SqlRow> Query(std::string_view sql, const SqlValues& values) override {
    Statement s(db_, sql);
    s.Bind(values);
    std::vector<SqlRow> rows;
    while (s.Step()) rows.push_back(s.Row());
    return rows;
  }

  int64_t LastInsertId() override { return sqlite3_last_insert_rowid(db_); }

  // The write lock is taken at once, so counter reads inside cannot be changed by another process
  // before COMMIT. If the lock stays busy past the time-out, Script throws.
  void Begin() override { Script("BEGIN IMMEDIATE"); }
  void Commit() override { Script("COMMIT"); }
  void Rollback() noexcept override {
    // The rollback runs only when a transaction is open, and its result is ignored so nothing
    // escapes this noexcept method.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  std::string_view LockRead() const override { return ""; }  // the write lock is held already
  std::string_view InsertCounterIfAbsent() const override {
    return "INSERT INTO serial_counters (counter_key, next_serial) VALUES (?, ?) "
           "ON CONFLICT (counter_key) DO NOTHING";
  }

 private:
  sqlite3* db_;
};

}  // namespace

std::unique_ptr<ProductionStore> OpenLocalProductionStore(const std::filesystem::path& path, std::string& error,
                                                          std::chrono::milliseconds busyTimeout) {
  sqlite3* db = nullptr;
  // The file must exist: it is never created here.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  // The wrapper owns the handle first, so a failing schema script closes the file on return.
  auto connection = std::make_unique<SqliteConnection>(db);
  // The caller's time-out, in milliseconds, is how long Begin and other statements wait on another
  // process's lock.
  sqlite3_busy_timeout(db, static_cast<int>(busyTimeout.count()));
  try {
    connection->Script(kSchema);
  } catch (const DatabaseError& e) {
    error = e.what();
    return nullptr;
  }
  return production::MakeStore(std::move(connection));
}

}  // namespace fwdesk
