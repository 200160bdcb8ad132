// The station's main form without drawing: start-up and shut-down with the
// settings file "fwdesk.ini" (its sockets too), the two lists and their current rows, the
// commands (scan, database load, edit, delete, order and filter, the build to
// program), the extended/reduced interface and the enabling of every control.
// The Qt main form renders Controls() and Panes() and forwards clicks here;
// the dialogs it shows (folder, record, sort/filter) stay in the window layer.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fwdesk/database/catalogue_tables.h"
#include "fwdesk/database/db_flashes.h"
#include "fwdesk/database/flashes.h"
#include "fwdesk/database/production_store.h"
#include "fwdesk/station/station_sockets.h"

namespace fwdesk {

class StationUi;

inline constexpr const char* kSettingsFile = "fwdesk.ini";
inline constexpr const char* kSettingsLost =
    "Не сохранены папка с прошивками, маска файлов, порядок, фильтр и вид интерфейса.";
// The filter given to the sort/filter form when the filter is not offered.
inline constexpr const char* kLiteFilter = "_lite_";
inline constexpr const char* kNoneText = "(нет)";
inline constexpr const char* kAllStatuses = "(все)";
inline constexpr const char* kViewCaption = "Просмотреть";
inline constexpr const char* kRefreshCaption = "Обновить";
inline constexpr const char* kDeleteQuestion = "Вы действительно хотите удалить информацию о прошивке";

enum class ListKind { Folder, Database };

// A stored date YYYY.MM.DD as DD.MM.YYYY; any other text stays as it is.
std::string DisplayDate(const std::string& stored);

// --- sort/filter form ---
// The two sort lists' indexes (0 none, 1 ascending, 2 descending) for an order text.
struct SortChoice {
  int byName = 0;
  int byDate = 0;
};
SortChoice SortChoiceOf(const std::string& order);
std::string OrderOf(SortChoice choice);
// Choosing in one sort list sets the other: ascending when this one is now
// empty, empty otherwise.
int OtherSortIndex(int thisIndex);
// The index in the filter list ("(все)" then `statuses`) a filter text selects:
// 0 for the empty filter, -1 when the status is not in the list.
int FilterIndexOf(const std::string& filter, const std::vector<std::string>& statuses);
// The filter text of a choice: empty for index 0, else the status filter of `shown`.
std::string FilterOf(int index, const std::string& shown);
// The form offers its filter group for every filter but kLiteFilter.
bool FilterOffered(const std::string& filter);
// The filter the accepted form returns for a list that gave it `given`: the
// filter of the filter list's choice (`index`, the status `shown`) when the
// filter was offered, else `given` as it came. Nothing chosen (a status no
// longer listed) filters on the empty status.
std::string FilterChosen(const std::string& given, int index, const std::string& shown);

// --- record form ---
// The index of `status` in the status list, -1 when it has none.
int StatusIndexOf(const std::string& status, const std::vector<std::string>& statuses);
// The texts a record form may keep: at most 255 characters each.
inline constexpr int kRecordTextLimit = 255;
// What the record form holds: the status as it would be stored and the three memos.
struct RecordTexts {
  std::string status;
  std::string description;
  std::string remarks;
  std::string proposals;
  bool operator==(const RecordTexts&) const = default;
};
// An accepted record form: its texts become the record's status and memos.
void StoreRecordTexts(RecordTexts texts, FlashRow& record);
inline constexpr const char* kDropEditQuestion = "Закрыть без сохранения изменения записи о прошивке";
// Leaving the record form of build `name` without accepting it (Escape,
// "Отменить", the close box): true when the form may close, which is at
// once when the texts are still those it was opened with, and otherwise
// when the operator answers Yes to the question (No is the default).
bool MayDropRecordEdit(const RecordTexts& opened, const RecordTexts& now, const std::string& name,
                       StationUi& ui);

// What the main form shows and enables; recomputed after every change.
struct MainControls {
  bool pro = true;
  bool databaseTabVisible = true;
  bool infoTabVisible = true;
  bool info1Visible = true;
  bool sf1Visible = true;
  bool sfMiniVisible = false;
  bool prgMiniVisible = false;
  int folderColumns = 3;
  bool info1Enabled = false;
  bool info2Enabled = false;
  bool delete2Enabled = false;
  bool sf1Enabled = false;
  bool sfMiniEnabled = false;
  bool sf2Enabled = false;
  bool prgEnabled = false;
  std::string viewCaption = kViewCaption;
};

// Column widths of the grids.
inline constexpr int kNameColumnWidth = 260;
inline constexpr int kDateColumnWidth = 80;
inline constexpr int kStatusColumnWidth = 130;
inline constexpr int kReducedDateColumnWidth = 110;
inline constexpr int kGridRowHeight = 21;

// How a grid lays out its columns: three (name, date, status) or two, where
// the status column is hidden and the date column wider.
struct GridColumns {
  int count = 3;
  int name = kNameColumnWidth;
  int date = kDateColumnWidth;
  int status = kStatusColumnWidth;
  bool operator==(const GridColumns&) const = default;
};

// One line of an information pane: a heading (navy) or a value.
struct PaneLine {
  std::string text;
  bool heading = false;
};
struct Panes {
  std::vector<PaneLine> info;
  std::vector<PaneLine> parameters;
  std::vector<PaneLine> production;
};

class StationMain {
 public:
  StationMain(std::filesystem::path stationFolder, StationUi& ui);
  StationMain(const StationMain&) = delete;
  StationMain& operator=(const StationMain&) = delete;

