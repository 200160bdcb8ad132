// The text tables checked against a reference copy (text_tables.md beside this
// file), the printf safety of the Russian column, the lookups and the
// translation of windows.
#include "volmar/texts/command_ids.h"
#include "volmar/texts/control_ids.h"
#include "volmar/texts/texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace volmar {
namespace {

// ---------------------------------------------------------------------------
// Reference tables

constexpr int kOwnKey = -1;  // the reference row that gets a key of its own

struct RefRow {
  int key = 0;
  std::string english;
  std::string russian;
};

struct RefDialog {
  int id = 0;
  std::string englishTitle;
  std::string russianTitle;
  std::vector<RefRow> entries;
};

struct Reference {
  std::vector<RefRow> menu;
  std::vector<RefDialog> dialogs;
  std::vector<RefRow> messages;         // english only
  std::vector<RefRow> russianMessages;  // the Russian texts the reference fixes
};

// Reads the quoted, backslash-escaped texts of a line in order.
std::vector<std::string> QuotedTexts(const std::string& line) {
  std::vector<std::string> texts;
  size_t i = 0;
  while ((i = line.find('"', i)) != std::string::npos) {
    std::string text;
    for (++i; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        ++i;
        text += line[i] == 'n' ? '\n' : line[i];
      } else {
        text += line[i];
      }
    }
    texts.push_back(text);
    ++i;
  }
  return texts;
}

Reference LoadReference() {
  std::ifstream in(TEXT_TABLES_PATH);
  EXPECT_TRUE(in) << TEXT_TABLES_PATH;
  Reference ref;
  std::string section, line;
  std::smatch m;
  static const std::regex kMenuLine(R"(^\| (command (\d+)|top-level menu at position (\d+)) \|)");
  static const std::regex kDialogLine(R"(^Dialog (\d+) — title )");
  static const std::regex kControlLine(R"(^\| (\d+) \|)");
  static const std::regex kMessageLine(R"(^- (\d+|\(own key\)) ")");
  while (std::getline(in, line)) {
    if (line.rfind("# ", 0) == 0) {
      section = line.substr(2);
      continue;
    }
    const auto texts = QuotedTexts(line);
    if (section == "Menu" && std::regex_search(line, m, kMenuLine)) {
      int item = m[2].matched ? std::stoi(m[2]) : -std::stoi(m[3]);
      ref.menu.push_back({item, texts.at(0), texts.at(1)});
    } else if (section == "Dialogs" && std::regex_search(line, m, kDialogLine)) {
      ref.dialogs.push_back({std::stoi(m[1]), texts.at(0), texts.at(1), {}});
    } else if (section == "Dialogs" && std::regex_search(line, m, kControlLine)) {
      ref.dialogs.back().entries.push_back({std::stoi(m[1]), texts.at(0), texts.at(1)});
    } else if ((section == "Messages" || section == "Russian messages") &&
               std::regex_search(line, m, kMessageLine)) {
      int key = m[1] == "(own key)" ? kOwnKey : std::stoi(m[1]);
      if (section == "Messages") {
        ref.messages.push_back({key, texts.at(0), ""});
      } else {
        ref.russianMessages.push_back({key, "", texts.at(0)});
      }
    }
  }
  return ref;
}

const Reference& Ref() {
  static const Reference ref = LoadReference();
  return ref;
}

int KeyOf(const RefRow& row) { return row.key == kOwnKey ? msg::kNoEepromOnChipToVerify : row.key; }

// The printf directives of a format, in order ("%02X", "%%", ...). A '%' that
// starts no directive this program uses is returned as "BAD:<rest>".
std::vector<std::string> Directives(const std::string& format) {
  static const std::regex kDirective(R"(^%(%|0?\d*[dXcs]))");
  std::vector<std::string> found;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    std::smatch m;
    const std::string rest = format.substr(i);
    if (std::regex_search(rest, m, kDirective)) {
      found.push_back(m[0]);
      i += m[0].length() - 1;
    } else {
      found.push_back("BAD:" + rest.substr(0, 6));
    }
  }
  return found;
}

class LanguageGuard {
 public:
  LanguageGuard() : saved_(CurrentLanguage()) {}
  ~LanguageGuard() { SetLanguage(saved_); }

 private:
  Language saved_;
};

// ---------------------------------------------------------------------------
// Tables

