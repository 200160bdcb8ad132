// The INI reader and writer: any file reads, its text comes back byte for
// byte, and a save with one more key keeps every key it read, with its value.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/ini_file.h"
#include "fuzz/scratch_file.h"

namespace {

using Keys = std::vector<std::pair<std::string, std::optional<std::string>>>;

Keys AllKeys(const common::IniFile& ini) {
  Keys keys;
  for (const std::string& section : ini.Sections())
    for (const std::string& key : ini.Keys(section))
      keys.emplace_back(section + "\n" + key, ini.Find(section, key));
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const common::CodePage codePage = data[0] & 1 ? common::CodePage::Cp1251 : common::CodePage::Utf8;
  const auto path = fuzz::ScratchFile(".ini", data + 1, size - 1);
  common::IniFile ini = common::IniFile::Load(path, codePage);
  if (ini.LoadFailed()) __builtin_trap();
  if (ini.Text() != std::string(reinterpret_cast<const char*>(data + 1), size - 1)) __builtin_trap();
  const Keys before = AllKeys(ini);
  ini.WriteString("Fuzz Added", "Key", "value");
  if (!ini.Save()) __builtin_trap();
  const common::IniFile again = common::IniFile::Load(path, codePage);
  for (const auto& [name, value] : before) {
    const size_t cut = name.find('\n');
    if (again.Find(name.substr(0, cut), name.substr(cut + 1)) != value) __builtin_trap();
  }
  if (again.ReadString("Fuzz Added", "Key", "") != "value") __builtin_trap();
  return 0;
}
