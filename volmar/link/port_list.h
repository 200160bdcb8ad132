// The serial devices present on this machine, and what stands between the
// operator and a port: the board dialog lists what it finds here, assigns a
// device to a COM number, and names the group to ask for when a port is closed
// to this user.
//
// Everything takes the file-system root as a parameter ("/" in the program), so
// that tests can point it at a tree of their own.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace volmar {

struct SerialDevice {
  std::string path;         // under the root, e.g. /dev/serial/by-id/usb-... for "/"
  std::string name;         // the device node it leads to, e.g. ttyUSB0
  std::string description;  // "FTDI FT232R USB UART" where the system says it; may be empty
};

// Who is asking: user id and the groups the user is in.
struct Identity {
  uid_t uid = 0;
  std::vector<gid_t> groups;
};
// The identity of this process (effective user, primary and extra groups).
Identity CurrentIdentity();

// The serial devices under `root`: every entry of dev/serial/by-id (stable
// names, listed first), then the dev/ttyUSB*, dev/ttyACM* and dev/rfcomm*
// nodes that no by-id entry leads to, the dev/ttyS* ports that have a UART
// behind them (sys/class/tty/<name>/type not 0), and the pseudo-terminals
// dev/pts/<n> that `who` may open for reading and writing (a simulated board
// serves one). The description comes from the USB device above the node in
// sys/class/tty/<name>/device (manufacturer and product), else from the by-id
// name; "serial port" and "pseudo-terminal" for the others. Sorted by path
// within each group.
// The descriptions of the devices no name describes; the window translates them.
inline constexpr const char* kSerialPortDescription = "serial port";
inline constexpr const char* kPseudoTerminalDescription = "pseudo-terminal";
std::vector<SerialDevice> ListSerialDevices(const std::filesystem::path& root = "/",
                                            const Identity& who = CurrentIdentity());

// The name of group `gid`, "" when the system does not know it.
std::string GroupName(unsigned gid);

// True when `path` is a character device (a link to one counts): a file the
// link can open as a serial port.
bool IsSerialDevicePath(const std::string& path);

// The COM number [Ports] of the profile gives `path` (compared as written), 0
// when none does.
int ComNumberOfPath(const std::filesystem::path& profile, const std::string& path);
// The lowest COM number a typed device path can take: [Ports] of the profile
// has no key for it and the /dev/ttyS port it stands for without one (under
// `root`) has no UART behind it.
int FreeComNumber(const std::filesystem::path& profile, const std::filesystem::path& root = "/");

// Why `who` cannot open `path` for reading and writing, in the words the status
// line shows: "Permission denied for /dev/ttyUSB0: it belongs to group
// \"dialout\"; ask to be added to that group." Empty when the mode bits let
// `who` in (root always) or the file does not exist.
std::string PortPermissionProblem(const std::string& path, const Identity& who);

// Writes `[Ports] COM<comNumber>=<path>` into the profile `profile`. False when
// the file cannot be written.
bool AssignPortPath(const std::filesystem::path& profile, int comNumber, const std::string& path);

}  // namespace volmar
