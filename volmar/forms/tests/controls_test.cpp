// Which buttons the window enables for a chip and its buffers, the DataFlash
// label of the Program EEPROM button, and files dropped on the window.
#include <cctype>

#include "volmar/forms/tests/window_fixture.h"

namespace volmar::testing {
namespace {

// The button's label on a DataFlash; elsewhere it shows the dialog text table's
// label, "Program Eeprom".
constexpr const char* kPowerOfTwo = "Set \"power of 2\" bit";

struct ControlsCase {
  const char* chip;
  bool buffersLoaded;
  // Expected: read signature, calibration item, read/program/verify Flash,
  // read/program/verify EEPROM, erase and blank check, auto-program.
  bool signature, calibration, readFlash, programFlash, verifyFlash;
  bool readEeprom, programEeprom, verifyEeprom, eraseAndBlank, autoProgram;
  const char* eepromLabel;
};
void PrintTo(const ControlsCase& c, std::ostream* os) { *os << c.chip; }

class ControlsTest : public WindowTest, public ::testing::WithParamInterface<ControlsCase> {};

TEST_P(ControlsTest, FollowTheChipAndTheBuffers) {
  const ControlsCase& c = GetParam();
  // Images are loaded before the chip is selected, so the enabled state read below reflects a chip
  // chosen while the buffers already hold data.
  Open();
  if (c.buffersLoaded) {
    LoadFlash(Bytes(32, 0x11));
    LoadEeprom(Bytes(16, 0x22));
  }
  // Select comes last in this setup. The rows without images expect the program and verify buttons
  // to be off, while the read buttons stay as the chip allows.
  Select(c.chip);

  const ControlsState s = W().Controls();
  EXPECT_EQ(s.readSignature, c.signature);
  EXPECT_EQ(s.readCalibration, c.calibration);
  EXPECT_EQ(s.readFlash, c.readFlash);
  EXPECT_EQ(s.programFlash, c.programFlash);
  EXPECT_EQ(s.verifyFlash, c.verifyFlash);
  EXPECT_EQ(s.readEeprom, c.readEeprom);
  EXPECT_EQ(s.programEeprom, c.programEeprom);
  EXPECT_EQ(s.verifyEeprom, c.verifyEeprom);
  // Chip erase and blank check share the single eraseAndBlank expectation, so every row requires
  // the two buttons to be enabled or disabled together.
  EXPECT_EQ(s.chipErase, c.eraseAndBlank);
  EXPECT_EQ(s.blankCheck, c.eraseAndBlank);
  EXPECT_EQ(s.autoProgram, c.autoProgram);
  // On DataFlash rows this expects kPowerOfTwo; on every other chip it expects the dialog table's
  // "Program Eeprom".
  EXPECT_EQ(s.programEepromLabel, c.eepromLabel);
}

// Row fields follow ControlsCase's declaration order positionally, so adding or reordering a field
// means editing every row. ATmega8 with images enables everything; the same chip without images
// turns off program and verify for both memories but keeps reads, erase and auto-program.
INSTANTIATE_TEST_SUITE_P(
    Chips, ControlsTest,
    ::testing::Values(
        ControlsCase{"ATmega8", true, true, true, true, true, true, true, true, true, true, true, "Program Eeprom"},
        ControlsCase{"ATmega8", false, true, true, true, false, false, true, false, false, true, true,
                     "Program Eeprom"},
        // Serial EEPROM (kind 10): no Flash, no erase, no blank check, no sequence.
        ControlsCase{"AT25256", true, false, false, false, true, true, true, true, true, false, false,
                     "Program Eeprom"},
        ControlsCase{"AT45DB041D", true, true, false, true, true, true, false, true, false, true, false,
                     kPowerOfTwo},
        ControlsCase{"AT45DB041D", false, true, false, true, false, false, false, true, false, true, false,
                     kPowerOfTwo},
        ControlsCase{"AT26DF081A", true, true, false, true, true, true, false, false, false, true, false,
                     "Program Eeprom"},
        ControlsCase{"AT89S52", true, true, false, true, true, true, false, false, false, true, true,
                     "Program Eeprom"},
        ControlsCase{"AT89S8253", true, true, false, true, true, true, true, true, true, true, true,
                     "Program Eeprom"}),
    [](const auto& caseInfo) {
      // gtest accepts only alphanumeric characters and underscores in parameter names, so
      // everything else is stripped from the chip name.
      std::string name = caseInfo.param.chip;
      name.erase(std::remove_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }), name.end());
      // Two rows share ATmega8 and two share AT45DB041D, so the image suffix is what keeps their
      // generated names distinct.
      return name + (caseInfo.param.buffersLoaded ? "WithImages" : "WithoutImages");
    });

