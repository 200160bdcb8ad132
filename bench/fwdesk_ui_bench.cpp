// The station's main form, offscreen: a folder scan of 2,000 generated builds
// into the local database with the window shown (time to the filled, painted
// grid) beside the same scan without a window; the database load of those
// builds; and ordering and filtering a grid of 10,000 rows up to the
// repainted grid. BENCH_CATALOGUE_BUILDS changes the number of builds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fwdesk/database/db_flashes.h"
#include "fwdesk/station/station_main.h"
#include "fwdesk/station/station_ui.h"
#include "fwdesk/images/generator.h"
#include "fwdesk/ui/grid.h"
#include "fwdesk/ui/main_form.h"

namespace {

namespace fs = std::filesystem;

struct Workspace {
  fs::path root;
  fs::path builds;
  int count = 2000;

  Workspace() {
    if (const char* n = std::getenv("BENCH_CATALOGUE_BUILDS")) count = std::max(1, std::atoi(n));
    root = fs::temp_directory_path() / ("bench-fwdesk-ui-" + std::to_string(getpid()));
    builds = root / "builds";
    if (!fwdesk::GenerateFolder(builds, count, fwdesk::BuildOptions{})) {
      std::fprintf(stderr, "cannot write the builds under %s\n", builds.c_str());
      std::exit(1);
    }
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // A fresh station folder with an empty database.
  fs::path Station(const std::string& tag) const {
    const fs::path folder = root / tag;
    fs::remove_all(folder);
    fs::create_directories(folder);
    fwdesk::CreateLocalDatabase(folder / fwdesk::kLocalDatabaseName);
    return folder;
  }
};

Workspace& Space() {
  static Workspace space;
  return space;
}

class SilentUi : public fwdesk::StationUi {
 public:
  fwdesk::Answer Message(const fwdesk::MessageBox&) override { return fwdesk::Answer::Ok; }
};

// The scan alone: the station's core on a fresh database.
void BM_ScanWithoutWindow(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path station = Space().Station("core");
    SilentUi ui;
    fwdesk::StationMain main(station, ui);
    main.Create();
    main.Start();
    main.folderField = Space().builds.string();
    state.ResumeTiming();
    main.Scan();
    benchmark::DoNotOptimize(main.List(fwdesk::ListKind::Folder).size());
  }
  state.counters["builds"] = Space().count;
}
BENCHMARK(BM_ScanWithoutWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

// "Просмотреть" on a database of the 2,000 builds, up to the painted grid.
void BM_LoadDatabaseWithWindow(benchmark::State& state) {
  const fs::path station = Space().Station("load");
  fwdesk::Tfrm_Main form(station);
  form.show();
  QApplication::processEvents();
  form.edt_Folder->setText(QString::fromStdString(Space().builds.string()));
  form.ScanClick();
  for (auto _ : state) {
    form.ViewClick();
    form.grd_Flash2->repaint();
    QApplication::processEvents();
  }
  if (form.grd_Flash2->model()->rowCount() != Space().count) state.SkipWithError("grid not filled");
}
BENCHMARK(BM_LoadDatabaseWithWindow)->Unit(benchmark::kMillisecond);

// The same scan from the "Сканировать" button of a shown window, up to the painted grid.
void BM_ScanWithWindow(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path station = Space().Station("window");
    auto form = std::make_unique<fwdesk::Tfrm_Main>(station);
    form->show();
    QApplication::processEvents();
    form->edt_Folder->setText(QString::fromStdString(Space().builds.string()));
    state.ResumeTiming();
    form->ScanClick();
    form->grd_Flash1->repaint();
    QApplication::processEvents();
    state.PauseTiming();
    if (form->grd_Flash1->model()->rowCount() != Space().count) state.SkipWithError("grid not filled");
    form->close();
    form.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ScanWithWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

// A shown window whose folder list holds 10,000 rows.
struct BigList {
  BigList() : station(Space().Station("big")), form(station) {
    form.show();
    QApplication::processEvents();
    auto& tables = form.Station().Flashes().Tables();
    const char* statuses[] = {"нетестированная", "рабочая", "бракованная"};
    for (int i = 0; i < 10000; ++i) {
      fwdesk::FlashRow row;
      row.nav_id = fwdesk::kModelQ47;
      row.flash_name = "fw_" + std::to_string((i * 7919) % 10000);
      row.flash_date = "2026." + std::to_string(10 + i % 3) + "." + std::to_string(10 + i % 18);
      row.status = statuses[i % 3];
      row.dr = true;
      tables.Append(std::move(row));
    }
    form.Station().ApplyView(fwdesk::ListKind::Folder, {fwdesk::kOrderNameAsc, ""});
    form.Render();
  }
  fs::path station;
  fwdesk::Tfrm_Main form;
};

void Apply(BigList& big, const std::string& order, const std::string& filter) {
  big.form.Station().ApplyView(fwdesk::ListKind::Folder, {order, filter});
  big.form.Render();
  big.form.grd_Flash1->repaint();
}

void BM_SortGrid10000(benchmark::State& state) {
  BigList big;
  bool flip = false;
  for (auto _ : state) {
    Apply(big, flip ? fwdesk::kOrderNameDesc : fwdesk::kOrderDateAsc, "");
    flip = !flip;
  }
}
BENCHMARK(BM_SortGrid10000)->Unit(benchmark::kMillisecond);

void BM_FilterGrid10000(benchmark::State& state) {
  BigList big;
  bool flip = false;
  for (auto _ : state) {
    Apply(big, fwdesk::kOrderNameAsc, flip ? fwdesk::StatusFilter("рабочая") : "");
    flip = !flip;
  }
}
BENCHMARK(BM_FilterGrid10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
