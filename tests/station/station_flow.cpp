/*
 * Drives a whole station session and gathers what it finds into a FlowResult. Station builds a new
 * station folder (database, project template, lists, a volmar link, builds from fwgen), a Volmar
 * profile and optionally an Xvfb display, and starts boardsim processes as the chips in their
 * sockets. It then opens Fwdesk's main form in this process and clicks through it with QTest,
 * while a 100 ms timer (WatchModals) answers each modal dialog as it appears and xdotool answers
 * Volmar's boxes on the X server. Calls must follow the flow's order: Prepare, PrepareDesktop, the
 * chips, OpenAndScan, SelectBuild, Program, then AnswerVolmar or AwaitSockets. Failed steps and
 * passed checks pile up in the result instead of stopping the program.
 */
#include "tests/station/station_flow.h"

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QAbstractButton>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "common/ini_file.h"
#include "common/qt/qt_text.h"
#include "common/testing/child_process.h"
#include "common/testing/x_server.h"
#include "fwdesk/database/db_flashes.h"
#include "fwdesk/images/q47_flash_file.h"
#include "fwdesk/ui/grid.h"
#include "fwdesk/ui/main_form.h"
#include "fwdesk/ui/pq47_form.h"
#include "fwdesk/ui/sockets_form.h"
#include "fwdesk/ui/station_form.h"
#include "fwdesk/launch/gang_run.h"
#include <QProgressBar>
#include <QSpinBox>

namespace station_flow {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kChip = "ATmega128";
// 128 KiB, which is 131072 bytes: CheckChip fails a flash.bin longer than this and pads a shorter
// one with erased 0xFF bytes up to it.
constexpr size_t kChipFlashSize = 128 * 1024;
// Passed to fwgen as the number of builds to write, and also the row count OpenAndScan waits for
// in the grid.
constexpr int kBuildCount = 3;
constexpr int kParameterBlockSize = 91;  // the bytes of the block the station may write
constexpr auto kProgrammingLimit = 300s;  // Volmar's whole run, sanitizer build included
constexpr auto kDialogLimit = 60s;  // a dialog of the station closing once answered
constexpr auto kToolLimit = 300s;  // fwgen writing the builds

// A file that does not open reads as an empty string, because inserting a stream buffer that
// yields no characters leaves the output empty.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Asks the shell's command -v. std::system returns 0 only when the command exits with status 0, so
// any other status or a failed shell counts as not found.
bool OnPath(const std::string& program) {
  const std::string command = "command -v " + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The output of a shell command, standard error dropped.
std::string Shell(const std::string& command) {
  // If popen fails the result is simply empty. fgets keeps each newline, so the text comes back
  // line by line as the command printed it.
  std::string text;
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe)) text += chunk;
    pclose(pipe);
  }
  return text;
}

// Single-quotes text for the shell. Each embedded quote becomes '\'' (close the quote, an escaped
// quote, reopen), so a'b turns into 'a'\''b'.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A child process: output into a file, in a folder, the current environment;
// it ends with the flow.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& output, const fs::path& folder) {
  return common::testing::StartChild({args, {}, folder, output});
}

// Lets the station's window run while waiting for `done`.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // The condition is tested before the clock, so a condition that holds at the deadline still
  // counts as success. qWait runs the event loop, which keeps the form and the modalWatch_ timer
  // alive while the flow waits.
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    QTest::qWait(50);
  }
  return true;
}

// A type-in as a person does it: click into the field, select all, type.
// A masked field is checked by what it shows (displayText).
void TypeInto(QLineEdit* edit, const std::string& keys) {
  QTest::mouseClick(edit, Qt::LeftButton);
  // Ctrl+A selects what the field already holds, so the keys typed next replace it instead of
  // appending to it.
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(edit, common::ToQString(keys));
}

// Each byte becomes two uppercase hex digits with no separator, so {0x0A, 0xFF} gives "0AFF". b
// has room for the two digits and the terminating NUL.
std::string Hex(const uint8_t* bytes, size_t n) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", bytes[i]);
    out += b;
  }
  return out;
}

}  // namespace

bool Board::Start(const fs::path& program, const fs::path& folder, const std::string& chipFolder,
                  const std::string& fault, std::string* error) {
  // Stops this board's earlier process first. RestartBoard relies on this so that a restarted
  // socket does not end up with two boardsims on the same link.
  Finish();
  output_ = folder / "boardsim.out";
  state_ = folder / chipFolder;
  link_ = LinkIn(folder);
  fs::create_directories(state_);
  std::vector<std::string> args = {program.string(), "--chip", kChip, "--state", state_.string(), "--link",
                                    link_.string(), "--wire", "instant"};
  // The fault option is passed only when one is given, so an empty string starts a board that
  // behaves normally.
  if (!fault.empty()) args.insert(args.end(), {"--fault", fault});
  pid_ = Spawn(args, output_, folder);
  // The bound is only against a board that neither serves nor ends.
  if (common::testing::WaitForOutput(pid_, output_, "ready ", 120s)) return true;
  *error = "boardsim did not start: " + ReadAll(output_);
  return false;
}

bool Board::Finish() {
  // boardsim looks for the signal every 50 ms; the bound is only against
  // one that hangs.
  const bool ended = pid_ <= 0 || common::testing::StopChild(pid_, SIGTERM, 60s) >= 0;
  // Resetting pid_ makes a second Finish a no-op that returns true. This lets Open call RemoveChip
  // and RemoveChips whichever mode it ran in.
  pid_ = -1;
  return ended;
}

bool Station::RemoveChip() {
  // Fail returns false, so a board that had to be killed gives false and leaves a failure naming
  // the chip folder whose files may be incomplete.
  return board_.Finish() || Fail("boardsim did not end on SIGTERM and was killed: the chip in " +
                                  board_.ChipFolder().string() + " may not be saved");
}

Station::Station(const FlowOptions& options, FlowResult& result) : o_(options), r_(result) {
  // The timer is only connected here. OpenAndScan starts it, and Close or ExitWhileSocketsRun
  // stops it.
  QObject::connect(&modalWatch_, &QTimer::timeout, [this] { WatchModals(); });
  modalWatch_.setInterval(100);
}

