// The main form's rules without a window: start-up and shut-down with the
// settings file, the interface switch, the enabling of the commands and the
// grids' columns, the sort and filter texts of the sort/filter form, the
// record form's texts.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "common/ini_file.h"
#include "common/testing/killed_writer.h"
#include "common/testing/small_disk.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include "common/text.h"
#include "fwdesk/station/production_pane.h"
#include "fwdesk/station/station_main.h"
#include "fwdesk/station/testing/scripted_station_ui.h"
#include "fwdesk/station/tests/test_station.h"

namespace fwdesk {
namespace {

using stationtest::ReadBytes;
using stationtest::Station;

std::string Cp(const common::IniFile& ini, const char* key) {
  return common::Cp1251ToUtf8(ini.ReadString("main", key, "<absent>"));
}

struct StartCase {
  const char* name;
  std::string settings;  // "{builds}" stands for the builds folder; "-" for no file
  bool started;
  std::string folderField, maskField;
  bool pro;
  std::size_t folderRows;
  std::string order;
};

class StartTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartTest, SettingsDecideWhatTheStationShows) {
  const StartCase& c = GetParam();
  Station station(3);
  std::string settings = c.settings;
  if (const auto at = settings.find("{builds}"); at != std::string::npos) {
    settings.replace(at, 8, station.Builds().string());
  }
  if (settings != "-") station.WriteSettings(settings);
  testing::ScriptedStationUi ui;
  StationMain main(station.Path(), ui);
  main.Create();
  ASSERT_EQ(main.Start(), c.started);
  EXPECT_TRUE(ui.messages.empty());
  std::string expectFolder = c.folderField;
  if (expectFolder == "{builds}") expectFolder = station.Builds().string();
  EXPECT_EQ(main.folderField, expectFolder);
  EXPECT_EQ(main.maskField, c.maskField);
  EXPECT_EQ(main.Pro(), c.pro);
  EXPECT_EQ(main.List(ListKind::Folder).size(), c.folderRows);
  EXPECT_EQ(main.Order(ListKind::Folder), c.order);
  EXPECT_FALSE(main.Database().Connected());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartTest,
    ::testing::Values(
        StartCase{"NoSettingsFile", "-", true, "", "", true, 0, ""},
        StartCase{"SavedFolderGone", "[main]\nfolder=/nonexistent/builds\nfiles=*.hex\npro=0\n", true,
                  "/nonexistent/builds", "*.hex", true, 0, ""},
        StartCase{"SavedFolderScanned", "[main]\nfolder={builds}\nfiles=*.hex\npro=0\n", true,
                  "{builds}", "*.hex", false, 3, kOrderNameAsc},
        StartCase{"SavedOrderApplied",
                  "[main]\nfolder={builds}\nsort=flash_name DESC\nfilter=\n", true, "{builds}",
                  "*.*", true, 3, kOrderNameDesc},
        StartCase{"OrderWithoutFilterIgnored", "[main]\nfolder={builds}\nsort=flash_name DESC\n",
                  true, "{builds}", "*.*", true, 3, kOrderNameAsc}),
    [](const auto& param) { return std::string(param.param.name); });

// The programmer the launcher starts is read with the rest of the settings.
TEST(StationStart, ReadsTheProgrammerNamedInTheSettings) {
  const struct {
    const char* settings;  // "-" for no file
    std::optional<std::string> programmer;
  } cases[] = {
      {"-", std::nullopt},
      {"[main]\npro=1\n", std::nullopt},
      {"[burn]\nvolmar=tools/volmar-test\n", "tools/volmar-test"},
      {"[burn]\nvolmar=программатор\n", "программатор"},  // CP1251 in the file
      {"[burn]\nvolmar=\n", ""},
  };
  for (const auto& c : cases) {
    Station station(0);
    if (std::string(c.settings) != "-") station.WriteSettings(c.settings);
    testing::ScriptedStationUi ui;
    StationMain main(station.Path(), ui);
    main.Create();
    ASSERT_TRUE(main.Start()) << c.settings;
    EXPECT_EQ(main.ProgrammerSetting(), c.programmer) << c.settings;
  }
}

TEST(StationClose, WritesTheLastScanAndTheView) {
  Station station(3);
  testing::ScriptedStationUi ui;
  {
    StationMain main(station.Path(), ui);
    main.Create();
    ASSERT_TRUE(main.Start());
    main.folderField = station.Builds().string();
    main.maskField = "";
    ASSERT_TRUE(main.Scan());
    main.ApplyView(ListKind::Folder, {kOrderDateDesc, StatusFilter("рабочая")});
    // A later scan that finds nothing keeps the folder that had builds.
    main.maskField = "*.nothing";
    ASSERT_TRUE(main.Scan());
    main.ApplyView(ListKind::Folder, {kOrderNameAsc, ""});
    main.SetPro(false);
    ASSERT_TRUE(main.Close());
  }
  const auto ini = common::IniFile::Load(station.Settings(), common::CodePage::Cp1251);
  EXPECT_EQ(Cp(ini, "folder"), station.Builds().string());
  EXPECT_EQ(Cp(ini, "files"), "*.*");
  EXPECT_EQ(Cp(ini, "sort"), kOrderNameAsc);
  EXPECT_EQ(Cp(ini, "filter"), "");
  EXPECT_EQ(Cp(ini, "pro"), "0");
}

TEST(StationClose, ARunWithoutBuildsWritesAnEmptyFolder) {
  Station station(0);
  station.WriteSettings("[burn]\nvolmar=volmar\n");
  testing::ScriptedStationUi ui;
  StationMain main(station.Path(), ui);
  main.Create();
  ASSERT_TRUE(main.Start());
  main.folderField = station.Builds().string();
  ASSERT_TRUE(main.Scan());  // finds nothing
  EXPECT_EQ(main.GridRows(ListKind::Folder), 1);
  EXPECT_EQ(main.LastFolder(), "");
  ASSERT_TRUE(main.Close());
  const auto ini = common::IniFile::Load(station.Settings(), common::CodePage::Cp1251);
  EXPECT_EQ(Cp(ini, "folder"), "");
  EXPECT_EQ(Cp(ini, "files"), "");
  EXPECT_EQ(ini.ReadString("burn", "volmar", ""), "volmar");
}

TEST(StationClose, AFailedStartLeavesTheSettingsFileAsItWas) {
  Station station(3);
  std::filesystem::remove(station.Database());
  const std::string saved = "; station\r\n[main]\r\nfolder=" + station.Builds().string() +
                            "\r\nfiles=*.hex\r\nsort=flash_date DESC\r\nfilter=status = 'рабочая'\r\npro=0\r\n";
  station.WriteSettings(saved);
  const std::string before = ReadBytes(station.Settings());
  testing::ScriptedStationUi ui;
  StationMain main(station.Path(), ui);
  main.Create();
  EXPECT_FALSE(main.Start());
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{kMissingDatabaseMessage});
  EXPECT_EQ(ui.messages.at(0).caption, "Fwdesk Q47 (в.1.5)");
  EXPECT_TRUE(main.Close());
  EXPECT_EQ(ReadBytes(station.Settings()), before);
}

