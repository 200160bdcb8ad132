// The dangerous-fuse warning: which fuse settings are named, the clock
// selection paragraph, and the question that can stop the action.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "volmar/chips/catalogue.h"
#include "volmar/core/testing/scripted_ui.h"
#include "volmar/devices/lock_fuse.h"
#include "volmar/texts/texts.h"

namespace volmar {
namespace {

std::array<bool, kFuseButtonCount> Pressed(const std::vector<int>& bits) {
  std::array<bool, kFuseButtonCount> pressed{};
  for (int bit : bits) pressed[static_cast<size_t>(bit)] = true;
  return pressed;
}

const std::string kHeader =
    "Warning: some of fuse bits you are going to program can make this device not programmable "
    "by serial programmers or not operating under some conditions:";
const std::string kClock =
    "\nCKSELx: The clock selection fuses settings will allow the device to operate only with "
    "external clock source. Crystal resonator will not work.";
const std::string kContinue = "\nContinue?";

struct WarningCase {
  const char* label;
  const char* chip;
  std::vector<int> pressed;
  std::string expected;  // empty = no warning
};

class DangerousFuseTest : public ::testing::TestWithParam<WarningCase> {};

TEST_P(DangerousFuseTest, Text) {
  const WarningCase& c = GetParam();
  EXPECT_EQ(DangerousFuseWarning(DeviceNamed(c.chip), Pressed(c.pressed)), c.expected);
}

const WarningCase kWarningCases[] = {
    // clang-format off
    // ATmega8: CKSEL0..3 all programmed selects an external clock.
    {.label = "ExternalClockOnly", .chip = "ATmega8", .pressed = {0, 1, 2, 3, 13},
     .expected = kHeader + kClock + kContinue},
    {.label = "ExternalClockAndSpien", .chip = "ATmega8", .pressed = {0, 1, 2, 3},
     .expected = kHeader + "\n  -  SPIEN should be programmed" + kClock + kContinue},
    {.label = "SafeSetting", .chip = "ATmega8", .pressed = {0, 1, 2, 13}, .expected = ""},
    // ATtiny13: no guarded fuse, and its first fuses are not CKSEL0..CKSEL3.
    {.label = "Attiny13AllPressed", .chip = "ATtiny13/13A",
     .pressed = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, .expected = ""},
    {.label = "Attiny13NonePressed", .chip = "ATtiny13/13A", .pressed = {}, .expected = ""},
    // ATtiny26 guards nothing, but still has CKSEL0..CKSEL3.
    {.label = "Attiny26ExternalClock", .chip = "ATtiny26", .pressed = {0, 1, 2, 3},
     .expected = kHeader + kClock + kContinue},
    // AT90USB162 names its first clock fuse differently: no clock paragraph.
    {.label = "Usb162ClockNames", .chip = "AT90USB162", .pressed = {0, 1, 2, 3, 13}, .expected = ""},
    // AT89S8253: one fuse must be programmed, another must not.
    {.label = "At89s8253BothWrong", .chip = "AT89S8253", .pressed = {3},
     .expected = kHeader + "\n  -  SerialPrgEn should be programmed" +
                 "\n  -  Extern Clock En should be unprogrammed" + kContinue},
    {.label = "At89s8253Safe", .chip = "AT89S8253", .pressed = {0, 1}, .expected = ""},
    {.label = "DataFlash", .chip = "AT45DB041D", .pressed = {0, 1, 2, 3}, .expected = ""},
    // clang-format on
};

INSTANTIATE_TEST_SUITE_P(Cases, DangerousFuseTest, ::testing::ValuesIn(kWarningCases),
                         [](const ::testing::TestParamInfo<WarningCase>& param) {
                           return param.param.label;
                         });

TEST(DangerousFuseTest, QuestionDefaultsToNo) {
  testing::ScriptedUi ui;
  EXPECT_FALSE(ConfirmDangerousFuses(ui, DeviceNamed("ATmega8"), Pressed({0, 1, 2, 3, 13})));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Warning");
  EXPECT_EQ(ui.messages[0].buttons, Buttons::YesNo);
  EXPECT_EQ(ui.messages[0].defaultAnswer, Answer::No);
  EXPECT_EQ(ui.messages[0].icon, Icon::Question);

  ui.QueueAnswer(Answer::Yes);
  EXPECT_TRUE(ConfirmDangerousFuses(ui, DeviceNamed("ATmega8"), Pressed({0, 1, 2, 3, 13})));
  // Nothing to warn about: nothing is asked.
  EXPECT_TRUE(ConfirmDangerousFuses(ui, DeviceNamed("ATmega8"), Pressed({13})));
  EXPECT_EQ(ui.messages.size(), 2u);
}

TEST(DangerousFuseTest, RussianTextsComeFromTheTable) {
  SetLanguage(Language::Russian);
  const std::string text = DangerousFuseWarning(DeviceNamed("ATmega8"), Pressed({}));
  SetLanguage(Language::English);
  EXPECT_EQ(text, Text(1001, Language::Russian) + TextfIn(Language::Russian, 1003, "SPIEN") +
                      Text(1004, Language::Russian));
  EXPECT_NE(text.find("SPIEN"), std::string::npos);
}

}  // namespace
}  // namespace volmar
