// The board firmware update against the simulated board's loader.
#include "volmar/link/self_program.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "volmar/link/tests/board_fixture.h"

namespace volmar::testing {
namespace {

using SelfProgramTest = BoardTest;

boardsim::Options LoaderBoard() {
  boardsim::Options options;
  options.wire = boardsim::Wire::Instant;
  options.loader = true;
  options.description = "Bootloader";
  return options;
}

std::vector<uint8_t> Image() {
  const auto image = BoardFirmwareImage();
  return {image.begin(), image.end()};
}

TEST_F(SelfProgramTest, UpdatesALoaderBoardAtNormalSpeed) {
  if (!StartBoard(LoaderBoard())) return;
  ui.speedChoice = true;
  ASSERT_TRUE(SelfProgramCommand(board, ui));

  // The board received the image unchanged and runs the required firmware.
  EXPECT_EQ(sim->ReceivedImage(), Image());
  EXPECT_FALSE(sim->LoaderRunning());
  EXPECT_EQ(sim->Version(), "10c");

  // The dialog showed the loader's text and the version the image installs.
  ASSERT_EQ(ui.dialogsShown.size(), 1u);
  EXPECT_EQ(ui.dialogsShown[0].currentVersion, "Bootloader");
  EXPECT_EQ(ui.dialogsShown[0].newVersion, "1.0c");
  EXPECT_EQ(ui.MessageTexts(),
            std::vector<std::string>{"Please detach and then attach power to the programmer, then "
                                     "ensure, that \"Bootloader\" is displayed as version number."});
  EXPECT_NE(std::find(ui.statuses.begin(), ui.statuses.end(), "Version successfully updated"),
            ui.statuses.end());
  EXPECT_EQ(ui.progressLines, std::vector<std::string>{"Updating firmware version"});
  EXPECT_EQ(ui.percentTexts.back(), "99% completed");
  EXPECT_FALSE(link.Connected());
}

TEST_F(SelfProgramTest, SpeedSetsThePacingOfTheTransfer) {
  // Waits of the operation, from 0x5E to the final status request.
  struct Case {
    bool normal;
    long long aroundStart;      // before 0x5E and before its reply
    long long everyGroup;       // after groups that do not end a run of 32 (0 = none)
    long long every32nd;
  };
  for (const Case c : {Case{true, 15, 0, 15}, Case{false, 100, 5, 30}}) {
    SCOPED_TRACE(c.normal);
    if (!StartBoard(LoaderBoard())) return;
    ASSERT_TRUE(Identify());
    QB1SelfProgram update(board, c.normal);
    delay.Clear();
    ASSERT_EQ(ui.RunOperation(update), 0);
    board.Hangup();

    const auto waits = delay.Waits();
    std::vector<long long> expected{c.aroundStart, c.aroundStart};
    for (int g = 0; g < 3072; ++g) {
      if (g % 32 == 31) {
        expected.push_back(c.every32nd);
      } else if (c.everyGroup) {
        expected.push_back(c.everyGroup);
      }
    }
    expected.insert(expected.end(), {200, 150, 50});
    EXPECT_EQ(waits, expected);
    EXPECT_EQ(sim->ReceivedImage(), Image());
    sim->Stop();
  }
}

TEST_F(SelfProgramTest, CancelIsHiddenAndIgnored) {
  if (!StartBoard(LoaderBoard())) return;
  ASSERT_TRUE(Identify());
  QB1SelfProgram update(board, true);
  ui.CancelAtStep(0, 100);  // Esc in the middle of the transfer
  EXPECT_EQ(ui.RunOperation(update), 0);
  EXPECT_FALSE(update.CancelVisible());
  EXPECT_EQ(sim->ReceivedImage(), Image());
}

TEST_F(SelfProgramTest, BoardThatIsNotReadyGetsOnlyTheStartCommand) {
  boardsim::Options options = LoaderBoard();
  options.fault = "wrong=0x5E:0x2D";
  if (!StartBoard(options)) return;
  ASSERT_TRUE(Identify());
  QB1SelfProgram update(board, true);
  EXPECT_EQ(ui.RunOperation(update), -1);
  EXPECT_EQ(ui.MessageTexts(),
            std::vector<std::string>{
                "Programmer is not ready to update firmware version. Please switch power off and "
                "then on."});
  ExpectWire(std::vector<uint8_t>{0x5E});
}

TEST_F(SelfProgramTest, FinalStatusDecidesTheOutcome) {
  struct Case {
    const char* fault;
    int result;
    const char* text;  // message and status on failure
  };
  const Case cases[] = {
      {"status=*", 0, nullptr},                                    // '*' counts as running
      {"update-fail", -1, "Update firmware version failed."},      // the loader answers '-'
      {"silent-after=3073", -1, "Connection error"},               // nothing after the image
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    ui.messages.clear();
    ui.statuses.clear();
    boardsim::Options options = LoaderBoard();
    options.fault = c.fault;
    if (!StartBoard(options)) return;
    ASSERT_TRUE(Identify());
    QB1SelfProgram update(board, true);
    EXPECT_EQ(ui.RunOperation(update), c.result);
    if (c.text) {
      EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{c.text});
      EXPECT_EQ(ui.LastStatus(), c.text);
      EXPECT_FALSE(link.Connected());  // left
    } else {
      EXPECT_TRUE(ui.messages.empty());
      board.Hangup();
    }
    sim->Stop();
  }
}

TEST_F(SelfProgramTest, InterruptedTransferIsAConnectionError) {
  boardsim::Options options = LoaderBoard();
  options.fault = "silent-after=100";
  if (!StartBoard(options)) return;
  ui.speedChoice = false;
  EXPECT_FALSE(SelfProgramCommand(board, ui));
  EXPECT_EQ(ui.MessageTexts().back(), "Connection error");
  EXPECT_EQ(ui.LastStatus(), "Error while version updating");
  EXPECT_TRUE(sim->LoaderRunning());
}

TEST_F(SelfProgramTest, CancelledDialogSendsNothing) {
  if (!StartBoard(LoaderBoard())) return;
  ui.speedChoice = std::nullopt;
  EXPECT_FALSE(SelfProgramCommand(board, ui));
  EXPECT_EQ(ui.operationsRun, 0);
  // Only the quiet read of the board's text went over the line.
  ExpectWire(std::vector<uint8_t>{0x3F, 0x4E, 0x1B});
}

TEST_F(SelfProgramTest, CurrentVersionTextWhenTheBoardCannotBeRead) {
  // No port: the flags of the last identification stay and name the text.
  boardsim::Options options;
  options.wire = boardsim::Wire::Instant;
  options.version = "ld2";
  if (!StartBoard(options)) return;
  EXPECT_FALSE(board.Identify(kPort, false));  // sets the loader flag
  settings.port = 0;
  board.SetSettings(settings);
  ui.speedChoice = std::nullopt;
  SelfProgramCommand(board, ui);
  ASSERT_EQ(ui.dialogsShown.size(), 1u);
  EXPECT_EQ(ui.dialogsShown[0].currentVersion, "Not programmed");
}

TEST(SelfProgramTexts, VersionDisplay) {
  EXPECT_EQ(VersionDisplayText({'1', '0', 'c'}), "1.0c");
  EXPECT_EQ(VersionDisplayText({'M', '2', 'a'}), "10.2a");
}

}  // namespace
}  // namespace volmar::testing
