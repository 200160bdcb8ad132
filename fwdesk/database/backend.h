// One database engine behind CDBFlashes: the statements of the firmware
// database, each with its values bound or escaped. Texts are UTF-8 here; a
// back end converts at its edge.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fwdesk/database/catalogue_tables.h"
#include "fwdesk/database/db_flashes.h"

namespace fwdesk {

struct TesterFields {
  std::string status;
  std::string description;
  std::string remarks;
  std::string proposals;
};

// Every operation throws DatabaseError when its statement fails.
class CDBFlashes::Backend {
 public:
  virtual ~Backend() = default;

  // All records of the model, ten columns each, in the order returned; paths
  // in the platform's form.
  virtual std::vector<FlashRow> Load(const std::string& model) = 0;
  virtual std::optional<TesterFields> SelectTester(const std::string& navId,
                                                   const std::string& flashName) = 0;
  // flash_file, flash_date, info and parameters of an existing record.
  virtual void UpdateSeen(const FlashRow& row) = 0;
  // A new record with the untested status and empty free texts; false when
  // the record exists after all (another station made it since the look-up).
  virtual bool Insert(const FlashRow& row) = 0;
  // status, description, remarks and proposals.
  virtual void UpdateTester(const FlashRow& row) = 0;
  virtual void Delete(const std::string& navId, const std::string& flashName) = 0;
  // Around a folder scan. An engine may keep the scan in one transaction or
  // let each statement commit on its own.
  virtual void Begin() = 0;
  virtual void Commit() = 0;
};

// The local SQLite file. Open returns null and sets `error` when the file or
// one of the catalogue tables cannot be opened.
std::unique_ptr<CDBFlashes::Backend> OpenSqliteBackend(const std::filesystem::path& path,
                                                       std::string& error);

// The server database; null and `error` set when the connection fails.
std::unique_ptr<CDBFlashes::Backend> ConnectServerBackend(const ServerSettings& settings,
                                                          std::string& error,
                                                          std::string* lastError);

}  // namespace fwdesk
