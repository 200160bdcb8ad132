// The main window on a temporary profile and in a temporary current
// directory, with the simulated board on a pseudo-terminal behind COM7, a
// scripted Ui and scripted dialogs, and every wait scaled down.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boardsim/board.h"
#include "boardsim/simulator.h"
#include "common/testing/test_image.h"
#include "volmar/chips/catalogue.h"
#include "volmar/forms/main_window_core.h"
#include "volmar/core/delay.h"
#include "volmar/core/testing/scripted_ui.h"
#include "volmar/images/hex_file.h"
#include "volmar/link/board_protocol.h"
#include "volmar/link/port_names.h"
#include "volmar/link/self_program.h"
#include "volmar/link/serial_link.h"
#include "volmar/link/tests/board_fixture.h"
#include "volmar/texts/texts.h"

namespace volmar::testing {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline int Index(const std::string& name) {
  const int index = IndexOfName(name);
  if (index < 0) throw std::runtime_error("no chip " + name);
  return index;
}

using common::testing::TestImage;

inline bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The window's dialogs as a test scripts them: Board Settings answers with
// `boardAnswer` and `boardPorts` and keeps the profile it was given, the
// Lock/Fuse dialog runs `lockFuse` when set, the firmware update's settings
// answer `selfProgramAnswer`, every other dialog counts as cancelled; all
// calls are counted.
class ScriptedDialogs : public MainDialogs, public SelfProgramDialogs {
 public:
  int selfProgramShown = 0;
  bool selfProgramAnswer = false;  // "Update" at normal speed when true
  // What the operator does in the Lock/Fuse dialog the window opens.
  std::function<void(const DeviceRecord&, LockFuseState&)> lockFuse;
  std::optional<LinkSettings> boardAnswer;
  std::vector<PortAssignment> boardPorts;  // handed back with boardAnswer
  std::vector<fs::path> boardProfiles;     // the profile of each Board Settings
  std::optional<AdvancedDelays> advancedAnswer;
  std::optional<Language> languageAnswer;  // Select Language: OK on this language
  // Edits the project as the operator would and says whether OK was pressed.
  std::function<bool(CProject&, int kind)> projectSettings;
  int boardSettingsShown = 0;
  int lockFuseShown = 0;
  BoardProtocol* board = nullptr;  // the board the last Lock/Fuse or Project Settings dialog got
  std::vector<AdvancedDelays> advancedShown;
  std::vector<fs::path> documents;

  std::optional<BoardSettingsChoice> BoardSettings(const LinkSettings&, const fs::path& profile) override {
    ++boardSettingsShown;
    boardProfiles.push_back(profile);
    if (!boardAnswer) return std::nullopt;
    return BoardSettingsChoice{*boardAnswer, boardPorts};
  }
  std::optional<AdvancedDelays> AdvancedBoardSettings(const AdvancedDelays& current) override {
    advancedShown.push_back(current);
    return advancedAnswer;
  }
  bool ProjectSettings(BoardProtocol& given, CProject& project, int kind) override {
    board = &given;
    return projectSettings && projectSettings(project, kind);
  }
  std::optional<Language> ChooseLanguage(Language) override { return languageAnswer; }
  void LockFuseBits(BoardProtocol& given, const DeviceRecord& device, LockFuseState& state) override {
    ++lockFuseShown;
    board = &given;
    if (lockFuse) lockFuse(device, state);
  }
  void About() override {}
  void OpenDocument(const fs::path& path) override { documents.push_back(path); }
  bool ShowSelfProgramSettings(CSelfProgramSettings& settings) override {
    ++selfProgramShown;
    settings.normalSpeed = true;
    return selfProgramAnswer;
  }
};

class WindowTest : public SimulatedBoardTest {
 protected:
  static constexpr int kPort = 7;

  WindowTest() : SimulatedBoardTest(delay_, kPort) {}

