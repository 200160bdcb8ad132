#include "fwdesk/images/flash_file.h"

#include <fstream>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "common/outside_file.h"

namespace fwdesk {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads up to `digits` hexadecimal digits from position `pos`; the first
// character that is not a digit (or the end of the token) ends the number.
unsigned ParseHex(const std::string& token, size_t pos, size_t digits) {
  unsigned value = 0;
  for (size_t i = pos; i < pos + digits && i < token.size(); ++i) {
    int d = HexDigit(token[i]);
    if (d < 0) break;
    value = value * 16 + static_cast<unsigned>(d);
  }
  return value;
}

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Next white-space separated token; false at the end of the stream. A token
// longer than the limit is returned cut, with `tooLong` set.
bool NextToken(std::istream& in, std::string& token, bool& tooLong) {
  token.clear();
  tooLong = false;
  std::streambuf* buf = in.rdbuf();
  int c = buf->sgetc();
  while (c != std::char_traits<char>::eof() && IsBlank(c)) c = buf->snextc();
  if (c == std::char_traits<char>::eof()) return false;
  while (c != std::char_traits<char>::eof() && !IsBlank(c)) {
    if (token.size() < static_cast<size_t>(CFlashFile::kMaxTokenLength)) {
      token.push_back(static_cast<char>(c));
    } else {
      tooLong = true;
    }
    c = buf->snextc();
  }
  return true;
}

const char* HexByte(uint8_t b, char out[3]) {
  static const char digits[] = "0123456789ABCDEF";
  out[0] = digits[b >> 4];
  out[1] = digits[b & 15];
  out[2] = 0;
  return out;
}

}  // namespace

CFlashFile::CFlashFile() : image_(std::make_unique<std::array<uint8_t, kImageSize>>()) {
  image_->fill(0xFF);
}

CFlashFile::~CFlashFile() = default;

bool CFlashFile::Fail(std::string reason) {
  error_ = std::move(reason);
  return false;
}

bool CFlashFile::Read(std::istream& in) {
  dataSize_ = 0;
  recordCount_ = 0;
  recordAddress_.clear();
  recordLength_.clear();
  error_.clear();
  // Bytes no record covers are never written out; a constant keeps them defined.
  image_->fill(0xFF);

  std::string token;
  bool tooLong = false;
  int line = 0;
  while (NextToken(in, token, tooLong)) {
    ++line;
    const std::string where = "record " + std::to_string(line) + ": ";
    if (tooLong) return Fail(where + "longer than 1023 characters");
    if (token[0] != ':') return Fail(where + "does not begin with ':'");
    if (token.size() < 9) return Fail(where + "too short");
    const unsigned count = ParseHex(token, 1, 2);
    const unsigned address = ParseHex(token, 3, 4);
    if (token[7] != '0') return Fail(where + "unknown record type " + token.substr(7, 2));
    const char type = token[8];
    if (type == '0') {
      if (token.size() < 9 + 2 * static_cast<size_t>(count)) {
        return Fail(where + "shorter than its byte count");
      }
      if (address + count > static_cast<unsigned>(kImageSize)) {
        return Fail(where + "reaches past the 64 KiB image");
      }
      if (recordCount_ >= kMaxRecords) return Fail(where + "more than 65536 data records");
      recordAddress_.push_back(static_cast<uint16_t>(address));
      recordLength_.push_back(static_cast<uint8_t>(count));
      for (unsigned i = 0; i < count; ++i) {
        (*image_)[address + i] = static_cast<uint8_t>(ParseHex(token, 9 + 2 * i, 2));
      }
      ++recordCount_;
      dataSize_ += static_cast<int>(count);
    } else if (type == '2' || type == '4') {
      // An extended address with a base other than zero would place the
      // following data above 64 KiB, which this image cannot hold: taking the
      // 16-bit addresses as they stand would write a corrupted copy.
      if (token.size() < 13) return Fail(where + "address record too short");
      if (ParseHex(token, 9, 4) != 0) {
        return Fail(where + "extended address beyond 64 KiB; not a build for this device");
      }
    }
    // Other types ("01" end of file, "03", "05", ...) are passed over; the end
    // record does not end the reading.
  }
  return true;
}

void CFlashFile::Write(std::ostream& out) const {
  std::string line;
  char hex[3];
  for (int i = 0; i < recordCount_; ++i) {
    const unsigned address = recordAddress_[static_cast<size_t>(i)];
    const unsigned count = recordLength_[static_cast<size_t>(i)];
    uint8_t sum = static_cast<uint8_t>(count + (address >> 8) + (address & 0xFF));
    line = ":";
    line += HexByte(static_cast<uint8_t>(count), hex);
    line += HexByte(static_cast<uint8_t>(address >> 8), hex);
    line += HexByte(static_cast<uint8_t>(address & 0xFF), hex);
    line += "00";
    for (unsigned j = 0; j < count; ++j) {
      const uint8_t b = (*image_)[address + j];
      sum = static_cast<uint8_t>(sum + b);
      line += HexByte(b, hex);
    }
    line += HexByte(static_cast<uint8_t>(-sum), hex);
    line += "\r\n";
    out << line;
  }
  out << ":00000001FF\r\n";
}

bool CFlashFile::ReadFile(const std::filesystem::path& path) {
  // A build comes from a folder anyone can drop things in: a FIFO or a device
  // named like a build must not hold the station.
  const std::optional<std::string> text = common::ReadRegularFile(path);
  if (!text) {
    dataSize_ = 0;
    recordCount_ = 0;
    recordAddress_.clear();
    recordLength_.clear();
    return Fail("cannot open " + path.string());
  }
  std::istringstream in(*text);
  return Read(in);
}

bool CFlashFile::WriteFile(const std::filesystem::path& path) const {
  // Beside the old file and renamed over it: a kill or a full disk on the
  // way leaves the old file, never a part of the new one.
  std::ostringstream out;
  Write(out);
  return out && common::WriteFileReplacing(path, out.str());
}

}  // namespace fwdesk
