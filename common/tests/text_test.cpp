#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/text.h"

namespace common {
namespace {

TEST(TextTest, Cp1251RoundTrip) {
  const std::vector<std::string> texts = {"", "ASCII only", "Привет, мир!", "ЁёЪъ №5 «кавычки» — тире",
                                          "нетестированная"};
  for (const auto& t : texts) {
    const std::string cp = Utf8ToCp1251(t);
    EXPECT_EQ(Cp1251ToUtf8(cp), t);
    EXPECT_TRUE(FitsCp1251(t));
  }
  EXPECT_EQ(Utf8ToCp1251("Я"), "\xDF");
  EXPECT_EQ(Cp1251ToUtf8("\xC0\xE0\xA8\xB8"), "АаЁё");
}

TEST(TextTest, UnconvertibleCharactersBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToCp1251("a\xE4\xB8\xAD" "b"), "a?b");      // a CJK character
  EXPECT_EQ(Utf8ToCp1251("x\xFFy"), "x?y");                 // not UTF-8 at all
  EXPECT_FALSE(FitsCp1251("日本"));
}

TEST(TextTest, CaseInsensitiveEqualityCoversLatinAndCyrillic) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"ATmega8", "atMEGA8", true},  {"Статус", "СТАТУС", true}, {"ёлка", "ЁЛКА", true},
      {"елка", "ёлка", false},       {"abc", "abcd", false},     {"Прошивка.HEX", "прошивка.hex", true},
  };
  for (const auto& c : cases) EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
  EXPECT_EQ(FoldCase("ФАЙЛ File"), "файл file");
  EXPECT_EQ(ToUpper("qb1 проект"), "QB1 ПРОЕКТ");
  EXPECT_TRUE(EqualsNoCaseCp1251(Utf8ToCp1251("Ёжик"), Utf8ToCp1251("ёЖИК")));
}

TEST(TextTest, OrderingFollowsTheAlphabetWithoutRegardToCase) {
  std::vector<std::string> words = {"яблоко", "Ёж", "ель", "Жук", "apple", "Banana", "10", "Абрикос", "еж"};
  std::sort(words.begin(), words.end(), LessNoCase());
  EXPECT_EQ(words, (std::vector<std::string>{"10", "apple", "Banana", "Абрикос", "еж", "ель", "Ёж", "Жук",
                                             "яблоко"}));
}

}  // namespace
}  // namespace common
