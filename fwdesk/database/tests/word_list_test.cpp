// File masks, build names, file dates, the word lists and the server settings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "common/ini_file.h"
#include "common/text.h"
#include "fwdesk/database/db_flashes.h"
#include "fwdesk/database/flashes.h"
#include "fwdesk/database/tests/test_support.h"

namespace fwdesk {
namespace {

namespace fs = std::filesystem;
using namespace testsupport;

TEST(FileMaskTest, WindowsStyleMasks) {
  const struct {
    const char* name;
    const char* mask;
    bool matches;
  } cases[] = {
      {"a.hex", "*.*", true},      {"noext", "*.*", true},      {".hidden", "*.*", true},
      {"a.hex", "*", true},        {"A.HEX", "*.hex", true},    {"x.hexa.hex", "*.hex", true},
      {"a.hexa", "*.hex", false},  {"a.bak", "*.hex", false},   {"hex", "*.hex", false},
      {"fw12.hex", "fw??.*", true}, {"fw1.hex", "fw??.*", true}, {"fw123.hex", "fw??.*", false},
      {"fw12", "fw??.*", true},    {"FW12.bin", "fw??.*", true}, {"xfw12.hex", "fw??.*", false},
      {"Прошивка.hex", "прош*.HEX", true}, {"ЖЖ.hex", "??.hex", true}, {"a.hex", "", false},
      {"a.hex", "a.hex", true},    {"a.hex", "b.hex", false},
  };
  // The streamed name and mask show which row failed, since one loop checks them all.
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;
  }
}

TEST(BuildNameTest, ExtensionIsCutFromTheLastFullStop) {
  EXPECT_EQ(BuildNameOf("a.hex"), "a");
  EXPECT_EQ(BuildNameOf("x.hexa.hex"), "x.hexa");
  EXPECT_EQ(BuildNameOf("noext"), "noext");
  // A trailing full stop leaves an empty extension, so only that stop is cut.
  EXPECT_EQ(BuildNameOf("fw.v2."), "fw.v2");
}

// Month and day come out padded to two digits. A file that does not exist gives an empty text
// rather than an error.
TEST(FileDateTest, LocalDateAsYearMonthDay) {
  ScratchFolder folder("date");
  const fs::path file = folder.Path() / "a.hex";
  std::ofstream(file) << "x";
  SetLocalDate(file, 2008, 3, 5);
  EXPECT_EQ(FileDate(file), "2008.03.05");
  SetLocalDate(file, 1999, 12, 31);
  EXPECT_EQ(FileDate(file), "1999.12.31");
  EXPECT_EQ(FileDate(folder.Path() / "missing"), "");
}

TEST(StatusFilterTest, FilterTextRoundTrip) {
  EXPECT_EQ(StatusFilter("рабочая"), "status = 'рабочая'");
  // The apostrophes test the quoting inside the filter text, and the empty status shows that "" is
  // a status of its own, not a missing one.
  for (const std::string status : {"рабочая", "", "it's", "a ' b '"}) {
    EXPECT_EQ(StatusOfFilter(StatusFilter(status)), status);
  }
  // Only text that StatusFilter could have produced reads back. Empty text, an unclosed quote or
  // any other clause gives nullopt.
  EXPECT_EQ(StatusOfFilter(""), std::nullopt);
  EXPECT_EQ(StatusOfFilter("status = 'x"), std::nullopt);
  EXPECT_EQ(StatusOfFilter("_lite_"), std::nullopt);
}

TEST(WordListTest, Cp1251FileSortedWithoutCaseAndWithoutDuplicates) {
  ScratchFolder folder("words");
  // The bytes are CP1251 with both CR LF and bare LF line ends, a blank line, padded spaces and a
  // duplicate that differs only in case.
  std::ofstream(folder.Path() / "firmware_status.txt", std::ios::binary)
      << common::Utf8ToCp1251("Рабочая\r\nбрак\r\n\r\n  Аванс \r\nрабочая\r\nНЕТЕСТИРОВАННАЯ\r\nёжик\nЯщик\nЕль");
  // The padded word comes back trimmed and the blank line is gone. Of "Рабочая" and "рабочая" the
  // first spelling is kept, and "Ель" sorts before "ёжик".
  EXPECT_EQ(LoadStatusList(folder.Path()),
            (std::vector<std::string>{"Аванс", "брак", "Ель", "ёжик", "НЕТЕСТИРОВАННАЯ", "Рабочая", "Ящик"}));

  std::ofstream(folder.Path() / "firmware_files.txt", std::ios::binary) << "FW??.*\r\n*.hex\r\n*.*\r\n*.HEX\r\n";
  // "*.HEX" goes as a case-blind duplicate of "*.hex".
  EXPECT_EQ(LoadMaskList(folder.Path()), (std::vector<std::string>{"*.*", "*.hex", "FW??.*"}));
}

TEST(WordListTest, MissingFilesGiveTheBuiltInEntry) {
  ScratchFolder folder("nowords");
  EXPECT_EQ(LoadStatusList(folder.Path()), (std::vector<std::string>{kUntestedStatus}));
  EXPECT_EQ(LoadMaskList(folder.Path()), (std::vector<std::string>{"*.*"}));
}

// A FIFO nobody writes to would hold an open that waits for ever; it and a
// folder read as no list.
TEST(WordListTest, FifoOrFolderInPlaceOfAListGivesTheBuiltInEntryAtOnce) {
  ScratchFolder folder("oddwords");
  // ASSERT ends the test when no FIFO can be made, rather than testing the folder alone.
  ASSERT_EQ(::mkfifo((folder.Path() / "firmware_status.txt").c_str(), 0600), 0);
  fs::create_directory(folder.Path() / "firmware_files.txt");
  EXPECT_EQ(LoadStatusList(folder.Path()), (std::vector<std::string>{kUntestedStatus}));
  EXPECT_EQ(LoadMaskList(folder.Path()), (std::vector<std::string>{"*.*"}));
}

TEST(ServerSettingsTest, MysqlSectionOfTheSettingsFile) {
  ScratchFolder folder("ini");
  const fs::path file = folder.Path() / "fwdesk.ini";
  const struct {
    std::string text;
    std::optional<ServerSettings> expected;
  } cases[] = {
      {"[main]\r\nfolder=x\r\n", std::nullopt},
      {"[mysql]\r\n", ServerSettings{"127.0.0.1", "root", "", 3306, ""}},
      {"[MySQL]\r\nhost=db.local\r\nuser=tester\r\npswd=" + common::Utf8ToCp1251("пароль'1") + "\r\n",
       ServerSettings{"db.local", "tester", "пароль'1", 3306, ""}},
      {"[mysql]\r\nhost=10.0.0.5\r\nport=33061\r\n", ServerSettings{"10.0.0.5", "root", "", 33061, ""}},
      {"[mysql]\r\nport=abc\r\n", ServerSettings{"127.0.0.1", "root", "", 3306, ""}},
  };
  for (const auto& c : cases) {
    // The file is truncated each round so that no text is left over from the case before.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    const auto got = ReadServerSettings(common::IniFile::Load(file, common::CodePage::Cp1251));
    // ASSERT stops the loop here, because a missing value could not be dereferenced below.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->host, c.expected->host) << c.text;
    EXPECT_EQ(got->user, c.expected->user) << c.text;
    EXPECT_EQ(got->password, c.expected->password) << c.text;
    EXPECT_EQ(got->port, c.expected->port) << c.text;
  }
}

}  // namespace
}  // namespace fwdesk
