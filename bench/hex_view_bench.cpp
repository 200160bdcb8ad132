// The hex view: painting a full view of a 64 KB and of an 8 MB image (the
// target: the 8 MB paint within 1.2 times the 64 KB one in the same run), and
// the time from creating the programmer's main window, with a project whose
// Flash image is 8 MB, to the first paint of its Flash view (target: 0.5 s).
// After the runs the ratio of the two paints is printed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>

#include "common/testing/test_image.h"
#include "volmar/chips/catalogue.h"
#include "volmar/core/testing/scripted_ui.h"
#include "volmar/images/memory_buffer.h"
#include "volmar/ui/main_window.h"
#include "volmar/ui/preview.h"

namespace {

namespace fs = std::filesystem;

constexpr int k64K = 64 * 1024;
constexpr int k8M = 8 * 1024 * 1024;

using common::testing::TestImage;

void BM_PaintFullView(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  volmar::testing::ScriptedUi ui;
  volmar::CMemoryBuffer buffer(volmar::BufferKind::Flash, ui);
  buffer.SetBytes(TestImage(size), volmar::MarkProgrammed);
  for (int i = 0; i < size; i += 5) buffer.Marks()[i] = (i / 5) % 3 ? volmar::MarkVerified : volmar::MarkUnread;
  volmar::qt::CPreview view(QStringLiteral("Preview Flash"));
  view.resize(view.sizeHint().width(), 600);
  view.SetBuffer(&buffer);
  view.show();
  QApplication::processEvents();
  // Halfway down the image.
  view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
  QImage target(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    view.viewport()->render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.SetLabel(std::to_string(view.Grid().PaintedRows(view.viewport()->height())) + " rows in view");
}
BENCHMARK(BM_PaintFullView)->Arg(k64K)->Arg(k8M)->Unit(benchmark::kMicrosecond);

void BM_StartToFirstPaint8M(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("bench_hex_view_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    const auto bytes = TestImage(k8M);
    std::ofstream image(dir / "flash.bin", std::ios::binary);
    image.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream project(dir / "job.qb2", std::ios::binary);
    project << "[Files]\r\nFlash=" << (dir / "flash.bin").string() << "\r\n[Device]\r\nDeviceNo="
            << volmar::Devices()[static_cast<size_t>(volmar::IndexOfName("ATmega128"))].deviceNumber << "\r\n";
    std::ofstream profile(dir / "volmar.INI", std::ios::binary);
    profile << "[Connect]\r\nCOM=1\r\n";
  }
  const std::string line = "volmar \"" + (dir / "job.qb2").string() + "\"";
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    volmar::AppSettings settings(dir / "volmar.INI");
    volmar::qt::MainWindow window(settings);
    window.Start(line);
    window.show();
    // The first paint of the Flash view.
    QImage shown;
    while (shown.isNull()) {
      QApplication::processEvents();
      if (window.FlashView()->viewport()->isVisible()) shown = window.FlashView()->viewport()->grab().toImage();
    }
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    if (window.Core().FlashBuffer().Size() != k8M) state.SkipWithError("the image was not loaded");
    window.close();
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_StartToFirstPaint8M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Prints the ratio of the two paints after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.benchmark_name() == "BM_PaintFullView/65536") small_ = run.GetAdjustedRealTime();
      if (run.benchmark_name() == "BM_PaintFullView/8388608") large_ = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (small_ > 0 && large_ > 0)
      std::printf("hex view paint: 8 MB / 64 KB = %.3f (target <= 1.2)\n", large_ / small_);
  }

 private:
  double small_ = 0;
  double large_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
