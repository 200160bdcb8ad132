// Texts the program says beyond its message table, in English and in
// Russian: why a port did not open, what an image load left out. They are
// looked up by name rather than by a number of the message table, whose keys
// and order stay as they always were.
#pragma once

#include <span>
#include <string>

#include "volmar/texts/texts.h"

namespace volmar {

enum class Notice {
  PortMissing,       // %s: the device path
  PortDenied,        // %s: the device path, %s: the group that owns it
  PortDeniedNoGroup, // %s: the device path (its group could not be named)
  PortInUse,         // %s: the device path
  PortFailed,        // %s: the device path, %s: the system's reason
  ImageCut,          // %s: the file, %d: bytes kept, %d: bytes left out, %X: first address left out
};

struct NoticeRow {
  Notice notice;
  const char* english;  // printf-style format
  const char* russian;  // same directives, same order
};

// Every row, one per Notice.
std::span<const NoticeRow> NoticeRows();

// The notice's format in the current (or the given) language.
std::string NoticeText(Notice notice, Language language);
inline std::string NoticeText(Notice notice) { return NoticeText(notice, CurrentLanguage()); }

template <typename... Args>
std::string Noticef(Notice notice, const Args&... args) {
  return FormatText(NoticeText(notice), args...);
}

}  // namespace volmar
