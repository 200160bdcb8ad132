// Opening the local database, engine errors, and a server that cannot be reached.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "common/ini_file.h"
#include "common/text.h"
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

// Three files are prepared: a fresh database, plain text, and a database with table view_dr
// dropped. Each path, plus a name that does not exist and the folder itself, must give its listed
// OpenResult. A directory counts as Missing. A real file that is not a complete station database
// counts as Unreadable.
TEST(LocalDatabaseTest, OpenTellsMissingFromUnreadable) {
  ScratchFolder folder("open");
  const fs::path good = folder.Path() / "firmware_db.dat";
  ASSERT_TRUE(CreateLocalDatabase(good));
  const fs::path text = folder.Path() / "text.dat";
  // Plain text with no database structure, expected below to be reported as Unreadable, the same
  // as the database that lacks a table.
  std::ofstream(text) << "this is no database, just some text that is long enough to be read\n";
  const fs::path partial = folder.Path() / "partial.dat";
  ASSERT_TRUE(CreateLocalDatabase(partial));
  // Dropping one table leaves a valid SQLite file with an incomplete schema. Its case therefore
  // checks that opening verifies the tables, not only the file format.
  ASSERT_TRUE(LocalExec(partial, "DROP TABLE view_dr"));

  // A fresh CatalogueTables and CDBFlashes are made for each case, so an open that fails cannot
  // colour the next case.
  const struct {
    fs::path path;
    CDBFlashes::OpenResult result;
  } cases[] = {
      {good, CDBFlashes::OpenResult::Opened},
      {folder.Path() / "missing.dat", CDBFlashes::OpenResult::Missing},
      {folder.Path(), CDBFlashes::OpenResult::Missing},
      {text, CDBFlashes::OpenResult::Unreadable},
      {partial, CDBFlashes::OpenResult::Unreadable},
  };
  for (const auto& c : cases) {
    CatalogueTables tables;
    CDBFlashes db(tables);
    EXPECT_EQ(db.OpenLocalDatabase(c.path), c.result) << c.path;
    // LocalOpen must agree with the result: true after Opened, false after Missing or Unreadable.
    EXPECT_EQ(db.LocalOpen(), c.result == CDBFlashes::OpenResult::Opened) << c.path;
  }
  EXPECT_FALSE(fs::exists(folder.Path() / "missing.dat"));  // never created by opening
}

// The row inserted after the first creation must survive a second CreateLocalDatabase with its
// status intact, so creating over an existing file does not reset it.
TEST(LocalDatabaseTest, CreatingKeepsAnExistingDatabase) {
  ScratchFolder folder("create");
  const fs::path file = folder.Path() / "firmware_db.dat";
  ASSERT_TRUE(CreateLocalDatabase(file));
  ASSERT_TRUE(LocalExec(file,
                        "INSERT INTO firmwares (nav_id, flash_name, status) VALUES ('Q47', 'kept', 'рабочая')"));
  ASSERT_TRUE(CreateLocalDatabase(file));
  auto record = LocalRecord(file, "Q47", "kept");
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["status"], "рабочая");
}

// CFlashes is built while the database is whole. A separate connection then drops firmwares, so
// every later query fails inside the engine rather than at open.
TEST(LocalDatabaseTest, EngineErrorStopsTheOperationAndIsShownWithItsMessage) {
  ScratchFolder folder("engine");
  const fs::path file = folder.Path() / "firmware_db.dat";
  const fs::path builds = folder.Path() / "builds";
  fs::create_directories(builds);
  WriteBuild(builds / "a.hex", 1);
  ASSERT_TRUE(CreateLocalDatabase(file));

  CatalogueTables tables;
  CDBFlashes db(tables);
  ASSERT_EQ(db.OpenLocalDatabase(file), CDBFlashes::OpenResult::Opened);
  CFlashes flashes(tables, db);
  // Another program damages the file while the station runs.
  ASSERT_TRUE(LocalExec(file, "DROP TABLE firmwares"));

  testing::ScriptedStationUi ui;
  // RunGuarded catches the failure raised inside ScanFolder and returns false instead of letting
  // it escape the test.
  EXPECT_FALSE(RunGuarded(ui, [&] { flashes.ScanFolder("Q47", builds, "*.*"); }));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, kAppTitle);
  EXPECT_EQ(ui.messages[0].icon, Icon::Error);
  // The engine's own text must reach the user, so the message has to name the table the engine
  // could not find.
  EXPECT_NE(ui.messages[0].text.find("firmwares"), std::string::npos) << ui.messages[0].text;
  // The scan stops at the error, so no row reaches the folder list.
  EXPECT_TRUE(flashes.FolderList().empty());

  // LoadDatabase fails the same way, and each guarded failure adds exactly one message.
  EXPECT_FALSE(RunGuarded(ui, [&] { flashes.LoadDatabase("Q47"); }));
  EXPECT_EQ(ui.messages.size(), 2u);
  // A body that throws nothing returns true and shows nothing, so the count stays at 2.
  EXPECT_TRUE(RunGuarded(ui, [] {}));
  EXPECT_EQ(ui.messages.size(), 2u);
}

