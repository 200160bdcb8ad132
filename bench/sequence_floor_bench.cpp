// Wall time of one full automatic sequence (erase, EEPROM, Flash, each
// programmed and verified) against the simulated board, beside the floor of
// each step: the time no host could go below. The board keeps a real serial
// line's pace and the chips' write cycles on the clock, and every wait the
// sequence prescribes is slept in full, so the wall time is what a bench
// would see.
//
// The floor of a step is the union of the waits it prescribed (the host's
// own, and the byte delays it has the board wait after each written byte)
// and the write cycles the chip model imposed (they overlap when the host
// waits out a cycle), plus the line time, 10 bits a byte at the board's rate, of the
// bytes the step moved outside those intervals (a poll sent during a write
// cycle costs nothing extra). A ratio near 1 says the host spends no time of
// its own; the goal is 1.3 or less over the whole sequence.
//
// Usage: bench_sequence_floor [KiB of the AT45DB642D image (64)]. The serial
// Flash is programmed at 19200 baud, so its full 8 MiB would take hours.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boardsim/chips/busy.h"
#include "boardsim/simulator.h"
#include "common/testing/test_image.h"
#include "volmar/chips/catalogue.h"
#include "volmar/core/delay.h"
#include "volmar/core/testing/scripted_ui.h"
#include "volmar/forms/main_window_core.h"
#include "volmar/link/testing/simulated_board.h"
#include "volmar/project/settings.h"
#include "volmar/texts/message_keys.h"
#include "volmar/texts/texts.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using Micros = std::chrono::microseconds;

struct Interval {
  Clock::time_point start;
  Clock::time_point end;
};

// Sleeps every wait in full and keeps when each began and how long it was.
class TimedDelay : public volmar::Delay {
 public:
  void Wait(std::chrono::milliseconds ms) override {
    const auto start = Clock::now();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      waits_.push_back({start, start + ms});
    }
    std::this_thread::sleep_until(start + ms);
  }
  std::vector<Interval> Waits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waits_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Interval> waits_;
};

// The scripted Ui, noting when each status text was shown.
class TimedUi : public volmar::testing::ScriptedUi {
 public:
  struct Mark {
    Clock::time_point at;
    std::string text;
  };
  void SetStatus(const std::string& text) override {
    marks.push_back({Clock::now(), text});
    ScriptedUi::SetStatus(text);
  }
  std::vector<Mark> marks;
};

struct Step {
  std::string name;
  double seconds = 0;
  double floorSeconds = 0;
  // Where the time above the floor went: from the board's last reply byte to
  // the host's next byte, and from the host's last byte to the board's reply,
  // outside the waits and write cycles.
  double hostTurnSeconds = 0;
  double boardTurnSeconds = 0;
  // What the floor is made of: the prescribed waits alone, and the line time.
  double waitSeconds = 0;
  double lineSeconds = 0;
};

// Merged, sorted intervals clipped to [from, to).
std::vector<Interval> Merge(std::vector<Interval> all, Clock::time_point from, Clock::time_point to) {
  std::vector<Interval> clipped;
  for (Interval i : all) {
    i.start = std::max(i.start, from);
    i.end = std::min(i.end, to);
    if (i.start < i.end) clipped.push_back(i);
  }
  std::sort(clipped.begin(), clipped.end(),
            [](const Interval& a, const Interval& b) { return a.start < b.start; });
  std::vector<Interval> merged;
  for (const Interval& i : clipped) {
    if (!merged.empty() && i.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, i.end);
    } else {
      merged.push_back(i);
    }
  }
  return merged;
}

// Seconds of [from, to) that the merged intervals cover.
double Covered(const std::vector<Interval>& merged, Clock::time_point from, Clock::time_point to) {
  double seconds = 0;
  for (const Interval& i : merged) {
    const auto a = std::max(i.start, from);
    const auto b = std::min(i.end, to);
    if (a < b) seconds += std::chrono::duration<double>(b - a).count();
  }
  return seconds;
}