TEST(TextTables, MessagesMatchReferenceInOrder) {
  const auto& ref = Ref().messages;
  const auto messages = Messages();
  ASSERT_EQ(ref.size(), 194u);
  ASSERT_GE(messages.size(), ref.size());
  std::set<int> keys;
  for (size_t i = 0; i < ref.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i) + " key " + std::to_string(messages[i].key));
    EXPECT_EQ(messages[i].key, KeyOf(ref[i]));
    EXPECT_EQ(messages[i].english, ref[i].english);
    EXPECT_TRUE(keys.insert(messages[i].key).second) << "key used twice";
    EXPECT_GE(messages[i].key, 1001);
    EXPECT_LE(messages[i].key, 1199);
  }
  // The texts of the production line follow, with keys of their own and both languages.
  for (size_t i = ref.size(); i < messages.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i) + " key " + std::to_string(messages[i].key));
    EXPECT_TRUE(keys.insert(messages[i].key).second) << "key used twice";
    EXPECT_GE(messages[i].key, 1200);
    EXPECT_FALSE(std::string(messages[i].english).empty());
    EXPECT_FALSE(std::string(messages[i].russian).empty());
    EXPECT_EQ(Directives(messages[i].english), Directives(messages[i].russian));
  }
  // The row with a key of its own is not confused with the fuse warning line.
  EXPECT_EQ(Text(msg::kNoEepromOnChipToVerify, Language::English), "This device doesn't have Eeprom on-chip");
  EXPECT_EQ(Text(msg::kFuseShouldBeUnprogrammed, Language::English), "\n  -  %s should be unprogrammed");
}

// The Russian texts the reference fixes stand as given, except the two fuse
// verify lines: the reference has their bit values swapped, while a programmed
// bit reads 0 (the Lock/Fuse dialog: "fuse бит запрограммирован (0)").
TEST(TextTables, RussianMessagesFixedByReferenceStandAsGiven) {
  const std::map<int, std::string> mended = {
      {1162, " - %s должен быть 0, на самом деле 1\n"},  // should be programmed, is unprogrammed
      {1163, " - %s должен быть 1, на самом деле 0\n"},  // should be unprogrammed, is programmed
  };
  ASSERT_FALSE(Ref().russianMessages.empty());
  for (const auto& row : Ref().russianMessages) {
    const int key = KeyOf(row);
    const auto fix = mended.find(key);
    EXPECT_EQ(Text(key, Language::Russian), fix == mended.end() ? row.russian : fix->second) << key;
  }
  EXPECT_EQ(TextfIn(Language::Russian, msg::kVerifyShouldBeProgrammedLine, "CKSEL0"), " - CKSEL0 должен быть 0, на самом деле 1\n");
}

// Every Russian text is a translation (not a copy of the English one, unless
// it is a bare code), and formats with exactly the English arguments: same
// directives, same order, nothing printf could misread.
TEST(TextTables, RussianMessagesKeepEveryDirectiveInOrder) {
  const std::set<int> sameInBothLanguages = {1011, 1012, 1013, 1137};  // "LB1".., "COM%d..."
  for (const MessageRow& row : Messages()) {
    SCOPED_TRACE(row.key);
    const auto english = Directives(row.english);
    EXPECT_EQ(Directives(row.russian), english);
    for (const auto& directive : english) EXPECT_EQ(directive.rfind("BAD:", 0), std::string::npos) << directive;
    EXPECT_FALSE(std::string(row.russian).empty());
    EXPECT_EQ(std::string(row.russian) == row.english, sameInBothLanguages.count(row.key) == 1);
  }
}

TEST(TextTables, DialogsMatchReferenceInOrder) {
  const auto& ref = Ref().dialogs;
  const auto dialogs = Dialogs();
  ASSERT_EQ(ref.size(), 9u);
  ASSERT_EQ(dialogs.size(), ref.size());
  for (size_t d = 0; d < ref.size(); ++d) {
    const DialogRecord& record = dialogs[d];
    SCOPED_TRACE("dialog " + std::to_string(record.dialog));
    EXPECT_EQ(record.dialog, ref[d].id);
    EXPECT_EQ(record.englishTitle, ref[d].englishTitle);
    EXPECT_EQ(record.russianTitle, ref[d].russianTitle);
    // The About box adds its publisher lines (name, distribution) to the
    // reference rows.
    std::vector<RefRow> entries;
    for (const ControlText& entry : record.entries) {
      const bool publisherLine =
          entry.control == ctlid::kAboutPublisherName || entry.control == ctlid::kAboutDistribution;
      if (record.dialog == kDialogAbout && publisherLine) {
        EXPECT_STRNE(entry.english, "");
        EXPECT_STRNE(entry.russian, "");
        continue;
      }
      entries.push_back({entry.control, entry.english, entry.russian});
    }
    ASSERT_EQ(entries.size(), ref[d].entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].key, ref[d].entries[i].key) << "entry " << i;
      EXPECT_EQ(entries[i].english, ref[d].entries[i].english) << "entry " << i;
      EXPECT_EQ(entries[i].russian, ref[d].entries[i].russian) << "entry " << i;
    }
  }
  EXPECT_EQ(FindDialog(kDialogAbout)->entries.size(), ref[2].entries.size() + 2);
}

