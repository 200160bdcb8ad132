// The catalogue against both database back ends: every case runs once with
// the local SQLite file and once with the MariaDB test server.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>

#include "fwdesk/database/catalogue_tables.h"
#include "fwdesk/database/db_flashes.h"
#include "fwdesk/database/flashes.h"
#include "fwdesk/station/station_ui.h"
#include "fwdesk/station/testing/scripted_station_ui.h"
#include "fwdesk/database/tests/test_support.h"

namespace fwdesk {
namespace {

namespace fs = std::filesystem;
using namespace testsupport;

enum class Engine { Local, Server };

// Collects each row's flash_name in the list's displayed order, so a comparison with an expected
// vector checks both membership and sort order.
std::vector<std::string> Names(const std::vector<ViewRow>& view) {
  std::vector<std::string> names;
  for (const auto& row : view) names.push_back(row.flash_name);
  return names;
}

// Collects each row's `row` field in display order; the tests expect these to run 0, 1, 2… with no
// gaps, for example {0, 1} after one of three records is deleted.
std::vector<int> RowNumbers(const std::vector<ViewRow>& view) {
  std::vector<int> numbers;
  for (const auto& row : view) numbers.push_back(row.row);
  return numbers;
}

// Linear search that returns the first row whose flash_name equals `name`, pointing into the
// vector passed in, or nullptr when no row has that name.
const ViewRow* Shown(const std::vector<ViewRow>& view, const std::string& name) {
  for (const auto& row : view) {
    if (row.flash_name == name) return &row;
  }
  return nullptr;
}

// Fixture parameterised by Engine: with Engine::Server the same steps also use a live server
// connection, and Stored reads the record from the server instead of the local file.
class CatalogueTest : public ::testing::TestWithParam<Engine> {
 protected:
  // Order matters: the folders and the local database file must exist before StartRun opens them,
  // and for the server back end the table definition runs before StartRun connects.
  void SetUp() override {
    program_ = scratch_.Path() / "program";
    folder_ = scratch_.Path() / "builds";
    fs::create_directories(program_);
    fs::create_directories(folder_);
    ASSERT_TRUE(CreateLocalDatabase(Database()));
    // model_ is used as the nav_id of every record this test makes, which is what TearDown deletes
    // by.
    model_ = UniqueName("T");
    if (GetParam() == Engine::Server) {
      server_ = TestServerSettings();
      if (!server_) {
        // In CI a missing test server is a hard failure; on a developer machine the server cases
        // are skipped instead.
        if (RunningInCi()) FAIL() << "CI run without the MariaDB test server (FWDESK_TEST_MYSQL_*)";
        GTEST_SKIP() << "no MariaDB test server: run `eval \"$(scripts/test-mariadb start)\"` first";
      }
      std::string error;
      // ServerTableDefinition runs on its own connection before the station connects, so the
      // firmwares table exists when the first scan looks builds up.
      ASSERT_TRUE(ServerExec(*server_, ServerTableDefinition(), &error)) << error;
    }
    StartRun();
  }

  void TearDown() override {
    // Only rows with this test's nav_id are removed from the shared server; nothing is done for
    // the local engine.
    if (server_) ServerExec(*server_, "DELETE FROM firmwares WHERE nav_id = '" + model_ + "'");
  }

  // A new run of the station: fresh tables, the local file opened again and,
  // with the server back end, a new connection.
  void StartRun() {
    // flashes_ holds references to *tables_ and *db_, and db_ holds one to *tables_, so they are
    // dropped in that order before new tables are made.
    flashes_.reset();
    db_.reset();
    tables_ = std::make_unique<CatalogueTables>();
    db_ = std::make_unique<CDBFlashes>(*tables_);
    // Every run must reopen the existing local file; any result other than Opened stops the test
    // here.
    ASSERT_EQ(db_->OpenLocalDatabase(Database()), CDBFlashes::OpenResult::Opened);
    if (server_) {
      ASSERT_TRUE(db_->Connect(*server_)) << db_->LastServerError();
    }
    // CFlashes is built last, over the tables and the database object of this same run.
    flashes_ = std::make_unique<CFlashes>(*tables_, *db_);
  }

  fs::path Database() const { return program_ / kLocalDatabaseName; }
  fs::path Build(const std::string& name) const { return folder_ / name; }

  // The default mask "*.*" also takes a file with no extension, as BuildNamesComeFromFileNames
  // shows with "noext".
  void Scan(const std::string& mask = "*.*") { flashes_->ScanFolder(model_, folder_, mask); }

  // Reads the record straight from the back end in use, not through CFlashes, so a check sees what
  // was actually written. Gives nullopt when no record of this model has that name.
  std::optional<Record> Stored(const std::string& name) const {
    return server_ ? ServerRecord(*server_, model_, name) : LocalRecord(Database(), model_, name);
  }

  // Selects a row of a list and gives the working row behind it.
  FlashRow& SelectFolder(const std::string& name) {
    // A name that is not listed fails the expectation and selects row -1.
    const ViewRow* shown = Shown(flashes_->FolderList(), name);
    EXPECT_NE(shown, nullptr) << name;
    flashes_->SelectFolderRow(shown ? shown->row : -1);
    return *tables_->Current();
  }
  // Same as SelectFolder, but through the database list and its own row numbers.
  FlashRow& SelectDatabase(const std::string& name) {
    const ViewRow* shown = Shown(flashes_->DatabaseList(), name);
    EXPECT_NE(shown, nullptr) << name;
    flashes_->SelectDatabaseRow(shown ? shown->row : -1);
    return *tables_->Current();
  }

