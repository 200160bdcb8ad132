#include "volmar/project/project.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/killed_writer.h"
#include "volmar/chips/catalogue.h"
#include "volmar/core/testing/scripted_ui.h"

namespace volmar {
namespace {

namespace fs = std::filesystem;

class ProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("volmar_project_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string File(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return (dir_ / name).string();
  }
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
  testing::ScriptedUi ui_;
  CMemoryBuffer flash_{BufferKind::Flash, ui_};
  CMemoryBuffer eeprom_{BufferKind::Eeprom, ui_};
  CProject project_{ui_, flash_, eeprom_};
};

const std::string kImage = ":02000000AA55FF\r\n:00000001FF\r\n";

TEST_F(ProjectTest, StartsWithTheInitialValues) {
  EXPECT_EQ(project_.Path(), "[Unspecified]");
  EXPECT_EQ(project_.resetStrobeLength, 20);
  EXPECT_EQ(project_.sckPeriod, 4);
  EXPECT_EQ(project_.delayByteFlashMs, 15);
  EXPECT_EQ(project_.delayPageFlashMs, 15);
  EXPECT_EQ(project_.delayByteEepromMs, 10);
  EXPECT_EQ(project_.delayPageEepromMs, 10);
  EXPECT_STREQ(Devices()[static_cast<std::size_t>(project_.deviceIndex)].name, "ATmega8");
  EXPECT_FALSE(project_.IsChanged());
}

TEST_F(ProjectTest, LoadReadsEveryKeyAndTheImages) {
  const auto image = File("fw.hex", kImage);
  const auto eep = File("data.eep", "EEPROM!");  // not HEX: taken raw
  const auto name = File("job.qb2",
                         "[Files]\nFlash=" + image + "\nEeprom=" + eep + "\nFlashInvert=1\n"
                         "[Settings]\nPolling=1\nCheckSign=1\nNoSynchronization=1\n"
                         "ResetStrobeLength=55\nSPIPeriod=7\n"
                         "[AutoProgram]\nAutoErase=1\nAutoEmptyCheck=0\nAutoFlashReload=1\n"
                         "AutoFlashProgram=1\nAutoFlashVerify=1\nAutoEepromReload=0\n"
                         "AutoEepromProgram=1\nAutoEepromVerify=1\nAutoIncrementFlash=1\n"
                         "AutoIncrement=1\nAutoIncAddressFlash=4096\nAutoIncAddress=-2\n"
                         "ProgramFuse=1\nProgramFuseBeforeAll=1\nLockMode=3x\nFuse0=1\n"
                         "Fuse31=7\nBootLock15=1\n"
                         "[Device]\nDeviceNo=1\n"
                         "[Delays]\nDelayByte=1\nDelayPage=0\nDelayByteValue=33\n"
                         "DelayPageValue=44\nDelayByte2=0\nDelayPage2=1\nDelayByteValue2=35\n"
                         "DelayPageValue2=66\n");
  project_.MarkChanged();
  ASSERT_TRUE(project_.Load(name));
  EXPECT_EQ(project_.Path(), name);
  EXPECT_FALSE(project_.IsChanged());
  EXPECT_TRUE(project_.flashInvert && project_.polling && project_.checkSignature &&
              project_.noSynchronization);
  EXPECT_EQ(project_.resetStrobeLength, 55);
  EXPECT_EQ(project_.sckPeriod, 7);
  EXPECT_TRUE(project_.autoErase);
  EXPECT_FALSE(project_.autoEmptyCheck);
  EXPECT_TRUE(project_.autoFlashReload && project_.autoFlashProgram && project_.autoFlashVerify);
  EXPECT_FALSE(project_.autoEepromReload);
  EXPECT_TRUE(project_.autoEepromProgram && project_.autoEepromVerify);
  EXPECT_TRUE(project_.autoIncrementFlash && project_.autoIncrementEeprom);
  EXPECT_EQ(project_.autoIncAddressFlash, 4096);
  EXPECT_EQ(project_.autoIncAddressEeprom, -2);
  EXPECT_TRUE(project_.programFuses && project_.programFusesFirst);
  EXPECT_EQ(project_.lockFuse.lockMode, 3);
  EXPECT_TRUE(project_.lockFuse.fuses[0] && project_.lockFuse.fuses[31]);
  EXPECT_FALSE(project_.lockFuse.fuses[1]);
  EXPECT_TRUE(project_.lockFuse.bootLocks[15]);
  EXPECT_EQ(project_.deviceIndex, FindByDeviceNumber(1));
  EXPECT_TRUE(project_.delayByteFlash);
  EXPECT_FALSE(project_.delayPageFlash);
  EXPECT_EQ(project_.delayByteFlashMs, 33);
  EXPECT_EQ(project_.delayPageFlashMs, 44);
  EXPECT_FALSE(project_.delayByteEeprom);
  EXPECT_TRUE(project_.delayPageEeprom);
  EXPECT_EQ(project_.delayByteEepromMs, 35);
  EXPECT_EQ(project_.delayPageEepromMs, 66);

  EXPECT_EQ(flash_.Path(), image);
  EXPECT_EQ(std::vector<uint8_t>(flash_.Bytes().begin(), flash_.Bytes().end()),
            (std::vector<uint8_t>{0xAA, 0x55}));
  EXPECT_EQ(eeprom_.Size(), static_cast<int>(Read(eep).size()));
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(ProjectTest, OnlyAnEmptyFlashKeyGivesTheDefaults) {
  project_.resetStrobeLength = 20;
  project_.deviceIndex = 0;
  project_.delayByteFlashMs = 99;
  const auto name = File("bare.qb2", "[Files]\nFlash=\n");
  ASSERT_TRUE(project_.Load(name));
  EXPECT_EQ(flash_.Size(), 0);
  EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{"Cannot read file ''"});
  EXPECT_EQ(project_.resetStrobeLength, 400);
  EXPECT_EQ(project_.sckPeriod, 4);
  EXPECT_EQ(project_.delayByteFlashMs, 0);
  EXPECT_EQ(project_.lockFuse.lockMode, 0);
  EXPECT_STREQ(Devices()[static_cast<std::size_t>(project_.deviceIndex)].name, "ATmega8");
  EXPECT_EQ(eeprom_.Path(), "[Unspecified]");
}

TEST_F(ProjectTest, ImageNamesAreCutAfter249CharactersNotBytes) {
  // 120 Russian letters take 240 bytes: the image's path has more bytes than
  // the limit has characters, yet fewer characters.
  std::string folder;
  for (int i = 0; i < 120; ++i) folder += "п";
  fs::create_directories(dir_ / folder);
  const auto image = File(folder + "/образ.hex", kImage);
  ASSERT_GT(image.size(), 249u + 10u);
  const std::string eeprom = PathOf(folder + "/" + std::string(200, 'e'));
  // Cut after 249 characters (120 of them two bytes long) the longer name
  // would name this other file.
  const std::string cut = eeprom.substr(0, 249 + 120);
  std::ofstream(cut, std::ios::binary) << kImage;
  const auto name = File("ru.qb2", "[Files]\nFlash=" + image + "\nEeprom=" + eeprom + "\n");
  ASSERT_TRUE(project_.Load(name));
  EXPECT_EQ(flash_.Path(), image);
  EXPECT_EQ(flash_.Size(), 2);
  // A longer name is refused whole: the image is missing, not another one.
  EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{"Cannot read file '" + eeprom + "'"});
  EXPECT_EQ(eeprom_.Size(), 0);
  EXPECT_TRUE(eeprom_.ImageMissing());
}