  void SetUp() override {
    SimulatedBoardTest::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = fs::temp_directory_path() / ("volmar-cmdtests-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    previousCwd_ = fs::current_path();
    fs::current_path(dir_);
    profile_ = dir_ / "volmar.INI";
    WriteProfile("[Connect]\r\nCOM=7\r\nHighSpeed=1\r\n");
    // The production log and the counters of the test's runs stay in its
    // folder.
    if (const char* state = std::getenv("XDG_STATE_HOME")) previousState_ = state;
    ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
  }

  void TearDown() override {
    if (window_) window_->Shutdown();
    window_.reset();
    SimulatedBoardTest::TearDown();
    SetLanguage(Language::English);
    if (previousState_) ::setenv("XDG_STATE_HOME", previousState_->c_str(), 1);
    else ::unsetenv("XDG_STATE_HOME");
    fs::current_path(previousCwd_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void WriteProfile(const std::string& text) { WriteFile(profile_, text); }

  void StartBoard(const std::string& chip, const std::string& fault = "") {
    boardsim::Options options;
    options.wire = boardsim::Wire::Instant;
    options.chip = chip;
    options.fault = fault;
    StartBoard(options);
  }
  // A board with more options (its loader running, ...).
  void StartBoard(boardsim::Options options) {
    options.timing = boardsim::Timing::Lenient;  // the waits are scaled down
    delay_ = ScaledDelay{0.01, ReplyTimeoutFor(options.fault)};
    ASSERT_TRUE(StartSimulator(options));
  }

  // The window's start with this command line (as the launcher builds it).
  void Open(const std::string& commandLine = "volmar") {
    settings_ = std::make_unique<AppSettings>(profile_);
    window_ = std::make_unique<CQB1Dlg>(ui_, *settings_, &dialogs_);
    window_->Initialise(commandLine);
  }

  CQB1Dlg& W() { return *window_; }

  // The operator picks the chip in the selectors.
  void Select(const std::string& chip) {
    const Selection s = SelectionFromIndex(Index(chip));
    W().OnFamilyChanged(s.family);
    W().OnDevicePositionChanged(s.position);
    ASSERT_EQ(W().GetSelectedDevice(), Index(chip));
  }

  // An image file in the test directory: Intel HEX for .hex names (any
  // case), raw otherwise.
  std::string WriteImage(const std::string& name, const Bytes& bytes) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    const bool hex = lower.size() > 4 && lower.substr(lower.size() - 4) == ".hex";
    WriteFile(dir_ / name, hex ? FormatIntelHex(bytes) : std::string(bytes.begin(), bytes.end()));
    return (dir_ / name).string();
  }

  void LoadFlash(const Bytes& bytes) {
    ASSERT_TRUE(W().FlashBuffer().LoadFile(WriteImage("flash.bin", bytes)));
    ASSERT_EQ(W().FlashBuffer().Size(), static_cast<int>(bytes.size()));
  }
  void LoadEeprom(const Bytes& bytes) {
    ASSERT_TRUE(W().EepromBuffer().LoadFile(WriteImage("eeprom.bin", bytes)));
    ASSERT_EQ(W().EepromBuffer().Size(), static_cast<int>(bytes.size()));
  }

  static Bytes BufferBytes(const CMemoryBuffer& buffer) {
    return Bytes(buffer.Bytes().begin(), buffer.Bytes().end());
  }

  Bytes ChipFlash(size_t from, size_t count) {
    auto lock = sim->Lock();
    const auto& flash = sim->chip().FlashMemory();
    return Bytes(flash.begin() + static_cast<long>(from), flash.begin() + static_cast<long>(from + count));
  }
  Bytes ChipEeprom(size_t from, size_t count) {
    auto lock = sim->Lock();
    const auto& eeprom = sim->chip().EepromMemory();
    return Bytes(eeprom.begin() + static_cast<long>(from), eeprom.begin() + static_cast<long>(from + count));
  }
  void SetChipFlash(const Bytes& bytes) {
    auto lock = sim->Lock();
    std::copy(bytes.begin(), bytes.end(), sim->chip().FlashMemory().begin());
  }
  void SetChipEeprom(const Bytes& bytes) {
    auto lock = sim->Lock();
    std::copy(bytes.begin(), bytes.end(), sim->chip().EepromMemory().begin());
  }
  bool ChipFlashBlank() {
    auto lock = sim->Lock();
    const auto& flash = sim->chip().FlashMemory();
    return std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; });
  }

  // A project file for the start-up tests: the chip, the images and the
  // automatic sequence's keys ("AutoFlashProgram=1" ...), one a line.
  std::string WriteProject(const std::string& name, const std::string& chip, const std::string& flash,
                           const std::string& eeprom, const std::vector<std::string>& autoKeys) {
    std::string text = "[Files]\r\nFlash=" + flash + "\r\nEeprom=" + eeprom + "\r\n";
    text += "[Settings]\r\nResetStrobeLength=20\r\n";
    text += "[AutoProgram]\r\n";
    for (const auto& key : autoKeys) text += key + "\r\n";
    text += "[Device]\r\nDeviceNo=" + std::to_string(DeviceNamed(chip).deviceNumber) + "\r\n";
    WriteFile(dir_ / name, text);
    return (dir_ / name).string();
  }

  fs::path dir_;
  fs::path profile_;
  fs::path previousCwd_;
  std::optional<std::string> previousState_;
  ScaledDelay delay_{0.01, SerialLink::kIoTimeout};
  ScriptedUi ui_;
  ScriptedDialogs dialogs_;
  std::unique_ptr<AppSettings> settings_;
  std::unique_ptr<CQB1Dlg> window_;
};

}  // namespace volmar::testing
