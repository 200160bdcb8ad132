#include "volmar/project/settings.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/ini_file.h"
#include "common/testing/killed_writer.h"

namespace volmar {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("volmar_settings_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path Profile() const { return dir_ / "volmar" / "volmar.INI"; }
  std::string ReadProfile() const {
    std::ifstream in(Profile(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

TEST_F(SettingsTest, ProfileLivesInTheConfigFolder) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  EXPECT_EQ(VolmarProfilePath(), Profile());
  ::unsetenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (home) {
    EXPECT_EQ(VolmarProfilePath(), fs::path(home) / ".config/volmar/volmar.INI");
  }
  if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

// Without HOME and XDG_CONFIG_HOME (a service, env -i) the profile is the
// user's own, not one under whatever folder the program was started in.
TEST_F(SettingsTest, WithoutAnEnvironmentTheProfileIsInTheUsersHome) {
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  const char* oldHome = std::getenv("HOME");
  const std::string savedConfig = oldConfig ? oldConfig : "";
  const std::string savedHome = oldHome ? oldHome : "";
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(VolmarProfilePath(), fs::path(user->pw_dir) / ".config/volmar/volmar.INI");
  if (oldConfig) ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(SettingsTest, NoProfileGivesTheDefaults) {
  AppSettings settings(Profile());
  settings.ReadRecent();
  EXPECT_EQ(settings.ReadLink().port, 0);
  EXPECT_EQ(settings.ReadLink().baudCode, 0);
  EXPECT_FALSE(settings.ReadRussian());
  const auto delays = settings.ReadAdvanced();
  EXPECT_EQ(delays.preRead + delays.pageRead + delays.pageWrite + delays.postSend, 0);
  EXPECT_TRUE(settings.Recent().MenuEntries().empty());
  EXPECT_EQ(settings.StartupProject(), "[Unspecified]");
  EXPECT_FALSE(fs::exists(Profile()));  // reading creates nothing
}

TEST_F(SettingsTest, ValuesAreWrittenUnderTheirSections) {
  AppSettings settings(Profile());
  settings.WriteConnection({3, 2}, true);
  settings.WriteAdvanced({1, 2, 3, 4});
  settings.WriteLoadMostRecent(true);
  const std::string text = ReadProfile();
  for (const char* expected : {"[Connect]", "COM=3", "HighSpeed=2", "Special1=1", "Special4=4",
                               "[Language]", "Russian=1", "[Recent]", "LoadMostRecent=1"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  }
  AppSettings again(Profile());
  EXPECT_EQ(again.ReadLink().port, 3);
  EXPECT_EQ(again.ReadLink().baudCode, 2);
  EXPECT_TRUE(again.ReadRussian());
  EXPECT_EQ(again.ReadAdvanced().pageWrite, 3);
}

std::vector<std::string> Names(const RecentProjects& recent) {
  return {recent.Entries().begin(), recent.Entries().end()};
}

TEST_F(SettingsTest, RecentListMovesNamesToTheFront) {
  AppSettings settings(Profile());
  int menuRebuilds = 0;
  settings.SetRecentMenuCallback([&] { ++menuRebuilds; });
  settings.AddRecentProject("/p/A.qb2");
  settings.AddRecentProject("/p/B.qb2");
  settings.AddRecentProject("/p/a.QB2");
  EXPECT_EQ(settings.Recent().MenuEntries(), (std::vector<std::string>{"/p/a.QB2", "/p/B.qb2"}));
  EXPECT_EQ(menuRebuilds, 3);

  for (int i = 1; i <= 7; ++i) settings.AddRecentProject("/p/" + std::to_string(i));
  const auto names = Names(settings.Recent());
  EXPECT_EQ(names.front(), "/p/7");
  EXPECT_EQ(names.back(), "/p/a.QB2");  // eight entries: B, the oldest of nine, dropped
  EXPECT_EQ(std::count(names.begin(), names.end(), "/p/B.qb2"), 0);

  AppSettings again(Profile());
  again.ReadRecent();
  EXPECT_EQ(Names(again.Recent()), names);
  EXPECT_NE(ReadProfile().find("Project8=/p/a.QB2"), std::string::npos);
}

TEST_F(SettingsTest, EmptyMiddleEntryEndsTheMenu) {
  fs::create_directories(Profile().parent_path());
  std::ofstream(Profile()) << "[Recent]\nLoadMostRecent=1\nProject1=/x/one.qb2\nProject2=/x/two.qb2\n"
                              "Project3=[Unspecified]\nProject4=/x/four.qb2\nProject5=\n";
  AppSettings settings(Profile());
  settings.ReadRecent();
  EXPECT_EQ(settings.Recent().MenuEntries(), (std::vector<std::string>{"/x/one.qb2", "/x/two.qb2"}));
  EXPECT_EQ(settings.Recent().NameOfCommand(kFirstRecentCommand + 1), "/x/two.qb2");
  EXPECT_EQ(settings.Recent().NameOfCommand(kFirstRecentCommand + 3), "");
  EXPECT_EQ(settings.Recent().Entries()[4], "[Unspecified]");
  EXPECT_EQ(settings.StartupProject(), "/x/one.qb2");
  settings.WriteLoadMostRecent(false);
  EXPECT_EQ(settings.StartupProject(), "[Unspecified]");
  EXPECT_EQ(settings.Recent().Entries()[0], "/x/one.qb2");  // the list stays
}

TEST_F(SettingsTest, LongNamesAreCut) {
  AppSettings settings(Profile());
  settings.AddRecentProject(std::string(1500, 'n'));
  EXPECT_EQ(settings.Recent().Entries()[0].size(), kRecentNameLimit);
  settings.AddRecentProject(std::string(1500, 'N'));  // the same name again: no second entry
  EXPECT_EQ(settings.Recent().MenuEntries(), std::vector<std::string>{std::string(kRecentNameLimit, 'N')});
  AppSettings again(Profile());
  again.ReadRecent();
  EXPECT_EQ(again.Recent().Entries()[0], std::string(kRecentNameLimit, 'N'));

  // The limit counts characters: a Russian name keeps as many letters, whole.
  std::string russian;
  for (int i = 0; i < 1100; ++i) russian += "я";
  settings.AddRecentProject(russian);
  EXPECT_EQ(settings.Recent().Entries()[0], russian.substr(0, 2 * kRecentNameLimit));
  again.ReadRecent();
  EXPECT_EQ(again.Recent().Entries()[0], russian.substr(0, 2 * kRecentNameLimit));
}

// [Ports] goes to the settings' own profile, its folder made when missing, a
// later assignment of a number over an earlier one; a profile that cannot be
// written says so.
TEST_F(SettingsTest, PortAssignmentsGoToTheOwnProfileInOrder) {
  const AppSettings settings(Profile());
  EXPECT_TRUE(settings.WritePortAssignments({{3, "/dev/ttyUSB0"}, {12, "/tmp/board"}, {3, "/dev/ttyACM1"}}));
  EXPECT_EQ(common::ProfileReadString(Profile(), "Ports", "COM3", ""), "/dev/ttyACM1");
  EXPECT_EQ(common::ProfileReadString(Profile(), "Ports", "COM12", ""), "/tmp/board");
  EXPECT_TRUE(settings.WritePortAssignments({}));

  fs::create_directories(dir_ / "taken" / "volmar.INI");  // a folder where the file should be
  EXPECT_FALSE(AppSettings(dir_ / "taken" / "volmar.INI").WritePortAssignments({{1, "/dev/ttyS0"}}));
}

// A profile write killed at any moment leaves the old profile or the new one
// whole: recent lists of long and of short names are written in turn by a
// process killed at random moments.
TEST_F(SettingsTest, KilledWriteLeavesTheOldProfileOrTheNew) {
  AppSettings settings(Profile());
  common::testing::ExpectKillsLeaveOneContentWhole(
      {[&](int which) {
         for (int i = 0; i < kRecentCount; ++i)
           settings.Recent().Set(i, which == 0 ? "/projects/" + std::string(200, static_cast<char>('a' + i)) : "p.qb1");
         settings.WriteRecent();
         return true;
       },
       [&] { return ReadProfile(); }});
}

}  // namespace
}  // namespace volmar
