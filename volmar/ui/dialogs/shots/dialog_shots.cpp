// Renders every dialog of the programmer in English and Russian:
//   volmar_dialog_shots --out DIR   ->  DIR/<dialog>_en.png, DIR/<dialog>_ru.png
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <functional>

#include "volmar/chips/catalogue.h"
#include "volmar/core/testing/scripted_ui.h"
#include "volmar/images/memory_buffer.h"
#include "volmar/link/serial_link.h"
#include "volmar/project/project.h"
#include "volmar/texts/control_ids.h"
#include "volmar/ui/dialogs/about_dialog.h"
#include "volmar/ui/dialogs/board_dialog.h"
#include "volmar/ui/dialogs/lock_fuse_dialog.h"
#include "volmar/ui/dialogs/project_settings_dialog.h"
#include "volmar/ui/dialogs/simple_dialogs.h"

namespace {

using namespace volmar;
using namespace volmar::qt;

QString outDir;
QString suffix;
int failures = 0;

void Save(QWidget* widget, const QString& name) {
  widget->show();
  widget->adjustSize();
  QApplication::processEvents();
  const QString file = QDir(outDir).filePath(name + suffix + QStringLiteral(".png"));
  if (!widget->grab().save(file)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    ++failures;
  }
}

// Grabs the box a click raises, then answers it with its escape button.
void SaveRaisedBox(const QString& name, const std::function<void()>& click) {
  QTimer::singleShot(0, [name] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      Save(box, name);
      box->reject();
    }
  });
  click();
}

const DeviceRecord& Chip(const char* name) { return Devices()[static_cast<std::size_t>(IndexOfName(name))]; }

void RenderAll() {
  testing::ScriptedUi ui;
  CMemoryBuffer flash(BufferKind::Flash, ui);
  CMemoryBuffer eeprom(BufferKind::Eeprom, ui);
  CProject project(ui, flash, eeprom);
  SerialLink link;
  BoardProtocol board(link);
  project.deviceIndex = IndexOfName("ATmega128");
  project.autoFlashProgram = project.autoFlashVerify = true;
  project.autoIncrementFlash = true;
  project.autoIncAddressFlash = 0x1F0;
  project.resetStrobeLength = 400;

  { ProjectSettingsDialog d(nullptr, project, board); Save(&d, "project_settings"); }
  { BoardDialog d(nullptr, LinkSettings{3, 1}); Save(&d, "programmer_settings"); }
  { AdvancedBoardDialog d(nullptr, AdvancedDelays{0, 5, 10, 0}); Save(&d, "advanced_board_settings"); }
  { LanguageDialog d(nullptr, CurrentLanguage()); Save(&d, "select_language"); }
  { LoadAddressDialog d(nullptr, CLoadAddressDlg::InitialText(0x1F0)); Save(&d, "load_address"); }
  {
    CSelfProgramSettings settings{"Bootloader", "1.0c", true};
    SelfProgramDialog d(nullptr, settings);
    Save(&d, "self_program_settings");
  }
  { AboutDialog d(nullptr); Save(&d, "about"); }

  // ATmega128 as delivered: internal 1 MHz clock, SPIEN and JTAGEN programmed.
  LockFuseState state;
  state.readable = true;
  for (int bit : {1, 2, 3, 4, 9, 10, 13, 14, 17}) state.fuses[static_cast<std::size_t>(bit)] = true;
  {
    LockFuseDialog d(nullptr, CLockFuseDlg::Mode::Chip, Chip("ATmega128"), board, state);
    Save(&d, "lock_fuse_chip");
  }
  {
    LockFuseDialog d(nullptr, CLockFuseDlg::Mode::Settings, Chip("ATmega128"), board, state);
    Save(&d, "lock_fuse_settings");
    // Releasing SPIEN is dangerous: the question comes before anything is kept.
    d.findChild<QPushButton*>(QStringLiteral("fuse13"))->click();
    SaveRaisedBox("lock_fuse_warning",
                  [&d] { d.findChild<QPushButton*>(ControlName(ctlid::kLockFuseCloseAndSave))->click(); });
  }
  {
    LockFuseDialog d(nullptr, CLockFuseDlg::Mode::Chip, Chip("AT89S8253"), board, LockFuseState{});
    Save(&d, "lock_fuse_at89s8253");
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  outDir = QStringLiteral(".");
  for (int i = 1; i + 1 < argc; ++i) {
    if (QString::fromLocal8Bit(argv[i]) == QStringLiteral("--out")) outDir = QString::fromLocal8Bit(argv[i + 1]);
  }
  QDir().mkpath(outDir);
  for (const Language language : {Language::English, Language::Russian}) {
    SetLanguage(language);
    suffix = language == Language::English ? QStringLiteral("_en") : QStringLiteral("_ru");
    RenderAll();
  }
  return failures == 0 ? 0 : 1;
}
