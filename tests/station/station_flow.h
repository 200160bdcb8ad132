// The whole station flow, played as a tester plays it, with real processes:
// a station folder with three builds from fwgen and the local database,
// boardsim serving an ATmega128 on a pseudo-terminal, an X server of its own
// (Xvfb) for Volmar's window, Fwdesk's main form in this process. The tester
// scans the builds folder, selects the second build, programs it with new
// device parameters over USB, answers Volmar's success box with xdotool and
// closes the station. Then the chip, the build and the station folder are
// checked.
//
// Used by the end-to-end tests and by the station demo (station_demo); a
// scenario of its own takes the flow's steps from Station.
#pragma once

#include <sys/types.h>

#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/x_server.h"

class QPushButton;

namespace fwdesk {
class Tfrm_Main;
class Tfrm_PQ47;
class Tfrm_Sockets;
class Tfrm_Station;
}  // namespace fwdesk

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
  // Sockets of the station: with two or more, one board each, one Volmar
  // each, and the socket panel; the fault then goes to the board of
  // `faultySocket` (the last one when 0).
  int sockets = 1;
  int faultySocket = 0;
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

// boardsim serving one chip on a pseudo-terminal, always behind the same
// link, so Volmar's profile names it once for every chip.
class Board {
 public:
  Board() = default;
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;
  ~Board() { Finish(); }
  // Serves a chip kept in `folder`/`chipFolder`, with `fault` (boardsim
  // --help) when not empty; a board already serving is stopped first.
  bool Start(const fs::path& program, const fs::path& folder, const std::string& chipFolder,
             const std::string& fault, std::string* error);
  // Stops the board; its chip is then in flash.bin and eeprom.bin of the
  // chip's folder. False when it did not end by itself and was killed.
  bool Finish();
  static fs::path LinkIn(const fs::path& folder) { return folder / "ttyBoard"; }
  const fs::path& Link() const { return link_; }
  const fs::path& ChipFolder() const { return state_; }
  fs::path FlashFile() const { return state_ / "flash.bin"; }
  fs::path EepromFile() const { return state_ / "eeprom.bin"; }

 private:
  pid_t pid_ = -1;
  fs::path output_, state_, link_;
};

// What Volmar showed in one run and how the run ended.
struct VolmarRun {
  int boxes = 0;       // its boxes, each window counted once
  bool ended = false;  // it ended and the station followed it to its end
};

// The station's verdict line as its window shows it.
struct Verdict {
  enum class Colour { Other, Green, Red };
  std::string text;
  Colour colour = Colour::Other;
};

// The flow's steps, for a scenario of its own: each step says in `result`
// what failed and returns false when the scenario cannot go on. A
// QApplication must exist, as for Play.
class Station {
 public:
  Station(const FlowOptions& options, FlowResult& result);
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;
  ~Station();

  // A new station folder in the work folder: the local database, the project
  // template, the status and file-mask lists, a volmar link, the builds.
  bool Prepare();
  // Volmar's profile (COM1 is the board's terminal) and the environment it
  // inherits; with `ownDisplay` an X server of the flow's own for its window.
  bool PrepareDesktop(bool ownDisplay);
  // A chip in the socket: the board (re)starts on the chip kept in
  // `chipFolder` of the work folder, a blank one when the folder is new, with
  // `fault` when not empty.
  bool InsertChip(const std::string& chipFolder, const std::string& fault = {});
  // The board stops; the chip's memories are then in its folder.
  bool RemoveChip();
  const Board& Socket() const { return board_; }
  // The station's project numbers each device in its EEPROM ("serial.hex":
  // four bytes that take the number, big-endian, then four of the device's
  // own data, kEepromData).
  bool NumberTheDevices();
  // A board in each of `count` sockets, each in the work folder's "socketN",
  // serving a chip of its own; `faults` (boardsim --help) by socket, when given.
  bool InsertChips(int count, const std::vector<std::string>& faults = {});
  // The board of socket `socket` (1-based); it restarts on its chip with
  // `fault` (none when empty), as a board power-cycled with its fault gone.
  const Board& SocketBoard(int socket) const { return *boards_.at(static_cast<size_t>(socket - 1)); }
  bool RestartBoard(int socket, const std::string& fault = {});
  // Every board stops; the chips are then in their folders.
  bool RemoveChips();
  // "Станция...": the number of sockets and each socket's port (its board's
  // link), typed into the station settings form and accepted.
  bool SetSockets();
  // After Program() on a station of several sockets: the socket panel shows
  // the runs to their end; `shot` names its screenshots (while running, at
  // the end).
  bool AwaitSockets(const std::string& shot);
  // "Повторить" on the socket panel.
  bool RetrySockets();
  // "Выход" while the sockets still run: the station's question is answered
  // "Да" as a person would, and `question` gets its text. True when the
  // station then closed with no run left at work.
  bool ExitWhileSocketsRun(std::string& question);
  fwdesk::Tfrm_Sockets* Panel();