// The older stations write their projects in CP1251: a file that is not
// valid UTF-8 is read in that code page, and saving it keeps the code page.
TEST_F(ProjectTest, ProjectInCp1251NamesItsCyrillicFolder) {
  fs::create_directories(dir_ / "прошивки");
  const auto image = File("прошивки/образ.hex", kImage);
  const std::string folderCp1251 = "\xEF\xF0\xEE\xF8\xE8\xE2\xEA\xE8";  // "прошивки"
  const std::string imageCp1251 = PathOf("") + folderCp1251 + "/\xEE\xE1\xF0\xE0\xE7.hex";
  const auto name = File("old.qb2", "; \xEF\xF0\xEE\xE5\xEA\xF2\r\n[Files]\r\nFlash=" + imageCp1251 +
                                        "\r\n[Device]\r\nDeviceNo=17\r\n");

  ASSERT_TRUE(project_.Load(name));
  EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
  EXPECT_EQ(flash_.Path(), image);
  EXPECT_EQ(flash_.Size(), 2);

  project_.Write(name);
  const std::string written = Read(name);
  EXPECT_NE(written.find("Flash=" + imageCp1251 + "\r\n"), std::string::npos) << written;
  EXPECT_EQ(written.find("прошивки"), std::string::npos) << "UTF-8 mixed into a CP1251 file";
  flash_.Close();
  ASSERT_TRUE(project_.Load(name));
  EXPECT_EQ(flash_.Path(), image);
}

