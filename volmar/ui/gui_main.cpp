#include "volmar/ui/gui_main.h"

#include <QApplication>

#include "volmar/commands/process_guard.h"
#include "volmar/link/board_protocol.h"
#include "volmar/ui/main_window.h"

namespace volmar::qt {

int RunWithWindows(int& argc, char** argv, const std::string& commandLine, AppSettings& settings) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("volmar"));
  QApplication::setWindowIcon(ProgrammerIcon());
  int status = 0;
  {
    MainWindow window(settings);
    if (window.Start(commandLine)) {
      window.show();
      status = QApplication::exec();
    } else {
      // As on the console: 0 when the sequence finished, 1 when it did not.
      status = window.UnattendedSucceeded() ? 0 : 1;
    }
  }
  // Stopped by a signal: whatever ran did not finish.
  return StopRequested() ? 1 : status;
}

}  // namespace volmar::qt
