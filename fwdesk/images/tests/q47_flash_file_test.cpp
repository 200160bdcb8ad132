#include "fwdesk/images/q47_flash_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "fwdesk/images/generator.h"

namespace fwdesk {
namespace {

// HEX text of `bytes` from address 0, 16 bytes a record.
std::string ToHex(const std::vector<uint8_t>& bytes) {
  static const char d[] = "0123456789ABCDEF";
  std::string out;
  for (size_t at = 0; at < bytes.size(); at += 16) {
    const size_t n = std::min<size_t>(16, bytes.size() - at);
    uint8_t sum = static_cast<uint8_t>(n + (at >> 8) + (at & 0xFF));
    auto put = [&](uint8_t b) { out += d[b >> 4]; out += d[b & 15]; };
    out += ':';
    put(static_cast<uint8_t>(n)); put(static_cast<uint8_t>(at >> 8)); put(static_cast<uint8_t>(at));
    put(0);
    for (size_t k = 0; k < n; ++k) { put(bytes[at + k]); sum = static_cast<uint8_t>(sum + bytes[at + k]); }
    put(static_cast<uint8_t>(-sum));
    out += "\r\n";
  }
  return out + ":00000001FF\r\n";
}

// A small build: identification at 0x10, parameter marker at `markerAt`,
// `size` data bytes in all.
std::vector<uint8_t> SmallBuild(int markerAt, int size) {
  std::vector<uint8_t> img(static_cast<size_t>(size), 0xFF);
  const std::string id = "+IDNT: Navigator.Q47 v2.05\r\n";
  std::copy(id.begin(), id.end(), img.begin() + 0x10);
  const std::string marker = "Struct parametr";
  std::copy(marker.begin(), marker.end(), img.begin() + markerAt);
  return img;
}

bool ReadText(CQ47FlashFile& f, const std::string& text) {
  std::istringstream in(text);
  return f.Read(in);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string HexBytes(std::initializer_list<uint8_t> bytes) {
  static const char d[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out += d[b >> 4];
    out += d[b & 15];
  }
  return out;
}

TEST(Q47FlashFile, FindsBothMarkersOnlyBeforeTheLast20DataBytes) {
  struct Case { int markerAt; int size; bool reads; } cases[] = {
      {0x40, 0x100, true},
      {0x100 - 21, 0x100, true},   // begins just before the last 20 bytes
      {0x100 - 20, 0x120, true},   // same position, more data behind it
      {0x100 - 20, 0x100, false},  // begins within the last 20 data bytes
  };
  for (const auto& c : cases) {
    auto img = SmallBuild(c.markerAt, c.size);
    CQ47FlashFile f;
    EXPECT_EQ(ReadText(f, ToHex(img)), c.reads) << c.markerAt << "/" << c.size;
    if (c.reads) {
      EXPECT_EQ(f.identification(), 0x10);
      EXPECT_EQ(f.parameterBlock(), c.markerAt + 20);
      EXPECT_EQ(f.GetInfo(), "+IDNT: Navigator.Q47 v2.05");
    }
  }
  CQ47FlashFile noId;
  auto img = SmallBuild(0x40, 0x100);
  img[0x10] = '-';
  EXPECT_FALSE(ReadText(noId, ToHex(img)));
}

TEST(Q47FlashFile, RefusesABlockThatReachesPastTheImage) {
  // A full 64 KiB build: the block 20 bytes behind the marker must still hold
  // its 91 bytes inside the image.
  struct Case { int markerAt; bool reads; } cases[] = {
      {65536 - 111, true},   // the block ends on the last byte
      {65536 - 110, false},  // one byte too far
  };
  for (const auto& c : cases) {
    CQ47FlashFile f;
    EXPECT_EQ(ReadText(f, ToHex(SmallBuild(c.markerAt, 65536))), c.reads) << c.markerAt;
  }
}

class GeneratedBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildOptions o;
    o.seed = 7;
    o.size = 4096;
    text_ = GenerateBuild(o);
    ASSERT_TRUE(ReadText(f_, text_)) << f_.Error();
  }
  std::string WriteOut() const {
    std::ostringstream out;
    f_.Write(out);
    return out.str();
  }
  std::string text_;
  CQ47FlashFile f_;
};

TEST_F(GeneratedBuild, UnchangedBuildWritesBackItsOwnRecords) {
  // The generator writes canonical records behind one zero-base segment record.
  const std::string expected = text_.substr(text_.find("\r\n") + 2);
  EXPECT_EQ(WriteOut(), expected);
}

TEST_F(GeneratedBuild, ChangingThePortChangesOnlyItsBytesAndOneChecksum) {
  const std::vector<std::string> before = Lines(WriteOut());
  const size_t port = static_cast<size_t>(f_.parameterBlock()) + 4;
  const uint16_t oldPort = f_.GetBasePort();
  f_.SetBasePort(oldPort ^ 0x0101);  // both bytes change
  const std::vector<std::string> after = Lines(WriteOut());
  ASSERT_EQ(before.size(), after.size());
  // Exactly one line differs: the record holding the two port bytes.
  std::vector<size_t> changed;
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) changed.push_back(i);
  ASSERT_EQ(changed.size(), 1u);
  const std::string& was = before[changed[0]];
  const std::string& is = after[changed[0]];
  ASSERT_EQ(was.size(), is.size());
  const size_t address = std::stoul(was.substr(3, 4), nullptr, 16);
  const size_t count = std::stoul(was.substr(1, 2), nullptr, 16);
  ASSERT_TRUE(address <= port && port + 2 <= address + count) << was;
  // Within it, only the port's four digits and the two checksum digits.
  const size_t at = 9 + 2 * (port - address);
  const size_t sum = 9 + 2 * count;
  for (size_t k = 0; k < was.size(); ++k) {
    const bool mayChange = (k >= at && k < at + 4) || k >= sum;
    if (!mayChange) {
      EXPECT_EQ(was[k], is[k]) << "digit " << k << " of " << was;
    }
  }
  const auto low = static_cast<uint8_t>((oldPort & 0xFF) ^ 0x01);
  const auto high = static_cast<uint8_t>((oldPort >> 8) ^ 0x01);
  EXPECT_EQ(is.substr(at, 4), HexBytes({low, high}));  // little-endian
  EXPECT_NE(was.substr(sum), is.substr(sum));
}