// The settings file written at close by a station killed at random moments:
// afterwards "fwdesk.ini" holds one station's settings whole. Two stations,
// one with a scanned folder and one without, close in turn.
TEST(StationClose, KilledCloseLeavesTheOldSettingsOrTheNew) {
  Station station(1);
  testing::ScriptedStationUi ui;
  StationMain scanned(station.Path(), ui), plain(station.Path(), ui);
  for (StationMain* main : {&scanned, &plain}) {
    main->Create();
    ASSERT_TRUE(main->Start());
  }
  scanned.folderField = station.Builds().string();
  ASSERT_TRUE(scanned.Scan());
  StationMain* stations[2] = {&scanned, &plain};
  common::testing::ExpectKillsLeaveOneContentWhole(
      {[&](int which) { return stations[which]->Close(); }, [&] { return ReadBytes(station.Settings()); }});
}

// Closing on a full disk (a small tmpfs filled but for a page): Close says
// the settings could not be written and the old file stays byte for byte.
TEST(StationClose, FullDiskKeepsTheOldSettings) {
  Station station(1);
  const std::filesystem::path disk = station.Path() / "disk";
  std::filesystem::create_directory(disk);
  std::string old = "[burn]\r\nvolmar=volmar\r\n[notes]\r\n";
  for (int i = 0; i < 150; ++i) old += "note" + std::to_string(i) + "=" + std::string(50, 'n') + "\r\n";
  const auto run = common::testing::RunOnSmallDisk(disk, 1024 * 1024, [&]() -> std::string {
    for (const char* name : {"firmware_db.dat", "firmware_status.txt"})
      std::filesystem::copy_file(station.Path() / name, disk / name);
    std::ofstream(disk / kSettingsFile, std::ios::binary) << old;
    testing::ScriptedStationUi ui;
    StationMain main(disk, ui);
    main.Create();
    if (!main.Start()) return "the station did not start";
    if (!common::testing::FillDisk(disk / "filler", 4096)) return "the disk did not fill";
    std::string unsaved;
    std::string fault = main.Close(&unsaved) ? "the close counts as written" : "";
    if (unsaved.find(": нет места на диске.") == std::string::npos) fault += "; the message gives no full disk: " + unsaved;
    if (ReadBytes(disk / kSettingsFile) != old) fault += "; the old settings were not kept";
    for (const auto& entry : std::filesystem::directory_iterator(disk))
      if (entry.path().filename().string().starts_with(".fwdesk.ini.")) fault += "; a temporary was left";
    return fault;
  });
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_EQ(run.fault, "");
}

