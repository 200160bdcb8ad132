#include "common/outside_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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
