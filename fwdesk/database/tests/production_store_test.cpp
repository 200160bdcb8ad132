// The station's production store on both engines: serial numbers handed out
// once each, also to two processes at once, programming runs written and read
// back, a database of the current release gaining the tables with its rows
// untouched, and the CSV export.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fwdesk/database/production_store.h"
#include "fwdesk/database/tests/test_support.h"

namespace fwdesk {
namespace {

using namespace std::chrono;
using testsupport::ScratchFolder;
using testsupport::UniqueName;

// Each ProductionStoreTest runs once per engine.
enum class Engine { Local, Server };

class ProductionStoreTest : public ::testing::TestWithParam<Engine> {
 protected:
  // The server case needs the test server from the environment. It fails under CI and is skipped
  // elsewhere. The local case first creates the station file.
  void SetUp() override {
    if (GetParam() == Engine::Server) {
      server_ = testsupport::TestServerSettings();
      if (!server_) {
        if (testsupport::RunningInCi()) FAIL() << "CI run without the MariaDB test server (FWDESK_TEST_MYSQL_*)";
        GTEST_SKIP() << "no MariaDB test server: run `eval \"$(scripts/test-mariadb start)\"` first";
      }
    } else {
      ASSERT_TRUE(CreateLocalDatabase(Database()));
    }
    store_ = Open();
    ASSERT_TRUE(store_) << error_;
  }

  std::filesystem::path Database() const { return folder_.Path() / kLocalDatabaseName; }

  // A store of its own, as another station or process has.
  std::unique_ptr<ProductionStore> Open() {
    return GetParam() == Engine::Server ? ConnectServerProductionStore(*server_, error_)
                                        : OpenLocalProductionStore(Database(), error_);
  }

  // Fixed values include quotes in apn and Cyrillic in operatorName, so a round trip checks text
  // survives. serialKey and stationHost are unique to this test.
  RunFields Fields(const std::string& build, std::optional<int64_t> serial) {
    RunFields f;
    f.navId = "NAV";
    f.buildName = build;
    f.buildCrc32 = 0xCBF43926u;
    f.ipAddress = "10.1.2.3";
    f.port = 5000;
    f.telephone = "+79001234567";
    f.apn = "internet \"fast\"";
    f.parameters = "ip=10.1.2.3;port=5000";
    f.serialKey = key_;
    f.serial = serial;
    f.stationHost = host_;
    f.operatorName = "Иванов";
    return f;
  }

