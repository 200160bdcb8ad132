#include "fwdesk/images/flash_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fwdesk/images/parameter_values.h"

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

// What a station folder may hold under a build's or "parameters.ini"'s name
// besides a file: a FIFO nobody writes to (an open that waits never
// returns), a folder, a device that never ends. Each is refused at once, as
// an unreadable file; a plain file beside them still reads.
TEST(OutsideFiles, FifoFolderAndDeviceAreRefusedWithoutWaiting) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("fwdesk_outside_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "folder.hex");
  ASSERT_EQ(::mkfifo((dir / "fifo.hex").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "parameters.ini").c_str(), 0600), 0);
  std::ofstream(dir / "plain.hex", std::ios::binary) << ":020100000C9400\r\n:00000001FF\r\n";
  std::ofstream(dir / "plain.ini", std::ios::binary) << "[default]\r\nBasePort=77\r\n";

  // Every path goes through both readers: the build reader and the
  // defaults of the parameters form. A plain file is read by both (a HEX
  // text is an INI without keys; an INI is no HEX build).
  const struct {
    fs::path path;
    bool buildReads;
    bool defaultsRead;
  } cases[] = {
      {dir / "fifo.hex", false, false},  {dir / "parameters.ini", false, false},
      {dir / "folder.hex", false, false}, {"/dev/zero", false, false},
      {"/dev/null", false, false},       {dir / "plain.hex", true, true},
      {dir / "plain.ini", false, true},
  };
  for (const auto& c : cases) {
    PlainFile build;
    EXPECT_EQ(build.ReadFile(c.path), c.buildReads) << c.path;
    ParameterValues values;
    EXPECT_EQ(LoadDefaults(c.path, values), c.defaultsRead) << c.path;
  }
  ParameterValues values;
  ASSERT_TRUE(LoadDefaults(dir / "plain.ini", values));
  EXPECT_EQ(values.basePort, 77);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace fwdesk
