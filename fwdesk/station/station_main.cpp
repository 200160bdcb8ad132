/*
 * The window-free logic of the station's main form: small helpers for the sort/filter and record
 * forms, then StationMain, which owns the catalogue tables, the database and folder flash lists
 * built on them, and the production store. Start reads the settings file, opens the databases and
 * production records, and restores the saved folder scan and view; Close writes them back only
 * after a Start that succeeded. Scan and LoadDatabase rebuild a list, and Reshow then restores its
 * order, filter and selected build by name. Every change of list or row ends in ShowRecord, which
 * selects the row in the tables and rebuilds the three panes from tables_.Current().
 */
#include "fwdesk/station/station_main.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "common/ini_file.h"
#include "common/text.h"
#include "fwdesk/station/production_pane.h"
#include "fwdesk/station/station_ui.h"
#include "fwdesk/database/write_check.h"
#include "fwdesk/images/q47_flash_file.h"

namespace fs = std::filesystem;

namespace fwdesk {

std::string DisplayDate(const std::string& stored) {
  // Only the length and the two dots are checked, so any ten characters shaped like YYYY.MM.DD are
  // reordered without looking at the digits.
  if (stored.size() != 10 || stored[4] != '.' || stored[7] != '.') return stored;
  return stored.substr(8, 2) + "." + stored.substr(5, 2) + "." + stored.substr(0, 4);
}

SortChoice SortChoiceOf(const std::string& order) {
  // The two sort lists exclude each other: each known order sets exactly one of them, and an empty
  // or unknown order gives {0, 0}, no sort at all.
  if (order == kOrderNameAsc) return {1, 0};
  if (order == kOrderNameDesc) return {2, 0};
  if (order == kOrderDateAsc) return {0, 1};
  if (order == kOrderDateDesc) return {0, 2};
  return {};
}

std::string OrderOf(SortChoice choice) {
  // byName is tested first, so a choice with both lists set yields a name order; {0, 0} gives the
  // empty order.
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
  // Shifted by one because entry 0 of the form's list is "(все)": the status at index 1 of
  // `statuses` selects entry 2.
  return index < 0 ? -1 : index + 1;
}

std::string FilterOf(int index, const std::string& shown) {
  return index == 0 ? std::string() : StatusFilter(shown);
}

bool FilterOffered(const std::string& filter) { return filter != kLiteFilter; }

std::string FilterChosen(const std::string& given, int index, const std::string& shown) {
  if (!FilterOffered(given)) return given;
  // A negative index means no status was chosen; it still builds a status filter (of the empty
  // status), because only index 0 means no filter.
  return FilterOf(index, index < 0 ? std::string() : shown);
}

int StatusIndexOf(const std::string& status, const std::vector<std::string>& statuses) {
  // The list is free of duplicates without regard to case, so at most one entry matches.
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    // The comparison ignores case, so a stored "ready" selects a listed "Ready".
    if (common::EqualsNoCase(statuses[i], status)) return static_cast<int>(i);
  }
  return -1;
}

void StoreRecordTexts(RecordTexts texts, FlashRow& record) {
  record.status = std::move(texts.status);
  record.description = std::move(texts.description);
  record.remarks = std::move(texts.remarks);
  record.proposals = std::move(texts.proposals);
}

bool MayDropRecordEdit(const RecordTexts& opened, const RecordTexts& now, const std::string& name,
                       StationUi& ui) {
  // The defaulted operator== compares all four texts, so an unchanged form closes without asking.
  if (now == opened) return true;
  return ui.Confirm(std::string(kDropEditQuestion) + " \"" + name + "\"?");
}

StationMain::StationMain(fs::path stationFolder, StationUi& ui)
    : folder_(std::move(stationFolder)), ui_(ui), db_(tables_), flashes_(tables_, db_) {}

void StationMain::Create() {
  statuses_ = LoadStatusList(folder_);
  masks_ = LoadMaskList(folder_);
}

