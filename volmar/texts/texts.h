// Every text the programmer shows, in English and in Russian.
//
// Three built-in tables hold the texts: the message table (looked up by a
// numeric key), the dialog table (per dialog: title and control captions) and
// the menu table. One process-wide language flag chooses the column. The
// tables are data in texts.cpp, in the order the program has always kept them;
// this header gives the lookups and the translation of a window, with the
// window itself behind a small interface so that no GUI library is needed here.
//
// All texts are UTF-8.
#pragma once

#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "volmar/texts/message_keys.h"

namespace volmar {

// ---------------------------------------------------------------------------
// Language

enum class Language { English = 0, Russian = 1 };

// The process-wide language flag. English until set. Safe to call from any
// thread (a worker thread may format texts while the window changes language).
void SetLanguage(Language language);
Language CurrentLanguage();

// ---------------------------------------------------------------------------
// Messages

// The text returned for a key that no row holds, in both languages.
inline constexpr const char* kNotTranslated = "NOT TRANSLATED";

// The keys have names (message_keys.h): Text(msg::kProgrammerVolmar) is the
// caption "Programmer Volmar".

// Earlier names of three keys, for callers not yet on the msg:: names.
inline constexpr int kTextInSystemProgrammer = msg::kInSystemProgrammer;
inline constexpr int kTextProgrammerVolmar = msg::kProgrammerVolmar;
inline constexpr int kTextNoEepromOnChip = msg::kNoEepromOnChipToVerify;

struct MessageRow {
  int key;
  const char* english;  // printf-style format
  const char* russian;  // same directives, same order
};

// The message table, in table order (194 rows; keys unique, 1001..1199).
std::span<const MessageRow> Messages();

// The row with the key, or nullptr.
const MessageRow* FindMessage(int key);

// The text of the key in the current language; kNotTranslated when no row
// holds the key. The text is the row's format string as it stands (a "%%"
// stays "%%"; use Textf to format).
std::string Text(int key);
std::string Text(int key, Language language);

// One argument of a formatted text: an integer of any integral type (char
// included) or a text. Anything else does not compile, so a std::string can
// never reach a C varargs list by mistake.
class TextArg {
 public:
  template <std::integral T>
  TextArg(T value)  // NOLINT(google-explicit-constructor): used in argument lists
      : integer_(static_cast<long long>(value)), narrow_(sizeof(T) <= sizeof(int)) {}
  template <typename T>
    requires std::is_enum_v<T>
  TextArg(T value)  // NOLINT(google-explicit-constructor)
      : TextArg(static_cast<std::underlying_type_t<T>>(value)) {}
  TextArg(const char* text) : text_(text != nullptr ? text : ""), isText_(true) {}  // NOLINT
  TextArg(const std::string& text) : text_(text.c_str()), isText_(true) {}          // NOLINT

  bool IsText() const { return isText_; }
  const char* AsText() const { return text_; }
  long long AsInteger() const { return integer_; }
  // The value as printf's unsigned conversions see it: an argument of int
  // size or less wraps to 32 bits, as it would in a varargs call.
  unsigned long long AsUnsigned() const {
    return narrow_ ? static_cast<unsigned int>(integer_) : static_cast<unsigned long long>(integer_);
  }