  // At creation: the status and mask lists.
  void Create();
  // At first showing: the databases, the settings, the saved folder and its scan,
  // the saved order and interface. False when the station must close (the
  // message has been shown).
  bool Start();
  bool Started() const { return started_; }
  // The programmer named in "fwdesk.ini" ([burn] volmar) when the station
  // started; none when the file names none, and the launcher keeps its own.
  const std::optional<std::string>& ProgrammerSetting() const { return programmer_; }
  // The station's sockets: those of "fwdesk.ini" ([sockets]) read at start,
  // one socket without a port when the file has none, or the last accepted.
  const StationSockets& Sockets() const { return sockets_; }
  // The station settings form was accepted with `sockets` (which passed
  // SocketsProblem): the station keeps them and writes [sockets] of
  // "fwdesk.ini" at once, the rest of the file as it is. False when the file
  // could not be written (the sockets are kept for this session all the
  // same); `unsaved` then gets the message that says which file, why and
  // what was lost.
  bool SetSockets(const StationSockets& sockets, std::string* unsaved = nullptr);
  // Shut-down: writes [main] of "fwdesk.ini". A start that failed writes
  // nothing, so the saved folder and view survive a morning without the
  // server. False when the file could not be written; `unsaved` then gets
  // the message that says which file, why and what was lost.
  bool Close(std::string* unsaved = nullptr);

  const std::filesystem::path& Folder() const { return folder_; }
  const std::vector<std::string>& StatusList() const { return statuses_; }
  const std::vector<std::string>& MaskList() const { return masks_; }

  // The folder field and the mask box.
  std::string folderField;
  std::string maskField;

  // Scan of the folder field with the mask (an empty mask becomes "*.*").
  // False when nothing ran: a scan already running, no folder named, or a
  // folder that does not exist. A list that had an order keeps its order and
  // filter, and the build selected before stays selected while it is listed.
  bool Scan();
  bool Busy() const { return busy_; }
  // The database list, kept in its order and selection as a scan keeps the
  // folder list's.
  void LoadDatabase();

