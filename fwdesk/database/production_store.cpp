// The production store's statements, written once for both engines; the CSV
// export and the small helpers that fill a run's fields.
#include "fwdesk/database/production_store.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <utility>

#include "fwdesk/database/production_sql.h"
#include "fwdesk/images/q47_flash_file.h"

namespace fwdesk {

namespace production {
namespace {

// A transaction that is rolled back unless committed.
class Transaction {
 public:
  // Begin runs at construction and the destructor rolls back unless Commit finished. An exception
  // anywhere in a transaction body, ConflictError included, therefore undoes that attempt before
  // the retry loop starts the next one.
  explicit Transaction(SqlConnection& db) : db_(db) { db_.Begin(); }
  ~Transaction() {
    if (!done_) db_.Rollback();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    // done_ is set only after the engine's commit returns, so a commit that throws still gets its
    // rollback from the destructor.
    db_.Commit();
    done_ = true;
  }

 private:
  SqlConnection& db_;
  bool done_ = false;
};

// Runs `body`; an engine error comes out with `what` in front of its message.
template <class Body>
auto Described(const std::string& what, Body&& body) {
  // The body's own return type passes through unchanged. Only DatabaseError and its subclasses are
  // caught, and they are rethrown as a plain DatabaseError with `what` in front. Other exceptions,
  // such as std::invalid_argument, pass through untouched.
  try {
    return body();
  } catch (const DatabaseError& e) {
    throw DatabaseError(what + ": " + e.what());
  }
}

int64_t Integer(const std::optional<std::string>& text) {
  // The whole text must be a decimal integer, with an optional leading minus. "42" gives 42, while
  // "42x", an empty text or NULL throws with the text or "NULL" in the message.
  int64_t value = 0;
  if (text) {
    const char* end = text->data() + text->size();
    const auto [at, ec] = std::from_chars(text->data(), end, value);
    if (ec == std::errc() && at == end) return value;
  }
  throw DatabaseError("в базе не число: \"" + text.value_or("NULL") + "\"");
}

std::optional<int64_t> OptionalInteger(const std::optional<std::string>& text) {
  // NULL maps to nullopt, but a non-NULL text that is not a number still throws through Integer.
  if (!text) return std::nullopt;
  return Integer(text);
}

RunOutcome OutcomeOf(const std::optional<std::string>& text) {
  // The text is matched against the stored names from OutcomeName. NULL or any other text throws.
  for (const RunOutcome outcome : {RunOutcome::Running, RunOutcome::Good, RunOutcome::Failed}) {
    if (text && *text == OutcomeName(outcome)) return outcome;
  }
  throw DatabaseError("в базе неизвестный результат: \"" + text.value_or("NULL") + "\"");
}

// A row selected with kRunColumns.
ProgrammingRun RunOf(const SqlRow& r) {
  ProgrammingRun run;
  // The indices follow the column order of kRunColumns, from 0 (id) to 19 (volmar_record), so a
  // change to that list must move these too. at() throws std::out_of_range for a shorter row.
  run.id = Integer(r.at(0));
  RunFields& f = run.fields;
  f.navId = r.at(1).value_or("");
  f.buildName = r.at(2).value_or("");
  // StartRun stores the CRC as int64_t, so values up to 0xFFFFFFFF come back through this cast
  // unchanged.
  f.buildCrc32 = static_cast<uint32_t>(Integer(r.at(3)));
  f.ipAddress = r.at(4).value_or("");
  f.port = static_cast<int>(Integer(r.at(5)));
  f.telephone = r.at(6).value_or("");
  f.apn = r.at(7).value_or("");
  f.parameters = r.at(8).value_or("");
  f.serialKey = r.at(9).value_or("");
  f.serial = OptionalInteger(r.at(10));
  f.stationHost = r.at(11).value_or("");
  f.operatorName = r.at(12).value_or("");
  f.socket = static_cast<int>(Integer(r.at(13)));
  // Times are stored as whole seconds since the Unix epoch, as Count writes them.
  run.started = Seconds(std::chrono::seconds(Integer(r.at(14))));
  if (const auto finished = OptionalInteger(r.at(15))) run.finished = Seconds(std::chrono::seconds(*finished));
  if (const auto status = OptionalInteger(r.at(16))) run.exitStatus = static_cast<int>(*status);
  run.outcome = OutcomeOf(r.at(17));
  run.error = r.at(18).value_or("");
  run.volmarRecord = r.at(19).value_or("");
  return run;
}

RunCounts CountsOf(const std::vector<SqlRow>& rows) {
  RunCounts counts;
  for (const SqlRow& r : rows) {
    // Each row is one (outcome, COUNT(*)) group. An outcome with no rows produces no group and
    // keeps its count of 0.
    const int64_t n = Integer(r.at(1));
    switch (OutcomeOf(r.at(0))) {
      case RunOutcome::Running: counts.running += n; break;
      case RunOutcome::Good: counts.good += n; break;
      case RunOutcome::Failed: counts.failed += n; break;
    }
  }
  return counts;
}

SqlValue Optional(const std::optional<int64_t>& value) {
  // An absent value is bound as SQL NULL.
  if (!value) return std::monostate{};
  return *value;
}

int64_t Count(std::chrono::sys_seconds time) { return time.time_since_epoch().count(); }

// Several tries of a transaction that another connection's may roll back.
constexpr int kAttempts = 5;

class Store : public ProductionStore {
 public:
  explicit Store(std::unique_ptr<SqlConnection> db) : db_(std::move(db)) {}

