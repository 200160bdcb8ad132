#include "fwdesk/images/parameter_values.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "common/ini_file.h"
#include "common/text.h"
#include "fwdesk/images/q47_flash_file.h"

namespace fwdesk {

int FieldNumber(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return 0;
  text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-') return 0;
  }
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return std::clamp(value, 0, kNumberLimit);
}

ParameterValues ValuesOf(const CQ47FlashFile& image) {
  ParameterValues v;
  v.baseIP = image.GetBaseIP();
  v.basePort = image.GetBasePort();
  v.regPeriod = image.GetRegPeriod();
  v.telefon = image.GetTelefon();
  v.apn = image.GetAPN();
  v.user = image.GetUser();
  v.password = image.GetPassword();
  v.dispAddress = image.GetDispAddress();
  v.timeZone = image.GetTimeZone();
  v.autoAnswer = image.GetAutoAnswer() ? 0 : 1;
  return v;
}

void WriteValues(const ParameterValues& v, CQ47FlashFile& image) {
  if (!image.SetBaseIP(v.baseIP)) {
    throw std::invalid_argument("'" + v.baseIP + "' is not a valid IP address");
  }
  image.SetBasePort(v.basePort);
  image.SetRegPeriod(v.regPeriod);
  image.SetTelefon(v.telefon);
  image.SetAPN(v.apn);
  image.SetUser(v.user);
  image.SetPassword(v.password);
  image.SetDispAddress(v.dispAddress);
  image.SetTimeZone(v.timeZone);
  image.SetAutoAnswer(v.autoAnswer == 0);
}

bool LoadDefaults(const std::filesystem::path& file, ParameterValues& v) {
  const auto ini = common::IniFile::Load(file, common::CodePage::Cp1251);
  if (ini.LoadFailed()) return false;
  const auto text = [&](const char* key, std::string& value) {
    if (const auto found = ini.Find(kDefaultsSection, key)) value = common::Cp1251ToUtf8(*found);
  };
  const auto number = [&](const char* key, int& value, int low, int high) {
    if (ini.HasKey(kDefaultsSection, key)) {
      value = std::clamp(ini.ReadInt(kDefaultsSection, key, value), low, high);
    }
  };
  text("BaseIP", v.baseIP);
  number("BasePort", v.basePort, 0, kNumberLimit);
  number("RegPeriod", v.regPeriod, 0, kNumberLimit);
  text("Telefon", v.telefon);
  text("APN", v.apn);
  text("User", v.user);
  text("Password", v.password);
  number("DispAddress", v.dispAddress, 0, kNumberLimit);
  number("TimeZone", v.timeZone, -1, static_cast<int>(TimeZones().size()) - 1);
  number("AutoAnswer", v.autoAnswer, -1, 1);
  return true;
}

bool SaveDefaults(const std::filesystem::path& file, const ParameterValues& v) {
  auto ini = common::IniFile::Load(file, common::CodePage::Cp1251);
  const auto text = [&](const char* key, const std::string& value) {
    ini.WriteString(kDefaultsSection, key, common::Utf8ToCp1251(value));
  };
  text("BaseIP", v.baseIP);
  ini.WriteInt(kDefaultsSection, "BasePort", v.basePort);
  ini.WriteInt(kDefaultsSection, "RegPeriod", v.regPeriod);
  text("Telefon", v.telefon);
  text("APN", v.apn);
  text("User", v.user);
  text("Password", v.password);
  ini.WriteInt(kDefaultsSection, "DispAddress", v.dispAddress);
  ini.WriteInt(kDefaultsSection, "TimeZone", v.timeZone);
  ini.WriteInt(kDefaultsSection, "AutoAnswer", v.autoAnswer);
  return ini.Save();
}

}  // namespace fwdesk
