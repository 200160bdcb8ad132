// INI files with the reading and writing rules of the Windows profile functions.
//
// Sections and keys are matched without regard to case; blanks around keys and
// values are trimmed; a value in matching double quotes is read without them.
// Writing a key replaces its line in place, else appends it at the end of its
// section, else appends the section at the end of the file. Every other line
// (comments, unknown keys and sections, blank lines) stays byte for byte.
// Saving goes through a temporary file and a rename, so a crash never leaves
// half a file behind.
//
// The class works on bytes: callers decide the code page of names and values.
// Case folding of section and key names follows the file's code page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

enum class CodePage { Utf8, Cp1251 };

class IniFile {
 public:
  // An empty document; Save() creates the file.
  explicit IniFile(std::filesystem::path path, CodePage codePage = CodePage::Utf8);

  // Reads `path`; a missing file gives an empty document (Exists() is false).
  // An unreadable file gives an empty document too, with LoadFailed() true.
  static IniFile Load(const std::filesystem::path& path, CodePage codePage = CodePage::Utf8);

  const std::filesystem::path& Path() const { return path_; }
  bool Exists() const { return existed_; }
  bool LoadFailed() const { return loadFailed_; }

  // The value of the first matching key in the first matching section, trimmed
  // and unquoted, cut to `maxLength` characters of the file's code page
  // (0 = no limit); `def` when absent.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def, std::size_t maxLength = 0) const;
  // The value's leading decimal digits after an optional sign ("+5" is 5,
  // "3x" is 3); 0 when the value starts with no digit ("abc", "-"); `def`
  // when the key is missing or its value is empty.
  int ReadInt(std::string_view section, std::string_view key, int def) const;
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;

  bool HasSection(std::string_view section) const;
  bool HasKey(std::string_view section, std::string_view key) const;
  // Key names of a section in file order, as written in the file.
  std::vector<std::string> Keys(std::string_view section) const;
  std::vector<std::string> Sections() const;

  // Changes the document in memory; Save() writes it. A section, key or value
  // holding a line break would split its line and plant other keys in the
  // file: such a write is not made, and the next Save() fails.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInt(std::string_view section, std::string_view key, long long value);
  void RemoveKey(std::string_view section, std::string_view key);

  // Writes the whole document through a temporary file in the same folder and
  // a rename. Creates the file when missing. Returns false (and leaves any old
  // file as it was) when the folder cannot be written, the file is marked
  // read-only, or a write was refused for a line break.
  bool Save() const;

  // The document's bytes as Save() would write them.
  std::string Text() const;

 private:
  struct Line {
    std::string text;  // without the line end
    std::string eol;   // "\r\n", "\n", "\r" or "" for a last line without one
  };
  std::optional<std::size_t> FindSection(std::string_view section) const;
  std::optional<std::size_t> FindKey(std::size_t sectionLine, std::string_view key) const;
  std::size_t SectionEnd(std::size_t sectionLine) const;
  bool SameName(std::string_view a, std::string_view b) const;
  std::string NewLineEnd() const;

  std::filesystem::path path_;
  CodePage codePage_;
  std::vector<Line> lines_;
  bool refusedWrite_ = false;
  bool existed_ = false;
  bool loadFailed_ = false;
};

// One-shot helpers in the manner of the profile functions: each call reads the
// file; a write also saves it at once.
std::string ProfileReadString(const std::filesystem::path& file, std::string_view section,
                              std::string_view key, std::string_view def,
                              std::size_t maxLength = 0, CodePage codePage = CodePage::Utf8);
int ProfileReadInt(const std::filesystem::path& file, std::string_view section,
                   std::string_view key, int def, CodePage codePage = CodePage::Utf8);
bool ProfileWriteString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value,
                        CodePage codePage = CodePage::Utf8);

}  // namespace common
