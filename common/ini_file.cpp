#include "common/ini_file.h"

#include "common/outside_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/text.h"

namespace common {

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

// "[name]" → name (trimmed); nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  std::string_view t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  const size_t close = t.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

// "key = value" → key (trimmed); nullopt for a line without '=' or a section.
std::optional<std::string_view> KeyName(std::string_view line) {
  if (SectionName(line)) return std::nullopt;
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view key = Trim(line.substr(0, eq));
  if (key.empty()) return std::nullopt;
  return key;
}

std::string ValueOf(std::string_view line) {
  std::string_view v = Trim(line.substr(line.find('=') + 1));
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

std::string Key(std::string_view key, std::string_view value) {
  std::string line(key);
  line += '=';
  line += value;
  return line;
}

// A save killed between making its temporary file and the rename leaves the
// temporary behind; the next save of the same file removes it. One that is
// younger than a minute may belong to a save under way in another process.
void RemoveStaleTemporaries(const std::filesystem::path& dir, const std::string& pattern) {
  const std::string head = pattern.substr(0, pattern.size() - 6);
  std::error_code ec;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != pattern.size() || name.compare(0, head.size(), head) != 0) continue;
    const bool randomTail = std::all_of(name.begin() + static_cast<std::ptrdiff_t>(head.size()),
                                        name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    std::error_code fileError;
    if (!randomTail || !it->is_regular_file(fileError)) continue;
    const auto written = it->last_write_time(fileError);
    if (fileError || now - written < std::chrono::minutes(1)) continue;
    std::filesystem::remove(it->path(), fileError);
  }
}

}  // namespace

IniFile::IniFile(std::filesystem::path path, CodePage codePage)
    : path_(std::move(path)), codePage_(codePage) {}

IniFile IniFile::Load(const std::filesystem::path& path, CodePage codePage) {
  IniFile ini(path, codePage);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return ini;
  const std::optional<std::string> read = ReadRegularFile(path);
  if (!read) {
    ini.loadFailed_ = true;
    return ini;
  }
  ini.existed_ = true;
  const std::string& text = *read;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find_first_of("\r\n", pos);
    Line line;
    if (end == std::string::npos) {
      line.text = text.substr(pos);
      pos = text.size();
    } else {
      line.text = text.substr(pos, end - pos);
      if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
        line.eol = "\r\n";
        pos = end + 2;
      } else {
        line.eol = std::string(1, text[end]);
        pos = end + 1;
      }
    }
    ini.lines_.push_back(std::move(line));
  }
  return ini;
}

bool IniFile::SameName(std::string_view a, std::string_view b) const {
  return codePage_ == CodePage::Cp1251 ? EqualsNoCaseCp1251(a, b) : EqualsNoCase(a, b);
}

std::optional<size_t> IniFile::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    auto name = SectionName(lines_[i].text);
    if (name && SameName(*name, Trim(section))) return i;
  }
  return std::nullopt;
}

size_t IniFile::SectionEnd(size_t sectionLine) const {
  size_t i = sectionLine + 1;
  while (i < lines_.size() && !SectionName(lines_[i].text)) ++i;
  return i;
}

std::optional<size_t> IniFile::FindKey(size_t sectionLine, std::string_view key) const {
  const size_t end = SectionEnd(sectionLine);
  for (size_t i = sectionLine + 1; i < end; ++i) {
    auto name = KeyName(lines_[i].text);
    if (name && SameName(*name, Trim(key))) return i;
  }
  return std::nullopt;
}

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
  auto s = FindSection(section);
  if (!s) return std::nullopt;
  auto k = FindKey(*s, key);
  if (!k) return std::nullopt;
  return ValueOf(lines_[*k].text);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def, size_t maxLength) const {
  std::string value = Find(section, key).value_or(std::string(def));
  if (maxLength == 0) return value;
  if (codePage_ == CodePage::Utf8) return std::string(Utf8Prefix(value, maxLength));
  if (value.size() > maxLength) value.resize(maxLength);
  return value;
}

int IniFile::ReadInt(std::string_view section, std::string_view key, int def) const {
  auto value = Find(section, key);
  if (!value) return def;
  std::string_view v = *value;
  if (v.empty()) return def;
  bool negative = false;
  size_t i = 0;
  if (v[i] == '-' || v[i] == '+') {
    negative = v[i] == '-';
    ++i;
  }
  // A value that starts with no digit reads as 0, not as the default.
  long long n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    n = n * 10 + (v[i] - '0');
    if (n > 0xFFFFFFFFLL) n = 0xFFFFFFFFLL;  // stays in 32 bits, as the profile functions do
  }
  // Wraps like a 32-bit integer would.
  const auto bits = static_cast<uint32_t>(negative ? -n : n);
  return static_cast<int>(bits);
}

