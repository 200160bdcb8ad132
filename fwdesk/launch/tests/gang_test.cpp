// The station's sockets with real programs: one Volmar per socket, each on a
// simulated board of its own (a pseudo-terminal in this process), the local
// database file for the records.
#include "fwdesk/launch/gang_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

#include "boardsim/simulator.h"
#include "common/ini_file.h"
#include "fwdesk/database/catalogue_tables.h"
#include "fwdesk/database/db_flashes.h"
#include "fwdesk/database/production_store.h"
#include "fwdesk/images/q47_flash_file.h"
#include "fwdesk/launch/launcher.h"
#include "fwdesk/launch/tests/test_station.h"
#include "fwdesk/station/testing/scripted_station_ui.h"

namespace fwdesk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kChip = "ATmega128";
constexpr int kSockets = 4;
constexpr auto kRunLimit = 600s;  // four sanitizer-built Volmars sharing two cores
// Every reply 40 ms late: a Flash of 4 KB then takes seconds to write.
constexpr const char* kSlowBoard = "slow=40";

// The EEPROM image: four bytes that take the device's serial number
// (big-endian, ending at address 3), then four bytes of the device's own data.
constexpr char kEepromImage[] = ":08000000FFFFFFFF5AA54701B5\r\n:00000001FF\r\n";

class AcceptingForms : public LauncherForms {
 public:
  bool EditParameters(const std::string&, CQ47FlashFile& image, ProgrammingPort& port) override {
    image.SetBasePort(7000);
    port = ProgrammingPort::Usb;
    return true;
  }
};

// A station of four sockets, each socket's board on a simulated ATmega128,
// whose project numbers each device in its EEPROM.
class GangTest : public ::testing::Test {
 protected:
  void SetUp() override {
    station = scratch.Path() / "station";
    fs::create_directories(station);
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_STATE_HOME"})
      setenv(variable, (scratch.Path() / variable).c_str(), 1);
    launchtest::WriteBuild(scratch.Path() / "builds" / "fw12.hex", 12);
    fs::create_symlink(VOLMAR_EXECUTABLE, station / "volmar");
    launchtest::WriteBytes(station / "serial.hex", kEepromImage);
    common::IniFile project = common::IniFile::Load(USB_TEMPLATE);
    project.WriteString("Files", "Eeprom", "serial.hex");
    for (const char* key : {"AutoEepromProgram", "AutoEepromVerify", "AutoIncrement"})
      project.WriteString("AutoProgram", key, "1");
    project.WriteString("AutoProgram", "AutoIncAddress", "3");
    launchtest::WriteBytes(station / "usb.qb2", project.Text());
    ASSERT_TRUE(CreateLocalDatabase(station / "firmware_db.dat"));
    std::string error;
    store = OpenLocalProductionStore(station / "firmware_db.dat", error);
    ASSERT_TRUE(store) << error;

    sockets.SetCount(kSockets);
    for (int socket = 1; socket <= kSockets; ++socket) {
      boardsim::Options options;
      options.chip = kChip;
      options.wire = boardsim::Wire::Instant;  // the runs' timing is the benchmark's business
      auto& board = boards[static_cast<size_t>(socket - 1)];
      board = std::make_unique<boardsim::Simulator>(options);
      ASSERT_TRUE(board->Start()) << board->Error();
      sockets.SetPort(socket, board->PortPath());
    }
    launcher = std::make_unique<Launcher>(ui, forms, station);
    launcher->SetStore(store.get());
  }

  void TearDown() override {
    launcher.reset();
    for (auto& board : boards)
      if (board) board->Stop();
  }

  boardsim::Simulator& Board(int socket) { return *boards[static_cast<size_t>(socket - 1)]; }
  const SocketState& Socket(int socket) { return launcher->Gang().Sockets()[static_cast<size_t>(socket - 1)]; }

  // Starts the build on every socket; the patched copy as it was handed over.
  void Start() {
    FlashRow row;
    row.nav_id = "Q47";
    row.flash_name = "fw12";
    row.flash_file = (scratch.Path() / "builds" / "fw12.hex").string();
    ASSERT_EQ(launcher->Launch(row, sockets).result, LaunchOutcome::Result::GangStarted) << Messages();
    ASSERT_TRUE(patched.ReadFile(station / "~fw12.hex")) << "the sockets share the patched copy";
  }

