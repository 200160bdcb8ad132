// The production store in the server database "nav_firmwares", on a
// connection of its own that speaks UTF-8 (the catalogue's connection speaks
// CP1251 for the older tables; the production tables are new and take any
// text). Values are escaped for the connection's character set and put in
// place of the statement's '?' marks. A transaction locks the counter rows
// it reads (SELECT ... FOR UPDATE), so two stations queue for a number; a
// deadlock or a lock wait that timed out rolls the transaction back, and the
// store runs it again.
#include <mysql.h>
#include <mysqld_error.h>

#include <string>
#include <utility>

#include "fwdesk/database/backend.h"
#include "fwdesk/database/production_sql.h"
#include "fwdesk/database/server_escape.h"

namespace fwdesk {

namespace {

using production::SqlRow;
using production::SqlValue;
using production::SqlValues;

// Script runs these in order on every connect; IF NOT EXISTS leaves existing tables and their rows
// alone. With utf8mb4_bin, keys compare byte by byte, so two counter keys that differ only in
// letter case are separate rows.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS serial_counters ("
    " counter_key VARCHAR(255) NOT NULL PRIMARY KEY,"
    " next_serial BIGINT NOT NULL,"
    " highest_used BIGINT NULL"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin",
    "CREATE TABLE IF NOT EXISTS programming_runs ("
    " id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
    " nav_id VARCHAR(32) NOT NULL,"
    " build_name VARCHAR(255) NOT NULL,"
    " build_crc32 BIGINT NOT NULL,"
    " ip_address VARCHAR(255) NOT NULL,"
    " port INT NOT NULL,"
    " telephone VARCHAR(255) NOT NULL,"
    " apn VARCHAR(255) NOT NULL,"
    " parameters TEXT NOT NULL,"
    " serial_key VARCHAR(255) NOT NULL,"
    " serial BIGINT NULL,"
    " station_host VARCHAR(255) NOT NULL,"
    " operator_name VARCHAR(255) NOT NULL,"
    " socket INT NOT NULL,"
    " started_at BIGINT NOT NULL,"  // seconds since 1970-01-01 UTC
    " finished_at BIGINT NULL,"
    " exit_status INT NULL,"
    " outcome VARCHAR(8) NOT NULL,"
    " error TEXT NOT NULL,"
    " volmar_record MEDIUMTEXT NOT NULL,"
    " INDEX programming_runs_build (build_name, nav_id, started_at),"
    " INDEX programming_runs_started (started_at),"
    " INDEX programming_runs_serial (serial_key, serial)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin",
};

// Owns the MYSQL handle and closes it in the destructor. Copying is deleted so the handle is
// closed exactly once.
class ServerConnection : public production::SqlConnection {
 public:
  explicit ServerConnection(MYSQL* mysql) : mysql_(mysql) {}
  ~ServerConnection() override { mysql_close(mysql_); }
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // Any result the statement leaves is freed. A missing result with a nonzero error code means
  // storing it failed. The count is the server's affected rows, so an INSERT IGNORE that met an
  // existing key returns 0.
  int64_t Exec(std::string_view sql, const SqlValues& values) override {
    Run(Compose(sql, values));
    if (MYSQL_RES* res = mysql_store_result(mysql_)) mysql_free_result(res);
    else if (mysql_errno(mysql_) != 0) Fail();
    return static_cast<int64_t>(mysql_affected_rows(mysql_));
  }

  // A statement that yields no result set throws here, so a failed select is never read as having
  // no rows. Each row has one entry per returned column, and a NULL column keeps its
  // default-constructed entry.
  std::vector<SqlRow> Query(std::string_view sql, const SqlValues& values) override {
    Run(Compose(sql, values));
    MYSQL_RES* res = mysql_store_result(mysql_);
    if (!res) Fail();
    std::vector<SqlRow> rows;
    const unsigned fields = mysql_num_fields(res);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
      const unsigned long* lengths = mysql_fetch_lengths(res);
      SqlRow r(fields);
      for (unsigned i = 0; i < fields; ++i) {
        if (row[i]) r[i] = std::string(row[i], lengths[i]);
      }
      rows.push_back(std::move(r));
    }
    mysql_free_result(res);
    return rows;
  }

