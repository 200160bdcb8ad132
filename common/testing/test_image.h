// The image the tests and benchmarks program: reproducible from its seed, and
// without a 0xFF byte, so that no page of it reads as blank (a sequence that
// skips blank pages still writes all of it) and a blank chip never matches it
// by chance. A test that needs blank bytes puts them in itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace common::testing {

inline std::vector<std::uint8_t> TestImage(std::size_t size, std::uint32_t seed = 1) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = 0x12345u * seed + 7u;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>((x >> 16) % 0xFE);
  }
  return bytes;
}

}  // namespace common::testing
