// The station flow end to end with real processes: Fwdesk's main form scans
// a station's builds, the tester programs the second one with new device
// parameters over USB, Fwdesk starts the real volmar, which programs an
// ATmega128 on boardsim and shows its success box under Xvfb; the box is
// answered with xdotool. Then the chip holds the build with exactly the
// parameter block changed, the build file is untouched, the temporary files
// are gone and the port choice is remembered.
//
// A station that numbers its devices: the same build goes into three new
// chips, each with the next serial number of its device model in its EEPROM,
// and a fourth run on a board that does not answer uses its number up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <algorithm>
#include <map>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/checksums.h"
#include "common/ini_file.h"
#include "common/qt/qt_text.h"
#include "fwdesk/database/production_store.h"
#include "fwdesk/launch/programming_runs.h"
#include "fwdesk/ui/main_form.h"
#include "tests/station/station_flow.h"
#include "volmar/production/production_record.h"

namespace {

namespace fs = std::filesystem;

// One application for the whole run; the station's window is drawn offscreen.
void EnsureApplication() {
  static int argc = 3;
  static char name[] = "e2e_station_test", platformSwitch[] = "-platform", platform[] = "offscreen";
  static char* argv[] = {name, platformSwitch, platform, nullptr};
  static auto* app = new QApplication(argc, argv);
  (void)app;
}

std::string Report(const station_flow::FlowResult& result, const std::vector<std::string>& steps = {}) {
  std::string text;
  for (const auto& f : result.failures) text += "\n  FAIL " + f;
  for (const auto& p : result.passed) text += "\n  pass " + p;
  if (!steps.empty()) text += "\n  the steps taken:";
  for (const auto& s : steps) text += "\n    " + s;
  return text;
}

station_flow::Programs TheStationsPrograms() {
  return {VOLMAR_EXECUTABLE, BOARDSIM_EXECUTABLE, FWGEN_EXECUTABLE, USB_TEMPLATE, STATION_STARTER_FILES};
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The options of a flow on a new station in a work folder named by `tag`
// (what an earlier failure left there is removed), its steps noted in `steps`.
station_flow::FlowOptions FreshStation(const std::string& tag, std::vector<std::string>& steps) {
  EnsureApplication();
  station_flow::FlowOptions options;
  options.work = fs::temp_directory_path() / ("e2e-station-" + std::to_string(getpid()) + "-" + tag);
  std::error_code ignored;
  fs::remove_all(options.work, ignored);
  options.programs = TheStationsPrograms();
  options.step = [&steps](const std::string& text) { steps.push_back(text); };
  return options;
}

// Every run the station's database holds, oldest first.
std::vector<fwdesk::ProgrammingRun> AllRuns(fwdesk::ProductionStore& store) {
  const auto tomorrow =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) + std::chrono::hours(24);
  return store.RunsBetween(fwdesk::Seconds{}, tomorrow);
}

class StationFlow : public ::testing::TestWithParam<const char*> {};

TEST_P(StationFlow, TheChipHoldsTheSecondBuildWithTheParametersTyped) {
  if (const std::string missing = station_flow::MissingDesktopTools(); !missing.empty())
    GTEST_SKIP() << missing << " not found (bash scripts/setup installs them)";
  EnsureApplication();
  station_flow::FlowOptions options;
  std::string tag = GetParam();
  std::replace(tag.begin(), tag.end(), ' ', '_');
  options.work = fs::temp_directory_path() / ("e2e-station-" + std::to_string(getpid()) + "-" + tag);
  std::error_code ignored;
  fs::remove_all(options.work, ignored);  // left by an earlier failure
  options.stationName = GetParam();
  options.programs = TheStationsPrograms();
  const station_flow::FlowResult result = station_flow::Play(options);
  EXPECT_TRUE(result.Passed()) << "in " << options.work << Report(result);
  for (const char* check : {"the chip's Flash equals the build with the values typed",
                            "the chip differs from the build only in the parameter block",
                            "the build file is unchanged byte for byte", "the temporary files are gone"}) {
    EXPECT_NE(std::find(result.passed.begin(), result.passed.end(), check), result.passed.end()) << check;
  }
  if (!HasFailure()) {
    fs::remove_all(options.work, ignored);
  }
}

// A station folder whose path holds a blank: Volmar is started with an
// argument vector, so the unattended run still starts.
INSTANTIATE_TEST_SUITE_P(Folders, StationFlow, ::testing::Values("station", "station folder"),
                         [](const auto& param) { return std::string(param.index == 0 ? "Plain" : "WithBlank"); });

// The rows of a CSV text: fields in double quotes (a quote inside doubled) or
// bare, a comma between them, CR LF after each row.
std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') rows.back().back() += c;
      else if (i + 1 < text.size() && text[i + 1] == '"') rows.back().back() += text[++i];
      else quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      rows.emplace_back(1);
    } else {
      rows.back().back() += c;
    }
  }
  if (rows.back() == std::vector<std::string>(1)) rows.pop_back();
  return rows;
}

