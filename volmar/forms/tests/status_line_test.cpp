// The status line after a change of language: a message of the table is said
// again in the new language, with its numbers, whether the window's core or a
// lower layer showed it; a text that no table holds stays as it is.
#include "volmar/forms/tests/window_fixture.h"
#include "volmar/texts/command_ids.h"

namespace volmar::testing {
namespace {

enum class Shown { TitleAtStart, LengthOfALoadedImage, LowerLayerMessage, TextOfNoTable };

struct StatusCase {
  const char* name;
  Shown shown;
  const char* english;
  const char* russian;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class StatusLineTest : public WindowTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusLineTest, FollowsTheLanguage) {
  const StatusCase& c = GetParam();
  Open();
  switch (c.shown) {
    case Shown::TitleAtStart: break;
    case Shown::LengthOfALoadedImage:
      W().DropFiles({WriteImage("image.bin", Bytes(16, 0x01))}, DropTarget::Flash);
      break;
    case Shown::LowerLayerMessage: W().ui().SetStatus("Connection error"); break;
    case Shown::TextOfNoTable:
      ui_.QueueFile(fs::path(WriteProject("job.qb2", "ATmega8", kUnspecified, kUnspecified, {})));
      W().Command(cmdid::kProjectOpen);
      break;
  }
  ASSERT_EQ(W().Status(), c.english);

  const std::pair<Language, const char*> steps[] = {{Language::Russian, c.russian},
                                                    {Language::English, c.english}};
  for (const auto& [language, expected] : steps) {
    dialogs_.languageAnswer = language;
    W().Command(cmdid::kSettingsLanguage);
    EXPECT_EQ(W().Status(), expected);
    EXPECT_EQ(ui_.LastStatus(), expected);  // what the window shows
  }
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusLineTest,
    ::testing::Values(
        StatusCase{.name = "TitleAtStart",
                   .shown = Shown::TitleAtStart,
                   .english = "In-System Programmer 11.34",
                   .russian = "Внутрисхемный программатор 11.34"},
        StatusCase{.name = "LengthOfALoadedImage",
                   .shown = Shown::LengthOfALoadedImage,
                   .english = "Flash length: 16 (0x10) bytes, Checksum = 0x0010",
                   .russian = "Длина Flash - 16 (0x10) байт(а), контрольная сумма 0x0010"},
        StatusCase{.name = "LowerLayerMessage",
                   .shown = Shown::LowerLayerMessage,
                   .english = "Connection error",
                   .russian = "Ошибка соединения"},
        StatusCase{.name = "TextOfNoTable",
                   .shown = Shown::TextOfNoTable,
                   .english = "Project loaded",
                   .russian = "Project loaded"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
}  // namespace volmar::testing
