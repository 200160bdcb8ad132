// What the production records and the serial-number counter add to one
// automatic sequence.
//
// Each iteration runs, one after the other:
//  - the whole sequence as an operator gets it: a fresh `volmar PROJECT
//    -quietautoprogram` process against a boardsim process serving an
//    ATmega8 on a pseudo-terminal (started once, before the timed loop: the
//    board stays connected from one device to the next). The project
//    programs and verifies the EEPROM, whose serial number comes from the
//    project's counter, and the Flash. Timed from the spawn to the process's end.
//  - the production work of such a sequence alone, in this process, with
//    the calls the sequence makes: the record begun (SHA-256 of the
//    project), the log prepared, the counter opened, a number reserved,
//    the CRC-32 of both images, the number committed, the record appended.
//    Its state folder lies beside the sequence's, on the same file system,
//    so the fsyncs cost the same.
//
// Counters: sequence_ms and production_ms (wall-clock means per iteration),
// production_to_sequence, their ratio (the goal is below 0.01), and where
// the production time goes: counter_ms (Open, Reserve, Commit), record_ms
// (the project's SHA-256, the images' CRC-32) and log_ms (Prepare, Append).
// The benchmark's own time is the sequence's. The Flash image is a small
// program of 1000 bytes: the shorter the sequence, the larger the share.
// A sequence takes seconds (the board's write cycles and the sequence's own
// pauses), so the iterations are few.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/outside_file.h"
#include "common/testing/child_process.h"
#include "common/testing/test_image.h"
#include "volmar/chips/catalogue.h"
#include "volmar/images/hex_file.h"
#include "volmar/production/production_files.h"
#include "volmar/production/production_log.h"
#include "volmar/production/production_record.h"
#include "volmar/production/serial_counter.h"