Station::~Station() {
  // The xdotool thread is joined before anything else goes, because destroying a std::thread that
  // is still joinable calls std::terminate.
  StopBoxWatch();
  Close();
}

void Station::Step(const std::string& text) {
  if (o_.step) o_.step(text);
}

bool Station::Fail(const std::string& text) {
  // Returns false so that callers can write both "return Fail(...)" and "ok || Fail(...)".
  r_.failures.push_back(text);
  return false;
}

void Station::Check(bool ok, const std::string& what, const std::string& detail) {
  if (ok) r_.passed.push_back(what);
  else r_.failures.push_back(what + (detail.empty() ? "" : ": " + detail));
}

std::string Station::XdoTool(const std::string& arguments) {
  // ShellPrefix makes xdotool address the flow's Xvfb display instead of whatever display the
  // caller's environment names.
  return Shell(xvfb_.ShellPrefix() + "xdotool " + arguments);
}

void Station::Shot(QWidget* widget, const std::string& name) {
  if (o_.shots.empty()) return;
  const fs::path path = o_.shots / name;
  QApplication::sendPostedEvents();  // the layout follows what changed
  // Posted events are handled first so the grab shows the latest layout. The path goes into the
  // result only if the PNG was saved.
  if (widget->grab().save(common::ToQString(path.string()))) r_.screenshots.push_back(path);
}

void Station::ShotScreen(const std::string& name) {
  // Quietly takes no screen shot when shots are off or the import program is not on the PATH.
  if (o_.shots.empty() || !OnPath("import")) return;
  const fs::path path = o_.shots / name;
  Shell(xvfb_.ShellPrefix() + "import -window root " + Quoted(path.string()));
  if (fs::exists(path)) r_.screenshots.push_back(path);
}

// The "~" prefix is how CheckTemporaryFilesGone spots the copies the station writes for a run.
fs::path Station::PatchedCopy() const { return station_ / ("~" + buildFile_.filename().string()); }

bool Station::Prepare() {
  // The flow makes a new station and never clears a folder: one named by
  // mistake keeps what it holds.
  std::error_code ignored;
  station_ = o_.work / o_.stationName;
  // This refusal guarantees that nothing below ever writes into, or clears, an existing folder.
  if (fs::exists(station_)) return Fail("the station folder " + station_.string() + " exists already");
  builds_ = station_ / "builds";
  r_.station = station_;
  fs::create_directories(builds_);
  if (!o_.shots.empty()) fs::create_directories(o_.shots);

  Step("station folder " + station_.string() +
       ": the local database, the project template, the status and file-mask lists, a volmar link");
  std::string error;
  if (!fwdesk::CreateLocalDatabase(station_ / "firmware_db.dat", &error))
    return Fail("firmware_db.dat: " + error);
  // Copy errors are ignored here because the existence test on the next line is what decides.
  fs::copy_file(o_.programs.usbTemplate, station_ / "usb.qb2", fs::copy_options::overwrite_existing, ignored);
  if (!fs::exists(station_ / "usb.qb2")) return Fail("no project template " + o_.programs.usbTemplate.string());
  for (const char* list : {"firmware_status.txt", "firmware_files.txt"}) {
    // Without overwrite, copy_file returns false if the target exists or the source cannot be
    // copied. In a fresh folder that means the list is missing from the starter files.
    if (!fs::copy_file(o_.programs.starterFolder / list, station_ / list, ignored))
      return Fail("no " + std::string(list) + " in " + o_.programs.starterFolder.string());
  }
  fs::create_symlink(o_.programs.volmar, station_ / "volmar", ignored);
  // The error_code overloads clear the code on success, so this tests only the symlink, not the
  // earlier copies that shared the variable.
  if (ignored) return Fail("cannot link volmar into the station: " + ignored.message());

  Step("fwgen writes " + std::to_string(kBuildCount) + " builds into " + builds_.string());
  const pid_t fwgen = Spawn({o_.programs.fwgen.string(), builds_.string(), std::to_string(kBuildCount),
                             "--seed", "47"},
                            o_.work / "fwgen.out", o_.work);
  if (fwgen <= 0) return Fail("fwgen did not start");
  // The bound is only against one that hangs: three builds take a moment.
  const int status = common::testing::WaitOrKill(fwgen, kToolLimit);
  if (status != 0)
    return Fail("fwgen failed (" +
                (status < 0 ? "killed after " + std::to_string(kToolLimit.count()) + " s"
                            : "exit status " + std::to_string(status)) +
                "): " + ReadAll(o_.work / "fwgen.out"));
  return true;
}

