// Project and help commands of the main window: what New and Close do to the
// changed mark, the buffers and the start-up choice; the help file.
#include "common/ini_file.h"
#include "volmar/forms/tests/window_fixture.h"
#include "volmar/texts/command_ids.h"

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
  // COM=7 keeps the board dialog from opening at start, and LoadMostRecent=1 gives the last check
  // something to clear.
  WriteProfile("[Connect]\r\nCOM=7\r\n[Recent]\r\nLoadMostRecent=1\r\n");
  Open();
  LoadFlash(TestImage(64));
  LoadEeprom(TestImage(16));
  W().SetIncrement(true);
  W().SetInvert(true);
  // The changed mark is cleared only for the Unchanged case; loading buffers and setting Inc and
  // Inv leave the project changed otherwise.
  if (!c.changedBefore) W().Project().ClearChanged();
  // New on a changed project asks first (see UnsavedWorkTest); Discard here.
  if (c.command == cmdid::kProjectNew && c.changedBefore) ui_.QueueAnswer(Answer::No);

  // Command returns true here for each of the case's commands.
  ASSERT_TRUE(W().Command(c.command));

  // Only the caption's star differs between cases: CloseChanged expects "[Unspecified]* -
  // In-System Programmer 11.34", CloseUnchanged and NewChanged expect it without the star.
  EXPECT_EQ(W().Controls().caption,
            std::string("[Unspecified]") + (c.starAfter ? "*" : "") + " - In-System Programmer 11.34");
  // Close empties both buffers; New, once the question is answered Discard, keeps what they held.
  EXPECT_EQ(W().FlashBuffer().HasData(), c.buffersKept);
  EXPECT_EQ(W().EepromBuffer().HasData(), c.buffersKept);
  // In every case the Inc and Inv boxes, the project's EEPROM count-up and the stored start-up
  // choice all end up off.
  EXPECT_FALSE(W().IncrementBox());
  EXPECT_FALSE(W().InvertBox());
  EXPECT_FALSE(W().Project().autoIncrementEeprom);
  EXPECT_FALSE(AppSettings(profile_).ReadLoadMostRecent());
}