// Three .hex builds and one readme.txt are scanned with the mask *.hex. Progress must run from (0,
// 3) to (3, 3), so the total counts only the matching files.
TEST(LocalDatabaseTest, ScanReportsProgressOverTheMatchingFiles) {
  ScratchFolder folder("progress");
  const fs::path file = folder.Path() / "firmware_db.dat";
  const fs::path builds = folder.Path() / "builds";
  fs::create_directories(builds);
  for (int i = 0; i < 3; ++i) WriteBuild(builds / ("fw" + std::to_string(i) + ".hex"), 1);
  // This file does not match *.hex, so it must not raise the total above 3.
  std::ofstream(builds / "readme.txt") << "x";
  ASSERT_TRUE(CreateLocalDatabase(file));
  CatalogueTables tables;
  CDBFlashes db(tables);
  ASSERT_EQ(db.OpenLocalDatabase(file), CDBFlashes::OpenResult::Opened);
  CFlashes flashes(tables, db);
  testing::ScriptedStationUi ui;
  // Passing &ui gives ScanFolder somewhere to report progress. ScriptedStationUi records each
  // report as a (done, total) pair in ui.progress.
  flashes.ScanFolder("Q47", builds, "*.hex", &ui);
  EXPECT_EQ(ui.progress.front(), (std::pair<std::size_t, std::size_t>{0, 3}));
  EXPECT_EQ(ui.progress.back(), (std::pair<std::size_t, std::size_t>{3, 3}));
  EXPECT_EQ(flashes.FolderList().size(), 3u);
}

TEST(LocalDatabaseTest, SelectingOutsideAListChangesNothing) {
  ScratchFolder folder("select");
  const fs::path file = folder.Path() / "firmware_db.dat";
  const fs::path builds = folder.Path() / "builds";
  fs::create_directories(builds);
  WriteBuild(builds / "a.hex", 1);
  WriteBuild(builds / "b.hex", 2);
  ASSERT_TRUE(CreateLocalDatabase(file));
  CatalogueTables tables;
  CDBFlashes db(tables);
  ASSERT_EQ(db.OpenLocalDatabase(file), CDBFlashes::OpenResult::Opened);
  CFlashes flashes(tables, db);

  // Nothing has been loaded from the database yet, so row 0 is out of range. The call must neither
  // crash nor set a current record.
  flashes.SelectDatabaseRow(0);  // empty database list
  flashes.ScanFolder("Q47", builds, "*.*");
  // Of the two scanned builds, row 1 is expected to be build b. Its record becomes the current
  // one.
  flashes.SelectFolderRow(1);
  ASSERT_NE(tables.Current(), nullptr);
  EXPECT_EQ(tables.Current()->flash_name, "b");
  // The values -1, 2 (one past the last row) and 100 are all out of range, so each leaves the
  // current record on b.
  for (int r : {-1, 2, 100}) {
    flashes.SelectFolderRow(r);
    EXPECT_EQ(tables.Current()->flash_name, "b") << r;
  }
  // The database list is still empty, so row 0 there is still out of range and the folder
  // selection stays current.
  flashes.SelectDatabaseRow(0);
  EXPECT_EQ(tables.Current()->flash_name, "b");
}