bool Station::PrepareDesktop(bool ownDisplay) {
  if (ownDisplay) {
    // Xvfb's own text is the failure. When ownDisplay is false (Open), Volmar uses the operator's
    // display.
    if (const std::string failed = xvfb_.Start(o_.work); !failed.empty()) return Fail(failed);
    Step("Xvfb on display " + xvfb_.Display() + " for Volmar's window");
  }

  // Volmar's profile: COM1 is the board's terminal.
  const fs::path config = o_.work / "config";
  fs::create_directories(config / "volmar");
  // The file uses CRLF line ends. COM1 is mapped to the same link path that Board::LinkIn gives
  // for the work folder, so Volmar's COM1 reaches the single-socket board.
  std::ofstream(config / "volmar" / "volmar.INI", std::ios::binary)
      << "[Connect]\r\nCOM=1\r\nHighSpeed=2\r\n[Ports]\r\nCOM1=" << Board::LinkIn(o_.work).string() << "\r\n";
  Step("Volmar profile " + (config / "volmar" / "volmar.INI").string() + ": COM1 is the board's terminal " +
       Board::LinkIn(o_.work).string());

  // Volmar inherits the station's environment: its window goes to our X
  // server (or the operator's display), its profile is the one above.
  if (ownDisplay) {
    // setenv changes this process, so every child started afterwards (Volmar among them) inherits
    // these settings.
    setenv("DISPLAY", xvfb_.Display().c_str(), 1);
    setenv("XAUTHORITY", xvfb_.Authority().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
  }
  // Points config lookups at the work folder, where the volmar/volmar.INI written above lies.
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // The station's own Qt is set offscreen through argv. Removing any platform variable keeps a
  // child's window from being sent offscreen too.
  unsetenv("QT_QPA_PLATFORM");
  return true;
}

bool Station::InsertChip(const std::string& chipFolder, const std::string& fault) {
  std::string error;
  // chipFolder names the subfolder that holds the chip's files, so each InsertChip with a new name
  // stands for a new, blank chip.
  if (!board_.Start(o_.programs.boardsim, o_.work, chipFolder, fault, &error)) return Fail(error);
  Step(std::string("boardsim serves an ") + kChip + " kept in " + board_.ChipFolder().string() +
       (fault.empty() ? "" : ", fault " + fault) + ", on " + board_.Link().string());
  return true;
}

int Station::Open(const fs::path& fwdesk) {
  const bool sockets = o_.sockets > 1;
  if (!Prepare() || !PrepareDesktop(false)) return 1;
  // In socket mode the devices are numbered and one board runs per socket. Otherwise a single
  // board runs, with the requested fault.
  if (sockets ? !(NumberTheDevices() && InsertChips(o_.sockets)) : !InsertChip("chip", o_.boardFault)) return 1;
  // The station opens on the builds folder, already scanned, with a board
  // in each socket.
  std::ofstream settings(station_ / "fwdesk.ini", std::ios::binary);
  // fwdesk.ini opens the station on the builds folder with the mask *.*, and in socket mode also
  // lists each socket's link as port1, port2 and so on.
  settings << "[main]\r\nfolder=" << builds_.string() << "\r\nfiles=*.*\r\n";
  if (sockets) {
    settings << "[sockets]\r\ncount=" << o_.sockets << "\r\n";
    for (int socket = 1; socket <= o_.sockets; ++socket)
      settings << "port" << socket << "=" << SocketBoard(socket).Link().string() << "\r\n";
  }
  settings.close();
  Step("Fwdesk opens on the station " + station_.string());
  std::printf(
      "\n  1. Select a build in the list and press \"Программировать\".\n"
      "  2. Type IP address, port, telephone, APN; set \"Прог. порт\" to USB; press \"Принять\".\n");
  if (sockets)
    std::printf("  3. The socket panel shows the %d simulated %ss programmed at once; then \"Закрыть\", \"Выход\".\n\n",
                o_.sockets, kChip);
  else
    std::printf("  3. Volmar programs the simulated %s; press OK on \"AUTOPROGRAM: OK\", then \"Выход\" in Fwdesk.\n\n",
                kChip);
  std::fflush(stdout);
  const pid_t station = Spawn({fwdesk.string(), "--station", station_.string()}, o_.work / "fwdesk.out", station_);
  // A person closes it, however long that takes.
  const int status = common::testing::WaitUntilEnded(station);
  // A negative status means fwdesk never ran. Otherwise its own exit status becomes the return
  // value once the chips are removed.
  if (status < 0) {
    Fail("fwdesk did not start");
    return 1;
  }
  // Both removals are called. Each is a no-op for the mode that was not used, since Finish on an
  // unstarted board returns true and boards_ stays empty.
  RemoveChip();
  RemoveChips();
  if (sockets)
    Step("the chips are in " + (o_.work / "socket1").string() + " to socket" + std::to_string(o_.sockets));
  else
    Step("the chip is in " + board_.ChipFolder().string() + " (flash.bin, eeprom.bin, state.txt)");
  return status;
}

// A message box of the station is no part of the flow: it is noted as a
// failure and answered, so the flow goes on to its checks. The parameters
// form is filled in when it appears, a save dialog answered when one is
// expected.
void Station::WatchModals() {
  // Runs every 100 ms. The branches are ordered: the exit question is taken only while
  // exitQuestion_ holds an empty string (armed by ExitWhileSocketsRun), so at any other time a
  // message box falls through and counts as a failure.
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return;
  if (auto* box = qobject_cast<QMessageBox*>(modal); box && exitQuestion_ && exitQuestion_->empty()) {
    exitQuestion_ = common::FromQString(box->text());
    Step("the station asks: " + *exitQuestion_ + " Press \"Да\"");
    QAbstractButton* yes = nullptr;
    for (QAbstractButton* button : box->buttons())
      if (button->text() == QStringLiteral("Да")) yes = button;
    // A box with no "Да" button is rejected, but its text has still been captured as the question.
    if (yes) QTest::mouseClick(yes, Qt::LeftButton);
    else box->reject();
    return;
  }
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    Fail("the station said: " + common::FromQString(box->text()));
    // Answering No lets the station's call return, so the flow can go on to its checks.
    box->done(QMessageBox::No);
    return;
  }
  if (auto* form = qobject_cast<fwdesk::Tfrm_Station*>(modal); form && socketsPending_) {
    // Clearing socketsPending_ is how SetSockets learns that the form opened.
    socketsPending_ = false;
    // The timer is paused while a form is filled, because the filling waits with qWait, which
    // would otherwise fire this handler again in the middle of it.
    modalWatch_.stop();
    FillSockets(*form);
    modalWatch_.start();
    return;
  }
  if (auto* form = qobject_cast<fwdesk::Tfrm_PQ47*>(modal); form && !parametersShown_) {
    // parametersShown_ is reset by Program, so each press of "Программировать" fills the
    // parameters form once.
    parametersShown_ = true;
    modalWatch_.stop();
    FillParameters(*form);
    modalWatch_.start();
    return;
  }
  // The name is typed once the dialog has the keyboard: before, the name
  // field does not follow what is typed, and the dialog may take a folder
  // the name passed through on the way for the file chosen.
  if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && !saveAs_.empty()) {
    // saveSeen_ marks when the dialog was first seen, and is moved to the moment it is answered.
    // The 60 s limit counts from that mark.
    if (!saveSeen_) saveSeen_ = Clock::now();
    if (!saveAnswered_ && dialog->isActiveWindow()) {
      saveAnswered_ = true;
      saveSeen_ = Clock::now();
      modalWatch_.stop();
      AnswerSaveDialog(dialog);
      modalWatch_.start();
    } else if (Clock::now() - *saveSeen_ > kDialogLimit) {
      Fail(std::string("the save dialog ") + (saveAnswered_ ? "is still open" : "did not take the keyboard") +
           " after " + std::to_string(kDialogLimit.count()) + " s");
      dialog->reject();
    }
  }
}