  ScratchFolder scratch_{"catalogue"};
  fs::path program_;
  fs::path folder_;
  std::string model_;
  // Empty for Engine::Local. Every server-only step tests for its presence.
  std::optional<ServerSettings> server_;
  // Members are destroyed in reverse order: flashes_, then db_, then tables_. This matches the
  // references each one holds.
  std::unique_ptr<CatalogueTables> tables_;
  std::unique_ptr<CDBFlashes> db_;
  std::unique_ptr<CFlashes> flashes_;
};

TEST_P(CatalogueTest, FirstScanCreatesUntestedRecordsAndRescanKeepsTesterFields) {
  WriteBuild(Build("b.hex"), 2);
  WriteBuild(Build("a.hex"), 1);
  // The text file matches "*.*" but is not a build, so it gets neither a list row nor a record.
  std::ofstream(Build("notes.txt")) << "not a build\r\n";
  // A directory whose name matches the mask is skipped as well. It is not listed as "old".
  fs::create_directory(Build("old.hex"));  // a folder that matches the mask

  Scan();
  EXPECT_EQ(Names(flashes_->FolderList()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(RowNumbers(flashes_->FolderList()), (std::vector<int>{0, 1}));
  // A first scan sorts the folder list by name ascending even though b was written before a.
  EXPECT_EQ(flashes_->DrSort(), kOrderNameAsc);
  auto a = Stored("a");
  ASSERT_TRUE(a);
  EXPECT_EQ((*a)["status"], kUntestedStatus);
  EXPECT_EQ((*a)["description"], "");
  EXPECT_EQ((*a)["flash_file"], Build("a.hex").string());
  EXPECT_EQ((*a)["info"], InfoOf(Build("a.hex")));
  EXPECT_EQ((*a)["parameters"], ParametersOf(Build("a.hex")));
  EXPECT_FALSE(Stored("notes"));

  FlashRow& row = SelectFolder("a");
  // Tester fields set on the working row reach the record only through the UpdateRecord that
  // follows.
  row.status = "рабочая";
  row.description = "первая";
  row.remarks = "нет";
  row.proposals = "ещё";
  db_->UpdateRecord();

  // The build is replaced by a newer one of the same name.
  WriteBuild(Build("a.hex"), 7, "v9.9");
  // The date set here appears in the record and the list as year.month.day, zero-padded: 2008, 3,
  // 5 gives "2008.03.05".
  SetLocalDate(Build("a.hex"), 2008, 3, 5);
  // A rescan refreshes date, info and parameters from the new file, but keeps status, description,
  // remarks and proposals as the testers left them.
  Scan();
  EXPECT_EQ(Names(flashes_->FolderList()), (std::vector<std::string>{"a", "b"}));
  a = Stored("a");
  ASSERT_TRUE(a);
  EXPECT_EQ((*a)["status"], "рабочая");
  EXPECT_EQ((*a)["description"], "первая");
  EXPECT_EQ((*a)["remarks"], "нет");
  EXPECT_EQ((*a)["proposals"], "ещё");
  EXPECT_EQ((*a)["flash_date"], "2008.03.05");
  EXPECT_EQ((*a)["info"], InfoOf(Build("a.hex")));
  EXPECT_EQ((*a)["parameters"], ParametersOf(Build("a.hex")));
  EXPECT_EQ(Shown(flashes_->FolderList(), "a")->flash_date, "2008.03.05");
}

// After a rescan each build still has one working row, shown in both lists: db marks a
// database-list row and dr a folder-list row.
TEST_P(CatalogueTest, RescanAndRemovedFileKeepTheDatabaseList) {
  for (const char* name : {"a.hex", "b.hex", "c.hex"}) WriteBuild(Build(name), 3);
  Scan();
  flashes_->LoadDatabase(model_);
  EXPECT_EQ(Names(flashes_->DatabaseList()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(flashes_->DbSort(), kOrderNameAsc);

  Scan();
  EXPECT_EQ(Names(flashes_->FolderList()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(tables_->RowCount(), 3u);
  for (const auto& row : tables_->Rows()) EXPECT_TRUE(row.db && row.dr) << row.flash_name;

  // Once b.hex is gone, the next scan drops b from the folder list only. Its row stays with db set
  // and dr cleared.
  fs::remove(Build("b.hex"));
  Scan();
  EXPECT_EQ(Names(flashes_->FolderList()), (std::vector<std::string>{"a", "c"}));
  flashes_->ApplyDatabaseView(kOrderNameAsc, "");
  EXPECT_EQ(Names(flashes_->DatabaseList()), (std::vector<std::string>{"a", "b", "c"}));
  const FlashRow& b = SelectDatabase("b");
  EXPECT_TRUE(b.db);
  EXPECT_FALSE(b.dr);

  // The database list reloaded keeps b; a scan of an empty folder empties the folder list only.
  flashes_->LoadDatabase(model_);
  EXPECT_EQ(Names(flashes_->DatabaseList()), (std::vector<std::string>{"a", "b", "c"}));
  fs::remove(Build("a.hex"));
  fs::remove(Build("c.hex"));
  Scan();
  EXPECT_TRUE(flashes_->FolderList().empty());
  // A scan that finds no builds also leaves the folder list with no sort order.
  EXPECT_EQ(flashes_->DrSort(), "");
  EXPECT_EQ(Names(flashes_->DatabaseList()), (std::vector<std::string>{"a", "b", "c"}));
}

// Build names come from the file name minus its last extension: "x.hexa.hex" gives "x.hexa", and
// "noext" is taken whole.
TEST_P(CatalogueTest, BuildNamesComeFromFileNames) {
  WriteBuild(Build("a.bak"), 11, "from bak");
  WriteBuild(Build("a.hex"), 12, "from hex");
  WriteBuild(Build("x.hexa.hex"), 13);
  WriteBuild(Build("noext"), 14);

  // a.bak and a.hex both give the name "a", so the folder list shows one row "a".
  Scan("*.*");
  EXPECT_EQ(Names(flashes_->FolderList()), (std::vector<std::string>{"a", "noext", "x.hexa"}));
  // a.hex comes after a.bak, so it supplies the row.
  const FlashRow& a = SelectFolder("a");
  EXPECT_EQ(a.flash_file, Build("a.hex").string());
  EXPECT_EQ(a.info, InfoOf(Build("a.hex")));
  EXPECT_EQ((*Stored("a"))["flash_file"], Build("a.hex").string());

  Scan("*.hex");
  EXPECT_EQ(Names(flashes_->FolderList()), (std::vector<std::string>{"a", "x.hexa"}));
  // The mask "A.B?K" matches a.bak: matching ignores case, and "?" stands for one character. The
  // row "a" then points at a.bak.
  Scan("A.B?K");
  EXPECT_EQ(Names(flashes_->FolderList()), (std::vector<std::string>{"a"}));
  EXPECT_EQ(SelectFolder("a").flash_file, Build("a.bak").string());
}

// Status written in one run shows in a later run's folder list, because the scan looks each build
// up in the database.
TEST_P(CatalogueTest, ScanShowsTheDatabaseStatusInTheFolderList) {
  WriteBuild(Build("a.hex"), 1);
  WriteBuild(Build("b.hex"), 2);
  Scan();
  SelectFolder("b").status = "брак";
  db_->UpdateRecord();

  // StartRun discards the working rows, so everything listed after it comes from the record and
  // the folder.
  StartRun();
  Scan();
  EXPECT_EQ(Shown(flashes_->FolderList(), "b")->status, "брак");
  EXPECT_EQ(Shown(flashes_->FolderList(), "a")->status, kUntestedStatus);
  flashes_->LoadDatabase(model_);
  EXPECT_EQ(Shown(flashes_->DatabaseList(), "b")->status, "брак");
  EXPECT_EQ(SelectDatabase("b").flash_file, Build("b.hex").string());

  // A database list loaded before any scan carries every column of the record.
  StartRun();
  flashes_->LoadDatabase(model_);
  const FlashRow& b = SelectDatabase("b");
  EXPECT_EQ(b.flash_file, Build("b.hex").string());
  EXPECT_EQ(b.info, InfoOf(Build("b.hex")));
  EXPECT_EQ(b.parameters, ParametersOf(Build("b.hex")));
  EXPECT_TRUE(b.db);
  EXPECT_FALSE(b.dr);
}

// Dates are b 1 Jan, c 2 Jan and a 3 Jan, so date ascending gives b, c, a. The empty order keeps
// the order the rows were added: b, a, c.
TEST_P(CatalogueTest, OrdersAndFiltersOfBothLists) {
  // b is known to the database list before a and c are added, so the rows
  // were added in the order b, a, c.
  WriteBuild(Build("b.hex"), 1);
  SetLocalDate(Build("b.hex"), 2008, 1, 1);
  Scan();
  flashes_->LoadDatabase(model_);
  WriteBuild(Build("a.hex"), 2);
  SetLocalDate(Build("a.hex"), 2008, 1, 3);
  WriteBuild(Build("c.hex"), 3);
  SetLocalDate(Build("c.hex"), 2008, 1, 2);
  Scan();
  SelectFolder("a").status = "рабочая";
  // a is now "рабочая", so the untested filter below leaves only b and c.
  db_->UpdateRecord();

  // Filter text built from a status value; a filter with no matching status gives an empty list.
  const std::string untested = StatusFilter(kUntestedStatus);
  const struct {
    const char* order;
    std::string filter;
    std::vector<std::string> names;
  } cases[] = {
      {kOrderNameAsc, "", {"a", "b", "c"}},
      {kOrderNameDesc, "", {"c", "b", "a"}},
      {kOrderDateAsc, "", {"b", "c", "a"}},
      {kOrderDateDesc, "", {"a", "c", "b"}},
      {"", "", {"b", "a", "c"}},
      {kOrderNameDesc, untested, {"c", "b"}},
      {"", StatusFilter("рабочая"), {"a"}},
      {kOrderNameAsc, StatusFilter("нет такого"), {}},
  };
  for (const auto& c : cases) {
    flashes_->ApplyFolderView(c.order, c.filter);
    EXPECT_EQ(Names(flashes_->FolderList()), c.names) << c.order << " / " << c.filter;
    EXPECT_EQ(flashes_->DrSort(), c.order);
    EXPECT_EQ(flashes_->DrFilter(), c.filter);
    // Each view change renumbers the shown rows from zero in the new order.
    for (std::size_t i = 0; i < flashes_->FolderList().size(); ++i) {
      EXPECT_EQ(flashes_->FolderList()[i].row, static_cast<int>(i));
    }
  }

  // The database list has only b; its order and filter are its own.
  flashes_->ApplyDatabaseView(kOrderDateDesc, untested);
  EXPECT_EQ(Names(flashes_->DatabaseList()), (std::vector<std::string>{"b"}));
  EXPECT_EQ(flashes_->DbSort(), kOrderDateDesc);
  EXPECT_EQ(flashes_->DrSort(), kOrderNameAsc);
  EXPECT_EQ(Names(flashes_->FolderList()), (std::vector<std::string>{}));
}

// An edit made through the database list changes that row's status in both lists and in the stored
// record. Rows a and c stay untested.
TEST_P(CatalogueTest, EditingAStatusUpdatesBothLists) {
  for (const char* name : {"a.hex", "b.hex", "c.hex"}) WriteBuild(Build(name), 4);
  Scan();
  flashes_->LoadDatabase(model_);
  FlashRow& b = SelectDatabase("b");
  b.status = "опытная";
  b.remarks = "греется";
  db_->UpdateRecord();

  EXPECT_EQ(Shown(flashes_->DatabaseList(), "b")->status, "опытная");
  EXPECT_EQ(Shown(flashes_->FolderList(), "b")->status, "опытная");
  EXPECT_EQ(Shown(flashes_->FolderList(), "a")->status, kUntestedStatus);
  auto stored = Stored("b");
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["status"], "опытная");
  EXPECT_EQ((*stored)["remarks"], "греется");
  EXPECT_EQ((*Stored("a"))["status"], kUntestedStatus);
}

// Deleting through the database list removes the record and the row from both lists, renumbers the
// rest, and clears the current row. The build file on disk stays.
TEST_P(CatalogueTest, DeletingARecordRenumbersBothListsAndARescanCreatesItAgain) {
  for (const char* name : {"a.hex", "b.hex", "c.hex"}) WriteBuild(Build(name), 5);
  Scan();
  SelectFolder("b").status = "рабочая";
  db_->UpdateRecord();
  flashes_->LoadDatabase(model_);

  SelectDatabase("b");
  db_->DeleteRecord();
  EXPECT_FALSE(Stored("b"));
  EXPECT_EQ(Names(flashes_->DatabaseList()), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(RowNumbers(flashes_->DatabaseList()), (std::vector<int>{0, 1}));
  EXPECT_EQ(Names(flashes_->FolderList()), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(RowNumbers(flashes_->FolderList()), (std::vector<int>{0, 1}));
  EXPECT_EQ(tables_->Current(), nullptr);
  EXPECT_TRUE(fs::exists(Build("b.hex")));

  // Re-ordering a list does not bring the deleted record back.
  flashes_->ApplyDatabaseView(kOrderNameDesc, "");
  EXPECT_EQ(Names(flashes_->DatabaseList()), (std::vector<std::string>{"c", "a"}));

  // The file is still there, so the rescan makes a new record for b. Its status starts again as
  // untested, and the earlier "рабочая" is lost.
  Scan();
  EXPECT_EQ(Names(flashes_->FolderList()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Shown(flashes_->FolderList(), "b")->status, kUntestedStatus);
  ASSERT_TRUE(Stored("b"));
  EXPECT_EQ((*Stored("b"))["status"], kUntestedStatus);
}

// Name and texts mix Cyrillic, single quotes, backslashes, "%s" and SQL-like text. Each must come
// back byte for byte from both back ends and through a reload in a new run.
TEST_P(CatalogueTest, QuotesBackslashesAndRussianAreStoredExactly) {
  const std::string file = "прошивка 'O''Brien' \\ %s.hex";
  const std::string name = "прошивка 'O''Brien' \\ %s";
  WriteBuild(Build(file), 21, "it's a \\ test");
  Scan();
  ASSERT_EQ(Names(flashes_->FolderList()), (std::vector<std::string>{name}));

  FlashRow& row = SelectFolder(name);
  const std::string status = "статус с ' и \\";
  const std::string description = "Ёлка 'в' \\\"кавычках\"\\ ';";
  // Stored as plain text; the table must still hold the record afterwards for the checks below to
  // pass.
  const std::string remarks = "'); DELETE FROM firmwares; --";
  const std::string proposals = "\\'\\\\ %s ?";
  row.status = status;
  row.description = description;
  row.remarks = remarks;
  row.proposals = proposals;
  db_->UpdateRecord();

  auto stored = Stored(name);
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["flash_file"], Build(file).string());
  EXPECT_EQ((*stored)["info"], InfoOf(Build(file)));
  EXPECT_EQ((*stored)["status"], status);
  EXPECT_EQ((*stored)["description"], description);
  EXPECT_EQ((*stored)["remarks"], remarks);
  EXPECT_EQ((*stored)["proposals"], proposals);

  StartRun();
  flashes_->LoadDatabase(model_);
  const FlashRow& loaded = SelectDatabase(name);
  EXPECT_EQ(loaded.flash_name, name);
  EXPECT_EQ(loaded.flash_file, Build(file).string());
  EXPECT_EQ(loaded.info, InfoOf(Build(file)));
  EXPECT_EQ(loaded.status, status);
  EXPECT_EQ(loaded.description, description);
  EXPECT_EQ(loaded.remarks, remarks);
  EXPECT_EQ(loaded.proposals, proposals);
  // Filtering by a status full of quotes and backslashes must still match exactly that record.
  flashes_->ApplyDatabaseView("", StatusFilter(status));
  EXPECT_EQ(Names(flashes_->DatabaseList()), (std::vector<std::string>{name}));
}

// The station's interface with something done by another station at one
// point of a scan: `hook` runs once, when the scan reports `at` files done.
class HookedUi : public testing::ScriptedStationUi {
 public:
  // With the default 0 the hook fires at the first progress report that says no file is done yet,
  // before any build is looked up.
  std::size_t at = 0;
  std::function<void()> hook;

  void Progress(std::size_t done, std::size_t total) override {
    ScriptedStationUi::Progress(done, total);
    // std::exchange clears hook before calling it, so it never fires twice. The `done < total`
    // test keeps it from firing on the final report. For example, at = 2 with three files fires
    // after the second file, before the third.
    if (hook && done == at && done < total) std::exchange(hook, nullptr)();
  }
};

// Failures of the shared server, made real on the test server.
class ServerCatalogueTest : public CatalogueTest {
 protected:
  // A scan whose look-up of the first build fails on the server (its
  // statement is killed); true when the scan reported the failure with an
  // error box. `kill` says whether the connection goes with the statement.
  bool ScanWithFailingLookup(Kill kill) {
    // The hook runs inside the scan's first progress report, so the killer waits for this scan's
    // first "SELECT status" look-up for model_.
    HookedUi ui;
    std::unique_ptr<OtherStation> killer;
    ui.hook = [&] { killer = KillNext(*server_, "SELECT status", model_, kill); };
    const bool completed = RunGuarded(ui, [&] { flashes_->ScanFolder(model_, folder_, "*.*", &ui); });
    std::string why;
    // The killer's own result is checked first, so a kill that never happened shows its reason
    // instead of just a wrong scan result.
    EXPECT_TRUE(killer && killer->Finish(&why)) << why;
    // Returns false, failing the caller's expectation, if the scan finished or the UI got anything
    // but exactly one message.
    if (completed || ui.messages.size() != 1u) return false;
    EXPECT_EQ(ui.messages[0].icon, Icon::Error);
    EXPECT_FALSE(ui.messages[0].text.empty());
    return true;
  }

  // A build whose record the testers have filled in.
  void TestedBuild(const std::string& name) {
    // Scans the whole folder, so any other builds already written there also get untested records.
    WriteBuild(Build(name + ".hex"), 1);
    Scan();
    FlashRow& row = SelectFolder(name);
    row.status = "рабочая";
    row.remarks = "греется";
    row.proposals = "радиатор";
    db_->UpdateRecord();
  }

  void ExpectTesterFields(const std::string& name, const std::string& status) {
    auto stored = Stored(name);
    ASSERT_TRUE(stored) << name;
    EXPECT_EQ((*stored)["status"], status);
    EXPECT_EQ((*stored)["remarks"], "греется");
    EXPECT_EQ((*stored)["proposals"], "радиатор");
  }
};

// With Kill::Statement the connection survives. The failed look-up must not clear the texts the
// row got from LoadDatabase, or the later UpdateRecord would overwrite remarks and proposals with
// blanks.
TEST_P(ServerCatalogueTest, FailedLookupKeepsTheTestersFieldsInTheRowAndTheRecord) {
  TestedBuild("a");
  StartRun();
  flashes_->LoadDatabase(model_);
  EXPECT_TRUE(ScanWithFailingLookup(Kill::Statement));
  ExpectTesterFields("a", "рабочая");

  // The row still holds the record's texts, so an edit of the status on the
  // same connection leaves the remarks and proposals as the testers wrote them.
  FlashRow& row = SelectDatabase("a");
  EXPECT_EQ(row.status, "рабочая");
  EXPECT_EQ(row.remarks, "греется");
  row.status = "брак";
  db_->UpdateRecord();
  ExpectTesterFields("a", "брак");
}

// No LoadDatabase after StartRun, so a has no row when its look-up fails. The scan must not invent
// one with untested defaults.
TEST_P(ServerCatalogueTest, FailedLookupOfABuildNewToTheRunAddsNoRow) {
  TestedBuild("a");
  StartRun();
  EXPECT_TRUE(ScanWithFailingLookup(Kill::Statement));
  EXPECT_EQ(tables_->RowCount(), 0u);
  flashes_->ApplyFolderView(kOrderNameAsc, "");
  EXPECT_TRUE(flashes_->FolderList().empty());
  ExpectTesterFields("a", "рабочая");

  // The next scan on the same connection succeeds and shows the tester's status.
  Scan();
  EXPECT_EQ(Shown(flashes_->FolderList(), "a")->status, "рабочая");
}

// Kill::Connection drops the station's connection. Each case after that must fail through
// RunGuarded with exactly one message and leave both records as they were.
TEST_P(ServerCatalogueTest, EveryStatementOnALostConnectionIsAnErrorThatChangesNothing) {
  TestedBuild("a");
  WriteBuild(Build("b.hex"), 2);
  Scan();
  flashes_->LoadDatabase(model_);
  EXPECT_TRUE(ScanWithFailingLookup(Kill::Connection));
  flashes_->ApplyDatabaseView(kOrderNameAsc, "");
  ASSERT_EQ(Names(flashes_->DatabaseList()), (std::vector<std::string>{"a", "b"}));

  const struct {
    const char* what;
    std::function<void()> action;
    std::function<void()> check;
  } cases[] = {
      {"edit",
       [&] {
         SelectDatabase("a").status = "брак";
         db_->UpdateRecord();
       },
       [&] { EXPECT_EQ(Shown(flashes_->DatabaseList(), "a")->status, "рабочая"); }},
      {"delete",
       [&] {
         SelectDatabase("b");
         db_->DeleteRecord();
       },
       [&] {
         // A failed delete keeps b listed and keeps it as the current row.
         EXPECT_EQ(Names(flashes_->DatabaseList()), (std::vector<std::string>{"a", "b"}));
         ASSERT_NE(tables_->Current(), nullptr);
         EXPECT_EQ(tables_->Current()->flash_name, "b");
       }},
      {"load", [&] { flashes_->LoadDatabase(model_); }, [] {}},
      {"scan", [&] { Scan(); }, [] {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScriptedStationUi ui;
    EXPECT_FALSE(RunGuarded(ui, c.action));
    EXPECT_EQ(ui.messages.size(), 1u);
    c.check();
  }
  ExpectTesterFields("a", "рабочая");
  EXPECT_TRUE(Stored("b"));
}

// The hook fires after two of three files. Another connection must already see a and b committed,
// and must update a within a one-second lock wait. Then the connection is killed at c's look-up.
TEST_P(ServerCatalogueTest, ScanCommitsEachRecordAtOnceAndLocksNothing) {
  for (const char* name : {"a.hex", "b.hex", "c.hex"}) WriteBuild(Build(name), 6);
  HookedUi ui;
  ui.at = 2;  // a and b stored, c next
  bool visible = false;
  std::string updateError;
  bool updated = false;
  std::unique_ptr<OtherStation> killer;
  ui.hook = [&] {
    // Another station sees both records and writes one without waiting.
    visible = Stored("a") && Stored("b");
    // innodb_lock_wait_timeout = 1 makes this UPDATE fail after about a second if the scan still
    // held a lock on a's row.
    updated = ServerExec(*server_,
                         "SET SESSION innodb_lock_wait_timeout = 1; UPDATE firmwares SET remarks = 'other' "
                         "WHERE nav_id = '" + model_ + "' AND flash_name = 'a'",
                         &updateError);
    // Then the scan's connection is lost at the look-up of c.
    killer = KillNext(*server_, "SELECT status", model_, Kill::Connection);
  };
  EXPECT_FALSE(RunGuarded(ui, [&] { flashes_->ScanFolder(model_, folder_, "*.*", &ui); }));
  std::string why;
  EXPECT_TRUE(killer && killer->Finish(&why)) << why;
  EXPECT_TRUE(visible);
  EXPECT_TRUE(updated) << updateError;

  // What was stored before the loss stays stored.
  ASSERT_TRUE(Stored("a"));
  EXPECT_EQ((*Stored("a"))["remarks"], "other");
  EXPECT_TRUE(Stored("b"));
  // c's look-up was the killed statement, so no record of c was made. The earlier commits survive
  // the loss.
  EXPECT_FALSE(Stored("c"));
}

// The other station inserts a in an open transaction and commits only when this station's INSERT
// for a arrives. The scan must then use that record instead of failing on the duplicate.
TEST_P(ServerCatalogueTest, RecordMadeByAnotherStationAfterTheLookUpIsTakenAsFound) {
  WriteBuild(Build("a.hex"), 1);
  HookedUi ui;
  OtherStation other(*server_);
  ui.hook = [&] {
    // The other station's record of a is not committed yet when this station
    // looks it up, and is committed while this station's insert waits for it.
    EXPECT_TRUE(other.Exec("START TRANSACTION; INSERT INTO firmwares (nav_id, flash_name, status, remarks) "
                           "VALUES ('" + model_ + "', 'a', 'рабочая', 'греется')"));
    // Arranges the COMMIT to run when the other connection sees this station's "INSERT INTO
    // firmwares" for model_.
    other.When("INSERT INTO firmwares", model_, "%", "COMMIT");
  };
  EXPECT_TRUE(RunGuarded(ui, [&] { flashes_->ScanFolder(model_, folder_, "*.*", &ui); }));
  std::string why;
  EXPECT_TRUE(other.Finish(&why)) << why;
  EXPECT_TRUE(ui.messages.empty());

  ASSERT_NE(Shown(flashes_->FolderList(), "a"), nullptr);
  const FlashRow& a = SelectFolder("a");
  EXPECT_EQ(a.status, "рабочая");
  EXPECT_EQ(a.remarks, "греется");
  auto stored = Stored("a");
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["remarks"], "греется");
  // The other station's insert gave no flash_file; this station's scan filled it in without
  // touching the other's status and remarks.
  EXPECT_EQ((*stored)["flash_file"], Build("a.hex").string());
}

// Two forked processes run kRounds scan-and-edit rounds each on their own connection. Neither may
// fail, and a must end with all three fields from the same edit.
TEST_P(ServerCatalogueTest, TwoStationsScanningAndEditingAtOnceNeitherFailsAndTheLastEditWinsWhole) {
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f"};
  for (unsigned i = 0; i < names.size(); ++i) WriteBuild(Build(names[i] + ".hex"), 20 + i);
  constexpr int kRounds = 15;
  // Used only as a start signal: no byte is ever written, and the children's reads return at end
  // of file once every write end is closed.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  // Each station is a process of its own with its own connection; both wait
  // for the pipe to close, then scan the folder and edit the record of a.
  auto station = [&](int id) -> pid_t {
    const pid_t pid = fork();
    // The parent gets the child's pid back at once; everything below runs only in the child.
    if (pid != 0) return pid;
    close(go[1]);
    char byte;
    // Blocks until the parent has forked both stations and closed its ends, so both start at about
    // the same time.
    [[maybe_unused]] auto got = read(go[0], &byte, 1);
    CatalogueTables tables;
    CDBFlashes db(tables);
    // Each station has its own local database file; only the server tables are shared.
    const fs::path local = scratch_.Path() / ("station" + std::to_string(id) + ".dat");
    if (!CreateLocalDatabase(local) || db.OpenLocalDatabase(local) != CDBFlashes::OpenResult::Opened ||
        !db.Connect(*server_)) {
      // _exit skips the test framework's and static destructors in the child. Exit code 2 means
      // setup failed, 1 a failed round, 0 success.
      _exit(2);
    }
    CFlashes flashes(tables, db);
    testing::ScriptedStationUi ui;
    for (int round = 0; round < kRounds; ++round) {
      // Mark "id-round", for example "2-14", is written into all three fields, so a mix of two
      // edits shows as different marks.
      const std::string mark = std::to_string(id) + "-" + std::to_string(round);
      const bool ok = RunGuarded(ui, [&] {
        flashes.ScanFolder(model_, folder_, "*.*", &ui);
        const ViewRow* shown = Shown(flashes.FolderList(), "a");
        // Thrown so that a missing row counts as a failed round through RunGuarded.
        if (!shown) throw DatabaseError("a is not listed");
        flashes.SelectFolderRow(shown->row);
        FlashRow& row = *tables.Current();
        row.status = "статус " + mark;
        row.remarks = "замечание " + mark;
        row.proposals = "предложение " + mark;
        db.UpdateRecord();
      });
      if (!ok) _exit(1);
    }
    _exit(0);
  };
  const pid_t first = station(1);
  const pid_t second = station(2);
  // Closing the parent's write end is what releases both children's reads.
  close(go[0]);
  close(go[1]);
  for (const pid_t pid : {first, second}) {
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "station " << pid << " status " << status;
  }

  // One record per build; a holds one station's last edit, all three fields of it.
  for (const auto& name : names) EXPECT_TRUE(Stored(name)) << name;
  auto a = Stored("a");
  ASSERT_TRUE(a);
  const std::string status = (*a)["status"];
  // rfind with position 0 only checks that status starts with "статус ".
  ASSERT_EQ(status.rfind("статус ", 0), 0u) << status;
  const std::string mark = status.substr(std::string("статус ").size());
  // Only a final round can be the last write: with kRounds 15 the mark must be "1-14" or "2-14".
  EXPECT_TRUE(mark == "1-" + std::to_string(kRounds - 1) || mark == "2-" + std::to_string(kRounds - 1)) << mark;
  EXPECT_EQ((*a)["remarks"], "замечание " + mark);
  EXPECT_EQ((*a)["proposals"], "предложение " + mark);
}

// A server of the test's own from scripts/test-mariadb, which the test stops
// and starts again on its port with its data; the shared test server goes on
// serving the tests that run beside it.
class PrivateServer {
 public:
  PrivateServer() {
    // The shared server's variables are dropped first: a start that failed
    // must give nothing, not the shared server, which the test would then
    // stop and remove under the tests that run beside it.
    const std::string command =
        std::string(
            "bash -c 'unset FWDESK_TEST_MYSQL_HOST FWDESK_TEST_MYSQL_PORT FWDESK_TEST_MYSQL_USER "
            "FWDESK_TEST_MYSQL_PASSWORD FWDESK_TEST_MYSQL_SOCKET FWDESK_TEST_MYSQL_DIR; "
            "exports=$(bash ") +
        FWDESK_TEST_MARIADB_SCRIPT +
        " start 2>/dev/null) && eval \"$exports\" && printf \"%s\\n%s\\n%s\\n%s\\n%s\" "
        "\"$FWDESK_TEST_MYSQL_PORT\" "
        "\"$FWDESK_TEST_MYSQL_USER\" \"$FWDESK_TEST_MYSQL_SOCKET\" \"$FWDESK_TEST_MYSQL_DIR\" "
        "\"$FWDESK_TEST_MYSQL_PASSWORD\"'";
    // Any failure below returns with dir_ still empty, so Started() is false and the destructor
    // stops nothing.
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return;
    std::string text;
    char buffer[256];
    // Reads the script's output to the end before pclose, which waits for the shell.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
    // A non-zero status from the shell, such as a failed start or eval, leaves the server unused.
    if (::pclose(out) != 0) return;
    std::vector<std::string> fields;
    std::size_t from = 0;
    // The printf gives port, user, socket and dir, each ended by a newline. The password comes
    // last with no newline, so it is taken as all the text that remains.
    for (int i = 0; i < 4; ++i) {
      const std::size_t at = text.find('\n', from);
      if (at == std::string::npos) return;
      fields.push_back(text.substr(from, at - from));
      from = at + 1;
    }
    // The host is fixed; only the port and socket come from the script.
    settings_.host = "127.0.0.1";
    settings_.port = static_cast<unsigned>(std::stoul(fields[0]));
    settings_.user = fields[1];
    settings_.socket = fields[2];
    dir_ = fields[3];
    settings_.password = text.substr(from);
  }
  // Stops the private server only if the constructor got its data directory.
  ~PrivateServer() {
    if (!dir_.empty()) Run("stop");
  }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  bool Started() const { return !dir_.empty(); }
  const ServerSettings& Settings() const { return settings_; }
  // "halt", "resume" or "restart"; false when the script failed.
  bool Run(const std::string& action) const {
    // The data directory is passed quoted, so the script acts on this test's own server and not
    // the shared one.
    const std::string command =
        std::string("bash '") + FWDESK_TEST_MARIADB_SCRIPT + "' " + action + " '" + dir_ + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
  }

 private:
  ServerSettings settings_;
  std::string dir_;
};

// The base SetUp first prepares the shared server. This SetUp then starts a private server, points
// server_ at it, creates the table there and starts a new run connected to it.
class ServerRestartTest : public ServerCatalogueTest {
 protected:
  void SetUp() override {
    ServerCatalogueTest::SetUp();
    // If the base skipped or failed fatally, no private server is started.
    if (IsSkipped() || HasFatalFailure()) return;
    own_ = std::make_unique<PrivateServer>();
    ASSERT_TRUE(own_->Started()) << "scripts/test-mariadb start failed";
    server_ = own_->Settings();
    std::string error;
    ASSERT_TRUE(ServerExec(*server_, ServerTableDefinition(), &error)) << error;
    StartRun();
  }
  // The base TearDown is not called: server_ names the private server, which own_.reset() stops.
  // flashes_ and db_ close their connection first.
  void TearDown() override {
    flashes_.reset();
    db_.reset();
    own_.reset();
  }
  bool ServerAction(const std::string& action) { return own_->Run(action); }

  // Every build of the folder has its record, each whole, and a's testers'
  // fields are as they were written; a reload lists them all.
  void ExpectConsistent(const std::vector<std::string>& names) {
    for (const auto& name : names) {
      auto stored = Stored(name);
      ASSERT_TRUE(stored) << name;
      EXPECT_EQ((*stored)["flash_file"], Build(name + ".hex").string());
      EXPECT_EQ((*stored)["info"], InfoOf(Build(name + ".hex")));
      EXPECT_EQ((*stored)["parameters"], ParametersOf(Build(name + ".hex")));
    }
    ExpectTesterFields("a", "рабочая");
    flashes_->LoadDatabase(model_);
    flashes_->ApplyDatabaseView(kOrderNameAsc, "");
    EXPECT_EQ(Names(flashes_->DatabaseList()), names);
  }

  std::unique_ptr<PrivateServer> own_;
};

TEST_P(ServerRestartTest, ServerRestartedDuringAScanIsReportedAndTheNextScanCompletesTheRecords) {
  TestedBuild("a");
  // Adds b, c, d and e ('b' + 0 to 'b' + 3), so with a there are five builds. The restart fires
  // after two are done.
  for (unsigned i = 0; i < 4; ++i) WriteBuild(Build(std::string(1, static_cast<char>('b' + i)) + ".hex"), 10 + i);
  HookedUi ui;
  ui.at = 2;
  bool restarted = false;
  ui.hook = [&] { restarted = ServerAction("restart"); };
  EXPECT_FALSE(RunGuarded(ui, [&] { flashes_->ScanFolder(model_, folder_, "*.*", &ui); }));
  ASSERT_TRUE(restarted);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].icon, Icon::Error);
  EXPECT_FALSE(ui.messages[0].text.empty());

  // The station's connection went with the server; its next run connects anew.
  StartRun();
  testing::ScriptedStationUi again;
  EXPECT_TRUE(RunGuarded(again, [&] { flashes_->ScanFolder(model_, folder_, "*.*", &again); }))
      << (again.messages.empty() ? "" : again.messages[0].text);
  ExpectConsistent({"a", "b", "c", "d", "e"});
}

// With the server halted, an edit through the database list must fail with one message. After
// resume, the records must be as before, and the same edit from a new run must go through whole.
TEST_P(ServerRestartTest, EditWhileTheServerIsAwayIsReportedAndChangesNothing) {
  TestedBuild("a");
  WriteBuild(Build("b.hex"), 2);
  Scan();
  flashes_->LoadDatabase(model_);
  ASSERT_TRUE(ServerAction("halt"));
  testing::ScriptedStationUi ui;
  EXPECT_FALSE(RunGuarded(ui, [&] {
    FlashRow& row = SelectDatabase("a");
    row.status = "брак";
    row.remarks = "не греется";
    db_->UpdateRecord();
  }));
  EXPECT_EQ(ui.messages.size(), 1u);
  ASSERT_TRUE(ServerAction("resume"));
  // A new run makes a new connection; ExpectConsistent also reloads the database list that the
  // edit below selects from.
  StartRun();
  ExpectConsistent({"a", "b"});

  // Once the server is back, the same edit from a new run goes through whole.
  testing::ScriptedStationUi after;
  EXPECT_TRUE(RunGuarded(after, [&] {
    FlashRow& row = SelectDatabase("a");
    row.status = "брак";
    row.remarks = "не греется";
    db_->UpdateRecord();
  }));
  auto stored = Stored("a");
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["status"], "брак");
  EXPECT_EQ((*stored)["remarks"], "не греется");
  // Proposals were not edited, so they keep the tester's earlier value.
  EXPECT_EQ((*stored)["proposals"], "радиатор");
}

// The restart and server-failure suites run only against the server; the shared catalogue suite
// runs once per engine, named "Local" and "Server".
INSTANTIATE_TEST_SUITE_P(Engines, ServerRestartTest, ::testing::Values(Engine::Server),
                         [](const auto&) { return "Server"; });

INSTANTIATE_TEST_SUITE_P(Engines, ServerCatalogueTest, ::testing::Values(Engine::Server),
                         [](const auto&) { return "Server"; });

INSTANTIATE_TEST_SUITE_P(Engines, CatalogueTest, ::testing::Values(Engine::Local, Engine::Server),
                         [](const auto& instance) { return instance.param == Engine::Local ? "Local" : "Server"; });

}  // namespace
}  // namespace fwdesk
