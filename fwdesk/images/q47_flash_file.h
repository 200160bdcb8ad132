// The navigator's build: the identification line and the block of device
// parameters inside the program image, with typed get and set operations that
// read and patch the image bytes in place.
//
// Texts inside the image are 8-bit Windows-1251; the operations here take and
// give UTF-8 and convert at the image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fwdesk/images/flash_file.h"

namespace fwdesk {

inline constexpr std::string_view kIdentificationMarker = "+IDNT: Navigator.Q47";
inline constexpr std::string_view kParameterMarker = "Struct parametr";
// The block begins this many bytes after the first byte of the parameter marker.
inline constexpr int kParameterBlockOffset = 20;
// Bytes of the block the station reads or writes (offsets 0..90).
inline constexpr int kParameterBlockSize = 91;

// The 15 time zones, index order.
const std::vector<std::string>& TimeZones();

class CQ47FlashFile : public CFlashFile {
 public:
  bool Read(std::istream& in) override;

  // Identification line: from the marker to the first CR, LF or zero byte.
  std::string GetInfo() const override;
  // Ten CR LF terminated lines: "@", ip:port, period, phone, APN, user,
  // password, dispatcher address, time-zone text, "вкл"/"выкл".
  std::string GetParameters() const override;

  // First position below dataSize - 20 where the image holds `bytes`.
  std::optional<int> FindMarker(std::string_view bytes) const;

  int identification() const { return identification_; }
  int parameterBlock() const { return parameterBlock_; }

  // BaseIP: edit form "AAA.BBB.CCC.DDD" (three digits a group), display form
  // without leading zeros. The set takes exactly 15 characters; any other
  // length changes nothing and returns true. A group that is not a decimal
  // number from 0 to 255 changes nothing and returns false.
  std::string GetBaseIP() const;
  std::string GetBaseIPDisplay() const;
  uint32_t GetBaseIPValue() const;
  bool SetBaseIP(std::string_view text);

  uint16_t GetBasePort() const;
  void SetBasePort(long long value);
  uint16_t GetRegPeriod() const;
  void SetRegPeriod(long long value);
  uint16_t GetDispAddress() const;
  void SetDispAddress(long long value);

  // Telefon: display form 8(ddd)ddd-dd-dd; the set takes exactly that form
  // (15 characters) and stores the 11 digits; other lengths change nothing.
  std::string GetTelefon() const;
  std::string GetTelefonStored() const;
  void SetTelefon(std::string_view text);

  std::string GetAPN() const;
  void SetAPN(std::string_view text);
  std::string GetUser() const;
  void SetUser(std::string_view text);
  std::string GetPassword() const;
  void SetPassword(std::string_view text);

  // Index into TimeZones(); a stored byte out of range reads as 1. Setting -1
  // (nothing chosen) stores 255.
  int GetTimeZone() const;
  void SetTimeZone(int index);

  bool GetAutoAnswer() const;
  void SetAutoAnswer(bool on);

 private:
  uint8_t* Block();
  const uint8_t* Block() const;
  uint16_t Get16(int offset) const;
  void Set16(int offset, long long value);
  std::string GetRawText(int offset, int size) const;  // CP1251 bytes
  std::string GetText(int offset, int size) const;
  void SetText(int offset, int size, int maxChars, std::string_view utf8);

  int identification_ = -1;
  int parameterBlock_ = -1;
};

// The labelled form of a stored parameter text, for display; a text whose
// first line is not "@" comes back unchanged.
std::string FormatParameters(std::string_view text);

}  // namespace fwdesk
