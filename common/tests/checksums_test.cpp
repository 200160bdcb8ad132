#include "common/checksums.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace common {
namespace {

namespace fs = std::filesystem;

// The published check values of both algorithms.
TEST(ChecksumsTest, KnownVectors) {
  struct Case {
    std::string input;
    std::uint32_t crc;
    std::string sha256;
  };
  const Case cases[] = {
      {"", 0x00000000u, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", 0x352441c2u, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"123456789", 0xcbf43926u, "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 0x171a3f5fu,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), 0xdc25bfbcu,
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    const std::string name = c.input.substr(0, 12) + " (" + std::to_string(c.input.size()) + " bytes)";
    EXPECT_EQ(Crc32(c.input), c.crc) << name;
    EXPECT_EQ(Sha256Hex(c.input), c.sha256) << name;
  }
  EXPECT_EQ(Crc32Hex(0xcbf43926u), "cbf43926");
  EXPECT_EQ(Crc32Hex(0x0000abcdu), "0000abcd");
}

// An image programmed in pages gives the CRC of the whole when each part
// carries on from the one before.
TEST(ChecksumsTest, CrcOfPartsIsTheCrcOfTheWhole) {
  std::vector<std::uint8_t> image(70000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  const std::span<const std::uint8_t> all(image);
  std::uint32_t crc = 0;
  for (std::size_t at = 0; at < image.size(); at += 4096)
    crc = Crc32(all.subspan(at, std::min<std::size_t>(4096, image.size() - at)), crc);
  EXPECT_EQ(crc, Crc32(all));
  EXPECT_NE(crc, Crc32(all.first(image.size() - 1)));
}

// A file is hashed in blocks; one larger than a block gives the hash of its
// whole content, and a file that cannot be read gives none.
TEST(ChecksumsTest, FileSha256) {
  const fs::path dir = fs::temp_directory_path() / ("checksums_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "million.txt", std::ios::binary) << std::string(1000000, 'a');
  std::ofstream(dir / "empty.txt", std::ios::binary);
  EXPECT_EQ(FileSha256Hex(dir / "million.txt"),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(FileSha256Hex(dir / "empty.txt"), Sha256Hex(""));
  EXPECT_EQ(FileSha256Hex(dir / "missing.txt"), std::nullopt);
  EXPECT_EQ(FileSha256Hex(dir / "folder"), std::nullopt);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace common
