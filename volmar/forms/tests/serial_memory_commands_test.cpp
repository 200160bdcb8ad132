// The Flash commands on the serial memories, through the main window and the
// simulated board: the memory each family really has, and the signature each
// family really answers.
#include "volmar/forms/tests/window_fixture.h"

namespace volmar::testing {
namespace {

// An AT25 has one array, handled as EEPROM: Program and Verify Flash work on
// it, with the size of that array.
TEST_F(WindowTest, At25FlashCommandsWorkOnItsArray) {
  StartBoard("AT25256");
  Open();
  Select("AT25256");
  const Bytes image = TestImage(1000);
  LoadFlash(image);

  W().ProgramFlash();
  EXPECT_TRUE(ui_.MessageTexts().empty()) << ::testing::PrintToString(ui_.MessageTexts());
  EXPECT_EQ(ui_.LastStatus(), "Flash program: Done (1000 bytes programmed)");
  EXPECT_EQ(W().Outcome().operationResult, 0);
  EXPECT_EQ(ChipEeprom(0, image.size()), image);

  W().VerifyFlash();
  EXPECT_EQ(ui_.LastStatus(), "Flash verify: OK (1000 bytes verified)");
  EXPECT_TRUE(W().Outcome().flashVerified);
}

// With the signature check on, a good AT26 is programmed without the
// "does not match" question.
TEST_F(WindowTest, At26WithSignatureCheckIsProgrammedWithoutAQuestion) {
  StartBoard("AT26DF081A");
  Open();
  Select("AT26DF081A");
  W().ChipErase();  // lifts the sector protection the part powers up with
  ASSERT_EQ(ui_.LastStatus(), "Device erased");
  W().Project().checkSignature = true;
  const Bytes image = TestImage(600);
  LoadFlash(image);
  ui_.messages.clear();

  W().ProgramFlash();
  EXPECT_TRUE(ui_.MessageTexts().empty()) << ::testing::PrintToString(ui_.MessageTexts());
  EXPECT_EQ(ui_.LastStatus(), "Flash program: Done (600 bytes programmed)");
  EXPECT_EQ(ChipFlash(0, image.size()), image);
}

// An AT26 has no EEPROM array: Program EEPROM (of an automatic sequence too,
// which asks nothing) refuses an EEPROM image instead of writing it over the
// start of the Flash.
TEST_F(WindowTest, At26ProgramEepromLeavesTheFlashAlone) {
  StartBoard("AT26DF081A");
  Open();
  Select("AT26DF081A");
  W().ChipErase();
  const Bytes image = TestImage(600);
  LoadFlash(image);
  W().ProgramFlash();
  ASSERT_EQ(ChipFlash(0, image.size()), image);
  LoadEeprom(TestImage(16, 7));

  W().ProgramEeprom();
  EXPECT_EQ(ui_.LastStatus(), Text(msg::kNoEepromOnChip));
  EXPECT_EQ(W().Outcome().operationResult, -1);
  EXPECT_EQ(ChipFlash(0, image.size()), image);
}

}  // namespace
}  // namespace volmar::testing
