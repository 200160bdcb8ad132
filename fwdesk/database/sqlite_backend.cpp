// The local firmware database: a SQLite file with the catalogue tables and
// the table `firmwares`. Values are always bound, never pasted into SQL. An
// engine error throws DatabaseError with the engine's message.
#include <sqlite3.h>

#include <utility>

#include "fwdesk/database/backend.h"

namespace fwdesk {

namespace {

// Only CreateLocalDatabase runs this script. The unique index on (nav_id, flash_name) makes a
// second insert of the same key an engine error.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS list ("
    " nav_id TEXT, flash_name TEXT, flash_file TEXT, flash_date TEXT, status TEXT,"
    " description TEXT, remarks TEXT, proposals TEXT, info TEXT, parameters TEXT,"
    " _db_ INTEGER NOT NULL DEFAULT 0, _dr_ INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS view_db ("
    " nav_id TEXT, flash_name TEXT, flash_date TEXT, status TEXT, _row_ INTEGER);"
    "CREATE TABLE IF NOT EXISTS view_dr ("
    " nav_id TEXT, flash_name TEXT, flash_date TEXT, status TEXT, _row_ INTEGER);"
    "CREATE TABLE IF NOT EXISTS firmwares ("
    " nav_id TEXT NOT NULL, flash_name TEXT NOT NULL, flash_file TEXT, flash_date TEXT,"
    " status TEXT, description TEXT, remarks TEXT, proposals TEXT, info TEXT, parameters TEXT);"
    "CREATE UNIQUE INDEX IF NOT EXISTS firmwares_key ON firmwares (nav_id, flash_name);";

// The statements; the local ones of Store in the bracketed form.
constexpr const char* kLoad =
    "SELECT nav_id, flash_name, flash_file, flash_date, status, description, remarks, proposals, "
    "info, parameters FROM firmwares WHERE nav_id = ?";
// Only the four tester fields are read here, so UpdateSeen has nothing to compare against and
// always writes. SQLite accepts square brackets as identifier quotes.
constexpr const char* kSelectTester =
    "SELECT [status], [description], [remarks], [proposals] FROM [firmwares] "
    "WHERE [nav_id] = ? AND [flash_name] = ?";
constexpr const char* kUpdateSeen =
    "UPDATE [firmwares] SET [flash_file] = ?, [flash_date] = ?, [info] = ?, [parameters] = ? "
    "WHERE [nav_id] = ? AND [flash_name] = ?";
// A new record gets a fixed initial status and empty description, remarks and proposals.
constexpr const char* kInsert =
    "INSERT INTO [firmwares] ([nav_id], [flash_name], [flash_file], [flash_date], [status], "
    "[description], [remarks], [proposals], [info], [parameters]) "
    "VALUES (?, ?, ?, ?, 'нетестированная', '', '', '', ?, ?)";
constexpr const char* kUpdateTester =
    "UPDATE firmwares SET status = ?, description = ?, remarks = ?, proposals = ? "
    "WHERE nav_id = ? AND flash_name = ?";
constexpr const char* kDelete = "DELETE FROM firmwares WHERE nav_id = ? AND flash_name = ?";

// Default construction gives an empty statement, so the backend's members can exist before Prepare
// fills them. Move assignment swaps, so the old handle is finalized when the moved-from temporary
// dies; finalizing a null handle does nothing.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      throw DatabaseError(sqlite3_errmsg(db));
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept {
    std::swap(db_, other.db_);
    std::swap(stmt_, other.stmt_);
    return *this;
  }

  // Resets the statement and binds the texts to its parameters in order.
  Statement& Bind(std::initializer_list<const std::string*> values) {
    // The reset lets a statement that stopped mid-rows be bound again. Clearing the bindings makes
    // any parameter not given NULL.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    int i = 1;
    for (const std::string* v : values) {
      // SQLITE_TRANSIENT makes SQLite copy the text, so the strings may go away once bound.
      if (sqlite3_bind_text(stmt_, i++, v->data(), static_cast<int>(v->size()), SQLITE_TRANSIENT) !=
          SQLITE_OK) {
        throw DatabaseError(sqlite3_errmsg(db_));
      }
    }
    return *this;
  }
  // Next result row; false at the end.
  bool Step() {
    // The statement is reset at the end and on error, so it holds no lock and can be run again.
    // The message is copied before the reset so it is the step's own.
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) {
      sqlite3_reset(stmt_);
      return false;
    }
    const std::string message = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_);
    throw DatabaseError(message);
  }
  void Run() {
    while (Step()) {
    }
  }
  // A NULL column gives an empty string. The byte count is taken after the text conversion, so it
  // matches that text and keeps embedded zero bytes.
  std::string Text(int column) const {
    const auto* text = sqlite3_column_text(stmt_, column);
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs a script of several statements. The engine's message buffer is freed after copying it into
// the thrown text.
void Exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw DatabaseError(text);
  }
}