bool StationMain::Start() {
  const auto settings = common::IniFile::Load(folder_ / kSettingsFile, common::CodePage::Cp1251);
  // Cleared first, so a settings file without the key leaves no programmer from an earlier start.
  programmer_.reset();
  if (const auto programmer = settings.Find("burn", "volmar")) programmer_ = common::Cp1251ToUtf8(*programmer);
  sockets_ = ReadSockets(settings);
  // A failed open returns before started_ is set, so Close will then write nothing.
  if (!OpenStationDatabases(db_, folder_, settings, ui_)) return false;
  OpenProduction(settings);
  started_ = true;

  const auto text = [&](const char* key, const char* def) {
    return common::Cp1251ToUtf8(settings.ReadString("main", key, def));
  };
  // Without a saved folder the early return also skips the saved interface mode, which stays at
  // its default.
  if (!settings.HasKey("main", "folder")) return true;
  folderField = text("folder", "");
  maskField = text("files", "*.*");
  std::error_code ec;
  // A saved folder that no longer exists is still put in the field but not scanned, and the
  // interface mode is again not restored.
  if (!fs::is_directory(fs::path(folderField), ec)) return true;
  Scan();
  // The saved order and filter are put back only when the scan found rows and both keys exist;
  // ResetRows then moves the current row to the top.
  if (!flashes_.FolderList().empty() && settings.HasKey("main", "sort") &&
      settings.HasKey("main", "filter")) {
    RunGuarded(ui_, [&] { flashes_.ApplyFolderView(text("sort", ""), text("filter", "")); });
    ResetRows(ListKind::Folder);
    ShowRecord();
  }
  // Default 1 means extended; SetPro does work only when the value differs from pro_.
  const bool pro = settings.ReadInt("main", "pro", 1) != 0;
  if (pro != pro_) SetPro(pro);
  return true;
}

bool StationMain::Close(std::string* unsaved) {
  if (!started_) return true;
  // The file is loaded again so that keys outside [main], such as [sockets], are saved as they
  // are.
  auto settings = common::IniFile::Load(folder_ / kSettingsFile, common::CodePage::Cp1251);
  const auto put = [&](const char* key, const std::string& value) {
    settings.WriteString("main", key, common::Utf8ToCp1251(value));
  };
  // lastFolder_ and lastMask_ hold the last scan that found rows, not the text now in the fields.
  put("folder", lastFolder_);
  put("files", lastMask_);
  put("sort", flashes_.DrSort());
  put("filter", flashes_.DrFilter());
  settings.WriteInt("main", "pro", pro_ ? 1 : 0);
  if (settings.Save()) return true;
  if (unsaved) *unsaved = CannotSaveMessage(settings.Path(), settings.Text().size(), kSettingsLost);
  return false;
}

bool StationMain::SetSockets(const StationSockets& sockets, std::string* unsaved) {
  // Kept before anything is written, so the new sockets apply for this session even when the write
  // fails.
  sockets_ = sockets;
  auto settings = common::IniFile::Load(folder_ / kSettingsFile, common::CodePage::Cp1251);
  // Returning here leaves a file that could not be read unwritten, instead of saving one holding
  // little more than [sockets].
  if (settings.LoadFailed()) {
    if (unsaved) *unsaved = CannotSaveMessage(settings.Path(), 0, kSocketsLost, "файл не удалось прочитать");
    return false;
  }
  WriteSockets(sockets_, settings);
  if (settings.Save()) return true;
  if (unsaved) *unsaved = CannotSaveMessage(settings.Path(), settings.Text().size(), kSocketsLost);
  return false;
}

bool StationMain::Scan() {
  // busy_ blocks re-entry: ProcessPendingEvents and the ui_ given to ScanFolder let the form
  // handle clicks while the scan runs.
  if (busy_) return false;
  if (maskField.empty()) maskField = "*.*";
  if (folderField.empty()) return false;
  std::error_code ec;
  if (!fs::is_directory(fs::path(folderField), ec)) return false;

  busy_ = true;
  // Copies are scanned and remembered, so an edit of the fields while events are processed does
  // not change what this scan saves.
  const std::string folder = folderField;
  const std::string mask = maskField;
  const Shown before = ShownOf(ListKind::Folder);
  ui_.ProcessPendingEvents();
  RunGuarded(ui_, [&] { flashes_.ScanFolder(kModelQ47, folder, mask, &ui_); });
  busy_ = false;

  // Only a scan that found rows becomes the folder and mask written at shut-down.
  if (!flashes_.FolderList().empty()) {
    lastFolder_ = folder;
    lastMask_ = mask;
  }
  Reshow(ListKind::Folder, before);
  return true;
}

void StationMain::LoadDatabase() {
  if (busy_) return;
  busy_ = true;
  const Shown before = ShownOf(ListKind::Database);
  ui_.ProcessPendingEvents();
  // "Обновить" only once the list holds what the database holds: after a
  // failed load the button still offers to view it.
  loaded_ = RunGuarded(ui_, [&] { flashes_.LoadDatabase(kModelQ47); });
  busy_ = false;
  Reshow(ListKind::Database, before);
}

