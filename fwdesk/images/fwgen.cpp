// fwgen: writes realistic navigator builds into a folder.
//   fwgen FOLDER [COUNT] [--size BYTES] [--seed N]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fwdesk/images/generator.h"

int main(int argc, char** argv) {
  std::string folder;
  int count = 1;
  fwdesk::BuildOptions options;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--size" || a == "--seed") && i + 1 < argc) {
      const long v = std::strtol(argv[++i], nullptr, 10);
      if (a == "--size") options.size = static_cast<int>(v);
      else options.seed = static_cast<uint32_t>(v);
    } else if (a == "-h" || a == "--help") {
      std::printf("usage: fwgen FOLDER [COUNT] [--size BYTES] [--seed N]\n");
      return 0;
    } else if (positional == 0) {
      folder = a;
      ++positional;
    } else if (positional == 1) {
      count = std::atoi(a.c_str());
      ++positional;
    } else {
      std::fprintf(stderr, "fwgen: unexpected argument '%s'\n", a.c_str());
      return 2;
    }
  }
  if (folder.empty() || count < 1 || options.size < 512 || options.size > 65536) {
    std::fprintf(stderr, "usage: fwgen FOLDER [COUNT] [--size 512..65536] [--seed N]\n");
    return 2;
  }
  if (!fwdesk::GenerateFolder(folder, count, options)) {
    std::fprintf(stderr, "fwgen: cannot write into %s\n", folder.c_str());
    return 1;
  }
  std::printf("%d build(s) written to %s\n", count, folder.c_str());
  return 0;
}