TEST_F(GeneratedBuild, LowerCaseDigitsReadTheSameAsUpperCase) {
  std::string lower = text_;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  ASSERT_NE(lower, text_);
  CQ47FlashFile g;
  ASSERT_TRUE(ReadText(g, lower)) << g.Error();
  EXPECT_EQ(g.recordCount(), f_.recordCount());
  EXPECT_EQ(g.dataSize(), f_.dataSize());
  EXPECT_EQ(g.image(), f_.image());
  EXPECT_EQ(g.GetInfo(), f_.GetInfo());
  EXPECT_EQ(g.GetParameters(), f_.GetParameters());
  std::ostringstream out;
  g.Write(out);
  EXPECT_EQ(out.str(), WriteOut());
}

TEST_F(GeneratedBuild, ParameterFieldsReadAndPatchInPlace) {
  EXPECT_TRUE(f_.SetBaseIP("010.000.000.001"));
  EXPECT_EQ(f_.GetBaseIP(), "010.000.000.001");
  EXPECT_EQ(f_.GetBaseIPDisplay(), "10.0.0.1");
  EXPECT_TRUE(f_.SetBaseIP("192.168.001.010"));
  EXPECT_EQ(f_.GetBaseIPDisplay(), "192.168.1.10");
  EXPECT_EQ(f_.image()[static_cast<size_t>(f_.parameterBlock()) + 3], 192);  // a in byte 3
  EXPECT_TRUE(f_.SetBaseIP("1.2.3.4"));  // wrong length: nothing changes
  EXPECT_EQ(f_.GetBaseIPDisplay(), "192.168.1.10");
  EXPECT_FALSE(f_.SetBaseIP("192.16x.001.010"));  // conversion error: nothing changes
  EXPECT_FALSE(f_.SetBaseIP("192.16я.001.010"));  // 15 characters, 16 bytes in UTF-8
  EXPECT_EQ(f_.GetBaseIPDisplay(), "192.168.1.10");
  EXPECT_TRUE(f_.SetBaseIP("  1.  2.  3.  4"));   // leading blanks are numbers
  EXPECT_EQ(f_.GetBaseIPDisplay(), "1.2.3.4");

  f_.SetBasePort(70000);  // low 16 bits
  EXPECT_EQ(f_.GetBasePort(), 70000 & 0xFFFF);

  f_.SetTelefon("8(912)345-67-89");
  EXPECT_EQ(f_.GetTelefonStored(), "89123456789");
  EXPECT_EQ(f_.GetTelefon(), "8(912)345-67-89");
  EXPECT_EQ(f_.image()[static_cast<size_t>(f_.parameterBlock()) + 8 + 11], 0);
  f_.SetTelefon("8(912)345-6789");  // 14 characters: unchanged
  EXPECT_EQ(f_.GetTelefonStored(), "89123456789");
  // An erased field (0xFF, 'я' in CP1251, no zero byte) groups by characters.
  std::fill_n(f_.image().begin() + f_.parameterBlock() + 8, 12, uint8_t{0xFF});
  EXPECT_EQ(f_.GetTelefon(), "8(яяя)яяя-яя-яя");
  f_.SetTelefon("8(912)345-67-89");

  f_.SetAPN(std::string(35, 'a'));
  EXPECT_EQ(f_.GetAPN(), std::string(29, 'a'));
  EXPECT_EQ(f_.image()[static_cast<size_t>(f_.parameterBlock()) + 20 + 29], 0);
  f_.SetUser("оператор_связи");  // Russian, cut to 9 CP1251 characters
  EXPECT_EQ(f_.GetUser(), "оператор_");
  EXPECT_EQ(f_.image()[static_cast<size_t>(f_.parameterBlock()) + 50], 0xEE);  // 'о' in CP1251

  uint8_t& zone = f_.image()[static_cast<size_t>(f_.parameterBlock()) + 89];
  zone = 20;
  EXPECT_EQ(f_.GetTimeZone(), 1);
  f_.SetTimeZone(-1);
  EXPECT_EQ(zone, 255);
  EXPECT_EQ(f_.GetTimeZone(), 1);

  uint8_t& flags = f_.image()[static_cast<size_t>(f_.parameterBlock()) + 90];
  flags = 0x03;
  f_.SetAutoAnswer(true);
  EXPECT_EQ(flags, 0x13);
  EXPECT_TRUE(f_.GetAutoAnswer());
  f_.SetAutoAnswer(false);
  EXPECT_EQ(flags, 0x03);
}