// A station folder that takes no writes (a tmpfs of the test's own, bound
// read-only over itself once the station's files are in it):
// the database cannot be opened at start, and the settings cannot be saved
// at close; both messages say where and why.
TEST(StationReadOnlyFolder, StartAndCloseSayWhereAndWhy) {
  Station station(1);
  const std::filesystem::path disk = station.Path() / "disk";
  std::filesystem::create_directory(disk);
  const auto run = common::testing::RunOnSmallDisk(disk, 1024 * 1024, [&]() -> std::string {
    for (const char* name : {"firmware_db.dat", "firmware_status.txt"})
      std::filesystem::copy_file(station.Path() / name, disk / name);
    std::ofstream(disk / kSettingsFile, std::ios::binary) << "[main]\r\nfolder=\r\n";
    const std::string settings = ReadBytes(disk / kSettingsFile);
    testing::ScriptedStationUi ui;
    // Started while the folder took writes, closed after it stopped taking them.
    StationMain started(disk, ui);
    started.Create();
    if (!started.Start()) return "the station did not start: " + ui.MessageTexts().at(0);
    // A read-only bind of the folder over itself: what is open stays open,
    // every new write through the folder's path is refused.
    if (::mount(disk.c_str(), disk.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      return std::string("cannot bind the folder read-only: ") + std::strerror(errno);
    std::string fault;
    std::string unsaved;
    if (started.Close(&unsaved)) fault += "the close counts as written; ";
    const std::string because = "Папка " + disk.string() + ": файловая система доступна только для чтения.";
    if (unsaved != "Ошибка записи в файл \"fwdesk.ini\"!\n" + because + "\n" + kSettingsLost)
      fault += "close said: " + unsaved + "; ";
    if (ReadBytes(disk / kSettingsFile) != settings) fault += "the settings changed; ";

    StationMain next(disk, ui);
    next.Create();
    ui.messages.clear();
    if (next.Start()) fault += "the next station started; ";
    const std::vector<std::string> shown = ui.MessageTexts();
    if (shown != std::vector<std::string>{std::string(kOpenDatabaseMessage) + "\n" + because})
      fault += "start said: " + (shown.empty() ? std::string("nothing") : shown[0]);
    return fault;
  });
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_EQ(run.fault, "");
}

// "Обновить" only once the database list holds what the database holds; the
// list keeps its order and the selected build over a reload.
TEST(StationDatabaseList, ViewTurnsIntoRefreshOnlyWhenTheLoadWorked) {
  Station station(3);
  testing::ScriptedStationUi ui;
  StationMain main(station.Path(), ui);
  main.Create();
  ASSERT_TRUE(main.Start());
  main.folderField = station.Builds().string();
  ASSERT_TRUE(main.Scan());
  ASSERT_TRUE(testsupport::LocalExec(station.Database(), "ALTER TABLE firmwares RENAME TO gone;"));
  main.LoadDatabase();
  EXPECT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(main.Controls().viewCaption, kViewCaption);
  ASSERT_TRUE(testsupport::LocalExec(station.Database(), "ALTER TABLE gone RENAME TO firmwares;"));
  main.LoadDatabase();
  EXPECT_EQ(main.Controls().viewCaption, kRefreshCaption);

  main.SetActiveList(ListKind::Database);
  main.ApplyView(ListKind::Database, {kOrderNameDesc, ""});
  main.SetCurrentRow(ListKind::Database, 1);
  ASSERT_EQ(main.ProgramTarget()->flash_name, station.Names()[1]);
  main.LoadDatabase();
  EXPECT_EQ(main.Order(ListKind::Database), kOrderNameDesc);
  EXPECT_EQ(main.CurrentRow(ListKind::Database), 1);
  EXPECT_EQ(main.ProgramTarget()->flash_name, station.Names()[1]);

  // A failed reload empties the list: the button offers to view it again.
  ASSERT_TRUE(testsupport::LocalExec(station.Database(), "ALTER TABLE firmwares RENAME TO gone;"));
  main.LoadDatabase();
  EXPECT_EQ(main.Controls().viewCaption, kViewCaption);
}

// A rescan keeps the order and filter the operator chose and the selected
// build; a list whose order was emptied comes back ordered by name; a build
// no longer listed leaves the first row selected.
TEST(StationRescan, KeepsTheChosenViewAndTheSelectedBuild) {
  Station station(4);
  testing::ScriptedStationUi ui;
  StationMain main(station.Path(), ui);
  main.Create();
  ASSERT_TRUE(main.Start());
  main.folderField = station.Builds().string();
  ASSERT_TRUE(main.Scan());
  const struct {
    const char* what;
    StationMain::View view;
    int selected;  // row before the rescan
    std::string order, filter;
  } cases[] = {
      {"date descending", {kOrderDateDesc, ""}, 2, kOrderDateDesc, ""},
      {"name descending, filtered", {kOrderNameDesc, StatusFilter("нетестированная")}, 3, kOrderNameDesc,
       StatusFilter("нетестированная")},
      {"no order", {"", ""}, 1, kOrderNameAsc, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    main.ApplyView(ListKind::Folder, c.view);
    main.SetCurrentRow(ListKind::Folder, c.selected);
    const std::string selected = main.ProgramTarget()->flash_name;
    ASSERT_TRUE(main.Scan());
    EXPECT_EQ(main.Order(ListKind::Folder), c.order);
    EXPECT_EQ(main.Filter(ListKind::Folder), c.filter);
    EXPECT_EQ(main.ProgramTarget()->flash_name, selected);
  }
  // The selected build's file is gone: the first row is selected.
  main.SetCurrentRow(ListKind::Folder, 3);
  std::filesystem::remove(station.Builds() / "fw_04.hex");
  ASSERT_TRUE(main.Scan());
  EXPECT_EQ(main.CurrentRow(ListKind::Folder), 0);
  EXPECT_TRUE(ui.messages.empty());
}

TEST(StationControls, FollowTheListsAndTheInterface) {
  Station station(2);
  testing::ScriptedStationUi ui;
  StationMain main(station.Path(), ui);
  main.Create();
  ASSERT_TRUE(main.Start());
  MainControls c = main.Controls();
  EXPECT_FALSE(c.info1Enabled || c.info2Enabled || c.delete2Enabled || c.sf1Enabled || c.sf2Enabled ||
               c.prgEnabled);
  EXPECT_EQ(c.viewCaption, "Просмотреть");

  main.folderField = station.Builds().string();
  main.Scan();
  main.LoadDatabase();
  c = main.Controls();
  EXPECT_TRUE(c.info1Enabled && c.info2Enabled && c.delete2Enabled && c.sf1Enabled && c.sf2Enabled &&
              c.prgEnabled);
  EXPECT_EQ(c.viewCaption, "Обновить");
  EXPECT_EQ(main.NameColumnWidth(ListKind::Folder, 500), 271);

  // No order chosen in the sort/filter form: the list's button goes off.
  main.ApplyView(ListKind::Database, {"", ""});
  EXPECT_FALSE(main.Controls().sf2Enabled);
  EXPECT_TRUE(main.Controls().sf1Enabled);

  main.ApplyView(ListKind::Folder, {kOrderNameDesc, StatusFilter("нетестированная")});
  main.SetPro(false);
  c = main.Controls();
  EXPECT_FALSE(c.databaseTabVisible || c.infoTabVisible || c.info1Visible || c.sf1Visible);
  EXPECT_TRUE(c.sfMiniVisible && c.prgMiniVisible);
  EXPECT_EQ(c.folderColumns, 2);
  EXPECT_EQ(main.NameColumnWidth(ListKind::Folder, 500), 371);
  // The reduced interface drops the folder list's filter and keeps its order.
  EXPECT_EQ(main.Filter(ListKind::Folder), "");
  EXPECT_EQ(main.Order(ListKind::Folder), kOrderNameDesc);
  EXPECT_EQ(main.ViewFor(ListKind::Folder).filter, kLiteFilter);
  main.ApplyView(ListKind::Folder, {kOrderDateAsc, kLiteFilter});
  EXPECT_EQ(main.Filter(ListKind::Folder), "");
}

// The folder grid has the columns Controls() says; the database grid keeps three.
TEST(StationColumns, TheFolderGridFollowsTheInterface) {
  Station station(1);
  testing::ScriptedStationUi ui;
  StationMain main(station.Path(), ui);
  main.Create();
  ASSERT_TRUE(main.Start());
  const GridColumns three{3, 271, kDateColumnWidth, kStatusColumnWidth};
  const GridColumns two{2, 371, kReducedDateColumnWidth, kStatusColumnWidth};
  const struct {
    bool pro;
    ListKind list;
    GridColumns columns;
  } cases[] = {
      {true, ListKind::Folder, three},
      {true, ListKind::Database, three},
      {false, ListKind::Folder, two},
      {false, ListKind::Database, three},
  };
  for (const auto& c : cases) {
    main.SetPro(c.pro);
    const GridColumns columns = main.Columns(c.list, 500);
    EXPECT_EQ(columns, c.columns) << c.pro << " " << static_cast<int>(c.list);
    if (c.list == ListKind::Folder) {
      EXPECT_EQ(columns.count, main.Controls().folderColumns);
    }
    EXPECT_EQ(main.NameColumnWidth(c.list, 500), c.columns.name);
  }
}

TEST(StationDelete, TheOnlyRecordGoneLeavesOneEmptyRowAndTheButtonsOff) {
  Station station(1);
  testing::ScriptedStationUi ui;
  StationMain main(station.Path(), ui);
  main.Create();
  ASSERT_TRUE(main.Start());
  main.folderField = station.Builds().string();
  main.Scan();
  main.LoadDatabase();
  main.SetActiveList(ListKind::Database);

  ui.QueueAnswer(Answer::No);
  main.Delete();
  EXPECT_EQ(main.List(ListKind::Database).size(), 1u);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            "Вы действительно хотите удалить информацию о прошивке \"" + station.Names()[0] + "\"?");
  EXPECT_EQ(ui.messages[0].icon, Icon::Question);
  EXPECT_EQ(ui.messages[0].defaultAnswer, Answer::No);

  ui.QueueAnswer(Answer::Yes);
  main.Delete();
  EXPECT_TRUE(main.List(ListKind::Database).empty());
  EXPECT_EQ(main.GridRows(ListKind::Database), 1);
  EXPECT_FALSE(main.Controls().info2Enabled);
  EXPECT_FALSE(main.Controls().delete2Enabled);
  EXPECT_FALSE(main.Controls().prgEnabled);
  EXPECT_EQ(main.ProgramTarget(), nullptr);
}

TEST(StationPanes, ShowTheRecordWithHeadingsAndNoneForEmptyFields) {
  Station station(1);
  testing::ScriptedStationUi ui;
  StationMain main(station.Path(), ui);
  main.Create();
  ASSERT_TRUE(main.Start());
  main.folderField = station.Builds().string();
  main.Scan();
  ASSERT_TRUE(main.BeginEdit(ListKind::Folder));
  main.CurrentRecord()->remarks = "Зависает";
  main.RecordEdited();
  const Panes& panes = main.ShownPanes();
  std::vector<std::pair<std::string, bool>> info;
  for (const auto& line : panes.info) info.emplace_back(line.text, line.heading);
  EXPECT_EQ(info, (std::vector<std::pair<std::string, bool>>{{"Описание:", true},
                                                            {"(нет)", false},
                                                            {"", false},
                                                            {"Замечания:", true},
                                                            {"Зависает", false},
                                                            {"", false},
                                                            {"Предложения:", true},
                                                            {"(нет)", false},
                                                            {"", false}}));
  ASSERT_EQ(panes.parameters.size(), 3u);
  EXPECT_TRUE(panes.parameters[0].heading);
  EXPECT_NE(panes.parameters[0].text.find("Часовой пояс"), std::string::npos);
  EXPECT_EQ(panes.parameters[2].text.rfind("+IDNT: Navigator.Q47", 0), 0u);
}

TEST(SortFilterTexts, OrderAndFilterMapToTheListsAndBack) {
  const struct {
    std::string order;
    SortChoice choice;
  } orders[] = {{"flash_name ASC", {1, 0}}, {"flash_name DESC", {2, 0}}, {"flash_date ASC", {0, 1}},
                {"flash_date DESC", {0, 2}}, {"", {0, 0}}};
  for (const auto& o : orders) {
    const SortChoice c = SortChoiceOf(o.order);
    EXPECT_EQ(c.byName, o.choice.byName) << o.order;
    EXPECT_EQ(c.byDate, o.choice.byDate) << o.order;
    EXPECT_EQ(OrderOf(c), o.order);
  }
  EXPECT_EQ(OrderOf({1, 2}), "flash_name ASC");  // the name list wins
  EXPECT_EQ(OtherSortIndex(0), 1);
  EXPECT_EQ(OtherSortIndex(2), 0);

  const std::vector<std::string> statuses = {"бракованная", "нетестированная", "рабочая"};
  EXPECT_EQ(FilterIndexOf("", statuses), 0);
  EXPECT_EQ(FilterIndexOf(kLiteFilter, statuses), 0);
  EXPECT_EQ(FilterIndexOf("status = 'рабочая'", statuses), 3);
  EXPECT_EQ(FilterIndexOf("status = 'снятая'", statuses), -1);
  EXPECT_EQ(FilterOf(0, "(все)"), "");
  EXPECT_EQ(FilterOf(3, "рабочая"), "status = 'рабочая'");
  EXPECT_EQ(FilterOf(-1, ""), "status = ''");
  EXPECT_EQ(DisplayDate("2026.03.09"), "09.03.2026");
  EXPECT_EQ(DisplayDate(""), "");
}

// The sort/filter form offers its filter except to the reduced interface's
// folder list, whose filter then comes back as it went in.
TEST(SortFilterTexts, TheFilterIsChosenOnlyWhereItIsOffered) {
  EXPECT_TRUE(FilterOffered(""));
  EXPECT_TRUE(FilterOffered("status = 'рабочая'"));
  EXPECT_FALSE(FilterOffered(kLiteFilter));
  const struct {
    std::string given;
    int index;
    std::string shown;
    std::string chosen;
  } cases[] = {
      {"", 0, "(все)", ""},
      {"", 2, "рабочая", "status = 'рабочая'"},
      {"status = 'рабочая'", 0, "(все)", ""},
      {"status = 'снятая'", -1, "бракованная", "status = ''"},  // nothing chosen
      {kLiteFilter, 2, "рабочая", kLiteFilter},
      {kLiteFilter, 0, "(все)", kLiteFilter},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FilterChosen(c.given, c.index, c.shown), c.chosen) << c.given << " " << c.index;
  }
}

// An accepted record form writes its four texts into the record and nothing else.
TEST(RecordTexts, TheAcceptedFormFillsTheRecord) {
  FlashRow record;
  record.flash_name = "fw_01";
  record.flash_date = "2026.03.09";
  record.status = "рабочая";
  record.description = "old";
  record.proposals = "old";
  record.info = "+IDNT";
  StoreRecordTexts({"", "Описание", "Зависает", ""}, record);
  EXPECT_EQ(record.status, "");
  EXPECT_EQ(record.description, "Описание");
  EXPECT_EQ(record.remarks, "Зависает");
  EXPECT_EQ(record.proposals, "");
  EXPECT_EQ(record.flash_name, "fw_01");
  EXPECT_EQ(record.flash_date, "2026.03.09");
  EXPECT_EQ(record.info, "+IDNT");
}

// The export of a period takes every run started on its days, the first and
// the last included, whichever way round they were given.
TEST(ProductionExport, APeriodTakesTheRunsOfItsDaysBothEndsIncluded) {
  using namespace std::chrono;
  Station station(1);
  std::string error;
  auto store = OpenLocalProductionStore(station.Database(), error);
  ASSERT_TRUE(store) << error;
  const auto at = [](year_month_day day, int hour) { return LocalDayStart(day) + hours(hour); };
  const year_month_day d10{year(2026), December, day(10)}, d11{year(2026), December, day(11)},
      d12{year(2026), December, day(12)}, d13{year(2026), December, day(13)};
  Seconds now{};
  store->SetClock([&now] { return system_clock::time_point(now); });
  RunFields fields;
  fields.navId = "Q47";
  fields.buildName = "fw_01";
  for (const auto& [when, serial] : {std::pair{at(d10, 23), 1}, {at(d11, 0), 2}, {at(d12, 12), 3}, {at(d13, 0), 4}}) {
    now = when;
    fields.serial = serial;
    store->StartRun(fields);
  }
  struct Case {
    year_month_day first, last;
    std::vector<int64_t> serials;
  } cases[] = {
      {d11, d12, {2, 3}},
      {d12, d11, {2, 3}},
      {d10, d10, {1}},
      {d13, d13, {4}},
      {d10, d13, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    std::vector<int64_t> serials;
    for (const ProgrammingRun& run : RunsOfDays(*store, c.first, c.last)) serials.push_back(*run.fields.serial);
    EXPECT_EQ(serials, c.serials);
  }
  // The file holds them as a spreadsheet opens it.
  testing::ScriptedStationUi ui;
  ASSERT_TRUE(ExportRuns(RunsOfDays(*store, d11, d12), station.Path() / "period.csv", ui));
  std::ifstream in(station.Path() / "period.csv", std::ios::binary);
  const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(csv, RunsCsv(RunsOfDays(*store, d11, d12)));
  // A file that cannot be written is named, and nothing else is lost.
  EXPECT_FALSE(ExportRuns({}, station.Path() / "no such folder" / "x.csv", ui));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].text.find("x.csv"), std::string::npos) << ui.messages[0].text;
}

}  // namespace
}  // namespace fwdesk
