// Image files: Intel HEX and raw bytes, read and written.
//
// The reader takes a whole file's bytes (at most kMaxImageSize of them) and
// gives the image they describe; the writer gives the bytes of a file. Files
// are opened by CMemoryBuffer, which also shows the messages of a failed load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace volmar {

class Ui;

// The largest image a file gives (the most bytes a raw file gives, the end of
// the data a HEX file may hold): 8 MB, plus the 256 KB that the largest chip,
// a DataFlash of 8192 pages of 1056 bytes, has beyond them, so that a full read
// of that chip can be saved and loaded again.
inline constexpr std::size_t kMaxImageSize = 8192u * 1056u;

// The most bytes read from a file. Intel HEX text takes nearly three times
// the bytes of its image (more with short records), so a HEX file of a full
// image is far longer than the image itself.
inline constexpr std::size_t kMaxImageFileSize = 128u * 1024u * 1024u;

// Longest record: the characters between ':' and the line feed.
inline constexpr std::size_t kMaxHexRecordChars = 80;

// Images above this size are written with extended linear address records
// (type 04); up to it, with the one-digit extended segment records (type 02).
inline constexpr std::size_t kMaxSegmentAddressedImage = 0x100000;

enum class HexParseResult {
  Ok,
  NotHex,            // not a well-formed record stream: no message shown
  Error,             // bad byte count, or data outside the 8 MB: "Error in HEX file" shown
  ChecksumRefused,   // wrong checksum and the user chose not to load it as HEX
  NoMemory,          // the work image could not be allocated: "Not enough memory" shown
};

struct HexParseOutcome {
  HexParseResult result = HexParseResult::NotHex;
  std::vector<uint8_t> image;  // valid when result is Ok (may be empty)
};

// Reads Intel HEX records 00 (data), 01 (end of file), 02 (extended segment
// address) and 04 (extended linear address); other types are skipped. The
// image ends at the highest address written; bytes no record wrote are 0xFF.
// Messages and the checksum question (asked once per file) go to `ui` with the
// caption of the file messages; without a ui nothing is shown and a wrong
// checksum fails the parse.
HexParseOutcome ParseIntelHex(std::span<const uint8_t> file, Ui* ui);

// True when the name's last four characters are ".bin", without regard to case.
bool IsRawName(std::string_view name);
// True when the name ends in ".hex" or ".eep", without regard to case.
bool IsHexName(std::string_view name);

// What reading an image file gave.
enum class ImageReadResult {
  Loaded,
  NotLoadable,  // a file that begins with ':' but is no complete Intel HEX file
  NoMemory,     // "Not enough memory" shown
};
struct ImageRead {
  ImageReadResult result = ImageReadResult::NotLoadable;
  std::vector<uint8_t> image;  // valid when Loaded (may be empty)
  bool raw = false;            // the file's bytes themselves, not Intel HEX
};

// Chooses the reader for a file read from disk: ".bin" is raw; a file that
// begins with ':' is Intel HEX and nothing else, so a copy cut short, a record
// too long or a refused checksum is not loadable (the HEX text never becomes
// the image); any other file is tried as Intel HEX first and taken raw when
// that fails. A raw image is the file's first kMaxImageSize bytes.
ImageRead ReadImageBytes(std::string_view name, std::span<const uint8_t> file, Ui* ui);

// The Intel HEX text of an image: 16 data bytes a record, upper-case digits,
// CR LF line ends, the end-of-file record last. Images of 64 KB and more carry
// an address record before every 64 KB block, the first included.
std::string FormatIntelHex(std::span<const uint8_t> image);

}  // namespace volmar