TEST_F(ProjectTest, UnreadableProjectLeavesTheOpenOneIntact) {
  const auto good = File("good.qb2", "[Files]\nFlash=" + File("fw.hex", kImage) + "\n[Settings]\nPolling=1\n");
  ASSERT_TRUE(project_.Load(good));
  project_.MarkChanged();

  const std::vector<std::string> bad = {
      PathOf("missing.qb2"),
      File("nokey.qb2", "[Files]\nEeprom=x.eep\n"),
      File("nosection.qb2", "[Settings]\nFlash=x.hex\n"),
  };
  for (const auto& name : bad) {
    ui_.messages.clear();
    EXPECT_FALSE(project_.Load(name)) << name;
    ASSERT_EQ(ui_.MessageTexts(), std::vector<std::string>{"Error reading project file '" + name + "'"});
    EXPECT_EQ(ui_.messages[0].icon, Icon::Error);
    EXPECT_EQ(ui_.messages[0].caption, "In-System Programmer 11.34");
    EXPECT_EQ(project_.Path(), good);
    EXPECT_TRUE(project_.polling);
    EXPECT_TRUE(project_.IsChanged());
    EXPECT_EQ(flash_.Size(), 2);
  }
}

TEST_F(ProjectTest, DeviceNumberAndLockModeReading) {
  struct Case {
    std::string keys;
    int deviceIndex;
    int lockMode;
  };
  const std::vector<Case> cases = {
      {"[Device]\nDeviceNo=17\n", IndexOfName("ATmega8"), 0},
      {"[Device]\nDeviceNo=9999\n", 0, 0},
      {"[Device]\nDeviceNo=x\n", 0, 0},  // reads as number 0, which no chip has
      {"[AutoProgram]\nLockMode=3x\n", IndexOfName("ATmega8"), 3},
      {"[AutoProgram]\nLockMode=\n", IndexOfName("ATmega8"), 0},
      {"[AutoProgram]\nLockMode=-2\n", IndexOfName("ATmega8"), -2},
  };
  for (const auto& c : cases) {
    const auto name = File("case.qb2", "[Files]\nFlash=[Unspecified]\n" + c.keys);
    ASSERT_TRUE(project_.Load(name)) << c.keys;
    EXPECT_EQ(project_.deviceIndex, c.deviceIndex) << c.keys;
    EXPECT_EQ(project_.lockFuse.lockMode, c.lockMode) << c.keys;
  }
}

