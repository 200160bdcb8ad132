#include "fwdesk/images/flash_file.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace fwdesk {
namespace {

// The plain image of Part-less builds: no markers, just records.
class PlainFile : public CFlashFile {
 public:
  std::string GetInfo() const override { return {}; }
  std::string GetParameters() const override { return {}; }
};

std::string WriteOut(const CFlashFile& f) {
  std::ostringstream out;
  f.Write(out);
  return out.str();
}

TEST(FlashFile, ReadsLooseTextAndWritesCanonicalRecords) {
  // Lower-case digits, zero-base segment and linear records, blank lines, trailing blanks,
  // a count-0 record, the end record in the middle, a duplicate address and no
  // line break after the last record.
  const std::string text =
      ":020000020000fc\n"
      "\n"
      "  :020100000c94ff   \r\n"
      ":00020000FE\r\n"
      ":00000001FF\r\n"
      ":020000040000fa\r\n"
      ":0201000011223A\t\r\n"
      ":03010200AABBCC00";
  PlainFile f;
  std::istringstream in(text);
  ASSERT_TRUE(f.Read(in)) << f.Error();
  EXPECT_EQ(f.recordCount(), 4);
  EXPECT_EQ(f.dataSize(), 7);
  EXPECT_EQ(f.image()[0x100], 0x11);  // the later record wins in the image
  EXPECT_EQ(f.image()[0x104], 0xCC);
  // Every record comes back in file order with the image's bytes, upper case,
  // fresh checksums and CR LF; the address record is gone; one end record.
  EXPECT_EQ(WriteOut(f),
            ":020100001122CA\r\n"
            ":00020000FE\r\n"
            ":020100001122CA\r\n"
            ":03010200AABBCCC9\r\n"
            ":00000001FF\r\n");
}

TEST(FlashFile, WritesTheChecksumOfTheExample) {
  PlainFile f;
  std::istringstream in(":020100000C9400\n");  // the stored checksum is not verified
  ASSERT_TRUE(f.Read(in));
  EXPECT_EQ(WriteOut(f), ":020100000C945D\r\n:00000001FF\r\n");
}

TEST(FlashFile, RefusesWhatItCannotTake) {
  const std::string longToken = ":10000000" + std::string(1100, 'A');
  std::string manyRecords;
  for (int i = 0; i < CFlashFile::kMaxRecords + 1; ++i) manyRecords += ":00000000FF\n";
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"no colon", ":00000001FF\nX0000000\n"},
      {"type 10", ":0200001000AABB\n"},
      {"non-zero extended segment base", ":020000021000EC\n:02000000AABB99\n"},
      {"non-zero extended linear base", ":020000040001F9\n:02000000AABB99\n"},
      {"record past the image", ":02FFFF00AABB99\n"},
      {"too short for its count", ":10000000AABB\n"},
      {"shorter than a header", ":0200\n"},
      {"token over 1023 characters", longToken},
      {"more than 65536 records", manyRecords},
  };
  for (const auto& c : cases) {
    PlainFile f;
    std::istringstream in(c.text);
    EXPECT_FALSE(f.Read(in)) << c.what;
    EXPECT_FALSE(f.Error().empty()) << c.what;
  }
}

TEST(FlashFile, EmptyAndMissingFilesHoldNoRecords) {
  PlainFile f;
  std::istringstream in(" \r\n\r\n");
  EXPECT_TRUE(f.Read(in));
  EXPECT_EQ(f.recordCount(), 0);
  EXPECT_FALSE(f.ReadFile("/nonexistent/build.hex"));
  EXPECT_EQ(f.recordCount(), 0);
}

TEST(FlashFile, AcceptsTheLastByteOfTheImage) {
  PlainFile f;
  std::istringstream in(":02FFFE00AABB99\n");
  ASSERT_TRUE(f.Read(in)) << f.Error();
  EXPECT_EQ(f.image()[0xFFFF], 0xBB);
}

}  // namespace
}  // namespace fwdesk
