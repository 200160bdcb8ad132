// The server firmware database "nav_firmwares" through MariaDB Connector/C.
// The connection speaks CP1251; every value is escaped for that character set
// before it goes between the quotes of a statement. The connection commits
// every statement on its own. A failing statement throws DatabaseError with
// the server's message (also kept for diagnostics); in particular a select
// that fails is never read as one without rows.
#include <mysql.h>
#include <mysqld_error.h>

#include <optional>
#include <string_view>

#include "common/text.h"
#include "fwdesk/database/backend.h"
#include "fwdesk/database/server_escape.h"

namespace fwdesk {

namespace {

constexpr const char* kLoad =
    "SELECT nav_id, flash_name, flash_file, flash_date, status, description, remarks, proposals, "
    "info, parameters FROM firmwares WHERE nav_id = '%s'";
// The tester's fields, and what the record holds of the build as last seen:
// a rescan of an unchanged build then needs no update.
constexpr const char* kSelectTester =
    "SELECT status, description, remarks, proposals, flash_file, flash_date, info, parameters "
    "FROM firmwares WHERE nav_id = '%s' AND flash_name = '%s'";
constexpr const char* kUpdateSeen =
    "UPDATE firmwares SET flash_file = '%s', flash_date = '%s', info = '%s', parameters = '%s' "
    "WHERE nav_id = '%s' AND flash_name = '%s'";
constexpr const char* kInsert =
    "INSERT INTO firmwares (nav_id, flash_name, flash_file, flash_date, status, description, "
    "remarks, proposals, info, parameters) VALUES ('%s', '%s', '%s', '%s', 'нетестированная', "
    "'', '', '', '%s', '%s')";
constexpr const char* kUpdateTester =
    "UPDATE firmwares SET status = '%s', description = '%s', remarks = '%s', proposals = '%s' "
    "WHERE nav_id = '%s' AND flash_name = '%s'";
constexpr const char* kDelete = "DELETE firmwares FROM firmwares WHERE nav_id = '%s' AND flash_name = '%s'";

using Row = std::vector<std::string>;

class ServerBackend : public CDBFlashes::Backend {
 public:
  ServerBackend(MYSQL* mysql, std::string* lastError) : mysql_(mysql), lastError_(lastError) {}
  ~ServerBackend() override { mysql_close(mysql_); }

  std::vector<FlashRow> Load(const std::string& model) override {
    std::vector<FlashRow> rows;
    for (auto& r : Select(kLoad, {&model}, 10)) {
      FlashRow row;
      row.nav_id = std::move(r[0]);
      row.flash_name = std::move(r[1]);
      row.flash_file = FromServerPath(r[2]);
      row.flash_date = std::move(r[3]);
      row.status = std::move(r[4]);
      row.description = std::move(r[5]);
      row.remarks = std::move(r[6]);
      row.proposals = std::move(r[7]);
      row.info = std::move(r[8]);
      row.parameters = std::move(r[9]);
      rows.push_back(std::move(row));
    }
    return rows;
  }

  std::optional<TesterFields> SelectTester(const std::string& navId, const std::string& flashName) override {
    lastSelected_.reset();
    auto rows = Select(kSelectTester, {&navId, &flashName}, 8);
    if (rows.empty()) return std::nullopt;
    auto& r = rows.front();
    lastSelected_ = Row{navId, flashName, std::move(r[4]), std::move(r[5]), std::move(r[6]), std::move(r[7])};
    return TesterFields{std::move(r[0]), std::move(r[1]), std::move(r[2]), std::move(r[3])};
  }

  void UpdateSeen(const FlashRow& r) override {
    const std::string path = ToServerPath(r.flash_file);
    // Each round trip to the server counts in a rescan of thousands of builds:
    // a record that was just read with these very values is left as it is.
    const Row seen{r.nav_id, r.flash_name, path, r.flash_date, r.info, r.parameters};
    const bool unchanged = lastSelected_ && *lastSelected_ == seen;
    lastSelected_.reset();
    if (unchanged) return;
    Run(kUpdateSeen, {&path, &r.flash_date, &r.info, &r.parameters, &r.nav_id, &r.flash_name});
  }

  bool Insert(const FlashRow& r) override {
    const std::string path = ToServerPath(r.flash_file);
    return Run(kInsert, {&r.nav_id, &r.flash_name, &path, &r.flash_date, &r.info, &r.parameters},
               ER_DUP_ENTRY);
  }

  void UpdateTester(const FlashRow& r) override {
    Run(kUpdateTester, {&r.status, &r.description, &r.remarks, &r.proposals, &r.nav_id, &r.flash_name});
  }

  void Delete(const std::string& navId, const std::string& flashName) override {
    Run(kDelete, {&navId, &flashName});
  }

  // Nothing is held across a scan: a transaction would hide its records from
  // the other stations and lock them until the end, and a connection lost
  // midway would take every record of the scan with it.
  void Begin() override {}
  void Commit() override {}

