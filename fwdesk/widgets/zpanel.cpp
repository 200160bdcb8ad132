#include "fwdesk/widgets/zpanel.h"

#include <QFont>
#include <QPainter>

namespace fwdesk {

TZPanel::TZPanel(QWidget* parent) : QWidget(parent) {
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(12);
  setFont(font);
  Recompute();
}

void TZPanel::SetBorderType(BorderTypeEnum type) {
  if (type == borderType_) return;
  borderType_ = type;
  if (type == bt_Flat && boundSize_ == 0) boundSize_ = 1;
  Recompute();
}

void TZPanel::SetBorderColor(const QColor& color) {
  if (color == borderColor_) return;
  borderColor_ = color;
  update();
}

void TZPanel::SetColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void TZPanel::SetBoundSize(int size) {
  if (size == boundSize_ || size < 0 || (size == 0 && borderType_ == bt_Flat)) return;
  boundSize_ = size;
  Recompute();
}

void TZPanel::SetBound(int side, bool on) {
  if (bound_[side] == on) return;
  bound_[side] = on;
  Recompute();
}

void TZPanel::SetShift(int side, int value) {
  if (shift_[side] == value) return;
  shift_[side] = value;
  Recompute();
}

QRect TZPanel::ClientRect() const {
  return rect().adjusted(Border(0), Border(1), -Border(2), -Border(3));
}

void TZPanel::Recompute() {
  setContentsMargins(Border(0) + shift_[0], Border(1) + shift_[1], Border(2) + shift_[2],
                     Border(3) + shift_[3]);
  update();
}

void TZPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), color_);
  const bool anySide = bound_[0] || bound_[1] || bound_[2] || bound_[3];
  if (boundSize_ <= 0 || !anySide) return;
  if (borderType_ == bt_Flat) {
    // A side without a border has its line moved one pixel out of the widget.
    const QRect r = rect();
    const int left = bound_[0] ? r.left() : r.left() - 1;
    const int top = bound_[1] ? r.top() : r.top() - 1;
    const int right = bound_[2] ? r.right() : r.right() + 1;
    const int bottom = bound_[3] ? r.bottom() : r.bottom() + 1;
    painter.setPen(QPen(borderColor_, 1));
    painter.setBrush(Qt::NoBrush);
    // An aliased one-pixel outline of w x h covers the pixels x .. x + w.
    painter.drawRect(left, top, right - left, bottom - top);
  }
  if (OnDrawBound) OnDrawBound(this, painter, rect());
}

}  // namespace fwdesk
