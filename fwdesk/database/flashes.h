// The station's catalogue: the builds found in a firmware folder merged with
// the records of the firmware database into one working table, and the two
// display tables the main form shows (folder list and database list) with
// their order and filter texts.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fwdesk/database/catalogue_tables.h"

namespace fwdesk {

class CDBFlashes;
class StationUi;

// The device model every catalogue operation of the station works on.
inline constexpr const char* kModelQ47 = "Q47";

// Order texts (a stored format: the folder list's is saved in the settings).
inline constexpr const char* kOrderNameAsc = "flash_name ASC";
inline constexpr const char* kOrderNameDesc = "flash_name DESC";
inline constexpr const char* kOrderDateAsc = "flash_date ASC";
inline constexpr const char* kOrderDateDesc = "flash_date DESC";

// Filter text of one status: "status = '" + status + "'".
std::string StatusFilter(const std::string& status);
// The status a filter text names; nullopt for the empty filter or a text of
// another form (which filters nothing).
std::optional<std::string> StatusOfFilter(const std::string& filter);

// Windows-style file mask matching, without regard to case: '*' any run of
// characters, '?' one character (or none at the end of the name or before a
// full stop), a mask ending in ".*" also matches a name without a full stop,
// so "*.*" matches every name.
bool MatchesMask(std::string_view name, std::string_view mask);

// Build name of a file name: the name without its extension (from the last
// full stop on); a name without a full stop stays whole.
std::string BuildNameOf(const std::string& fileName);

// The local date of a file's last write as YYYY.MM.DD; empty when unreadable.
std::string FileDate(const std::filesystem::path& path);

// A word list file (CP1251, one entry a line) plus `extra`, sorted without
// regard to case (Russian too), duplicates dropped (the first one kept).
// Blanks around an entry are trimmed, empty lines skipped; a missing file
// gives just `extra`. Entries are UTF-8.
std::vector<std::string> LoadWordList(const std::filesystem::path& file, const std::string& extra);
// "firmware_status.txt" + "нетестированная", "firmware_files.txt" + "*.*".
std::vector<std::string> LoadStatusList(const std::filesystem::path& programFolder);
std::vector<std::string> LoadMaskList(const std::filesystem::path& programFolder);

class CFlashes {
 public:
  CFlashes(CatalogueTables& tables, CDBFlashes& db);

  // Rebuilds the folder side of the working table from the builds in `folder`
  // that match `mask`, stores each in the database, fills the folder list
  // ordered by name. `ui` (optional) gets progress.
  void ScanFolder(const std::string& model, const std::filesystem::path& folder,
                  const std::string& mask, StationUi* ui = nullptr);
  // Rebuilds the database side of the working table, fills the database list
  // ordered by name.
  void LoadDatabase(const std::string& model);
  void ApplyFolderView(const std::string& order, const std::string& filter);
  void ApplyDatabaseView(const std::string& order, const std::string& filter);
  // Make the working row behind display row r the current record; nothing
  // happens when the list is empty or has no such row.
  void SelectFolderRow(int r);
  void SelectDatabaseRow(int r);

  const std::string& DbSort() const { return dbSort_; }
  const std::string& DrSort() const { return drSort_; }
  const std::string& DbFilter() const { return dbFilter_; }
  const std::string& DrFilter() const { return drFilter_; }

  CatalogueTables& Tables() { return tables_; }
  const CatalogueTables& Tables() const { return tables_; }
  const std::vector<ViewRow>& FolderList() const { return tables_.ViewDr(); }
  const std::vector<ViewRow>& DatabaseList() const { return tables_.ViewDb(); }

 private:
  void Fill(std::vector<ViewRow>& view, bool folderList, const std::string& order,
            const std::string& filter);
  void Select(const std::vector<ViewRow>& view, bool folderList, int r);

  CatalogueTables& tables_;
  CDBFlashes& db_;
  std::string dbSort_;
  std::string drSort_;
  std::string dbFilter_;
  std::string drFilter_;
};

}  // namespace fwdesk
