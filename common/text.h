// Text helpers both programs share: the Windows-1251 code page at the edges
// (files, database connection, device images) and case-insensitive comparison
// that is right for Russian as well as Latin text. Inside, text is UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace common {

// CP1251 bytes to UTF-8. Every CP1251 byte has a character, except 0x98,
// which becomes U+FFFD.
std::string Cp1251ToUtf8(std::string_view cp1251);

// UTF-8 to CP1251. A character CP1251 does not have, and a byte that is not
// valid UTF-8, becomes '?'.
std::string Utf8ToCp1251(std::string_view utf8);

// True when every character of the UTF-8 text has a CP1251 form.
bool FitsCp1251(std::string_view utf8);

// The first `maxChars` characters of a UTF-8 text, never splitting one.
std::string_view Utf8Prefix(std::string_view utf8, std::size_t maxChars);

// Case folding of UTF-8 text (Latin, Latin-1, Greek and Cyrillic letters).
std::string FoldCase(std::string_view utf8);
std::string ToUpper(std::string_view utf8);

// Comparison without regard to case, in alphabetical order: digits before
// letters, Latin before Cyrillic, and Ё/ё directly after Е/е as the Russian
// alphabet has it. Returns <0, 0 or >0.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);

// A strict weak ordering for std::sort and ordered containers.
struct LessNoCase {
  bool operator()(std::string_view a, std::string_view b) const { return CompareNoCase(a, b) < 0; }
};

// The same comparison on CP1251 bytes (for names in CP1251 files).
bool EqualsNoCaseCp1251(std::string_view a, std::string_view b);

}  // namespace common
