// The window's start with a command line and the unattended runs it asks
// for: the start-up project, the refused over-long path, the quiet log.
#include "volmar/forms/tests/window_fixture.h"

namespace volmar::testing {
namespace {

constexpr const char* kStartLine = "Volmar started in quietautoprogram mode.\r\n";
// "AUTOPROGRAM: OK" in Russian, in CP1251.
const std::string kRussianOk =
    "\xC0\xE2\xF2\xEE\xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE8\xF0\xEE\xE2\xE0\xED\xE8\xE5"
    ": "
    "\xC7\xC0\xC2\xC5\xD0\xD8\xC5\xCD\xCE"
    " "
    "\xD3\xD1\xCF\xC5\xD8\xCD\xCE";

class StartupTest : public WindowTest {
 protected:
  // A project programming and verifying a 256-byte Flash image on an ATmega8.
  std::string Job(const std::string& name = "job one.qb2") {
    image_ = TestImage(256, 5);
    const std::string flash = WriteImage("job.hex", image_);
    return WriteProject(name, "ATmega8", flash, kUnspecified,
                        {"AutoFlashProgram=1", "AutoFlashVerify=1"});
  }
  Bytes image_;
};

// An empty quoted path takes the most recent project when the profile says
// to reload it; the switch then runs the sequence on it.
class EmptyQuotedPathTest : public StartupTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EmptyQuotedPathTest, UsesTheMostRecentProjectOnlyWhenAsked) {
  const bool loadMostRecent = GetParam();
  StartBoard("ATmega8");
  const std::string job = Job();
  WriteProfile("[Connect]\r\nCOM=7\r\nHighSpeed=1\r\n[Recent]\r\nProject1=" + job +
               "\r\nLoadMostRecent=" + (loadMostRecent ? "1" : "0") + "\r\n");

  Open(R"(volmar "" -autoprogram)");
  const bool ran = W().RunUnattended();

