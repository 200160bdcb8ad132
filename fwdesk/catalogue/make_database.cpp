// Creates the empty local firmware database the station needs beside itself.
#include <cstdio>
#include <string>

#include "fwdesk/catalogue/db_flashes.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PATH/firmware_db.dat\n", argv[0]);
    return 2;
  }
  std::string error;
  if (!fwdesk::CreateLocalDatabase(argv[1], &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  return 0;
}