  ScratchFolder folder_{"production"};
  std::optional<ServerSettings> server_;
  std::string error_;
  std::unique_ptr<ProductionStore> store_;
  // Keys of this test alone: the server is shared with the other tests.
  const std::string key_ = UniqueName("serial");
  const std::string host_ = UniqueName("station");
};

// The walk goes: a new key has no next number. Allocating with 100 gives 100. Allocating with 7
// gives 101, so the start value is ignored once the key exists. Setting the next number to 50 lies
// below the highest used, 101. Refuse reports that and changes nothing, while Allow applies it.
// Setting 500 lies above, so even Refuse applies it.
TEST_P(ProductionStoreTest, EachNumberOnceAndARepeatOnlyWhenAgreed) {
  EXPECT_EQ(store_->PeekSerial(key_), std::nullopt);
  EXPECT_EQ(store_->AllocateSerial(key_, 100), 100);
  EXPECT_EQ(store_->AllocateSerial(key_, 7), 101) << "the first number counts only for a new key";
  EXPECT_EQ(store_->PeekSerial(key_), 102);
  EXPECT_EQ(store_->HighestUsedSerial(key_), 101);

  SerialChange refused = store_->SetNextSerial(key_, 50, SerialReuse::Refuse);
  EXPECT_FALSE(refused.applied);
  EXPECT_EQ(refused.highestUsed, 101);
  EXPECT_EQ(store_->PeekSerial(key_), 102);
  EXPECT_TRUE(store_->SetNextSerial(key_, 50, SerialReuse::Allow).applied);
  EXPECT_EQ(store_->AllocateSerial(key_, 0), 50);
  EXPECT_TRUE(store_->SetNextSerial(key_, 500, SerialReuse::Refuse).applied);
  EXPECT_EQ(store_->AllocateSerial(key_, 0), 500);
}

// The clock is fixed at noon of one day and moved 30 s between runs: a good run, a failed run, and
// one left running. History must come back newest first, with the first run's fields exactly as
// written.
TEST_P(ProductionStoreTest, RunsAreKeptAndReadBackNewestFirst) {
  const std::string build = UniqueName("build") + ".hex";
  const year_month_day day = 2026y / June / 15;
  sys_seconds now = LocalDayStart(day) + hours(12);
  store_->SetClock([&now] { return now; });
  const int64_t first = store_->StartRun(Fields(build, 1));
  store_->FinishRun(first, 0, RunOutcome::Good, "", R"({"serial":1,"outcome":"good"})");
  now += seconds(30);
  const int64_t second = store_->StartRun(Fields(build, 2));
  store_->FinishRun(second, 1, RunOutcome::Failed, "Connection error", "");
  now += seconds(30);
  const int64_t third = store_->StartRun(Fields(build, 3));  // Volmar still at work

  const std::vector<ProgrammingRun> history = store_->BuildHistory("NAV", build);
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].id, third);
  EXPECT_EQ(history[0].outcome, RunOutcome::Running);
  EXPECT_EQ(history[1].id, second);
  EXPECT_EQ(history[1].outcome, RunOutcome::Failed);
  EXPECT_EQ(history[1].exitStatus, 1);
  EXPECT_EQ(history[1].error, "Connection error");
  EXPECT_EQ(history[2].fields, Fields(build, 1)) << "every field as it was written";
  EXPECT_EQ(history[2].volmarRecord, R"({"serial":1,"outcome":"good"})");
  // The clock does not move between StartRun and FinishRun, so both times are equal.
  EXPECT_EQ(history[2].finished, history[2].started);
  // One run of each outcome, so the counts are {1, 1, 1}. The next day has none.
  EXPECT_EQ(store_->BuildCounts("NAV", build), (RunCounts{1, 1, 1}));
  EXPECT_EQ(store_->DayTotals(host_, day), (RunCounts{1, 1, 1}));
  EXPECT_EQ(store_->DayTotals(host_, 2026y / June / 16), (RunCounts{}));
  // No serial was allocated, yet the serials 1 to 3 recorded in runs make 3 the highest used.
  EXPECT_EQ(store_->HighestUsedSerial(key_), 3) << "numbers recorded in runs count as used";

  // Finishing a run twice, or a run id that does not exist, throws DatabaseError.
  EXPECT_THROW(store_->FinishRun(first, 0, RunOutcome::Good, "", ""), DatabaseError);
  EXPECT_THROW(store_->FinishRun(-5, 0, RunOutcome::Good, "", ""), DatabaseError);
}

// Two processes, each with its own connection, take numbers at the same
// time: every number is handed out once, and none is lost.
TEST_P(ProductionStoreTest, TwoProcessesAtOnceNeverShareANumber) {
  constexpr int kEach = 200;
  // The key is created at 1000 before forking, so the children share numbers from 1001 on: 2 × 200
  // gives 1001 to 1400.
  ASSERT_EQ(store_->AllocateSerial(key_, 1000), 1000);
  // The parent's store is closed before forking, so no child inherits its connection.
  store_.reset();
  std::vector<std::filesystem::path> lists;
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    lists.push_back(folder_.Path() / ("numbers" + std::to_string(child)));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Each child opens its own store and writes one number per line. Exit 2 means it could not
    // open, and exit 3 means an exception, after writing an error line.
    if (pid == 0) {
      std::string error;
      auto store = Open();
      FILE* out = std::fopen(lists.back().c_str(), "w");
      if (!store || !out) ::_exit(2);
      try {
        for (int i = 0; i < kEach; ++i) std::fprintf(out, "%lld\n", static_cast<long long>(store->AllocateSerial(key_, 0)));
      } catch (const std::exception& e) {
        std::fprintf(out, "error %s\n", e.what());
        std::fclose(out);
        ::_exit(3);
      }
      std::fclose(out);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::set<long long> numbers;
  for (const auto& list : lists) {
    FILE* in = std::fopen(list.c_str(), "r");
    ASSERT_NE(in, nullptr);
    long long n = 0;
    int count = 0;
    while (std::fscanf(in, "%lld", &n) == 1) {
      // insert returns false for a number already seen, so any duplicate fails here.
      EXPECT_TRUE(numbers.insert(n).second) << n << " handed out twice";
      ++count;
    }
    std::fclose(in);
    EXPECT_EQ(count, kEach) << list;
  }
  ASSERT_EQ(numbers.size(), 2u * kEach);
  EXPECT_EQ(*numbers.begin(), 1001);
  // Smallest 1001 and largest 1400 with 400 distinct numbers means the sequence has no gap.
  EXPECT_EQ(*numbers.rbegin(), 1000 + 2 * kEach) << "no number lost between them";
}

// The name generator gives the instances the suffixes Local and Server.
INSTANTIATE_TEST_SUITE_P(Engines, ProductionStoreTest, ::testing::Values(Engine::Local, Engine::Server),
                         [](const auto& engine) { return engine.param == Engine::Local ? "Local" : "Server"; });

// All the rows of a table, for comparing before and after.
std::vector<std::string> Rows(const std::filesystem::path& database, const std::string& table) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  // Opens read-only, and each row becomes its values joined with "|", with NULL written out. A
  // file that cannot be opened gives an empty list.
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, ("SELECT * FROM " + table + " ORDER BY rowid").c_str(),
        [](void* out, int n, char** values, char**) {
          std::string row;
          for (int i = 0; i < n; ++i) row += std::string(values[i] ? values[i] : "NULL") + "|";
          static_cast<std::vector<std::string>*>(out)->push_back(row);
          return 0;
        },
        &rows, nullptr);
  }
  sqlite3_close(db);
  return rows;
}

