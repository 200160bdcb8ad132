// Checksums of what goes into a device and what it was made from: CRC-32
// (zlib's, the one `crc32`, ZIP and PNG use) for the bytes programmed, and
// SHA-256 (OpenSSL's) for files such as the project.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace common {

// The CRC-32 of `bytes`; `crc` is the CRC of what came before them, so a
// long run of bytes may be given in parts.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0);

// Eight lower-case hex digits, as `crc32` prints it.
std::string Crc32Hex(std::uint32_t crc);

// The SHA-256 of `bytes` as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

// The SHA-256 of a regular file's content, read in blocks; nullopt when it
// cannot be read (missing, no permission, not a regular file).
std::optional<std::string> FileSha256Hex(const std::filesystem::path& path);

}  // namespace common