// A hand-edited project cannot make a pause last for weeks: each number is
// taken at the nearest end of what the settings dialogs accept.
TEST_F(ProjectTest, NumbersBeyondTheDialogsAreTakenAtTheNearestBound) {
  struct Case {
    std::string key;
    std::string value;
    int CProject::*field;
    int expected;
  };
  const std::vector<Case> cases = {
      {"[Settings]\nResetStrobeLength", "2147483647", &CProject::resetStrobeLength, 1000},
      {"[Settings]\nResetStrobeLength", "-5", &CProject::resetStrobeLength, 20},
      {"[Settings]\nResetStrobeLength", "150", &CProject::resetStrobeLength, 150},
      {"[Settings]\nSPIPeriod", "99", &CProject::sckPeriod, 7},
      {"[Settings]\nSPIPeriod", "-1", &CProject::sckPeriod, 0},
      {"[Delays]\nDelayByteValue", "2147483647", &CProject::delayByteFlashMs, 36},
      {"[Delays]\nDelayPageValue", "2147483647", &CProject::delayPageFlashMs, 50},
      {"[Delays]\nDelayPageValue", "1", &CProject::delayPageFlashMs, 3},
      {"[Delays]\nDelayByteValue2", "-7", &CProject::delayByteEepromMs, 0},
      {"[Delays]\nDelayPageValue2", "2147483647", &CProject::delayPageEepromMs, 1000},
      {"[Delays]\nDelayPageValue2", "20", &CProject::delayPageEepromMs, 20},
  };
  for (const auto& c : cases) {
    const std::string keys = c.key + "=" + c.value + "\n";
    const auto name = File("case.qb2", "[Files]\nFlash=[Unspecified]\n" + keys);
    ASSERT_TRUE(project_.Load(name)) << keys;
    EXPECT_EQ(project_.*c.field, c.expected) << keys;
  }
}

std::vector<std::string> NonEmptyLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

TEST_F(ProjectTest, NewFileHoldsTheKeysInTheirOrder) {
  project_.polling = true;
  project_.lockFuse.lockMode = 2;
  project_.lockFuse.fuses[3] = true;
  project_.autoIncAddressFlash = 0x1FFE;
  const auto name = PathOf("new.qb2");
  project_.MarkChanged();
  project_.Write(name);
  EXPECT_FALSE(project_.IsChanged());

  std::vector<std::string> expected = {
      "[Files]", "Flash=[Unspecified]", "Eeprom=[Unspecified]", "FlashInvert=0",
      "[Settings]", "Polling=1", "CheckSign=0", "NoSynchronization=0", "ResetStrobeLength=20",
      "SPIPeriod=4", "[AutoProgram]", "AutoErase=0", "AutoEmptyCheck=0", "AutoFlashReload=0",
      "AutoFlashProgram=0", "AutoFlashVerify=0", "AutoEepromReload=0", "AutoEepromProgram=0",
      "AutoEepromVerify=0", "AutoIncrementFlash=0", "AutoIncrement=0", "ProgramFuse=0",
      "ProgramFuseBeforeAll=0", "LockMode=2"};
  for (int i = 0; i < 32; ++i) expected.push_back("Fuse" + std::to_string(i) + (i == 3 ? "=1" : "=0"));
  for (int i = 0; i < 16; ++i) expected.push_back("BootLock" + std::to_string(i) + "=0");
  for (const char* line : {"AutoIncAddressFlash=8190", "AutoIncAddress=0", "[Device]", "DeviceNo=17",
                           "[Delays]", "DelayByte=0", "DelayPage=0", "DelayByteValue=15",
                           "DelayPageValue=15", "DelayByte2=0", "DelayPage2=0",
                           "DelayByteValue2=10", "DelayPageValue2=10"}) {
    expected.push_back(line);
  }
  EXPECT_EQ(NonEmptyLines(Read(name)), expected);
}

