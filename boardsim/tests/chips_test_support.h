// Driving a chip model the way the board does: pins and SPI bytes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "boardsim/chip.h"
#include "common/testing/test_image.h"
#include "volmar/chips/catalogue.h"

namespace boardsim::chips_test {

// A chip whose busy periods are counted in polls: these tests drive it
// instruction by instruction and never sleep.
inline std::unique_ptr<Chip> Make(std::string_view name) {
  auto chip = MakeChip(volmar::DeviceNamed(name));
  chip->SetTiming(Timing::Lenient);
  return chip;
}

// One instruction of a serial memory: select, shift `out`, clock `in` more
// bytes (0xFF on MOSI) and keep what came back, deselect.
inline std::vector<uint8_t> Command(Chip& chip, const std::vector<uint8_t>& out, size_t in = 0) {
  chip.SetSelect(true);
  for (uint8_t b : out) chip.Transfer(b);
  std::vector<uint8_t> back;
  for (size_t i = 0; i < in; ++i) back.push_back(chip.Transfer(0xFF));
  chip.SetSelect(false);
  return back;
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

inline std::vector<uint8_t> Address24(uint32_t a) {
  return {static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)};
}

using common::testing::TestImage;

// A four-byte serial programming instruction (AVR, AT89S); returns the byte
// the chip answered in each position.
inline std::vector<uint8_t> Isp(Chip& chip, uint8_t a, uint8_t b, uint8_t c, uint8_t d = 0x00) {
  return {chip.Transfer(a), chip.Transfer(b), chip.Transfer(c), chip.Transfer(d)};
}

// A fresh directory under the test's temporary folder.
inline std::filesystem::path TempDir(const std::string& name) {
  auto dir = std::filesystem::path(::testing::TempDir()) /
             ("chips_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace boardsim::chips_test