bool Station::OpenAndScan() {
  Step("Fwdesk opens on the station");
  // The modal watch starts before the form is built, so a box raised while it opens is answered
  // too.
  modalWatch_.start();
  form_ = std::make_unique<fwdesk::Tfrm_Main>(station_);
  form_->show();
  if (!WaitUntil([&] { return form_->isVisible(); }, 10s)) return Fail("the station's window did not open");
  QTest::qWait(100);

  Step("type the builds folder, press \"Сканировать\"");
  TypeInto(form_->edt_Folder, builds_.string());
  QTest::mouseClick(form_->btn_Scan, Qt::LeftButton);
  fwdesk::FlashGrid* grid = form_->grd_Flash1;
  // The scan is done when the grid shows exactly kBuildCount rows. Fewer or more rows after 30 s
  // fail with the count.
  if (!WaitUntil([&] { return grid->model()->rowCount() == kBuildCount; }, 30s))
    return Fail("the scan shows " + std::to_string(grid->model()->rowCount()) + " rows, not " +
                std::to_string(kBuildCount));
  Check(true, "the scan lists the " + std::to_string(kBuildCount) + " builds");
  return true;
}

bool Station::SelectBuild(int row) {
  Step("select the build in row " + std::to_string(row + 1));
  fwdesk::FlashGrid* grid = form_->grd_Flash1;
  const QModelIndex index = grid->model()->index(row, 0);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
  QTest::qWait(50);
  // The build's name is the text shown in the row's first column. buildFile_ is then the file in
  // the builds folder with that stem.
  r_.build = common::FromQString(grid->model()->data(index, Qt::DisplayRole).toString().trimmed());
  if (r_.build.empty()) return Fail("row " + std::to_string(row + 1) + " shows no build");
  buildFile_.clear();
  for (const auto& entry : fs::directory_iterator(builds_))
    if (entry.path().stem().string() == r_.build) buildFile_ = entry.path();
  if (buildFile_.empty()) return Fail("no file for the build " + r_.build + " in " + builds_.string());
  // The bytes are kept so that Run can show the build file was left untouched.
  buildBytes_ = ReadAll(buildFile_);
  Shot(form_.get(), "1-fwdesk-selected.png");
  return true;
}

void Station::FillParameters(fwdesk::Tfrm_PQ47& form) {
  const TypedValues& v = o_.values;
  Step("the parameters form is open: type IP address " + v.ipText + ", port " + v.portKeys + ", telephone " +
       v.telefonText + ", APN " + v.apn);
  // IP and telephone are typed as their keys (ipKeys, telefonKeys) but checked by what the masked
  // fields display (ipText, telefonText).
  TypeInto(form.edt_BaseIP, v.ipKeys);
  TypeInto(form.edt_BasePort, v.portKeys);
  TypeInto(form.edt_Telefon, v.telefonKeys);
  TypeInto(form.edt_APN, v.apn);
  Step("choose USB as the programming port");
  form.cmb_PRGPort->setFocus();
  // End picks the last item of the list. The check below fails the run unless that item reads
  // "USB".
  QTest::keyClick(form.cmb_PRGPort, Qt::Key_End);  // the last item of the list
  QTest::qWait(50);
  bool typed = true;
  const auto expect = [&](const QString& shown, const std::string& wanted, const char* field) {
    if (common::FromQString(shown) == wanted) return;
    typed = false;
    Fail(std::string(field) + " shows \"" + common::FromQString(shown) + "\", typed \"" + wanted + "\"");
  };
  expect(form.edt_BaseIP->displayText(), v.ipText, "IP address");
  expect(form.edt_BasePort->text(), v.portKeys, "port");
  expect(form.edt_Telefon->displayText(), v.telefonText, "telephone");
  expect(form.edt_APN->text(), v.apn, "APN");
  expect(form.cmb_PRGPort->currentText(), "USB", "programming port");
  Shot(&form, "2-parameters.png");
  if (!typed) {
    // On any mismatch the form is cancelled. Program then sees the failures already noted and
    // returns false.
    QTest::mouseClick(form.btn_Cancel, Qt::LeftButton);
    return;
  }
  Step("press \"Принять\"");
  // accepted_ and firstBox_ give the delay until Volmar's box appears. firstBox_ stays 0 until the
  // thread sees the window.
  accepted_ = Clock::now();
  firstBox_ = 0;
  stopWatch_ = false;
  // Polls xdotool every 100 ms for a visible "Programmer Volmar" window and stores the time as
  // steady-clock ticks, until the box appears or stopWatch_ is set.
  boxWatch_ = std::thread([this] {
    while (!stopWatch_ && XdoTool("search --onlyvisible --name '^Programmer Volmar$'").empty())
      std::this_thread::sleep_for(100ms);
    if (!stopWatch_) firstBox_ = Clock::now().time_since_epoch().count();
  });
  QTest::mouseClick(form.btn_Done, Qt::LeftButton);
}

void Station::StopBoxWatch() {
  // The flag is set before the join so the polling loop can end. With no thread, joinable is false
  // and nothing waits.
  stopWatch_ = true;
  if (boxWatch_.joinable()) boxWatch_.join();
}

bool Station::Program() {
  QPushButton* program = nullptr;
  // The last visible, enabled button of the four is pressed.
  for (QPushButton* b : {form_->btn_Prg1, form_->btn_Prg2, form_->btn_Prg3, form_->btn_Prg_mini})
    if (b->isVisible() && b->isEnabled()) program = b;
  if (!program) return Fail("no \"Программировать\" button to press");
  // Joins any earlier timing thread before FillParameters assigns boxWatch_ again, since assigning
  // to a joinable std::thread terminates the program.
  StopBoxWatch();
  parametersShown_ = false;
  // AwaitVerdict waits for the label to differ from this text, so the text a previous run left
  // does not count as a new verdict.
  verdictBefore_ = common::FromQString(form_->lbl_Verdict->text());
  Step("press \"Программировать\"");
  QTest::mouseClick(program, Qt::LeftButton);  // returns after the form and the station's wait
  if (!parametersShown_) return Fail("the parameters form did not open");
  // Any failure noted so far, including ones from earlier steps, stops the program step here.
  if (!r_.failures.empty()) return false;
  const fs::path project = station_ / ("~" + r_.build + ".qb2");
  Check(fs::exists(PatchedCopy()) && fs::exists(project), "the station wrote the patched copy and the project",
        PatchedCopy().filename().string() + " or " + project.filename().string() + " missing");
  return true;
}