// The local file is opened first, so the only failure left is the server. Port 1 on loopback
// refuses the connection, Connect returns false, and LastServerError carries the reason.
TEST(ServerDatabaseTest, UnreachableServerFailsToConnectAndTheLocalFileStaysInUse) {
  ScratchFolder folder("noserver");
  const fs::path file = folder.Path() / "firmware_db.dat";
  ASSERT_TRUE(CreateLocalDatabase(file));
  CatalogueTables tables;
  CDBFlashes db(tables);
  ASSERT_EQ(db.OpenLocalDatabase(file), CDBFlashes::OpenResult::Opened);
  ServerSettings nowhere;
  nowhere.host = "127.0.0.1";
  nowhere.port = 1;  // nothing listens there
  EXPECT_FALSE(db.Connect(nowhere));
  EXPECT_FALSE(db.Connected());
  EXPECT_FALSE(db.LastServerError().empty());
}

}  // namespace
}  // namespace fwdesk

namespace fwdesk {
namespace {

namespace fs = std::filesystem;
using namespace testsupport;

// OpenStationDatabases is run four ways. A good local file with no server section starts silently.
// A folder with no file, a folder holding text, and a reachable-looking but dead server each stop
// the start with one error box. Its text is compared whole.
TEST(StationStartTest, DatabaseFailuresShowTheirMessageAndStopTheStart) {
  ScratchFolder folder("start");
  const fs::path good = folder.Path() / "good";
  const fs::path broken = folder.Path() / "broken";
  const fs::path none = folder.Path() / "none";
  // Each program folder has its own situation: good gets a fresh database, broken gets text, none
  // stays empty.
  for (const auto& dir : {good, broken, none}) fs::create_directories(dir);
  ASSERT_TRUE(CreateLocalDatabase(good / kLocalDatabaseName));
  std::ofstream(broken / kLocalDatabaseName) << "garbage, not a database file at all, long enough to be read\n";
  const fs::path ini = folder.Path() / "fwdesk.ini";
  // A [mysql] section with CRLF line ends points at loopback port 1, where the connection is
  // refused as in the test above.
  std::ofstream(ini) << "[mysql]\r\nhost=127.0.0.1\r\nport=1\r\n";
  const auto withServer = common::IniFile::Load(ini, common::CodePage::Cp1251);
  // An IniFile built on a path that does not exist serves as settings with no [mysql] section, so
  // only the local file is opened.
  const common::IniFile withoutServer(folder.Path() / "missing.ini", common::CodePage::Cp1251);

  const struct {
    fs::path program;
    const common::IniFile* settings;
    bool started;
    std::string message;
  } cases[] = {
      {good, &withoutServer, true, ""},
      {none, &withoutServer, false, kMissingDatabaseMessage},
      {broken, &withoutServer, false,
       std::string(kOpenDatabaseMessage) + "\nПапка " + broken.string() + ": file is not a database."},
      {good, &withServer, false, kServerConnectMessage},
  };
  for (const auto& c : cases) {
    CatalogueTables tables;
    CDBFlashes db(tables);
    testing::ScriptedStationUi ui;
    EXPECT_EQ(OpenStationDatabases(db, c.program, *c.settings, ui), c.started) << c.message;
    // No case ends connected. The silent case has no server section, and the server case fails to
    // connect.
    EXPECT_FALSE(db.Connected());
    // An empty expected message means the start must show nothing at all.
    if (c.message.empty()) {
      EXPECT_TRUE(ui.messages.empty());
      continue;
    }
    ASSERT_EQ(ui.messages.size(), 1u) << c.message;
    EXPECT_EQ(ui.messages[0].text, c.message);
    EXPECT_EQ(ui.messages[0].caption, kAppTitle);
    EXPECT_EQ(ui.messages[0].icon, Icon::Error);
  }
}

// Reads the whole file in binary mode, so before/after comparisons see every byte unchanged.
std::string FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `body` in a child process and gives what it wrote to its pipe.
std::string InChild(const std::function<std::string()>& body) {
  // The child writes its result into fds[1] and the parent reads fds[0].
  int fds[2];
  // This text matches no expected message, so the comparing EXPECT fails and shows it.
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  // The child runs the body once, writes its whole result and ends with _exit. Without _exit it
  // would return into the test as a second copy and go on running it.
  if (pid == 0) {
    close(fds[0]);
    const std::string out = body();
    [[maybe_unused]] auto written = write(fds[1], out.data(), out.size());
    _exit(0);
  }
  // The parent must close its own write end. Otherwise read never sees end-of-file, even after the
  // child exits.
  close(fds[1]);
  std::string out;
  char buffer[256];
  // Reads until end-of-file, which arrives when the child's write end closes at its exit.
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  // Reaps the child so no zombie is left. Its exit status is not needed because the result is the
  // text.
  waitpid(pid, nullptr, 0);
  return out;
}

// Another process that holds an exclusive lock on a database file for as
// long as this object lives.
class LockingProcess {
 public:
  // The ready pipe carries one byte telling whether the lock was taken. The release pipe is never
  // written: the child blocks reading it until the parent closes the write end, which gives
  // end-of-file.
  explicit LockingProcess(const fs::path& file) {
    int ready[2];
    // If a pipe cannot be made, no child is started and locked_ stays false, so the caller's
    // ASSERT on Locked fails instead of waiting.
    if (pipe(ready) != 0 || pipe(release_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release_[1]);
      sqlite3* db = nullptr;
      // BEGIN EXCLUSIVE keeps an exclusive SQLite lock until the transaction ends. The child never
      // commits, so other connections see the database as locked while it lives.
      const bool locked = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                          sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
      [[maybe_unused]] auto written = write(ready[1], locked ? "1" : "0", 1);
      char byte;
      [[maybe_unused]] auto got = read(release_[0], &byte, 1);  // ends when the parent closes its end
      // The lock ends with the process, because the transaction is never committed or closed.
      _exit(0);
    }
    close(ready[1]);
    close(release_[0]);
    char byte = '0';
    // The parent blocks here for the byte, so the constructor returns only once the child has
    // taken the lock or given up. The test's open therefore always comes after.
    locked_ = read(ready[0], &byte, 1) == 1 && byte == '1';
    close(ready[0]);
  }
  // Closing the write end wakes the child. Waiting for it means the lock is gone by the time the
  // destructor returns.
  ~LockingProcess() {
    close(release_[1]);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  LockingProcess(const LockingProcess&) = delete;
  LockingProcess& operator=(const LockingProcess&) = delete;
  bool Locked() const { return locked_; }

 private:
  // Stays -1 unless fork ran, so the destructor waits only for a real child.
  pid_t pid_ = -1;
  // release_[1] is the parent's write end, and closing it is the release signal.
  int release_[2] = {-1, -1};
  bool locked_ = false;
};

// The local file is made unusable four ways. Each time the station opens in a child process and
// must refuse with the open message, folder and reason. Afterwards the file must be byte-for-byte
// the same, and the folder must hold nothing but it.
TEST(StationStartTest, UnusableLocalFileShowsTheOpenMessageAndIsLeftAsItWas) {
  enum class Trouble { ReadOnly, ReadOnlyFolder, Locked, NotADatabase };
  // The message says, after its first line, the folder and why.
  const struct {
    const char* what;
    Trouble trouble;
    const char* reason;
  } cases[] = {
      {"read-only", Trouble::ReadOnly, "файл помечен только для чтения"},
      {"folder without write permission", Trouble::ReadOnlyFolder, "нет прав на запись в папку"},
      {"locked by another process", Trouble::Locked, "database is locked"},
      {"not a database", Trouble::NotADatabase, "file is not a database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder("unusable");
    const fs::path file = folder.Path() / kLocalDatabaseName;
    if (c.trouble == Trouble::NotADatabase) {
      // The text starts like a SQLite header but holds no database, so the engine reports that the
      // file is not a database.
      std::ofstream(file) << "SQLite format 3 is what this text claims, yet it holds no database at all\n";
    } else {
      ASSERT_TRUE(CreateLocalDatabase(file));
      // Rows in the catalogue tables, which an opening station empties.
      ASSERT_TRUE(LocalExec(file,
                            "INSERT INTO firmwares (nav_id, flash_name, remarks) VALUES ('Q47', 'a', 'греется');"
                            "INSERT INTO list (nav_id, flash_name) VALUES ('Q47', 'a');"));
    }
    // The lock lives until reset, after the child has tried to open, so the station meets a locked
    // file throughout.
    std::unique_ptr<LockingProcess> lock;
    if (c.trouble == Trouble::Locked) {
      lock = std::make_unique<LockingProcess>(file);
      ASSERT_TRUE(lock->Locked());
    }
    if (c.trouble == Trouble::ReadOnly) {
      // The folder keeps owner write, so only the file itself is read-only and the reason names
      // the file.
      fs::permissions(folder.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
      fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    if (c.trouble == Trouble::ReadOnlyFolder) {
      // The file may be written, the folder (for the journal) may not.
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
                                fs::perms::others_write);
      // The folder loses write permission for everyone, so SQLite cannot create a journal beside
      // the file.
      fs::permissions(folder.Path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
    }
    // Taken after permissions are set but before the station opens, and compared once the child is
    // done.
    const std::string before = FileBytes(file);
    // These two cases rely on permission checks, which the superuser skips.
    const bool readOnly = c.trouble == Trouble::ReadOnly || c.trouble == Trouble::ReadOnlyFolder;
    // The station runs in a process of its own; for the read-only file and
    // folder it is a user without write permission (the superuser may write
    // anything).
    const std::string shown = InChild([&]() -> std::string {
      // When running as the superuser, the child switches to a fixed unprivileged group and user.
      // Group comes first because a process that has given up root by setuid can no longer change
      // its group.
      if (readOnly && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return "setuid failed";
      CatalogueTables tables;
      CDBFlashes db(tables);
      testing::ScriptedStationUi ui;
      const common::IniFile noServer(folder.Path() / "missing.ini", common::CodePage::Cp1251);
      // Starting, or any count of messages other than one, is returned as text, so the EXPECT
      // below shows what happened.
      if (OpenStationDatabases(db, folder.Path(), noServer, ui)) return "started";
      return ui.messages.size() == 1u ? ui.messages[0].text : "messages: " + std::to_string(ui.messages.size());
    });
    EXPECT_EQ(shown, std::string(kOpenDatabaseMessage) + "\nПапка " + folder.Path().string() + ": " + c.reason + ".");
    // Ends the locking child before the checks, so its transaction no longer holds the file.
    lock.reset();
    // Gives the owner back full rights, so the directory can be listed and ScratchFolder can
    // remove it.
    fs::permissions(folder.Path(), fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(FileBytes(file), before);
    // Exactly one entry must remain: no journal or temporary file left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1)
        << "a journal or other file was left beside the database";
  }
}

// Runs only against a configured MariaDB test server. Under CI a missing server is a failure
// rather than a skip. The [mysql] section written here must make the start connect with no
// messages.
TEST(StationStartTest, MysqlSectionSelectsTheServer) {
  const auto server = TestServerSettings();
  if (!server) {
    if (RunningInCi()) FAIL() << "CI run without the MariaDB test server (FWDESK_TEST_MYSQL_*)";
    GTEST_SKIP() << "no MariaDB test server: run `eval \"$(scripts/test-mariadb start)\"` first";
  }
  ScratchFolder folder("startserver");
  ASSERT_TRUE(CreateLocalDatabase(folder.Path() / kLocalDatabaseName));
  common::IniFile ini(folder.Path() / "fwdesk.ini", common::CodePage::Cp1251);
  ini.WriteString("mysql", "host", server->host);
  // The ini file is read as Cp1251, so user and password are converted from UTF-8 before writing.
  ini.WriteString("mysql", "user", common::Utf8ToCp1251(server->user));
  ini.WriteString("mysql", "pswd", common::Utf8ToCp1251(server->password));
  ini.WriteInt("mysql", "port", server->port);
  CatalogueTables tables;
  CDBFlashes db(tables);
  testing::ScriptedStationUi ui;
  EXPECT_TRUE(OpenStationDatabases(db, folder.Path(), ini, ui));
  EXPECT_TRUE(db.Connected()) << db.LastServerError();
  EXPECT_TRUE(ui.messages.empty());
}

}  // namespace
}  // namespace fwdesk
