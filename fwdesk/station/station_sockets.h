// The station's sockets: how many devices one station programs at once (1 to
// 8), and the port of the programmer board that serves each socket. Each
// socket's board is driven by a Volmar of its own, which gets the socket's
// port with "-port P": a COM number as in Volmar's profile ("1".."255", which
// Volmar maps to a device through its [Ports] section) or a device path
// ("/dev/ttyUSB0", "/dev/serial/by-id/...").
//
// Kept in "fwdesk.ini" (CP1251) in the section [sockets]:
//   count=3
//   port1=/dev/ttyUSB0
//   port2=/dev/ttyUSB1
//   port3=5
// A file without the section (every station set up before there were
// sockets) reads as one socket without a port: that station programs as it
// always has, on the port of Volmar's profile. A `count` outside 1..8 or not
// a number reads as the nearest of 1..8 (a text without leading digits as 1).
// Ports of sockets beyond the count are kept, so that raising the count again
// brings them back.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace common {
class IniFile;
}

namespace fwdesk {

inline constexpr const char* kSocketsSection = "sockets";
inline constexpr int kMaxSockets = 8;
// The COM numbers Volmar takes after "-port".
inline constexpr int kMaxComNumber = 255;
inline constexpr const char* kSocketsLost = "Не сохранены настройки гнёзд станции.";

struct StationSockets {
  // Sockets in use, 1..kMaxSockets.
  int count = 1;
  // The board port of socket n at [n - 1], trimmed; empty when not set.
  std::array<std::string, kMaxSockets> ports{};

  // Socket numbers are 1-based, as the operator sees them.
  const std::string& Port(int socket) const { return ports.at(static_cast<std::size_t>(socket - 1)); }
  // Keeps `text` without blanks around it.
  void SetPort(int socket, std::string_view text);
  // Sets the count, brought into 1..kMaxSockets.
  void SetCount(int sockets);
  // Whether socket n is one of the sockets in use; the form offers only
  // their ports for editing.
  bool InUse(int socket) const { return socket >= 1 && socket <= count; }

  bool operator==(const StationSockets&) const = default;
};

// The count as the file may hold it, brought into 1..kMaxSockets.
int ClampSocketCount(int count);

// A port Volmar takes: a COM number 1..kMaxComNumber, or an absolute device
// path without blanks (the run's options reach Volmar split at blanks).
bool IsBoardPort(std::string_view port);
// Whether two ports name the same board: equal COM numbers ("3" and "03"),
// or paths to the same device (written differently, or a link and its
// target when both exist now).
bool SameBoardPort(std::string_view a, std::string_view b);

// The sockets of "fwdesk.ini"; the defaults when it has no [sockets].
StationSockets ReadSockets(const common::IniFile& settings);
// Writes [sockets] into the document: `count` and the ports that are set;
// a port that is not set loses its key. Every other line stays as it is.
void WriteSockets(const StationSockets& sockets, common::IniFile& settings);

// What stops the station from using its sockets: the socket (1-based) whose
// port is wrong and the message, as the operator reads it, naming it.
struct SocketsIssue {
  int socket = 0;
  std::string text;
};
// The first problem of `sockets`: a port that is not a port Volmar takes;
// with two or more sockets, a socket in use without a port, or a port that
// an earlier socket already has. Sockets beyond the count are not looked
// at. None when the sockets can be used.
std::optional<SocketsIssue> SocketsProblem(const StationSockets& sockets);

}  // namespace fwdesk