  // Each attempt runs in a fresh Transaction. A ConflictError rolls the attempt back and the loop
  // tries again, up to kAttempts in all, after which it is rethrown. Example: for a new key with
  // firstIfNew 1000, the row (1000, NULL) is made, 1000 is returned, and the row becomes next
  // 1001, highest 1000.
  int64_t AllocateSerial(const std::string& key, int64_t firstIfNew) override {
    return Described("Не удалось выдать серийный номер \"" + key + "\"", [&] {
      for (int attempt = 1;; ++attempt) {
        try {
          Transaction t(*db_);
          const SqlRow counter = LockCounter(key, firstIfNew);
          const int64_t number = Integer(counter.at(0));
          // Stops before number + 1 would overflow int64_t.
          if (number == std::numeric_limits<int64_t>::max()) throw DatabaseError("счётчик исчерпан");
          // A NULL highest_used (a new row) takes the number itself. Otherwise the larger value is
          // kept, so a counter set back with SerialReuse::Allow never lowers highest_used.
          const int64_t highest = std::max(OptionalInteger(counter.at(1)).value_or(number), number);
          db_->Exec("UPDATE serial_counters SET next_serial = ?, highest_used = ? WHERE counter_key = ?",
                    {number + 1, highest, key});
          t.Commit();
          return number;
        } catch (const ConflictError&) {
          if (attempt == kAttempts) throw;
        }
      }
    });
  }

  std::optional<int64_t> PeekSerial(const std::string& key) override {
    return Described("Не удалось прочитать счётчик \"" + key + "\"", [&]() -> std::optional<int64_t> {
      // This is a plain read with no transaction or lock, and it creates no row for a new key.
      const auto rows = db_->Query("SELECT next_serial FROM serial_counters WHERE counter_key = ?", {key});
      if (rows.empty()) return std::nullopt;
      return Integer(rows[0].at(0));
    });
  }

  std::optional<int64_t> HighestUsedSerial(const std::string& key) override {
    // The empty lock text makes this an unlocked read.
    return Described("Не удалось прочитать счётчик \"" + key + "\"", [&] { return HighestUsed(key, ""); });
  }

  SerialChange SetNextSerial(const std::string& key, int64_t next, SerialReuse reuse) override {
    return Described("Не удалось изменить счётчик \"" + key + "\"", [&] {
      for (int attempt = 1;; ++attempt) {
        try {
          Transaction t(*db_);
          // A new key's row is made with `next` itself. If the change is refused, that row is
          // rolled back with the transaction.
          LockCounter(key, next);
          SerialChange change;
          change.highestUsed = HighestUsed(key, db_->LockRead());
          // Equality counts as reuse. Example: with highest used 1500, next 1500 is refused under
          // Refuse, while 1501 is applied. The update below leaves highest_used as it was.
          if (change.highestUsed && next <= *change.highestUsed && reuse == SerialReuse::Refuse) {
            return change;  // the new counter row, if any, goes with the rollback
          }
          db_->Exec("UPDATE serial_counters SET next_serial = ? WHERE counter_key = ?", {next, key});
          t.Commit();
          change.applied = true;
          return change;
        } catch (const ConflictError&) {
          if (attempt == kAttempts) throw;
        }
      }
    });
  }

