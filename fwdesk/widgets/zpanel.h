// A container that keeps a border of its own around its client area: the
// border is filled with the panel's colour and, in the flat style, outlined
// by a one-pixel line. Each side can be switched off, and the rectangle in
// which the children are laid out can be moved in or out per side.
//
// The border lies in the widget's contents margins (the margins are the
// bound sizes plus the shifts), so a layout set on the panel aligns its
// children in the client area moved in by the shifts.
#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

namespace fwdesk {

class TZPanel : public QWidget {
  Q_OBJECT

 public:
  enum BorderTypeEnum { bt_None, bt_Flat };

  explicit TZPanel(QWidget* parent = nullptr);

  BorderTypeEnum BorderType() const { return borderType_; }
  void SetBorderType(BorderTypeEnum type);
  QColor BorderColor() const { return borderColor_; }
  void SetBorderColor(const QColor& color);
  // The panel's colour (border and client area).
  QColor Color() const { return color_; }
  void SetColor(const QColor& color);
  int BoundSize() const { return boundSize_; }
  void SetBoundSize(int size);
  bool BoundLeft() const { return bound_[0]; }
  bool BoundTop() const { return bound_[1]; }
  bool BoundRight() const { return bound_[2]; }
  bool BoundBottom() const { return bound_[3]; }
  void SetBoundLeft(bool on) { SetBound(0, on); }
  void SetBoundTop(bool on) { SetBound(1, on); }
  void SetBoundRight(bool on) { SetBound(2, on); }
  void SetBoundBottom(bool on) { SetBound(3, on); }
  int ShiftLeft() const { return shift_[0]; }
  int ShiftTop() const { return shift_[1]; }
  int ShiftRight() const { return shift_[2]; }
  int ShiftBottom() const { return shift_[3]; }
  void SetShiftLeft(int v) { SetShift(0, v); }
  void SetShiftTop(int v) { SetShift(1, v); }
  void SetShiftRight(int v) { SetShift(2, v); }
  void SetShiftBottom(int v) { SetShift(3, v); }

  // The client area: the widget minus the border (before the shifts).
  QRect ClientRect() const;
  // Called after the border has been painted, with the painter and the whole rectangle.
  std::function<void(TZPanel*, class QPainter&, const QRect&)> OnDrawBound;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void SetBound(int side, bool on);
  void SetShift(int side, int value);
  int Border(int side) const { return bound_[side] ? boundSize_ : 0; }
  void Recompute();

  BorderTypeEnum borderType_ = bt_Flat;
  QColor borderColor_{135, 130, 120};
  QColor color_{215, 210, 200};
  int boundSize_ = 1;
  bool bound_[4] = {true, true, true, true};
  int shift_[4] = {0, 0, 0, 0};
};

}  // namespace fwdesk
