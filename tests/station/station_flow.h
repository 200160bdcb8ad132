// The whole station flow, played as a tester plays it, with real processes:
// a station folder with three builds from fwgen and the local database,
// boardsim serving an ATmega128 on a pseudo-terminal, an X server of its own
// (Xvfb) for Volmar's window, Fwdesk's main form in this process. The tester
// scans the builds folder, selects the second build, programs it with new
// device parameters over USB, answers Volmar's success box with xdotool and
// closes the station. Then the chip, the build and the station folder are
// checked.
//
// Used by the end-to-end test and by the station demo (station_demo).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace station_flow {

namespace fs = std::filesystem;

// The programs the flow runs.
struct Programs {
  fs::path volmar;
  fs::path boardsim;
  fs::path fwgen;
  fs::path usbTemplate;  // the project template the station starts with
  fs::path starterFolder;  // the starter files of a new station: its status and file-mask lists
};

// What the tester types into the parameters form.
struct TypedValues {
  std::string ipKeys = "192168010077";       // keys pressed in the IP field
  std::string ipText = "192.168.010.077";    // what the field then shows
  std::string portKeys = "4747";
  unsigned port = 4747;
  std::string telefonKeys = "9123456789";    // the leading 8 is fixed in the field
  std::string telefonText = "8(912)345-67-89";
  std::string telefonStored = "89123456789";
  std::string apn = "internet.demo";
};

struct FlowOptions {
  fs::path work;                      // scratch folder, without a station in it yet
  std::string stationName = "station";  // the station folder inside `work`
  fs::path shots;                     // screenshots are written here (empty: none)
  std::string boardFault;             // a fault for boardsim (boardsim --help), to show a failing run
  Programs programs;
  TypedValues values;
  std::function<void(const std::string&)> step;  // told each step as it happens
};

struct FlowResult {
  std::vector<std::string> passed;    // checks that held
  std::vector<std::string> failures;  // steps or checks that did not
  std::vector<fs::path> screenshots;
  fs::path station;
  std::string build;                  // name of the build programmed
  bool Passed() const { return failures.empty() && !passed.empty(); }
};

// The desktop tools the flow needs and cannot find on the PATH, e.g.
// "Xvfb xdotool"; empty when all are there.
std::string MissingDesktopTools();

// Plays the flow. A QApplication must exist (offscreen is enough: only
// Volmar's window goes to the X server the flow starts). Changes DISPLAY,
// XDG_CONFIG_HOME and QT_QPA_PLATFORM of this process for the programs it
// starts.
FlowResult Play(const FlowOptions& options);

// The same station for a person at a display: the station folder, the
// builds, boardsim and Volmar's profile, then the real `fwdesk` program on
// that station; returns when it is closed, with its exit status. Says in
// three lines what to click.
int OpenStation(const FlowOptions& options, const fs::path& fwdesk);

// The chip check on its own: `chipFlash` (boardsim's flash.bin, missing bytes
// erased) must equal the build `buildFile` with only the parameter block
// changed to `values`. Adds to `result`.
void CheckChip(const fs::path& buildFile, const fs::path& chipFlash, const TypedValues& values,
               FlowResult& result);

}  // namespace station_flow
