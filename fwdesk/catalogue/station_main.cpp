#include "fwdesk/catalogue/station_main.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "common/ini_file.h"
#include "common/text.h"
#include "fwdesk/catalogue/station_ui.h"
#include "fwdesk/images/q47_flash_file.h"

namespace fs = std::filesystem;

namespace fwdesk {

std::string DisplayDate(const std::string& stored) {
  if (stored.size() != 10 || stored[4] != '.' || stored[7] != '.') return stored;
  return stored.substr(8, 2) + "." + stored.substr(5, 2) + "." + stored.substr(0, 4);
}

SortChoice SortChoiceOf(const std::string& order) {
  if (order == kOrderNameAsc) return {1, 0};
  if (order == kOrderNameDesc) return {2, 0};
  if (order == kOrderDateAsc) return {0, 1};
  if (order == kOrderDateDesc) return {0, 2};
  return {};
}

std::string OrderOf(SortChoice choice) {
  if (choice.byName == 1) return kOrderNameAsc;
  if (choice.byName == 2) return kOrderNameDesc;
  if (choice.byDate == 1) return kOrderDateAsc;
  if (choice.byDate == 2) return kOrderDateDesc;
  return "";
}

int OtherSortIndex(int thisIndex) { return thisIndex == 0 ? 1 : 0; }

int FilterIndexOf(const std::string& filter, const std::vector<std::string>& statuses) {
  if (filter.empty() || filter == kLiteFilter) return 0;
  // The form takes the text between "status = '" and the closing quote.
  const std::string status = filter.size() >= 11 ? filter.substr(10, filter.size() - 11) : "";
  const int index = StatusIndexOf(status, statuses);
  return index < 0 ? -1 : index + 1;
}

std::string FilterOf(int index, const std::string& shown) {
  return index == 0 ? std::string() : StatusFilter(shown);
}

int StatusIndexOf(const std::string& status, const std::vector<std::string>& statuses) {
  // The list is free of duplicates without regard to case, so at most one entry matches.
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    if (common::EqualsNoCase(statuses[i], status)) return static_cast<int>(i);
  }
  return -1;
}

StationMain::StationMain(fs::path stationFolder, StationUi& ui)
    : folder_(std::move(stationFolder)), ui_(ui), db_(tables_), flashes_(tables_, db_) {}

void StationMain::Create() {
  statuses_ = LoadStatusList(folder_);
  masks_ = LoadMaskList(folder_);
}

bool StationMain::Start() {
  const auto settings = common::IniFile::Load(folder_ / kSettingsFile, common::CodePage::Cp1251);
  if (!OpenStationDatabases(db_, folder_, settings, ui_)) return false;
  started_ = true;

  const auto text = [&](const char* key, const char* def) {
    return common::Cp1251ToUtf8(settings.ReadString("main", key, def));
  };
  if (!settings.HasKey("main", "folder")) return true;
  folderField = text("folder", "");
  maskField = text("files", "*.*");
  std::error_code ec;
  if (!fs::is_directory(fs::path(folderField), ec)) return true;
  Scan();
  if (!flashes_.FolderList().empty() && settings.HasKey("main", "sort") &&
      settings.HasKey("main", "filter")) {
    RunGuarded(ui_, [&] { flashes_.ApplyFolderView(text("sort", ""), text("filter", "")); });
    ResetRows(ListKind::Folder);
    ShowRecord();
  }
  const bool pro = settings.ReadInt("main", "pro", 1) != 0;
  if (pro != pro_) SetPro(pro);
  return true;
}

bool StationMain::Close() {
  if (!started_) return true;
  auto settings = common::IniFile::Load(folder_ / kSettingsFile, common::CodePage::Cp1251);
  const auto put = [&](const char* key, const std::string& value) {
    settings.WriteString("main", key, common::Utf8ToCp1251(value));
  };
  put("folder", lastFolder_);
  put("files", lastMask_);
  put("sort", flashes_.DrSort());
  put("filter", flashes_.DrFilter());
  settings.WriteInt("main", "pro", pro_ ? 1 : 0);
  return settings.Save();
}

bool StationMain::Scan() {
  if (busy_) return false;
  if (maskField.empty()) maskField = "*.*";
  if (folderField.empty()) return false;
  std::error_code ec;
  if (!fs::is_directory(fs::path(folderField), ec)) return false;

  busy_ = true;
  const std::string folder = folderField;
  const std::string mask = maskField;
  ui_.ProcessPendingEvents();
  RunGuarded(ui_, [&] { flashes_.ScanFolder(kModelQ47, folder, mask, &ui_); });
  busy_ = false;

  if (!flashes_.FolderList().empty()) {
    lastFolder_ = folder;
    lastMask_ = mask;
  }
  ResetRows(ListKind::Folder);
  ShowRecord();
  return true;
}

void StationMain::LoadDatabase() {
  if (busy_) return;
  busy_ = true;
  ui_.ProcessPendingEvents();
  RunGuarded(ui_, [&] { flashes_.LoadDatabase(kModelQ47); });
  busy_ = false;
  loaded_ = true;
  ResetRows(ListKind::Database);
  ShowRecord();
}

void StationMain::SetActiveList(ListKind list) {
  active_ = list;
  ShowRecord();
}