TEST(TextTables, MenuMatchesReferenceInOrder) {
  const auto& ref = Ref().menu;
  const auto menu = MenuRows();
  ASSERT_EQ(ref.size(), 42u);
  // Then the item this program adds: "Serial Number...".
  ASSERT_EQ(menu.size(), ref.size() + 1);
  EXPECT_EQ(menu.back().item, cmdid::kSettingsSerialNumber);
  for (size_t i = 0; i < ref.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(menu[i].item, ref[i].key);
    EXPECT_EQ(menu[i].english, ref[i].english);
    EXPECT_EQ(menu[i].russian, ref[i].russian);
  }
}

// ---------------------------------------------------------------------------
// Lookups

TEST(TextLookup, FollowsTheProcessWideLanguage) {
  LanguageGuard guard;
  SetLanguage(Language::English);
  EXPECT_EQ(CurrentLanguage(), Language::English);
  EXPECT_EQ(Text(msg::kProgrammerVolmar), "Programmer Volmar");
  EXPECT_EQ(Textf(msg::kPercentCompleted, 42), "42% completed");
  EXPECT_EQ(Textf(msg::kVersionConflictDetails, '1', '0', 'b', '1', '0', 'c'),
            "Version conflict.\nFW version: 1.0b\nRequired version 1.0c.\nUpdate version and try again.");
  EXPECT_EQ(Textf(msg::kFlashLengthChecksum, 8192, 8192, 0xBEEF), "Flash length: 8192 (0x2000) bytes, Checksum = 0xBEEF");

  SetLanguage(Language::Russian);
  EXPECT_EQ(CurrentLanguage(), Language::Russian);
  EXPECT_EQ(Text(msg::kProgrammerVolmar), "Программатор Volmar");
  EXPECT_EQ(Textf(msg::kPercentCompleted, 42), "42% завершено");
  EXPECT_EQ(Textf(msg::kFlashLengthChecksum, 8192, 8192, 0xBEEF), "Длина Flash - 8192 (0x2000) байт(а), контрольная сумма 0xBEEF");
  EXPECT_EQ(Textf(msg::kSaveAsHexQuestion, "a.hex"), "Сохранить 'a.hex' в формате Intel HEX?");
  // A short participle with "не" is written apart.
  EXPECT_EQ(Textf(msg::kFuseShouldBeUnprogrammed, "SPIEN"), "\n  -  SPIEN должен быть не запрограммирован");
  // The board's own program is its firmware ("прошивка"), as in the line after it.
  EXPECT_EQ(Text(msg::kNoProgrammerProgram), "Прошивка программатора не загружена или загружена некорректно.\n"
                        "Обновите версию прошивки и повторите попытку.");
  // The explicit-language forms ignore the flag.
  EXPECT_EQ(Text(msg::kProgrammerVolmar, Language::English), "Programmer Volmar");
  EXPECT_EQ(TextfIn(Language::English, msg::kBoardOnPort, "Volmar", 3), "Volmar on COM3");
  // Text gives the format as it stands.
  EXPECT_EQ(Text(msg::kPercentCompleted), "%d%% завершено");
}

