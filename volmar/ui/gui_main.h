// The programmer started on a desktop: the application object and the main
// window, run until the window closes.
#pragma once

#include <string>

#include "volmar/project/settings.h"

namespace volmar::qt {

// Runs the window on the process's command line (as RebuildCommandLine gives
// it). An unattended run takes place inside the window's initialisation and
// ends the program without showing the window. Returns the exit status: that
// of the window's session, or after an unattended run 0 when the sequence
// finished and 1 when it did not.
int RunWithWindows(int& argc, char** argv, const std::string& commandLine, AppSettings& settings);

}  // namespace volmar::qt