  int64_t StartRun(const RunFields& f) override {
    return Described("Не удалось записать начало программирования", [&] {
      // finished_at and exit_status are not listed, so they take the column's default. Outcome,
      // error and volmar_record are written as literals. There is no explicit transaction, and the
      // id comes from this same connection's last insert.
      db_->Exec(
          "INSERT INTO programming_runs (nav_id, build_name, build_crc32, ip_address, port, telephone, "
          "apn, parameters, serial_key, serial, station_host, operator_name, socket, started_at, outcome, "
          "error, volmar_record) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'running', '', '')",
          {f.navId, f.buildName, int64_t{f.buildCrc32}, f.ipAddress, int64_t{f.port}, f.telephone, f.apn,
           f.parameters, f.serialKey, Optional(f.serial), f.stationHost, f.operatorName, int64_t{f.socket},
           Count(Now())});
      return db_->LastInsertId();
    });
  }

  void FinishRun(int64_t id, int exitStatus, RunOutcome outcome, const std::string& error,
                 const std::string& volmarRecord) override {
    // This check runs before Described, so the exception keeps its type, gets no prefix, and no
    // statement runs.
    if (outcome == RunOutcome::Running) throw std::invalid_argument("FinishRun needs a finished outcome");
    Described("Не удалось записать результат программирования (запись " + std::to_string(id) + ")", [&] {
      // The outcome = 'running' condition lets a run be finished only once. Any result other than
      // one changed row is explained by the follow-up query: either the row is missing or it is
      // already finished.
      const int64_t changed = db_->Exec(
          "UPDATE programming_runs SET finished_at = ?, exit_status = ?, outcome = ?, error = ?, "
          "volmar_record = ? WHERE id = ? AND outcome = 'running'",
          {Count(Now()), int64_t{exitStatus}, std::string(OutcomeName(outcome)), error, volmarRecord, id});
      if (changed == 1) return;
      const auto rows = db_->Query("SELECT outcome FROM programming_runs WHERE id = ?", {id});
      throw DatabaseError(rows.empty() ? "такой записи нет" : "запись уже завершена");
    });
  }

  std::vector<ProgrammingRun> BuildHistory(const std::string& navId, const std::string& buildName) override {
    return Described("Не удалось прочитать журнал прошивки \"" + buildName + "\"", [&] {
      // id DESC orders runs that started in the same second.
      return Runs(std::string("SELECT ") + std::string(kRunColumns) +
                      " FROM programming_runs WHERE nav_id = ? AND build_name = ? "
                      "ORDER BY started_at DESC, id DESC",
                  {navId, buildName});
    });
  }

  RunCounts BuildCounts(const std::string& navId, const std::string& buildName) override {
    return Described("Не удалось прочитать журнал прошивки \"" + buildName + "\"", [&] {
      return CountsOf(db_->Query(
          "SELECT outcome, COUNT(*) FROM programming_runs WHERE nav_id = ? AND build_name = ? "
          "GROUP BY outcome",
          {navId, buildName}));
    });
  }

  RunCounts DayTotals(const std::string& stationHost, std::chrono::year_month_day day) override {
    // Going through sys_days makes a month's or year's last day roll over to the next one's first
    // day.
    const auto next = std::chrono::year_month_day(std::chrono::sys_days(day) + std::chrono::days(1));
    return Described("Не удалось прочитать журнал программирования за день", [&] {
      // The range runs from one local midnight to the next, so a day with a daylight-saving change
      // covers 23 or 25 hours.
      return CountsOf(db_->Query(
          "SELECT outcome, COUNT(*) FROM programming_runs WHERE station_host = ? AND started_at >= ? "
          "AND started_at < ? GROUP BY outcome",
          {stationHost, Count(LocalDayStart(day)), Count(LocalDayStart(next))}));
    });
  }

