// Where an installed station keeps its files, and its creation at first start.
#include "fwdesk/launch/station_folder.h"

#include <gtest/gtest.h>

#include "fwdesk/database/flashes.h"
#include "fwdesk/launch/tests/test_station.h"

namespace fwdesk {
namespace {

namespace fs = std::filesystem;
using launchtest::FileNames;
using launchtest::ReadBytes;
using launchtest::ScratchFolder;
using launchtest::WriteBytes;

TEST(UserStationFolderTest, DataHomeThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    fs::path folder;
  } cases[] = {
      {"/data/op", "/home/op", "/data/op/fwdesk"},
      {"/data/op/", "/home/op", "/data/op/fwdesk"},
      {"", "/home/op", "/home/op/.local/share/fwdesk"},
      {"relative/data", "/home/op", "/home/op/.local/share/fwdesk"},
      {"", "", ""},
      {"", "home/op", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.xdg) + " | " + c.home);
    EXPECT_EQ(UserStationFolder(c.xdg, c.home), c.folder);
  }
}

// A prefix as the package lays it out: PREFIX/bin and PREFIX/share/fwdesk.
class InstalledStationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Bin());
    fs::create_directories(Starter());
    WriteBytes(Starter() / "firmware_db.dat", std::string("SQLite format 3\0", 16));
    WriteBytes(Starter() / "usb.qb2", "[Files]\r\nFlash=[Unspecified]\r\n");
    WriteBytes(Starter() / "parameters.ini", "[default]\r\nBasePort=0\r\n");
    // The word lists the package ships.
    for (const char* list : {"firmware_status.txt", "firmware_files.txt"})
      fs::copy_file(fs::path(STATION_STARTER_FILES) / list, Starter() / list);
    for (const char* name : kStarterFiles) fs::permissions(Starter() / name, fs::perms::owner_read);
  }
  fs::path Bin() const { return scratch_.Path() / "usr" / "bin"; }
  fs::path Starter() const { return scratch_.Path() / "usr" / "share" / "fwdesk"; }
  fs::path Home() const { return scratch_.Path() / "home"; }

  ScratchFolder scratch_{"installed"};
};

TEST_F(InstalledStationTest, StarterFilesAreFoundOnlyBesideAnInstalledProgram) {
  EXPECT_EQ(StarterFolderBeside(Bin()), Starter());
  EXPECT_EQ(StarterFolderBeside(Bin() / ".." / "bin"), Starter());
  // A build folder has no share/fwdesk above it.
  EXPECT_EQ(StarterFolderBeside(scratch_.Path() / "build" / "fwdesk" / "app"), fs::path());
  // A share/fwdesk without the template is not an installed station.
  fs::remove(Starter() / "usb.qb2");
  EXPECT_EQ(StarterFolderBeside(Bin()), fs::path());
}

TEST_F(InstalledStationTest, FirstStartCreatesTheFolderWithWritableCopies) {
  const fs::path station = Home() / ".local" / "share" / "fwdesk";
  std::string error;
  ASSERT_TRUE(CreateStationFolder(station, Starter(), &error)) << error;

  EXPECT_EQ(FileNames(station), (std::vector<std::string>{"firmware_db.dat", "firmware_files.txt", "firmware_status.txt",
                                                    "parameters.ini", "usb.qb2"}));
  for (const char* name : kStarterFiles) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadBytes(station / name), ReadBytes(Starter() / name));
    EXPECT_NE(fs::status(station / name).permissions() & fs::perms::owner_write, fs::perms::none);
  }
  // The new station offers the statuses testers give and the builds' file mask.
  EXPECT_EQ(LoadStatusList(station),
            (std::vector<std::string>{"бракованная", "на испытаниях", "нетестированная", "рабочая"}));
  EXPECT_EQ(LoadMaskList(station), (std::vector<std::string>{"*.*", "*.hex"}));
  // Nothing is left beside it.
  EXPECT_EQ(FileNames(station.parent_path()), std::vector<std::string>{"fwdesk"});
}

