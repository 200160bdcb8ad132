// Folder scans of 2,000 generated builds: into a fresh local database, into
// the server database, and again as a rescan of the same folder, each beside
// the time it takes just to read and parse the same files. The database work
// of a scan should cost less than the parsing.
//
// The server runs need a server: eval "$(bash scripts/test-mariadb start)"
// first; without it they are skipped. BENCH_CATALOGUE_BUILDS changes the
// number of builds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <string>
#include <unistd.h>

#include "fwdesk/database/catalogue_tables.h"
#include "fwdesk/database/db_flashes.h"
#include "fwdesk/database/flashes.h"
#include "fwdesk/images/generator.h"
#include "fwdesk/images/q47_flash_file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Workspace {
  fs::path root;
  fs::path builds;
  int count = 2000;

  Workspace() {
    if (const char* n = std::getenv("BENCH_CATALOGUE_BUILDS")) count = std::max(1, std::atoi(n));
    root = fs::temp_directory_path() / ("bench-catalogue-" + std::to_string(getpid()));
    builds = root / "builds";
    fwdesk::BuildOptions options;  // realistic 48 KiB builds
    if (!fwdesk::GenerateFolder(builds, count, options)) {
      std::fprintf(stderr, "cannot write the builds under %s\n", builds.c_str());
      std::exit(1);
    }
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Workspace& Space() {
  static Workspace space;
  return space;
}

// Mean time per build of each run, for the summary.
std::map<std::string, double> g_perBuild;

void Record(benchmark::State& state, const std::string& name, Clock::duration total) {
  const double builds = static_cast<double>(state.iterations()) * Space().count;
  const double us = std::chrono::duration<double, std::micro>(total).count() / builds;
  state.counters["us_per_build"] = us;
  g_perBuild[name] = us;
}

std::optional<fwdesk::ServerSettings> Server() {
  const char* host = std::getenv("FWDESK_TEST_MYSQL_HOST");
  if (!host) return std::nullopt;
  fwdesk::ServerSettings s;
  s.host = host;
  if (const char* port = std::getenv("FWDESK_TEST_MYSQL_PORT")) s.port = static_cast<unsigned>(std::atoi(port));
  if (const char* user = std::getenv("FWDESK_TEST_MYSQL_USER")) s.user = user;
  if (const char* pswd = std::getenv("FWDESK_TEST_MYSQL_PASSWORD")) s.password = pswd;
  return s;
}

// One station: tables, database and catalogue, on a fresh local file.
struct Station {
  fwdesk::CatalogueTables tables;
  fwdesk::CDBFlashes db{tables};
  fwdesk::CFlashes flashes{tables, db};
  bool ok = false;

  Station(const fs::path& file, const std::optional<fwdesk::ServerSettings>& server) {
    fs::remove(file);
    ok = fwdesk::CreateLocalDatabase(file) &&
         db.OpenLocalDatabase(file) == fwdesk::CDBFlashes::OpenResult::Opened &&
         (!server || db.Connect(*server));
  }
};

void BM_ReadAndParseOnly(benchmark::State& state) {
  Workspace& space = Space();
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(space.builds)) files.push_back(entry.path());
  Clock::duration total{};
  for (auto _ : state) {
    const auto start = Clock::now();
    fwdesk::CQ47FlashFile build;
    for (const auto& file : files) {
      if (build.ReadFile(file)) {
        benchmark::DoNotOptimize(build.GetInfo());
        benchmark::DoNotOptimize(build.GetParameters());
      }
    }
    total += Clock::now() - start;
  }
  Record(state, "parse", total);
}
BENCHMARK(BM_ReadAndParseOnly)->Iterations(3)->Unit(benchmark::kMillisecond);

void Scan(benchmark::State& state, const std::string& name, bool server, bool rescan) {
  Workspace& space = Space();
  std::optional<fwdesk::ServerSettings> settings;
  if (server) {
    settings = Server();
    if (!settings) {
      state.SkipWithError("no server: eval \"$(bash scripts/test-mariadb start)\" first");
      for (auto _ : state) {
      }
      return;
    }
  }
  const fs::path file = space.root / ("firmware_db_" + name + ".dat");
  const std::string model = "B" + std::to_string(getpid());
  Clock::duration total{};
  std::unique_ptr<Station> station;
  const auto fresh = [&] {
    station = std::make_unique<Station>(file, settings);
    if (settings && station->ok) {
      // An empty server table for this model: load it and delete every record.
      station->flashes.LoadDatabase(model);
      while (!station->flashes.DatabaseList().empty()) {
        station->flashes.SelectDatabaseRow(0);
        station->db.DeleteRecord();
      }
    }
  };
  if (rescan) {
    fresh();
    station->flashes.ScanFolder(model, space.builds, "*.*");
  }
  for (auto _ : state) {
    if (!rescan) {
      state.PauseTiming();
      fresh();
      state.ResumeTiming();
    }
    if (!station->ok) {
      state.SkipWithError("cannot open the databases");
      break;
    }
    const auto start = Clock::now();
    station->flashes.ScanFolder(model, space.builds, "*.*");
    total += Clock::now() - start;
    if (station->flashes.FolderList().size() != static_cast<std::size_t>(space.count)) {
      state.SkipWithError("the scan did not find every build");
      break;
    }
  }
  Record(state, name, total);
  if (settings && station && station->ok) {
    station->flashes.LoadDatabase(model);
    while (!station->flashes.DatabaseList().empty()) {
      station->flashes.SelectDatabaseRow(0);
      station->db.DeleteRecord();
    }
  }
}

void BM_ScanIntoFreshLocalDatabase(benchmark::State& state) { Scan(state, "local fresh", false, false); }
void BM_RescanLocalDatabase(benchmark::State& state) { Scan(state, "local rescan", false, true); }
void BM_ScanIntoFreshServerDatabase(benchmark::State& state) { Scan(state, "server fresh", true, false); }
void BM_RescanServerDatabase(benchmark::State& state) { Scan(state, "server rescan", true, true); }
BENCHMARK(BM_ScanIntoFreshLocalDatabase)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RescanLocalDatabase)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanIntoFreshServerDatabase)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RescanServerDatabase)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const auto parse = g_perBuild.find("parse");
  if (parse != g_perBuild.end() && parse->second > 0) {
    std::printf("\n%-14s %12s %14s %16s\n", "scan", "us/build", "database us", "database/parse");
    std::printf("%-14s %12.1f %14s %16s\n", "parse only", parse->second, "-", "-");
    for (const auto& [name, us] : g_perBuild) {
      if (name == "parse") continue;
      const double db = us - parse->second;
      std::printf("%-14s %12.1f %14.1f %15.2fx %s\n", name.c_str(), us, db, db / parse->second,
                  db < parse->second ? "(below parsing: ok)" : "(ABOVE parsing)");
    }
  }
  return 0;
}
