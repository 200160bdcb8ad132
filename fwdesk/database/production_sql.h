// Inside the production store: one database connection of either engine, as
// the store's statements need it. The statements are written once for both
// engines; the few places where they differ are asked of the connection.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fwdesk/database/production_store.h"

namespace fwdesk::production {

// A value bound to a '?' of a statement: NULL, an integer or a text.
using SqlValue = std::variant<std::monostate, int64_t, std::string>;
using SqlValues = std::vector<SqlValue>;
// A result row: each column as text, nullopt for NULL.
using SqlRow = std::vector<std::optional<std::string>>;

// A statement lost a race with another connection and was rolled back with
// its transaction: the transaction may be run again.
class ConflictError : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

class SqlConnection {
 public:
  virtual ~SqlConnection() = default;

  // Runs a statement with its values bound in order; returns the rows it changed.
  virtual int64_t Exec(std::string_view sql, const SqlValues& values) = 0;
  virtual std::vector<SqlRow> Query(std::string_view sql, const SqlValues& values) = 0;
  // The id the last INSERT of this connection gave its row.
  virtual int64_t LastInsertId() = 0;

  // A transaction that takes the write lock at once (the local file), or an
  // ordinary one whose rows are locked as they are read (the server).
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() noexcept = 0;

  // Appended to a SELECT inside a transaction to lock the rows it reads.
  virtual std::string_view LockRead() const = 0;
  // INSERT INTO serial_counters (counter_key, next_serial) VALUES (?, ?),
  // changing nothing when the key exists.
  virtual std::string_view InsertCounterIfAbsent() const = 0;
};

// The tables' columns, which both engines name alike.
inline constexpr std::string_view kRunColumns =
    "id, nav_id, build_name, build_crc32, ip_address, port, telephone, apn, parameters, serial_key, "
    "serial, station_host, operator_name, socket, started_at, finished_at, exit_status, outcome, "
    "error, volmar_record";

// The store over a connection whose tables exist.
std::unique_ptr<ProductionStore> MakeStore(std::unique_ptr<SqlConnection> connection);

}  // namespace fwdesk::production