 private:
  // The statement in CP1251 with each "%s" replaced, in order, by the escaped value.
  std::string Compose(std::string_view sql, std::initializer_list<const std::string*> values) {
    const std::string text = common::Utf8ToCp1251(sql);
    std::string out;
    out.reserve(text.size() + 64);
    auto value = values.begin();
    std::size_t pos = 0;
    for (;;) {
      const std::size_t mark = text.find("%s", pos);
      if (mark == std::string::npos || value == values.end()) break;
      out.append(text, pos, mark - pos);
      out += EscapeForServer(mysql_, common::Utf8ToCp1251(**value++));
      pos = mark + 2;
    }
    out.append(text, pos, std::string::npos);
    return out;
  }

  [[noreturn]] void Fail() {
    const std::string message = mysql_error(mysql_);
    if (lastError_) *lastError_ = message;
    throw DatabaseError(message);
  }

  // False when the statement failed with the error `expected`, which the
  // caller handles; any other error throws.
  bool Query(const std::string& statement, unsigned expected = 0) {
    if (mysql_real_query(mysql_, statement.data(), statement.size()) == 0) return true;
    if (expected != 0 && mysql_errno(mysql_) == expected) return false;
    Fail();
  }

  bool Run(std::string_view sql, std::initializer_list<const std::string*> values, unsigned expected = 0) {
    if (!Query(Compose(sql, values), expected)) return false;
    // A statement without rows still may leave a result to be freed.
    if (MYSQL_RES* res = mysql_store_result(mysql_)) {
      mysql_free_result(res);
    } else if (mysql_errno(mysql_) != 0) {
      Fail();
    }
    return true;
  }

  std::vector<Row> Select(std::string_view sql, std::initializer_list<const std::string*> values,
                          unsigned columns) {
    std::vector<Row> rows;
    Query(Compose(sql, values));
    MYSQL_RES* res = mysql_store_result(mysql_);
    if (!res) Fail();
    const unsigned fields = mysql_num_fields(res);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
      const unsigned long* lengths = mysql_fetch_lengths(res);
      Row r(columns);
      for (unsigned i = 0; i < columns && i < fields; ++i) {
        if (row[i]) r[i] = common::Cp1251ToUtf8(std::string_view(row[i], lengths[i]));
      }
      rows.push_back(std::move(r));
    }
    mysql_free_result(res);
    return rows;
  }

  MYSQL* mysql_;
  std::string* lastError_;
  // Key and seen fields (path in the server's form) of the last selected record.
  std::optional<Row> lastSelected_;
};

}  // namespace

std::unique_ptr<CDBFlashes::Backend> ConnectServerBackend(const ServerSettings& settings, std::string& error,
                                                          std::string* lastError) {
  MYSQL* mysql = mysql_init(nullptr);
  if (!mysql) {
    error = "out of memory";
    return nullptr;
  }
  // The client escapes for the connection's character set, so it must know it.
  mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "cp1251");
  unsigned timeout = 10;
  mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  const std::string host = common::Utf8ToCp1251(settings.host);
  const std::string user = common::Utf8ToCp1251(settings.user);
  const std::string password = common::Utf8ToCp1251(settings.password);
  if (!mysql_real_connect(mysql, host.c_str(), user.c_str(), password.c_str(), kServerDatabaseName,
                          settings.port, settings.socket.empty() ? nullptr : settings.socket.c_str(), 0)) {
    error = mysql_error(mysql);
    mysql_close(mysql);
    return nullptr;
  }
  // Each statement commits on its own, whatever the server's default.
  if (mysql_autocommit(mysql, 1) != 0) {
    error = mysql_error(mysql);
    mysql_close(mysql);
    return nullptr;
  }
  const char* setNames = "SET NAMES cp1251";
  if (mysql_query(mysql, setNames) == 0) {
    if (MYSQL_RES* res = mysql_store_result(mysql)) mysql_free_result(res);
  }
  return std::make_unique<ServerBackend>(mysql, lastError);
}

std::string ServerTableDefinition() {
  return "CREATE TABLE IF NOT EXISTS firmwares ("
         " nav_id VARCHAR(32) COLLATE cp1251_bin NOT NULL,"
         " flash_name VARCHAR(255) COLLATE cp1251_bin NOT NULL,"
         " flash_file VARCHAR(1024) NOT NULL DEFAULT '',"
         " flash_date VARCHAR(10) NOT NULL DEFAULT '',"
         " status VARCHAR(255) NOT NULL DEFAULT '',"
         " description VARCHAR(255) NOT NULL DEFAULT '',"
         " remarks VARCHAR(255) NOT NULL DEFAULT '',"
         " proposals VARCHAR(255) NOT NULL DEFAULT '',"
         " info TEXT,"
         " parameters TEXT,"
         " PRIMARY KEY (nav_id, flash_name)"
         ") DEFAULT CHARSET=cp1251";
}

}  // namespace fwdesk