Clock::duration Seconds(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Ten bits at the rate the byte went at.
Clock::duration LineTime(const boardsim::WireByte& byte) { return Seconds(10.0 / byte.baud); }

// Fills the floor and the turnarounds of `step`, which ran in [from, to).
void Measure(Step& step, const std::vector<Interval>& waits, const std::vector<Interval>& waitsAndCycles,
             const std::vector<boardsim::WireByte>& trace, Clock::time_point traceStart,
             Clock::time_point from, Clock::time_point to) {
  const std::vector<Interval> merged = Merge(waitsAndCycles, from, to);
  step.floorSeconds = Covered(merged, from, to);
  step.waitSeconds = Covered(Merge(waits, from, to), from, to);
  const boardsim::WireByte* previous = nullptr;
  Clock::time_point previousAt{};
  for (const boardsim::WireByte& byte : trace) {
    const auto at = traceStart + Seconds(byte.seconds);
    if (at < from || at >= to) continue;
    const bool covered = std::any_of(merged.begin(), merged.end(),
                                     [&](const Interval& i) { return at >= i.start && at < i.end; });
    if (!covered) {
      step.floorSeconds += 10.0 / byte.baud;
      step.lineSeconds += 10.0 / byte.baud;
    }
    if (previous && previous->fromHost != byte.fromHost && previousAt < at) {
      // A host byte's time is when it reached the board, a reply byte's when
      // it began: the line time of the one on its way is no turnaround.
      const auto gapStart = previousAt + (previous->fromHost ? Clock::duration{} : LineTime(*previous));
      const auto gapEnd = at - (byte.fromHost ? LineTime(byte) : Clock::duration{});
      if (gapStart < gapEnd) {
        const double gap =
            std::chrono::duration<double>(gapEnd - gapStart).count() - Covered(merged, gapStart, gapEnd);
        (byte.fromHost ? step.hostTurnSeconds : step.boardTurnSeconds) += std::max(0.0, gap);
      }
    }
    previous = &byte;
    previousAt = at;
  }
}

struct Job {
  const char* chip;
  int flashBytes;   // 0 = the whole chip
  int eepromBytes;  // 0 = no EEPROM steps
};

// One automatic sequence; the steps with their times and floors, or an
// error text.
std::vector<Step> RunSequence(const Job& job, bool polling, std::string* error) {
  const int index = volmar::IndexOfName(job.chip);
  if (index < 0) {
    *error = "no such chip";
    return {};
  }
  const volmar::DeviceRecord& device = volmar::Devices()[static_cast<size_t>(index)];
  char pattern[] = "/tmp/sequence-floor.XXXXXX";
  if (!mkdtemp(pattern)) {
    *error = "no temporary folder";
    return {};
  }
  const fs::path dir = pattern;
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  const fs::path profile = dir / "volmar.INI";
  std::ofstream(profile, std::ios::binary) << "[Connect]\r\nCOM=7\r\nHighSpeed=2\r\n";
  auto writeImage = [&](const char* name, int size, int seed) {
    const auto bytes = common::testing::TestImage(static_cast<size_t>(size), static_cast<uint32_t>(seed));
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return (dir / name).string();
  };

  std::vector<Step> steps;
  {
    TimedDelay delay;
    boardsim::BusyLog busy;
    volmar::testing::SimulatedBoard simulated(delay, 7);
    simulated.Install();
    boardsim::Options options;
    options.chip = job.chip;
    options.timing = boardsim::Timing::Strict;
    options.wire = boardsim::Wire::Accurate;
    options.trace = true;
    if (!simulated.Start(options, error)) {
      fs::current_path(previous);
      return {};
    }
    const auto traceStart = Clock::now();
    boardsim::BusyLog::Install(&busy);

    volmar::AppSettings settings(profile);
    TimedUi ui;
    {
      volmar::CQB1Dlg window(ui, settings);
      window.Initialise("volmar");
      const volmar::Selection selection = volmar::SelectionFromIndex(index);
      window.OnFamilyChanged(selection.family);
      window.OnDevicePositionChanged(selection.position);
      const int flashBytes = job.flashBytes > 0 ? job.flashBytes : device.flashSize;
      if (!window.FlashBuffer().LoadFile(writeImage("flash.bin", flashBytes, 3))) *error = "flash image";
      if (job.eepromBytes > 0 &&
          !window.EepromBuffer().LoadFile(writeImage("eeprom.bin", job.eepromBytes, 7))) {
        *error = "EEPROM image";
      }
      volmar::CProject& p = window.Project();
      p.polling = polling;
      p.autoErase = true;
      p.autoFlashProgram = p.autoFlashVerify = true;
      p.autoEepromProgram = p.autoEepromVerify = job.eepromBytes > 0;
      const auto begin = Clock::now();
      window.AutoProgram(true);
      const auto end = Clock::now();
      if (!window.SequenceSucceeded()) *error = "the sequence failed: " + ui.LastStatus();
      window.Shutdown();

      // A step runs from its pause to the next step's. The board's byte
      // delays count as waits: the host prescribes them.
      std::vector<Interval> waits = delay.Waits();
      std::vector<Interval> intervals = waits;
      for (const auto& period : busy.Periods()) {
        const Interval interval{period.start, period.start + period.length};
        intervals.push_back(interval);
        if (period.settle) waits.push_back(interval);
      }
      const auto trace = simulated.sim->Trace();
      // Each step begins with the sequence's pause, in the order the
      // sequence runs them.
      std::vector<std::string> names{"Erase"};
      if (job.eepromBytes > 0) names.insert(names.end(), {"Program EEPROM", "Verify EEPROM"});
      names.insert(names.end(), {"Program Flash", "Verify Flash"});
      const std::string pausing = volmar::Text(volmar::msg::kPausing);
      std::vector<std::pair<Clock::time_point, std::string>> starts{{begin, "(before the chip)"}};
      for (const TimedUi::Mark& mark : ui.marks) {
        if (mark.text != pausing || mark.at < begin) continue;
        const size_t k = starts.size() - 1;
        starts.push_back({mark.at, k < names.size() ? names[k] : "?"});
      }
      for (size_t i = 0; i < starts.size(); ++i) {
        const auto from = starts[i].first;
        const auto to = i + 1 < starts.size() ? starts[i + 1].first : end;
        Step step;
        step.name = starts[i].second;
        step.seconds = std::chrono::duration<double>(to - from).count();
        Measure(step, waits, intervals, trace, traceStart, from, to);
        steps.push_back(step);
      }
    }
    simulated.Restore();
    boardsim::BusyLog::Install(nullptr);
  }
  fs::current_path(previous);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return steps;
}

}  // namespace

