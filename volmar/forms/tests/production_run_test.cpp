// The automatic sequence as a production line keeps it: each device's
// serial number from the project's persistent counter, one record per run
// in the production log, and no run at all when either cannot be kept.
#include <gmock/gmock.h>

#include "common/checksums.h"
#include "volmar/forms/tests/window_fixture.h"
#include "volmar/production/production_log.h"
#include "volmar/texts/command_ids.h"

namespace volmar::testing {
namespace {

using ::testing::HasSubstr;

// The EEPROM image of the station's project: a serial number in bytes 0..3
// (big-endian, ending at address 3), then data.
constexpr int kCounterAddress = 3;

class ProductionRunTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    image_ = {0x00, 0x00, 0x00, 0x10};
    const Bytes data = TestImage(60, 5);
    image_.insert(image_.end(), data.begin(), data.end());
    project_ = WriteProject("station.qb1", "ATmega8", "", WriteImage("eeprom.bin", image_),
                            {"AutoEepromReload=1", "AutoEepromProgram=1", "AutoEepromVerify=1", "AutoIncrement=1",
                             "AutoIncAddress=" + std::to_string(kCounterAddress)});
  }

  // A new start of the program on the station's project, as every
  // unattended run and every run the station starts is.
  void StartProgram() {
    if (window_) window_->Shutdown();
    Open("volmar \"" + project_ + "\"");
  }

  Bytes ChipNumber() { return ChipEeprom(0, 4); }
  static Bytes Number(uint8_t low) { return {0x00, 0x00, 0x00, low}; }

  ProductionLog::Reading Records() { return ProductionLog(dir_ / "state" / "volmar").ReadLast(100); }

  Bytes image_;
  std::string project_;
};

TEST_F(ProductionRunTest, EveryStartTakesTheNextNumberAndEachRunIsRecorded) {
  StartBoard("ATmega8");
  for (uint8_t expected : {0x10, 0x11, 0x12}) {
    StartProgram();
    W().AutoProgram(false);
    ASSERT_TRUE(W().SequenceSucceeded()) << ui_.LastStatus();
    EXPECT_EQ(ChipNumber(), Number(expected));
    // The window shows the number the next device gets.
    EXPECT_EQ(Bytes(W().EepromBuffer().Bytes().begin(), W().EepromBuffer().Bytes().begin() + 4),
              Number(static_cast<uint8_t>(expected + 1)));
  }
  const ProductionLog::Reading reading = Records();
  ASSERT_EQ(reading.records.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const ProductionRecord& record = reading.records[i];
    EXPECT_EQ(record.serial, 0x10u + i);
    EXPECT_EQ(record.outcome, RunOutcome::Good);
    EXPECT_EQ(record.chip, "ATmega8");
    EXPECT_EQ(record.port, 7);
    EXPECT_EQ(record.boardVersion, "10c");
    EXPECT_EQ(record.projectSha256, common::FileSha256Hex(project_).value());
    // The CRC-32 is that of the bytes the chip got, serial number included.
    Bytes programmed = image_;
    programmed[3] = static_cast<uint8_t>(0x10 + i);
    ASSERT_EQ(record.images.size(), 1u);
    EXPECT_EQ(record.images[0].memory, "eeprom");
    EXPECT_EQ(record.images[0].bytes, programmed.size());
    EXPECT_EQ(record.images[0].crc32, common::Crc32(programmed));
    std::vector<std::string> steps;
    for (const StepRecord& step : record.steps) {
      EXPECT_EQ(step.result, StepResult::Passed) << step.name;
      steps.push_back(step.name);
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"Reload EEPROM", "Program EEPROM", "Verify EEPROM"}));
  }
}

TEST_F(ProductionRunTest, AFailedRunIsRecordedAndItsNumberIsNeverGivenAgain) {
  StartBoard("ATmega8");
  StartProgram();
  W().AutoProgram(false);
  ASSERT_TRUE(W().SequenceSucceeded()) << ui_.LastStatus();

  StartBoard("ATmega8", "silent");
  StartProgram();
  W().AutoProgram(false);
  EXPECT_FALSE(W().SequenceSucceeded());

  StartBoard("ATmega8");
  StartProgram();
  W().AutoProgram(false);
  ASSERT_TRUE(W().SequenceSucceeded()) << ui_.LastStatus();
  EXPECT_EQ(ChipNumber(), Number(0x12)) << "0x11 went to the device that failed";

  const ProductionLog::Reading reading = Records();
  ASSERT_EQ(reading.records.size(), 3u);
  const ProductionRecord& failed = reading.records[1];
  EXPECT_EQ(failed.serial, 0x11u);
  EXPECT_EQ(failed.outcome, RunOutcome::Failed);
  EXPECT_EQ(failed.error, "Autoprogram: ERROR programming Eeprom");
  ASSERT_FALSE(failed.steps.empty());
  EXPECT_EQ(failed.steps.back().name, "Program EEPROM");
  EXPECT_EQ(failed.steps.back().result, StepResult::Failed);
}