// A station file made by the release before gains the new tables at the
// first start; its catalogue keeps every row as it was.
TEST(ProductionStoreUpgrade, AnOlderStationFileGainsTheTablesAndKeepsItsRows) {
  ScratchFolder folder("upgrade");
  const auto file = folder.Path() / kLocalDatabaseName;
  ASSERT_TRUE(CreateLocalDatabase(file));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // The first INSERT gives all ten columns by position, so the catalogue row is full.
  ASSERT_EQ(sqlite3_exec(db,
                         "INSERT INTO firmwares VALUES ('NAV', 'a.hex', '/b/a.hex', '2026-12-01', 'годная', "
                         "'', '', '', 'v1', 'ip=1');"
                         "INSERT INTO list (nav_id, flash_name) VALUES ('NAV', 'a.hex');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const auto firmwares = Rows(file, "firmwares");
  const auto list = Rows(file, "list");
  ASSERT_EQ(firmwares.size(), 1u);

  std::string error;
  // The first open adds the tables and allocates 1 for key NAV. The second finds the tables and
  // continues with 2.
  for (int start = 0; start < 2; ++start) {  // the second start finds the tables there
    auto store = OpenLocalProductionStore(file, error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(store->AllocateSerial("NAV", 1), 1 + start);
  }
  EXPECT_EQ(Rows(file, "firmwares"), firmwares);
  EXPECT_EQ(Rows(file, "list"), list);
  // Opening a path that does not exist fails without creating the file.
  EXPECT_FALSE(OpenLocalProductionStore(folder.Path() / "missing.dat", error)) << "the file is never made here";
}

// The export must start with the byte-order mark and end its header and rows with CRLF. Each field
// is quoted with inner quotes doubled, and a newline and a semicolon stay inside their quoted
// field.
TEST(ProductionCsv, OpensInASpreadsheetAsItIs) {
  ProgrammingRun run;
  run.fields.buildName = "a \"quoted\" build.hex";
  run.fields.serial = 42;
  run.outcome = RunOutcome::Failed;
  run.error = "Ошибка связи;\nвторая строка";
  const std::string csv = RunsCsv({run});
  ASSERT_GE(csv.size(), 3u);
  EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF") << "UTF-8 with a byte-order mark";
  const size_t headerEnd = csv.find("\r\n");
  ASSERT_NE(headerEnd, std::string::npos);
  const std::string row = csv.substr(headerEnd + 2);
  EXPECT_NE(row.find("\"a \"\"quoted\"\" build.hex\""), std::string::npos) << row;
  // The numeric serial is quoted like text.
  EXPECT_NE(row.find("\"42\""), std::string::npos) << row;
  EXPECT_NE(row.find("\"Ошибка связи;\nвторая строка\""), std::string::npos) << row;
  EXPECT_EQ(row.substr(row.size() - 2), "\r\n");
}

}  // namespace
}  // namespace fwdesk
