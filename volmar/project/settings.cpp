#include "volmar/project/settings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "common/ini_file.h"
#include "common/text.h"
#include "volmar/images/memory_buffer.h"
#include "volmar/link/port_list.h"

namespace volmar {

namespace {

std::string RecentKey(int index) { return "Project" + std::to_string(index + 1); }

std::string CutName(std::string_view name) {
  return std::string(common::Utf8Prefix(name, kRecentNameLimit));
}

// One profile write: read the file, change it, save it (creating the folder).
template <typename Change>
void UpdateProfile(const std::filesystem::path& profile, Change change) {
  common::IniFile file = common::IniFile::Load(profile);
  if (file.LoadFailed()) return;
  change(file);
  std::error_code error;
  if (profile.has_parent_path()) std::filesystem::create_directories(profile.parent_path(), error);
  file.Save();
}

}  // namespace

std::filesystem::path VolmarProfilePath() {
  std::filesystem::path base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".config";
  } else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && *user->pw_dir) {
    // Started without an environment (a service, env -i): the home the
    // password database gives, not the working folder of the moment.
    base = std::filesystem::path(user->pw_dir) / ".config";
  } else {
    base = ".config";
  }
  return base / "volmar" / "volmar.INI";
}

RecentProjects::RecentProjects() { entries_.fill(kUnspecified); }

void RecentProjects::Set(int index, std::string_view name) {
  if (index < 0 || index >= kRecentCount) return;
  entries_[static_cast<std::size_t>(index)] = name.empty() ? std::string(kUnspecified) : CutName(name);
}

void RecentProjects::MoveToFront(std::string_view name) {
  // Entries hold the cut name, so a long name is looked for as it is kept.
  const std::string kept = CutName(name);
  int found = kRecentCount - 1;
  for (int i = 0; i < kRecentCount; ++i) {
    if (common::EqualsNoCase(entries_[static_cast<std::size_t>(i)], kept)) {
      found = i;
      break;
    }
  }
  for (int i = found; i > 0; --i) {
    entries_[static_cast<std::size_t>(i)] = entries_[static_cast<std::size_t>(i - 1)];
  }
  entries_[0] = kept;
}

std::vector<std::string> RecentProjects::MenuEntries() const {
  std::vector<std::string> names;
  for (const auto& entry : entries_) {
    if (entry == kUnspecified) break;
    names.push_back(entry);
  }
  return names;
}

std::string RecentProjects::NameOfCommand(int command) const {
  const int index = command - kFirstRecentCommand;
  const auto shown = MenuEntries();
  if (index < 0 || index >= static_cast<int>(shown.size())) return {};
  return shown[static_cast<std::size_t>(index)];
}

AppSettings::AppSettings(std::filesystem::path profile) : profile_(std::move(profile)) {}

LinkSettings AppSettings::ReadLink() const {
  const auto file = common::IniFile::Load(profile_);
  LinkSettings link;
  link.baudCode = file.ReadInt("Connect", "HighSpeed", 0);
  link.port = file.ReadInt("Connect", "COM", 0);
  return link;
}

void AppSettings::WriteLink(const LinkSettings& link) const {
  UpdateProfile(profile_, [&](common::IniFile& file) {
    file.WriteInt("Connect", "COM", link.port);
    file.WriteInt("Connect", "HighSpeed", link.baudCode);
  });
}

bool AppSettings::ReadRussian() const {
  return common::IniFile::Load(profile_).ReadInt("Language", "Russian", 0) != 0;
}

void AppSettings::WriteRussian(bool russian) const {
  UpdateProfile(profile_, [&](common::IniFile& file) {
    file.WriteInt("Language", "Russian", russian ? 1 : 0);
  });
}

void AppSettings::WriteConnection(const LinkSettings& link, bool russian) const {
  UpdateProfile(profile_, [&](common::IniFile& file) {
    file.WriteInt("Connect", "COM", link.port);
    file.WriteInt("Connect", "HighSpeed", link.baudCode);
    file.WriteInt("Language", "Russian", russian ? 1 : 0);
  });
}

AdvancedDelays AppSettings::ReadAdvanced() const {
  const auto file = common::IniFile::Load(profile_);
  AdvancedDelays delays;
  delays.preRead = file.ReadInt("Connect", "Special1", 0);
  delays.pageRead = file.ReadInt("Connect", "Special2", 0);
  delays.pageWrite = file.ReadInt("Connect", "Special3", 0);
  delays.postSend = file.ReadInt("Connect", "Special4", 0);
  return delays;
}

void AppSettings::WriteAdvanced(const AdvancedDelays& delays) const {
  UpdateProfile(profile_, [&](common::IniFile& file) {
    file.WriteInt("Connect", "Special1", delays.preRead);
    file.WriteInt("Connect", "Special2", delays.pageRead);
    file.WriteInt("Connect", "Special3", delays.pageWrite);
    file.WriteInt("Connect", "Special4", delays.postSend);
  });
}

bool AppSettings::WritePortAssignments(const std::vector<PortAssignment>& assignments) const {
  bool written = true;
  for (const PortAssignment& assignment : assignments) {
    written = AssignPortPath(profile_, assignment.comNumber, assignment.path) && written;
  }
  return written;
}

bool AppSettings::ReadLoadMostRecent() const {
  return common::IniFile::Load(profile_).ReadInt("Recent", "LoadMostRecent", 0) != 0;
}

void AppSettings::WriteLoadMostRecent(bool value) const {
  UpdateProfile(profile_, [&](common::IniFile& file) {
    file.WriteInt("Recent", "LoadMostRecent", value ? 1 : 0);
  });
}

void AppSettings::ReadRecent() {
  const auto file = common::IniFile::Load(profile_);
  for (int i = 0; i < kRecentCount; ++i) {
    recent_.Set(i, file.ReadString("Recent", RecentKey(i), kUnspecified, kRecentNameLimit));
  }
}

void AppSettings::WriteRecent() const {
  UpdateProfile(profile_, [&](common::IniFile& file) {
    for (int i = 0; i < kRecentCount; ++i) {
      file.WriteString("Recent", RecentKey(i), recent_.Entries()[static_cast<std::size_t>(i)]);
    }
  });
}

void AppSettings::AddRecentProject(std::string_view name) {
  recent_.MoveToFront(name);
  WriteRecent();
  if (rebuildMenu_) rebuildMenu_();
}

std::string AppSettings::StartupProject() const {
  return ReadLoadMostRecent() ? recent_.Entries()[0] : std::string(kUnspecified);
}

}  // namespace volmar