 private:
  long long integer_ = 0;
  bool narrow_ = true;
  const char* text_ = nullptr;
  bool isText_ = false;
};

// printf-style formatting of a format from the tables: %%, and d i u x X o c s
// with flags, width and precision (length modifiers are accepted and ignored).
// It never reads past the arguments it is given: a directive without an
// argument stays in the text as written, extra arguments are ignored, an
// integer given to %s prints in decimal and a text given to a number
// directive prints as text.
std::string FormatText(std::string_view format, std::span<const TextArg> args);

template <typename... Args>
std::string FormatText(std::string_view format, const Args&... args) {
  const TextArg list[] = {TextArg(args)..., TextArg(0)};
  return FormatText(format, std::span<const TextArg>(list, sizeof...(Args)));
}

// The key's format in the current (or the given) language, formatted. A
// missing key yields kNotTranslated.
template <typename... Args>
std::string Textf(int key, const Args&... args) {
  return FormatText(Text(key), args...);
}
template <typename... Args>
std::string TextfIn(Language language, int key, const Args&... args) {
  return FormatText(Text(key, language), args...);
}

// ---------------------------------------------------------------------------
// Dialogs

struct ControlText {
  int control;  // resource id of the control
  const char* english;
  const char* russian;
};

struct DialogRecord {
  int dialog;  // resource id of the dialog
  const char* englishTitle;
  const char* russianTitle;
  std::span<const ControlText> entries;  // in order; a later entry for the same id wins
};

// Resource ids of the translated dialogs.
inline constexpr int kDialogMain = 102;
inline constexpr int kDialogProgress = 129;
inline constexpr int kDialogBoardSettings = 130;
inline constexpr int kDialogAbout = 132;
inline constexpr int kDialogProjectSettings = 138;
inline constexpr int kDialogLockFuse = 140;
inline constexpr int kDialogLanguage = 148;
inline constexpr int kDialogLoadAddress = 149;
inline constexpr int kDialogSelfProgram = 150;

// The dialog table in table order, and the record of one dialog (nullptr when
// the dialog has none: its texts then stay as the resource has them).
std::span<const DialogRecord> Dialogs();
const DialogRecord* FindDialog(int dialog);

// What translating a dialog sets, in the given language: the title and, for
// each control id, its final text (the last entry for that id), in the order
// of first appearance. nullopt when the dialog has no record.
struct DialogTexts {
  std::string title;
  std::vector<std::pair<int, std::string>> controls;
};
std::optional<DialogTexts> DialogTextsOf(int dialog, Language language);

// ---------------------------------------------------------------------------
// Menu

// An item above 0 is a menu command id; 0 or below is the top-level menu at
// position -item of the menu bar.
struct MenuRow {
  int item;
  const char* english;
  const char* russian;
};

inline constexpr int kHelpMenuPosition = 5;  // shown right-justified

// The 42 menu rows in table order.
std::span<const MenuRow> MenuRows();

// The text a command or top-level menu gets in the given language; nullopt
// when no row names it ("&Flash" and "&Eeprom" have none and stay as they are).
std::optional<std::string> MenuCommandText(int command, Language language);
std::optional<std::string> TopMenuText(int position, Language language);

// ---------------------------------------------------------------------------
// Applying the tables to a window

// The window side of a translation. The GUI implements it for its dialogs and
// the main window; tests implement it with a recording.
class TranslatableWindow {
 public:
  virtual ~TranslatableWindow() = default;
  virtual void SetTitle(const std::string& title) = 0;
  virtual bool HasControl(int control) const = 0;
  virtual void SetControlText(int control, const std::string& text) = 0;
  // Menu (asked only when the main window is translated).
  virtual bool HasMenu() const { return false; }
  virtual void SetMenuCommandText(int /*command*/, const std::string& /*text*/) {}
  // Replaces the text of a top-level menu; it keeps its drop-down.
  virtual void SetTopMenuText(int /*position*/, const std::string& /*text*/, bool /*rightJustified*/) {}
  // Installs the menu again so that it is redrawn.
  virtual void RedrawMenu() {}
  // A task-modal error box (error icon).
  virtual void ShowError(const std::string& /*text*/, const std::string& /*caption*/) {}
};

// Translates a dialog into the current language: the main window (102) gets
// its menu first; then, when the dialog has a record, its title (an empty
// title as well) and every entry in order whose control the dialog has.
void TranslateDialog(TranslatableWindow& window, int dialog);

// Applies the 42 menu rows in order: commands by id, top-level menus by
// position, the Help menu right-justified; then redraws the menu. A window
// without a menu gets the box "Cannot translate menu." captioned "Error".
// Returns false in that case.
bool TranslateMenu(TranslatableWindow& window);

}  // namespace volmar
