// The hex view of a memory buffer: sixteen bytes a line with the address, the
// bytes in hexadecimal and as characters, every byte in the colour of its mark.
// It reads the buffer directly on every paint and paints only the lines in
// view, with one glyph run per run of one colour, so a view of an 8 MB image
// costs what one of 64 KB does.
#pragma once

#include <array>

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QRawFont>

#include "volmar/images/memory_buffer.h"
#include "volmar/forms/preview_model.h"

namespace volmar::qt {

class CPreview : public QAbstractScrollArea {
  Q_OBJECT
 public:
  // `title` is the window text ("Preview Flash", "Preview Eeprom").
  CPreview(const QString& title, QWidget* parent = nullptr);

  void SetBuffer(CMemoryBuffer* buffer);
  CMemoryBuffer* Buffer() const { return model_.Buffer(); }
  // Shows the bytes of every 16-bit word swapped, with the swapped header.
  void SetSwapBytes(bool on);
  // The buffer changed: the scroll range again, and a repaint.
  void Refresh();

  const PreviewModel& Model() const { return model_; }
  const PreviewGrid& Grid() const { return grid_; }
  const QFont& ViewFont() const { return font_; }
  bool Focused() const { return focused_; }
  // The first line shown (the scroll position).
  int FirstLine() const;
  // Scrolls so that the line of a display position is in view.
  void EnsureVisible(int position);
  // The cell of a display position in the hex or the character column, in
  // viewport coordinates; empty when the line is not in view.
  QRect CellRect(int position, bool charColumn) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void Measure();
  void MapCharacters(OemCodePage page);
  bool NavigationKey(int key, Qt::KeyboardModifiers modifiers);
  int VisibleRows() const;

  PreviewModel model_;
  PreviewGrid grid_;
  QFont font_;
  QRawFont raw_;
  qreal ascent_ = 10;
  qreal descent_ = 3;
  std::array<quint32, 16> hexGlyphs_{};
  std::array<quint32, 256> charGlyphs_{};
  OemCodePage glyphPage_ = OemCodePage::Cp437;  // the code page charGlyphs_ draw
  bool focused_ = false;
};

}  // namespace volmar::qt
