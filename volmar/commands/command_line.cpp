#include "volmar/commands/command_line.h"

#include <charconv>

namespace volmar {

CommandLine ParseCommandLine(std::string_view line, std::string_view startupPath) {
  CommandLine result{std::string(startupPath), {}, {}};
  size_t pos = 0;
  if (!line.empty() && line[0] == '"') {
    const size_t close = line.find('"', 1);
    if (close == std::string_view::npos) return result;  // the name runs to the end
    pos = close + 1;
    if (pos < line.size()) ++pos;  // exactly one separator, whatever it is
  } else {
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return result;
    pos = blank + 1;
  }
  if (pos >= line.size()) return result;  // nothing after the program name

  const std::string_view rest = line.substr(pos);
  if (rest[0] != '"') {
    result.projectPath = std::string(rest);  // switch and all: no switch
    return result;
  }
  const size_t close = rest.find('"', 1);
  const std::string_view path =
      rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  if (!path.empty()) result.projectPath = std::string(path);
  // The character after the closing quote is skipped unseen; the switch is
  // the rest from the one after it, when both exist.
  if (close != std::string_view::npos && close + 2 < rest.size()) {
    result.switchText = std::string(rest.substr(close + 2));
  }
  // A mode switch may be followed, after one blank, by the run's options
  // (the switch alone keeps its exact comparison: a blank and nothing after
  // it is no switch).
  for (const std::string_view mode : {kAutoprogramSwitch, kQuietAutoprogramSwitch}) {
    const std::string_view text = result.switchText;
    if (text.size() <= mode.size() + 1 || text.substr(0, mode.size()) != mode || text[mode.size()] != ' ' ||
        text[mode.size() + 1] == ' ')
      continue;
    std::string_view words = text.substr(mode.size() + 1);
    while (!words.empty()) {
      const size_t blank = words.find(' ');
      if (blank != 0) result.options.emplace_back(words.substr(0, blank));
      if (blank == std::string_view::npos) break;
      words.remove_prefix(blank + 1);
    }
    result.switchText = std::string(mode);
  }
  return result;
}

RunOptions ParseRunOptions(const std::vector<std::string>& options) {
  RunOptions result;
  for (size_t i = 0; i < options.size(); ++i) {
    const std::string& option = options[i];
    if (option == "-serial") {
      std::uint64_t number = 0;
      const std::string value = i + 1 < options.size() ? options[++i] : std::string();
      const char* end = value.data() + value.size();
      const auto parsed = std::from_chars(value.data(), end, number);
      if (value.empty() || parsed.ec != std::errc() || parsed.ptr != end || number > 0xFFFFFFFFull) {
        result.error = "-serial takes a serial number from 0 to 4294967295, not '" + value + "'";
        return result;
      }
      result.serial = number;
    } else if (option == "-port") {
      const std::string value = i + 1 < options.size() ? options[++i] : std::string();
      int number = 0;
      const char* end = value.data() + value.size();
      const auto parsed = std::from_chars(value.data(), end, number);
      if (!value.empty() && value.front() == '/') {
        result.portPath = value;
      } else if (!value.empty() && parsed.ec == std::errc() && parsed.ptr == end && number >= 1 &&
                 number <= kMaxComNumber) {
        result.portNumber = number;
      } else {
        result.error = "-port takes a COM number from 1 to " + std::to_string(kMaxComNumber) +
                       " or a device path, not '" + value + "'";
        return result;
      }
    } else if (option == "-record") {
      result.recordFile = i + 1 < options.size() ? options[++i] : std::string();
      if (result.recordFile.empty()) {
        result.error = "-record takes the file the run's record goes to";
        return result;
      }
    } else {
      result.error = "unknown option '" + option + "' after the mode switch";
      return result;
    }
  }
  return result;
}

std::string RebuildCommandLine(int argc, const char* const* argv) {
  std::string line = argc > 0 && argv[0] ? argv[0] : "volmar";
  // A program installed under a folder with a blank in its name goes in
  // double quotes, or its first blank would end the name and the project
  // and switch behind it would be misread.
  if (line.find(' ') != std::string::npos) line = '"' + line + '"';
  for (int i = 1; i < argc; ++i) {
    line += ' ';
    if (i == 1) {
      line += '"';
      line += argv[i];
      line += '"';
    } else {
      line += argv[i];
    }
  }
  return line;
}

RunMode ModeOfSwitch(std::string_view switchText) {
  if (switchText == kAutoprogramSwitch) return RunMode::Unattended;
  if (switchText == kQuietAutoprogramSwitch) return RunMode::QuietUnattended;
  return RunMode::Interactive;
}

}  // namespace volmar