void ClickTab(QTabWidget* tabs, const QString& caption) {
  QTabBar* bar = tabs->tabBar();
  for (int i = 0; i < bar->count(); ++i)
    if (bar->tabText(i) == caption) QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
}

TEST(StationSerialNumbers, EachDeviceTakesTheNextNumberAndAFailedRunUsesItsNumberUp) {
  if (const std::string missing = station_flow::MissingDesktopTools(); !missing.empty())
    GTEST_SKIP() << missing << " not found (bash scripts/setup installs them)";
  std::vector<std::string> steps;
  const station_flow::FlowOptions options = FreshStation("serials", steps);
  std::error_code ignored;
  station_flow::FlowResult result;
  station_flow::Station station(options, result);
  ASSERT_TRUE(station.Prepare() && station.PrepareDesktop(true)) << Report(result, steps);
  const fs::path folder = station.StationFolder();
  ASSERT_TRUE(station.NumberTheDevices()) << Report(result, steps);
  ASSERT_TRUE(station.OpenAndScan()) << Report(result, steps);
  fwdesk::Tfrm_Main& form = station.Form();

  // Three devices, each a new chip in the socket.
  std::string build, navId;
  std::vector<uint32_t> handedOver;  // the CRC-32 of the patched copy each run was given
  for (int serial = 1; serial <= 3; ++serial) {
    SCOPED_TRACE("device " + std::to_string(serial));
    ASSERT_TRUE(station.InsertChip("chip" + std::to_string(serial))) << Report(result, steps);
    ASSERT_TRUE(station.SelectBuild(1)) << Report(result, steps);
    build = result.build;
    navId = form.Station().CurrentRecord()->nav_id;
    ASSERT_TRUE(station.Program()) << Report(result, steps);
    handedOver.push_back(common::Crc32(ReadAll(station.PatchedCopy())));
    const station_flow::VolmarRun volmar = station.AnswerVolmar();
    ASSERT_TRUE(volmar.ended) << Report(result, steps);
    EXPECT_EQ(volmar.boxes, 1) << "Volmar's success box only";
    station_flow::Verdict verdict;
    ASSERT_TRUE(station.AwaitVerdict(verdict)) << Report(result, steps);
    EXPECT_EQ(verdict.text,
              "Прошивка \"" + build + "\" запрограммирована, серийный номер " + std::to_string(serial) + ".");
    EXPECT_EQ(verdict.colour, station_flow::Verdict::Colour::Green);
    ASSERT_TRUE(station.RemoveChip()) << Report(result, steps);
    const std::vector<unsigned char> expected = {0, 0, 0, static_cast<unsigned char>(serial), station_flow::kEepromData[0],
                                                 station_flow::kEepromData[1], station_flow::kEepromData[2],
                                                 station_flow::kEepromData[3]};
    EXPECT_EQ(station_flow::EepromStart(station.Socket().EepromFile(), expected.size()), expected);
  }
  ASSERT_TRUE(result.failures.empty()) << Report(result, steps);

  // The production page lists the build's runs, newest first.
  ClickTab(form.tabs_Details, QStringLiteral("Производство"));
  const std::string pane = common::FromQString(form.txt_Production->toPlainText());
  const size_t third = pane.find("№3  годен"), second = pane.find("№2  годен"), first = pane.find("№1  годен");
  EXPECT_TRUE(third != std::string::npos && second != std::string::npos && first != std::string::npos &&
              third < second && second < first)
      << pane;

  // The database holds each run, completed, with the copy Volmar was given
  // and Volmar's own record of it.
  std::string error;
  auto store = fwdesk::OpenLocalProductionStore(folder / "firmware_db.dat", error);
  ASSERT_TRUE(store) << error;
  std::vector<fwdesk::ProgrammingRun> history = store->BuildHistory(navId, build);
  ASSERT_EQ(history.size(), 3u);
  for (int serial = 1; serial <= 3; ++serial) {
    SCOPED_TRACE("device " + std::to_string(serial));
    const fwdesk::ProgrammingRun& run = history[static_cast<size_t>(3 - serial)];
    EXPECT_EQ(run.outcome, fwdesk::RunOutcome::Good);
    EXPECT_EQ(run.fields.serialKey, fwdesk::SerialKeyOf(navId));
    EXPECT_EQ(run.fields.serial, serial);
    EXPECT_EQ(run.fields.buildCrc32, handedOver[static_cast<size_t>(serial - 1)]);
    const volmar::ProductionRecord record = volmar::FromJsonLine(run.volmarRecord);
    EXPECT_EQ(record.outcome, volmar::RunOutcome::Good);
    EXPECT_EQ(record.serial, static_cast<uint64_t>(serial));
  }
  store.reset();

  // The history as CSV, to a file named in the save dialog.
  const fs::path csv = options.work / "production-log.csv";
  std::string proposed;
  ASSERT_TRUE(station.SaveThroughDialog(form.btn_Export, csv, proposed)) << Report(result, steps);
  EXPECT_EQ(proposed, build + ".csv");
  const std::string text = ReadAll(csv);
  EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF")) << "no byte-order mark";
  EXPECT_TRUE(text.ends_with("\r\n")) << text;
  std::vector<std::vector<std::string>> rows = CsvRows(text.substr(std::min<size_t>(3, text.size())));
  ASSERT_EQ(rows.size(), 4u) << text;  // the header and three runs
  for (const auto& row : rows) EXPECT_EQ(row.size(), rows[0].size()) << text;
  const auto column = std::find(rows[0].begin(), rows[0].end(), "Серийный номер") - rows[0].begin();
  std::vector<std::string> serials;
  for (size_t i = 1; i < rows.size(); ++i)
    serials.push_back(static_cast<size_t>(column) < rows[i].size() ? rows[i][static_cast<size_t>(column)] : "");
  EXPECT_EQ(serials, (std::vector<std::string>{"3", "2", "1"})) << text;

  // A fourth device on a board that does not answer.
  ASSERT_TRUE(station.InsertChip("chip4", "silent")) << Report(result, steps);
  ASSERT_TRUE(station.SelectBuild(1) && station.Program()) << Report(result, steps);
  const station_flow::VolmarRun volmar = station.AnswerVolmar();
  ASSERT_TRUE(volmar.ended) << Report(result, steps);
  station_flow::Verdict verdict;
  ASSERT_TRUE(station.AwaitVerdict(verdict)) << Report(result, steps);
  EXPECT_EQ(verdict.colour, station_flow::Verdict::Colour::Red);
  const std::string heading = "Программирование прошивки \"" + build + "\" не удалось, серийный номер 4.\n";
  ASSERT_TRUE(verdict.text.starts_with(heading)) << verdict.text;
  const std::string volmarSaid = verdict.text.substr(heading.size());
  station.Close();
  EXPECT_TRUE(station.RemoveChip());
  EXPECT_TRUE(result.failures.empty()) << Report(result, steps);

  store = fwdesk::OpenLocalProductionStore(folder / "firmware_db.dat", error);
  ASSERT_TRUE(store) << error;
  history = store->BuildHistory(navId, build);
  ASSERT_EQ(history.size(), 4u);
  const fwdesk::ProgrammingRun& failed = history[0];
  EXPECT_EQ(failed.outcome, fwdesk::RunOutcome::Failed);
  EXPECT_EQ(failed.fields.serial, 4);
  const volmar::ProductionRecord record = volmar::FromJsonLine(failed.volmarRecord);
  EXPECT_EQ(record.outcome, volmar::RunOutcome::Failed);
  EXPECT_EQ(record.serial, 4u);
  EXPECT_FALSE(record.error.empty());
  EXPECT_EQ(volmarSaid, record.error);
  EXPECT_EQ(failed.error, record.error);
  EXPECT_EQ(store->PeekSerial(fwdesk::SerialKeyOf(navId)), 5) << "a number handed out is never handed out again";
  EXPECT_EQ(ReadAll(folder / "serial.hex"), station_flow::kEepromImage) << "the station's EEPROM image was changed";
  if (!HasFailure()) fs::remove_all(options.work, ignored);
}

