// fwdesk: the firmware station. Catalogues the navigator builds of a folder,
// keeps the testers' records in the firmware database and programs devices
// through Volmar.
//
//   fwdesk [--station DIR]
//
// The station's files (firmware_db.dat, fwdesk.ini, firmware_port.ini, ...)
// lie in the executable's folder unless --station names another.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fwdesk/launch/station_folder.h"
#include "fwdesk/ui/main_form.h"

namespace {

constexpr const char* kVersion = "1.5";

bool HaveDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::printf(
          "Usage: fwdesk [--station DIR]\n"
          "\n"
          "Firmware station: catalogues the navigator builds of a folder, keeps the\n"
          "testers' records in the firmware database (firmware_db.dat or the MySQL\n"
          "server of [mysql] in fwdesk.ini) and programs devices through Volmar.\n"
          "\n"
          "  --station DIR   the station folder (default: the executable's folder)\n"
          "  -h, --help      show this help\n"
          "  --version       show the version\n");
      return 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("fwdesk %s\n", kVersion);
      return 0;
    }
  }
  if (!HaveDisplay()) {
    std::fprintf(stderr, "fwdesk: the station needs a display (DISPLAY or WAYLAND_DISPLAY)\n");
    return 2;
  }
  QApplication app(argc, argv);
  fwdesk::Tfrm_Main form(fwdesk::StationFolder(argc, argv));
  form.show();
  return app.exec();
}
