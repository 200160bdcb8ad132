#include "fwdesk/images/q47_flash_file.h"

#include <cstring>

#include "common/text.h"

namespace fwdesk {
namespace {

// Field offsets inside the parameter block.
constexpr int kBaseIP = 0;
constexpr int kBasePort = 4;
constexpr int kRegPeriod = 6;
constexpr int kTelefon = 8, kTelefonSize = 12;
constexpr int kAPN = 20, kAPNSize = 30;
constexpr int kUser = 50, kUserSize = 10;
constexpr int kPassword = 60, kPasswordSize = 10;
constexpr int kDispAddress = 74;
constexpr int kTimeZone = 89;
constexpr int kFlags = 90;
constexpr uint8_t kAutoAnswerBit = 0x10;

const char* const kCrLf = "\r\n";

// A group of the edit form: leading blanks, then decimal digits only.
std::optional<int> ParseGroup(std::string_view g) {
  size_t i = 0;
  while (i < g.size() && g[i] == ' ') ++i;
  if (i == g.size()) return std::nullopt;
  int value = 0;
  for (; i < g.size(); ++i) {
    if (g[i] < '0' || g[i] > '9') return std::nullopt;
    value = value * 10 + (g[i] - '0');
  }
  if (value > 255) return std::nullopt;
  return value;
}

std::string ThreeDigits(unsigned v) {
  char buf[4] = {static_cast<char>('0' + v / 100 % 10), static_cast<char>('0' + v / 10 % 10),
                 static_cast<char>('0' + v % 10), 0};
  return buf;
}

// Drops at most two leading zeros of a three-digit group.
std::string_view TrimGroup(std::string_view g) {
  int dropped = 0;
  while (dropped < 2 && g.size() > 1 && g.front() == '0') {
    g.remove_prefix(1);
    ++dropped;
  }
  return g;
}

std::string Substr(const std::string& s, size_t pos, size_t n) {
  return pos < s.size() ? s.substr(pos, n) : std::string();
}

}  // namespace

const std::vector<std::string>& TimeZones() {
  static const std::vector<std::string> zones = {
      "(GMT+02) Калининград",     "(GMT+03) Москва",    "(GMT+03) Санкт-Петербург",
      "(GMT+04) Ижевск",          "(GMT+04) Самара",    "(GMT+05) Екатеринбург",
      "(GMT+05) Ханты-Мансийск", "(GMT+06) Новосибирск", "(GMT+07) Красноярск",
      "(GMT+07) Абакан",          "(GMT+08) Иркутск",   "(GMT+09) Якутск",
      "(GMT+10) Владивосток",     "(GMT+11) Магадан",   "(GMT+12) Камчатка",
  };
  return zones;
}

bool CQ47FlashFile::Read(std::istream& in) {
  identification_ = -1;
  parameterBlock_ = -1;
  if (!CFlashFile::Read(in)) return false;
  const auto id = FindMarker(kIdentificationMarker);
  if (!id) return Fail("no identification marker");
  const auto params = FindMarker(kParameterMarker);
  if (!params) return Fail("no parameter marker");
  // The block must lie inside the image, or patching it would reach past it.
  if (*params + kParameterBlockOffset + kParameterBlockSize > kImageSize) {
    return Fail("parameter block reaches past the 64 KiB image");
  }
  identification_ = *id;
  parameterBlock_ = *params + kParameterBlockOffset;
  return true;
}

std::optional<int> CQ47FlashFile::FindMarker(std::string_view bytes) const {
  const auto& img = image();
  const int n = static_cast<int>(bytes.size());
  const int limit = dataSize() - 20;
  for (int i = 0; i < limit && i + n <= kImageSize; ++i) {
    if (std::memcmp(img.data() + i, bytes.data(), bytes.size()) == 0) return i;
  }
  return std::nullopt;
}

std::string CQ47FlashFile::GetInfo() const {
  if (identification_ < 0) return {};
  const auto& img = image();
  std::string raw;
  for (int i = identification_; i < kImageSize; ++i) {
    const uint8_t b = img[static_cast<size_t>(i)];
    if (b == '\r' || b == '\n' || b == 0) break;
    raw.push_back(static_cast<char>(b));
  }
  return common::Cp1251ToUtf8(raw);
}

std::string CQ47FlashFile::GetParameters() const {
  std::string t = "@";
  t += kCrLf;
  t += GetBaseIPDisplay() + ":" + std::to_string(GetBasePort()) + kCrLf;
  t += std::to_string(GetRegPeriod()) + kCrLf;
  t += GetTelefon() + kCrLf;
  t += GetAPN() + kCrLf;
  t += GetUser() + kCrLf;
  t += GetPassword() + kCrLf;
  t += std::to_string(GetDispAddress()) + kCrLf;
  t += TimeZones()[static_cast<size_t>(GetTimeZone())] + kCrLf;
  t += std::string(GetAutoAnswer() ? "вкл" : "выкл") + kCrLf;
  return t;
}

uint8_t* CQ47FlashFile::Block() { return image().data() + parameterBlock_; }
const uint8_t* CQ47FlashFile::Block() const { return image().data() + parameterBlock_; }

uint16_t CQ47FlashFile::Get16(int offset) const {
  if (parameterBlock_ < 0) return 0;
  const uint8_t* b = Block() + offset;
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

void CQ47FlashFile::Set16(int offset, long long value) {
  if (parameterBlock_ < 0) return;
  uint8_t* b = Block() + offset;
  b[0] = static_cast<uint8_t>(value & 0xFF);
  b[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

std::string CQ47FlashFile::GetRawText(int offset, int size) const {
  if (parameterBlock_ < 0) return {};
  const uint8_t* b = Block() + offset;
  std::string raw;
  for (int i = 0; i < size && b[i] != 0; ++i) raw.push_back(static_cast<char>(b[i]));
  return raw;
}

std::string CQ47FlashFile::GetText(int offset, int size) const {
  return common::Cp1251ToUtf8(GetRawText(offset, size));
}

void CQ47FlashFile::SetText(int offset, int size, int maxChars, std::string_view utf8) {
  if (parameterBlock_ < 0) return;
  std::string raw = common::Utf8ToCp1251(utf8);
  if (raw.size() > static_cast<size_t>(maxChars)) raw.resize(static_cast<size_t>(maxChars));
  uint8_t* b = Block() + offset;
  std::memset(b, 0, static_cast<size_t>(size));
  std::memcpy(b, raw.data(), raw.size());
}

uint32_t CQ47FlashFile::GetBaseIPValue() const {
  if (parameterBlock_ < 0) return 0;
  const uint8_t* b = Block() + kBaseIP;
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

std::string CQ47FlashFile::GetBaseIP() const {
  const uint32_t v = GetBaseIPValue();
  return ThreeDigits(v >> 24 & 0xFF) + "." + ThreeDigits(v >> 16 & 0xFF) + "." +
         ThreeDigits(v >> 8 & 0xFF) + "." + ThreeDigits(v & 0xFF);
}

std::string CQ47FlashFile::GetBaseIPDisplay() const {
  const std::string edit = GetBaseIP();
  std::string out;
  for (int g = 0; g < 4; ++g) {
    if (g) out += '.';
    out += TrimGroup(std::string_view(edit).substr(static_cast<size_t>(g) * 4, 3));
  }
  return out;
}

bool CQ47FlashFile::SetBaseIP(std::string_view text) {
  // The length counts characters: a letter outside ASCII is one character, and
  // a text of 15 holding one is a conversion error, not a text to pass over.
  const std::string raw = common::Utf8ToCp1251(text);
  if (raw.size() != 15 || parameterBlock_ < 0) return true;
  int groups[4];
  for (int g = 0; g < 4; ++g) {
    const auto v = ParseGroup(std::string_view(raw).substr(static_cast<size_t>(g) * 4, 3));
    if (!v) return false;
    groups[g] = *v;
  }
  uint8_t* b = Block() + kBaseIP;
  for (int g = 0; g < 4; ++g) b[3 - g] = static_cast<uint8_t>(groups[g]);
  return true;
}

uint16_t CQ47FlashFile::GetBasePort() const { return Get16(kBasePort); }
void CQ47FlashFile::SetBasePort(long long value) { Set16(kBasePort, value); }
uint16_t CQ47FlashFile::GetRegPeriod() const { return Get16(kRegPeriod); }
void CQ47FlashFile::SetRegPeriod(long long value) { Set16(kRegPeriod, value); }
uint16_t CQ47FlashFile::GetDispAddress() const { return Get16(kDispAddress); }
void CQ47FlashFile::SetDispAddress(long long value) { Set16(kDispAddress, value); }

std::string CQ47FlashFile::GetTelefonStored() const { return GetText(kTelefon, kTelefonSize); }

std::string CQ47FlashFile::GetTelefon() const {
  // Grouped on the stored 8-bit characters: in UTF-8 a character other than a
  // digit may take two bytes, and cutting there would split it.
  const std::string s = GetRawText(kTelefon, kTelefonSize);
  return common::Cp1251ToUtf8("8(" + Substr(s, 1, 3) + ")" + Substr(s, 4, 3) + "-" + Substr(s, 7, 2) +
                              "-" + Substr(s, 9, 2));
}

void CQ47FlashFile::SetTelefon(std::string_view text) {
  std::string raw = common::Utf8ToCp1251(text);
  if (raw.size() != 15 || parameterBlock_ < 0) return;
  for (size_t pos : {13u, 10u, 6u, 2u}) raw.erase(pos - 1, 1);
  uint8_t* b = Block() + kTelefon;
  std::memset(b, 0, kTelefonSize);
  std::memcpy(b, raw.data(), raw.size());
}

std::string CQ47FlashFile::GetAPN() const { return GetText(kAPN, kAPNSize); }
void CQ47FlashFile::SetAPN(std::string_view text) { SetText(kAPN, kAPNSize, 29, text); }
std::string CQ47FlashFile::GetUser() const { return GetText(kUser, kUserSize); }
void CQ47FlashFile::SetUser(std::string_view text) { SetText(kUser, kUserSize, 9, text); }
std::string CQ47FlashFile::GetPassword() const { return GetText(kPassword, kPasswordSize); }
void CQ47FlashFile::SetPassword(std::string_view text) {
  SetText(kPassword, kPasswordSize, 9, text);
}

int CQ47FlashFile::GetTimeZone() const {
  if (parameterBlock_ < 0) return 1;
  const int v = Block()[kTimeZone];
  return v < static_cast<int>(TimeZones().size()) ? v : 1;
}

void CQ47FlashFile::SetTimeZone(int index) {
  if (parameterBlock_ < 0) return;
  Block()[kTimeZone] = static_cast<uint8_t>(index & 0xFF);
}

bool CQ47FlashFile::GetAutoAnswer() const {
  return parameterBlock_ >= 0 && (Block()[kFlags] & kAutoAnswerBit) != 0;
}

void CQ47FlashFile::SetAutoAnswer(bool on) {
  if (parameterBlock_ < 0) return;
  uint8_t& f = Block()[kFlags];
  f = static_cast<uint8_t>(on ? (f | kAutoAnswerBit) : (f & ~kAutoAnswerBit));
}

std::string FormatParameters(std::string_view text) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  if (lines.empty() || lines[0] != "@") return std::string(text);
  auto line = [&](size_t n) { return n - 1 < lines.size() ? lines[n - 1] : std::string(); };
  std::string out;
  out += "Базовый компьютер...: " + line(2) + kCrLf;
  out += "Период регистрации..: " + line(3) + kCrLf;
  out += "Телефон.............: " + line(4) + kCrLf;
  out += "APN.................: " + line(5) + kCrLf;
  out += "Пользователь........: " + line(6) + kCrLf;
  out += "Пароль..............: " + line(7) + kCrLf;
  out += "Адрес диспетчера....: " + line(8) + kCrLf;
  out += kCrLf;
  out += "Часовой пояс........: " + line(9) + kCrLf;
  out += "Автоснятие трубки...: " + line(10);
  return out;
}

}  // namespace fwdesk
