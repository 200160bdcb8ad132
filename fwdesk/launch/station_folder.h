// The station folder: where the station's files lie (database, settings, port
// choices, the project template, the programmers) and where the temporary
// files of programming runs are written.
#pragma once

#include <filesystem>

namespace fwdesk {

// The folder named by "--station DIR" (or "--station=DIR") on the command
// line, made absolute; otherwise the folder of the running executable.
std::filesystem::path StationFolder(int argc, const char* const* argv);

}  // namespace fwdesk
