// Project and help commands of the main window: what New and Close do to the
// changed mark, the buffers and the start-up choice; the help file.
#include "volmar/commands/tests/window_fixture.h"

namespace volmar::testing {
namespace {

struct ResetCase {
  const char* name;
  int command;
  bool changedBefore;
  bool starAfter;
  bool buffersKept;
};
void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class ProjectResetTest : public WindowTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ProjectResetTest, ChangedMarkBuffersAndStartupChoice) {
  const ResetCase& c = GetParam();
  WriteProfile("[Connect]\r\nCOM=7\r\n[Recent]\r\nLoadMostRecent=1\r\n");
  Open();
  LoadFlash(Pattern(64));
  LoadEeprom(Pattern(16));
  W().SetIncrement(true);
  W().SetInvert(true);
  if (!c.changedBefore) W().Project().ClearChanged();

  ASSERT_TRUE(W().Command(c.command));

  EXPECT_EQ(W().Controls().caption,
            std::string("[Unspecified]") + (c.starAfter ? "*" : "") + " - In-System Programmer 11.34");
  EXPECT_EQ(W().FlashBuffer().HasData(), c.buffersKept);
  EXPECT_EQ(W().EepromBuffer().HasData(), c.buffersKept);
  EXPECT_FALSE(W().IncrementBox());
  EXPECT_FALSE(W().InvertBox());
  EXPECT_FALSE(W().Project().autoIncrementEeprom);
  EXPECT_FALSE(AppSettings(profile_).ReadLoadMostRecent());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ProjectResetTest,
    ::testing::Values(ResetCase{"CloseChanged", 32792, true, true, false},
                      ResetCase{"CloseUnchanged", 32792, false, false, false},
                      ResetCase{"NewChanged", 32784, true, false, true}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(WindowTest, HelpOpensTheHelpFileOrSaysItIsMissing) {
  Open();
  W().Command(32789);
  EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{"Cannot find help file \"help/volmar.htm\"."});
  EXPECT_TRUE(dialogs_.documents.empty());

  fs::create_directory(dir_ / "help");
  WriteFile(dir_ / "help" / "volmar.htm", "<html></html>");
  W().Command(32789);
  EXPECT_EQ(ui_.messages.size(), 1u);
  ASSERT_EQ(dialogs_.documents.size(), 1u);
  EXPECT_TRUE(fs::equivalent(dialogs_.documents[0], dir_ / "help" / "volmar.htm"));
}

TEST_F(WindowTest, ProjectSettingsMoveTheSelectorsAndBoxesOnOk) {
  Open();
  Select("ATmega8");
  W().Project().ClearChanged();
  int kindSeen = -1;
  dialogs_.projectSettings = [&](CProject& project, int kind) {
    kindSeen = kind;
    project.deviceIndex = Index("AT89S8253");
    project.autoIncrementEeprom = true;
    project.sckPeriod = 2;
    return true;
  };

  W().Command(1057);  // a click on the status line

  EXPECT_EQ(kindSeen, kKindAvr);  // the kind of the chip selected before
  EXPECT_EQ(W().GetSelectedDevice(), Index("AT89S8253"));
  EXPECT_TRUE(W().IncrementBox());
  EXPECT_EQ(W().ClockPeriodSelection(), 2);
  EXPECT_TRUE(W().Project().IsChanged());
}

TEST_F(WindowTest, AdvancedBoardSettingsReadTheProfileAndWriteItOnOk) {
  Open();
  WriteProfile("[Connect]\r\nCOM=7\r\nSpecial1=1\r\nSpecial2=2\r\nSpecial3=3\r\nSpecial4=4\r\n");
  dialogs_.advancedAnswer = AdvancedDelays{5, 6, 7, 8};

  W().AdvancedBoardSettings();

  ASSERT_EQ(dialogs_.advancedShown.size(), 1u);
  EXPECT_EQ(dialogs_.advancedShown[0].preRead, 1);
  EXPECT_EQ(dialogs_.advancedShown[0].postSend, 4);
  const AdvancedDelays stored = AppSettings(profile_).ReadAdvanced();
  EXPECT_EQ((std::array<int, 4>{stored.preRead, stored.pageRead, stored.pageWrite, stored.postSend}),
            (std::array<int, 4>{5, 6, 7, 8}));
  EXPECT_EQ(W().Advanced().pageWrite, 7);
}

}  // namespace
}  // namespace volmar::testing
