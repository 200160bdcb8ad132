// station_demo: plays the station flow by itself and says what happens.
//   station_demo [--work DIR] [--open] [--fault FAULT] [--sockets N]
// A tester's session on a fresh station under DIR (default: a new folder
// under /tmp): Fwdesk scans three generated builds, the second is programmed
// with new device parameters over USB through Volmar into an ATmega128 on
// boardsim, the chip is checked. Prints each step, the checks and where the
// screenshots are, then "DEMO PASS" (exit 0) or "DEMO FAIL" (exit 1).
// With --open the same station is made and the real fwdesk opens on it on
// the current display, for a person to click through. --fault hands
// boardsim a fault (boardsim --help) to show a failing run. --sockets N (2 to
// 8) plays a station of N sockets instead: one board and one Volmar each, the
// socket panel, every chip with a serial number of its own; a fault then goes
// to the last socket's board, which fails alone and is retried.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/station/station_flow.h"

int main(int argc, char** argv) {
  station_flow::FlowOptions options;
  bool open = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--work") && i + 1 < argc) {
      options.work = argv[++i];
    } else if (!std::strcmp(argv[i], "--fault") && i + 1 < argc) {
      options.boardFault = argv[++i];
    } else if (!std::strcmp(argv[i], "--sockets") && i + 1 < argc) {
      options.sockets = std::atoi(argv[++i]);
      if (options.sockets < 1 || options.sockets > 8) {
        std::fprintf(stderr, "station_demo: --sockets takes 1 to 8\n");
        return 2;
      }
    } else if (!std::strcmp(argv[i], "--open")) {
      open = true;
    } else {
      std::fprintf(stderr, "usage: station_demo [--work DIR] [--open] [--fault FAULT] [--sockets N]\n");
      return 2;
    }
  }
  if (const std::string missing = station_flow::MissingDesktopTools(); !open && !missing.empty()) {
    std::printf("station demo: %s not found (bash scripts/setup installs them)\nDEMO FAIL\n", missing.c_str());
    return 1;
  }
  if (options.work.empty()) {
    char folder[] = "/tmp/fwdesk-station-demo.XXXXXX";
    if (!mkdtemp(folder)) {
      std::perror("mkdtemp");
      return 1;
    }
    options.work = folder;
  }
  options.shots = options.work / "screenshots";
  options.programs = {VOLMAR_EXECUTABLE, BOARDSIM_EXECUTABLE, FWGEN_EXECUTABLE, USB_TEMPLATE,
                      STATION_STARTER_FILES};
  int step = 0;
  options.step = [&step](const std::string& text) {
    std::printf("%2d. %s\n", ++step, text.c_str());
    std::fflush(stdout);
  };

  if (open) return station_flow::OpenStation(options, FWDESK_EXECUTABLE);

  // The station's own window needs no screen: only Volmar's goes to the X
  // server the flow starts.
  int qtArgc = 3;
  char name[] = "station_demo", platformSwitch[] = "-platform", platform[] = "offscreen";
  char* qtArgv[] = {name, platformSwitch, platform, nullptr};
  QApplication app(qtArgc, qtArgv);
  // Qt's own notes (the offscreen platform's limits) go to a file, so the
  // console shows only the flow.
  static FILE* qtLog = std::fopen((options.work / "qt.log").c_str(), "a");
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
    if (qtLog) std::fprintf(qtLog, "%s\n", message.toLocal8Bit().constData());
  });

  const station_flow::FlowResult result = station_flow::Play(options);
  std::printf("\nchecks:\n");
  for (const auto& check : result.passed) std::printf("  PASS  %s\n", check.c_str());
  for (const auto& failure : result.failures) std::printf("  FAIL  %s\n", failure.c_str());
  std::printf("\nscreenshots:\n");
  for (const auto& shot : result.screenshots) std::printf("  %s\n", shot.c_str());
  if (result.screenshots.empty()) std::printf("  (none)\n");
  std::printf("station folder: %s\n\n", result.station.c_str());
  if (result.Passed()) {
    if (options.sockets > 1)
      std::printf("DEMO PASS: Fwdesk programmed build %s into %d sockets at once; each chip holds it with its "
                  "own serial number.\n",
                  result.build.c_str(), options.sockets);
    else
      std::printf("DEMO PASS: Fwdesk programmed build %s with the parameters typed; the chip holds it.\n",
                  result.build.c_str());
    return 0;
  }
  std::printf("DEMO FAIL: %zu step(s) or check(s) failed.\n", result.failures.size());
  return 1;
}