// Volmar's boxes are captioned "Programmer Volmar". A good run shows one,
// "AUTOPROGRAM: OK"; a failing one shows its error ("Connection error" when
// the board does not answer). Each is
// answered with Enter, as a person would, until Volmar ends: the station no
// longer follows a run. Each bound is Volmar's whole run: it waits for a box
// or Volmar's end, whichever comes.
VolmarRun Station::AnswerVolmar() {
  Step("Volmar programs the chip; wait for its box");
  // Caps how many boxes are answered. If Volmar still runs after five, the loop ends with
  // run.ended false.
  constexpr int kMostBoxes = 5;
  const auto running = [&] { return form_->Programming().Runs().Running(); };
  VolmarRun run;
  std::vector<std::string> seen;
  for (int presses = 0; presses < kMostBoxes && !run.ended; ++presses) {
    std::string window, xGone;
    const bool shown = WaitUntil(
        [&] {
          window = XdoTool("search --onlyvisible --name '^Programmer Volmar$'");
          if (window.empty()) xGone = xvfb_.Ended();
          // The wait ends when a box is visible, the X server has gone, or the station no longer
          // sees a running Volmar, whichever comes first.
          return !window.empty() || !xGone.empty() || !running();
        },
        kProgrammingLimit);
    if (!xGone.empty()) {
      Fail(xGone);
      break;
    }
    if (!shown) {
      ShotScreen("3-volmar-timeout.png");
      Fail(run.boxes == 0 ? "Volmar's box did not appear" : "Volmar neither ended nor asked again");
      break;
    }
    // The wait succeeded with no box visible, so Volmar's run has ended.
    if (window.empty()) {
      run.ended = true;
      break;
    }
    // xdotool may list several window ids, one per line, and only the first is answered.
    window = window.substr(0, window.find('\n'));
    // Boxes are counted by distinct window id, so a box still up after Enter is not counted twice.
    if (std::find(seen.begin(), seen.end(), window) == seen.end()) {
      seen.push_back(window);
      ++run.boxes;
    }
    // The timing thread is joined at the first box. For example, "Принять" at t and the box at t +
    // 2.3 s give "up 2.3 s".
    if (run.boxes == 1 && presses == 0 && boxWatch_.joinable()) {
      boxWatch_.join();
      char after[96];
      std::snprintf(after, sizeof after, "Volmar's box is up %.1f s after \"Принять\"",
                    std::chrono::duration<double>(Clock::time_point(Clock::duration(firstBox_.load())) - accepted_)
                        .count());
      Step(after);
    }
    QTest::qWait(300);  // let it paint
    ShotScreen("3-volmar-box" + std::to_string(run.boxes) + ".png");
    Step("press Enter on the box (xdotool)");
    // --sync waits until the window has focus, so Return goes to the box and not to another
    // window.
    XdoTool("windowfocus --sync " + window + " key Return");
    // Gone from the screen first: the next look finds the next box, or none.
    WaitUntil([&] { return XdoTool("search --onlyvisible --name '^Programmer Volmar$'").find(window) ==
                           std::string::npos; },
              3000ms);
  }
  StopBoxWatch();
  return run;
}

bool Station::AwaitVerdict(Verdict& verdict) {
  QLabel* label = form_->lbl_Verdict;
  if (!WaitUntil([&] { return common::FromQString(label->text()) != verdictBefore_; }, kProgrammingLimit))
    return Fail("the verdict line still shows \"" + verdictBefore_ + "\"");
  verdict.text = common::FromQString(label->text());
  const QColor colour = label->palette().color(QPalette::WindowText);
  // A colour counts as green only when its green is more than twice both red and blue. So
  // (0,128,0) is Green, (200,0,0) is Red, and grey (128,128,128) is Other.
  verdict.colour = colour.green() > 2 * colour.red() && colour.green() > 2 * colour.blue() ? Verdict::Colour::Green
                   : colour.red() > 2 * colour.green() && colour.red() > 2 * colour.blue() ? Verdict::Colour::Red
                                                                                            : Verdict::Colour::Other;
  Shot(form_.get(), "4-fwdesk-verdict.png");
  return true;
}

void Station::AnswerSaveDialog(QWidget* dialog) {
  // The name field is found by its object name. A dialog without one is closed and noted as a
  // failure.
  auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
  if (!name) {
    Fail("the save dialog has no file name field");
    dialog->close();
    return;
  }
  // The proposed name is read before typing, because TypeInto replaces it.
  saveProposed_ = common::FromQString(name->text());
  Step("the save dialog proposes \"" + saveProposed_ + "\": type " + saveAs_.string() + ", press Enter");
  TypeInto(name, saveAs_.string());
  QTest::keyClick(name, Qt::Key_Return);
}

bool Station::SaveThroughDialog(QPushButton* button, const fs::path& file, std::string& proposed) {
  saveAs_ = file;
  saveAnswered_ = false;
  saveSeen_.reset();
  saveProposed_.clear();
  // The count lets the function report failures noted while the dialog was open, such as a timeout
  // from WatchModals.
  const size_t failures = r_.failures.size();
  QTest::mouseClick(button, Qt::LeftButton);  // returns once the dialog is closed
  // Clearing saveAs_ stops WatchModals from answering any later file dialog.
  saveAs_.clear();
  proposed = saveProposed_;
  if (!saveAnswered_) return Fail("no save dialog opened");
  if (QApplication::activeModalWidget()) return Fail("the save dialog is still open");
  return r_.failures.size() == failures;
}

void Station::Close() {
  if (!form_) return;
  // Pressing "Выход" is skipped if the window is already hidden. The form is destroyed either way.
  if (form_->isVisible()) {
    Step("press \"Выход\"");
    QTest::mouseClick(form_->btn_Exit, Qt::LeftButton);
    WaitUntil([&] { return !form_->isVisible(); }, 10s);
  }
  form_.reset();
  modalWatch_.stop();
}

