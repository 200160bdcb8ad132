#include "fwdesk/images/fwgen_arguments.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace fwdesk {
namespace {

// Decimal digits only, from `low` to `high`.
std::optional<unsigned long long> Number(const std::string& text, unsigned long long low,
                                         unsigned long long high) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  unsigned long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace

FwgenRequest ParseFwgenArguments(const std::vector<std::string>& args) {
  FwgenRequest request;
  int positional = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      request.help = true;
      return request;
    }
    if (a == "--size" || a == "--seed") {
      if (i + 1 >= args.size()) {
        request.error = a + " needs a value";
        return request;
      }
      const std::string& text = args[++i];
      if (a == "--size") {
        const auto size = Number(text, 512, 65536);
        if (!size) {
          request.error = "--size takes a number of bytes from 512 to 65536, not '" + text + "'";
          return request;
        }
        request.options.size = static_cast<int>(*size);
      } else {
        const auto seed = Number(text, 0, UINT32_MAX);
        if (!seed) {
          request.error = "--seed takes a number from 0 to 4294967295, not '" + text + "'";
          return request;
        }
        request.options.seed = static_cast<uint32_t>(*seed);
      }
    } else if (a.starts_with("--")) {
      request.error = "unknown option '" + a + "'";
      return request;
    } else if (positional == 0) {
      request.folder = a;
      ++positional;
    } else if (positional == 1) {
      const auto count = Number(a, 1, kFwgenMaxCount);
      if (!count) {
        request.error = "COUNT is a number of builds from 1 to 100000, not '" + a + "'";
        return request;
      }
      request.count = static_cast<int>(*count);
      ++positional;
    } else {
      request.error = "unexpected argument '" + a + "'";
      return request;
    }
  }
  if (request.folder.empty()) request.error = "no FOLDER given";
  return request;
}

}  // namespace fwdesk