  // The list shown by the upper page control.
  ListKind ActiveList() const { return active_; }
  void SetActiveList(ListKind list);
  // The current data row of a grid (0-based; grid row minus 1).
  int CurrentRow(ListKind list) const { return current_[Index(list)]; }
  void SetCurrentRow(ListKind list, int row);
  // Data rows of a grid: the list's rows, at least one (empty) row.
  int GridRows(ListKind list) const;
  const std::vector<ViewRow>& List(ListKind list) const;
  const std::string& Order(ListKind list) const;
  const std::string& Filter(ListKind list) const;

  // Edit: selects the current row's record for the record form; false when
  // there is none. RecordEdited stores the accepted form.
  bool BeginEdit(ListKind list);
  void RecordEdited();
  FlashRow* CurrentRecord() { return tables_.Current(); }

  // Order and filter: what the form gets, and applying what it returned.
  struct View {
    std::string order;
    std::string filter;
  };
  View ViewFor(ListKind list) const;
  // The selected build stays selected while the list still shows it.
  void ApplyView(ListKind list, View view);

  // The record the "Программировать" buttons run on; null when none.
  const FlashRow* ProgramTarget();
  // "Удалить": asks, then deletes the current record of the database list.
  void Delete();

  // "Расширенный интерфейс".
  bool Pro() const { return pro_; }
  void SetPro(bool on);

  MainControls Controls() const;
  // Column 0 of a grid fills what the other columns leave.
  int NameColumnWidth(ListKind list, int gridWidth) const;
  // The columns of a grid `gridWidth` pixels wide: the folder grid has
  // Controls().folderColumns of them, the database grid always three.
  GridColumns Columns(ListKind list, int gridWidth) const;
  const Panes& ShownPanes() const { return panes_; }

  // The production records, in the database the catalogue is in (the
  // server when the settings name one, else the local file); null when they
  // could not be opened, and ProductionUnavailable says why.
  ProductionStore* Production() { return production_.get(); }
  const std::string& ProductionUnavailable() const { return productionUnavailable_; }
  // After a programming run ended: the production pane shows it.
  void RefreshProduction();
  // The history of the build of the current row, newest first; empty without
  // a row or records.
  std::vector<ProgrammingRun> CurrentHistory();

  const std::string& LastFolder() const { return lastFolder_; }
  const std::string& LastMask() const { return lastMask_; }
  CFlashes& Flashes() { return flashes_; }
  CDBFlashes& Database() { return db_; }

 private:
  static int Index(ListKind list) { return list == ListKind::Folder ? 0 : 1; }
  int FolderColumns() const { return pro_ ? 3 : 2; }
  // What a list showed before it was rebuilt or re-ordered: its order, its
  // filter and the build of its current row.
  struct Shown {
    std::string order;
    std::string filter;
    std::optional<std::string> build;
  };
  Shown ShownOf(ListKind list) const;
  void ApplyOrderAndFilter(ListKind list, const std::string& order, const std::string& filter);
  // After a rebuild (`keepView`: the order and filter of `before` are put
  // back) or a new order: the current row is the build shown before.
  void Reshow(ListKind list, const Shown& before, bool keepView = true);
  void ResetRows(ListKind list);
  void ClampRows();
  void ShowRecord();
  void ShowProduction(const FlashRow& record);
  void OpenProduction(const common::IniFile& settings);
  bool Select(ListKind list, int row);

  std::filesystem::path folder_;
  StationUi& ui_;
  CatalogueTables tables_;
  CDBFlashes db_;
  CFlashes flashes_;
  std::vector<std::string> statuses_;
  std::vector<std::string> masks_;
  std::string lastFolder_;
  std::string lastMask_;
  std::optional<std::string> programmer_;
  StationSockets sockets_;
  bool started_ = false;
  bool busy_ = false;
  bool loaded_ = false;
  bool pro_ = true;
  ListKind active_ = ListKind::Folder;
  int current_[2] = {0, 0};
  Panes panes_;
  std::unique_ptr<ProductionStore> production_;
  std::string productionUnavailable_;
  std::string host_ = StationHostName();
};

}  // namespace fwdesk
