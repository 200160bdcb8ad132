#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <tuple>
#include <vector>

#include "common/ini_file.h"
#include "common/text.h"

namespace common {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ini_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  fs::path Write(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

TEST_F(IniFileTest, ReadsByTheProfileRules) {
  const fs::path p = Write("a.ini",
                           "; comment = not a key\r\n"
                           "[Files]\r\n"
                           "  Flash =  image.hex  \r\n"
                           "Quoted=\"  spaced value \"\r\n"
                           "Half=\"open\r\n"
                           "Empty=\r\n"
                           "Имя=образ.hex\r\n"
                           "[Settings]\r\n"
                           "Polling=1\r\n"
                           "Count=-42abc\r\n"
                           "Letters=abc\r\n"
                           "Big=99999999999\r\n"
                           "Plus=+5\r\n"
                           "Sign=-\r\n"
                           "Blank=  \r\n"
                           "[files]\r\n"
                           "Flash=second.hex\r\n");
  const IniFile ini = IniFile::Load(p);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"files", "FLASH", "image.hex"},       // case-insensitive, trimmed, first section wins
      {"Files", "Quoted", "  spaced value "},  // matching quotes removed, inside kept
      {"Files", "Half", "\"open"},
      {"Files", "Empty", ""},
      {"Files", "Missing", "default"},
      {"Nowhere", "Flash", "default"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected) << c.section << "/" << c.key;

  EXPECT_EQ(ini.ReadString("Files", "Flash", "", 5), "image");
  EXPECT_EQ(ini.ReadString("Files", "Имя", "", 5), "образ");  // characters, not bytes
  // Integers: leading digits after an optional sign; a value that starts
  // with anything else is 0; only a missing key or an empty value gives the default.
  const struct {
    const char* section;
    const char* key;
    int expected;
  } ints[] = {
      {"Settings", "Polling", 1},
      {"Settings", "Count", -42},
      {"Settings", "Letters", 0},
      {"Settings", "Plus", 5},
      {"Settings", "Sign", 0},
      {"Settings", "Absent", 7},
      {"Settings", "Blank", 7},
      {"Files", "Empty", 7},
  };
  for (const auto& c : ints) EXPECT_EQ(ini.ReadInt(c.section, c.key, 7), c.expected) << c.key;
  EXPECT_TRUE(ini.HasSection("SETTINGS"));
  EXPECT_FALSE(ini.HasSection("Delays"));
  EXPECT_TRUE(ini.HasKey("settings", "polling"));
  EXPECT_FALSE(ini.HasKey("settings", "flash"));
  EXPECT_EQ(ini.Keys("Settings"), (std::vector<std::string>{"Polling", "Count", "Letters", "Big", "Plus", "Sign", "Blank"}));
}

// A save killed before its rename leaves ".NAME.XXXXXX" behind; the next
// save removes it. A younger one may be another process's save under way,
// and other names are not touched.
TEST_F(IniFileTest, SaveRemovesTemporariesLeftByAKilledSave) {
  const fs::path p = Write("volmar.INI", "[A]\r\nk=1\r\n");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {".volmar.INI.a1B2c3", ".volmar.INI.zzzzzz", ".volmar.INI.young1",
                           ".volmar.INI.bak", ".other.INI.a1B2c3", ".volmar.INI.a-b_c."}) {
    Write(name, "[A]\r\nk=");
    if (std::string(name) != ".volmar.INI.young1") fs::last_write_time(dir_ / name, old);
  }
  IniFile ini = IniFile::Load(p);
  ini.WriteString("A", "k", "2");
  ASSERT_TRUE(ini.Save());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".other.INI.a1B2c3", ".volmar.INI.a-b_c.",
                                            ".volmar.INI.bak", ".volmar.INI.young1", "volmar.INI"}));
  EXPECT_EQ(Read(p), "[A]\r\nk=2\r\n");
}

TEST_F(IniFileTest, WriteChangesOnlyTheLineItTouches) {
  const std::string original =
      "; project made by hand\r\n"
      "[Files]\r\n"
      "Flash=old.hex\r\n"
      "Extra = kept  as is \r\n"
      "\r\n"
      "[Unknown]\r\n"
      "weird line without equals\r\n"
      "[Settings]\r\n"
      "Polling=0";  // no line end at the end of the file
  const fs::path p = Write("p.ini", original);
  IniFile ini = IniFile::Load(p);
  ini.WriteString("FILES", "flash", "new.hex");    // replaced in place
  ini.WriteString("Files", "Eeprom", "e.eep");     // appended to its section, before the blank line
  ini.WriteString("Settings", "CheckSign", "1");   // appended after a last line without an end
  ini.WriteInt("Delays", "DelayByte", -3);         // a new section at the end
  ASSERT_TRUE(ini.Save());
  EXPECT_EQ(Read(p),
            "; project made by hand\r\n"
            "[Files]\r\n"
            "flash=new.hex\r\n"
            "Extra = kept  as is \r\n"
            "Eeprom=e.eep\r\n"
            "\r\n"
            "[Unknown]\r\n"
            "weird line without equals\r\n"
            "[Settings]\r\n"
            "Polling=0\r\n"
            "CheckSign=1\r\n"
            "[Delays]\r\n"
            "DelayByte=-3\r\n");
}