  int64_t LastInsertId() override { return static_cast<int64_t>(mysql_insert_id(mysql_)); }

  // Autocommit is on, so statements group into one transaction only between this and COMMIT.
  void Begin() override { Exec("START TRANSACTION", {}); }
  void Commit() override { Exec("COMMIT", {}); }
  // Errors are ignored so this can run while another exception is already on its way out.
  void Rollback() noexcept override {
    if (mysql_query(mysql_, "ROLLBACK") == 0) {
      if (MYSQL_RES* res = mysql_store_result(mysql_)) mysql_free_result(res);
    }
  }

  std::string_view LockRead() const override { return " FOR UPDATE"; }
  // An existing counter row is left as it is; a new one starts with highest_used NULL.
  std::string_view InsertCounterIfAbsent() const override {
    return "INSERT IGNORE INTO serial_counters (counter_key, next_serial) VALUES (?, ?)";
  }

  void Script() {
    for (const char* statement : kSchema) Exec(statement, {});
  }

 private:
  // The statement with each '?' replaced, in order, by its value.
  std::string Compose(std::string_view sql, const SqlValues& values) {
    std::string out;
    out.reserve(sql.size() + 64);
    size_t next = 0;
    // Every '?' counts as a mark, even inside a quoted literal of the statement. For example, "a =
    // ? AND b = ?" with {"x'y", 5} becomes "a = 'x\'y' AND b = 5".
    for (const char c : sql) {
      if (c != '?') {
        out += c;
        continue;
      }
      // A count mismatch in either direction throws before anything reaches the server.
      if (next >= values.size()) throw DatabaseError("a statement has more marks than values");
      const SqlValue& value = values[next++];
      if (std::holds_alternative<std::monostate>(value)) {
        out += "NULL";
      } else if (const auto* number = std::get_if<int64_t>(&value)) {
        out += std::to_string(*number);
      } else {
        out += '\'';
        out += EscapeForServer(mysql_, std::get<std::string>(value));
        out += '\'';
      }
    }
    if (next != values.size()) throw DatabaseError("a statement has fewer marks than values");
    return out;
  }

  void Run(const std::string& statement) {
    if (mysql_real_query(mysql_, statement.data(), statement.size()) != 0) Fail();
  }

  [[noreturn]] void Fail() {
    // The code is read before the message, and both are read before anything else touches the
    // handle.
    const unsigned code = mysql_errno(mysql_);
    const std::string message = mysql_error(mysql_);
    // The server rolled the transaction back: it may be run again.
    if (code == ER_LOCK_DEADLOCK || code == ER_LOCK_WAIT_TIMEOUT) throw production::ConflictError(message);
    throw DatabaseError(message);
  }

  MYSQL* mysql_;
};

}  // namespace

std::unique_ptr<ProductionStore> ConnectServerProductionStore(const ServerSettings& settings, std::string& error) {
  MYSQL* mysql = mysql_init(nullptr);
  if (!mysql) {
    error = "out of memory";
    return nullptr;
  }
  // Escaping follows the connection's character set, so the client must know it is utf8mb4.
  // Settings are passed without conversion.
  mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  unsigned timeout = 10;
  mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  // If connecting fails, autocommit is never tried, and either failure reports through
  // mysql_error.
  if (!mysql_real_connect(mysql, settings.host.c_str(), settings.user.c_str(), settings.password.c_str(),
                          kServerDatabaseName, settings.port,
                          settings.socket.empty() ? nullptr : settings.socket.c_str(), 0) ||
      mysql_autocommit(mysql, 1) != 0) {
    error = mysql_error(mysql);
    mysql_close(mysql);
    return nullptr;
  }
  // The wrapper is made before Script, so a failing Script closes the handle when the wrapper goes
  // out of scope.
  auto connection = std::make_unique<ServerConnection>(mysql);
  try {
    connection->Script();
  } catch (const DatabaseError& e) {
    error = e.what();
    return nullptr;
  }
  return production::MakeStore(std::move(connection));
}

}  // namespace fwdesk
