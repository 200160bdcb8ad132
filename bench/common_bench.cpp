// Reading and writing the INI files of the programs: a project file has about
// eighty keys and is written key by key.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "common/ini_file.h"
#include "common/text.h"

namespace {

void BM_IniWriteProjectSizedFile(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "bench_project.ini";
  for (auto _ : state) {
    common::IniFile ini(path);
    for (int i = 0; i < 32; ++i) ini.WriteInt("AutoProgram", "Fuse" + std::to_string(i), i & 1);
    for (int i = 0; i < 16; ++i) ini.WriteInt("AutoProgram", "BootLock" + std::to_string(i), 0);
    ini.WriteString("Files", "Flash", "image.hex");
    benchmark::DoNotOptimize(ini.Save());
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_IniWriteProjectSizedFile);

void BM_Cp1251RoundTrip(benchmark::State& state) {
  const std::string text = "Прошивка навигатора Q47, статус: нетестированная. ";
  for (auto _ : state) benchmark::DoNotOptimize(common::Cp1251ToUtf8(common::Utf8ToCp1251(text)));
}
BENCHMARK(BM_Cp1251RoundTrip);

}  // namespace

BENCHMARK_MAIN();
