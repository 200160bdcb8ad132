// Creates the empty local firmware database the station needs beside itself.
//   fwdesk_makedb PATH/firmware_db.dat
// An existing file is left as it is: one that already is an empty station
// database is accepted, anything else (another program's database, a station
// database with records, a file that is no database) is refused untouched.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "fwdesk/database/db_flashes.h"

namespace {

void PrintUsage(std::FILE* out, const char* program) {
  std::fprintf(out,
               "usage: %s PATH/firmware_db.dat\n"
               "Creates the empty firmware database the station requires beside itself.\n"
               "An existing empty station database is kept; any other existing file is\n"
               "refused and left untouched.\n",
               program);
}

// The tables of an SQLite file opened read-only, each with whether it holds
// rows; false when the file is no database.
bool ReadTables(const std::string& path, std::set<std::string>* tables, bool* hasRows) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  sqlite3_stmt* list = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1,
                                &list, nullptr) == SQLITE_OK;
  int rc = SQLITE_DONE;
  while (ok && (rc = sqlite3_step(list)) == SQLITE_ROW)
    tables->insert(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
  ok = ok && rc == SQLITE_DONE;
  sqlite3_finalize(list);
  *hasRows = false;
  for (const std::string& table : *tables) {
    if (!ok) break;
    sqlite3_stmt* count = nullptr;
    const std::string sql = "SELECT EXISTS (SELECT 1 FROM \"" + table + "\")";
    ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &count, nullptr) == SQLITE_OK &&
         sqlite3_step(count) == SQLITE_ROW;
    if (ok && sqlite3_column_int(count, 0) != 0) *hasRows = true;
    sqlite3_finalize(count);
  }
  sqlite3_close(db);
  return ok;
}

// The tables a new station database has: made once in a scratch file.
std::set<std::string> StationTables() {
  std::set<std::string> tables;
  std::string scratch = (std::filesystem::temp_directory_path() / "fwdesk_makedb.XXXXXX").string();
  const int fd = ::mkstemp(scratch.data());
  if (fd < 0) return tables;
  ::close(fd);
  bool rows = false;
  if (fwdesk::CreateLocalDatabase(scratch)) ReadTables(scratch, &tables, &rows);
  std::error_code ec;
  std::filesystem::remove(scratch, ec);
  return tables;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    PrintUsage(stdout, argv[0]);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '\0') {
    PrintUsage(stderr, argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)) ||
      std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
    std::set<std::string> tables;
    bool hasRows = false;
    const bool regular = std::filesystem::is_regular_file(path, ec);
    if (regular && ReadTables(path, &tables, &hasRows) && !tables.empty() &&
        tables == StationTables() && !hasRows) {
      return 0;  // already what this program makes
    }
    std::fprintf(stderr, "%s: exists and is not an empty station database; left untouched\n",
                 path.c_str());
    return 1;
  }
  std::string error;
  if (!fwdesk::CreateLocalDatabase(path, &error)) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  return 0;
}
