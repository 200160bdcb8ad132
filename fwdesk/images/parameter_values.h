// The device parameters as the parameters form edits them: the texts and
// numbers of its fields, read from a build image, written back into it in the
// form's order, and kept as the station's defaults in "parameters.ini".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace fwdesk {

class CQ47FlashFile;

inline constexpr const char* kDefaultsFile = "parameters.ini";
inline constexpr const char* kDefaultsSection = "default";
inline constexpr int kApnLimit = 29;
inline constexpr int kUserLimit = 9;
inline constexpr int kPasswordLimit = 9;
inline constexpr int kNumberLimit = 65535;

struct ParameterValues {
  std::string baseIP;  // edit form, 15 characters "AAA.BBB.CCC.DDD"
  int basePort = 0;
  int regPeriod = 0;
  std::string telefon;  // display form, 15 characters "8(ddd)ddd-dd-dd"
  std::string apn;
  std::string user;
  std::string password;
  int dispAddress = 0;
  int timeZone = -1;    // index into TimeZones(); -1 when none is chosen
  int autoAnswer = -1;  // 0 "вкл", 1 "выкл", -1 none

  bool operator==(const ParameterValues&) const = default;
};

// The value of a number field from its text: the whole number kept within
// 0..kNumberLimit; 0 when the text is empty or not a whole number. Blanks
// around the number and a plus sign before it are taken.
int FieldNumber(std::string_view text);

ParameterValues ValuesOf(const CQ47FlashFile& image);

// Writes the values into the image, in the form's order. An IP group that is
// not a whole number throws std::invalid_argument (fields before it are
// already written); a text of the wrong length leaves its value as it was.
void WriteValues(const ParameterValues& values, CQ47FlashFile& image);

// Reads [default] of `file` (CP1251): each key present replaces its value,
// numbers kept within 0..65535. False when the file cannot be read.
bool LoadDefaults(const std::filesystem::path& file, ParameterValues& values);
// Writes all ten keys into [default] of `file` (created when missing).
bool SaveDefaults(const std::filesystem::path& file, const ParameterValues& values);

}  // namespace fwdesk
