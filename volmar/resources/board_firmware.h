// The programmer board's firmware image that this program carries, and the
// firmware version it installs. The image goes to the board's loader unchanged
// (volmar/link/self_program.h); nothing here looks inside it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace volmar {

inline constexpr int kBoardFirmwareSize = 12288;
// The version the image installs; the board protocol requires exactly it.
inline constexpr std::array<char, 3> kBoardFirmwareVersion{'1', '0', 'c'};

std::span<const uint8_t> BoardFirmwareImage();

}  // namespace volmar