  EXPECT_EQ(ran, loadMostRecent);
  EXPECT_EQ(W().Mode(), loadMostRecent ? RunMode::Unattended : RunMode::Interactive);
  EXPECT_EQ(W().Project().Path(), loadMostRecent ? job : std::string(kUnspecified));
  if (loadMostRecent) {
    EXPECT_EQ(W().GetSelectedDevice(), Index("ATmega8"));
    EXPECT_EQ(ChipFlash(0, image_.size()), image_);
    ASSERT_FALSE(ui_.messages.empty());
    EXPECT_EQ(ui_.messages.back().text, "AUTOPROGRAM: OK");
    EXPECT_EQ(ui_.messages.back().caption, "Programmer Volmar");
    EXPECT_EQ(ui_.messages.back().icon, Icon::None);
  } else {
    EXPECT_TRUE(ChipFlashBlank());
    EXPECT_TRUE(ui_.messages.empty());
  }
  EXPECT_FALSE(fs::exists(dir_ / "log.txt"));
}

INSTANTIATE_TEST_SUITE_P(LoadMostRecent, EmptyQuotedPathTest, ::testing::Bool());

// A path a recent-projects entry can hold is taken (and fails to load, as no
// such file exists); one character more is refused with the same message and
// never reaches the recent list or the switch. Characters are counted, not
// bytes: a Cyrillic path takes two bytes a letter.
struct LongPath {
  const char* name;
  const char* letter;  // one character, repeated to the length
  size_t characters;
};
void PrintTo(const LongPath& c, std::ostream* os) { *os << c.name; }

class LongPathTest : public StartupTest, public ::testing::WithParamInterface<LongPath> {};

TEST_P(LongPathTest, LongerThanARecentEntryIsRefused) {
  const LongPath& c = GetParam();
  const std::string folder = (dir_ / "").string();
  std::string path = folder;
  for (size_t i = folder.size() + 4; i < c.characters; ++i) path += c.letter;
  path += ".qb2";

  Open("volmar \"" + path + "\" -autoprogram");

  EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{"Error reading project file '" + path + "'"});
  EXPECT_EQ(ui_.messages[0].icon, Icon::Error);
  const bool accepted = c.characters <= kMaxProjectPath;
  EXPECT_EQ(W().Settings().Recent().Entries()[0], accepted ? path : std::string(kUnspecified));
  EXPECT_EQ(W().Mode(), accepted ? RunMode::Unattended : RunMode::Interactive);
  EXPECT_EQ(W().Project().Path(), kUnspecified);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, LongPathTest,
    ::testing::Values(LongPath{"Latin", "p", kMaxProjectPath}, LongPath{"LatinTooLong", "p", kMaxProjectPath + 1},
                      LongPath{"Cyrillic", "\xD0\xB6", kMaxProjectPath},
                      LongPath{"CyrillicTooLong", "\xD0\xB6", kMaxProjectPath + 1}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A question that nobody could answer fails the run, whatever path the
// command then took: no success box although the chip was programmed.
TEST_F(StartupTest, UnansweredQuestionFailsARunThatWentThrough) {
  StartBoard("ATmega8");
  Open("volmar \"" + Job() + "\" -autoprogram");

  EXPECT_FALSE(W().RunUnattended([] { return true; }));

  EXPECT_EQ(ChipFlash(0, image_.size()), image_);
  EXPECT_FALSE(Contains(ui_.MessageTexts(), "AUTOPROGRAM: OK"));
}

TEST_F(StartupTest, QuietRunThatFailsLeavesOnlyTheStartLine) {
  StartBoard("ATmega8", "silent");
  const std::string job = Job();

  Open("volmar \"" + job + "\" -quietautoprogram");
  EXPECT_EQ(W().Mode(), RunMode::QuietUnattended);
  EXPECT_FALSE(W().RunUnattended());
  W().Shutdown();

  EXPECT_EQ(ReadFile(dir_ / "log.txt"), kStartLine);
  EXPECT_EQ(ui_.LastStatus(), "Autoprogram: ERROR programming Flash");
  EXPECT_FALSE(Contains(ui_.MessageTexts(), "AUTOPROGRAM: OK"));
}

TEST_F(StartupTest, QuietRunGoesOnWhenTheLogCannotBeOpened) {
  StartBoard("ATmega8");
  const std::string job = Job();
  fs::create_directory(dir_ / "log.txt");  // no file can be opened under that name

  Open("volmar \"" + job + "\" -quietautoprogram");
  EXPECT_EQ(W().Log(), nullptr);
  EXPECT_TRUE(W().RunUnattended());

  EXPECT_EQ(ChipFlash(0, image_.size()), image_);
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_TRUE(fs::is_directory(dir_ / "log.txt"));
}

TEST_F(StartupTest, QuietRunInRussianAppendsItsLinesInCp1251) {
  StartBoard("ATmega8");
  const std::string job = WriteProject(
      "job.qb2", "ATmega8", WriteImage("job.hex", TestImage(256, 5)), kUnspecified,
      {"AutoFlashProgram=1", "ProgramFuse=1", "LockMode=1"});
  WriteProfile("[Connect]\r\nCOM=7\r\nHighSpeed=1\r\n[Language]\r\nRussian=1\r\n");
  WriteFile(dir_ / "log.txt", "earlier run\r\n");

  Open("/opt/volmar/volmar \"" + job + "\" -quietautoprogram");
  EXPECT_TRUE(W().RunUnattended());
  W().Shutdown();

  EXPECT_EQ(ReadFile(dir_ / "log.txt"), "earlier run\r\n" + std::string(kStartLine) + kRussianOk + "\r\n");
  // The lock bits after the buffers ran quietly too: nobody had to answer a box.
  EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text;
  EXPECT_EQ(ChipFlash(0, 256), TestImage(256, 5));
  auto lock = sim->Lock();
  EXPECT_EQ(sim->chip().LockByte() & 0x03, 0x02);
}

TEST_F(StartupTest, ShutdownWritesTheConnectionAndTheRecentList) {
  StartBoard("ATmega8");
  const std::string job = Job();
  WriteProfile("[Connect]\r\nCOM=0\r\n[Language]\r\nRussian=1\r\n");
  dialogs_.boardAnswer = LinkSettings{kPort, 2};

  Open("volmar \"" + job + "\"");
  EXPECT_EQ(W().Mode(), RunMode::Interactive);
  EXPECT_EQ(W().Link().port, kPort);
  W().Shutdown();

  AppSettings reread(profile_);
  reread.ReadRecent();
  EXPECT_EQ(reread.ReadLink().port, kPort);
  EXPECT_EQ(reread.ReadLink().baudCode, 2);
  EXPECT_TRUE(reread.ReadRussian());
  EXPECT_EQ(reread.Recent().Entries()[0], job);
}

}  // namespace
}  // namespace volmar::testing
