// fwdesk: the firmware station. Catalogues the navigator builds of a folder,
// keeps the testers' records in the firmware database and programs devices
// through Volmar.
//
//   fwdesk [--station DIR]
//
// The station's files (firmware_db.dat, fwdesk.ini, firmware_port.ini, ...)
// lie in the executable's folder when it runs from a build folder, in
// $XDG_DATA_HOME/fwdesk when it is installed, or where --station names.
#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <cstdio>
#include <cstring>

#include "common/desktop.h"
#include "common/qt/qt_text.h"
#include "fwdesk/launch/station_folder.h"
#include "fwdesk/station/station_ui.h"
#include "fwdesk/ui/main_form.h"

namespace {

constexpr const char* kVersion = "1.5";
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
          "  --station DIR   the station folder (default: beside the program in a build\n"
          "                  folder, $XDG_DATA_HOME/fwdesk when installed)\n"
          "  -h, --help      show this help\n"
          "  --version       show the version\n");
      return 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("fwdesk %s\n", kVersion);
      return 0;
    }
  }
  if (!common::HaveDisplay()) {
    std::fprintf(stderr, "fwdesk: the station needs a display (DISPLAY or WAYLAND_DISPLAY)\n");
    return 2;
  }
  QApplication app(argc, argv);
  // The station speaks Russian: so do Qt's own buttons and file dialogs.
  QTranslator qtTexts;
  if (qtTexts.load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qtTexts);
  }
  // Installed, the station lives in the user's data folder and is created
  // there, complete, at the first start.
  std::filesystem::path station;
  std::string error;
  if (!fwdesk::PrepareStationFolder(argc, argv, &station, &error)) {
    std::fprintf(stderr, "fwdesk: %s\n", error.c_str());
    QMessageBox::critical(nullptr, QString::fromUtf8(fwdesk::kAppTitle), common::ToQString(error));
    return 1;
  }
  fwdesk::Tfrm_Main form(station);
  form.show();
  return app.exec();
}
