#include "volmar/ui/dialogs/hyperlink.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QUrl>

#include "common/qt/qt_text.h"
#include "volmar/core/ui.h"
#include "volmar/texts/message_keys.h"
#include "volmar/ui/dialogs/dialogs.h"

namespace volmar::qt {

HyperLink::HyperLink(const QString& text, const QString& url, QWidget* parent) : QLabel(text, parent) {
  SetUrl(url.isEmpty() ? text : url);
  if (this->text().isEmpty()) setText(url_);
  setTextFormat(Qt::PlainText);
  Restyle();
}

void HyperLink::SetUrl(const QString& url) {
  url_ = url;
  setToolTip(url_);
}

void HyperLink::SetOptions(int options) {
  options_ = options;
  Restyle();
}

QColor HyperLink::TextColour() const {
  if (hover_ && (options_ & kHoverColour) != 0) return QColor(255, 0, 0);
  if ((options_ & kIgnoreFocusColour) != 0 || !hasFocus()) {
    return visited_ ? QColor(128, 0, 128) : QColor(0, 0, 255);
  }
  return QColor(0, 128, 128);
}

void HyperLink::Restyle() {
  QFont linkFont = font();
  linkFont.setUnderline((options_ & kUnderline) != 0);
  setFont(linkFont);
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, TextColour());
  setPalette(colours);
  setFocusPolicy((options_ & kTakeFocus) != 0 ? Qt::StrongFocus : Qt::TabFocus);
  if ((options_ & kDefaultCursor) == 0) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
  if ((options_ & kSizeToText) != 0) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  } else {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  update();
}

bool HyperLink::Open() {
  if (QDesktopServices::openUrl(QUrl(url_))) {
    visited_ = true;
    Restyle();
    return true;
  }
  QApplication::beep();
  MessageBox box;
  box.text = "Can't open link:\n\nThere is no application associated\nwith the given filename extension.";
  box.caption = windowTitle().isEmpty() ? Text(msg::kInSystemProgrammer) : common::FromQString(windowTitle());
  box.icon = Icon::Warning;
  ShowMessage(this, box);
  return false;
}

void HyperLink::enterEvent(QEnterEvent* event) {
  hover_ = true;
  Restyle();
  QLabel::enterEvent(event);
}

void HyperLink::leaveEvent(QEvent* event) {
  hover_ = false;
  Restyle();
  QLabel::leaveEvent(event);
}

void HyperLink::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
  if ((options_ & kTakeFocus) != 0) setFocus(Qt::MouseFocusReason);
  if ((options_ & kOpenOnPress) != 0) Open();
  focusState_ = true;
}

void HyperLink::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QLabel::mouseReleaseEvent(event);
  if (focusState_ && (options_ & kOpenOnPress) == 0) Open();
}

void HyperLink::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    Open();
    return;
  }
  QLabel::keyPressEvent(event);
}

void HyperLink::focusInEvent(QFocusEvent* event) {
  focusState_ = true;
  Restyle();
  QLabel::focusInEvent(event);
}

void HyperLink::focusOutEvent(QFocusEvent* event) {
  hover_ = false;
  focusState_ = false;
  Restyle();
  QLabel::focusOutEvent(event);
}

}  // namespace volmar::qt
