/*
 * Turns Intel HEX text into a flat memory image and back, and decides whether a loaded file is
 * read as HEX or as raw bytes. ParseIntelHex walks the file record by record with RecordReader,
 * applies segment and linear base addresses, and fills a 0xFF-padded image, asking the Ui once
 * whether to go on after a bad checksum. ReadImageBytes tries that parser for every name not
 * ending in .bin and otherwise copies the bytes as they are. FormatIntelHex writes 16-byte data
 * records, with an address record at each 64 KiB boundary, and an end record.
 */
#include "volmar/images/hex_file.h"

#include <algorithm>
#include <array>
#include <new>

#include "volmar/core/ui.h"
#include "volmar/texts/texts.h"

namespace volmar {

namespace {

// Hex digit values; every other character counts as -1.
constexpr std::array<int8_t, 256> MakeDigitTable() {
  std::array<int8_t, 256> table{};
  for (auto& value : table) value = -1;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = static_cast<int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) table[static_cast<std::size_t>(c)] = static_cast<int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) table[static_cast<std::size_t>(c)] = static_cast<int8_t>(c - 'A' + 10);
  return table;
}
constexpr auto kDigits = MakeDigitTable();

// Without a Ui the error goes unreported; the caller still gets the failing result.
void ShowFileMessage(Ui* ui, int key) {
  if (!ui) return;
  MessageBox box;
  box.text = Text(key);
  box.caption = Text(msg::kInSystemProgrammer);
  box.icon = Icon::Error;
  box.buttons = Buttons::Ok;
  ui->Message(box);
}

// Without a Ui nobody can say yes, so the load is refused.
bool AskLoadDespiteChecksum(Ui* ui) {
  if (!ui) return false;
  MessageBox box;
  box.text = Text(msg::kHexChecksumQuestion);
  box.caption = Text(msg::kInSystemProgrammer);
  box.icon = Icon::Question;
  box.buttons = Buttons::YesNo;
  box.defaultAnswer = Answer::Yes;
  return ui->Message(box) == Answer::Yes;
}

class RecordReader {
 public:
  explicit RecordReader(std::span<const uint8_t> file) : file_(file) {}
  // A character past the end of the file counts as a non-digit.
  int Digit(std::size_t pos) const { return pos < file_.size() ? kDigits[file_[pos]] : -1; }
  // A non-hex character gives a digit of -1, so the value can come out negative, for example "G0"
  // gives -16; callers rely on that to catch bad records.
  int Pair(std::size_t pos) const { return 16 * Digit(pos) + Digit(pos + 1); }
  int Quad(std::size_t pos) const { return 256 * Pair(pos) + Pair(pos + 2); }

 private:
  std::span<const uint8_t> file_;
};

}  // namespace

HexParseOutcome ParseIntelHex(std::span<const uint8_t> file, Ui* ui) {
  HexParseOutcome outcome;
  std::vector<uint8_t>& image = outcome.image;
  const RecordReader reader(file);
  const std::size_t n = file.size();
  long long base = 0;
  long long end = 0;
  bool checking = true;
  bool done = false;
  std::size_t pos = 0;
  try {
    while (!done) {
      if (pos >= n || file[pos] != ':') {
        outcome.result = HexParseResult::NotHex;
        return outcome;
      }
      // The record's line feed: inside the file, at most 80 characters on.
      const std::size_t limit = std::min(n, pos + 1 + kMaxHexRecordChars + 1);
      std::size_t lineFeed = pos + 1;
      while (lineFeed < limit && file[lineFeed] != '\n') ++lineFeed;
      if (lineFeed >= limit) {
        outcome.result = HexParseResult::NotHex;
        return outcome;
      }
      const int count = reader.Pair(pos + 1);
      // A negative count from non-hex digits turns into a huge unsigned value here and is
      // rejected, while two hex digits can give at most 255.
      if (static_cast<unsigned>(count) > 1024u) {
        ShowFileMessage(ui, msg::kErrorInHexFile);
        outcome.result = HexParseResult::Error;
        return outcome;
      }
      const int high = reader.Pair(pos + 3);
      const int low = reader.Pair(pos + 5);
      // Example: after a type 4 record holding 0001 the base is 0x10000, so a data record at 0010
      // lands at 0x10010; a type 2 record holding 1000 gives the same base, as 0x1000 * 16.
      const long long address = 256LL * high + low + base;
      const int type = reader.Pair(pos + 7);
      // The header bytes are summed modulo 256; for a good record, adding the data bytes and the
      // checksum byte gives 0.
      uint8_t sum = static_cast<uint8_t>(count + high + low + type);
      if (type == 1) {
        done = true;
      } else if (type == 2) {
        base = static_cast<long long>(reader.Quad(pos + 9)) * 16;
      } else if (type == 4) {
        base = static_cast<long long>(reader.Quad(pos + 9)) * 0x10000;
      } else if (type == 0) {
        const long long last = address + count;
        end = std::max(end, last);
        // A negative address can only come from digits that are not hex.
        if (address < 0 || last - 1 < 0 ||
            last - 1 >= static_cast<long long>(kMaxImageSize)) {
          ShowFileMessage(ui, msg::kErrorInHexFile);
          outcome.result = HexParseResult::Error;
          return outcome;
        }
        // The image only grows, so bytes between records that are never written stay 0xFF.
        if (image.size() < static_cast<std::size_t>(last)) {
          // The work image: room for the largest image, so it never moves.
          // Pages that no record reaches are never touched.
          if (image.capacity() < kMaxImageSize) image.reserve(kMaxImageSize);
          image.resize(static_cast<std::size_t>(last), 0xFF);
        }
        std::size_t at = pos + 9;
        // This pointer can be held across the loop because the image was already sized to cover
        // address + count.
        uint8_t* out = image.data() + address;
        for (int k = 0; k < count; ++k, at += 2) {
          const auto byte = static_cast<uint8_t>(reader.Pair(at));
          out[k] = byte;
          sum = static_cast<uint8_t>(sum + byte);
        }
        // Only data records are checked; once the operator accepts one bad checksum, checking
        // stops and later mismatches are taken without asking again.
        if (checking) {
          const int checksum = reader.Pair(at);
          if (static_cast<uint8_t>(checksum + sum) != 0) {
            if (!AskLoadDespiteChecksum(ui)) {
              outcome.result = HexParseResult::ChecksumRefused;
              return outcome;
            }
            checking = false;
          }
        }
      }
      pos = lineFeed + 1;
    }
    // With no data record, end stays 0 and the result is an empty image.
    image.resize(static_cast<std::size_t>(end), 0xFF);
    // The reserve above is only given back when less than half of it is used.
    if (image.size() < image.capacity() / 2) image.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    ShowFileMessage(ui, msg::kNotEnoughMemory);
    outcome.image.clear();
    outcome.result = HexParseResult::NoMemory;
    return outcome;
  }
  outcome.result = HexParseResult::Ok;
  return outcome;
}