  // Polls as the window does until `done` holds or every run has ended.
  void PollUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + kRunLimit;
    while (!done() && launcher->Gang().Running() && std::chrono::steady_clock::now() < giveUp) {
      launcher->Gang().Poll();
      for (const SocketState& state : launcher->Gang().Sockets()) steps[state.socket].insert(state.step);
      std::this_thread::sleep_for(20ms);
    }
  }
  void AwaitEnd() {
    PollUntil([] { return false; });
    EXPECT_FALSE(launcher->Gang().Running()) << "the runs did not end in time";
  }
  bool Programming(int socket) { return Socket(socket).step == "Programming Flash"; }

  // The chip holds the patched build and the serial number `serial`.
  void ExpectProgrammed(int socket, int64_t serial) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    auto lock = Board(socket).Lock();
    const std::vector<uint8_t>& flash = Board(socket).chip().FlashMemory();
    ASSERT_GE(flash.size(), patched.image().size());
    EXPECT_TRUE(std::equal(patched.image().begin(), patched.image().end(), flash.begin()));
    const std::vector<uint8_t>& eeprom = Board(socket).chip().EepromMemory();
    EXPECT_EQ(std::vector<uint8_t>(eeprom.begin(), eeprom.begin() + 8),
              (std::vector<uint8_t>{0, 0, 0, static_cast<uint8_t>(serial), 0x5A, 0xA5, 0x47, 0x01}));
  }

  // The board was told to leave programming mode and the port was closed.
  void ExpectLeftAndFreed(int socket) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    const std::vector<uint8_t> host = Board(socket).HostBytes();
    EXPECT_NE(std::find(host.end() - std::min<ptrdiff_t>(static_cast<ptrdiff_t>(host.size()), 8), host.end(), 0x2D),
              host.end())
        << "no leave command among the last bytes Volmar sent";
    EXPECT_GE(Board(socket).HostCloses(), 1);
  }

  std::string Messages() const {
    std::string text;
    for (const auto& line : ui.MessageTexts()) text += line + "\n";
    return text;
  }

  launchtest::ScratchFolder scratch{"gang"};
  fs::path station;
  std::unique_ptr<ProductionStore> store;
  std::array<std::unique_ptr<boardsim::Simulator>, kSockets> boards;
  StationSockets sockets;
  testing::ScriptedStationUi ui;
  AcceptingForms forms;
  std::unique_ptr<Launcher> launcher;
  CQ47FlashFile patched;
  std::map<int, std::set<std::string>> steps;  // each socket's steps seen
};