TEST_F(GeneratedBuild, ParameterTextAndItsLabelledForm) {
  ASSERT_TRUE(f_.SetBaseIP("010.000.000.001"));
  f_.SetBasePort(5000);
  f_.SetRegPeriod(60);
  f_.SetTelefon("8(912)345-67-89");
  f_.SetAPN("internet");
  f_.SetUser("u");
  f_.SetPassword("p'\\");
  f_.SetDispAddress(12);
  f_.image()[static_cast<size_t>(f_.parameterBlock()) + 89] = 20;
  f_.SetAutoAnswer(true);
  const std::string params = f_.GetParameters();
  EXPECT_EQ(params,
            "@\r\n10.0.0.1:5000\r\n60\r\n8(912)345-67-89\r\ninternet\r\nu\r\np'\\\r\n12\r\n"
            "(GMT+03) Москва\r\nвкл\r\n");
  EXPECT_EQ(FormatParameters(params),
            "Базовый компьютер...: 10.0.0.1:5000\r\n"
            "Период регистрации..: 60\r\n"
            "Телефон.............: 8(912)345-67-89\r\n"
            "APN.................: internet\r\n"
            "Пользователь........: u\r\n"
            "Пароль..............: p'\\\r\n"
            "Адрес диспетчера....: 12\r\n"
            "\r\n"
            "Часовой пояс........: (GMT+03) Москва\r\n"
            "Автоснятие трубки...: вкл");
}

TEST(GeneratorTest, LongVersionIsCutToEndBeforeTheParameterBlock) {
  // The smallest build leaves 64 bytes between the identification line and
  // the parameter marker; a longer version text must not run into either.
  BuildOptions o;
  o.size = 512;
  o.version = std::string(300, 'V');
  CQ47FlashFile f;
  ASSERT_TRUE(ReadText(f, GenerateBuild(o))) << f.Error();
  const std::string info = f.GetInfo();
  EXPECT_EQ(info.rfind(std::string(kIdentificationMarker) + " VVV", 0), 0u) << info;
  EXPECT_LT(info.size(), 64u);
  EXPECT_EQ(f.GetParameters().rfind("@\r\n", 0), 0u);
}

TEST(FormatParameters, LeavesOtherTextsAndFillsMissingLines) {
  EXPECT_EQ(FormatParameters(""), "");
  EXPECT_EQ(FormatParameters("free text\r\n"), "free text\r\n");
  const std::string shortText = FormatParameters("@\n1.2.3.4:5\n");
  EXPECT_NE(shortText.find("Базовый компьютер...: 1.2.3.4:5\r\n"), std::string::npos);
  EXPECT_NE(shortText.find("Автоснятие трубки...: "), std::string::npos);
  EXPECT_EQ(shortText.substr(shortText.size() - 5), "...: ");
}

TEST(TimeZones, FifteenInOrder) {
  ASSERT_EQ(TimeZones().size(), 15u);
  EXPECT_EQ(TimeZones()[0], "(GMT+02) Калининград");
  EXPECT_EQ(TimeZones()[14], "(GMT+12) Камчатка");
}

}  // namespace
}  // namespace fwdesk
