// boardsim: the programmer board on a pseudo-terminal, for running the
// programmer without hardware.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "boardsim/simulator.h"

namespace {

// Written only by the signal handlers and read by the loop in main; volatile sig_atomic_t lets the
// loop see each write.
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_powerCycle = 0;  // 1 into the loader, 2 into the firmware
void OnSignal(int) { g_stop = 1; }
// Only SIGUSR1 and SIGUSR2 are routed here, so anything but SIGUSR1 means the firmware.
void OnPowerCycle(int signal) { g_powerCycle = signal == SIGUSR1 ? 1 : 2; }

const char kHelp[] =
    "usage: boardsim --chip NAME [options]\n"
    "\n"
    "Serves the programmer board's command set on a pseudo-terminal with a\n"
    "simulated target chip, prints \"ready PATH\" when it serves, and runs until\n"
    "SIGTERM or SIGINT. Open PATH with the programmer as its COM port.\n"
    "SIGUSR1 switches the board off and on into its loader (as for a firmware\n"
    "update), SIGUSR2 off and on into its firmware.\n"
    "\n"
    "  --chip NAME          target chip, a catalogue name as the device list shows it\n"
    "                       (\"ATmega8\", \"ATmega16/16A\", \"AT45DB041D\")\n"
    "  --link PATH          make PATH a symbolic link to the terminal (removed at exit)\n"
    "  --state DIR          keep the chip in DIR: flash.bin and eeprom.bin (raw;\n"
    "  --state-dir DIR      missing = erased) and state.txt (signature, lock, fuses,\n"
    "                       calibration); loaded at start, written whenever the host\n"
    "                       closes the port and at exit\n"
    "  --version TEXT       firmware version the board reports (default 10c)\n"
    "  --loader             only the board's loader runs (status '-', version ldr);\n"
    "                       it takes a firmware update and then runs it\n"
    "  --loader-version T   what the loader reports as version (ldr or ld2)\n"
    "  --description TEXT   the board's description text\n"
    "  --fault SPEC         faults to inject, comma-separated:\n"
    "                         silent, silent-after=N, cut=CMD:N, wrong=CMD:BYTE,\n"
    "                         pieces[=MS], slow=MS, garbage[=N], noise=CMD,\n"
    "                         poll-error[=N], busy, busy=N (busy for N polls),\n"
    "                         no-sync=N, vanish-after=N, update-fail, status=C\n"
    "  --timing MODEL       busy time after a write or erase: strict (default,\n"
    "                       the parts' write-cycle times on the clock) or\n"
    "                       lenient (counted in status polls)\n"
    "  --wire PACE          how fast bytes cross the terminal: accurate (default,\n"
    "                       no faster than a serial line at the board's rate, 10\n"
    "                       bits a byte) or instant (as fast as the terminal goes)\n"
    "  --trace FILE         write every byte of both directions with its time\n"
    "  --help               this text\n";

}  // namespace

// Exit codes: 2 for usage errors, 1 when the simulator cannot start or reports an error after
// stopping, 0 otherwise.
int main(int argc, char** argv) {
  boardsim::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument as the option's value and moves i past it; at the last argument it
    // prints a message and yields false, and main then returns 2.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "boardsim: %s needs a value\n", arg.c_str());
        return false;
      }
      *out = argv[++i];
      return true;
    };
    bool ok = true;
    // Checked in argument order, so --help prints and exits before the --chip check is ever
    // reached.
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg == "--chip") {
      ok = value(&options.chip);
    } else if (arg == "--link") {
      ok = value(&options.linkPath);
    } else if (arg == "--state" || arg == "--state-dir") {
      ok = value(&options.stateDir);
    } else if (arg == "--version") {
      ok = value(&options.version);
    } else if (arg == "--loader") {
      options.loader = true;
    } else if (arg == "--loader-version") {
      ok = value(&options.loaderVersion);
    } else if (arg == "--description") {
      ok = value(&options.description);
    } else if (arg == "--fault") {
      ok = value(&options.fault);
    } else if (arg == "--timing" || arg == "--wire") {
      // Two models each; the first is the default.
      const bool timing = arg == "--timing";
      const char* first = timing ? "strict" : "accurate";
      const char* second = timing ? "lenient" : "instant";
      std::string model;
      ok = value(&model);
      // Names must match exactly: "Strict" is rejected with exit 2. A missing value already failed
      // in the lambda and returns at the !ok check below.
      if (ok && model != first && model != second) {
        std::fprintf(stderr, "boardsim: %s is %s or %s\n", arg.c_str(), first, second);
        return 2;
      }
      // Any value not the second name is the first, as the check above allows only those two.
      if (timing) options.timing = model == second ? boardsim::Timing::Lenient : boardsim::Timing::Strict;
      else options.wire = model == second ? boardsim::Wire::Instant : boardsim::Wire::Accurate;
    } else if (arg == "--trace") {
      options.trace = true;
      // The file is optional: the next argument is taken unless it starts with "--", so "--trace
      // --chip X" writes to /dev/stderr and "--chip" is parsed next.
      if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
        options.traceFile = argv[++i];
      } else {
        options.traceFile = "/dev/stderr";
      }
    } else {
      std::fprintf(stderr, "boardsim: unknown argument %s (see --help)\n", arg.c_str());
      return 2;
    }
    if (!ok) return 2;
  }
  if (options.chip.empty()) {
    std::fprintf(stderr, "boardsim: --chip NAME is required (see --help)\n");
    return 2;
  }
  // Exactly three characters, as in 10c; the check applies to whatever version Options holds,
  // given or not.
  if (options.version.size() != 3) {
    std::fprintf(stderr, "boardsim: --version takes three characters\n");
    return 2;
  }
  // The trace keeps its bytes in the file only.
  options.trace = false;

  // The handlers only set flags; all real work happens in the loop. Zero-initialised sigaction
  // structs give an empty mask and no flags.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // With SIGPIPE ignored, a write to a port whose reader has gone fails with an error instead of
  // ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction power {};
  power.sa_handler = OnPowerCycle;
  sigaction(SIGUSR1, &power, nullptr);
  sigaction(SIGUSR2, &power, nullptr);

  boardsim::Simulator simulator(options);
  if (!simulator.Start()) {
    std::fprintf(stderr, "boardsim: %s\n", simulator.Error().c_str());
    return 1;
  }
  // Flushed at once: when stdout is a pipe it is fully buffered, and whoever waits for the "ready"
  // line would not see it otherwise.
  std::printf("ready %s\n", simulator.PortPath().c_str());
  std::fflush(stdout);
  // Polls the flags every 50 ms, so a stop or power-cycle request is acted on within about that
  // time. The power cycle runs here rather than in the handler.
  while (!g_stop) {
    usleep(50 * 1000);
    if (g_powerCycle) {
      simulator.PowerCycle(g_powerCycle == 1);
      g_powerCycle = 0;
    }
  }
  // Errors that arise while serving surface only after Stop, so Error is checked again and turns
  // them into exit code 1.
  simulator.Stop();
  std::string error = simulator.Error();
  if (!error.empty()) {
    std::fprintf(stderr, "boardsim: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