TEST_F(ProjectTest, SavingKeepsUnknownKeysAndSections) {
  const auto image = File("fw.hex", kImage);
  const auto name = File("template.qb2",
                         "; station template\n[Files]\nFlash=" + image + "\nComment=keep me\n"
                         "[Station]\nOwner=bench 3\n[Settings]\nPolling=1\n");
  ASSERT_TRUE(project_.Load(name));
  project_.autoErase = true;
  project_.Save();
  const auto text = Read(name);
  EXPECT_NE(text.find("; station template"), std::string::npos);
  EXPECT_NE(text.find("Comment=keep me"), std::string::npos);
  EXPECT_NE(text.find("[Station]\nOwner=bench 3"), std::string::npos);
  EXPECT_NE(text.find("AutoErase=1"), std::string::npos);
  EXPECT_NE(text.find("Flash=" + image + "\n"), std::string::npos);
  EXPECT_TRUE(ui_.fileDialogs.empty());

  testing::ScriptedUi ui2;
  CMemoryBuffer flash2(BufferKind::Flash, ui2), eeprom2(BufferKind::Eeprom, ui2);
  CProject again(ui2, flash2, eeprom2);
  ASSERT_TRUE(again.Load(name));
  EXPECT_TRUE(again.autoErase);
  EXPECT_TRUE(again.polling);
}

TEST_F(ProjectTest, UnnamedFlashAsksForAFileWhenSaved) {
  flash_.CreateBlank(4);  // as read from the chip
  ui_.QueueFile(fs::path(PathOf("job.qb2")));  // the project's own name
  ui_.QueueFile(std::nullopt);                 // the Flash name: cancelled
  EXPECT_TRUE(project_.SaveAs());
  ASSERT_EQ(ui_.fileDialogs.size(), 2u);
  EXPECT_EQ(ui_.fileDialogs[0].defaultExtension, "QB3");
  EXPECT_EQ(ui_.fileDialogs[0].filter, "Volmar Projects (*.qb2)|*.qb2|Volmar Projects (*.volmar)|*.volmar||");
  EXPECT_EQ(ui_.fileDialogs[1].defaultExtension, "HEX");
  EXPECT_NE(Read(PathOf("job.qb2")).find("Flash=[Unspecified]"), std::string::npos);
  EXPECT_EQ(project_.Path(), PathOf("job.qb2"));
}

TEST_F(ProjectTest, NewClearsTheJobButKeepsDeviceStrobeAndDelays) {
  project_.flashInvert = project_.autoIncrementEeprom = project_.programFuses = true;
  project_.programFusesFirst = project_.checkSignature = true;
  project_.autoIncAddressEeprom = 9;
  project_.lockFuse.lockMode = 1;
  project_.sckPeriod = 1;
  project_.deviceIndex = 3;
  project_.resetStrobeLength = 77;
  project_.delayByteFlash = true;
  project_.delayPageEepromMs = 123;
  project_.New();
  EXPECT_FALSE(project_.flashInvert || project_.autoIncrementEeprom || project_.programFuses);
  EXPECT_EQ(project_.autoIncAddressEeprom, 0);
  EXPECT_EQ(project_.lockFuse, ProjectLockFuse{});
  EXPECT_EQ(project_.sckPeriod, 4);
  EXPECT_TRUE(project_.programFusesFirst && project_.checkSignature);
  EXPECT_EQ(project_.deviceIndex, 3);
  EXPECT_EQ(project_.resetStrobeLength, 77);
  EXPECT_TRUE(project_.delayByteFlash);
  EXPECT_EQ(project_.delayPageEepromMs, 123);
  EXPECT_EQ(project_.Path(), "[Unspecified]");
}

