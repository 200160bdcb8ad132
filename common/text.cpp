#include "common/text.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace common {

namespace {

// Converts with iconv; on an invalid or unconvertible sequence writes
// `replacement` and skips one input character.
std::string Convert(std::string_view input, const char* from, const char* to,
                    std::string_view replacement, bool inputIsUtf8) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(input);
  std::string out;
  out.reserve(input.size() * 2);
  std::vector<char> in(input.begin(), input.end());
  char* inPtr = in.data();
  size_t inLeft = in.size();
  std::array<char, 4096> buffer{};
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    const size_t rc = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    out.append(buffer.data(), static_cast<size_t>(outPtr - buffer.data()));
    if (rc != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: replace one character and go on.
    out.append(replacement);
    size_t skip = 1;
    if (inputIsUtf8) {
      const auto lead = static_cast<unsigned char>(*inPtr);
      size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      // Skip a whole well-formed character that merely has no target form.
      size_t valid = 1;
      while (valid < length && valid < inLeft &&
             (static_cast<unsigned char>(inPtr[valid]) & 0xC0) == 0x80)
        ++valid;
      skip = valid;
    }
    inPtr += skip;
    inLeft -= skip;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  ::iconv_close(cd);
  return out;
}

// Decodes one UTF-8 character at `i`; an invalid byte reads as itself.
char32_t Decode(std::string_view s, size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) -> int {
    if (i + k >= s.size()) return -1;
    const auto b = static_cast<unsigned char>(s[i + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  if (c < 0x80) {
    ++i;
    return c;
  }
  if (c >= 0xC2 && c < 0xE0) {
    const int b1 = cont(1);
    if (b1 >= 0) {
      i += 2;
      return static_cast<char32_t>(((c & 0x1F) << 6) | b1);
    }
  } else if (c >= 0xE0 && c < 0xF0) {
    const int b1 = cont(1), b2 = cont(2);
    if (b1 >= 0 && b2 >= 0) {
      i += 3;
      return static_cast<char32_t>(((c & 0x0F) << 12) | (b1 << 6) | b2);
    }
  } else if (c >= 0xF0 && c < 0xF5) {
    const int b1 = cont(1), b2 = cont(2), b3 = cont(3);
    if (b1 >= 0 && b2 >= 0 && b3 >= 0) {
      i += 4;
      return static_cast<char32_t>(((c & 0x07) << 18) | (b1 << 12) | (b2 << 6) | b3);
    }
  }
  ++i;
  return 0xDC00 + c;  // a lone byte keeps its identity without being a letter
}

void Encode(char32_t cp, std::string& out) {
  if (cp >= 0xDC80 && cp <= 0xDCFF) {
    out.push_back(static_cast<char>(cp - 0xDC00));
  } else if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

char32_t Lower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;       // Latin-1
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;      // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                    // Cyrillic А..Я
  if (c >= 0x400 && c <= 0x40F) return c + 80;                    // Ѐ..Џ (Ё, Ђ, Є, ...)
  if (c >= 0x490 && c <= 0x4BF && (c % 2) == 0) return c + 1;     // Ґ and friends
  return c;
}

char32_t Upper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  if (c >= 0x491 && c <= 0x4BF && (c % 2) == 1) return c - 1;
  return c;
}

// The sort weight of a folded character: code point order, with ё placed
// between е and ж.
uint64_t Weight(char32_t folded) {
  if (folded == 0x451) return (uint64_t{0x435} << 1) | 1;
  return uint64_t{folded} << 1;
}

template <class F>
std::string MapChars(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) Encode(f(Decode(s, i)), out);
  return out;
}

// CP1251 upper/lower pairs above 0x7F.
unsigned char LowerCp1251(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDF) return static_cast<unsigned char>(c + 32);
  switch (c) {
    case 0x80: return 0x90;  // Ђ
    case 0x81: return 0x83;  // Ѓ
    case 0x8A: return 0x9A;  // Љ
    case 0x8C: return 0x9C;  // Њ
    case 0x8D: return 0x9D;  // Ќ
    case 0x8E: return 0x9E;  // Ћ
    case 0x8F: return 0x9F;  // Џ
    case 0xA1: return 0xA2;  // Ў
    case 0xA3: return 0xBC;  // Ј
    case 0xA5: return 0xB4;  // Ґ
    case 0xA8: return 0xB8;  // Ё
    case 0xAA: return 0xBA;  // Є
    case 0xAF: return 0xBF;  // Ї
    case 0xB2: return 0xB3;  // І
    case 0xBD: return 0xBE;  // Ѕ
    default: return c;
  }
}

}  // namespace

std::string Cp1251ToUtf8(std::string_view cp1251) {
  return Convert(cp1251, "CP1251", "UTF-8", "\xEF\xBF\xBD", false);
}

std::string Utf8ToCp1251(std::string_view utf8) {
  return Convert(utf8, "UTF-8", "CP1251", "?", true);
}

bool FitsCp1251(std::string_view utf8) {
  iconv_t cd = ::iconv_open("CP1251", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char> in(utf8.begin(), utf8.end());
  char* inPtr = in.data();
  size_t inLeft = in.size();
  bool ok = true;
  std::array<char, 4096> buffer{};
  while (inLeft > 0 && ok) {
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    if (::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) && errno != E2BIG)
      ok = false;
  }
  ::iconv_close(cd);
  return ok;
}

std::string FoldCase(std::string_view utf8) { return MapChars(utf8, Lower); }
std::string ToUpper(std::string_view utf8) { return MapChars(utf8, Upper); }

int CompareNoCase(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const uint64_t wa = Weight(Lower(Decode(a, i)));
    const uint64_t wb = Weight(Lower(Decode(b, j)));
    if (wa != wb) return wa < wb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::string_view Utf8Prefix(std::string_view utf8, std::size_t maxChars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // A byte that does not continue a character starts the next one.
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && chars++ == maxChars) {
      return utf8.substr(0, i);
    }
  }
  return utf8;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

bool EqualsNoCaseCp1251(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerCp1251(static_cast<unsigned char>(a[i])) != LowerCp1251(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace common
