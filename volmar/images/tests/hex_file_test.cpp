#include "volmar/images/hex_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "volmar/core/testing/scripted_ui.h"

namespace volmar {
namespace {

using testing::ScriptedUi;

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string WithCrLf(std::string_view lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A data record with a correct checksum.
std::string DataRecord(unsigned address, const std::vector<uint8_t>& data, unsigned type = 0) {
  char head[16];
  std::snprintf(head, sizeof head, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
  std::string record = head;
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
  for (uint8_t b : data) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", b);
    record += pair;
    sum += b;
  }
  char check[3];
  std::snprintf(check, sizeof check, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return record + check;
}

const std::string kSmallHex =
    ":0400000001020304F2\n"
    ":02000800AABB91\n"
    ":00000001FF\n";

TEST(IntelHexReader, LfAndCrLfGiveTheSameImageWithGapsFilled) {
  const std::vector<uint8_t> expected = {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xBB};
  for (const std::string& text : {kSmallHex, WithCrLf(kSmallHex)}) {
    ScriptedUi ui;
    const auto outcome = ParseIntelHex(Bytes(text), &ui);
    ASSERT_EQ(outcome.result, HexParseResult::Ok);
    EXPECT_EQ(outcome.image, expected);
    EXPECT_TRUE(ui.messages.empty());
  }
}

TEST(IntelHexReader, RecordLengthLimitAndMissingLineFeed) {
  std::vector<uint8_t> data35(35);
  for (std::size_t i = 0; i < data35.size(); ++i) data35[i] = static_cast<uint8_t>(i);
  const std::string record35 = DataRecord(0, data35);
  ASSERT_EQ(record35.size(), 81u);  // ':' and 80 characters

  struct Case {
    const char* name;
    std::string text;
    HexParseResult result;
  };
  const std::vector<Case> cases = {
      {"35 bytes, LF", record35 + "\n:00000001FF\n", HexParseResult::Ok},
      {"35 bytes, CR LF", record35 + "\r\n:00000001FF\r\n", HexParseResult::NotHex},
      {"last record without line feed", ":0400000001020304F2\n:00000001FF", HexParseResult::NotHex},
      {"no end record", ":0400000001020304F2\n", HexParseResult::NotHex},
      {"not starting with a colon", "hello\n:00000001FF\n", HexParseResult::NotHex},
      {"empty file", "", HexParseResult::NotHex},
  };
  for (const auto& c : cases) {
    ScriptedUi ui;
    const auto outcome = ParseIntelHex(Bytes(c.text), &ui);
    EXPECT_EQ(outcome.result, c.result) << c.name;
    EXPECT_TRUE(ui.messages.empty()) << c.name;
    if (c.result == HexParseResult::Ok) {
      EXPECT_EQ(outcome.image, data35) << c.name;
    }
  }
}

TEST(IntelHexReader, OnlyAnEndRecordGivesAnEmptyImage) {
  const auto outcome = ParseIntelHex(Bytes(":00000001FF\r\n"), nullptr);
  ASSERT_EQ(outcome.result, HexParseResult::Ok);
  EXPECT_TRUE(outcome.image.empty());
}

TEST(IntelHexReader, WrongChecksumAskedOncePerFile) {
  // Both data records carry a wrong checksum.
  const std::string text = ":0400000001020304F3\n:0400040005060708E0\n:00000001FF\n";

  ScriptedUi yes;
  yes.QueueAnswer(Answer::Yes);
  const auto loaded = ReadImageBytes("image.hex", Bytes(text), &yes);
  ASSERT_EQ(loaded.result, ImageReadResult::Loaded);
  EXPECT_EQ(loaded.image, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(yes.messages.size(), 1u);
  EXPECT_EQ(yes.messages[0].text,
            "If this file is in Intel HEX format, its control sum is invalid. Would you still "
            "like to load this file as HEX?");
  EXPECT_EQ(yes.messages[0].caption, "In-System Programmer 11.34");
  EXPECT_EQ(yes.messages[0].buttons, Buttons::YesNo);
  EXPECT_EQ(yes.messages[0].icon, Icon::Question);

  ScriptedUi no;
  no.QueueAnswer(Answer::No);
  const auto refused = ReadImageBytes("image.hex", Bytes(text), &no);
  EXPECT_EQ(refused.result, ImageReadResult::NotLoadable);
  EXPECT_EQ(no.messages.size(), 1u);
}

TEST(IntelHexReader, ErrorsInTheFileAreReportedAndTheFileRefused) {
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"byte count not hex", ":G400000001020304F2\n:00000001FF\n"},
      {"zero-length data record at address 0", ":00000000 00\n:00000001FF\n"},
      {"data beyond 8 MB", ":020000048000" "7A\n:0100000000FF\n:00000001FF\n"},
      // Non-hex address digits would give a negative address.
      {"address below zero", ":02ZZ000001027B\n:00000001FF\n"},
  };
  for (const auto& c : cases) {
    ScriptedUi ui;
    const auto image = ReadImageBytes("x.hex", Bytes(c.text), &ui);
    EXPECT_EQ(image.result, ImageReadResult::NotLoadable) << c.name;
    ASSERT_EQ(ui.MessageTexts(), std::vector<std::string>{"Error in HEX file"}) << c.name;
    EXPECT_EQ(ui.messages[0].icon, Icon::Error) << c.name;
  }
}

TEST(IntelHexReader, DataUpToTheImageLimitIsAccepted) {
  // The limit holds the largest chip's full image: 8192 pages of 1056 bytes.
  ASSERT_EQ(kMaxImageSize, 8650752u);
  const std::string linearBase = ":020000040084" "76\n";  // 0x840000
  const std::string lastByte = DataRecord(0xFFFF, {0x5A});  // at 0x83FFFF
  const auto outcome = ParseIntelHex(Bytes(":02000004008377\n" + lastByte + "\n:00000001FF\n"), nullptr);
  ASSERT_EQ(outcome.result, HexParseResult::Ok);
  ASSERT_EQ(outcome.image.size(), kMaxImageSize);
  EXPECT_EQ(outcome.image.back(), 0x5A);
  EXPECT_EQ(outcome.image[0], 0xFF);

  ScriptedUi ui;
  const auto beyond = ParseIntelHex(Bytes(linearBase + DataRecord(0, {0x5A}) + "\n:00000001FF\n"), &ui);
  EXPECT_EQ(beyond.result, HexParseResult::Error);
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Error in HEX file"});
}

TEST(IntelHexReader, AddressRecordsPlaceBlocksAboveSixtyFourKilobytes) {
  // The same three blocks, addressed with type 02 and with type 04 records.
  const std::string segment = DataRecord(0x0000, {0x10}) + "\n" +
                              ":020000021000EC\n" + DataRecord(0x0002, {0x11}) + "\n" +
                              ":020000022000DC\n" + DataRecord(0x0004, {0x12}) + "\n" +
                              ":00000001FF\n";
  const std::string linear = DataRecord(0x0000, {0x10}) + "\n" +
                             ":020000040001F9\n" + DataRecord(0x0002, {0x11}) + "\n" +
                             ":020000040002F8\n" + DataRecord(0x0004, {0x12}) + "\n" +
                             ":00000001FF\n";
  for (const auto& text : {segment, linear}) {
    const auto outcome = ParseIntelHex(Bytes(text), nullptr);
    ASSERT_EQ(outcome.result, HexParseResult::Ok);
    ASSERT_EQ(outcome.image.size(), 0x20005u);
    EXPECT_EQ(outcome.image[0x00000], 0x10);
    EXPECT_EQ(outcome.image[0x10002], 0x11);
    EXPECT_EQ(outcome.image[0x20004], 0x12);
    EXPECT_EQ(outcome.image[0x00002], 0xFF);  // not folded onto the first block
  }
}

TEST(IntelHexReader, StartAddressRecordsAreSkipped) {
  const std::string text = ":0400000300001000E9\n:04000005000010E60F\n" + DataRecord(0, {7, 8}) +
                           "\n:00000001FF\n";
  const auto outcome = ParseIntelHex(Bytes(text), nullptr);
  ASSERT_EQ(outcome.result, HexParseResult::Ok);
  EXPECT_EQ(outcome.image, (std::vector<uint8_t>{7, 8}));
}

// A file that begins with ':' is read as Intel HEX and nothing else: a copy
// cut short must never reach the chip as its own text. Only ".bin" names and
// files that do not begin with ':' are taken as raw bytes.
TEST(IntelHexReader, OnlyFilesThatAreNoHexTextAreTakenRaw) {
  const std::string good = DataRecord(0, {1, 2, 3, 4}) + "\r\n:00000001FF\r\n";
  struct Case {
    const char* name;
    const char* file;
    std::string text;
    std::optional<std::vector<uint8_t>> image;  // nullopt: not loadable
  };
  const std::vector<Case> cases = {
      {"complete", "image.hex", good, std::vector<uint8_t>{1, 2, 3, 4}},
      {"no end record", "image.hex", DataRecord(0, {1, 2, 3, 4}) + "\r\n", std::nullopt},
      {"last line broken off", "image.hex", good.substr(0, good.size() - 5), std::nullopt},
      {"record cut inside", "image.hex", DataRecord(0, {1, 2, 3, 4}).substr(0, 7), std::nullopt},
      {"record too long", "image.eep", ":" + std::string(81, '0') + "\n:00000001FF\n", std::nullopt},
      {"any other name", "image.txt", DataRecord(0, {1, 2, 3, 4}) + "\n", std::nullopt},
      {"raw name", "image.bin", good, Bytes(good)},
      {"raw name, upper case", "IMAGE.BIN", good, Bytes(good)},
      {"not beginning with ':'", "image.hex", "\x0C\x94:" + good, Bytes("\x0C\x94:" + good)},
      {"empty file", "image.hex", "", std::vector<uint8_t>{}},
  };
  for (const auto& c : cases) {
    ScriptedUi ui;
    const ImageRead read = ReadImageBytes(c.file, Bytes(c.text), &ui);
    if (c.image) {
      ASSERT_EQ(read.result, ImageReadResult::Loaded) << c.name;
      EXPECT_EQ(read.image, *c.image) << c.name;
    } else {
      EXPECT_EQ(read.result, ImageReadResult::NotLoadable) << c.name;
    }
    EXPECT_TRUE(ui.messages.empty()) << c.name;
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(IntelHexWriter, SmallImageHasNoAddressRecords) {
  const std::vector<uint8_t> image = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
  EXPECT_EQ(FormatIntelHex(image), ":05000000DEADBEEF01C2\r\n:00000001FF\r\n");
  EXPECT_EQ(FormatIntelHex({}), ":00000001FF\r\n");
}

TEST(IntelHexWriter, SegmentRecordsAtEachBlockFromSixtyFourKilobytes) {
  std::vector<uint8_t> image(0x10001, 0xAB);
  const auto exact = Lines(FormatIntelHex(std::span(image).first(0x10000)));
  ASSERT_EQ(exact.size(), 1u + 0x1000u + 1u);
  EXPECT_EQ(exact.front(), ":020000020000FC");
  EXPECT_EQ(std::count_if(exact.begin(), exact.end(),
                          [](const std::string& l) { return l.substr(7, 2) == "02"; }),
            1);

  const auto longer = Lines(FormatIntelHex(image));
  ASSERT_EQ(longer.size(), 1u + 0x1000u + 2u + 1u);
  EXPECT_EQ(longer[0x1001], ":020000021000EC");
  EXPECT_EQ(longer[0x1002], ":01000000AB54");
  EXPECT_EQ(longer.back(), ":00000001FF");
}

TEST(IntelHexWriter, ImagesAboveOneMegabyteUseLinearAddressRecords) {
  std::vector<uint8_t> image(kMaxSegmentAddressedImage + 1);
  std::mt19937 random(7);
  for (auto& b : image) b = static_cast<uint8_t>(random());
  const std::string text = FormatIntelHex(image);
  const auto lines = Lines(text);
  EXPECT_EQ(lines.front(), ":020000040000FA");
  EXPECT_NE(std::find(lines.begin(), lines.end(), ":020000040010EA"), lines.end());
  for (const auto& line : lines) EXPECT_NE(line.substr(7, 2), "02") << line;

  const auto back = ParseIntelHex(Bytes(text), nullptr);
  ASSERT_EQ(back.result, HexParseResult::Ok);
  EXPECT_EQ(back.image, image);

  // Exactly one megabyte still uses the one-digit segment records.
  const auto segmented = Lines(FormatIntelHex(std::span(image).first(kMaxSegmentAddressedImage)));
  EXPECT_NE(std::find(segmented.begin(), segmented.end(), ":02000002F0000C"), segmented.end());
}

TEST(IntelHexWriter, RandomImagesReadBackIdentical) {
  std::mt19937 random(1234);
  const std::vector<std::size_t> sizes = {1, 15, 16, 17, 255, 4096, 0xFFFF, 0x10000, 0x10001,
                                          0x2345F, 0x100000, 0x100001, 0x123457};
  for (std::size_t size : sizes) {
    std::vector<uint8_t> image(size);
    for (auto& b : image) b = static_cast<uint8_t>(random());
    const std::string text = FormatIntelHex(image);
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
    ScriptedUi ui;
    const auto back = ParseIntelHex(Bytes(text), &ui);
    ASSERT_EQ(back.result, HexParseResult::Ok) << size;
    EXPECT_EQ(back.image, image) << size;
    EXPECT_TRUE(ui.messages.empty());
  }
}

}  // namespace
}  // namespace volmar
