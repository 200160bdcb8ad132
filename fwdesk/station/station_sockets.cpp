/*
 * Reads, writes and checks the programmer's socket ports in the [sockets] section of the settings
 * file. A board port is either a COM number from 1 to kMaxComNumber or a path starting with a
 * slash and free of blanks and control characters. SameBoardPort compares ports of either form, so
 * SocketsProblem can reject one board port given to two sockets. ReadSockets loads every slot
 * whatever the count, and WriteSockets removes the keys of empty ports.
 */
#include "fwdesk/station/station_sockets.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "common/ini_file.h"
#include "common/text.h"

namespace fwdesk {

namespace {

namespace fs = std::filesystem;

std::string PortKey(int socket) { return "port" + std::to_string(socket); }

std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The COM number of a port written as one, as Volmar reads it; none for a path or any other text.
std::optional<int> ComNumber(std::string_view port) {
  int number = 0;
  const char* end = port.data() + port.size();
  // "3" gives 3, while "COM3", " 3" and "3a" fail, the last on the end-pointer test.
  const auto parsed = std::from_chars(port.data(), end, number);
  if (port.empty() || parsed.ec != std::errc() || parsed.ptr != end || number < 1 || number > kMaxComNumber)
    return std::nullopt;
  return number;
}

bool IsDevicePath(std::string_view port) {
  return port.size() > 1 && port.front() == '/' &&
         std::none_of(port.begin(), port.end(), [](unsigned char c) { return c <= ' ' || c == 0x7F; });
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

void StationSockets::SetPort(int socket, std::string_view text) {
  // The text is trimmed of blanks and tabs before it is kept; at() rejects a socket outside the
  // slots.
  ports.at(static_cast<std::size_t>(socket - 1)) = std::string(Trimmed(text));
}

void StationSockets::SetCount(int sockets) { count = ClampSocketCount(sockets); }

int ClampSocketCount(int count) { return std::clamp(count, 1, kMaxSockets); }

bool IsBoardPort(std::string_view port) { return ComNumber(port).has_value() || IsDevicePath(port); }

bool SameBoardPort(std::string_view a, std::string_view b) {
  const auto comA = ComNumber(a);
  const auto comB = ComNumber(b);
  // When either side is a COM number both must be the same number, so "3" and "03" match but a
  // number never matches a path.
  if (comA || comB) return comA == comB;
  if (!IsDevicePath(a) || !IsDevicePath(b)) return a == b;
  const fs::path pathA = fs::path(a).lexically_normal();
  const fs::path pathB = fs::path(b).lexically_normal();
  if (pathA == pathB) return true;
  std::error_code error;
  // equivalent asks the file system, so two paths to one device, such as a link and its target,
  // match; a missing device sets `error` and gives false.
  return fs::equivalent(pathA, pathB, error) && !error;
}

StationSockets ReadSockets(const common::IniFile& settings) {
  StationSockets sockets;
  sockets.SetCount(settings.ReadInt(kSocketsSection, "count", 1));
  // Every slot is read, not only the counted ones, so ports of unused sockets survive the next
  // write.
  for (int socket = 1; socket <= kMaxSockets; ++socket) {
    sockets.SetPort(socket, common::Cp1251ToUtf8(settings.ReadString(kSocketsSection, PortKey(socket), "")));
  }
  return sockets;
}

void WriteSockets(const StationSockets& sockets, common::IniFile& settings) {
  settings.WriteInt(kSocketsSection, "count", ClampSocketCount(sockets.count));
  for (int socket = 1; socket <= kMaxSockets; ++socket) {
    const std::string& port = sockets.Port(socket);
    if (port.empty()) {
      settings.RemoveKey(kSocketsSection, PortKey(socket));
    } else {
      settings.WriteString(kSocketsSection, PortKey(socket), common::Utf8ToCp1251(port));
    }
  }
}

std::optional<SocketsIssue> SocketsProblem(const StationSockets& sockets) {
  const int count = ClampSocketCount(sockets.count);
  for (int socket = 1; socket <= count; ++socket) {
    const std::string& port = sockets.Port(socket);
    const auto issue = [socket](const std::string& what) {
      return SocketsIssue{socket, "Гнездо " + std::to_string(socket) + ": " + what};
    };
    if (port.empty()) {
      if (count == 1) continue;  // one socket may keep the port of Volmar's profile
      return issue("не указан порт платы программатора.");
    }
    // A port with a leading slash that failed IsBoardPort can only hold blanks or control
    // characters, which the message names as spaces.
    if (!IsBoardPort(port)) {
      if (port.size() > 1 && port.front() == '/')
        return issue("в пути к устройству " + Quoted(port) + " не должно быть пробелов.");
      return issue(Quoted(port) + " — не номер COM-порта (от 1 до " + std::to_string(kMaxComNumber) +
                   ") и не путь к устройству (например, /dev/ttyUSB0).");
    }
    // Each port is compared only with earlier ones, so the later socket of a duplicate pair is the
    // one reported.
    for (int earlier = 1; earlier < socket; ++earlier) {
      if (SameBoardPort(sockets.Port(earlier), port))
        return issue("порт " + Quoted(port) + " уже указан для гнезда " + std::to_string(earlier) + ".");
    }
  }
  return std::nullopt;
}

}  // namespace fwdesk