TEST_F(InstalledStationTest, AnExistingStationIsTheOperatorsAndStaysAsItIs) {
  const fs::path station = Home() / "fwdesk";
  fs::create_directories(station);
  WriteBytes(station / "usb.qb2", "[Files]\r\nFlash=mine.hex\r\n");
  std::string error;
  ASSERT_TRUE(CreateStationFolder(station, Starter(), &error)) << error;
  EXPECT_EQ(FileNames(station), std::vector<std::string>{"usb.qb2"});
  EXPECT_EQ(ReadBytes(station / "usb.qb2"), "[Files]\r\nFlash=mine.hex\r\n");
}

TEST_F(InstalledStationTest, AStarterFileMissingLeavesNoHalfStation) {
  fs::remove(Starter() / "parameters.ini");
  const fs::path station = Home() / "fwdesk";
  std::string error;
  EXPECT_FALSE(CreateStationFolder(station, Starter(), &error));
  EXPECT_NE(error.find("parameters.ini"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(station));
  EXPECT_TRUE(FileNames(Home()).empty());
}

TEST_F(InstalledStationTest, StartOfAnInstalledStationMakesTheOperatorsFolder) {
  const std::string home = Home().string();
  fs::path folder;
  std::string error;
  ASSERT_TRUE(PrepareStationFolderFor({}, Bin(), "", home, &folder, &error)) << error;
  EXPECT_EQ(folder, Home() / ".local" / "share" / "fwdesk");
  EXPECT_EQ(FileNames(folder), (std::vector<std::string>{"firmware_db.dat", "firmware_files.txt", "firmware_status.txt",
                                                    "parameters.ini", "usb.qb2"}));

  // The next start finds it and changes nothing in it.
  launchtest::WriteBytes(folder / "fwdesk.ini", "[main]\r\nfolder=/srv/builds\r\n");
  fs::remove(folder / "parameters.ini");
  ASSERT_TRUE(PrepareStationFolderFor({}, Bin(), "", home, &folder, &error)) << error;
  EXPECT_EQ(FileNames(folder), (std::vector<std::string>{"firmware_db.dat", "firmware_files.txt", "firmware_status.txt",
                                                    "fwdesk.ini", "usb.qb2"}));
}

TEST_F(InstalledStationTest, WhereEachStartKeepsItsStation) {
  const fs::path named = scratch_.Path() / "bench";
  const fs::path build = scratch_.Path() / "build" / "fwdesk" / "app";
  fs::create_directories(build);
  struct Case {
    const char* what;
    fs::path named;
    fs::path executable;
    std::string xdg;
    std::string home;
    fs::path folder;
    bool ok;
    bool created;
  } cases[] = {
      {"installed", {}, Bin(), "", Home().string(), Home() / ".local/share/fwdesk", true, true},
      {"installed, XDG_DATA_HOME", {}, Bin(), (Home() / "data").string(), Home().string(),
       Home() / "data/fwdesk", true, true},
      {"installed, --station", named, Bin(), "", Home().string(), named, true, false},
      {"build folder", {}, build, "", Home().string(), build, true, false},
      {"build folder, --station", named, build, "", Home().string(), named, true, false},
      {"installed, no home", {}, Bin(), "", "", Bin(), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Home());
    fs::path folder;
    std::string error;
    EXPECT_EQ(PrepareStationFolderFor(c.named, c.executable, c.xdg, c.home, &folder, &error), c.ok) << error;
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(c.ok, error.empty()) << error;
    EXPECT_EQ(fs::exists(c.folder / "usb.qb2"), c.created);
    // Asking only where the station is gives the same folder.
    if (c.ok) {
      EXPECT_EQ(StationFolderFor(c.named, c.executable, c.xdg, c.home), c.folder);
    }
  }
  EXPECT_FALSE(fs::exists(named));
}

}  // namespace
}  // namespace fwdesk