bool IniFile::HasSection(std::string_view section) const { return FindSection(section).has_value(); }

bool IniFile::HasKey(std::string_view section, std::string_view key) const {
  return Find(section, key).has_value();
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  auto s = FindSection(section);
  if (!s) return keys;
  const size_t end = SectionEnd(*s);
  for (size_t i = *s + 1; i < end; ++i)
    if (auto name = KeyName(lines_[i].text)) keys.emplace_back(*name);
  return keys;
}

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> names;
  for (const auto& line : lines_)
    if (auto name = SectionName(line.text)) names.emplace_back(*name);
  return names;
}

std::string IniFile::NewLineEnd() const {
  for (const auto& line : lines_)
    if (!line.eol.empty()) return line.eol;
  return "\r\n";
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  for (const std::string_view part : {section, key, value}) {
    if (part.find_first_of("\r\n") != std::string_view::npos) {
      refusedWrite_ = true;
      return;
    }
  }
  const std::string eol = NewLineEnd();
  auto s = FindSection(section);
  if (s) {
    if (auto k = FindKey(*s, key)) {
      lines_[*k].text = Key(Trim(key), value);
      return;
    }
    // After the section's last non-blank line.
    size_t insert = SectionEnd(*s);
    while (insert > *s + 1 && Trim(lines_[insert - 1].text).empty()) --insert;
    if (insert > 0 && lines_[insert - 1].eol.empty()) lines_[insert - 1].eol = eol;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert), Line{Key(Trim(key), value), eol});
    return;
  }
  if (!lines_.empty() && lines_.back().eol.empty()) lines_.back().eol = eol;
  std::string header = "[";
  header += Trim(section);
  header += ']';
  lines_.push_back(Line{header, eol});
  lines_.push_back(Line{Key(Trim(key), value), eol});
}

void IniFile::WriteInt(std::string_view section, std::string_view key, long long value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::RemoveKey(std::string_view section, std::string_view key) {
  auto s = FindSection(section);
  if (!s) return;
  if (auto k = FindKey(*s, key)) lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*k));
}

std::string IniFile::Text() const {
  std::string text;
  for (const auto& line : lines_) {
    text += line.text;
    text += line.eol;
  }
  return text;
}

bool IniFile::Save() const {
  if (refusedWrite_) return false;
  const std::string text = Text();
  // A profile kept elsewhere through a symbolic link is written where the link
  // points, so the link stays a link.
  std::filesystem::path target = path_;
  std::error_code ec;
  if (std::filesystem::is_symlink(path_, ec)) {
    const auto resolved = std::filesystem::weakly_canonical(path_, ec);
    if (ec) return false;
    target = resolved;
  }
  // A file marked read-only is not replaced, even by a user (root) whom the
  // folder would let do it: the mark is the owner's wish to keep the file.
  struct stat st {};
  const bool replacing = ::stat(target.c_str(), &st) == 0;
  if (replacing && (st.st_mode & 0222) == 0) return false;
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string temporary = ".";
  temporary += target.filename().string();
  temporary += ".XXXXXX";
  RemoveStaleTemporaries(dir, temporary);
  std::string pattern = (dir / temporary).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return false;
  size_t written = 0;
  bool ok = true;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    written += static_cast<size_t>(n);
  }
  // Keep the permissions of the file being replaced; a new file gets the usual ones.
  if (ok) {
    if (replacing)
      (void)::fchmod(fd, st.st_mode & 07777);
    else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      (void)::fchmod(fd, 0666 & ~mask);
    }
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(pattern.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) ::unlink(pattern.c_str());
  return ok;
}

std::string ProfileReadString(const std::filesystem::path& file, std::string_view section,
                              std::string_view key, std::string_view def, size_t maxLength,
                              CodePage codePage) {
  return IniFile::Load(file, codePage).ReadString(section, key, def, maxLength);
}

int ProfileReadInt(const std::filesystem::path& file, std::string_view section,
                   std::string_view key, int def, CodePage codePage) {
  return IniFile::Load(file, codePage).ReadInt(section, key, def);
}

bool ProfileWriteString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value, CodePage codePage) {
  IniFile ini = IniFile::Load(file, codePage);
  if (ini.LoadFailed()) return false;
  ini.WriteString(section, key, value);
  return ini.Save();
}

}  // namespace common