// There is no NewUnchanged case.
INSTANTIATE_TEST_SUITE_P(Commands, ProjectResetTest,
                         ::testing::Values(ResetCase{"CloseChanged", cmdid::kProjectClose, true, true, false},
                                           ResetCase{"CloseUnchanged", cmdid::kProjectClose, false, false,
                                                     false},
                                           ResetCase{"NewChanged", cmdid::kProjectNew, true, false, true}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Whatever replaces or reloads the project, the clock selector and the Inv
// and Inc boxes show the values every command then uses: the project's.
enum class Follow { New, Open, Reload, Recent, Close, Drop };
struct FollowCase {
  const char* name;
  Follow how;
};
void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

class FollowProjectTest : public WindowTest, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(FollowProjectTest, SelectorsShowTheProjectsValues) {
  // Builds a project file whose Inv flag and AutoIncrement share the one flag, with the given SCK
  // period and ATmega8's device number, and returns its path.
  const auto write = [this](const std::string& name, int period, bool on) {
    const std::string flag = on ? "1" : "0";
    WriteFile(dir_ / name, "[Files]\r\nFlash=[Unspecified]\r\nEeprom=[Unspecified]\r\nFlashInvert=" + flag +
                               "\r\n[Settings]\r\nSPIPeriod=" +
                               std::to_string(period) + "\r\n[AutoProgram]\r\nAutoIncrement=" + flag +
                               "\r\n[Device]\r\nDeviceNo=" + std::to_string(DeviceNamed("ATmega8").deviceNumber) +
                               "\r\n");
    return (dir_ / name).string();
  };
  // first.qb2 has period 2 with both flags on, second.QB1 period 6 with both off, so any
  // replacement or reload must move the selectors away from what first.qb2 set.
  const std::string first = write("first.qb2", 2, true);
  const std::string second = write("second.QB1", 6, false);
  Open("volmar \"" + first + "\"");
  ASSERT_EQ(W().ClockPeriodSelection(), 2);
  ASSERT_TRUE(W().InvertBox());
  // The recent entry and the Open dialog's file are set up for every case, and each case uses only
  // the one its command needs.
  settings_->AddRecentProject(second);  // the first recent entry
  ui_.QueueFile(fs::path(second));      // the Open dialog
  // Only Reload rewrites first.qb2 on disk, as period 6 with both flags off, so reloading yields
  // new values under the same path.
  if (GetParam().how == Follow::Reload) write("first.qb2", 6, false);  // changed on the disk

  switch (GetParam().how) {
    case Follow::New: W().Command(cmdid::kProjectNew); break;
    case Follow::Open: W().Command(cmdid::kProjectOpen); break;
    case Follow::Reload: W().Command(cmdid::kProjectReload); break;
    case Follow::Recent: W().Command(kFirstRecentCommand); break;
    case Follow::Close: W().Command(cmdid::kProjectClose); break;
    case Follow::Drop: W().DropFiles({second}, DropTarget::None); break;
  }

  const CProject& project = W().Project();
  // Every case, New and Close included, must end with a period other than 2; otherwise the
  // selector checks below could pass without the window having followed the project.
  EXPECT_NE(project.sckPeriod, 2) << "the project was replaced or reloaded";
  // The selector and both boxes must match the project's fields, whatever values the command
  // produced.
  EXPECT_EQ(W().ClockPeriodSelection(), project.sckPeriod);
  EXPECT_EQ(W().InvertBox(), project.flashInvert);
  EXPECT_EQ(W().IncrementBox(), project.autoIncrementEeprom);
}

INSTANTIATE_TEST_SUITE_P(Commands, FollowProjectTest,
                         ::testing::Values(FollowCase{"New", Follow::New}, FollowCase{"Open", Follow::Open},
                                           FollowCase{"Reload", Follow::Reload},
                                           FollowCase{"Recent", Follow::Recent},
                                           FollowCase{"Close", Follow::Close}, FollowCase{"Drop", Follow::Drop}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Replacing a project whose image was edited asks "Save changes to ...?":
// Save writes the image and goes on, Discard goes on, Cancel stops.
enum class Replace { New, Open, Recent, Drop };
struct UnsavedCase {
  Replace how;
  Answer answer;
};
// Prints the Replace and Answer values as integers joined by a slash, as the cases carry no name.
void PrintTo(const UnsavedCase& c, std::ostream* os) { *os << int(c.how) << "/" << int(c.answer); }

class UnsavedWorkTest : public WindowTest, public ::testing::WithParamInterface<UnsavedCase> {};

TEST_P(UnsavedWorkTest, AskedBeforeTheProjectIsReplaced) {
  const UnsavedCase& c = GetParam();
  // a.bin holds 1,2,3,4 and is the Flash image of a.qb2; the edit below changes only the buffer,
  // so the file shows whether Save wrote it.
  const std::string image = WriteImage("a.bin", Bytes{1, 2, 3, 4});
  const std::string first = WriteProject("a.qb2", "ATmega8", image, kUnspecified, {});
  const std::string second = WriteProject("b.QB1", "AT89S52", kUnspecified, kUnspecified, {});
  Open("volmar \"" + first + "\"");
  ASSERT_EQ(W().Project().Path(), first);
  settings_->AddRecentProject(second);  // the first recent entry
  // Byte 0 becomes 0x77 and the buffer is marked modified, giving the unsaved work that triggers
  // the question.
  W().FlashBuffer().Data()[0] = 0x77;   // typed into the hex view
  W().FlashBuffer().MarkModified();
  ASSERT_TRUE(W().HasUnsavedWork());
  // One answer for the Save question and one file for the Open dialog, used only by Open.
  ui_.QueueAnswer(c.answer);
  ui_.QueueFile(fs::path(second));  // the Open dialog

  switch (c.how) {
    case Replace::New: W().Command(cmdid::kProjectNew); break;
    case Replace::Open: W().Command(cmdid::kProjectOpen); break;
    case Replace::Recent: W().Command(kFirstRecentCommand); break;
    case Replace::Drop: W().DropFiles({second}, DropTarget::None); break;
  }

  // Exactly one message: the save question, with Save, Discard and Cancel buttons and the
  // program's name as caption.
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "Save changes to '" + first + "'?");
  EXPECT_EQ(ui_.messages[0].buttons, Buttons::SaveDiscardCancel);
  EXPECT_EQ(ui_.messages[0].caption, "In-System Programmer 11.34");
  // Yes (Save) and No (Discard) go on to the replacement; New replaces with the unspecified
  // project, the others with b.QB1, and Cancel leaves a.qb2 open.
  const bool goesOn = c.answer != Answer::Cancel;
  const std::string replacedBy = c.how == Replace::New ? std::string(kUnspecified) : second;
  EXPECT_EQ(W().Project().Path(), goesOn ? replacedBy : first);
  // Only Save writes the buffer out, so a.bin starts with 0x77 in that case and still holds
  // 1,2,3,4 otherwise.
  EXPECT_EQ(ReadFile(image), c.answer == Answer::Yes ? std::string("\x77\x02\x03\x04") : std::string("\x01\x02\x03\x04"));
  // After Cancel the edit is still in the buffer and still counts as unsaved.
  if (!goesOn) {
    EXPECT_TRUE(W().HasUnsavedWork());
    EXPECT_EQ(W().FlashBuffer().Data()[0], 0x77);
  }
}

// Ten combinations: Recent is run without Save and Drop without Discard.
INSTANTIATE_TEST_SUITE_P(
    Commands, UnsavedWorkTest,
    ::testing::Values(UnsavedCase{Replace::New, Answer::Yes}, UnsavedCase{Replace::New, Answer::No},
                      UnsavedCase{Replace::New, Answer::Cancel}, UnsavedCase{Replace::Open, Answer::Yes},
                      UnsavedCase{Replace::Open, Answer::No}, UnsavedCase{Replace::Open, Answer::Cancel},
                      UnsavedCase{Replace::Recent, Answer::No}, UnsavedCase{Replace::Recent, Answer::Cancel},
                      UnsavedCase{Replace::Drop, Answer::Yes}, UnsavedCase{Replace::Drop, Answer::Cancel}));

TEST_F(WindowTest, NothingIsAskedWithoutUnsavedWorkOrInAnUnattendedRun) {
  const std::string image = WriteImage("a.bin", Bytes{1, 2, 3, 4});
  const std::string project = WriteProject("a.qb2", "ATmega8", image, kUnspecified, {});
  Open("volmar \"" + project + "\"");
  EXPECT_FALSE(W().HasUnsavedWork());
  // With nothing unsaved, SaveChangesFirst lets the caller go on at once.
  EXPECT_TRUE(W().SaveChangesFirst());
  // The first window is dropped before the unattended one opens.
  window_.reset();

  Open("volmar \"" + project + "\" -autoprogram");
  // The count-up marks the Flash buffer changed, so there is unsaved work, yet the -autoprogram
  // run asks nothing and writes no file.
  W().FlashBuffer().IncrementCounter(0);  // as the count-up of a run does
  ASSERT_TRUE(W().HasUnsavedWork());
  EXPECT_TRUE(W().SaveChangesFirst());
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_EQ(ReadFile(image), std::string("\x01\x02\x03\x04"));
}

// Read Flash keeps the project's image name; saving the project then asks
// before the chip's bytes go over that file.
TEST_F(WindowTest, ProjectSaveAfterReadFlashAsksBeforeOverwritingTheImageFile) {
  StartBoard("ATmega8");
  SetChipFlash(Bytes{0xDE, 0xAD, 0xBE, 0xEF});
  const std::string image = WriteImage("a.bin", Bytes{1, 2, 3, 4});
  const std::string project = WriteProject("a.qb2", "ATmega8", image, kUnspecified, {});
  Open("volmar \"" + project + "\"");
  // Read Flash puts the chip's DE AD BE EF into the buffer while the buffer keeps a.bin as its
  // path.
  W().Command(cmdid::kFlashRead);
  ASSERT_EQ(W().FlashBuffer().Data()[0], 0xDE);
  ASSERT_EQ(W().FlashBuffer().Path(), image);
  // Messages shown so far are counted so that only the save's question is checked.
  const size_t before = ui_.messages.size();

  // No to writing over a.bin and no name from the file dialog: the image file keeps 1,2,3,4 and
  // the project still names a.bin.
  ui_.QueueAnswer(Answer::No);  // not over a.bin
  ui_.QueueFile(std::nullopt);  // and no other name either
  W().Command(cmdid::kProjectSave);
  ASSERT_EQ(ui_.messages.size(), before + 1);
  EXPECT_NE(ui_.messages.back().text.find("read from the chip"), std::string::npos);
  EXPECT_EQ(ReadFile(image), std::string("\x01\x02\x03\x04"));
  EXPECT_NE(ReadFile(project).find("Flash=" + image), std::string::npos);  // still names it

  // Yes writes the chip's bytes over a.bin, and nothing is left unsaved.
  ui_.QueueAnswer(Answer::Yes);
  W().Command(cmdid::kProjectSave);
  EXPECT_EQ(ReadFile(image).substr(0, 4), std::string("\xDE\xAD\xBE\xEF"));
  EXPECT_FALSE(W().HasUnsavedWork());
}

TEST_F(WindowTest, HelpOpensTheHelpFileOrSaysItIsMissing) {
  Open();
  W().Command(cmdid::kHelpContents);
  // Without help/volmar.htm under the test folder, the command shows one message and opens no
  // document.
  EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{"Cannot find help file \"help/volmar.htm\"."});
  EXPECT_TRUE(dialogs_.documents.empty());

  fs::create_directory(dir_ / "help");
  WriteFile(dir_ / "help" / "volmar.htm", "<html></html>");
  W().Command(cmdid::kHelpContents);
  // Once the file exists, the command opens it and adds no message, so the count stays at one.
  EXPECT_EQ(ui_.messages.size(), 1u);
  ASSERT_EQ(dialogs_.documents.size(), 1u);
  EXPECT_TRUE(fs::equivalent(dialogs_.documents[0], dir_ / "help" / "volmar.htm"));
}

TEST_F(WindowTest, ProjectSettingsMoveTheSelectorsAndBoxesOnOk) {
  Open();
  Select("ATmega8");
  W().Project().ClearChanged();
  // -1 stays if the dialog is never shown, failing the kind check.
  int kindSeen = -1;
  dialogs_.projectSettings = [&](CProject& project, int kind) {
    kindSeen = kind;
    project.deviceIndex = Index("AT89S8253");
    project.autoIncrementEeprom = true;
    project.sckPeriod = 2;
    return true;
  };

  W().Command(cmdid::kStatusLine);

  // The dialog gets the kind of the chip selected before it, ATmega8's, even though it switches to
  // an AT89S8253.
  EXPECT_EQ(kindSeen, kKindAvr);  // the kind of the chip selected before
  EXPECT_EQ(W().GetSelectedDevice(), Index("AT89S8253"));
  EXPECT_TRUE(W().IncrementBox());
  EXPECT_EQ(W().ClockPeriodSelection(), 2);
  // A change made through the dialog sets the project's changed mark, cleared before.
  EXPECT_TRUE(W().Project().IsChanged());
}

TEST_F(WindowTest, AdvancedBoardSettingsReadTheProfileAndWriteItOnOk) {
  Open();
  // Written after Open, yet the dialog shows 1 and 4, so the delays are read from the profile when
  // the command runs.
  WriteProfile("[Connect]\r\nCOM=7\r\nSpecial1=1\r\nSpecial2=2\r\nSpecial3=3\r\nSpecial4=4\r\n");
  dialogs_.advancedAnswer = AdvancedDelays{5, 6, 7, 8};

  W().AdvancedBoardSettings();

  ASSERT_EQ(dialogs_.advancedShown.size(), 1u);
  EXPECT_EQ(dialogs_.advancedShown[0].preRead, 1);
  EXPECT_EQ(dialogs_.advancedShown[0].postSend, 4);
  const AdvancedDelays stored = AppSettings(profile_).ReadAdvanced();
  // The dialog's 5, 6, 7, 8 are stored as the four delays in that order, and the window's own copy
  // follows.
  EXPECT_EQ((std::array<int, 4>{stored.preRead, stored.pageRead, stored.pageWrite, stored.postSend}),
            (std::array<int, 4>{5, 6, 7, 8}));
  EXPECT_EQ(W().Advanced().pageWrite, 7);
}

// Board Settings, at start (no port stored) and from the menu: the dialog gets
// the window's own profile to look [Ports] up in, and the device paths it
// hands back are written there, in order, and not into the default profile.
TEST_F(WindowTest, BoardSettingsWriteThePortAssignmentsIntoTheWindowsProfile) {
  // Points XDG_CONFIG_HOME at the test folder for the test's length and restores or unsets the old
  // value on destruction, so a default profile written by mistake lands there.
  struct ConfigHome {  // the default profile in the test's folder, the old one back after
    explicit ConfigHome(const fs::path& dir) {
      if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved = old;
      ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    ~ConfigHome() {
      if (saved) ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
    }
    std::optional<std::string> saved;
  } home(dir_ / "config");
  // The window's profile must differ from the default one, or the check that no default profile
  // appears would prove nothing.
  ASSERT_NE(VolmarProfilePath(), profile_);

  const struct {
    const char* name;
    const char* profile;
    std::function<void()> open;
  } cases[] = {
      {"at start", "[Connect]\r\nCOM=0\r\n", [this] { Open(); }},
      {"from the menu", "[Connect]\r\nCOM=7\r\n", [this] { Open(); W().Command(cmdid::kSettingsBoard); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteProfile(c.profile);
    dialogs_.boardProfiles.clear();
    dialogs_.boardAnswer = LinkSettings{9, 1};
    // Two paths are handed back for port 9; the later one, the by-id path, is what [Ports] must
    // hold afterwards.
    dialogs_.boardPorts = {{9, "/dev/ttyUSB3"}, {4, "/tmp/board"}, {9, "/dev/serial/by-id/usb-board"}};

    c.open();

    // The dialog gets only the window's profile to look [Ports] up in.
    EXPECT_EQ(dialogs_.boardProfiles, std::vector<fs::path>{profile_});
    EXPECT_EQ(common::ProfileReadString(profile_, "Ports", "COM9", ""), "/dev/serial/by-id/usb-board");
    EXPECT_EQ(common::ProfileReadString(profile_, "Ports", "COM4", ""), "/tmp/board");
    EXPECT_EQ(AppSettings(profile_).ReadLink().port, 9);
    EXPECT_FALSE(fs::exists(VolmarProfilePath())) << VolmarProfilePath();
    // Each case ends with the window shut down and dropped, so the next case opens a fresh one.
    window_->Shutdown();
    window_.reset();
  }
}

}  // namespace
}  // namespace volmar::testing