namespace {
bool EndsWithNoCase(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const auto tail = name.substr(name.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(a) == lower(b);
  });
}
}  // namespace

bool IsRawName(std::string_view name) { return EndsWithNoCase(name, ".bin"); }

bool IsHexName(std::string_view name) {
  return EndsWithNoCase(name, ".hex") || EndsWithNoCase(name, ".eep");
}

ImageRead ReadImageBytes(std::string_view name, std::span<const uint8_t> file, Ui* ui) {
  ImageRead read;
  // A name ending in .bin skips the HEX parser. Any other name, .hex and .eep included, is parsed
  // first and only falls back to raw bytes when that fails.
  if (!IsRawName(name)) {
    HexParseOutcome parsed = ParseIntelHex(file, ui);
    if (parsed.result == HexParseResult::Ok) {
      read.result = ImageReadResult::Loaded;
      read.image = std::move(parsed.image);
      return read;
    }
    // Records that start the file make it a HEX file: taking its text as the
    // image would program the characters themselves.
    if (!file.empty() && file[0] == ':') {
      read.result = ImageReadResult::NotLoadable;
      return read;
    }
  }
  // A raw file larger than the largest image is cut down, not refused.
  if (file.size() > kMaxImageSize) file = file.first(kMaxImageSize);
  try {
    read.image.assign(file.begin(), file.end());
    read.result = ImageReadResult::Loaded;
    read.raw = true;
  } catch (const std::bad_alloc&) {
    ShowFileMessage(ui, msg::kNotEnoughMemory);
    read.result = ImageReadResult::NoMemory;
  }
  return read;
}

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

void PutByte(std::string& out, unsigned value) {
  out.push_back(kHexUpper[(value >> 4) & 0xF]);
  out.push_back(kHexUpper[value & 0xF]);
}

}  // namespace

std::string FormatIntelHex(std::span<const uint8_t> image) {
  const std::size_t size = image.size();
  // Images up to kMaxSegmentAddressedImage use segment records, which other tools read more
  // widely; larger images need linear ones.
  const bool linear = size > kMaxSegmentAddressedImage;
  std::string out;
  // 16 data bytes take 45 characters with CR LF.
  out.reserve(size / 16 * 45 + 64 + (size / 0x10000 + 1) * 17);
  for (std::size_t i = 0; i < size; i += 16) {
    // Example: a 0x20000-byte linear image gets ":020000040000FA" before offset 0 and
    // ":020000040001F9" before 0x10000; an image under 0x10000 bytes gets none.
    if ((i != 0 || size >= 0x10000) && i % 0x10000 == 0) {
      const auto block = static_cast<unsigned>(i / 0x10000);
      if (linear) {
        // Extended linear address: the upper 16 bits of the address.
        out += ":02000004";
        PutByte(out, block >> 8);
        PutByte(out, block & 0xFF);
        PutByte(out, static_cast<uint8_t>(-(2 + 4 + (block >> 8) + (block & 0xFF))));
      } else {
        // Extended segment address: the block number times 0x1000.
        out += ":02000002";
        out.push_back(kHexUpper[block & 0xF]);
        out += "000";
        // Example: block 1 gives ":0200000210" plus "000" plus checksum EC, since -(2 + 2 + 0x10)
        // mod 256 is 0xEC.
        PutByte(out, static_cast<uint8_t>(-(4 + 16 * block)));
      }
      out += "\r\n";
    }
    // Only the last record can be shorter than 16 bytes.
    const auto k = static_cast<unsigned>(std::min<std::size_t>(16, size - i));
    const auto offset = static_cast<unsigned>(i % 0x10000);
    out.push_back(':');
    PutByte(out, k);
    PutByte(out, offset >> 8);
    PutByte(out, offset & 0xFF);
    out += "00";
    unsigned sum = k + (offset >> 8) + (offset & 0xFF);
    for (unsigned j = 0; j < k; ++j) {
      const uint8_t byte = image[i + j];
      PutByte(out, byte);
      sum += byte;
    }
    PutByte(out, static_cast<uint8_t>(-sum));
    out += "\r\n";
  }
  out += ":00000001FF\r\n";
  return out;
}

}  // namespace volmar
