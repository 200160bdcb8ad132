// fwdesk_shots: renders the station's windows into PNG files for a person to
// look at, over a scratch station folder with generated builds and records.
//   fwdesk_shots --out DIR
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "common/qt/qt_text.h"
#include "common/text.h"
#include "fwdesk/database/db_flashes.h"
#include "fwdesk/images/generator.h"
#include "fwdesk/images/q47_flash_file.h"
#include "fwdesk/ui/grid.h"
#include "fwdesk/ui/info_form.h"
#include "fwdesk/ui/main_form.h"
#include "fwdesk/ui/period_form.h"
#include "fwdesk/ui/pq47_form.h"
#include "fwdesk/ui/sf_form.h"

namespace fs = std::filesystem;

namespace {

QString outDir;
bool ok = true;

void Save(QWidget* widget, const char* name) {
  const QString file = outDir + "/" + name + "_ru.png";
  if (!widget || !widget->grab().save(file)) {
    std::fprintf(stderr, "fwdesk_shots: cannot write %s\n", file.toLocal8Bit().constData());
    ok = false;
  }
}

// Shoots the next modal dialog once it is up, then closes it.
void ShootModal(const char* name) {
  QTimer::singleShot(200, [name] {
    QWidget* dialog = QApplication::activeModalWidget();
    Save(dialog, name);
    if (dialog) dialog->close();
  });
}

void WriteText(const fs::path& file, const std::string& utf8) {
  std::ofstream out(file, std::ios::binary);
  out << common::Utf8ToCp1251(utf8);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--out")) outDir = QString::fromLocal8Bit(argv[i + 1]);
  }
  if (outDir.isEmpty()) {
    std::fprintf(stderr, "usage: fwdesk_shots --out DIR\n");
    return 2;
  }
  QApplication app(argc, argv);
  QDir().mkpath(outDir);
  QTemporaryDir scratch;
  const fs::path station = common::FromQString(scratch.path());
  const fs::path builds = station / "builds";
  fwdesk::BuildOptions options;
  options.size = 8 * 1024;
  if (!fwdesk::GenerateFolder(builds, 24, options) ||
      !fwdesk::CreateLocalDatabase(station / fwdesk::kLocalDatabaseName)) {
    std::fprintf(stderr, "fwdesk_shots: cannot make the station folder\n");
    return 1;
  }
  WriteText(station / "firmware_status.txt", "рабочая\nбракованная\nна испытаниях\n");
  WriteText(station / "fwdesk.ini", "[main]\nfolder=" + builds.string() + "\nfiles=*.hex\n");

  fwdesk::Tfrm_Main form(station);
  form.show();
  // Records as testers leave them.
  auto& main = form.Station();
  const struct {
    int row;
    const char* status;
    const char* description;
    const char* remarks;
  } records[] = {
      {0, "рабочая", "Сборка для серии: обмен с диспетчером каждые 30 с.", "Без замечаний."},
      {1, "бракованная", "Ошибка при регистрации в сети.", "Зависает после \"AT+CREG\"."},
      {3, "на испытаниях", "Новая прошивка модема.", ""},
  };
  for (const auto& r : records) {
    main.SetCurrentRow(fwdesk::ListKind::Folder, r.row);
    if (!main.BeginEdit(fwdesk::ListKind::Folder)) continue;
    fwdesk::FlashRow* record = main.CurrentRecord();
    record->status = r.status;
    record->description = r.description;
    record->remarks = r.remarks;
    main.RecordEdited();
  }
  main.SetCurrentRow(fwdesk::ListKind::Folder, 1);
  form.Render();
  form.grd_Flash1->setFocus();
  app.processEvents();
  Save(&form, "Tfrm_Main");

  form.tabs_Details->setCurrentIndex(1);
  app.processEvents();
  Save(&form, "Tfrm_Main_parameters");
  form.tabs_Details->setCurrentIndex(0);

  // A morning's production of the selected build: four good devices, one
  // that failed, the verdict of the last.
  if (fwdesk::ProductionStore* store = main.Production()) {
    const fwdesk::FlashRow record = *main.CurrentRecord();
    fwdesk::RunFields fields;
    fields.navId = record.nav_id;
    fields.buildName = record.flash_name;
    fields.serialKey = fwdesk::SerialKeyOf(record.nav_id);
    fields.stationHost = fwdesk::StationHostName();
    fields.operatorName = "ivanova";
    const std::string failure = "Autoprogram: ERROR programming Eeprom";
    for (int device = 0; device < 5; ++device) {
      fields.serial = store->AllocateSerial(fields.serialKey, 1041);
      const int64_t run = store->StartRun(fields);
      const bool good = device != 2;
      store->FinishRun(run, good ? 0 : 1, good ? fwdesk::RunOutcome::Good : fwdesk::RunOutcome::Failed,
                       good ? "" : failure, "");
    }
    fwdesk::RunVerdict verdict;
    verdict.buildName = record.flash_name;
    verdict.serial = fields.serial;
    verdict.good = true;
    form.ShowVerdict(verdict);
    main.RefreshProduction();
    form.Render();
    form.tabs_Details->setCurrentIndex(2);
    app.processEvents();
    Save(&form, "Tfrm_Main_production");
    verdict.good = false;
    verdict.error = failure;
    form.ShowVerdict(verdict);
    app.processEvents();
    Save(&form, "Tfrm_Main_failed");
    form.tabs_Details->setCurrentIndex(0);
    fwdesk::Tfrm_Period period(&form);
    auto first = fwdesk::LocalDayOf(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    auto last = first;
    ShootModal("Tfrm_Period");
    period.Execute(first, last);
  }

  form.ViewClick();
  form.tabs_Lists->setCurrentIndex(1);
  app.processEvents();
  Save(&form, "Tfrm_Main_database");
  form.tabs_Lists->setCurrentIndex(0);

  form.chb_Pro->click();
  app.processEvents();
  Save(&form, "Tfrm_Main_reduced");
  form.chb_Pro->click();
  app.processEvents();

  ShootModal("Tfrm_Info");
  form.InfoClick(fwdesk::ListKind::Folder);
  ShootModal("Tfrm_SF");
  form.SortFilterClick(fwdesk::ListKind::Folder);
  ShootModal("Tfrm_Station");
  form.StationClick();

  {
    fwdesk::CQ47FlashFile image;
    image.ReadFile(builds / "fw_0001.hex");
    fwdesk::ProgrammingPort port = fwdesk::ProgrammingPort::Usb;
    ShootModal("Tfrm_PQ47");
    form.EditParameters("fw_0001", image, port);
  }

  ShootModal("fwdesk_message");
  form.Ui().Error(fwdesk::OpenFailureMessage(station / fwdesk::kLocalDatabaseName, "unable to open database file"));
  // The close with a settings file marked read-only: the box that names it.
  fs::permissions(station / "fwdesk.ini", fs::perms::owner_read);
  ShootModal("fwdesk_unsaved");
  form.close();
  fs::permissions(station / "fwdesk.ini", fs::perms::owner_all);
  return ok ? 0 : 1;
}