namespace {

namespace fs = std::filesystem;
using namespace volmar;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kEepromBytes = 64;
constexpr int kCounterAddress = 3;  // the number's last byte, big-endian in bytes 0..3

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string ReadAll(const fs::path& path) { return common::ReadRegularFile(path).value_or(std::string()); }

using common::testing::TestImage;

// The exit status the moment the program ends (no polling interval in the
// time measured), or -1 when it did not end within `limit` (it is killed)
// or was ended by a signal.
int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (handle >= 0) {
    pollfd ended{handle, POLLIN, 0};
    const int ready = poll(&ended, 1, static_cast<int>(limit.count()));
    close(handle);
    if (ready <= 0) kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    if (ready <= 0) return -1;
  } else {
    const auto end = Clock::now() + limit;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A private home for one benchmark run: the programmer's profile naming the
// board's terminal, the project and its images, the board process, and the
// two state folders. Everything goes when it ends.
class Bench {
 public:
  explicit Bench(int flashBytes)
      : flash_(TestImage(flashBytes, 2463534242u)), eeprom_(TestImage(kEepromBytes, 88172645u)) {
    dir_ = fs::temp_directory_path() / ("volmar-bench-production-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config" / "volmar");
    fs::create_directories(dir_ / "job");
    fs::create_directories(dir_ / "state");
    fs::create_directories(dir_ / "alone");
    // The serial number starts at 0x20 in the image; the counter takes over from there.
    eeprom_[0] = eeprom_[1] = eeprom_[2] = 0x00;
    eeprom_[3] = 0x20;
    project_ = dir_ / "job" / "bench job.qb2";
    const DeviceRecord& chip = Devices()[static_cast<size_t>(IndexOfName("ATmega8"))];
    common::WriteFileReplacing(dir_ / "job" / "image.hex", FormatIntelHex(flash_));
    common::WriteFileReplacing(dir_ / "job" / "data.hex", FormatIntelHex(eeprom_));
    common::WriteFileReplacing(project_, "[Files]\r\nFlash=" + (dir_ / "job" / "image.hex").string() +
                           "\r\nEeprom=" + (dir_ / "job" / "data.hex").string() +
                           "\r\n[Settings]\r\nResetStrobeLength=20\r\n[AutoProgram]\r\n"
                           "AutoFlashProgram=1\r\nAutoFlashVerify=1\r\n"
                           "AutoEepromProgram=1\r\nAutoEepromVerify=1\r\n"
                           "AutoIncrement=1\r\nAutoIncAddress=" +
                           std::to_string(kCounterAddress) +
                           "\r\n[Device]\r\nDeviceNo=" + std::to_string(chip.deviceNumber) + "\r\n");
  }

  ~Bench() {
    if (board_ > 0) {
      kill(board_, SIGTERM);
      WaitFor(board_, std::chrono::seconds(10));
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // Starts the board and names its terminal in the profile; an error text
  // when it did not come up.
  std::string StartBoard() {
    const fs::path out = dir_ / "boardsim.out";
    board_ = common::testing::StartChild({{BOARDSIM_PATH, "--chip", "ATmega8", "--link", (dir_ / "tty").string()},
                                          {}, dir_, out});
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (ReadAll(out).find("ready ") == std::string::npos) {
      if (Clock::now() > end) return "boardsim did not come up: " + ReadAll(out);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    common::WriteFileReplacing(dir_ / "config" / "volmar" / "volmar.INI",
             "[Connect]\r\nCOM=7\r\nHighSpeed=1\r\n[Ports]\r\nCOM7=" + (dir_ / "tty").string() + "\r\n");
    return {};
  }

  // One unattended sequence; its exit status (0: done).
  int RunSequence() {
    const pid_t pid = common::testing::StartChild(
        {{VOLMAR_PATH, project_.string(), "-quietautoprogram"},
         {"HOME=" + dir_.string(), "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
          "XDG_STATE_HOME=" + (dir_ / "state").string(), "DISPLAY", "WAYLAND_DISPLAY"},
         dir_ / "job",
         dir_ / "volmar.err"});
    return WaitFor(pid, std::chrono::seconds(60));
  }
  std::string SequenceErrors() const { return ReadAll(dir_ / "volmar.err"); }

  // Where the production work of one sequence goes, in milliseconds.
  struct Split {
    double counter = 0;  // Open, Reserve, Commit
    double record = 0;   // Begin (the project's SHA-256) and the images' CRC-32
    double log = 0;      // Prepare and Append
    double Total() const { return counter + record + log; }
  };

  // The production work of one sequence, in the order the sequence does it,
  // in a state folder of its own; each part's time is added to `split`.
  void ProductionAlone(Split& split) {
    const fs::path folder = dir_ / "alone" / "volmar";
    auto start = Clock::now();
    auto lap = [&start](double& into) {
      into += MsSince(start);
      start = Clock::now();
    };
    ProductionRecord record = ProductionRecord::Begin(project_);
    lap(split.record);
    const ProductionLog log(folder);
    log.Prepare();
    lap(split.log);
    SerialCounter counter = SerialCounter::Open(project_, CounterMemory::Eeprom, kCounterAddress, eeprom_,
                                                CounterOptions{folder, std::chrono::milliseconds(5000)});
    const std::uint64_t number = counter.Reserve();
    lap(split.counter);
    record.serial = number;
    record.AddStep("Program EEPROM", StepResult::Passed);
    record.AddImage("eeprom", (dir_ / "job" / "data.hex").string(), eeprom_);
    record.AddStep("Verify EEPROM", StepResult::Passed);
    record.AddStep("Program Flash", StepResult::Passed);
    record.AddImage("flash", (dir_ / "job" / "image.hex").string(), flash_);
    record.AddStep("Verify Flash", StepResult::Passed);
    lap(split.record);
    counter.Commit(number, SerialCounter::Outcome::Used);
    benchmark::DoNotOptimize(counter.Peek());
    lap(split.counter);
    record.chip = "ATmega8";
    record.port = 7;
    record.portDevice = (dir_ / "tty").string();
    record.Finish(RunOutcome::Good);
    log.Append(record);
    lap(split.log);
  }

  // The records the sequences left in their production log.
  ProductionLog::Reading SequenceRecords(size_t count) const {
    return ProductionLog(dir_ / "state" / "volmar").ReadLast(count);
  }

 private:
  fs::path dir_;
  fs::path project_;
  Bytes flash_;
  Bytes eeprom_;
  pid_t board_ = -1;
};

void BM_ProductionShareOfSequence(benchmark::State& state) {
  Bench bench(static_cast<int>(state.range(0)));
  if (const std::string error = bench.StartBoard(); !error.empty()) return state.SkipWithError(error.c_str());
  // One of each before the clock runs: the programs' first start from the
  // disk and the first use of the state folders (their directories made).
  if (bench.RunSequence() != 0)
    return state.SkipWithError(("warm-up sequence failed: " + bench.SequenceErrors()).c_str());
  try {
    Bench::Split ignored;
    bench.ProductionAlone(ignored);
  } catch (const ProductionError& error) {
    return state.SkipWithError(error.what());
  }

  double sequenceMs = 0;
  Bench::Split production;
  for (auto _ : state) {
    const auto start = Clock::now();
    const int status = bench.RunSequence();
    const double sequence = MsSince(start);
    if (status != 0) {
      state.SkipWithError(
          ("sequence failed (exit " + std::to_string(status) + "): " + bench.SequenceErrors()).c_str());
      break;
    }
    try {
      bench.ProductionAlone(production);
    } catch (const ProductionError& error) {
      state.SkipWithError(error.what());
      break;
    }
    sequenceMs += sequence;
    state.SetIterationTime(sequence / 1000.0);
  }
  if (state.error_occurred()) return;

  // Every sequence measured did its production work: one good record each,
  // with consecutive numbers from the counter.
  const auto runs = static_cast<size_t>(state.iterations()) + 1;
  const auto reading = bench.SequenceRecords(runs + 1);
  bool numbered = reading.records.size() == runs;
  for (size_t i = 0; numbered && i < runs; ++i)
    numbered = reading.records[i].outcome == RunOutcome::Good && reading.records[i].serial == 0x20u + i;
  if (!numbered) return state.SkipWithError("the sequences did not leave one good, numbered record each");

  const double n = static_cast<double>(state.iterations());
  state.counters["sequence_ms"] = sequenceMs / n;
  state.counters["production_ms"] = production.Total() / n;
  state.counters["counter_ms"] = production.counter / n;
  state.counters["record_ms"] = production.record / n;
  state.counters["log_ms"] = production.log / n;
  state.counters["production_to_sequence"] = production.Total() / sequenceMs;
}
BENCHMARK(BM_ProductionShareOfSequence)
    ->ArgName("flash_bytes")
    ->Arg(1000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
