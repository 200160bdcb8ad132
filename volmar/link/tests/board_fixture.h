// A simulated board on a pseudo-terminal at COM3, the board protocol wired to
// a scripted Ui, and waits scaled down so that sequences run fast.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boardsim/board.h"
#include "boardsim/simulator.h"
#include "volmar/chips/catalogue.h"
#include "volmar/core/delay.h"
#include "volmar/core/testing/scripted_ui.h"
#include "volmar/link/board_protocol.h"
#include "volmar/link/port_names.h"
#include "volmar/link/self_program.h"
#include "volmar/link/serial_link.h"
#include "volmar/link/testing/simulated_board.h"

namespace volmar::testing {

// Scales every wait down like ScaledDelay and keeps the list of the nominal
// waits asked for, so a test can check the pacing of a sequence.
class TapeDelay : public Delay {
 public:
  // Time-outs are not scaled down: a busy machine can hold a thread up for
  // more than a second, and a reply that comes that late is still a reply.
  explicit TapeDelay(double factor) : scaled_(factor, SerialLink::kIoTimeout) {}
  void Wait(std::chrono::milliseconds ms) override {
    {
      std::lock_guard lock(mutex_);
      waits_.push_back(ms.count());
    }
    scaled_.Wait(ms);
  }
  std::chrono::milliseconds Timeout(std::chrono::milliseconds nominal) const override {
    return scaled_.Timeout(nominal);
  }
  std::vector<long long> Waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    waits_.clear();
  }

 private:
  ScaledDelay scaled_;
  mutable std::mutex mutex_;
  std::vector<long long> waits_;
};

// The scripted Ui with the Self-Program Settings dialog.
class LinkUi : public ScriptedUi, public SelfProgramDialogs {
 public:
  // nullopt = Cancel; true/false = Update at normal/reduced speed.
  std::optional<bool> speedChoice = true;
  std::vector<CSelfProgramSettings> dialogsShown;

  bool ShowSelfProgramSettings(CSelfProgramSettings& settings) override {
    dialogsShown.push_back(settings);
    if (!speedChoice) return false;
    settings.normalSpeed = *speedChoice;
    return true;
  }
};

inline boardsim::Options OnChip(const char* chip) {
  boardsim::Options options;
  options.wire = boardsim::Wire::Instant;
  options.chip = chip;
  return options;
}

// The one fixture of every test that talks to a simulated board in this
// process: a board behind a COM port (COM3 unless the test names another, or
// none with kNoPort), the test's own link and board protocol to reach it, and
// waits of the test's own. SetUp puts the waits in place; TearDown closes the
// link, stops the board and gives the port paths and waits back as they were
// (SimulatedBoard, which the benchmarks use alone).
class SimulatedBoardTest : public ::testing::Test, protected SimulatedBoard {
 protected:
  static constexpr int kPort = 3;

  // `delay` may be a member of the derived test: only its address is kept.
  explicit SimulatedBoardTest(Delay& delay, int port = kPort) : SimulatedBoard(delay, port) {}

  void SetUp() override { Install(); }
  void TearDown() override { Restore(); }

  // Starts a board with `options` behind the test's port; false (and a test
  // failure) when it cannot start.
  bool StartSimulator(const boardsim::Options& options) {
    std::string error;
    if (!Start(options, &error)) {
      ADD_FAILURE() << "boardsim: " << error;
      return false;
    }
    return true;
  }

  // The reply time-out for a board with `fault`. A board that answers, even
  // wrongly, gets the one the program gives a real board, so that a board
  // thread a loaded machine holds up is never taken for a fault. Only a fault
  // that stops the board's replies is waited out with a short one, to keep
  // its tests quick: the host meets that time-out whatever its length, and a
  // loaded machine can only make it come sooner, never turn a failure into a
  // success.
  static std::chrono::milliseconds ReplyTimeoutFor(const std::string& fault) {
    return boardsim::FaultsStopReplies(fault) ? kStoppedReplyTimeout : SerialLink::kIoTimeout;
  }
  static constexpr std::chrono::milliseconds kStoppedReplyTimeout{300};
};

class BoardTest : public SimulatedBoardTest {
 protected:
  BoardTest() : SimulatedBoardTest(delay) {}

  void SetUp() override {
    SimulatedBoardTest::SetUp();
    board.SetUi(&ui);
    settings.port = kPort;
    settings.baudCode = 0;
    settings.spiPeriod = 1;
    settings.resetStrobeLength = 50;
    settings.polling = false;
    board.SetSettings(settings);
  }

  // Starts a board with `options` (chip ATmega8 unless given) behind COM3.
  bool StartBoard(boardsim::Options options = OnChip("ATmega8")) {
    if (options.chip.empty()) options.chip = "ATmega8";
    return StartSimulator(options);
  }

  // Opens the port for a sequence that talks to the board on its own.
  bool Identify() { return board.Identify(kPort, true); }

  bool Connect(const char* chip) {
    board.SelectDevice(&DeviceNamed(chip));
    board.SetSettings(settings);
    return board.Connect(settings.port, settings.baudCode);
  }

  // The host's bytes once the board has taken at least `count` of them (it
  // reads them on its own thread, the last ones maybe after the port closed).
  std::vector<uint8_t> HostBytes(size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    auto bytes = sim->HostBytes();
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      bytes = sim->HostBytes();
    }
    return bytes;
  }

  // Everything the host sent since the board started is exactly `expected`.
  void ExpectWire(const std::vector<uint8_t>& expected) const {
    EXPECT_EQ(HostBytes(expected.size()), expected);
  }

  static std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
  }

  bool Shown(const std::string& text) const {
    const auto texts = ui.MessageTexts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  TapeDelay delay{0.02};
  LinkUi ui;
  ConnectionSettings settings;
};

}  // namespace volmar::testing