// DataFlash and other chips are interleaved. This checks that the label is set on every DataFlash
// selection and restored on every switch away, not just on the first family change.
TEST_F(WindowTest, DataFlashLabelComesAndGoesWithTheFamily) {
  Open();
  const struct {
    const char* chip;
    const char* label;
  } steps[] = {
      {"AT45DB011D", kPowerOfTwo}, {"AT45DB642D", kPowerOfTwo}, {"AT45DB161D", kPowerOfTwo},
      {"ATtiny2313", "Program Eeprom"}, {"AT45DB021D", kPowerOfTwo}, {"AT26F004", "Program Eeprom"},
  };
  for (const auto& step : steps) {
    Select(step.chip);
    EXPECT_EQ(W().Controls().programEepromLabel, step.label) << step.chip;
  }
  // The DataFlash label is then checked again in the Russian text table.
  SetLanguage(Language::Russian);
  Select("AT45DB011D");
  EXPECT_EQ(W().Controls().programEepromLabel, "Установить бит \"степень 2\"");
}

TEST_F(WindowTest, FamilyChangeSelectsItsFirstChipWithoutMarkingTheProject) {
  Open();
  // The changed flag is cleared first, so the IsChanged checks below see only what the two calls
  // did.
  W().Project().ClearChanged();
  // A family change selects that family's first chip, AT89S2051 here, and writes it to the
  // project's deviceIndex without marking the project changed.
  W().OnFamilyChanged(kFamilyAT89S);
  EXPECT_EQ(W().GetSelectedDevice(), Index("AT89S2051"));
  EXPECT_EQ(W().Project().deviceIndex, Index("AT89S2051"));
  EXPECT_FALSE(W().Project().IsChanged());
  // Position 3 within the AT89S family resolves to AT89S52. Unlike the family change, this
  // selection does mark the project changed.
  W().OnDevicePositionChanged(3);
  EXPECT_EQ(W().Project().deviceIndex, Index("AT89S52"));
  EXPECT_TRUE(W().Project().IsChanged());
}

struct DropCase {
  const char* name;
  std::vector<std::string> files;
  DropTarget target;
  bool projectLoaded;
  int flashSize, eepromSize;
  int beeps;
  const char* status;  // the last status after the drop; "" = none shown
};
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class DropTest : public WindowTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropTest, DecidesByExtensionAndTarget) {
  const DropCase& c = GetParam();
  Open();
  // Both files on disk use capital extensions, so every case exercises extension matching on names
  // written that way.
  const std::string image = WriteImage("image.HEX", Bytes(16, 0x01));
  WriteImage("other.bin", Bytes(8, 0x02));
  // The project names AT89S52 and the 16-byte image. Loading it fills Flash with 16 bytes and
  // leaves EEPROM empty, which is what the project rows expect.
  WriteProject("PROJ.QB1", "AT89S52", image, kUnspecified, {});
  // Statuses and recent entries are captured after the setup writes, so only what the drop itself
  // adds is compared.
  const size_t statusesBefore = ui_.statuses.size();
  const auto recentBefore = W().Settings().Recent().Entries();

  std::vector<std::string> paths;
  for (const auto& f : c.files) paths.push_back((dir_ / f).string());
  W().DropFiles(paths, c.target);

  // When no project was loaded, the project path must still read kUnspecified.
  EXPECT_EQ(W().Project().Path(), c.projectLoaded ? (dir_ / "PROJ.QB1").string() : kUnspecified);
  if (c.projectLoaded) {
    EXPECT_EQ(W().GetSelectedDevice(), Index("AT89S52"));
  }
  EXPECT_EQ(W().FlashBuffer().Size(), c.flashSize);
  EXPECT_EQ(W().EepromBuffer().Size(), c.eepromSize);
  EXPECT_EQ(ui_.beeps, c.beeps);
  // A status counts only if the drop appended one; otherwise the empty string stands in, matching
  // "" in the table.
  EXPECT_EQ(ui_.statuses.size() > statusesBefore ? ui_.statuses.back() : std::string(), c.status);
  // No drop, whether a project, an image or a rejected pair, may change the recent-files list.
  EXPECT_EQ(W().Settings().Recent().Entries(), recentBefore);
}

// A project loads whatever target it lands on. An image goes into the buffer its target names; 16
// bytes of 0x01 sum to 16, hence Checksum = 0x0010. An image dropped on no target only beeps once.
// Two files load nothing and make no beep.
INSTANTIATE_TEST_SUITE_P(
    Drops, DropTest,
    ::testing::Values(
        DropCase{"ProjectInCapitalsAnywhere", {"PROJ.QB1"}, DropTarget::None, true, 16, 0, 0, ""},
        DropCase{"ProjectOnAPreview", {"PROJ.QB1"}, DropTarget::Eeprom, true, 16, 0, 0, ""},
        DropCase{"HexOnTheEepromPreview", {"image.HEX"}, DropTarget::Eeprom, false, 0, 16, 0,
                 "Eeprom length: 16 (0x10) bytes, Checksum = 0x0010"},
        DropCase{"HexOnTheFlashPreview", {"image.HEX"}, DropTarget::Flash, false, 16, 0, 0,
                 "Flash length: 16 (0x10) bytes, Checksum = 0x0010"},
        DropCase{"HexBesideThePreviews", {"image.HEX"}, DropTarget::None, false, 0, 0, 1, ""},
        DropCase{"TwoFiles", {"image.HEX", "other.bin"}, DropTarget::Eeprom, false, 0, 0, 0, ""}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace volmar::testing
