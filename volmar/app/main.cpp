// volmar: the in-system programmer.
//
//   volmar PROJECT -autoprogram        program a chip with the project's steps, then exit
//   volmar PROJECT -quietautoprogram   the same, with the outcome appended to ./log.txt
//   ... -autoprogram -serial N         the device's serial number given by a station
//   volmar --records [N]               the last N records of the production log
//
// With a display (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM set) the main
// window opens, and an unattended run takes place inside its start-up.
// Without a display the run takes place on the console: every text goes to
// standard error; a question is asked at the terminal when standard input is
// one, and otherwise gets its safe answer and fails the run. The exit status
// is 0 when the automatic sequence finished, 1 when it did not, 2 when there
// was nothing to run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/desktop.h"
#include "volmar/commands/command_line.h"
#include "volmar/commands/console_ui.h"
#include "volmar/forms/main_window_core.h"
#include "volmar/commands/process_guard.h"
#include "volmar/link/board_protocol.h"
#include "volmar/production/production_files.h"
#include "volmar/production/production_log.h"
#include "volmar/project/settings.h"
#ifdef VOLMAR_WITH_WINDOWS
#include "volmar/ui/gui_main.h"
#endif

namespace {

constexpr const char* kVersion = "11.34";

void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "Usage: volmar [PROJECT [-autoprogram | -quietautoprogram] [-port P] [-serial N] [-record FILE]]\n"
               "\n"
               "In-system programmer for Atmel AVR, AT89S, AT86RF401 and AT25/AT26/AT45 chips\n"
               "through the programmer board on a serial port.\n"
               "\n"
               "  PROJECT             project file (.qb2, .volmar) to load at start\n"
               "  -autoprogram        run the project's automatic sequence once, then exit\n"
               "  -quietautoprogram   the same, appending the outcome to log.txt in the\n"
               "                      current directory instead of showing it\n"
               "  -port P             after a switch: the board's port for this run only, a COM\n"
               "                      number or a device path; the profile keeps its own\n"
               "  -serial N           after a switch: the device's serial number, as a station\n"
               "                      hands it over, in place of one from the project's counter\n"
               "  -record FILE        after a switch: also write the run's record to FILE\n"
               "                      (one JSON line), for the station that started the run\n"
               "  --records [N]       print the last N records (10 when not given) of the\n"
               "                      production log and exit\n"
               "  -h, --help          show this help\n"
               "  --version           show the version\n"
               "\n"
               "The switch must follow the project path. Without a display the run uses\n"
               "the console: texts go to standard error; questions are asked at the\n"
               "terminal, and without one they fail the run. Exit status: 0 sequence\n"
               "done, 1 sequence failed, 2 nothing run.\n"
               "\n"
               "Progress: when standard error is not a terminal (a pipe, a file), each new\n"
               "percentage of a long step is a line of its own,\n"
               "  progress: N%% STEP\n"
               "with N from 0 to 100 and STEP as the window shows it, e.g.\n"
               "  progress: 57%% Programming Flash\n"
               "A step that ends well ends with 100%%, so that a supervisor can follow\n"
               "every board it drives. The other lines\n"
               "(\"status: ...\", the step's name, messages) stay as they are.\n"
               "\n"
               "Settings: %s\n"
               "A COM number maps to a device path through [Ports] COM<n>=/dev/... there.\n"
               "\n"
               "Every automatic sequence appends one record to the production log:\n"
               "  %s\n"
               "A project whose serial-number counter is on takes each device's number from\n"
               "a counter kept beside it, so that no number is given twice.\n",
               volmar::VolmarProfilePath().c_str(), volmar::ProductionLog().Path().c_str());
}

// volmar --records [N]: the last records, oldest first, for a person.
int PrintRecords(int argc, char** argv) {
  long count = 10;
  if (argc == 3) {
    char* end = nullptr;
    count = std::strtol(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || count <= 0) {
      std::fprintf(stderr, "volmar: --records takes a number of records above 0, not '%s'\n", argv[2]);
      return 2;
    }
  }
  try {
    const volmar::ProductionLog log;
    const auto reading = log.ReadLast(static_cast<size_t>(count));
    for (const auto& note : reading.notes) std::fprintf(stderr, "volmar: %s\n", note.c_str());
    if (reading.records.empty()) std::printf("No records in %s\n", log.Path().c_str());
    for (const auto& record : reading.records) std::printf("%s\n", volmar::RenderRecord(record).c_str());
    return 0;
  } catch (const volmar::ProductionError& error) {
    std::fprintf(stderr, "volmar: %s\n", error.what());
    return 1;
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (const auto refused = volmar::PrepareProcess(argc, argv)) return *refused;
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    PrintUsage(stdout);
    return 0;
  }
  if ((argc == 2 || argc == 3) && !std::strcmp(argv[1], "--records")) return PrintRecords(argc, argv);
  if (argc == 2 && !std::strcmp(argv[1], "--version")) {
    std::printf("volmar %s\n", kVersion);
    return 0;
  }

  const std::string line = volmar::RebuildCommandLine(argc, argv);
  volmar::AppSettings settings;
  // An empty quoted project path stands for the most recent project, which
  // lives in the recent list: read it before asking for it.
  settings.ReadRecent();
  const volmar::CommandLine parsed = volmar::ParseCommandLine(line, settings.StartupProject());
  // A path too long to keep is refused by the start-up itself, with the
  // loader's message, and nothing runs.
#ifdef VOLMAR_WITH_WINDOWS
  // On a desktop the window runs everything, the unattended run included.
  if (common::HaveDisplay()) return volmar::qt::RunWithWindows(argc, argv, line, settings);
#endif
  const bool unattended = parsed.projectPath != volmar::kUnspecified &&
                          volmar::ModeOfSwitch(parsed.switchText) != volmar::RunMode::Interactive;
  if (!unattended) {
    if (!common::HaveDisplay()) {
      std::fprintf(stderr,
                   "volmar: interactive use needs a display (DISPLAY or WAYLAND_DISPLAY);\n"
                   "        to program without one: volmar PROJECT -autoprogram\n");
    } else {
      std::fprintf(stderr,
                   "volmar: this build has no windows yet; to program: volmar PROJECT -autoprogram\n");
    }
    return 2;
  }

  volmar::GuardedConsoleUi ui;
  int status = 1;
  {
    volmar::CQB1Dlg window(ui, settings, nullptr);
    window.Initialise(line);
    if (window.Mode() != volmar::RunMode::Interactive) {
      status = window.RunUnattended([&ui] { return ui.QuestionUnanswered() || volmar::StopRequested(); }) ? 0 : 1;
    } else {
      status = 2;
    }
    window.Shutdown();
  }
  return status;
}
