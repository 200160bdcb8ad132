#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/killed_writer.h"
#include "fwdesk/images/parameter_values.h"
#include "fwdesk/images/q47_flash_file.h"
#include "fwdesk/images/fwgen_arguments.h"
#include "fwdesk/images/generator.h"

namespace fwdesk {
namespace {

namespace fs = std::filesystem;

TEST(FwgenArguments, NumbersAreStrictAndOptionsNeedTheirValues) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // a part of the refusal; empty when the line runs
    std::string folder;
    int count;
    int size;
    uint32_t seed;
  };
  const BuildOptions d;
  const Case cases[] = {
      {{"out"}, "", "out", 1, d.size, d.seed},
      {{"out", "100000", "--size", "512", "--seed", "4294967295"}, "", "out", 100000, 512, 4294967295u},
      {{"--seed", "7", "out", "3"}, "", "out", 3, d.size, 7},
      {{"out", "100001"}, "COUNT", "", 0, 0, 0},
      {{"out", "99999999999"}, "COUNT", "", 0, 0, 0},
      {{"out", "0"}, "COUNT", "", 0, 0, 0},
      {{"out", "-5"}, "COUNT", "", 0, 0, 0},
      {{"out", "12abc"}, "COUNT", "", 0, 0, 0},
      {{"out", " 12"}, "COUNT", "", 0, 0, 0},
      {{"out", "--seed"}, "--seed needs a value", "", 0, 0, 0},
      {{"out", "--size"}, "--size needs a value", "", 0, 0, 0},
      {{"--seed", "out"}, "--seed takes", "", 0, 0, 0},
      {{"out", "--seed", "4294967296"}, "--seed takes", "", 0, 0, 0},
      {{"out", "--size", "65537"}, "--size takes", "", 0, 0, 0},
      {{"out", "--size", "511"}, "--size takes", "", 0, 0, 0},
      {{"out", "--sise", "600"}, "unknown option", "", 0, 0, 0},
      {{"out", "2", "extra"}, "unexpected", "", 0, 0, 0},
      {{}, "no FOLDER", "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + ' ';
    const FwgenRequest r = ParseFwgenArguments(c.args);
    if (!c.error.empty()) {
      EXPECT_NE(r.error.find(c.error), std::string::npos) << line << "-> " << r.error;
      continue;
    }
    EXPECT_EQ(r.error, "") << line;
    EXPECT_EQ(r.folder, c.folder) << line;
    EXPECT_EQ(r.count, c.count) << line;
    EXPECT_EQ(r.options.size, c.size) << line;
    EXPECT_EQ(r.options.seed, c.seed) << line;
  }
  EXPECT_TRUE(ParseFwgenArguments({"out", "--help"}).help);
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A write that fails part way (here: past the file size limit, as on a full
// disk) leaves the build that was there and no half-written file.
TEST(FwgenFolder, WriteFailingPartWayKeepsTheOldBuild) {
  const fs::path dir = fs::temp_directory_path() / ("fwgen_full_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "fw_0001.hex", std::ios::binary) << "old build\r\n";
  const pid_t pid = fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{20000, 20000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    BuildOptions options;
    options.size = 48 * 1024;  // well over 20,000 bytes of HEX text
    _exit(GenerateFolder(dir, 1, options) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the failed write was reported as done";
  EXPECT_EQ(Read(dir / "fw_0001.hex"), "old build\r\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"fw_0001.hex"});
  fs::remove_all(dir);
}

// The writers of builds and of the parameters' defaults, killed at random
// moments while they write two contents of different sizes in turn:
// afterwards the file holds one of them whole.
TEST(BuildWriters, KilledWriteLeavesTheOldBuildOrTheNew) {
  const fs::path dir = fs::temp_directory_path() / ("build_writers_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  BuildOptions options[2];
  options[0].size = 60 * 1024;
  options[1].size = 8 * 1024;
  options[1].seed = 99;
  CQ47FlashFile builds[2];
  for (int which : {0, 1}) {
    std::ofstream(dir / "source.hex", std::ios::binary) << GenerateBuild(options[which]);
    ASSERT_TRUE(builds[which].ReadFile(dir / "source.hex"));
  }
  ParameterValues defaults[2];
  defaults[0].apn = std::string(60, 'a');
  defaults[0].user = "operator";
  defaults[1].basePort = 7100;
  const struct {
    const char* writer;
    fs::path file;
    std::function<bool(int)> write;
  } cases[] = {
      {"fwgen", dir / "fw_0001.hex", [&](int which) { return GenerateFolder(dir, 1, options[which]); }},
      {"CFlashFile::WriteFile (a station build)", dir / "copy.hex", [&](int which) { return builds[which].WriteFile(dir / "copy.hex"); }},
      {"SaveDefaults", dir / "parameters.ini", [&](int which) { return SaveDefaults(dir / "parameters.ini", defaults[which]); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer);
    common::testing::ExpectKillsLeaveOneContentWhole({c.write, [&] { return Read(c.file); }});
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace fwdesk