void StationMain::SetCurrentRow(ListKind list, int row) {
  current_[Index(list)] = std::clamp(row, 0, GridRows(list) - 1);
  if (list == active_) ShowRecord();
}

int StationMain::GridRows(ListKind list) const {
  return std::max<int>(1, static_cast<int>(List(list).size()));
}

const std::vector<ViewRow>& StationMain::List(ListKind list) const {
  return list == ListKind::Folder ? flashes_.FolderList() : flashes_.DatabaseList();
}

const std::string& StationMain::Order(ListKind list) const {
  return list == ListKind::Folder ? flashes_.DrSort() : flashes_.DbSort();
}

const std::string& StationMain::Filter(ListKind list) const {
  return list == ListKind::Folder ? flashes_.DrFilter() : flashes_.DbFilter();
}

void StationMain::ResetRows(ListKind list) {
  if (!List(list).empty()) current_[Index(list)] = 0;
  ClampRows();
}

void StationMain::ClampRows() {
  for (ListKind list : {ListKind::Folder, ListKind::Database}) {
    int& row = current_[Index(list)];
    row = std::clamp(row, 0, GridRows(list) - 1);
  }
}

bool StationMain::Select(ListKind list, int row) {
  if (row < 0 || row >= static_cast<int>(List(list).size())) return false;
  if (list == ListKind::Folder) {
    flashes_.SelectFolderRow(row);
  } else {
    flashes_.SelectDatabaseRow(row);
  }
  return true;
}

void StationMain::ShowRecord() {
  Select(active_, CurrentRow(active_));
  panes_ = {};
  const FlashRow* record = tables_.Current();
  if (!record) return;
  const auto field = [&](const char* heading, const std::string& value) {
    panes_.info.push_back({heading, true});
    panes_.info.push_back({value.empty() ? kNoneText : value, false});
    panes_.info.push_back({"", false});
  };
  field("Описание:", record->description);
  field("Замечания:", record->remarks);
  field("Предложения:", record->proposals);
  panes_.parameters.push_back({FormatParameters(record->parameters), true});
  panes_.parameters.push_back({"", false});
  panes_.parameters.push_back({record->info, false});
}

bool StationMain::BeginEdit(ListKind list) {
  if (busy_) return false;
  return Select(list, CurrentRow(list));
}

void StationMain::RecordEdited() {
  RunGuarded(ui_, [&] { db_.UpdateRecord(); });
  ShowRecord();
}

StationMain::View StationMain::ViewFor(ListKind list) const {
  if (list == ListKind::Database) return {flashes_.DbSort(), flashes_.DbFilter()};
  return {flashes_.DrSort(), pro_ ? flashes_.DrFilter() : std::string(kLiteFilter)};
}

void StationMain::ApplyView(ListKind list, View view) {
  if (view.filter == kLiteFilter) view.filter.clear();
  RunGuarded(ui_, [&] {
    if (list == ListKind::Folder) {
      flashes_.ApplyFolderView(view.order, view.filter);
    } else {
      flashes_.ApplyDatabaseView(view.order, view.filter);
    }
  });
  ResetRows(list);
  ShowRecord();
}

const FlashRow* StationMain::ProgramTarget() {
  if (busy_ || !Select(active_, CurrentRow(active_))) return nullptr;
  return tables_.Current();
}

void StationMain::Delete() {
  if (busy_ || !Select(ListKind::Database, CurrentRow(ListKind::Database))) return;
  const FlashRow* record = tables_.Current();
  if (!record) return;
  if (!ui_.Confirm(std::string(kDeleteQuestion) + " \"" + record->flash_name + "\"?")) return;
  RunGuarded(ui_, [&] { db_.DeleteRecord(); });
  ClampRows();
  ShowRecord();
}

void StationMain::SetPro(bool on) {
  if (on == pro_) return;
  pro_ = on;
  if (on) return;
  active_ = ListKind::Folder;
  RunGuarded(ui_, [&] { flashes_.ApplyFolderView(flashes_.DrSort(), ""); });
  ResetRows(ListKind::Folder);
  ShowRecord();
}

MainControls StationMain::Controls() const {
  MainControls c;
  const bool folderRows = !flashes_.FolderList().empty();
  const bool databaseRows = !flashes_.DatabaseList().empty();
  c.pro = pro_;
  c.databaseTabVisible = c.infoTabVisible = c.info1Visible = c.sf1Visible = pro_;
  c.sfMiniVisible = c.prgMiniVisible = !pro_;
  c.folderColumns = pro_ ? 3 : 2;
  c.info1Enabled = folderRows;
  c.info2Enabled = c.delete2Enabled = databaseRows;
  c.sf1Enabled = c.sfMiniEnabled = !flashes_.DrSort().empty();
  c.sf2Enabled = !flashes_.DbSort().empty();
  c.prgEnabled = active_ == ListKind::Database ? databaseRows : folderRows;
  c.viewCaption = loaded_ ? kRefreshCaption : kViewCaption;
  return c;
}

int StationMain::NameColumnWidth(ListKind list, int gridWidth) const {
  return gridWidth - (list == ListKind::Folder && !pro_ ? 129 : 229);
}

}  // namespace fwdesk
