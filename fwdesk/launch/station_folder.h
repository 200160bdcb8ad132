// The station folder: where the station's files lie (database, settings, port
// choices, the project template, the programmers) and where the temporary
// files of programming runs are written.
//
// Run from a build folder, the station is the folder of the executable, as it
// always was. Installed under a prefix (PREFIX/bin/fwdesk beside
// PREFIX/share/fwdesk), the executable's folder belongs to the system, so the
// station lives in the operator's data folder, $XDG_DATA_HOME/fwdesk
// (~/.local/share/fwdesk), and is filled at its first start from the starter
// files the package installs. "--station DIR" names another folder in both
// cases.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace fwdesk {

// The files a new station starts with: an empty database, the project
// template, the parameter defaults, and the status and file-mask lists the
// record, sort/filter and main forms offer.
inline constexpr const char* kStarterFiles[] = {"firmware_db.dat", "usb.qb2", "parameters.ini",
                                                "firmware_status.txt", "firmware_files.txt"};

// The installed starter files for an executable in `executableFolder`: the
// folder ../share/fwdesk when it holds the project template; empty otherwise
// (a build folder).
std::filesystem::path StarterFolderBeside(const std::filesystem::path& executableFolder);

// The folder named by "--station DIR" (or "--station=DIR"), made absolute and
// without a trailing slash; empty when the command line names none.
std::filesystem::path NamedStationFolder(int argc, const char* const* argv);

// The operator's own station folder: $XDG_DATA_HOME/fwdesk when that is an
// absolute path, else $HOME/.local/share/fwdesk; empty without either.
std::filesystem::path UserStationFolder(std::string_view xdgDataHome, std::string_view home);

// The station folder: the one named on the command line; otherwise, for an
// installed executable, the operator's own; otherwise the executable's folder.
std::filesystem::path StationFolder(int argc, const char* const* argv);

// The same for a program in `executableFolder`, the folder `named` on its
// command line (empty: none) and the given environment; empty for an
// installed program when the environment names no folder of the operator's.
std::filesystem::path StationFolderFor(const std::filesystem::path& named,
                                       const std::filesystem::path& executableFolder,
                                       std::string_view xdgDataHome, std::string_view home);

// Creates `folder` with the starter files from `starter` when it does not
// exist yet. The folder appears complete or not at all: the files are copied
// into a sibling folder that is then renamed. An existing folder is left as
// it is (its files are the operator's). False with `error` set when the
// folder could not be made.
bool CreateStationFolder(const std::filesystem::path& folder, const std::filesystem::path& starter,
                         std::string* error);

// At the station's start: the station folder for this command line, created
// at the first start of an installed station (the operator's own folder
// only; a folder named with --station is taken as it is). False with `error`
// set when it could not be created, or when an installed station has no
// folder of its own (neither XDG_DATA_HOME nor HOME names one); `folder` is
// set in any case.
bool PrepareStationFolder(int argc, const char* const* argv, std::filesystem::path* folder,
                          std::string* error);

// The same with the parts of StationFolderFor.
bool PrepareStationFolderFor(const std::filesystem::path& named,
                             const std::filesystem::path& executableFolder,
                             std::string_view xdgDataHome, std::string_view home,
                             std::filesystem::path* folder, std::string* error);

}  // namespace fwdesk