TEST_F(ProjectTest, ChangedFlagFollowsTheBuffers) {
  const auto name = File("job.qb2", "[Files]\nFlash=" + File("fw.hex", kImage) + "\n");
  ASSERT_TRUE(project_.Load(name));
  EXPECT_FALSE(project_.IsChanged());

  flash_.IncrementCounter(0);
  EXPECT_TRUE(project_.IsChanged());
  ASSERT_TRUE(flash_.Reload());
  EXPECT_FALSE(project_.IsChanged());  // both buffers clean again

  project_.MarkChanged();  // a settings change
  eeprom_.CreateBlank(2);
  flash_.Reload();
  EXPECT_TRUE(project_.IsChanged());  // the EEPROM is still modified
  eeprom_.WriteImage(PathOf("e.eep"));
  EXPECT_FALSE(project_.IsChanged());
}

TEST_F(ProjectTest, ReloadReadsTheFileAgain) {
  EXPECT_TRUE(project_.ReloadProject());  // no file: a new project
  const auto name = File("job.qb2", "[Files]\nFlash=[Unspecified]\n[Settings]\nSPIPeriod=2\n");
  ASSERT_TRUE(project_.Load(name));
  project_.sckPeriod = 6;
  File("job.qb2", "[Files]\nFlash=[Unspecified]\n[Settings]\nSPIPeriod=1\n");
  ASSERT_TRUE(project_.ReloadProject());
  EXPECT_EQ(project_.sckPeriod, 1);
  EXPECT_EQ(project_.Path(), name);
}

// A disk that fills while the project is saved (here a file-size limit
// smaller than the project) keeps the old project file whole and reports the
// failure.
TEST_F(ProjectTest, SaveOnAFullDiskKeepsTheOldProject) {
  const std::string old = "[Files]\r\nFlash=[Unspecified]\r\n; the old project\r\n";
  const auto name = File("job.qb2", old);
  const pid_t pid = fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    testing::ScriptedUi ui;
    CMemoryBuffer flash(BufferKind::Flash, ui);
    CMemoryBuffer eeprom(BufferKind::Eeprom, ui);
    CProject project(ui, flash, eeprom);
    project.MarkChanged();
    project.Write(name);
    _exit(ui.MessageTexts() == std::vector<std::string>{"Cannot save file"} && project.IsChanged() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failure was not reported";
  EXPECT_EQ(Read(name), old);
}

// A project save killed at any moment leaves the old project or the new one
// whole: two projects of different lengths (one names a build, one does not)
// are saved in turn by a process killed at random moments.
TEST_F(ProjectTest, KilledSaveLeavesTheOldProjectOrTheNew) {
  const auto image = File(std::string(150, 'f') + ".hex", kImage);
  const auto name = PathOf("job.qb2");
  CMemoryBuffer otherFlash{BufferKind::Flash, ui_};
  CMemoryBuffer otherEeprom{BufferKind::Eeprom, ui_};
  CProject other{ui_, otherFlash, otherEeprom};
  ASSERT_TRUE(flash_.LoadFile(image));
  project_.resetStrobeLength = 100;
  CProject* projects[2] = {&project_, &other};
  common::testing::ExpectKillsLeaveOneContentWhole({[&](int which) {
                                                      projects[which]->MarkChanged();
                                                      projects[which]->Write(name);
                                                      return !projects[which]->IsChanged();
                                                    },
                                                    [&] { return Read(name); }});
  EXPECT_TRUE(ui_.MessageTexts().empty());
}

TEST_F(ProjectTest, UnwritableFileIsReportedAndTheProjectStaysChanged) {
  project_.MarkChanged();
  project_.Write(PathOf("no/such/folder/job.qb2"));
  EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{"Cannot save file"});
  EXPECT_TRUE(project_.IsChanged());
}

TEST(ProjectDrop, OnlyQb1FilesAreProjects) {
  EXPECT_TRUE(IsProjectDropName("/x/job.qb1"));
  EXPECT_TRUE(IsProjectDropName("JOB.QB1"));
  EXPECT_FALSE(IsProjectDropName("job.qb2"));
  EXPECT_FALSE(IsProjectDropName("job.volmar"));
  EXPECT_FALSE(IsProjectDropName("qb1"));
}

}  // namespace
}  // namespace volmar
