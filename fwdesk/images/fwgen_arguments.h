// The command line of fwgen, read strictly: a number is decimal digits and
// nothing else, within its range, and an option that takes a value has one.
//   fwgen FOLDER [COUNT] [--size BYTES] [--seed N]
#pragma once

#include <string>
#include <vector>

#include "fwdesk/images/generator.h"

namespace fwdesk {

inline constexpr int kFwgenMaxCount = 100000;

struct FwgenRequest {
  std::string folder;
  int count = 1;
  BuildOptions options;
  bool help = false;
  std::string error;  // why the line cannot be run; empty when it can
};

FwgenRequest ParseFwgenArguments(const std::vector<std::string>& args);

}  // namespace fwdesk