// The window shows the number the next device gets, and the operator sets
// it; a number not above one already given asks first.
TEST_F(ProductionRunTest, TheOperatorSetsTheNextNumberAndIsAskedBeforeNumbersRepeat) {
  StartBoard("ATmega8");
  StartProgram();
  EXPECT_EQ(W().Controls().serialNumber, "Next No. 16 (EEPROM 0x3)") << "from the image before the first run";
  W().AutoProgram(false);
  ASSERT_TRUE(W().SequenceSucceeded()) << ui_.LastStatus();
  EXPECT_EQ(W().Controls().serialNumber, "Next No. 17 (EEPROM 0x3)");

  struct Case {
    std::optional<std::string> typed;
    std::optional<Answer> answer;  // to the question, when one is asked
    uint64_t next;
    std::string says;  // the notice or question shown; empty for none
  } cases[] = {
      {"abc", std::nullopt, 17, "\"abc\" is not a serial number from 0 to 4294967295"},
      {"4294967296", std::nullopt, 17, "\"4294967296\" is not a serial number from 0 to 4294967295"},
      {std::nullopt, std::nullopt, 17, ""},
      {"100", std::nullopt, 100, ""},
      {"16", Answer::No, 100, "Serial number 16 is not above 16, the highest already given to a device"},
      {"16", Answer::Yes, 16, "Serial number 16 is not above 16, the highest already given to a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.value_or("(cancel)"));
    ui_.messages.clear();
    ui_.QueueText(c.typed);
    if (c.answer) ui_.QueueAnswer(*c.answer);
    W().Command(cmdid::kSettingsSerialNumber);
    EXPECT_EQ(ui_.textPrompts.back().first,
              "Serial number the next device gets (EEPROM at 0x3; highest given so far: 16):");
    if (c.says.empty()) {
      EXPECT_TRUE(ui_.messages.empty()) << ui_.messages.front().text;
    } else {
      ASSERT_EQ(ui_.messages.size(), 1u);
      EXPECT_THAT(ui_.messages[0].text, HasSubstr(c.says));
    }
    EXPECT_EQ(W().Controls().serialNumber, "Next No. " + std::to_string(c.next) + " (EEPROM 0x3)");
  }
  // The buffer shows it, and the next device gets it.
  EXPECT_EQ(Bytes(W().EepromBuffer().Bytes().begin(), W().EepromBuffer().Bytes().begin() + 4), Number(16));
  StartProgram();
  W().AutoProgram(false);
  ASSERT_TRUE(W().SequenceSucceeded()) << ui_.LastStatus();
  EXPECT_EQ(ChipNumber(), Number(16));
}

TEST_F(ProductionRunTest, AProjectWithoutACounterHasNoNumberToSet) {
  project_ = WriteProject("plain.qb1", "ATmega8", "", WriteImage("eeprom.bin", image_), {"AutoEepromProgram=1"});
  StartProgram();
  EXPECT_EQ(W().Controls().serialNumber, "");
  ui_.messages.clear();
  W().Command(cmdid::kSettingsSerialNumber);
  EXPECT_TRUE(ui_.textPrompts.empty());
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_THAT(ui_.messages[0].text, HasSubstr("The project counts no serial numbers"));
}

// What the run cannot keep stops it before the chip is touched: the chip
// keeps what it held, and the operator is told where and why.
struct StopCase {
  const char* name;
  void (*spoil)(const fs::path& dir);  // after one good run
  const char* says;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class ProductionStopTest : public ProductionRunTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ProductionStopTest, StopsBeforeTheChipIsTouched) {
  StartBoard("ATmega8");
  StartProgram();
  W().AutoProgram(false);
  ASSERT_TRUE(W().SequenceSucceeded()) << ui_.LastStatus();
  GetParam().spoil(dir_);
  const Bytes held = TestImage(64, 8);
  SetChipEeprom(held);
  StartProgram();
  ui_.messages.clear();
  W().AutoProgram(false);

  EXPECT_FALSE(W().SequenceSucceeded());
  EXPECT_EQ(ChipEeprom(0, held.size()), held);
  ASSERT_EQ(ui_.MessageTexts().size(), 1u) << ::testing::PrintToString(ui_.MessageTexts());
  EXPECT_THAT(ui_.MessageTexts()[0], HasSubstr(GetParam().says));
  EXPECT_EQ(ui_.LastStatus(), ui_.MessageTexts()[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Spoilt, ProductionStopTest,
    ::testing::Values(
        // Something else where the state folder must be: no folder can be made.
        StopCase{"StateFolderCannotBeMade",
                 [](const fs::path& dir) {
                   fs::remove_all(dir / "state");
                   WriteFile(dir / "state", "not a folder");
                 },
                 "state"},
        StopCase{"CounterDoesNotParse",
                 [](const fs::path& dir) {
                   for (const auto& entry : fs::directory_iterator(dir / "state" / "volmar" / "counters"))
                     if (entry.path().extension() == ".ini") WriteFile(entry.path(), "[Counter]\nNext=twelve\n");
                 },
                 ".ini"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace volmar::testing