void StationMain::SetActiveList(ListKind list) {
  active_ = list;
  ShowRecord();
}

void StationMain::SetCurrentRow(ListKind list, int row) {
  // GridRows is at least 1, so the range never inverts; on an empty list the row becomes 0.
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
  // On an empty list the row is left for ClampRows, which brings it to 0.
  if (!List(list).empty()) current_[Index(list)] = 0;
  ClampRows();
}

StationMain::Shown StationMain::ShownOf(ListKind list) const {
  Shown shown{Order(list), Filter(list), std::nullopt};
  // build stays empty when the current row has no view row, as in an empty list, and Reshow then
  // selects row 0.
  if (const ViewRow* row = CatalogueTables::ViewRowAt(List(list), CurrentRow(list)))
    shown.build = row->flash_name;
  return shown;
}

void StationMain::ApplyOrderAndFilter(ListKind list, const std::string& order, const std::string& filter) {
  RunGuarded(ui_, [&] {
    if (list == ListKind::Folder) {
      flashes_.ApplyFolderView(order, filter);
    } else {
      flashes_.ApplyDatabaseView(order, filter);
    }
  });
}

void StationMain::Reshow(ListKind list, const Shown& before, bool keepView) {
  // A list rebuilt from the folder or the database comes back ordered by
  // name; the operator's order and filter stay, as a restart keeps them. A
  // list without rows, or one whose order the operator emptied, stays as
  // rebuilt.
  if (keepView && !List(list).empty() && !before.order.empty() &&
      (before.order != Order(list) || before.filter != Filter(list))) {
    ApplyOrderAndFilter(list, before.order, before.filter);
  }
  // The build that was selected stays selected wherever it now stands.
  int row = 0;
  if (before.build) {
    const auto& rows = List(list);
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&](const ViewRow& r) { return r.flash_name == *before.build; });
    // The row kept is the view row's own row field, not its position in the vector.
    if (found != rows.end()) row = found->row;
  }
  current_[Index(list)] = row;
  ClampRows();
  ShowRecord();
}

void StationMain::ClampRows() {
  // Both lists are clamped, so a caller that changed one list needs no knowledge of which row went
  // out of range.
  for (ListKind list : {ListKind::Folder, ListKind::Database}) {
    int& row = current_[Index(list)];
    row = std::clamp(row, 0, GridRows(list) - 1);
  }
}

bool StationMain::Select(ListKind list, int row) {
  // Rejects the row 0 of an empty list, so BeginEdit, ProgramTarget and Delete do nothing there.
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
  // Cleared first, so with no current record all three panes stay empty.
  panes_ = {};
  const FlashRow* record = tables_.Current();
  if (!record) return;
  // Each memo makes three lines: its heading, its value or "(нет)" when empty, and a blank
  // separator.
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
  ShowProduction(*record);
}

void StationMain::OpenProduction(const common::IniFile& settings) {
  std::string error;
  // Server settings take precedence over the local file; `error` gets the reason from whichever
  // open was tried, kept for the pane.
  if (const auto server = ReadServerSettings(settings))
    production_ = ConnectServerProductionStore(*server, error);
  else
    production_ = OpenLocalProductionStore(folder_ / kLocalDatabaseName, error);
  productionUnavailable_ = production_ ? std::string() : error;
}

void StationMain::ShowProduction(const FlashRow& record) {
  panes_.production.clear();
  if (!production_) {
    // Before Start sets started_ the pane stays empty; afterwards it shows why the records could
    // not be opened.
    if (started_) panes_.production = ProductionUnavailablePane(productionUnavailable_);
    return;
  }
  // Floored to whole seconds, then turned into the local day whose totals the pane shows.
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  RunGuarded(ui_, [&] {
    panes_.production = ProductionPane(*production_, record.nav_id, record.flash_name, host_, LocalDayOf(now));
  });
}

void StationMain::RefreshProduction() {
  if (const FlashRow* record = tables_.Current()) ShowProduction(*record);
}

std::vector<ProgrammingRun> StationMain::CurrentHistory() {
  const FlashRow* record = tables_.Current();
  if (!record || !production_) return {};
  std::vector<ProgrammingRun> runs;
  RunGuarded(ui_, [&] { runs = production_->BuildHistory(record->nav_id, record->flash_name); });
  return runs;
}