// A station of four sockets through the real windows: the sockets are set
// in the station settings form, one press of "Программировать" programs the
// build into four boards at once, each chip with a serial number of its own;
// the board of socket 3 falls silent while Volmar writes the Flash, so that
// socket alone fails and says why; "Повторить" programs it with the next
// number once its board answers again. Every socket's run is stored as a
// device of its own, with its socket.
TEST(StationSockets, FourSocketsOneFailsAloneAndIsRetriedWithTheNextNumber) {
  if (const std::string missing = station_flow::MissingDesktopTools(); !missing.empty())
    GTEST_SKIP() << missing << " not found (bash scripts/setup installs them)";
  std::vector<std::string> steps;
  station_flow::FlowOptions options = FreshStation("sockets", steps);
  options.shots = options.work / "screenshots";
  options.sockets = 4;
  options.faultySocket = 3;
  // Silent after the replies of the sequence's start, in the Flash's programming.
  options.boardFault = "silent-after=400";
  std::error_code ignored;
  const station_flow::FlowResult result = station_flow::Play(options);
  ASSERT_TRUE(result.Passed()) << "in " << options.work << Report(result, steps);
  for (const char* shot : {"4-sockets-running.png", "4-sockets-done.png", "5-sockets-retried-done.png"})
    EXPECT_TRUE(fs::exists(options.shots / shot)) << shot;

  std::string error;
  auto store = fwdesk::OpenLocalProductionStore(result.station / "firmware_db.dat", error);
  ASSERT_TRUE(store) << error;
  const std::vector<fwdesk::ProgrammingRun> runs = AllRuns(*store);
  ASSERT_EQ(runs.size(), 5u);
  std::map<int64_t, std::pair<int, fwdesk::RunOutcome>> bySerial;  // serial: socket, outcome
  for (const fwdesk::ProgrammingRun& run : runs) {
    ASSERT_TRUE(run.fields.serial);
    bySerial[*run.fields.serial] = {run.fields.socket, run.outcome};
  }
  using Outcome = fwdesk::RunOutcome;
  EXPECT_EQ(bySerial, (std::map<int64_t, std::pair<int, Outcome>>{{1, {1, Outcome::Good}},
                                                                  {2, {2, Outcome::Good}},
                                                                  {3, {3, Outcome::Failed}},
                                                                  {4, {4, Outcome::Good}},
                                                                  {5, {3, Outcome::Good}}}));
  if (!HasFailure()) fs::remove_all(options.work, ignored);
}