int main(int argc, char** argv) {
  const int at45KiB = argc > 1 ? std::max(1, std::atoi(argv[1])) : 64;
  const Job jobs[] = {
      {"ATmega128", 0, 0},
      {"ATmega256x", 0, 4096},
      {"AT45DB642D", at45KiB * 1024, 0},
  };
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  volmar::SetLanguage(volmar::Language::English);
  std::printf("%-10s %-7s %-18s %9s %9s %6s %9s %9s %9s %9s\n", "chip", "polling", "step", "time ms",
              "floor ms", "ratio", "waits ms", "line ms", "host turn", "bd turn");
  double allSeconds = 0;
  double allFloor = 0;
  bool failed = false;
  for (const Job& job : jobs) {
    for (bool polling : {false, true}) {
      std::string error;
      const std::vector<Step> steps = RunSequence(job, polling, &error);
      Step whole;
      whole.name = "= whole";
      auto print = [&](const Step& step) {
        std::printf("%-10s %-7s %-18s %9.1f %9.1f %6.2f %9.1f %9.1f %9.1f %9.1f\n", job.chip,
                    polling ? "on" : "off", step.name.c_str(), step.seconds * 1000, step.floorSeconds * 1000,
                    step.floorSeconds > 0 ? step.seconds / step.floorSeconds : 0.0, step.waitSeconds * 1000,
                    step.lineSeconds * 1000, step.hostTurnSeconds * 1000, step.boardTurnSeconds * 1000);
      };
      for (const Step& step : steps) {
        print(step);
        whole.seconds += step.seconds;
        whole.floorSeconds += step.floorSeconds;
        whole.hostTurnSeconds += step.hostTurnSeconds;
        whole.boardTurnSeconds += step.boardTurnSeconds;
        whole.waitSeconds += step.waitSeconds;
        whole.lineSeconds += step.lineSeconds;
      }
      print(whole);
      std::printf("%s\n", error.c_str());
      const double seconds = whole.seconds;
      const double floorSeconds = whole.floorSeconds;
      failed = failed || !error.empty();
      allSeconds += seconds;
      allFloor += floorSeconds;
    }
  }
  std::printf("%-37s %9.1f %9.1f %6.2f\n", "all sequences", allSeconds * 1000, allFloor * 1000,
              allFloor > 0 ? allSeconds / allFloor : 0.0);
  return failed ? 1 : 0;
}
