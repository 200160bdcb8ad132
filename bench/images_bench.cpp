// Loading and saving an 8 MB image as Intel HEX.
//
// After the Google Benchmark runs, the same HEX file is converted to binary by
// `objcopy -I ihex -O binary` and by `srec_cat` in the same run, and the times
// are printed beside our load (median of several runs each), with the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "volmar/core/testing/scripted_ui.h"
#include "volmar/images/hex_file.h"
#include "volmar/images/memory_buffer.h"

namespace {

namespace fs = std::filesystem;

fs::path WorkDir() {
  static const fs::path dir = [] {
    auto path = fs::temp_directory_path() / ("bench_images_" + std::to_string(::getpid()));
    fs::create_directories(path);
    return path;
  }();
  return dir;
}

std::vector<uint8_t> FullImage() {
  std::vector<uint8_t> image(volmar::kMaxImageSize);
  std::mt19937 random(47);
  for (auto& byte : image) byte = static_cast<uint8_t>(random());
  return image;
}

// The 8 MB image written once as a HEX file.
const fs::path& HexFile() {
  static const fs::path path = [] {
    const auto file = WorkDir() / "full.hex";
    const std::string text = volmar::FormatIntelHex(FullImage());
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }();
  return path;
}

void BM_LoadHex8MB(benchmark::State& state) {
  volmar::testing::ScriptedUi ui;
  const std::string name = HexFile().string();
  for (auto _ : state) {
    volmar::CMemoryBuffer buffer(volmar::BufferKind::Flash, ui);
    buffer.LoadFile(name);
    if (buffer.Size() != static_cast<int>(volmar::kMaxImageSize)) state.SkipWithError("bad load");
    benchmark::DoNotOptimize(buffer.Data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(HexFile())));
}
BENCHMARK(BM_LoadHex8MB)->Unit(benchmark::kMillisecond);

void BM_SaveHex8MB(benchmark::State& state) {
  volmar::testing::ScriptedUi ui;
  volmar::CMemoryBuffer buffer(volmar::BufferKind::Flash, ui);
  buffer.SetBytes(FullImage(), volmar::MarkRead);
  const std::string name = (WorkDir() / "saved.hex").string();
  for (auto _ : state) buffer.WriteImage(name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * volmar::kMaxImageSize));
}
BENCHMARK(BM_SaveHex8MB)->Unit(benchmark::kMillisecond);

template <typename Work>
double MedianMs(int runs, Work work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!work()) return -1;
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

void CompareWithPeers() {
  constexpr int kRuns = 5;
  const std::string hex = HexFile().string();
  const std::string out = (WorkDir() / "peer.bin").string();
  volmar::testing::ScriptedUi ui;

  {
    volmar::CMemoryBuffer check(volmar::BufferKind::Flash, ui);
    check.LoadFile(hex);
    const auto image = FullImage();
    if (!std::equal(image.begin(), image.end(), check.Bytes().begin(), check.Bytes().end())) {
      std::printf("the loaded image differs from the one written\n");
      std::exit(1);
    }
  }
  const double ours = MedianMs(kRuns, [&] {
    volmar::CMemoryBuffer buffer(volmar::BufferKind::Flash, ui);
    buffer.LoadFile(hex);
    return buffer.Size() == static_cast<int>(volmar::kMaxImageSize);
  });
  const double objcopy = MedianMs(kRuns, [&] {
    return Run("objcopy -I ihex -O binary '" + hex + "' '" + out + "'") &&
           fs::file_size(out) == volmar::kMaxImageSize;
  });
  const double srecCat = MedianMs(kRuns, [&] {
    return Run("srec_cat '" + hex + "' -Intel -o '" + out + "' -Binary") &&
           fs::file_size(out) == volmar::kMaxImageSize;
  });

  std::printf("\n8 MB image as Intel HEX (%ju bytes of text), median of %d runs:\n",
              static_cast<std::uintmax_t>(fs::file_size(HexFile())), kRuns);
  std::printf("  %-34s %9.1f ms\n", "volmar load (read + parse)", ours);
  const auto peer = [&](const char* name, double ms) {
    if (ms < 0) {
      std::printf("  %-34s   not available\n", name);
    } else {
      std::printf("  %-34s %9.1f ms   ours/peer = %.2f\n", name, ms, ours / ms);
    }
  };
  peer("objcopy -I ihex -O binary", objcopy);
  peer("srec_cat -Intel -o -Binary", srecCat);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CompareWithPeers();
  fs::remove_all(WorkDir());
  return 0;
}
