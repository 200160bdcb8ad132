#include "fwdesk/database/db_flashes.h"

#include <algorithm>
#include <system_error>

#include "common/ini_file.h"
#include "common/text.h"
#include "fwdesk/database/backend.h"
#include "fwdesk/station/station_ui.h"
#include "fwdesk/database/write_check.h"

namespace fwdesk {

namespace fs = std::filesystem;

std::optional<ServerSettings> ReadServerSettings(const common::IniFile& ini) {
  if (!ini.HasSection("mysql")) return std::nullopt;
  ServerSettings s;
  const auto text = [&](const char* key, const std::string& def) {
    return common::Cp1251ToUtf8(ini.ReadString("mysql", key, common::Utf8ToCp1251(def)));
  };
  s.host = text("host", s.host);
  s.user = text("user", s.user);
  s.password = text("pswd", s.password);
  const int port = ini.ReadInt("mysql", "port", 3306);
  s.port = port > 0 && port <= 65535 ? static_cast<unsigned>(port) : 3306u;
  return s;
}

// The station's paths use the platform's separator, which on this platform is
// already the forward slash the server table keeps; a backslash here is part
// of a file name and stays as it is.
std::string ToServerPath(const std::string& path) {
  std::string out = path;
  if constexpr (fs::path::preferred_separator != '/') {
    std::replace(out.begin(), out.end(), static_cast<char>(fs::path::preferred_separator), '/');
  }
  return out;
}

std::string FromServerPath(const std::string& stored) {
  std::string out = stored;
  if constexpr (fs::path::preferred_separator != '/') {
    std::replace(out.begin(), out.end(), '/', static_cast<char>(fs::path::preferred_separator));
  }
  return out;
}

CDBFlashes::CDBFlashes(CatalogueTables& tables) : tables_(tables) {}

CDBFlashes::~CDBFlashes() = default;

CDBFlashes::OpenResult CDBFlashes::OpenLocalDatabase(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return OpenResult::Missing;
  std::string error;
  auto backend = OpenSqliteBackend(path, error);
  if (!backend) {
    lastLocalError_ = error;
    return OpenResult::Unreadable;
  }
  local_ = std::move(backend);
  tables_.Clear();
  return OpenResult::Opened;
}

bool CDBFlashes::LocalOpen() const { return local_ != nullptr; }

bool CDBFlashes::Connect(const ServerSettings& settings) {
  if (connected_) return true;
  std::string error;
  server_ = ConnectServerBackend(settings, error, &lastServerError_);
  if (!server_) {
    lastServerError_ = error;
    return false;
  }
  connected_ = true;
  return true;
}

CDBFlashes::Backend& CDBFlashes::Active() {
  if (connected_) return *server_;
  if (!local_) throw DatabaseError("The firmware database is not open");
  return *local_;
}

void CDBFlashes::Load(const std::string& model) {
  for (auto& record : Active().Load(model)) {
    if (const auto found = tables_.Find(record.nav_id, record.flash_name)) {
      FlashRow& row = tables_.Row(*found);
      row.status = std::move(record.status);
      row.description = std::move(record.description);
      row.remarks = std::move(record.remarks);
      row.proposals = std::move(record.proposals);
      row.db = true;
    } else {
      record.db = true;
      record.dr = false;
      tables_.Append(std::move(record));
    }
  }
}

void CDBFlashes::Store() {
  FlashRow* row = tables_.Current();
  if (!row) return;
  Backend& db = Active();
  auto fields = db.SelectTester(row->nav_id, row->flash_name);
  if (!fields && !db.Insert(*row)) {
    // Another station scanning the same build made its record since the
    // look-up: that record is the one to take.
    fields = db.SelectTester(row->nav_id, row->flash_name);
    if (!fields) {
      throw DatabaseError("Another station changed the record of \"" + row->flash_name + "\" during the scan");
    }
  }
  if (fields) {
    row->status = std::move(fields->status);
    row->description = std::move(fields->description);
    row->remarks = std::move(fields->remarks);
    row->proposals = std::move(fields->proposals);
    db.UpdateSeen(*row);
  } else {
    // The row shows what the database now holds, also for a build whose
    // record went away while its row stayed in the working table.
    row->status = kUntestedStatus;
    row->description.clear();
    row->remarks.clear();
    row->proposals.clear();
  }
}

void CDBFlashes::UpdateRecord() {
  const FlashRow* row = tables_.Current();
  if (!row) return;
  Active().UpdateTester(*row);
  for (auto* view : {&tables_.ViewDb(), &tables_.ViewDr()}) {
    for (auto& shown : *view) {
      if (shown.nav_id == row->nav_id && shown.flash_name == row->flash_name) shown.status = row->status;
    }
  }
}

void CDBFlashes::DeleteRecord() {
  const auto current = tables_.CurrentIndex();
  if (!current) return;
  const FlashRow& row = tables_.Row(*current);
  Active().Delete(row.nav_id, row.flash_name);
  for (auto* view : {&tables_.ViewDb(), &tables_.ViewDr()}) {
    std::erase_if(*view, [&](const ViewRow& shown) {
      return shown.nav_id == row.nav_id && shown.flash_name == row.flash_name;
    });
    CatalogueTables::Renumber(*view);
  }
  // The record is gone, so its row goes too: otherwise the next re-ordering
  // of a list would show it again with tester fields the database no longer has.
  tables_.Delete(*current);
}

std::string OpenFailureMessage(const fs::path& path, const std::string& engineError) {
  // The station writes its file at every start (it empties the catalogue
  // tables), so a folder or a file that takes no writes is the usual cause.
  std::string reason = WriteProblem(path);
  if (reason.empty()) reason = engineError.empty() ? "причина неизвестна" : engineError;
  return std::string(kOpenDatabaseMessage) + "\nПапка " + path.parent_path().string() + ": " + reason + ".";
}

bool OpenStationDatabases(CDBFlashes& db, const fs::path& programFolder, const common::IniFile& settings,
                          StationUi& ui) {
  switch (db.OpenLocalDatabase(programFolder / kLocalDatabaseName)) {
    case CDBFlashes::OpenResult::Missing:
      ui.Error(kMissingDatabaseMessage);
      return false;
    case CDBFlashes::OpenResult::Unreadable:
      ui.Error(OpenFailureMessage(programFolder / kLocalDatabaseName, db.LastLocalError()));
      return false;
    case CDBFlashes::OpenResult::Opened:
      break;
  }
  if (const auto server = ReadServerSettings(settings)) {
    if (!db.Connect(*server)) {
      ui.Error(kServerConnectMessage);
      return false;
    }
  }
  return true;
}

void CDBFlashes::BeginBatch() { Active().Begin(); }

void CDBFlashes::EndBatch() { Active().Commit(); }

}  // namespace fwdesk
