#include "common/checksums.h"

#include <errno.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <memory>

#include "common/outside_file.h"

namespace common {
namespace {

struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, DigestDeleter>;

Digest StartSha256() {
  Digest digest(EVP_MD_CTX_new());
  if (digest && EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) digest.reset();
  return digest;
}

std::optional<std::string> FinishHex(EVP_MD_CTX* digest) {
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(digest, sum, &length) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[sum[i] >> 4]);
    hex.push_back(kHex[sum[i] & 0x0F]);
  }
  return hex;
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc) {
  return Crc32(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), crc);
}

std::string Crc32Hex(std::uint32_t crc) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc));
  return text;
}

std::string Sha256Hex(std::string_view bytes) {
  const Digest digest = StartSha256();
  // Only an OpenSSL without SHA-256 or without memory fails here.
  if (!digest || EVP_DigestUpdate(digest.get(), bytes.data(), bytes.size()) != 1) return {};
  return FinishHex(digest.get()).value_or(std::string());
}

std::optional<std::string> FileSha256Hex(const std::filesystem::path& path) {
  const Digest digest = StartSha256();
  if (!digest) return std::nullopt;
  const int fd = OpenRegularFile(path);
  if (fd < 0) return std::nullopt;
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (n > 0 && EVP_DigestUpdate(digest.get(), block, static_cast<size_t>(n)) != 1)) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
  }
  ::close(fd);
  return FinishHex(digest.get());
}

}  // namespace common