// The formatter reads only the arguments it is given and never lets a value
// reach printf under a directive of another type.
TEST(TextLookup, FormattingIsSafeForEveryArgument) {
  const std::string name = "ATmega8";
  struct Case {
    std::string got;
    std::string expected;
  };
  const Case cases[] = {
      {FormatText("%d%% completed", 100), "100% completed"},
      {FormatText("%02X %02X", 0x1E, static_cast<uint8_t>(0x93)), "1E 93"},
      {FormatText("0x%04X", -1), "0xFFFFFFFF"},  // an int's bits, as printf shows them
      {FormatText("0x%X", 0x123456789ULL), "0x123456789"},
      {FormatText("%c.%c%c", '1', '0', 'c'), "1.0c"},
      {FormatText("%s on COM%d", name, 2), "ATmega8 on COM2"},
      {FormatText("%s", static_cast<const char*>(nullptr)), ""},
      {FormatText("%d bytes", "many"), "many bytes"},        // a text under a number directive
      {FormatText("'%s'", 7), "'7'"},                          // a number under %s
      {FormatText("%d and %d", 5), "5 and %d"},                // missing argument stays as written
      {FormatText("%d", 1, 2, 3), "1"},                        // extra arguments are ignored
      {FormatText("100%"), "100%"},                            // a lone '%' at the end
      {FormatText("%q %d", 4), "%q 4"},                        // an unknown directive takes no argument
      {FormatText("[%-4d|%5s]", 7, "ab"), "[7   |   ab]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(TextLookup, KeyWithoutRowIsNotTranslatedInBothLanguages) {
  LanguageGuard guard;
  for (int key : {0, -1, 1000, 1082, 1152, 1300, 32784}) {
    for (Language language : {Language::English, Language::Russian}) {
      SetLanguage(language);
      EXPECT_EQ(Text(key), "NOT TRANSLATED") << key;
      EXPECT_EQ(Textf(key, 1, 2), "NOT TRANSLATED") << key;
      EXPECT_EQ(FindMessage(key), nullptr);
    }
  }
}

TEST(TextLookup, MenuTextsByCommandAndPosition) {
  EXPECT_EQ(MenuCommandText(32907, Language::Russian), "Язык/Language...");
  EXPECT_EQ(MenuCommandText(16, Language::English), "&About");
  EXPECT_EQ(MenuCommandText(32786, Language::English), std::nullopt);
  EXPECT_EQ(TopMenuText(0, Language::Russian), "Проект");
  EXPECT_EQ(TopMenuText(5, Language::English), "&Help");
  // "&Flash" and "&Eeprom" have no rows.
  EXPECT_EQ(TopMenuText(1, Language::Russian), std::nullopt);
  EXPECT_EQ(TopMenuText(2, Language::Russian), std::nullopt);
}

TEST(TextLookup, DialogTextsResolveRepeatedControlsToTheLaterEntry) {
  auto texts = DialogTextsOf(kDialogSelfProgram, Language::Russian);
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->title, "Настройки обновления версии");
  std::map<int, std::string> byId(texts->controls.begin(), texts->controls.end());
  EXPECT_EQ(byId.size(), texts->controls.size());
  EXPECT_EQ(byId.at(ctlid::kSelfProgramCurrentDash), "-");
  EXPECT_EQ(byId.at(ctlid::kSelfProgramNewDash), "-");
  EXPECT_EQ(texts->controls.front().first, ctlid::kSelfProgramGroup);
  EXPECT_EQ(DialogTextsOf(139, Language::Russian), std::nullopt);
}

// ---------------------------------------------------------------------------
// Translating windows

// A window that records what the translation does to it.
class RecordingWindow : public TranslatableWindow {
 public:
  RecordingWindow(std::set<int> controls, bool hasMenu) : controls_(std::move(controls)), hasMenu_(hasMenu) {}

  void SetTitle(const std::string& title) override {
    title_ = title;
    log.push_back("title");
  }
  bool HasControl(int control) const override { return controls_.count(control) == 1; }
  void SetControlText(int control, const std::string& text) override {
    texts[control] = text;
    log.push_back("control " + std::to_string(control));
  }
  bool HasMenu() const override { return hasMenu_; }
  void SetMenuCommandText(int command, const std::string& text) override {
    commands[command] = text;
    log.push_back("command");
  }
  void SetTopMenuText(int position, const std::string& text, bool rightJustified) override {
    topMenus[position] = text;
    if (rightJustified) rightJustifiedPositions.insert(position);
    log.push_back("top");
  }
  void RedrawMenu() override { log.push_back("redraw"); }
  void ShowError(const std::string& text, const std::string& caption) override {
    errors.push_back(caption + ": " + text);
    log.push_back("error");
  }

  std::optional<std::string> title_;
  std::map<int, std::string> texts, commands, topMenus;
  std::set<int> rightJustifiedPositions;
  std::vector<std::string> errors, log;

 private:
  std::set<int> controls_;
  bool hasMenu_;
};

TEST(TranslateDialog, MainWindowInRussianTranslatesMenuThenControls) {
  LanguageGuard guard;
  SetLanguage(Language::Russian);
  RecordingWindow window({1009, 1079, 32779, 4242}, true);
  TranslateDialog(window, kDialogMain);

  EXPECT_EQ(window.topMenus, (std::map<int, std::string>{
                                 {0, "Проект"}, {3, "Настройки"}, {4, "Дополнительно"}, {5, "Помощь"}}));
  EXPECT_EQ(window.rightJustifiedPositions, std::set<int>{5});
  EXPECT_EQ(window.commands.size(), 39u);  // with "Serial Number..."
  EXPECT_EQ(window.commands.at(32780), "Открыть...");
  // The menu is redrawn once, after all its rows and before the dialog texts.
  auto redraw = std::find(window.log.begin(), window.log.end(), "redraw");
  ASSERT_NE(redraw, window.log.end());
  EXPECT_EQ(std::count(window.log.begin(), window.log.end(), "redraw"), 1);
  EXPECT_EQ(redraw - window.log.begin(), 43);
  EXPECT_EQ(*(redraw + 1), "title");

  EXPECT_EQ(window.title_, "");  // an empty title is set as well
  EXPECT_EQ(window.texts, (std::map<int, std::string>{
                              {1009, "Программир. Flash"},
                              {ctlid::kMainDeviceGroup, "Микросхема"},
                              {32779, "Проверка на чистоту"}}));
  EXPECT_TRUE(window.errors.empty());
}

TEST(TranslateDialog, MainWindowWithoutMenuReportsAndGoesOn) {
  LanguageGuard guard;
  SetLanguage(Language::English);
  RecordingWindow window({1015}, false);
  TranslateDialog(window, kDialogMain);
  EXPECT_EQ(window.errors, std::vector<std::string>{"Error: Cannot translate menu."});
  EXPECT_TRUE(window.commands.empty());
  EXPECT_EQ(window.texts.at(1015), "Autoprogram");
  EXPECT_EQ(std::count(window.log.begin(), window.log.end(), "redraw"), 0);
}

// Per dialog and language, what a window with every control of the dialog ends
// up showing on a few telling controls.
TEST(TranslateDialog, DialogsEndWithTheirTranslatedTexts) {
  LanguageGuard guard;
  struct Case {
    int dialog;
    Language language;
    std::string title;
    std::map<int, std::string> expected;
  };
  const Case cases[] = {
      {kDialogProjectSettings, Language::Russian, "Настройки проекта",
       {{ctlid::kProjectFlashReload, "Перезагр,"},
        {ctlid::kProjectEepromReload, "Перезагр."},
        {ctlid::kCancel, "Отмена"},
        {ctlid::kProjectCheckSignatureCaption, "Проверять сигнатуру\nnеред каждой операцией"}}},
      {kDialogProjectSettings, Language::English, "Project Settings",
       {{ctlid::kProjectFlashReload, "Reload"}, {ctlid::kCancel, "&Cancel"}}},
      {kDialogSelfProgram, Language::Russian, "Настройки обновления версии",
       {{ctlid::kSelfProgramCurrentDash, "-"}, {ctlid::kSelfProgramNewDash, "-"}, {ctlid::kOk, "Обновить"}}},
      {kDialogAbout, Language::English, "About",
       {{ctlid::kAboutSpareLine1, ""}, {ctlid::kAboutSpareLine2, ""}, {ctlid::kAboutLastVersion, "Last version:"}}},
      {kDialogLockFuse, Language::Russian, "",
       {{ctlid::kLockFuseChipErase, "Стереть микросхему"}, {ctlid::kLockFuseCloseAndSave, "Сохранить и выйти"}}},
      {kDialogLanguage, Language::Russian, "Язык",
       {{ctlid::kLanguageEnglish, "English/Английский"}, {ctlid::kLanguageRussian, "Russian/Русский"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("dialog " + std::to_string(c.dialog));
    SetLanguage(c.language);
    std::set<int> controls;
    for (const ControlText& entry : FindDialog(c.dialog)->entries) controls.insert(entry.control);
    RecordingWindow window(controls, false);
    TranslateDialog(window, c.dialog);
    EXPECT_EQ(window.title_, c.title);
    for (const auto& [control, text] : c.expected) EXPECT_EQ(window.texts.at(control), text) << control;
    EXPECT_TRUE(window.errors.empty());  // only the main window has a menu to translate
  }
}

TEST(TranslateDialog, DialogWithoutRecordOrControlIsLeftAlone) {
  LanguageGuard guard;
  SetLanguage(Language::Russian);
  // A dialog without a record (the Advanced Board Settings) keeps its texts.
  RecordingWindow unrecorded({ctlid::kCancel, ctlid::kAdvancedPreRead}, false);
  TranslateDialog(unrecorded, 139);
  EXPECT_TRUE(unrecorded.log.empty());
  // Controls the dialog lacks are skipped; the rest are set.
  RecordingWindow partial({ctlid::kLoadAddressLabel}, false);
  TranslateDialog(partial, kDialogLoadAddress);
  EXPECT_EQ(partial.title_, "Загрузить по адресу");
  EXPECT_EQ(partial.texts, (std::map<int, std::string>{{ctlid::kLoadAddressLabel, "Адрес"}}));
}

}  // namespace
}  // namespace volmar
