// The station's form font: Tahoma of 12 pixels.
#pragma once

#include <QFont>

namespace fwdesk {

inline QFont FormFont() {
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(12);
  return font;
}

}  // namespace fwdesk