  std::vector<ProgrammingRun> RunsBetween(Seconds from, Seconds to) override {
    return Described("Не удалось прочитать журнал программирования", [&] {
      // The range is half-open: a run started exactly at `to` is excluded.
      return Runs(std::string("SELECT ") + std::string(kRunColumns) +
                      " FROM programming_runs WHERE started_at >= ? AND started_at < ? "
                      "ORDER BY started_at, id",
                  {Count(from), Count(to)});
    });
  }

 private:
  // The counter's row (next_serial, highest_used), locked until the
  // transaction ends; made with `first` when the key is new. The row is
  // locked before anything is written to it: an insert that meets an
  // existing row would first take a shared lock, and two stations each
  // holding one while waiting to update would deadlock on every number.
  SqlRow LockCounter(const std::string& key, int64_t first) {
    // LockRead adds the engine's row-lock clause to the SELECT.
    const std::string select = std::string("SELECT next_serial, highest_used FROM serial_counters WHERE counter_key = ?") +
                               std::string(db_->LockRead());
    auto rows = db_->Query(select, {key});
    // The insert changes nothing if another connection made the row in the meantime. The second
    // query then reads whichever row exists, locked.
    if (rows.empty()) {
      db_->Exec(db_->InsertCounterIfAbsent(), {key, first});
      rows = db_->Query(select, {key});
    }
    if (rows.empty()) throw DatabaseError("счётчик не найден после его создания");
    return rows[0];
  }

  std::vector<ProgrammingRun> Runs(const std::string& sql, const SqlValues& values) {
    std::vector<ProgrammingRun> runs;
    for (const SqlRow& row : db_->Query(sql, values)) runs.push_back(RunOf(row));
    return runs;
  }

  // The highest number the counter handed out or a run of the key recorded.
  std::optional<int64_t> HighestUsed(const std::string& key, std::string_view lock) {
    // The result is the larger of the counter's highest_used and the largest serial recorded in
    // runs of the key. Example: 1500 and 1520 give 1520. It is nullopt when both are NULL. The
    // runs query takes no lock.
    std::optional<int64_t> highest;
    const auto counter = db_->Query(
        "SELECT highest_used FROM serial_counters WHERE counter_key = ?" + std::string(lock), {key});
    if (!counter.empty()) highest = OptionalInteger(counter[0].at(0));
    const auto runs = db_->Query("SELECT MAX(serial) FROM programming_runs WHERE serial_key = ?", {key});
    if (!runs.empty()) {
      if (const auto recorded = OptionalInteger(runs[0].at(0))) {
        highest = std::max(highest.value_or(*recorded), *recorded);
      }
    }
    return highest;
  }

  std::unique_ptr<SqlConnection> db_;
};

}  // namespace

std::unique_ptr<ProductionStore> MakeStore(std::unique_ptr<SqlConnection> connection) {
  return std::make_unique<Store>(std::move(connection));
}

}  // namespace production

const char* OutcomeName(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Running: return "running";
    case RunOutcome::Good: return "good";
    case RunOutcome::Failed: return "failed";
  }
  // This is reached only for a value outside the three enumerators.
  return "";
}

Seconds ProductionStore::Now() const {
  // The injected clock is used when set, otherwise the system clock. Either way the time is
  // floored to whole seconds, so 12.9 s is stored as 12.
  return std::chrono::floor<std::chrono::seconds>(clock_ ? clock_() : std::chrono::system_clock::now());
}

Seconds LocalDayStart(std::chrono::year_month_day day) {
  // Value-initialisation leaves the hour, minute and second fields at zero, giving local midnight.
  // tm_isdst = -1 lets mktime decide whether daylight saving applies.
  std::tm local{};
  local.tm_year = static_cast<int>(day.year()) - 1900;
  local.tm_mon = static_cast<int>(static_cast<unsigned>(day.month())) - 1;
  local.tm_mday = static_cast<int>(static_cast<unsigned>(day.day()));
  local.tm_isdst = -1;
  return Seconds(std::chrono::seconds(std::mktime(&local)));
}

