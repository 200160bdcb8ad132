// A simulated board with one chip on a pseudo-terminal, the board protocol
// wired to a scripted Ui, and waits scaled down: chip operations run end to end
// through the host's own serial code and land in the simulated chip.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/testing/test_image.h"
#include "volmar/chips/catalogue.h"
#include "volmar/core/delay.h"
#include "volmar/core/testing/scripted_ui.h"
#include "volmar/devices/memory_ops.h"
#include "volmar/devices/operation_settings.h"
#include "volmar/images/memory_buffer.h"
#include "volmar/link/board_protocol.h"
#include "volmar/link/port_names.h"
#include "volmar/link/serial_link.h"
#include "volmar/link/tests/board_fixture.h"

namespace volmar::testing {

using common::testing::TestImage;

// Index of the first occurrence of `needle` in `haystack`, or -1.
inline long long Find(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle,
                      size_t from = 0) {
  if (needle.empty() || haystack.size() < needle.size()) return -1;
  auto it = std::search(haystack.begin() + static_cast<long long>(from), haystack.end(),
                        needle.begin(), needle.end());
  return it == haystack.end() ? -1 : it - haystack.begin();
}

inline int Count(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
  int count = 0;
  for (long long at = Find(haystack, needle); at >= 0;
       at = Find(haystack, needle, static_cast<size_t>(at) + 1)) {
    ++count;
  }
  return count;
}

class ChipOpsTest : public SimulatedBoardTest {
 protected:
  static constexpr int kPort = 7;

  ChipOpsTest() : SimulatedBoardTest(delay_, kPort) {}

  void SetUp() override {
    SimulatedBoardTest::SetUp();
    settings_.port = kPort;
    settings_.baudCode = 1;
    settings_.resetStrobeLength = 20;
    board.SetUi(&ui_);
  }

  void StartBoard(const std::string& chip, const std::string& fault = "") {
    boardsim::Options options;
    options.wire = boardsim::Wire::Instant;
    options.chip = chip;
    options.fault = fault;
    options.timing = timing_;
    delay_ = ScaledDelay{0.01, ReplyTimeoutFor(fault)};
    ASSERT_TRUE(StartSimulator(options));
  }

  // The host's waits in full and the chip's busy periods on the clock, as on
  // a bench (call before StartBoard).
  void KeepRealTime() {
    SetCurrentDelay(&realDelay_);
    timing_ = boardsim::Timing::Strict;
  }

  boardsim::Chip& SimChip() { return sim->chip(); }

  bool Connect(const DeviceRecord& device, int baudCode) {
    ConnectionSettings connection = ConnectionOf(settings_);
    connection.baudCode = baudCode;
    return board.Connect(device, connection);
  }

  ChipCommandContext Context(const DeviceRecord& device) {
    return ChipCommandContext{board, ui_, device, settings_, [this](int index) { selected_.push_back(index); }};
  }

  std::unique_ptr<CMemoryBuffer> Buffer(BufferKind kind, std::vector<uint8_t> bytes) {
    auto buffer = std::make_unique<CMemoryBuffer>(kind, ui_);
    buffer->SetBytes(std::move(bytes), MarkLoaded);
    return buffer;
  }

  // One connection around one operation, as the commands run it. DataFlash
  // programming connects at 19200.
  template <class Op>
  int RunConnected(const DeviceRecord& device, Op& operation, int baudCode) {
    if (!Connect(device, baudCode)) return -100;
    const int result = ui_.RunOperation(operation);
    leaveOk_ = board.Leave();
    return result;
  }

  int Program(const DeviceRecord& device, CMemoryBuffer& buffer, bool flash, int baudCode = -1) {
    QB1ProgramData op(ui_, device, settings_, link);
    op.buffer = &buffer;
    op.isFlash = flash;
    op.dataCommand = flash ? cmd::kWriteFlash : cmd::kWriteEeprom;
    op.chipMemorySize = ChipMemorySize(device, flash);
    if (baudCode < 0) baudCode = device.family == kFamilyAT45 ? 0 : settings_.baudCode;
    const int result = RunConnected(device, op, baudCode);
    lastCancelled_ = op.CancelledByUser();
    return result;
  }

  int Read(const DeviceRecord& device, CMemoryBuffer& buffer, bool flash, int baudCode = -1) {
    QB1ReadData op(ui_, device, settings_, link);
    op.buffer = &buffer;
    op.isFlash = flash;
    op.dataCommand = flash ? cmd::kReadFlash : cmd::kReadEeprom;
    op.chipMemorySize = ChipMemorySize(device, flash);
    const int result = RunConnected(device, op, baudCode < 0 ? settings_.baudCode : baudCode);
    lastCancelled_ = op.CancelledByUser();
    return result;
  }

  struct VerifyResult {
    int result;
    bool allEqual;
    int firstMismatch;
  };
  VerifyResult Verify(const DeviceRecord& device, CMemoryBuffer& buffer, bool flash) {
    QB1VerifyData op(ui_, device, settings_, link);
    op.buffer = &buffer;
    op.isFlash = flash;
    op.dataCommand = flash ? cmd::kReadFlash : cmd::kReadEeprom;
    op.chipMemorySize = ChipMemorySize(device, flash);
    const int result = RunConnected(device, op, settings_.baudCode);
    return {result, op.allEqual, op.firstMismatch};
  }

  int BlankCheck(const DeviceRecord& device) {
    QB1BlankCheck op(ui_, device, settings_, link);
    return RunConnected(device, op, settings_.baudCode);
  }

  ScaledDelay delay_{0.01, SerialLink::kIoTimeout};
  RealDelay realDelay_;
  // The waits are scaled down by default, so the chip counts busy time in
  // polls instead of keeping it on the clock.
  boardsim::Timing timing_ = boardsim::Timing::Lenient;
  ScriptedUi ui_;
  OperationSettings settings_;
  std::vector<int> selected_;
  bool leaveOk_ = false;
  bool lastCancelled_ = false;
};

}  // namespace volmar::testing
