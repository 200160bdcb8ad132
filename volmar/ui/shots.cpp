// volmar_shots --out DIR: renders the programmer's windows in English and in
// Russian into DIR/<window>_<en|ru>.png, for a person to look at.
//   volmar_main_empty  the main window as it opens without a project
//   volmar_main_serial  a project that numbers its devices: the next number beside Inc
//   volmar_main      the main window with an ATmega8 selected, a Flash image
//                    that was programmed and verified (blue, green, one red
//                    mismatch) and an EEPROM image read from the chip
//   volmar_progress  the progress window in the middle of programming
//   volmar_box_save  the question about unsaved work as the window closes
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/qt/qt_text.h"
#include "volmar/chips/catalogue.h"
#include "volmar/core/progress.h"
#include "volmar/images/hex_file.h"
#include "volmar/texts/texts.h"
#include "volmar/ui/dialogs/dialogs.h"
#include "volmar/ui/main_window.h"
#include "volmar/ui/progress_window.h"

namespace fs = std::filesystem;

namespace {

// An operation that stops at 42 % until it is cancelled.
class HalfwayOperation : public volmar::Operation {
 public:
  int Run() override {
    SetupProgress(100, volmar::Text(volmar::msg::kProgramCaption),
                  volmar::Text(volmar::msg::kProgrammingFlash));
    for (int i = 0; i <= 42; ++i) StepProgress(i);
    while (!CancelRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return volmar::kResultCancelled;
  }
};

void Settle(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool Save(const QPixmap& pixmap, const fs::path& file) {
  const bool ok = pixmap.save(common::ToQString(file.string()));
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", file.string().c_str());
  return ok;
}

std::vector<uint8_t> Firmware(int size) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  uint32_t x = 12345;
  for (size_t i = 0; i < bytes.size(); ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = i < 0x40 ? static_cast<uint8_t>(i % 2 ? 0xC0 : 0x12 + i / 2) : static_cast<uint8_t>(x >> 16);
  }
  const char text[] = "Volmar demo firmware v1.0";
  std::copy(text, text + sizeof text - 1, bytes.begin() + 0x60);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path out = "screenshots";
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--out") out = argv[i + 1];
  fs::create_directories(out);
  out = fs::absolute(out);
  const fs::path work = fs::temp_directory_path() / ("volmar-shots-" + std::to_string(::getpid()));
  fs::create_directories(work);
  {
    std::ofstream profile(work / "volmar.INI", std::ios::binary);
    profile << "[Connect]\r\nCOM=1\r\nHighSpeed=1\r\n";
  }
  const auto flashImage = Firmware(0x600);
  {
    std::ofstream f(work / "blink.hex", std::ios::binary);
    f << volmar::FormatIntelHex(flashImage);
    std::ofstream e(work / "calibration.bin", std::ios::binary);
    for (int i = 0; i < 96; ++i) e.put(static_cast<char>(i < 16 ? 0xA0 + i : (i * 7) & 0xFF));
  }

  {
    std::ofstream project(work / "station.qb1", std::ios::binary);
    std::ofstream serial(work / "serial.bin", std::ios::binary);
    serial << std::string("\x00\x00\x04\x12", 4) << std::string(28, '\x5A');
    project << "[Files]\r\nFlash=blink.hex\r\nEeprom=serial.bin\r\n[AutoProgram]\r\nAutoFlashProgram=1\r\n"
               "AutoEepromProgram=1\r\nAutoIncrement=1\r\nAutoIncAddress=3\r\n[Device]\r\nDeviceNo="
            << volmar::Devices()[static_cast<size_t>(volmar::IndexOfName("ATmega8"))].deviceNumber << "\r\n";
  }
  // The counters of these pictures stay in the scratch folder.
  ::setenv("XDG_STATE_HOME", (work / "state").c_str(), 1);

  QApplication app(argc, argv);
  const fs::path previous = fs::current_path();
  fs::current_path(work);
  bool ok = true;
  for (const auto& [language, suffix] : {std::pair{volmar::Language::English, "en"},
                                         std::pair{volmar::Language::Russian, "ru"}}) {
    volmar::AppSettings settings(work / "volmar.INI");
    settings.WriteRussian(language == volmar::Language::Russian);
    volmar::qt::MainWindow window(settings);
    window.Start("volmar");
    window.show();
    Settle(200);
    ok &= Save(window.grab(), out / (std::string("volmar_main_empty_") + suffix + ".png"));

    volmar::CQB1Dlg& core = window.Core();
    core.SelectDevice(volmar::IndexOfName("ATmega8"));
    core.OnDeviceChanged();
    // Names as an operator in the work folder gives them.
    core.FlashBuffer().LoadFile("blink.hex");
    core.EepromBuffer().LoadFile("calibration.bin");
    // Programmed, then verified as far as the first mismatch.
    auto marks = core.FlashBuffer().MarkSpan();
    for (size_t i = 0; i < marks.size(); ++i) marks[i] = i < 0x90 ? volmar::MarkVerified : volmar::MarkProgrammed;
    marks[0x53] = volmar::MarkUnread;
    core.EepromBuffer().SetMarks(volmar::MarkRead);
    window.Refresh();
    window.SetStatus(volmar::Textf(volmar::msg::kFlashVerifyErrorAt, 0x53, 0x53));
    window.show();
    Settle(200);
    ok &= Save(window.grab(), out / (std::string("volmar_main_") + suffix + ".png"));

    HalfwayOperation operation;
    volmar::qt::ProgressWindow progress(operation, {}, &window);
    QTimer::singleShot(600, &progress, [&] {
      ok &= Save(progress.grab(), out / (std::string("volmar_progress_") + suffix + ".png"));
      progress.reject();
    });
    progress.Run();

    // An edited EEPROM image: closing asks about it. The box, then Discard.
    core.EepromBuffer().MarkModified();
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      poll.stop();
      Settle(100);
      ok &= Save(box->grab(), out / (std::string("volmar_box_save_") + suffix + ".png"));
      if (QAbstractButton* discard = box->button(QMessageBox::Discard)) discard->click();
    });
    poll.start();
    window.close();
    poll.stop();

    // A station's project whose EEPROM numbers each device: the next number beside Inc.
    volmar::qt::MainWindow station(settings);
    station.Start("volmar \"" + (work / "station.qb1").string() + "\"");
    station.show();
    Settle(200);
    ok &= Save(station.grab(), out / (std::string("volmar_main_serial_") + suffix + ".png"));
    station.close();
  }
  volmar::SetLanguage(volmar::Language::English);
  fs::current_path(previous);
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return ok ? 0 : 1;
}
