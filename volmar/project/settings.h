// The workstation's settings: the programmer board's port and speed, the four
// advanced link delays, the language and the recent projects, in the profile
// volmar.INI (sections [Connect], [Language], [Recent]; [Ports] maps COM
// numbers to device paths for the serial link, which reads it itself and
// writes its keys with AssignPortPath, volmar/link/port_list.h).
//
// Every read opens the profile afresh and every write saves it at once, as the
// profile functions do. A missing profile gives the defaults; failures to write
// it are not reported, except by WritePortAssignments.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace volmar {

// $XDG_CONFIG_HOME/volmar/volmar.INI, or ~/.config/volmar/volmar.INI.
std::filesystem::path VolmarProfilePath();

inline constexpr int kRecentCount = 8;
inline constexpr std::size_t kRecentNameLimit = 1025;
// Menu commands of the recent entries: 32801 for entry 0 ... 32808.
inline constexpr int kFirstRecentCommand = 32801;

struct LinkSettings {
  int port = 0;      // "COM": 1 = COM1; 0 = no port chosen
  int baudCode = 0;  // "HighSpeed": 0 = 19200, 1 = 115200, 2 = 921600 baud
};

// A device path given to a COM number: key COM<comNumber> of [Ports].
struct PortAssignment {
  int comNumber = 0;
  std::string path;
  bool operator==(const PortAssignment&) const = default;
};

// "Special1" ... "Special4", in that order.
struct AdvancedDelays {
  int preRead = 0;
  int pageRead = 0;
  int pageWrite = 0;
  int postSend = 0;
};

// The eight most recent project names, most recent first; "[Unspecified]"
// marks an empty entry.
class RecentProjects {
 public:
  RecentProjects();
  const std::array<std::string, kRecentCount>& Entries() const { return entries_; }
  void Set(int index, std::string_view name);
  // Moves `name` to the front: an entry equal to it without regard to case is
  // taken out, otherwise the last entry drops out; the case given now wins.
  void MoveToFront(std::string_view name);
  // The names the Project menu shows before its "Recent Projects" item, in
  // order, ending before the first empty entry. Empty: the greyed item stays.
  std::vector<std::string> MenuEntries() const;
  // The name behind a menu command 32801..32808; empty for another command or
  // an entry the menu does not show.
  std::string NameOfCommand(int command) const;

 private:
  std::array<std::string, kRecentCount> entries_;
};

class AppSettings {
 public:
  explicit AppSettings(std::filesystem::path profile = VolmarProfilePath());
  const std::filesystem::path& ProfilePath() const { return profile_; }

  LinkSettings ReadLink() const;
  void WriteLink(const LinkSettings& link) const;
  bool ReadRussian() const;
  void WriteRussian(bool russian) const;
  // COM, HighSpeed and Russian at once (at start and at exit).
  void WriteConnection(const LinkSettings& link, bool russian) const;
  AdvancedDelays ReadAdvanced() const;
  void WriteAdvanced(const AdvancedDelays& delays) const;
  // [Ports] COM<n>=<path> of each assignment, in order (a later one for the
  // same number wins). False when the profile could not be written.
  bool WritePortAssignments(const std::vector<PortAssignment>& assignments) const;
  bool ReadLoadMostRecent() const;
  void WriteLoadMostRecent(bool value) const;

  RecentProjects& Recent() { return recent_; }
  const RecentProjects& Recent() const { return recent_; }
  // Project1 ... Project8 into the list (longer names are cut; a blank value
  // counts as an empty entry).
  void ReadRecent();
  void WriteRecent() const;
  // Moves the name to the front, writes all eight keys and calls the menu
  // callback.
  void AddRecentProject(std::string_view name);
  void SetRecentMenuCallback(std::function<void()> callback) { rebuildMenu_ = std::move(callback); }

  // The project to open at start: Project1 when LoadMostRecent is set,
  // otherwise "[Unspecified]".
  std::string StartupProject() const;

 private:
  std::filesystem::path profile_;
  RecentProjects recent_;
  std::function<void()> rebuildMenu_;
};

}  // namespace volmar
