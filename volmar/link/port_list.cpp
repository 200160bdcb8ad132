/*
 * Finds the serial devices under a given file-system root, judges from mode bits whether an
 * identity may open a port, and keeps the COM-number-to-path mapping in the profile's [Ports]
 * section. ListSerialDevices gathers by-id links first and remembers the nodes they lead to, so
 * that a bare node reached through a link is not listed a second time; each group is sorted on its
 * own before the groups are joined. Every COM-number function loads the profile again on each
 * call, so it sees what AssignPortPath wrote last.
 */
#include "volmar/link/port_list.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <system_error>

#include "common/ini_file.h"

namespace volmar {
namespace fs = std::filesystem;

namespace {

std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// "manufacturer product" of the USB device above a tty node: walks up from the
// node's device directory until a folder holds a "product" file.
std::string UsbDescription(const fs::path& root, const std::string& node) {
  std::error_code ec;
  fs::path dir = root / "sys/class/tty" / node / "device";
  if (!fs::exists(dir, ec)) return {};
  dir = fs::weakly_canonical(dir, ec);
  if (ec) return {};
  // At most five levels are tried, starting from the resolved device directory itself and stopping
  // at the root; each step moves one directory up.
  for (int up = 0; up < 5 && !dir.empty() && dir != dir.root_path(); ++up, dir = dir.parent_path()) {
    if (!fs::exists(dir / "product", ec)) continue;
    const std::string manufacturer = FirstLine(dir / "manufacturer");
    const std::string product = FirstLine(dir / "product");
    if (manufacturer.empty()) return product;
    // A product that already begins with the manufacturer, e.g. "FTDI FT232R" with manufacturer
    // "FTDI", is used alone so the name is not repeated.
    if (product.rfind(manufacturer, 0) == 0) return product;
    return manufacturer + " " + product;
  }
  return {};
}

// "usb-FTDI_FT232R_USB_UART_A9X1-if00-port0" reads "FTDI FT232R USB UART A9X1".
std::string DescriptionFromById(std::string name) {
  if (name.rfind("usb-", 0) == 0) name.erase(0, 4);
  // Everything from the last "-if" on, such as "-if00-port0", is dropped; cut > 0 keeps a name
  // that would otherwise become empty.
  if (const auto cut = name.rfind("-if"); cut != std::string::npos && cut > 0) name.erase(cut);
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

bool IsListedNode(const std::string& name) {
  return name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0 || name.rfind("rfcomm", 0) == 0;
}

bool IsAllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A dev/ttyS node with a UART behind it: the kernel makes all of them, and
// reports type 0 (no UART) for those without hardware.
bool IsRealUart(const fs::path& root, const std::string& name) {
  // Only "ttyS" followed by digits alone qualifies, e.g. "ttyS12"; a missing type file reads as
  // empty and counts as no UART.
  if (name.rfind("ttyS", 0) != 0 || !IsAllDigits(name.substr(4))) return false;
  const std::string type = FirstLine(root / "sys/class/tty" / name / "type");
  return !type.empty() && type != "0";
}

}  // namespace

std::vector<SerialDevice> ListSerialDevices(const fs::path& root, const Identity& who) {
  std::vector<SerialDevice> stable;
  std::vector<SerialDevice> nodes;
  std::vector<SerialDevice> uarts;
  std::vector<SerialDevice> terminals;
  std::set<std::string> reached;  // node names a by-id entry leads to
  std::error_code ec;

  const fs::path byId = root / "dev/serial/by-id";
  for (fs::directory_iterator it(byId, ec), end; !ec && it != end; it.increment(ec)) {
    SerialDevice device;
    device.path = it->path().lexically_normal().string();
    // A broken link leaves the node name empty; the error is cleared because the loop condition
    // tests the same error code and would otherwise stop the listing.
    const fs::path target = fs::read_symlink(it->path(), ec);
    device.name = ec ? std::string() : target.filename().string();
    ec.clear();
    device.description = UsbDescription(root, device.name);
    if (device.description.empty()) device.description = DescriptionFromById(it->path().filename().string());
    if (!device.name.empty()) reached.insert(device.name);
    stable.push_back(std::move(device));
  }
  ec.clear();
  for (fs::directory_iterator it(root / "dev", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // A node already reached through a by-id link is left out, so each device appears once under
    // its stable name.
    if (reached.count(name) != 0) continue;
    if (IsListedNode(name)) {
      nodes.push_back({it->path().lexically_normal().string(), name, UsbDescription(root, name)});
    } else if (IsRealUart(root, name)) {
      uarts.push_back({it->path().lexically_normal().string(), name, kSerialPortDescription});
    }
  }
  ec.clear();
  for (fs::directory_iterator it(root / "dev/pts", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string path = it->path().lexically_normal().string();
    // Another user's terminal is closed to this one: only those it may open.
    if (!IsAllDigits(name) || !PortPermissionProblem(path, who).empty()) continue;
    terminals.push_back({path, "pts/" + name, kPseudoTerminalDescription});
  }
  const auto byPath = [](const SerialDevice& a, const SerialDevice& b) { return a.path < b.path; };
  // dev/pts/10 after dev/pts/9.
  const auto byNumber = [](const SerialDevice& a, const SerialDevice& b) {
    // Shorter paths sort first, then lexically: "dev/pts/9" has fewer characters than "dev/pts/10"
    // and so comes before it.
    return a.path.size() != b.path.size() ? a.path.size() < b.path.size() : a.path < b.path;
  };
  std::sort(stable.begin(), stable.end(), byPath);
  std::sort(nodes.begin(), nodes.end(), byPath);
  std::sort(uarts.begin(), uarts.end(), byNumber);
  std::sort(terminals.begin(), terminals.end(), byNumber);
  // Final order: by-id links, bare USB/ACM/rfcomm nodes, real UARTs, then pseudo-terminals.
  for (auto* group : {&nodes, &uarts, &terminals}) stable.insert(stable.end(), group->begin(), group->end());
  return stable;
}

Identity CurrentIdentity() {
  Identity who;
  who.uid = ::geteuid();
  who.groups.push_back(::getegid());
  // Calling with zero first asks only for the count of supplementary groups; the effective group
  // is pushed separately and may occur twice, which the later search tolerates.
  const int count = ::getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> extra(static_cast<size_t>(count));
    const int got = ::getgroups(count, extra.data());
    // Only the entries actually filled are taken, in case the group list changed between the two
    // calls.
    if (got > 0) who.groups.insert(who.groups.end(), extra.begin(), extra.begin() + got);
  }
  return who;
}

std::string PortPermissionProblem(const std::string& path, const Identity& who) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  // A path that cannot be stat'ed reports no problem, and user id 0 is never refused.
  if (who.uid == 0) return {};
  constexpr mode_t kReadWrite = S_IRUSR | S_IWUSR;
  mode_t granted = 0;
  if (info.st_uid == who.uid) {
    // Only the class the identity falls into is checked, in the order owner, group, others: an
    // owner is judged by the owner bits even if group bits would grant more.
    granted = info.st_mode & kReadWrite;
  } else if (std::find(who.groups.begin(), who.groups.end(), info.st_gid) != who.groups.end()) {
    // Shifting group bits left by 3 lines them up with the owner bits, e.g. S_IRGRP 040 becomes
    // 0400, S_IRUSR; others shift by 6.
    granted = static_cast<mode_t>((info.st_mode & (S_IRGRP | S_IWGRP)) << 3);
  } else {
    granted = static_cast<mode_t>((info.st_mode & (S_IROTH | S_IWOTH)) << 6);
  }
  if ((granted & kReadWrite) == kReadWrite) return {};

  std::string group = GroupName(info.st_gid);
  // An unknown group is named by its numeric id instead.
  if (group.empty()) group = std::to_string(info.st_gid);
  return "Permission denied for " + path + ": it belongs to group \"" + group +
         "\"; ask to be added to that group.";
}

std::string GroupName(unsigned gid) {
  std::vector<char> scratch(4096);
  struct group entry {};
  struct group* found = nullptr;
  // The scratch buffer doubles on ERANGE, 4096 to 8192 and on, until it reaches 1 MiB; any other
  // result leaves found null when there is no entry, giving "".
  while (::getgrgid_r(static_cast<gid_t>(gid), &entry, scratch.data(), scratch.size(), &found) == ERANGE &&
         scratch.size() < (1u << 20))
    scratch.resize(scratch.size() * 2);
  return found ? std::string(found->gr_name) : std::string();
}

bool IsSerialDevicePath(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a by-id link to a character device counts.
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

namespace {
constexpr int kHighestComNumber = 255;

// Paths as written: a stable link and the terminal it leads to today are
// different names, and the link is the one that lasts.
bool SamePath(const std::string& a, const std::string& b) {
  return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}
}  // namespace

int ComNumberOfPath(const fs::path& profile, const std::string& path) {
  const common::IniFile file = common::IniFile::Load(profile);
  // COM1 to COM255 are scanned in order and the lowest matching number wins.
  for (int n = 1; n <= kHighestComNumber; ++n) {
    const auto value = file.Find("Ports", "COM" + std::to_string(n));
    if (value && !value->empty() && SamePath(*value, path)) return n;
  }
  return 0;
}

int FreeComNumber(const fs::path& profile, const fs::path& root) {
  const common::IniFile file = common::IniFile::Load(profile);
  for (int n = 1; n <= kHighestComNumber; ++n) {
    if (file.HasKey("Ports", "COM" + std::to_string(n))) continue;
    // COM n stands for ttyS(n-1): COM1 is skipped when ttyS0 has a UART behind it.
    if (IsRealUart(root, "ttyS" + std::to_string(n - 1))) continue;
    return n;
  }
  return 0;
}

bool AssignPortPath(const fs::path& profile, int comNumber, const std::string& path) {
  std::error_code ec;
  // A failure to create the profile's folder is not reported here; the write that follows then
  // fails and returns false.
  if (profile.has_parent_path()) fs::create_directories(profile.parent_path(), ec);
  return common::ProfileWriteString(profile, "Ports", "COM" + std::to_string(comNumber), path);
}

}  // namespace volmar
