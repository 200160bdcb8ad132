// Host time of programming and verifying a whole Flash through the simulated
// board, beside the time the sequences must wait anyway (page delays, board
// delays, busy polls). The waits are recorded, not slept, so the wall time
// measured is the host's own work plus the simulated board's; the host's part
// has to stay a small fraction of the required waits.
//
// Counters per chip: op_cpu_ms_per_KB (processor time of the operations'
// worker threads alone: the host's own work) and op_cpu_to_wait, host_ms_per_KB (wall time of program + verify per KB,
// which includes the pseudo-terminal's latency and the simulated board),
// cpu_ms_per_KB (processor time of the whole process, host and simulated
// board together, per KB), wait_ms_per_KB (sum of the required waits per KB),
// and host_to_wait and cpu_to_wait (the ratios).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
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
#include "volmar/link/testing/simulated_board.h"

namespace {

using namespace volmar;

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

constexpr int kPort = 9;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// An operation that adds its worker thread's processor time to `cpu`.
template <class Op>
class Timed : public Op {
 public:
  Timed(double& cpu, Ui& ui, const DeviceRecord& device, const OperationSettings& settings,
        SerialLink& link)
      : Op(ui, device, settings, link), cpu_(cpu) {}
  int Run() override {
    const double start = ThreadCpuSeconds();
    const int result = Op::Run();
    cpu_ += ThreadCpuSeconds() - start;
    return result;
  }

 private:
  double& cpu_;
};

using common::testing::TestImage;

void ProgramAndVerify(benchmark::State& state, const char* chip) {
  const int index = IndexOfName(chip);
  if (index < 0) {
    state.SkipWithError("chip not in the catalogue");
    return;
  }
  const DeviceRecord& device = Devices()[static_cast<size_t>(index)];
  boardsim::Options options;
  options.chip = chip;
  // The waits are recorded, not slept: the chip counts busy time in polls.
  options.timing = boardsim::Timing::Lenient;
  options.wire = boardsim::Wire::Instant;
  RecordingDelay delay;
  testing::ScriptedUi ui;
  // Gives back at the end what it changed.
  testing::SimulatedBoard simulated(delay, kPort);
  simulated.Install();
  if (std::string error; !simulated.Start(options, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  BoardProtocol& board = simulated.board;
  SerialLink& link = simulated.link;
  board.SetUi(&ui);
  OperationSettings settings;
  settings.port = kPort;
  settings.baudCode = 2;
  settings.resetStrobeLength = 20;
  ConnectionSettings connection = ConnectionOf(settings);
  const bool dataFlash = device.family == kFamilyAT45;

  CMemoryBuffer buffer(BufferKind::Flash, ui);
  buffer.SetBytes(TestImage(device.flashSize), MarkLoaded);

  double hostSeconds = 0;
  double cpuSeconds = 0;
  double operationCpuSeconds = 0;
  long long waitedMs = 0;
  for (auto _ : state) {
    delay.Reset();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();

    connection.baudCode = dataFlash ? 0 : settings.baudCode;
    if (!board.Connect(device, connection)) {
      state.SkipWithError("connect failed");
      break;
    }
    Timed<QB1ProgramData> program(operationCpuSeconds, ui, device, settings, link);
    program.buffer = &buffer;
    program.isFlash = true;
    program.dataCommand = cmd::kWriteFlash;
    program.chipMemorySize = device.flashSize;
    const int programmed = ui.RunOperation(program);
    board.Leave();

    connection.baudCode = settings.baudCode;
    if (!board.Connect(device, connection)) {
      state.SkipWithError("connect failed");
      break;
    }
    Timed<QB1VerifyData> verify(operationCpuSeconds, ui, device, settings, link);
    verify.buffer = &buffer;
    verify.isFlash = true;
    verify.dataCommand = cmd::kReadFlash;
    verify.chipMemorySize = device.flashSize;
    const int verified = ui.RunOperation(verify);
    board.Leave();

    const auto end = std::chrono::steady_clock::now();
    if (programmed != kResultSuccess || verified != kResultSuccess || !verify.allEqual) {
      state.SkipWithError("program or verify failed");
      break;
    }
    hostSeconds += std::chrono::duration<double>(end - start).count();
    cpuSeconds += ProcessCpuSeconds() - cpuStart;
    waitedMs += delay.TotalMs();
  }

  const double kb = device.flashSize / 1024.0 * static_cast<double>(state.iterations());
  if (kb > 0 && waitedMs > 0) {
    const double hostMsPerKb = hostSeconds * 1000.0 / kb;
    const double waitMsPerKb = static_cast<double>(waitedMs) / kb;
    state.counters["host_ms_per_KB"] = hostMsPerKb;
    state.counters["wait_ms_per_KB"] = waitMsPerKb;
    const double cpuMsPerKb = cpuSeconds * 1000.0 / kb;
    const double operationCpuMsPerKb = operationCpuSeconds * 1000.0 / kb;
    state.counters["op_cpu_ms_per_KB"] = operationCpuMsPerKb;
    state.counters["op_cpu_to_wait"] = operationCpuMsPerKb / waitMsPerKb;
    state.counters["host_to_wait"] = hostMsPerKb / waitMsPerKb;
    state.counters["cpu_ms_per_KB"] = cpuMsPerKb;
    state.counters["cpu_to_wait"] = cpuMsPerKb / waitMsPerKb;
    std::printf(
        "%s: required waits %.3f ms/KB; operations' own cpu %.3f ms/KB (%.3f of the waits); "
        "wall %.3f ms/KB (%.3f); whole process cpu with the simulated board %.3f ms/KB (%.3f)\n",
        chip, waitMsPerKb, operationCpuMsPerKb, operationCpuMsPerKb / waitMsPerKb, hostMsPerKb,
        hostMsPerKb / waitMsPerKb, cpuMsPerKb, cpuMsPerKb / waitMsPerKb);
  }
}

void BM_ProgramVerifyAtmega256(benchmark::State& state) { ProgramAndVerify(state, "ATmega256x"); }
BENCHMARK(BM_ProgramVerifyAtmega256)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProgramVerifyAt45db642(benchmark::State& state) { ProgramAndVerify(state, "AT45DB642D"); }
BENCHMARK(BM_ProgramVerifyAt45db642)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