// Closing the station while its sockets run asks first; on "Да" every
// socket's Volmar is stopped before the station goes, and each run is stored
// as a failed device (none is left 'running').
TEST(StationSockets, ExitWhileTheSocketsRunAsksThenStopsEveryRun) {
  if (const std::string missing = station_flow::MissingDesktopTools(); !missing.empty())
    GTEST_SKIP() << missing << " not found (bash scripts/setup installs them)";
  std::vector<std::string> steps;
  const station_flow::FlowOptions options = FreshStation("exit", steps);
  std::error_code ignored;
  station_flow::FlowResult result;
  station_flow::Station station(options, result);
  // The chips' own write cycles alone keep each run at work for seconds.
  ASSERT_TRUE(station.Prepare() && station.PrepareDesktop(true) && station.InsertChips(2) &&
              station.OpenAndScan() && station.SetSockets() && station.SelectBuild(0) && station.Program())
      << Report(result, steps);
  const fs::path folder = station.StationFolder();
  std::string question;
  EXPECT_TRUE(station.ExitWhileSocketsRun(question)) << Report(result, steps);
  EXPECT_EQ(question, "Гнёзда станции ещё программируются. Прервать программирование и выйти?");
  EXPECT_TRUE(station.RemoveChips());
  EXPECT_TRUE(result.failures.empty()) << Report(result, steps);

  std::string error;
  auto store = fwdesk::OpenLocalProductionStore(folder / "firmware_db.dat", error);
  ASSERT_TRUE(store) << error;
  const std::vector<fwdesk::ProgrammingRun> runs = AllRuns(*store);
  ASSERT_EQ(runs.size(), 2u);
  for (const fwdesk::ProgrammingRun& run : runs) EXPECT_EQ(run.outcome, fwdesk::RunOutcome::Failed);
  if (!HasFailure()) fs::remove_all(options.work, ignored);
}

}  // namespace
