// fwgen: writes realistic navigator builds into a folder.
//   fwgen FOLDER [COUNT] [--size BYTES] [--seed N]
#include <cstdio>
#include <string>
#include <vector>

#include "fwdesk/images/fwgen_arguments.h"
#include "fwdesk/images/generator.h"

namespace {
constexpr const char* kUsage =
    "usage: fwgen FOLDER [COUNT] [--size BYTES] [--seed N]\n"
    "  COUNT 1..100000 (default 1), BYTES 512..65536 (default 49152), N 0..4294967295\n";
}

int main(int argc, char** argv) {
  const fwdesk::FwgenRequest request =
      fwdesk::ParseFwgenArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (request.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!request.error.empty()) {
    std::fprintf(stderr, "fwgen: %s\n%s", request.error.c_str(), kUsage);
    return 2;
  }
  if (!fwdesk::GenerateFolder(request.folder, request.count, request.options)) {
    std::fprintf(stderr, "fwgen: cannot write into %s\n", request.folder.c_str());
    return 1;
  }
  std::printf("%d build(s) written to %s\n", request.count, request.folder.c_str());
  return 0;
}