class SqliteBackend : public CDBFlashes::Backend {
 public:
  explicit SqliteBackend(sqlite3* db) : db_(db) {}
  ~SqliteBackend() override {
    // Statements go before the connection they belong to.
    load_ = {};
    selectTester_ = {};
    updateSeen_ = {};
    insert_ = {};
    updateTester_ = {};
    delete_ = {};
    sqlite3_close(db_);
  }

  // Checks the catalogue tables and `firmwares`, empties the catalogue tables.
  void Prepare() {
    // A file without the catalogue tables fails here, and preparing the statements below checks
    // `firmwares` and its columns. The catalogue tables start empty at every open.
    Exec(db_, "DELETE FROM list; DELETE FROM view_db; DELETE FROM view_dr;");
    load_ = Statement(db_, kLoad);
    selectTester_ = Statement(db_, kSelectTester);
    updateSeen_ = Statement(db_, kUpdateSeen);
    insert_ = Statement(db_, kInsert);
    updateTester_ = Statement(db_, kUpdateTester);
    delete_ = Statement(db_, kDelete);
  }

  std::vector<FlashRow> Load(const std::string& model) override {
    std::vector<FlashRow> rows;
    auto& s = load_.Bind({&model});
    while (s.Step()) {
      FlashRow row;
      row.nav_id = s.Text(0);
      row.flash_name = s.Text(1);
      row.flash_file = s.Text(2);
      row.flash_date = s.Text(3);
      row.status = s.Text(4);
      row.description = s.Text(5);
      row.remarks = s.Text(6);
      row.proposals = s.Text(7);
      row.info = s.Text(8);
      row.parameters = s.Text(9);
      rows.push_back(std::move(row));
    }
    return rows;
  }

  std::optional<TesterFields> SelectTester(const std::string& navId, const std::string& flashName) override {
    auto& s = selectTester_.Bind({&navId, &flashName});
    // The remaining rows are stepped through so the statement reaches its end and is reset. The
    // unique index allows at most one row anyway.
    if (!s.Step()) return std::nullopt;
    TesterFields fields{s.Text(0), s.Text(1), s.Text(2), s.Text(3)};
    while (s.Step()) {
    }
    return fields;
  }

  void UpdateSeen(const FlashRow& r) override {
    // The path is stored exactly as given, with no conversion.
    updateSeen_.Bind({&r.flash_file, &r.flash_date, &r.info, &r.parameters, &r.nav_id, &r.flash_name}).Run();
  }

  // Only this station writes the local file, so a record that is there
  // already is an engine error like any other.
  bool Insert(const FlashRow& r) override {
    // A duplicate key throws from Run, so true is the only value returned.
    insert_.Bind({&r.nav_id, &r.flash_name, &r.flash_file, &r.flash_date, &r.info, &r.parameters}).Run();
    return true;
  }

  void UpdateTester(const FlashRow& r) override {
    updateTester_.Bind({&r.status, &r.description, &r.remarks, &r.proposals, &r.nav_id, &r.flash_name})
        .Run();
  }

  void Delete(const std::string& navId, const std::string& flashName) override {
    delete_.Bind({&navId, &flashName}).Run();
  }

  void Begin() override {
    // A transaction is opened only when none is open, and Commit only commits an open one. So
    // Begin, Begin, Commit makes one transaction and no error.
    if (sqlite3_get_autocommit(db_)) Exec(db_, "BEGIN");
  }
  void Commit() override {
    if (!sqlite3_get_autocommit(db_)) Exec(db_, "COMMIT");
  }

 private:
  sqlite3* db_;
  Statement load_, selectTester_, updateSeen_, insert_, updateTester_, delete_;
};

}  // namespace

std::unique_ptr<CDBFlashes::Backend> OpenSqliteBackend(const std::filesystem::path& path, std::string& error) {
  sqlite3* db = nullptr;
  // The file must exist: it is never created here.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  // Another process holding the file's lock is waited for up to 5000 ms before a statement fails
  // as busy.
  sqlite3_busy_timeout(db, 5000);
  // The backend owns the handle before Prepare runs, so a throwing Prepare closes the file on
  // return.
  auto backend = std::make_unique<SqliteBackend>(db);
  try {
    backend->Prepare();
  } catch (const DatabaseError& e) {
    error = e.what();
    return nullptr;
  }
  return backend;
}

bool CreateLocalDatabase(const std::filesystem::path& path, std::string* error) {
  sqlite3* db = nullptr;
  // Unlike the open functions, this one creates the file when it is missing. The IF NOT EXISTS
  // script leaves an existing file's tables alone.
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  bool ok = rc == SQLITE_OK;
  if (ok) {
    try {
      Exec(db, kSchema);
    } catch (const DatabaseError& e) {
      if (error) *error = e.what();
      ok = false;
    }
  } else if (error) {
    *error = db ? sqlite3_errmsg(db) : "out of memory";
  }
  // Closing runs on every path; a null handle left by a failed open is accepted.
  sqlite3_close(db);
  return ok;
}

}  // namespace fwdesk