  // Fwdesk's main form opens on the station; the builds folder is typed and
  // scanned.
  bool OpenAndScan();
  // A click on the build in row `row` of the folder list.
  bool SelectBuild(int row);
  // A press of "Программировать"; the parameters form is filled in with the
  // values of the options, USB chosen and accepted. True when the station
  // then wrote the patched copy and the project.
  bool Program();
  // Answers each of Volmar's boxes with Enter, as a person would, until
  // Volmar ends and the station has followed it there.
  VolmarRun AnswerVolmar();
  // The verdict line once it shows something other than before this run's
  // "Программировать".
  bool AwaitVerdict(Verdict& verdict);
  // Presses `button`, which opens a file dialog to save a file, and answers
  // it as a person: once it has the keyboard, types `file` into its name
  // field and presses Enter.
  // `proposed` gets the name the dialog offered.
  bool SaveThroughDialog(QPushButton* button, const fs::path& file, std::string& proposed);
  // Presses "Выход"; the form closes and is gone.
  void Close();

  fwdesk::Tfrm_Main& Form() { return *form_; }
  const fs::path& StationFolder() const { return station_; }
  const fs::path& BuildFile() const { return buildFile_; }
  // The patched copy "~name.ext" of the selected build in the station folder.
  fs::path PatchedCopy() const;

  // The end-to-end flow and the station for a person (Play, OpenStation).
  void Run();
  // The flow on a station of several sockets: one board falls silent when
  // a fault is given; its socket fails alone and is then retried.
  void RunSockets();
  int Open(const fs::path& fwdesk);

 private:
  void Step(const std::string& text);
  bool Fail(const std::string& text);
  void Check(bool ok, const std::string& what, const std::string& detail = {});
  std::string XdoTool(const std::string& arguments);
  void Shot(QWidget* widget, const std::string& name);
  void ShotScreen(const std::string& name);
  void FillParameters(fwdesk::Tfrm_PQ47& form);
  void FillSockets(fwdesk::Tfrm_Station& form);
  // No "~" file is left in the station folder.
  void CheckTemporaryFilesGone();
  void AnswerSaveDialog(QWidget* dialog);
  void WatchModals();
  void StopBoxWatch();

  const FlowOptions& o_;
  FlowResult& r_;
  common::testing::PrivateXServer xvfb_;
  Board board_;
  std::vector<std::unique_ptr<Board>> boards_;  // one a socket
  bool socketsPending_ = false;  // the station settings form is to be filled in
  std::optional<std::string> exitQuestion_;  // the exit question expected, then its text
  fs::path station_, builds_, buildFile_;
  std::string buildBytes_;
  std::unique_ptr<fwdesk::Tfrm_Main> form_;
  QTimer modalWatch_;
  bool parametersShown_ = false;
  std::string verdictBefore_;
  // The file a save dialog is answered with, what it proposed, and whether
  // it was answered.
  fs::path saveAs_;
  std::string saveProposed_;
  bool saveAnswered_ = false;
  std::optional<std::chrono::steady_clock::time_point> saveSeen_;  // when it was shown, then answered
  // Watches for Volmar's first box from the moment the form is accepted: the
  // station's own wait holds this thread's events meanwhile.
  std::chrono::steady_clock::time_point accepted_;
  std::atomic<std::chrono::steady_clock::rep> firstBox_{0};
  std::atomic<bool> stopWatch_{false};
  std::thread boxWatch_;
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

// The numbered EEPROM image: four bytes that take the device's serial number
// (big-endian, ending at address 3), then four bytes of the device's own data.
inline constexpr char kEepromImage[] = ":08000000FFFFFFFF5AA54701B5\r\n:00000001FF\r\n";
inline constexpr unsigned char kEepromData[] = {0x5A, 0xA5, 0x47, 0x01};
// The first bytes of a chip's EEPROM as boardsim keeps them (missing bytes
// are erased).
std::vector<unsigned char> EepromStart(const fs::path& eepromFile, size_t count);

}  // namespace station_flow