// Four sockets program one build, each chip with a number of its own; the
// board of socket 3 falls silent mid-run: that socket fails alone and is
// recorded failed, and Retry programs it with a new number.
TEST_F(GangTest, FourSocketsEachWithItsOwnNumberAndASilentBoardFailsAlone) {
  // Socket 3's board answers each command late, so its Flash takes seconds
  // however fast the machine: time enough to see it there.
  ASSERT_TRUE(Board(3).SetFault(kSlowBoard));
  Start();
  PollUntil([&] { return Programming(3); });
  ASSERT_TRUE(Programming(3)) << Messages();
  ASSERT_TRUE(Board(3).SetFault("silent"));
  AwaitEnd();

  std::set<int64_t> numbers;
  for (int socket = 1; socket <= kSockets; ++socket) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    const SocketState& state = Socket(socket);
    ASSERT_TRUE(state.serial);
    numbers.insert(*state.serial);
    EXPECT_TRUE(steps[socket].count("Programming Flash")) << "the panel follows Volmar's steps";
    if (socket == 3) {
      EXPECT_EQ(state.phase, SocketPhase::Failed);
      EXPECT_FALSE(state.error.empty());
    } else {
      EXPECT_EQ(state.phase, SocketPhase::Good) << state.error;
      EXPECT_EQ(state.percent, 100);
      ExpectProgrammed(socket, *state.serial);
    }
  }
  EXPECT_EQ(numbers, (std::set<int64_t>{1, 2, 3, 4}));
  for (const char* name : {"~fw12.hex", "~fw12.qb2", "~socket1.log", "~socket3.json"})
    EXPECT_FALSE(fs::exists(station / name)) << name << " outlived the last run";

  std::vector<ProgrammingRun> history = store->BuildHistory("Q47", "fw12");
  ASSERT_EQ(history.size(), 4u);
  for (const ProgrammingRun& run : history) {
    EXPECT_EQ(run.fields.serial, Socket(run.fields.socket).serial);
    EXPECT_EQ(run.outcome, run.fields.socket == 3 ? RunOutcome::Failed : RunOutcome::Good);
  }

  ASSERT_TRUE(Board(3).SetFault(""));
  ASSERT_TRUE(launcher->Gang().Retry());
  EXPECT_EQ(Socket(1).phase, SocketPhase::Good) << "only the failed socket runs again";
  EXPECT_EQ(Socket(3).serial, 5);
  AwaitEnd();
  EXPECT_EQ(Socket(3).phase, SocketPhase::Good) << Socket(3).error;
  ExpectProgrammed(3, 5);
  EXPECT_EQ(store->BuildCounts("Q47", "fw12"), (RunCounts{4, 1, 0}));
  history = store->BuildHistory("Q47", "fw12");
  ASSERT_EQ(history.size(), 5u);
  EXPECT_EQ(history.front().fields.socket, 3);
  EXPECT_EQ(history.front().fields.serial, 5);
  EXPECT_TRUE(ui.messages.empty()) << Messages();
  EXPECT_TRUE(launcher->Close());
}

// Cancel mid-run: every Volmar leaves programming mode and frees its port;
// the next run then programs every socket.
TEST_F(GangTest, CancelLeavesEveryBoardOutOfProgrammingModeAndThePortsFree) {
  // Boards that answer each command late: every run is still writing its
  // Flash when the last one gets there, however the machine's load falls.
  for (int socket = 1; socket <= kSockets; ++socket) ASSERT_TRUE(Board(socket).SetFault(kSlowBoard));
  Start();
  PollUntil([&] {
    for (int socket = 1; socket <= kSockets; ++socket)
      if (!Programming(socket)) return false;
    return true;
  });
  launcher->Gang().Cancel();
  AwaitEnd();
  EXPECT_TRUE(launcher->Gang().Cancelled());
  for (int socket = 1; socket <= kSockets; ++socket) {
    EXPECT_EQ(Socket(socket).phase, SocketPhase::Failed);
    ExpectLeftAndFreed(socket);
  }
  EXPECT_EQ(store->BuildCounts("Q47", "fw12"), (RunCounts{0, kSockets, 0}));

  for (int socket = 1; socket <= kSockets; ++socket) ASSERT_TRUE(Board(socket).SetFault(""));
  ASSERT_TRUE(launcher->Gang().Retry());
  AwaitEnd();
  for (int socket = 1; socket <= kSockets; ++socket) {
    EXPECT_EQ(Socket(socket).phase, SocketPhase::Good) << Socket(socket).error;
    EXPECT_EQ(Socket(socket).serial, kSockets + socket);
  }
  EXPECT_TRUE(launcher->Close());
}

// A second press while the sockets work is refused; the runs go on.
TEST_F(GangTest, ProgrammingAgainWhileTheSocketsWorkIsRefused) {
  Start();
  FlashRow row;
  row.flash_name = "fw12";
  row.flash_file = (scratch.Path() / "builds" / "fw12.hex").string();
  EXPECT_EQ(launcher->Launch(row, sockets).result, LaunchOutcome::Result::Stopped);
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{kProgrammingBusy});
  EXPECT_TRUE(launcher->Gang().Running());
  launcher->Gang().Stop(kGangStopWait);
  EXPECT_FALSE(launcher->Gang().Running());
}

