// Texts between a Qt window and the rest of a program. Our texts are
// std::string in UTF-8 (the text tables, file names, the cores' messages); Qt
// holds UTF-16. These two calls are the one place where one becomes the other.
// Header-only: only the Qt layers include it, so the cores stay free of Qt.
#pragma once

#include <string>
#include <string_view>

#include <QString>

namespace common {

inline QString ToQString(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::string FromQString(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

}  // namespace common