void Station::CheckTemporaryFilesGone() {
  std::string left;
  for (const auto& entry : fs::directory_iterator(station_))
    if (entry.path().filename().string().starts_with("~")) left += " " + entry.path().filename().string();
  Check(left.empty(), "the temporary files are gone", "left:" + left);
}

void Station::Run() {
  // The && chain stops at the first step that fails. That step has already noted its failure.
  if (Prepare() && PrepareDesktop(true) && InsertChip("chip", o_.boardFault) && OpenAndScan() && SelectBuild(1) &&
      Program()) {
    const VolmarRun volmar = AnswerVolmar();
    Check(volmar.ended, "Volmar ended after its box was answered", "it still runs");
    Check(volmar.boxes == 1, "Volmar showed one box, its success",
          std::to_string(volmar.boxes) + " boxes (see the screenshots)");
    // The form is closed only once Volmar has ended, and the chip is checked only after its
    // boardsim has stopped, so its flash file is complete.
    if (volmar.ended) Close();
    if (volmar.ended && RemoveChip()) {
      Step("check the chip, the build and the station folder");
      CheckChip(buildFile_, board_.FlashFile(), o_.values, r_);
      Check(ReadAll(buildFile_) == buildBytes_, "the build file is unchanged byte for byte");
      CheckTemporaryFilesGone();
      // The port remembered for the build is read from the "default" section under the build's
      // name, decoded as CP1251.
      const auto ports = common::IniFile::Load(station_ / "firmware_port.ini", common::CodePage::Cp1251);
      const std::string port = ports.ReadString("default", r_.build, "");
      Check(port == "USB", "firmware_port.ini says USB for " + r_.build, "it says \"" + port + "\"");
    }
  }
  // Runs on every path. Both calls are no-ops if the thread and the form are already gone.
  StopBoxWatch();
  Close();
}

bool Station::NumberTheDevices() {
  Step("the station's project numbers each device in its EEPROM (serial.hex)");
  // sizeof minus one drops the string literal's terminating NUL from the file.
  if (!std::ofstream(station_ / "serial.hex", std::ios::binary).write(kEepromImage, sizeof kEepromImage - 1))
    return Fail("cannot write serial.hex");
  common::IniFile project = common::IniFile::Load(station_ / "usb.qb2");
  // A name without a folder: Volmar runs in the station folder, where its
  // project "~name.qb2" lies too.
  project.WriteString("Files", "Eeprom", "serial.hex");
  for (const char* key : {"AutoEepromProgram", "AutoEepromVerify", "AutoIncrement"})
    project.WriteString("AutoProgram", key, "1");
  // RunSockets expects byte 3 of each chip's EEPROM to hold the device's serial number, and byte 3
  // is the address given here.
  project.WriteString("AutoProgram", "AutoIncAddress", "3");
  return project.Save() || Fail("cannot write usb.qb2");
}

std::vector<unsigned char> EepromStart(const fs::path& eepromFile, size_t count) {
  std::string bytes = ReadAll(eepromFile);
  // A short or missing file is padded with 0xFF. A 2-byte file read with count 8 gives its 2 bytes
  // followed by six 0xFF.
  bytes.resize(std::max(bytes.size(), count), '\xFF');
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)};
}

bool Station::InsertChips(int count, const std::vector<std::string>& faults) {
  boards_.clear();
  for (int socket = 1; socket <= count; ++socket) {
    boards_.push_back(std::make_unique<Board>());
    // Sockets beyond the faults given get no fault.
    const std::string fault = static_cast<size_t>(socket) <= faults.size() ? faults[static_cast<size_t>(socket - 1)] : "";
    // Stops at the first board that does not start. Boards already started keep running until
    // RemoveChips.
    if (!RestartBoard(socket, fault)) return false;
  }
  return true;
}

bool Station::RestartBoard(int socket, const std::string& fault) {
  // Sockets are numbered from 1. at() throws for a socket that InsertChips did not create.
  Board& board = *boards_.at(static_cast<size_t>(socket - 1));
  const fs::path folder = o_.work / ("socket" + std::to_string(socket));
  fs::create_directories(folder);
  std::string error;
  // Start stops the socket's earlier boardsim first, so RunSockets can restart the faulty socket
  // with no fault, keeping the same folder and link.
  if (!board.Start(o_.programs.boardsim, folder, "chip", fault, &error)) return Fail(error);
  Step("socket " + std::to_string(socket) + ": boardsim serves an " + kChip + (fault.empty() ? "" : ", fault " + fault) +
       ", on " + board.Link().string());
  return true;
}

bool Station::RemoveChips() {
  bool ended = true;
  for (auto& board : boards_)
    if (!board->Finish()) ended = Fail("a socket's boardsim did not end on SIGTERM and was killed");
  return ended;
}

void Station::FillSockets(fwdesk::Tfrm_Station& form) {
  Step("the station settings form is open: " + std::to_string(boards_.size()) + " sockets, each on its board");
  form.spn_Count->setFocus();
  // The count is set before the ports, and then board i's link is typed into port field i.
  form.spn_Count->setValue(static_cast<int>(boards_.size()));
  for (size_t i = 0; i < boards_.size(); ++i) TypeInto(form.edt_Port[i], boards_[i]->Link().string());
  Shot(&form, "3-station-settings.png");
  Step("press \"Принять\"");
  QTest::mouseClick(form.btn_Done, Qt::LeftButton);
}

bool Station::SetSockets() {
  Step("press \"Станция...\"");
  socketsPending_ = true;
  QTest::mouseClick(form_->btn_Station, Qt::LeftButton);  // returns once the form is closed
  // socketsPending_ is cleared by WatchModals when the form shows. If it is still set after the
  // click returns, the form never opened.
  if (socketsPending_) {
    socketsPending_ = false;
    return Fail("the station settings form did not open");
  }
  const auto& sockets = form_->Station().Sockets();
  Check(sockets.count == static_cast<int>(boards_.size()), "the station keeps " + std::to_string(boards_.size()) +
        " sockets", "it keeps " + std::to_string(sockets.count));
  return sockets.count == static_cast<int>(boards_.size());
}

