#include "fwdesk/images/generator.h"

#include "common/outside_file.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "fwdesk/images/q47_flash_file.h"

namespace fwdesk {
namespace {

void PutText(std::vector<uint8_t>& img, int at, const std::string& cp1251) {
  std::copy(cp1251.begin(), cp1251.end(), img.begin() + at);
}

void Put16(std::vector<uint8_t>& img, int at, unsigned v) {
  img[static_cast<size_t>(at)] = static_cast<uint8_t>(v & 0xFF);
  img[static_cast<size_t>(at) + 1] = static_cast<uint8_t>(v >> 8 & 0xFF);
}

void PutField(std::vector<uint8_t>& img, int at, int size, const std::string& text) {
  std::fill(img.begin() + at, img.begin() + at + size, 0);
  PutText(img, at, text.substr(0, static_cast<size_t>(size - 1)));
}

std::string Hex(uint8_t b) {
  static const char d[] = "0123456789ABCDEF";
  return {d[b >> 4], d[b & 15]};
}

}  // namespace

std::string GenerateBuild(const BuildOptions& options) {
  std::mt19937 rng(options.seed);
  auto rnd = [&](unsigned lo, unsigned hi) {
    return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
  };
  const int size = std::clamp(options.size, 512, 65536);
  std::vector<uint8_t> img(static_cast<size_t>(size));
  // Code-like filler: AVR instruction words, with a vector table at the start.
  for (int i = 0; i < size; i += 2) {
    const unsigned word = i < 0x8C ? 0x940C : rnd(0, 0xFFFF);
    Put16(img, i, word);
  }

  const std::string version = !options.version.empty()
                                  ? options.version
                                  : "v" + std::to_string(1 + options.seed % 3) + "." +
                                        std::to_string(options.seed % 100) + " build " +
                                        std::to_string(1000 + options.seed % 9000);
  // The identification line and its terminating zero must end before the
  // parameter marker, which lies at least 64 bytes further on: a longer
  // version text is cut to fit.
  const int idAt = 0x100;
  const size_t idRoom = 64 - 1 - 2 - 1 - std::string_view(kIdentificationMarker).size();
  const std::string id = std::string(kIdentificationMarker) + " " + version.substr(0, idRoom) + "\r\n";
  PutText(img, idAt, id);
  img[static_cast<size_t>(idAt) + id.size()] = 0;

  // Parameter block in the upper half, well inside the data.
  const int markerAt = std::max(idAt + 64, size / 2 - 64) & ~1;
  PutText(img, markerAt, std::string(kParameterMarker));
  std::fill(img.begin() + markerAt + 15, img.begin() + markerAt + kParameterBlockOffset, 0);
  const int b = markerAt + kParameterBlockOffset;
  const uint32_t ip = (rnd(1, 223) << 24) | (rnd(0, 255) << 16) | (rnd(0, 255) << 8) | rnd(1, 254);
  for (int k = 0; k < 4; ++k) img[static_cast<size_t>(b + k)] = static_cast<uint8_t>(ip >> (8 * k));
  Put16(img, b + 4, rnd(1024, 65535));
  Put16(img, b + 6, rnd(10, 3600));
  std::string phone = "89";
  while (phone.size() < 11) phone.push_back(static_cast<char>('0' + rnd(0, 9)));
  PutField(img, b + 8, 12, phone);
  static const char* const apns[] = {"internet.mts.ru", "internet.beeline.ru", "internet",
                                     "internet.megafon.ru", "m2m.corp.example"};
  PutField(img, b + 20, 30, apns[rnd(0, 4)]);
  static const char* const users[] = {"mts", "beeline", "gdata", "", "nav"};
  const unsigned who = rnd(0, 4);
  PutField(img, b + 50, 10, users[who]);
  PutField(img, b + 60, 10, users[who]);
  Put16(img, b + 74, rnd(0, 65535));
  img[static_cast<size_t>(b + 89)] = static_cast<uint8_t>(rnd(0, 14));
  img[static_cast<size_t>(b + 90)] = static_cast<uint8_t>(rnd(0, 1) ? 0x13 : 0x03);

  std::string out;
  out.reserve(static_cast<size_t>(size) * 3);
  if (options.zeroBaseRecord) out += ":020000020000FC\r\n";
  const int step = std::clamp(options.recordLength, 1, 255);
  for (int at = 0; at < size; at += step) {
    const int n = std::min(step, size - at);
    uint8_t sum = static_cast<uint8_t>(n + (at >> 8) + (at & 0xFF));
    out += ":" + Hex(static_cast<uint8_t>(n)) + Hex(static_cast<uint8_t>(at >> 8)) +
           Hex(static_cast<uint8_t>(at & 0xFF)) + "00";
    for (int k = 0; k < n; ++k) {
      const uint8_t v = img[static_cast<size_t>(at + k)];
      sum = static_cast<uint8_t>(sum + v);
      out += Hex(v);
    }
    out += Hex(static_cast<uint8_t>(-sum)) + "\r\n";
  }
  out += ":00000001FF\r\n";
  return out;
}

bool GenerateFolder(const std::filesystem::path& folder, int count, const BuildOptions& options) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  for (int i = 0; i < count; ++i) {
    BuildOptions o = options;
    o.seed = options.seed + static_cast<uint32_t>(i);
    char name[32];
    std::snprintf(name, sizeof name, "fw_%04d.hex", i + 1);
    // Through a temporary file and a rename: a full disk or a kill leaves
    // the build that was there, never half of a new one.
    if (!common::WriteFileReplacing(folder / name, GenerateBuild(o))) return false;
  }
  return true;
}

}  // namespace fwdesk
