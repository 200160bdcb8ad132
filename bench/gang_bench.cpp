// One build into 1, 2, 4 and 8 sockets at once, as the station runs it: a
// boardsim process per socket serving an ATmega128 (strict timing: the
// chip's write cycles on the clock), one `volmar -quietautoprogram -port P`
// (the Flash, 48 KB, and the EEPROM with the serial number, each programmed
// and verified)
// per socket, started and followed by the station's GangRun, drawn by the
// real socket panel (offscreen), the runs recorded in the local database
// file with a serial number each. Every socket count takes the same path,
// one socket included.
//
// Prints, per socket count: the wall time from the press to the last run's
// end, its ratio to one socket (goal: 8 sockets at most 1.5x one), and how
// long the window's event loop took to answer a click meanwhile: a click
// event is posted every 20 ms and timed from its posting to its handling
// (goal: every one within 100 ms).
//
//   bench_gang [--repeat N] [--sockets 1,2,4,8] [--speed 0|1|2] [--keep]
// --speed is Volmar's HighSpeed setting: the rate after the link's start
// (0 stays at 19,200 baud; 2, the default, 921,600).
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/ini_file.h"
#include "fwdesk/database/catalogue_tables.h"
#include "fwdesk/database/production_store.h"
#include "fwdesk/images/generator.h"
#include "fwdesk/launch/gang_run.h"
#include "fwdesk/station/station_sockets.h"
#include "fwdesk/station/station_ui.h"
#include "fwdesk/ui/sockets_form.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class ConsoleUi : public fwdesk::StationUi {
 public:
  fwdesk::Answer Message(const fwdesk::MessageBox& box) override {
    std::fprintf(stderr, "bench_gang: the station said: %s\n", box.text.c_str());
    return fwdesk::Answer::No;
  }
};

// A boardsim process behind a link of its own.
struct Board {
  pid_t pid = -1;
  fs::path link;
};

Board StartBoard(const fs::path& folder) {
  fs::create_directories(folder);
  Board board;
  board.link = folder / "tty";
  const fs::path out = folder / "boardsim.out";
  board.pid = fork();
  if (board.pid == 0) {
    const std::string state = (folder / "chip").string(), link = board.link.string();
    std::freopen(out.c_str(), "w", stdout);
    execl(BOARDSIM_PATH, BOARDSIM_PATH, "--chip", "ATmega128", "--state", state.c_str(), "--link", link.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 1000; ++i) {
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find("ready ") != std::string::npos) return board;
    std::this_thread::sleep_for(10ms);
  }
  std::fprintf(stderr, "bench_gang: boardsim did not start in %s\n", folder.c_str());
  std::exit(1);
}

void StopBoard(const Board& board) {
  kill(board.pid, SIGTERM);
  int status = 0;
  waitpid(board.pid, &status, 0);
}

// Answers a posted "click" and notes how long it waited in the queue.
class ClickProbe : public QObject {
 public:
  static constexpr QEvent::Type kClick = QEvent::User;
  struct Click : QEvent {
    Click() : QEvent(kClick), posted(Clock::now()) {}
    Clock::time_point posted;
  };
  bool event(QEvent* e) override {
    if (e->type() != kClick) return QObject::event(e);
    waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - static_cast<Click*>(e)->posted).count());
    return true;
  }
  std::vector<double> waits;
};

struct Outcome {
  double seconds = 0;
  int good = 0;
  double worstClickMs = 0;
  double p99ClickMs = 0;
  std::size_t clicks = 0;
};