fwdesk::Tfrm_Sockets* Station::Panel() { return form_ ? form_->frm_Sockets : nullptr; }

bool Station::AwaitSockets(const std::string& shot) {
  fwdesk::Tfrm_Sockets* panel = Panel();
  // Without a form, or with the panel hidden, there are no sockets to follow.
  if (!panel || !panel->isVisible()) return Fail("the socket panel did not open");
  StopBoxWatch();  // no Volmar window: the sockets' runs are quiet
  fwdesk::GangRun& gang = form_->Programming().Gang();
  Step("the socket panel follows each socket's Volmar to its end");
  // A shot while every socket is at work and past its start.
  const auto allUnderWay = [&] {
    bool midStep = false;
    for (const auto& tile : panel->tiles) {
      if (!tile.progress->isVisible() || tile.step->text() == QString::fromUtf8(fwdesk::kStartingStep)) return false;
      midStep = midStep || (tile.progress->value() > 0 && tile.progress->value() < 100);
    }
    return midStep;
  };
  // The "running" shot is taken only if the sockets are still at work when the wait ends.
  if (WaitUntil([&] { return allUnderWay() || !gang.Running(); }, kProgrammingLimit) && gang.Running())
    Shot(panel, shot + "-running.png");
  // Done means the gang has stopped and the panel's Close button is enabled again.
  if (!WaitUntil([&] { return !gang.Running() && panel->btn_Close->isEnabled(); }, kProgrammingLimit))
    return Fail("the sockets still run after " + std::to_string(kProgrammingLimit.count()) + " s");
  Shot(panel, shot + "-done.png");
  return true;
}

bool Station::RetrySockets() {
  fwdesk::Tfrm_Sockets* panel = Panel();
  if (!panel || !panel->btn_Retry->isEnabled()) return Fail("\"Повторить\" cannot be pressed");
  Step("press \"Повторить\"");
  QTest::mouseClick(panel->btn_Retry, Qt::LeftButton);
  return true;
}

bool Station::ExitWhileSocketsRun(std::string& question) {
  StopBoxWatch();
  fwdesk::GangRun& gang = form_->Programming().Gang();
  if (!WaitUntil([&] { return Panel() && Panel()->isVisible(); }, kDialogLimit) || !gang.Running())
    return Fail("no socket at work to leave");
  // An empty string arms WatchModals to record the question and answer "Да", instead of failing on
  // the box.
  exitQuestion_ = std::string();
  Step("press \"Выход\" while the sockets run");
  QTest::mouseClick(form_->btn_Exit, Qt::LeftButton);  // returns once the question is answered and the runs end
  question = exitQuestion_.value_or("");
  exitQuestion_.reset();
  if (question.empty()) return Fail("the station closed without asking");
  const bool closed = WaitUntil([&] { return !form_->isVisible(); }, kDialogLimit);
  // Read before the form is destroyed, since the gang is reached through it.
  const bool stopped = !gang.Running();
  form_.reset();
  modalWatch_.stop();
  if (!closed) return Fail("the station did not close after the answer");
  return stopped || Fail("a socket's Volmar still runs after the station closed");
}

void Station::RunSockets() {
  // With no fault there is no faulty socket. Otherwise it is faultySocket, or the last socket when
  // that is 0. For example, 4 sockets with faultySocket 0 make socket 4 faulty.
  const int faulty = o_.boardFault.empty() ? 0 : (o_.faultySocket > 0 ? o_.faultySocket : o_.sockets);
  std::vector<std::string> faults(static_cast<size_t>(o_.sockets));
  if (faulty > 0) faults[static_cast<size_t>(faulty - 1)] = o_.boardFault;
  if (!(Prepare() && PrepareDesktop(true) && NumberTheDevices() && InsertChips(o_.sockets, faults) &&
        OpenAndScan() && SetSockets() && SelectBuild(1) && Program() && AwaitSockets("4-sockets"))) {
    Close();
    return;
  }
  const fwdesk::GangRun& gang = form_->Programming().Gang();
  for (const fwdesk::SocketState& state : gang.Sockets()) {
    const std::string name = "socket " + std::to_string(state.socket);
    const bool good = state.phase == fwdesk::SocketPhase::Good;
    if (state.socket == faulty)
      Check(!good && !state.error.empty(), name + " (its board fell silent) failed alone and says why",
            good ? "it passed" : "no error text");
    else
      Check(good, name + " programmed device № " + (state.serial ? std::to_string(*state.serial) : "?"), state.error);
  }
  // The faulty board is restarted without a fault. With 4 sockets numbered 1 to 4, the retry is
  // expected to get number 5.
  if (faulty > 0 && RestartBoard(faulty) && RetrySockets() && AwaitSockets("5-sockets-retried")) {
    const fwdesk::SocketState& state = gang.Sockets()[static_cast<size_t>(faulty - 1)];
    Check(state.phase == fwdesk::SocketPhase::Good && state.serial == o_.sockets + 1,
          "\"Повторить\" programmed socket " + std::to_string(faulty) + " with the next number",
          state.error + " (number " + (state.serial ? std::to_string(*state.serial) : "none") + ")");
  }
  // The serial numbers are taken before Close destroys the form and its gang.
  std::vector<std::optional<int64_t>> serials;
  for (const fwdesk::SocketState& state : gang.Sockets()) serials.push_back(state.serial);
  if (Panel()) QTest::mouseClick(Panel()->btn_Close, Qt::LeftButton);
  Close();
  // The chips are read only after every boardsim has stopped. If one had to be killed, its files
  // are not checked.
  if (!RemoveChips()) return;
  Step("check each socket's chip: the build with the values typed, its own serial number in the EEPROM");
  for (int socket = 1; socket <= o_.sockets; ++socket) {
    const Board& board = SocketBoard(socket);
    CheckChip(buildFile_, board.FlashFile(), o_.values, r_);
    const auto serial = serials[static_cast<size_t>(socket - 1)];
    // A socket with no serial number expects 0 here, but the check fails anyway because the number
    // is missing.
    const std::vector<unsigned char> expected = {0, 0, 0, static_cast<unsigned char>(serial.value_or(0)),
                                                 kEepromData[0], kEepromData[1], kEepromData[2], kEepromData[3]};
    Check(serial && EepromStart(board.EepromFile(), expected.size()) == expected,
          "socket " + std::to_string(socket) + "'s EEPROM holds its serial number",
          "number " + (serial ? std::to_string(*serial) : "none"));
  }
  CheckTemporaryFilesGone();
}

