// Help finds the manual from the current folder, beside the program, or in
// the installed documentation folder, in that order.
#include "volmar/commands/help_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace volmar {
namespace {

namespace fs = std::filesystem;

// A current folder and an installed prefix (PREFIX/bin, PREFIX/share/doc).
class HelpFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("volmar-help-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(Cwd());
    fs::create_directories(Bin());
    previousCwd_ = fs::current_path();
    fs::current_path(Cwd());
  }
  void TearDown() override {
    fs::current_path(previousCwd_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path Cwd() const { return root_ / "home"; }
  fs::path Bin() const { return root_ / "usr" / "bin"; }
  fs::path Place(const std::string& where) const {
    if (where == "cwd") return Cwd() / "help" / "volmar.htm";
    if (where == "beside") return Bin() / "help" / "volmar.htm";
    return root_ / "usr" / "share" / "doc" / "volmar" / "help" / "volmar.htm";
  }
  void Put(const std::string& where) const {
    fs::create_directories(Place(where).parent_path());
    std::ofstream(Place(where)) << "<html></html>";
  }

  fs::path root_;
  fs::path previousCwd_;
};

TEST_F(HelpFileTest, FirstPlaceThatHoldsTheManualWins) {
  struct Case {
    std::vector<std::string> present;
    std::string found;  // empty: none
  } cases[] = {
      {{}, ""},
      {{"installed"}, "installed"},
      {{"beside", "installed"}, "beside"},
      {{"cwd", "beside", "installed"}, "cwd"},
      {{"cwd", "installed"}, "cwd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.present));
    for (const char* where : {"cwd", "beside", "installed"}) fs::remove_all(Place(where).parent_path());
    for (const auto& where : c.present) Put(where);
    const auto file = FindHelpFile(Bin());
    if (c.found.empty()) {
      EXPECT_FALSE(file);
    } else {
      ASSERT_TRUE(file);
      EXPECT_TRUE(fs::equivalent(*file, Place(c.found)));
    }
  }
}

TEST_F(HelpFileTest, TheCurrentFolderIsAskedWithTheRelativeName) {
  Put("cwd");
  const auto file = FindHelpFile(Bin());
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, fs::path("help/volmar.htm"));
}

TEST_F(HelpFileTest, AFolderNamedLikeTheManualIsNoManual) {
  fs::create_directories(Place("cwd"));
  Put("installed");
  const auto file = FindHelpFile(Bin());
  ASSERT_TRUE(file);
  EXPECT_TRUE(fs::equivalent(*file, Place("installed")));
}

TEST_F(HelpFileTest, WithoutAProgramFolderOnlyTheCurrentFolderIsAsked) {
  EXPECT_EQ(HelpFileCandidates({}), std::vector<fs::path>{"help/volmar.htm"});
  EXPECT_FALSE(FindHelpFile({}));
}

}  // namespace
}  // namespace volmar