std::chrono::year_month_day LocalDayOf(Seconds time) {
  const std::time_t t = static_cast<std::time_t>(time.time_since_epoch().count());
  std::tm local{};
  // localtime_r fills a local buffer, so no shared static result is used.
  localtime_r(&t, &local);
  return std::chrono::year_month_day(std::chrono::year(local.tm_year + 1900),
                                     std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                     std::chrono::day(static_cast<unsigned>(local.tm_mday)));
}

std::string LocalTimeText(Seconds time) {
  const std::time_t t = static_cast<std::time_t>(time.time_since_epoch().count());
  std::tm local{};
  localtime_r(&t, &local);
  // The format yields 19 characters plus the terminator, well within 32.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

namespace {

// How the export names an outcome: a run not finished may be one a killed
// station left behind, so it is not called "in progress".
const char* OutcomeText(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Running: return "не завершено";
    case RunOutcome::Good: return "годен";
    case RunOutcome::Failed: return "брак";
  }
  return "";
}

void AppendField(std::string& out, std::string_view text, bool first) {
  // Every field is quoted, and a comma goes before each field but the first. A quote inside is
  // doubled, so a"b becomes "a""b".
  if (!first) out += ',';
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void AppendRow(std::string& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) AppendField(out, fields[i], i == 0);
  // The CR LF line end applies to every row, the header included.
  out += "\r\n";
}

std::string Hex32(uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x00000000";
  // The loop fills digits from position 9 back to 2, lowest nibble first, always giving eight
  // uppercase digits. Example: 0x1A becomes "0x0000001A".
  for (int i = 9; i >= 2; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return text;
}

}  // namespace

std::string RunsCsv(const std::vector<ProgrammingRun>& runs) {
  // This is the UTF-8 byte-order mark the header comment promises, placed ahead of the header row.
  std::string out = "\xEF\xBB\xBF";
  AppendRow(out, {"Запись", "Начало", "Окончание", "Модель", "Прошивка", "CRC-32", "Счётчик",
                  "Серийный номер", "Результат", "Код завершения", "Ошибка", "Станция", "Оператор",
                  "Гнездо", "IP-адрес", "Порт", "Телефон", "APN", "Параметры", "Запись Volmar"});
  for (const ProgrammingRun& run : runs) {
    const RunFields& f = run.fields;
    // An unfinished run, a missing serial and a missing exit status each give an empty field. The
    // 20 values must stay in the header row's order.
    AppendRow(out, {std::to_string(run.id), LocalTimeText(run.started),
                    run.finished ? LocalTimeText(*run.finished) : "", f.navId, f.buildName,
                    Hex32(f.buildCrc32), f.serialKey, f.serial ? std::to_string(*f.serial) : "",
                    OutcomeText(run.outcome), run.exitStatus ? std::to_string(*run.exitStatus) : "",
                    run.error, f.stationHost, f.operatorName, std::to_string(f.socket), f.ipAddress,
                    std::to_string(f.port), f.telephone, f.apn, f.parameters, run.volmarRecord});
  }
  return out;
}

void SetParametersFrom(const CQ47FlashFile& build, RunFields& fields) {
  // The named values and the parameter block are all read back from the patched build.
  fields.ipAddress = build.GetBaseIPDisplay();
  fields.port = build.GetBasePort();
  fields.telephone = build.GetTelefon();
  fields.apn = build.GetAPN();
  fields.parameters = build.GetParameters();
}

std::string StationHostName() {
  std::array<char, 256> name{};
  // name.size() - 1 keeps the zero-filled last byte, so the text stays terminated even if the name
  // is cut short. A failing call gives an empty name.
  if (gethostname(name.data(), name.size() - 1) != 0) return "";
  return name.data();
}

std::string OperatorName() {
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  // The password entry of the effective user is tried first, then a non-empty USER, then LOGNAME,
  // and finally the numeric user id as text.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name) {
    return found->pw_name;
  }
  for (const char* variable : {"USER", "LOGNAME"}) {
    if (const char* value = std::getenv(variable); value && *value) return value;
  }
  return std::to_string(geteuid());
}

}  // namespace fwdesk