std::string MissingDesktopTools() {
  std::string missing;
  // Names of missing tools are joined by spaces. An empty result means both are on the PATH.
  for (const char* tool : {"Xvfb", "xdotool"})
    if (!OnPath(tool)) missing += std::string(missing.empty() ? "" : " ") + tool;
  return missing;
}

void CheckChip(const fs::path& buildFile, const fs::path& chipFlash, const TypedValues& values,
               FlowResult& result) {
  auto check = [&](bool ok, const std::string& what, const std::string& detail) {
    if (ok) result.passed.push_back(what);
    else result.failures.push_back(what + ": " + detail);
  };
  fwdesk::CQ47FlashFile build;
  // A build that cannot be read gives a single failure, and no chip check is made.
  if (!build.ReadFile(buildFile)) {
    result.failures.push_back("the build " + buildFile.string() + " does not read: " + build.Error());
    return;
  }
  std::string chip = ReadAll(chipFlash);
  if (chip.size() > kChipFlashSize) {
    result.failures.push_back("flash.bin holds " + std::to_string(chip.size()) + " bytes");
    return;
  }
  // Bytes the chip never stored count as erased, 0xFF.
  chip.resize(kChipFlashSize, '\xFF');
  const auto* flash = reinterpret_cast<const uint8_t*>(chip.data());

  // What the chip should hold: the build's records, erased bytes elsewhere,
  // and in the parameter block the values typed.
  fwdesk::CQ47FlashFile patched;
  // The same build file, patched in memory with the typed values, gives the bytes the chip should
  // hold.
  patched.ReadFile(buildFile);
  patched.SetBaseIP(values.ipText);
  patched.SetBasePort(values.port);
  patched.SetTelefon(values.telefonText);
  patched.SetAPN(values.apn);
  std::vector<uint8_t> original(kChipFlashSize, 0xFF), expected(kChipFlashSize, 0xFF);
  // Only the build's records are copied into both images. Bytes past CFlashFile::kImageSize are
  // skipped, and all other bytes stay 0xFF.
  for (int i = 0; i < build.recordCount(); ++i) {
    const size_t at = build.recordAddress(i);
    for (size_t k = 0; k < build.recordLength(i) && at + k < fwdesk::CFlashFile::kImageSize; ++k) {
      original[at + k] = build.image()[at + k];
      expected[at + k] = patched.image()[at + k];
    }
  }
  size_t firstDiff = kChipFlashSize;
  for (size_t i = 0; i < kChipFlashSize && firstDiff == kChipFlashSize; ++i)
    if (flash[i] != expected[i]) firstDiff = i;
  char where[96];
  // When nothing differs, the bytes printed are 0, but the message is used only on failure.
  std::snprintf(where, sizeof where, "first difference at 0x%05zX: chip %02X, expected %02X", firstDiff,
                firstDiff < kChipFlashSize ? flash[firstDiff] : 0,
                firstDiff < kChipFlashSize ? expected[firstDiff] : 0);
  check(firstDiff == kChipFlashSize, "the chip's Flash equals the build with the values typed", where);

  // Read back from the chip on its own terms: where it differs from the
  // build, and what the block's fields hold.
  const size_t block = static_cast<size_t>(build.parameterBlock());
  size_t outside = 0, inside = 0;
  for (size_t i = 0; i < kChipFlashSize; ++i) {
    // Each byte where the chip differs from the unpatched build is counted inside or outside the
    // kParameterBlockSize bytes from the block's start.
    if (flash[i] == original[i]) continue;
    (i >= block && i < block + kParameterBlockSize ? inside : outside)++;
  }
  // At least one byte must differ inside the block, so a chip that received no typed value fails.
  check(outside == 0 && inside > 0, "the chip differs from the build only in the parameter block",
        std::to_string(outside) + " bytes differ outside it, " + std::to_string(inside) + " inside");
  const uint8_t* p = flash + block;
  char ip[32];
  // The address is stored lowest byte first. Bytes 01 00 A8 C0 read as 192.168.0.1.
  std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", p[3], p[2], p[1], p[0]);
  // The port is little-endian. p[4]=0x90 and p[5]=0x1F give 8080.
  const unsigned port = p[4] | (p[5] << 8);
  // The telephone is read from offset 8, at most 12 bytes, and the APN from offset 20, at most 30
  // bytes. Each stops at its first NUL.
  const std::string telefon(reinterpret_cast<const char*>(p + 8), strnlen(reinterpret_cast<const char*>(p + 8), 12));
  const std::string apn(reinterpret_cast<const char*>(p + 20), strnlen(reinterpret_cast<const char*>(p + 20), 30));
  std::string wantedIp = values.ipText;  // dotted, without the leading zeros of each group
  {
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(values.ipText.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a, b, c, d);
    wantedIp = text;
  }
  // The telephone is compared with telefonStored, not with the text the masked field shows.
  check(ip == wantedIp && port == values.port && telefon == values.telefonStored && apn == values.apn,
        "the chip's parameter block holds " + wantedIp + ":" + std::to_string(values.port) + ", " +
            values.telefonStored + ", " + values.apn,
        std::string("it holds ") + ip + ":" + std::to_string(port) + ", " + telefon + ", " + apn + " (" +
            Hex(p, 24) + "...)");
}

int OpenStation(const FlowOptions& options, const fs::path& fwdesk) {
  FlowResult result;
  Station station(options, result);
  const int status = station.Open(fwdesk);
  // Failures are printed because this path has no caller to report them. The status comes from
  // Open: 1 for setup failures, otherwise fwdesk's exit status.
  for (const auto& failure : result.failures) std::printf("station demo: %s\n", failure.c_str());
  return status;
}

FlowResult Play(const FlowOptions& options) {
  FlowResult result;
  Station station(options, result);
  // More than one socket plays the socket flow. Otherwise the single-chip flow runs.
  if (options.sockets > 1) station.RunSockets();
  else station.Run();
  return result;
}

}  // namespace station_flow
