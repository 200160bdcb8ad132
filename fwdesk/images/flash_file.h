// A firmware build read from an Intel HEX file into a 64 KiB image, with the
// list of its data records kept in file order, so that a patched copy can be
// written record for record.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace fwdesk {

class CFlashFile {
 public:
  static constexpr int kImageSize = 65536;
  static constexpr int kMaxRecords = 65536;
  static constexpr int kMaxTokenLength = 1023;

  CFlashFile();
  virtual ~CFlashFile();
  CFlashFile(const CFlashFile&) = delete;
  CFlashFile& operator=(const CFlashFile&) = delete;

  // The identification line and the parameter text of the build.
  virtual std::string GetInfo() const = 0;
  virtual std::string GetParameters() const = 0;

  // Reads the records of a HEX text. False when a token is not a record that
  // can be taken; the object is then to be discarded. Error() says why.
  virtual bool Read(std::istream& in);
  // Writes every kept record, then the end record, with CR LF line ends.
  // The stream should be opened in binary mode so the line ends stay as written.
  virtual void Write(std::ostream& out) const;

  // File forms of the two. ReadFile fails on a file that cannot be opened;
  // WriteFile reports whether the copy could be written; it replaces an old
  // file whole or leaves it as it was.
  bool ReadFile(const std::filesystem::path& path);
  bool WriteFile(const std::filesystem::path& path) const;

  int dataSize() const { return dataSize_; }
  int recordCount() const { return recordCount_; }
  uint16_t recordAddress(int i) const { return recordAddress_[static_cast<size_t>(i)]; }
  uint8_t recordLength(int i) const { return recordLength_[static_cast<size_t>(i)]; }
  const std::array<uint8_t, kImageSize>& image() const { return *image_; }
  std::array<uint8_t, kImageSize>& image() { return *image_; }

  // Why the last Read failed ("" after a successful one).
  const std::string& Error() const { return error_; }

 protected:
  bool Fail(std::string reason);

 private:
  int dataSize_ = 0;
  int recordCount_ = 0;
  std::vector<uint16_t> recordAddress_;
  std::vector<uint8_t> recordLength_;
  // 64 KiB: kept on the heap so the object may live on a stack.
  std::unique_ptr<std::array<uint8_t, kImageSize>> image_;
  std::string error_;
};

}  // namespace fwdesk
