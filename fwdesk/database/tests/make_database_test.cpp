// fwdesk_makedb, the real executable, run in a scratch folder.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fwdesk/database/db_flashes.h"

namespace fwdesk {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary through rdbuf. A file that cannot be opened gives an empty
// string.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test works in a temp folder named after the process id, wiped before and after.
class MakeDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("makedb_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the tool in the scratch folder; its exit status, output in out.txt.
  int Run(const std::string& argument) {
    // The child enters the folder, sends its output to out.txt and replaces itself with the tool.
    // 126 means setup failed, 127 means exec failed, and -1 is returned when the tool does not
    // exit normally.
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      // stderr is reopened in append mode on the same file, so the test finds the text whichever
      // stream carried it.
      if (!freopen("out.txt", "w", stdout) || !freopen("out.txt", "a", stderr)) _exit(126);
      execl(FWDESK_MAKEDB_EXECUTABLE, FWDESK_MAKEDB_EXECUTABLE, argument.c_str(), nullptr);
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Sql(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  // out.txt is left out because Run always creates it.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename() != "out.txt") names.push_back(e.path().filename());
    return names;
  }

  fs::path dir_;
};

TEST_F(MakeDatabase, HelpAndAnEmptyPathCreateNothing) {
  for (const char* help : {"--help", "-h"}) {
    EXPECT_EQ(Run(help), 0) << help;
    EXPECT_NE(Read(dir_ / "out.txt").find("usage:"), std::string::npos) << help;
  }
  // An empty path exits with 2, and neither this run nor the help runs leave any file besides
  // out.txt.
  EXPECT_EQ(Run(""), 2);
  EXPECT_TRUE(Files().empty());
}

// A second run on the file it just made must succeed and leave its bytes identical.
TEST_F(MakeDatabase, CreatesTheDatabaseAndAcceptsItAgainUnchanged) {
  ASSERT_EQ(Run("firmware_db.dat"), 0) << Read(dir_ / "out.txt");
  const std::string made = Read(dir_ / "firmware_db.dat");
  EXPECT_FALSE(made.empty());
  EXPECT_EQ(Run("firmware_db.dat"), 0) << Read(dir_ / "out.txt");
  EXPECT_EQ(Read(dir_ / "firmware_db.dat"), made);
}

// An existing file that is not an empty station database is refused, and
// its bytes stay as they were.
TEST_F(MakeDatabase, RefusesAnyOtherExistingFileUntouched) {
  // Four kinds of file are refused with exit 1 and the same message: a foreign SQLite database, a
  // station database holding a row, text, and a zero-byte file.
  const fs::path foreign = dir_ / "foreign.db";
  Sql(foreign, "CREATE TABLE photos (name TEXT); INSERT INTO photos VALUES ('x');");
  const fs::path used = dir_ / "used.dat";
  ASSERT_TRUE(CreateLocalDatabase(used));
  Sql(used, "INSERT INTO firmwares (nav_id, flash_name) VALUES ('Q47', 'fw.hex');");
  std::ofstream(dir_ / "notes.txt", std::ios::binary) << "not a database\n";
  std::ofstream(dir_ / "empty.dat", std::ios::binary);
  for (const char* name : {"foreign.db", "used.dat", "notes.txt", "empty.dat"}) {
    const std::string before = Read(dir_ / name);
    EXPECT_EQ(Run(name), 1) << name;
    EXPECT_NE(Read(dir_ / "out.txt").find("not an empty station database"), std::string::npos)
        << name << ": " << Read(dir_ / "out.txt");
    EXPECT_EQ(Read(dir_ / name), before) << name;
  }
}

}  // namespace
}  // namespace fwdesk