// A Volmar that cannot be started fails its socket with the reason, which
// the panel shows; nothing is left in the station folder.
TEST(GangStartTest, AVolmarThatCannotStartFailsItsSocketWithTheReason) {
  launchtest::ScratchFolder scratch("gang-start");
  testing::ScriptedStationUi ui;
  GangRun gang(ui, scratch.Path());
  GangJob job;
  job.program = scratch.Path() / "missing" / "volmar";
  job.buildName = "fw12";
  job.copyName = "~fw12.hex";
  job.projectName = "~fw12.qb2";
  StationSockets sockets;
  sockets.SetCount(2);
  sockets.SetPort(1, "/dev/ttyUSB0");
  sockets.SetPort(2, "/dev/ttyUSB1");
  ASSERT_TRUE(gang.Start(job, sockets));
  EXPECT_FALSE(gang.Running());
  for (const SocketState& state : gang.Sockets()) {
    EXPECT_EQ(state.phase, SocketPhase::Failed);
    EXPECT_EQ(state.error, "Не удалось запустить \"volmar\"!");
  }
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(launchtest::FileNames(scratch.Path()).empty());
  EXPECT_EQ(ControlsOf(gang).retry, true);
}

TEST(ProgressLineTest, OnlyVolmarsProgressLinesCount) {
  struct Case {
    const char* line;
    std::optional<ProgressLine> progress;
  } cases[] = {
      {"progress: 57% Programming Flash", ProgressLine{57, "Programming Flash"}},
      {"progress: 0% Reading EEPROM\r", ProgressLine{0, "Reading EEPROM"}},
      {"progress: 100% Verifying Flash", ProgressLine{100, "Verifying Flash"}},
      {"progress: 101% Programming Flash", std::nullopt},
      {"progress: -1% Programming Flash", std::nullopt},
      {"progress: 5%", std::nullopt},
      {"progress: % Programming Flash", std::nullopt},
      {"status: 57% Programming Flash", std::nullopt},
      {"Programming Flash", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseProgressLine(c.line), c.progress) << c.line;
}

// What a socket's tile shows in each phase of its run.
TEST(SocketViewTest, EachPhaseAsTheTileShowsIt) {
  using Shade = SocketView::Shade;
  const std::string cannotStart = "Не удалось запустить \"volmar\"!";
  struct Case {
    // the socket's state
    SocketPhase phase;
    std::string said;  // Volmar's last step
    int percent;
    std::optional<int64_t> serial;
    std::string error;
    // what its tile shows
    std::string step;
    bool showsProgress;
    std::string result;
    Shade shade;
  } cases[] = {
      {SocketPhase::Idle, "", 0, std::nullopt, "", "Не запущено", false, "", Shade::Plain},
      {SocketPhase::Running, kStartingStep, 0, std::nullopt, "", kStartingStep, true, "", Shade::Plain},
      {SocketPhase::Running, "Programming Flash", 57, 17, "", "Programming Flash", true, "№ 17", Shade::Plain},
      {SocketPhase::Good, "Verifying Eeprom", 100, 18, "", "Запрограммировано", false, "ГОТОВ № 18", Shade::Good},
      {SocketPhase::Failed, "Programming Flash", 3, 19, "Connection error", "Programming Flash", false,
       "ОШИБКА № 19", Shade::Failed},
      // Failed before Volmar said anything (it could not start), without a number.
      {SocketPhase::Failed, "", 0, std::nullopt, cannotStart, "Не запущено", false, "ОШИБКА", Shade::Failed},
  };
  for (const Case& c : cases) {
    SocketState state;
    state.socket = 3;
    state.port = "/dev/ttyUSB2";
    state.phase = c.phase;
    state.step = c.said;
    state.percent = c.percent;
    state.serial = c.serial;
    state.error = c.error;
    const SocketView view = ViewOf(state);
    SCOPED_TRACE(c.step);
    EXPECT_EQ(view.title, "Гнездо 3");
    EXPECT_EQ(view.port, "/dev/ttyUSB2");
    EXPECT_EQ(view.step, c.step);
    EXPECT_EQ(view.percent, c.phase == SocketPhase::Good ? 100 : c.percent);
    EXPECT_EQ(view.showsProgress, c.showsProgress);
    EXPECT_EQ(view.result, c.result);
    EXPECT_EQ(view.detail, c.phase == SocketPhase::Failed ? c.error : "");
    EXPECT_EQ(view.shade, c.shade);
  }
}

}  // namespace
}  // namespace fwdesk