TEST_F(IniFileTest, UnchangedDocumentSavesByteForByte) {
  const std::string original = "x\n[A]\r\nk=v\rz=1\n\n  [ B ] \nq = \"w\"";
  const fs::path p = Write("same.ini", original);
  ASSERT_TRUE(IniFile::Load(p).Save());
  EXPECT_EQ(Read(p), original);
  EXPECT_EQ(IniFile::Load(p).ReadString("b", "Q", ""), "w");
}

TEST_F(IniFileTest, MissingFileIsCreatedWithWindowsLineEnds) {
  const fs::path p = dir_ / "new.ini";
  EXPECT_FALSE(IniFile::Load(p).Exists());
  ASSERT_TRUE(ProfileWriteString(p, "Connect", "Port", "3"));
  EXPECT_EQ(Read(p), "[Connect]\r\nPort=3\r\n");
  EXPECT_EQ(ProfileReadInt(p, "connect", "port", 0), 3);
  EXPECT_EQ(ProfileReadString(p, "Connect", "Speed", "none"), "none");
}

// The user a test run by root turns into to lose root's right to write anywhere.
constexpr uid_t kNobody = 65534;

// Runs `job` as a user without root's right to write anywhere: in a child
// process that becomes kNobody when the tests run as root. The job's result
// (0 to 125), or nullopt when the child could not run it.
std::optional<int> RunAsPlainUser(const std::function<int()>& job) {
  if (::geteuid() != 0) return job();
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
    ::_exit(job());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 125)
    return std::nullopt;
  return WEXITSTATUS(status);
}

TEST_F(IniFileTest, ReadOnlyFolderFailsCleanlyAndKeepsTheOldFile) {
  const fs::path p = Write("keep.ini", "[A]\r\nk=old\r\n");
  if (::geteuid() == 0) {
    // The folder and the file belong to the writer, so only the folder's mode stops it.
    ASSERT_EQ(::chown(dir_.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
  }
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  enum { kRefused, kWritten, kCannotRead };
  const auto result = RunAsPlainUser([&] {
    if (ProfileReadString(p, "A", "k", "") != "old") return int{kCannotRead};
    return ProfileWriteString(p, "A", "k", "new") ? int{kWritten} : int{kRefused};
  });
  fs::permissions(dir_, fs::perms::owner_all);
  ASSERT_TRUE(result.has_value()) << "could not run the write as a plain user";
  EXPECT_EQ(*result, kRefused);
  EXPECT_EQ(Read(p), "[A]\r\nk=old\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(IniFileTest, ReadOnlyFileIsNotReplaced) {
  // Marked read-only by its owner: the save fails and the file stays, for
  // root as well, whom the folder would let replace it.
  const fs::path p = Write("template.ini", "[A]\r\nk=old\r\n");
  fs::permissions(p, fs::perms::owner_read | fs::perms::group_read);
  EXPECT_FALSE(ProfileWriteString(p, "A", "k", "new"));
  EXPECT_EQ(Read(p), "[A]\r\nk=old\r\n");
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(IniFileTest, LineBreakInAWriteFailsTheSaveAndKeepsTheFile) {
  // A file name with a line break would otherwise add a key of its own.
  for (const auto& [section, key, value] :
       {std::tuple{"Files", "Flash", "a.hex\nDeviceNo=1"}, {"Files", "Fl\rash", "a.hex"},
        {"Fi\nles", "Flash", "a.hex"}}) {
    const fs::path p = Write("job.ini", "[Files]\r\nFlash=old.hex\r\n");
    IniFile ini = IniFile::Load(p);
    ini.WriteString(section, key, value);
    ini.WriteString("Files", "Eeprom", "e.hex");
    EXPECT_FALSE(ini.Save());
    EXPECT_EQ(Read(p), "[Files]\r\nFlash=old.hex\r\n");
  }
}

TEST_F(IniFileTest, SymbolicLinkStaysALinkAndItsTargetChanges) {
  fs::create_directories(dir_ / "dotfiles");
  const fs::path real = Write("dotfiles/volmar.INI", "; mine\r\n[A]\r\nk=old\r\n");
  const fs::path link = dir_ / "volmar.INI";
  fs::create_symlink("dotfiles/volmar.INI", link);
  ASSERT_TRUE(ProfileWriteString(link, "A", "k", "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(real), "; mine\r\n[A]\r\nk=new\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(IniFileTest, RussianKeysAndValuesRoundTripThroughCp1251) {
  const std::string keyUtf8 = "Порт";
  const std::string valueUtf8 = "Навигатор Ё-ё \"Q47\"";
  const fs::path p = dir_ / "ru.ini";
  {
    IniFile ini(p, CodePage::Cp1251);
    ini.WriteString(Utf8ToCp1251("Параметры"), Utf8ToCp1251(keyUtf8), Utf8ToCp1251(valueUtf8));
    ASSERT_TRUE(ini.Save());
  }
  const std::string bytes = Read(p);
  EXPECT_NE(bytes.find(Utf8ToCp1251(valueUtf8)), std::string::npos);
  const IniFile ini = IniFile::Load(p, CodePage::Cp1251);
  // Looked up in another case: CP1251 folding matches Cyrillic letters too.
  const auto value = ini.ReadString(Utf8ToCp1251("ПАРАМЕТРЫ"), Utf8ToCp1251("порт"), "");
  EXPECT_EQ(Cp1251ToUtf8(value), valueUtf8);
  EXPECT_EQ(Cp1251ToUtf8(ini.ReadString(Utf8ToCp1251("Параметры"), Utf8ToCp1251("Порт"), "", 9)),
            "Навигатор");
}

}  // namespace
}  // namespace common