bool StationMain::BeginEdit(ListKind list) {
  // No edit while a scan or database load is running.
  if (busy_) return false;
  return Select(list, CurrentRow(list));
}

void StationMain::RecordEdited() {
  // Stores the record now selected in the tables (the one BeginEdit selected), then rebuilds the
  // panes from it.
  RunGuarded(ui_, [&] { db_.UpdateRecord(); });
  ShowRecord();
}

StationMain::View StationMain::ViewFor(ListKind list) const {
  if (list == ListKind::Database) return {flashes_.DbSort(), flashes_.DbFilter()};
  // In the reduced interface the folder filter is given as kLiteFilter, so the form does not offer
  // a filter; FilterChosen returns it unchanged and ApplyView turns it back into no filter.
  return {flashes_.DrSort(), pro_ ? flashes_.DrFilter() : std::string(kLiteFilter)};
}

void StationMain::ApplyView(ListKind list, View view) {
  if (view.filter == kLiteFilter) view.filter.clear();
  const Shown before = ShownOf(list);
  ApplyOrderAndFilter(list, view.order, view.filter);
  // keepView is false because the order and filter just applied are the new view and must not be
  // replaced by the old ones.
  Reshow(list, before, /*keepView=*/false);
}

const FlashRow* StationMain::ProgramTarget() {
  // Selects the active list's current row first, so the record returned is the one the grid shows.
  if (busy_ || !Select(active_, CurrentRow(active_))) return nullptr;
  return tables_.Current();
}

void StationMain::Delete() {
  // Always the database list's current row, whichever list is active.
  if (busy_ || !Select(ListKind::Database, CurrentRow(ListKind::Database))) return;
  const FlashRow* record = tables_.Current();
  if (!record) return;
  if (!ui_.Confirm(std::string(kDeleteQuestion) + " \"" + record->flash_name + "\"?")) return;
  RunGuarded(ui_, [&] { db_.DeleteRecord(); });
  // The list lost a row, so the current row may now be past its end.
  ClampRows();
  ShowRecord();
}

void StationMain::SetPro(bool on) {
  if (on == pro_) return;
  pro_ = on;
  // Switching on changes nothing else; switching off makes the folder list active and drops its
  // filter while keeping its order, matching the kLiteFilter view of the reduced interface.
  if (on) return;
  active_ = ListKind::Folder;
  const Shown before = ShownOf(ListKind::Folder);
  ApplyOrderAndFilter(ListKind::Folder, flashes_.DrSort(), "");
  Reshow(ListKind::Folder, before, /*keepView=*/false);
}

MainControls StationMain::Controls() const {
  MainControls c;
  const bool folderRows = !flashes_.FolderList().empty();
  const bool databaseRows = !flashes_.DatabaseList().empty();
  c.pro = pro_;
  // The extended interface shows the database tab, info tab and full controls; the reduced one
  // shows only the mini sort and program buttons.
  c.databaseTabVisible = c.infoTabVisible = c.info1Visible = c.sf1Visible = pro_;
  c.sfMiniVisible = c.prgMiniVisible = !pro_;
  c.folderColumns = FolderColumns();
  c.info1Enabled = folderRows;
  c.info2Enabled = c.delete2Enabled = databaseRows;
  c.sf1Enabled = c.sfMiniEnabled = !flashes_.DrSort().empty();
  c.sf2Enabled = !flashes_.DbSort().empty();
  // Program is enabled by the rows of the list that ProgramTarget will use, the active one.
  c.prgEnabled = active_ == ListKind::Database ? databaseRows : folderRows;
  // "Обновить" only after a load that succeeded.
  c.viewCaption = loaded_ ? kRefreshCaption : kViewCaption;
  return c;
}

int StationMain::NameColumnWidth(ListKind list, int gridWidth) const {
  return Columns(list, gridWidth).name;
}

GridColumns StationMain::Columns(ListKind list, int gridWidth) const {
  GridColumns columns;
  columns.count = list == ListKind::Folder ? FolderColumns() : 3;
  if (columns.count == 2) {
    columns.date = kReducedDateColumnWidth;
    // Two columns: a 500-pixel grid gives the name 371 pixels beside the 110-pixel date; with
    // three columns the same grid gives the name 271.
    columns.name = gridWidth - 129;
  } else {
    columns.name = gridWidth - 229;
  }
  return columns;
}

}  // namespace fwdesk
