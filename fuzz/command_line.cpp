// The command-line reader: any line parses; and an argument vector (the
// input split at zero bytes) rebuilt into one line reads back to the same
// project path and switch (a mode switch with the run's options after it),
// as long as no argument holds a double quote.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "volmar/commands/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)volmar::ParseCommandLine(text, volmar::kUnspecified);

  std::vector<std::string> args(1);
  for (char c : text) {
    if (c == '\0') args.emplace_back();
    else args.back() += c;
  }
  if (args.size() < 2) return 0;
  for (const std::string& a : args)
    if (a.find('"') != std::string::npos) return 0;
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  const std::string line = volmar::RebuildCommandLine(static_cast<int>(argv.size()), argv.data());
  const volmar::CommandLine parsed = volmar::ParseCommandLine(line, volmar::kUnspecified);
  const std::string expectedPath = args[1].empty() ? volmar::kUnspecified : args[1];
  std::string expectedSwitch;
  for (size_t i = 2; i < args.size(); ++i) expectedSwitch += (i > 2 ? " " : "") + args[i];
  if (parsed.projectPath != expectedPath) __builtin_trap();
  if (parsed.options.empty()) {
    if (parsed.switchText != expectedSwitch) __builtin_trap();
    return 0;
  }
  // A mode switch with options: the switch and the options are the words
  // of the rest, the empty ones between them left out.
  if (volmar::ModeOfSwitch(parsed.switchText) == volmar::RunMode::Interactive) __builtin_trap();
  std::vector<std::string> words;
  for (size_t i = 2; i < args.size(); ++i) {
    size_t from = 0;
    for (;;) {
      const size_t blank = args[i].find(' ', from);
      const std::string word = args[i].substr(from, blank == std::string::npos ? std::string::npos : blank - from);
      if (!word.empty()) words.push_back(word);
      if (blank == std::string::npos) break;
      from = blank + 1;
    }
  }
  std::vector<std::string> got{parsed.switchText};
  got.insert(got.end(), parsed.options.begin(), parsed.options.end());
  if (got != words) __builtin_trap();
  return 0;
}
