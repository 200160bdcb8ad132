#include "common/outside_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <optional>
#include <string>

#include "common/ini_file.h"

namespace common {
namespace {

namespace fs = std::filesystem;

class OutsideFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("outside_file_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "folder");
    std::ofstream(dir_ / "plain.ini", std::ios::binary) << "[A]\nk=v\n";
    std::ofstream(dir_ / "empty.ini", std::ios::binary);
    ASSERT_EQ(::mkfifo((dir_ / "fifo.ini").c_str(), 0600), 0);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Only a regular file is read; a FIFO nobody writes to, a device or a folder
// is refused at once instead of holding the program.
TEST_F(OutsideFileTest, OnlyRegularFilesAreReadAndNothingWaits) {
  struct Case {
    fs::path path;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {dir_ / "plain.ini", "[A]\nk=v\n"},
      {dir_ / "empty.ini", ""},
      {dir_ / "fifo.ini", std::nullopt},
      {dir_ / "folder", std::nullopt},
      {"/dev/null", std::nullopt},
      {dir_ / "missing.ini", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadRegularFile(c.path), c.text) << c.path;
    const IniFile ini = IniFile::Load(c.path);
    EXPECT_EQ(ini.Exists(), c.text.has_value()) << c.path;
    EXPECT_EQ(ini.LoadFailed(), !c.text && c.path.filename() != "missing.ini") << c.path;
  }
}

TEST_F(OutsideFileTest, AppendingTakesOrCreatesOnlyRegularFiles) {
  EXPECT_TRUE(CanAppendRegularFile(dir_ / "plain.ini"));
  EXPECT_TRUE(CanAppendRegularFile(dir_ / "new.txt"));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "new.txt"));
  EXPECT_FALSE(CanAppendRegularFile(dir_ / "fifo.ini"));
  EXPECT_FALSE(CanAppendRegularFile(dir_ / "folder"));
  EXPECT_FALSE(CanAppendRegularFile("/dev/null"));
}

}  // namespace
}  // namespace common

namespace common {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A writer that replaces one file again and again is killed at many random
// moments; after each kill the file holds one of the two contents whole.
TEST(KilledWriterTest, FileHoldsTheOldContentOrTheNewNeverAPart) {
  const fs::path dir = fs::temp_directory_path() / ("killed_writer_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "target.ini";

  // Two contents of different lengths, so a part of either shows.
  auto iniText = [&](char letter, std::size_t lines) {
    IniFile ini(file);
    for (std::size_t i = 0; i < lines; ++i) ini.WriteString("S", "k" + std::to_string(i), std::string(60, letter));
    return ini;
  };
  const IniFile first = iniText('a', 1500);
  const IniFile second = iniText('b', 300);
  const std::string contents[2] = {first.Text(), second.Text()};

  const struct {
    const char* writer;
    std::function<bool(int)> write;  // writes contents[which]
  } cases[] = {
      {"WriteFileReplacing", [&](int which) { return WriteFileReplacing(file, contents[which]); }},
      {"IniFile::Save",
       [&](int which) { return (which == 0 ? first : second).Save();
       }},
  };
  std::mt19937 random(15);
  constexpr int kKills = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer);
    // The kills spread over a few writes as long as one takes on this
    // machine now (a loaded machine writes slower), so they fall before,
    // during and after the renames.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(c.write(i % 2));
    const auto perWrite =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count() / 10;
    std::uniform_int_distribution<long long> moment(0, std::max<long long>(4000, 4 * perWrite));
    ASSERT_TRUE(c.write(0));
    int seen[2] = {0, 0};
    for (int kill = 0; kill < kKills; ++kill) {
      // The child's first write changes the file: it starts with the content
      // the file does not hold.
      const int opening = Bytes(file) == contents[1] ? 0 : 1;
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        for (int which = opening;; which ^= 1) c.write(which);
      }
      ::usleep(static_cast<useconds_t>(moment(random)));
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      const std::string now = Bytes(file);
      const bool whole = now == contents[0] || now == contents[1];
      ASSERT_TRUE(whole) << "after kill " << kill << ": " << now.size() << " bytes";
      ++seen[now == contents[1] ? 1 : 0];
    }
    // The kills fell on both sides of the renames.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace common