Outcome RunOnce(const fs::path& work, int sockets) {
  const fs::path station = work / "station";
  fs::create_directories(station);
  std::string error;
  if (!fwdesk::CreateLocalDatabase(station / "firmware_db.dat", &error)) {
    std::fprintf(stderr, "bench_gang: %s\n", error.c_str());
    std::exit(1);
  }
  auto store = fwdesk::OpenLocalProductionStore(station / "firmware_db.dat", error);
  if (!store) {
    std::fprintf(stderr, "bench_gang: %s\n", error.c_str());
    std::exit(1);
  }
  fwdesk::StationSockets settings;
  settings.SetCount(sockets);
  std::vector<Board> boards;
  for (int socket = 1; socket <= sockets; ++socket) {
    boards.push_back(StartBoard(work / ("socket" + std::to_string(socket))));
    settings.SetPort(socket, boards.back().link.string());
  }

  // Each device's serial number goes into its EEPROM (four bytes ending at
  // address 3), then four bytes of its own data.
  std::ofstream(station / "serial.hex", std::ios::binary) << ":08000000FFFFFFFF5AA54701B5\r\n:00000001FF\r\n";
  common::IniFile project = common::IniFile::Load(USB_TEMPLATE);
  project.WriteString("Files", "Flash", "~bench.hex");
  project.WriteString("Files", "Eeprom", "serial.hex");
  for (const char* key : {"AutoEepromProgram", "AutoEepromVerify", "AutoIncrement"})
    project.WriteString("AutoProgram", key, "1");
  project.WriteString("AutoProgram", "AutoIncAddress", "3");
  fwdesk::BuildOptions build;
  build.seed = 47;
  fwdesk::GangJob job;
  job.program = VOLMAR_PATH;
  job.buildName = "bench";
  job.copyName = "~bench.hex";
  job.copyBytes = fwdesk::GenerateBuild(build);
  job.projectName = "~bench.qb2";
  job.projectText = project.Text();
  job.fields.navId = "Q47";
  job.fields.buildName = "bench";
  job.numbered = true;

  ConsoleUi ui;
  fwdesk::GangRun gang(ui, station);
  gang.SetStore(store.get());
  fwdesk::Tfrm_Sockets panel(gang);
  ClickProbe probe;
  QTimer clicks;
  clicks.setInterval(20);
  QObject::connect(&clicks, &QTimer::timeout, [&] { QCoreApplication::postEvent(&probe, new ClickProbe::Click); });

  QEventLoop loop;
  QObject::connect(&panel, &fwdesk::Tfrm_Sockets::RunsEnded, &loop, &QEventLoop::quit);
  const auto started = Clock::now();
  if (!gang.Start(job, settings)) std::exit(1);
  panel.ShowRun();
  clicks.start();
  loop.exec();
  Outcome outcome;
  outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  clicks.stop();
  QCoreApplication::processEvents();
  for (const fwdesk::SocketState& state : gang.Sockets()) {
    if (state.phase == fwdesk::SocketPhase::Good) ++outcome.good;
    else std::fprintf(stderr, "bench_gang: socket %d failed: %s\n", state.socket, state.error.c_str());
  }
  std::vector<double> waits = probe.waits;
  std::sort(waits.begin(), waits.end());
  outcome.clicks = waits.size();
  if (!waits.empty()) {
    outcome.worstClickMs = waits.back();
    outcome.p99ClickMs = waits[std::min(waits.size() - 1, waits.size() * 99 / 100)];
  }
  panel.close();
  for (const Board& board : boards) StopBoard(board);
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 1;
  int speed = 2;  // Volmar's HighSpeed: 0 19,200, 1 115,200, 2 921,600 baud
  bool keep = false;
  std::vector<int> counts = {1, 2, 4, 8};
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--sockets") && i + 1 < argc) {
      counts.clear();
      std::stringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');) counts.push_back(std::clamp(std::atoi(item.c_str()), 1, 8));
    } else if (!std::strcmp(argv[i], "--speed") && i + 1 < argc) {
      speed = std::clamp(std::atoi(argv[++i]), 0, 2);
    } else if (!std::strcmp(argv[i], "--keep")) {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: bench_gang [--repeat N] [--sockets 1,2,4,8] [--speed 0|1|2] [--keep]\n");
      return 2;
    }
  }
  int qtArgc = 3;
  char name[] = "bench_gang", platformSwitch[] = "-platform", platform[] = "offscreen";
  char* qtArgv[] = {name, platformSwitch, platform, nullptr};
  QApplication app(qtArgc, qtArgv);
  // The offscreen platform's notes (no window manager to raise a window)
  // would break the table.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  char folder[] = "/tmp/bench-gang.XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const fs::path work = folder;
  setenv("XDG_STATE_HOME", (work / "state").c_str(), 1);
  // Volmar's profile of its own, as a station sets it up: the link goes to
  // the board's highest rate after the start (or stays at 19,200 with
  // --speed 0).
  setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
  fs::create_directories(work / "config" / "volmar");
  std::ofstream(work / "config" / "volmar" / "volmar.INI", std::ios::binary)
      << "[Connect]\r\nHighSpeed=" << speed << "\r\n";
  std::printf("One build into N sockets at once (ATmega128 on boardsim, strict timing, the line at %s baud), best of %d\n",
              speed == 0 ? "19,200" : speed == 1 ? "115,200" : "921,600", repeat);
  std::printf("%8s %10s %10s %8s %14s %14s\n", "sockets", "seconds", "ratio", "good", "worst click ms",
              "p99 click ms");
  double one = 0;
  bool met = true;
  for (const int sockets : counts) {
    Outcome best;
    for (int r = 0; r < repeat; ++r) {
      const Outcome outcome = RunOnce(work / (std::to_string(sockets) + "-" + std::to_string(r)), sockets);
      if (r == 0 || outcome.seconds < best.seconds) best = outcome;
    }
    if (sockets == 1 || one == 0) one = best.seconds;
    const double ratio = best.seconds / one;
    std::printf("%8d %10.2f %10.2f %5d/%-2d %14.1f %14.1f\n", sockets, best.seconds, ratio, best.good, sockets,
                best.worstClickMs, best.p99ClickMs);
    if (best.good != sockets || best.worstClickMs >= 100 || (sockets == 8 && ratio > 1.5)) met = false;
  }
  std::printf("goals (8 sockets <= 1.5x one, every click within 100 ms, every socket good): %s\n",
              met ? "met" : "NOT met");
  if (!keep) fs::remove_all(work);
  return 0;
}
