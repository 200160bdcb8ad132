// Realistic navigator builds for tests, benchmarks and the demo folder: an
// Intel HEX text with code-like bytes, the identification line and a filled
// parameter block, reproducible from a seed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace fwdesk {

struct BuildOptions {
  uint32_t seed = 1;
  int size = 48 * 1024;   // data bytes, from address 0 (at most 65536)
  int recordLength = 16;  // bytes per data record
  std::string version;    // put after the identification marker; derived from the seed when empty
  bool zeroBaseRecord = true;  // start with ":020000020000FC", as many linkers do
};

// The HEX text of one build (CR LF line ends).
std::string GenerateBuild(const BuildOptions& options);

// Writes `count` builds "fw_0001.hex", ... into `folder` (created if missing),
// seeds first_seed, first_seed + 1, ...; returns false when a file cannot be written.
bool GenerateFolder(const std::filesystem::path& folder, int count, const BuildOptions& options);

}  // namespace fwdesk
