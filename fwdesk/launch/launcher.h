// The programming launcher: burns the selected build into a device. It reads
// the build, lets the operator set this device's parameters and the port in
// the parameters form, writes the patched copy "~name.ext" into the station
// folder and hands it to a programmer:
//   USB            Volmar, on a project "~name.qb2" made from the template
//                  "usb.qb2", with the switch "-autoprogram", the device's
//                  serial number from the station's database when the
//                  template counts them ("-serial N") and the file for its
//                  record of the run ("-record ~recordN.json"); the run is
//                  followed to its end without holding the window (Runs());
//   parallel port  "avreal32", through the batch file "~name.bat".
// The build file and its catalogue record never change. The port chosen for
// each build is remembered in "firmware_port.ini"; the temporary files are
// deleted when the station closes (Close).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/ini_file.h"
#include "fwdesk/launch/gang_run.h"
#include "fwdesk/launch/programming_runs.h"
#include "fwdesk/station/station_sockets.h"

namespace fwdesk {

class CQ47FlashFile;
class Launcher;
class StationMain;
class StationUi;
struct FlashRow;

enum class ProgrammingPort { Lpt, Usb };

inline constexpr const char* kPortSettingsFile = "firmware_port.ini";
inline constexpr const char* kProjectTemplateFile = "usb.qb2";
inline constexpr const char* kParallelProgrammer = "avreal32";
inline constexpr const char* kDefaultProgrammer = "volmar";
inline constexpr const char* kAutoprogramSwitch = "-autoprogram";
// How long the station waits for Volmar before it goes on.
inline constexpr std::chrono::milliseconds kProgrammerWait{5000};
// How long a closing station waits for the Volmars of its sockets to leave
// programming mode once asked to stop.
inline constexpr std::chrono::milliseconds kGangStopWait{30000};


// The windows the launcher opens. The station's window layer implements it
// with its parameters form.
class LauncherForms {
 public:
  virtual ~LauncherForms() = default;
  // Shows the parameters of `image` and the port for build `name`. True when
  // the operator accepted: `image` and `port` then hold the new values;
  // otherwise both are unchanged. A value the image cannot take may be thrown
  // as a std::exception: its message is shown and the run ends there.
  virtual bool EditParameters(const std::string& name, CQ47FlashFile& image,
                              ProgrammingPort& port) = 0;
};

// The station's shut-down: the launcher's temporary files go and its port
// choices are written, then the settings of `main`. Files that could not be
// written are named in one message, each with why and what was lost.
// False when something was not saved.
bool CloseStation(StationMain& main, Launcher& launcher, StationUi& ui);

// The extension of a build file's name, full stop included, from the last
// full stop on; empty when the name has none.
std::string ExtensionOf(const std::filesystem::path& flashFile);

// File names (in the station folder) of the temporary files of one build.
struct TempNames {
  std::string copy;     // "~" + name + ext: the patched build
  std::string batch;    // "~" + name + ".bat"
  std::string project;  // "~" + name + ".qb2"
  std::string log;      // "~" + name + ".log": a batch run's output without a terminal
};
TempNames TempNamesOf(const std::string& name, const std::string& ext);

// The batch file for the parallel-port programmer: three lines, CR LF each.
std::string BatchText(const std::string& copyName);

// The programmer's file name from the settings file "fwdesk.ini" (CP1251):
// [burn] volmar, "volmar" when absent.
std::string ProgrammerNameFrom(const common::IniFile& settings);

// How a run ended, for the window layer and the tests; everything the
// operator needs to know has been shown through StationUi.
struct LaunchOutcome {
  enum class Result {
    Stopped,           // a check failed or something could not be written (message shown)
    Cancelled,         // the parameters form was cancelled: nothing written
    ProgrammerStarted, // Volmar was started on the project
    BatchStarted,      // the batch file was started
    GangStarted,       // a Volmar was started for each socket (Gang())
  };
  Result result = Result::Stopped;
  pid_t pid = -1;            // the started process
  bool endedInWait = false;  // Volmar ended within the wait
};

class Launcher {
 public:
  // Opens the port choices ("firmware_port.ini" in `stationFolder`); a file
  // that cannot be read leaves them absent, without a message, and nothing
  // is remembered then.
  Launcher(StationUi& ui, LauncherForms& forms, std::filesystem::path stationFolder);
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // The Volmar program: a name in the station folder, else on the PATH; a
  // name with a slash is taken relative to the station folder.
  void SetProgrammerName(std::string name) { programmerName_ = std::move(name); }
  const std::string& ProgrammerName() const { return programmerName_; }

  // One programming run on the record `record` (its flash_name and flash_file)
  // on the station's `sockets`. With two or more, a USB run programs every
  // socket at once (Gang()); with one, Volmar opens its window as always, on
  // that socket's port when one is set.
  LaunchOutcome Launch(const FlashRow& record, const StationSockets& sockets = {});

  // The port offered for a build: the one remembered for it ("USB", or the
  // parallel port for any other value); a build never programmed gets the
  // parallel port where "avreal32" lies in the station folder, else USB.
  ProgrammingPort PortChoice(const std::string& name) const;
  bool HasParallelProgrammer() const;
  bool HasPortSettings() const { return portSettings_.has_value(); }
  // Paths of the temporary files made so far, each once.
  const std::vector<std::filesystem::path>& TempFiles() const { return tempFiles_; }
  const std::filesystem::path& Folder() const { return folder_; }

  // At the station's close: deletes the temporary files (errors ignored) and
  // writes the port choices back when a run changed them. False when they
  // could not be written; `unsaved` then gets the message that says which
  // file, why and what was lost.
  bool Close(std::string* unsaved = nullptr);

  // The runs started and not yet ended, their serial numbers and records.
  ProgrammingRuns& Runs() { return runs_; }
  // The runs of the sockets, when the station has several.
  GangRun& Gang() { return gang_; }
  // The database both kinds of run are recorded in (ProgrammingRuns::SetStore).
  void SetStore(ProductionStore* store, const std::string& unavailable = {});

 private:
  std::optional<std::filesystem::path> FindProgrammer() const;
  void RememberPort(const std::string& name, ProgrammingPort port);
  void AddTempFile(const std::filesystem::path& path);
  bool WriteProject(common::IniFile& project, const TempNames& names);
  LaunchOutcome StartVolmar(const std::filesystem::path& program, const std::filesystem::path& project,
                            const std::string& name, const std::string& port,
                            const ProgrammingRuns::Prepared& prepared);
  LaunchOutcome StartBatch(const TempNames& names);
  void NotFound(const std::string& name);
  void CannotRead(const std::string& name);
  void CannotWrite(const std::string& name);
  void CannotStart(const std::string& name);

  StationUi& ui_;
  LauncherForms& forms_;
  std::filesystem::path folder_;
  std::string programmerName_ = kDefaultProgrammer;
  std::optional<common::IniFile> portSettings_;
  bool portsChanged_ = false;
  std::vector<std::filesystem::path> tempFiles_;
  ProgrammingRuns runs_{ui_};
  GangRun gang_{ui_, folder_};
};

}  // namespace fwdesk
