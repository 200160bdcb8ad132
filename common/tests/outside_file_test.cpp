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
#include <iostream>
#include <iterator>
#include <random>
#include <optional>
#include <string>

#include "common/ini_file.h"
#include "common/testing/killed_writer.h"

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
  const auto opens = [](const fs::path& path) { return AppendLog().Open(path); };
  EXPECT_TRUE(opens(dir_ / "plain.ini"));
  EXPECT_TRUE(opens(dir_ / "new.txt"));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "new.txt"));
  EXPECT_FALSE(opens(dir_ / "fifo.ini"));
  EXPECT_FALSE(opens(dir_ / "folder"));
  EXPECT_FALSE(opens("/dev/null"));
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
      {"IniFile::Save", [&](int which) { return (which == 0 ? first : second).Save(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer);
    testing::ExpectKillsLeaveOneContentWhole({c.write, [&] { return Bytes(file); }});
  }
  fs::remove_all(dir);
}

// The kill loop finds a writer that truncates the file before writing it.
TEST(KilledWriterTest, ATruncatingWriterIsCaught) {
  const fs::path file = fs::temp_directory_path() / ("truncating_writer_" + std::to_string(::getpid()));
  const std::string contents[2] = {std::string(300000, 'a'), std::string(60000, 'b')};
  const testing::KillTally tally = testing::KillWhileReplacing(
      {[&](int which) { return static_cast<bool>(std::ofstream(file, std::ios::binary | std::ios::trunc)
                                                 << contents[which]); },
       [&] { return Bytes(file); }});
  EXPECT_TRUE(tally.fault);
  fs::remove(file);
}

// The log of an unattended run ("log.txt"): runs that append lines, as the
// program does (a line, CR LF, a flush), are killed at random moments, one
// after the other on the same file. What each run wrote before stays as it
// was, every line is whole but at most the last one a killed run left, and
// the next run starts on a line of its own. Lines of up to 6,000 bytes cross
// the stream's and the disk's block sizes.
TEST(KilledWriterTest, LogKeepsEveryLineWholeButAtMostTheLastOfARun) {
  const fs::path file = fs::temp_directory_path() / ("killed_log_" + std::to_string(::getpid()) + ".txt");
  fs::remove(file);
  const auto line = [](int n) { return "line " + std::to_string(n) + " " + std::string((n * 997) % 6000, 'x') + "."; };
  const auto isLine = [&](std::string_view text) {
    if (!text.starts_with("line ")) return false;
    const int n = std::atoi(std::string(text.substr(5, 8)).c_str());
    return text == line(n);
  };
  const auto run = [&](int kill) {
    AppendLog log;
    if (!log.Open(file)) return;
    for (int n = kill;; n += 7) log << line(n) << "\r\n" << std::flush;
  };
  std::string before;
  int cut = 0, lines = 0;
  const auto fault = testing::KillChildren(
      100, testing::KillSpread([&](int) {
        AppendLog log;
        log.Open(fs::temp_directory_path() / ("timing_log_" + std::to_string(::getpid())));
        for (int n = 0; n < 20; ++n) log << line(n) << "\r\n" << std::flush;
      }),
      15, run, [&](int kill) -> std::optional<std::string> {
        const std::string now = ReadRegularFile(file).value_or("");
        if (!now.starts_with(before)) return "an earlier run's lines changed";
        std::string_view added = std::string_view(now).substr(before.size());
        if (!before.empty() && !before.ends_with("\n") && !added.empty()) {
          if (!added.starts_with("\r\n")) return "a run went on on the cut line of the one before";
          added.remove_prefix(2);
        }
        for (std::size_t end; (end = added.find("\r\n")) != std::string_view::npos; added.remove_prefix(end + 2)) {
          if (!isLine(added.substr(0, end))) return "a line not whole: " + std::string(added.substr(0, 40));
          ++lines;
        }
        if (!added.empty()) {  // a cut line: the start of a line and its end, anywhere
          const bool cutLine = added.size() <= 5 ? std::string_view("line ").starts_with(added)
                                                 : (line(std::atoi(std::string(added.substr(5, 8)).c_str())) + "\r\n")
                                                       .starts_with(added);
          if (!cutLine) return "a last line that is not a cut line";
          ++cut;
        }
        before = now;
        if (kill % 10 == 9) {  // a new log now and then keeps the file short
          fs::remove(file);
          before.clear();
        }
        return std::nullopt;
      });
  EXPECT_FALSE(fault) << *fault;
  EXPECT_GT(lines, 100);
  std::cout << lines << " whole lines; runs that left a cut last line: " << cut << " of 100\n";
  fs::remove(file);
  fs::remove(fs::temp_directory_path() / ("timing_log_" + std::to_string(::getpid())));
}

}  // namespace
}  // namespace common
