/*
 * Shows a memory buffer as a scrolling hex dump of 16 bytes per line: an address column, a
 * two-digit hex column and a character column, with a cursor that the user can place, move and
 * type at. The view keeps the geometry (grid_, measured from a fixed-pitch font) and the glyph
 * tables. The model holds the buffer, cursor, colours and marks, and answers hit tests. The
 * vertical scroll bar's value is the first line shown, and Refresh must follow any change of
 * buffer or size so that the bar's range and the address column's width match the model. Painting
 * draws glyph indexes directly, grouped into one run per stretch of one colour.
 */
#include "volmar/ui/preview.h"

#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

#include "common/qt/qt_text.h"

namespace volmar::qt {
namespace {

// Fixed-pitch font for the view: the system's fixed font, else a known one.
QFont ChooseFont() {
  // The size is fixed in pixels, so the grid's cell sizes depend only on the font chosen.
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(12);
  if (QFontInfo(font).fixedPitch()) return font;
  // Tried in order; the first that resolves to a fixed-pitch font is used.
  for (const char* family : {"DejaVu Sans Mono", "Liberation Mono", "Monospace"}) {
    QFont candidate(QString::fromLatin1(family));
    candidate.setStyleHint(QFont::TypeWriter);
    candidate.setPixelSize(12);
    if (QFontInfo(candidate).fixedPitch()) return candidate;
  }
  // Falls back to the system font even when it is not fixed-pitch.
  return font;
}

// Collects the glyphs of one colour and draws them as one run.
class RunBatch {
 public:
  explicit RunBatch(const QRawFont& font) { run_.setRawFont(font); }
  void Add(quint32 glyph, qreal x, qreal y) {
    glyphs_.push_back(glyph);
    points_.emplace_back(x, y);
  }
  // Each glyph carries its own absolute position, so the run is drawn at the origin. Flushing an
  // empty batch draws nothing, which keeps the first flush in paintEvent harmless while its colour
  // is still unset.
  void Flush(QPainter& painter, const QColor& colour) {
    if (glyphs_.empty()) return;
    run_.setGlyphIndexes(glyphs_);
    run_.setPositions(points_);
    painter.setPen(colour);
    painter.drawGlyphRun(QPointF(0, 0), run_);
    glyphs_.clear();
    points_.clear();
  }

 private:
  QGlyphRun run_;
  QList<quint32> glyphs_;
  QList<QPointF> points_;
};

QColor ToQColor(Rgb colour) { return QColor(colour.red, colour.green, colour.blue); }

}  // namespace

// Measure runs before the minimum width is set, because sizeHint reads grid_. The minimum width
// keeps all 16 columns visible, so no horizontal scroll bar is needed. Opaque painting is allowed
// because paintEvent fills the whole viewport.
CPreview::CPreview(const QString& title, QWidget* parent) : QAbstractScrollArea(parent) {
  setWindowTitle(title);
  setObjectName(title);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  Measure();
  setMinimumWidth(sizeHint().width());
}

// Cells are the average character size plus 4 pixels. digitWidth is the advance of '0' and is used
// to right-align glyphs inside their cells.
void CPreview::Measure() {
  font_ = ChooseFont();
  const QFontMetrics metrics(font_);
  grid_.digitWidth = metrics.horizontalAdvance(QLatin1Char('0'));
  grid_.w = metrics.averageCharWidth() + 4;
  grid_.charHeight = metrics.height();
  grid_.h = metrics.height() + 4;
  raw_ = QRawFont::fromFont(font_);
  ascent_ = raw_.ascent();
  descent_ = raw_.descent();
  // hexGlyphs_[n] is the glyph of nibble value n; the loop stops early if the font returns fewer
  // glyphs.
  const QList<quint32> hex = raw_.glyphIndexesForString(QStringLiteral("0123456789ABCDEF"));
  for (int i = 0; i < 16 && i < hex.size(); ++i) hexGlyphs_[static_cast<size_t>(i)] = hex[i];
  MapCharacters(CodePageOf(CurrentLanguage()));
}

// The 256 characters are turned into glyphs in one call. glyphPage_ records the page mapped so
// that paintEvent remaps only when the language's code page changes.
void CPreview::MapCharacters(OemCodePage page) {
  // One glyph per byte, in the code page of the interface language; a
  // character the font lacks shows as a dot.
  QString chars;
  for (int b = 0; b < 256; ++b) {
    const QChar c(static_cast<char16_t>(CharacterOfByte(static_cast<uint8_t>(b), page)));
    chars += raw_.supportsCharacter(c) ? c : QLatin1Char('.');
  }
  const QList<quint32> glyphs = raw_.glyphIndexesForString(chars);
  for (int b = 0; b < 256 && b < glyphs.size(); ++b) charGlyphs_[static_cast<size_t>(b)] = glyphs[b];
  glyphPage_ = page;
}

void CPreview::SetBuffer(CMemoryBuffer* buffer) {
  model_.SetBuffer(buffer);
  Refresh();
}

void CPreview::SetSwapBytes(bool on) {
  model_.SetSwapBytes(on);
  viewport()->update();
}

int CPreview::FirstLine() const {
  return verticalScrollBar()->maximum() > 0 ? verticalScrollBar()->value() : 0;
}

int CPreview::VisibleRows() const { return grid_.VisibleRows(viewport()->height()); }

// The address column's shift depends on the model's digit count. A cursor left past the end, for
// example after a smaller buffer was set, is removed.
void CPreview::Refresh() {
  grid_.x0 = grid_.AddressShift(model_.AddressDigits());
  const ScrollRange range = model_.ScrollRangeFor(VisibleRows());
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, range.maximum);
  bar->setSingleStep(range.singleStep);
  bar->setPageStep(range.pageStep);
  if (model_.HasCursor() && model_.Cursor() >= model_.Size()) model_.RemoveCursor();
  viewport()->update();
}

void CPreview::EnsureVisible(int position) {
  const int line = position / 16;
  const int visible = std::max(VisibleRows(), 1);
  QScrollBar* bar = verticalScrollBar();
  if (line < bar->value()) bar->setValue(line);
  else if (line >= bar->value() + visible) bar->setValue(line - visible + 1);
}

// Returns an empty rectangle for a position outside the buffer or off the painted rows. Row 0 of
// the viewport is the header, hence row + 1, and 2 pixels of gap follow the header line. A hex
// cell is two cells wide and ends at HexRight(d).
QRect CPreview::CellRect(int position, bool charColumn) const {
  const int row = position / 16 - FirstLine();
  const int rows = grid_.PaintedRows(viewport()->height());
  if (position < 0 || position >= model_.Size() || row < 0 || row >= rows) return {};
  const int d = position % 16;
  const int top = (row + 1) * grid_.h + 2;
  if (charColumn) return QRect(grid_.x0 + grid_.CharRight(d) - grid_.w, top, grid_.w, grid_.h);
  return QRect(grid_.x0 + grid_.HexRight(d) - 2 * grid_.w, top, 2 * grid_.w, grid_.h);
}

// The width fits the content, an address column of 6 digits and the scroll bar.
QSize CPreview::sizeHint() const {
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  return QSize(grid_.ContentWidth() + grid_.AddressShift(6) + bar, grid_.h * 6 + 4);
}

QSize CPreview::minimumSizeHint() const { return QSize(sizeHint().width(), grid_.h * 3 + 4); }

// The translation by x0 makes every column position relative to the address column's shift; the
// header line starts at -x0 to span the whole width.
void CPreview::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const int width = viewport()->width();
  const int height = viewport()->height();
  const PreviewGrid& g = grid_;
  if (CodePageOf(CurrentLanguage()) != glyphPage_) MapCharacters(CodePageOf(CurrentLanguage()));
  painter.fillRect(0, 0, width, height, palette().color(QPalette::Base));
  painter.save();
  painter.translate(g.x0, 0);
  painter.setFont(font_);
  painter.setPen(Qt::black);

  // Lines.
  painter.drawLine(-g.x0, g.HeaderLineY(), width, g.HeaderLineY());
  for (int x : {g.AddressLineX(), g.HexEndLineX(), g.CharEndLineX()}) painter.drawLine(x, 0, x, height);

  // Header.
  static const char kDigits[] = "0123456789ABCDEF";
  const int textFlags = Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip;
  for (int i = 0; i < 16; ++i) {
    const QChar digit = QLatin1Char(kDigits[model_.HeaderDigit(i)]);
    // The hex header starts after 3 cells of address: 16 columns of 2 cells end at 35w + 3, and
    // the character header starts 2 pixels later at 35w + 5.
    painter.drawText(QRect(3 * g.w + 3 + 2 * g.w * i, 0, 2 * g.w, g.h), textFlags,
                     QString(QLatin1Char('0')) + digit);
    painter.drawText(QRect(35 * g.w + 5 + g.w * i, 0, g.w, g.h), textFlags, QString(digit));
  }

  // Addresses of the lines in view.
  const int size = model_.Size();
  const int rows = g.PaintedRows(height);
  // Byte offsets use 64-bit arithmetic and print at least five hex digits; the rows stop at the
  // end of the buffer.
  const long long first = 16LL * FirstLine();
  for (int k = 0; k < rows && first + 16LL * k < size; ++k) {
    painter.drawText(QRect(1, g.RowTop(k), 3 * g.w - 1, g.h), textFlags,
                     QString::asprintf("%05llX", static_cast<unsigned long long>(first + 16LL * k)));
  }

  // Bytes: one glyph run per run of one colour.
  if (size > 0 && model_.Buffer() != nullptr) {
    const long long end = std::min<long long>(first + 16LL * rows, size);
    // Centres the font's ascent plus descent in the cell and gives the baseline's offset. For
    // example, h = 18, ascent 11, descent 3 gives (18 - 14) / 2 + 11 = 13.
    const qreal textOffset = (g.h - (ascent_ + descent_)) / 2 + ascent_;
    RunBatch hex(raw_);
    RunBatch chars(raw_);
    QColor current;
    bool started = false;
    for (long long p = first; p < end; ++p) {
      const int position = static_cast<int>(p);
      const QColor colour = ToQColor(model_.ColourAt(position));
      // A change of colour draws both pending batches in the old colour before collecting the new
      // one.
      if (!started || colour != current) {
        hex.Flush(painter, current);
        chars.Flush(painter, current);
        current = colour;
        started = true;
      }
      const long long k = p - first;
      const int d = static_cast<int>(k % 16);
      const int r = static_cast<int>(k / 16);
      const qreal baseline = (r + 1) * g.h + 2 + textOffset;
      const uint8_t value = model_.ByteAt(position);
      const qreal right = g.HexRight(d);
      // The high nibble sits two digit widths left of the cell's right edge and the low nibble one
      // digit width left of it.
      hex.Add(hexGlyphs_[value >> 4], right - 2 * g.digitWidth, baseline);
      hex.Add(hexGlyphs_[value & 0x0F], right - g.digitWidth, baseline);
      chars.Add(charGlyphs_[value], g.CharRight(d) - g.digitWidth, baseline);
    }
    hex.Flush(painter, current);
    chars.Flush(painter, current);
  }

  // The translation is undone so that the frame is drawn at the viewport's own corners.
  painter.restore();
  // Frame: thick while the view has the focus.
  painter.setPen(Qt::black);
  const int thickness = focused_ ? 3 : 1;
  // A thick frame is drawn as nested rectangles, each inset by one pixel.
  for (int i = 0; i < thickness; ++i) painter.drawRect(i, i, width - 1 - 2 * i, height - 1 - 2 * i);
}

void CPreview::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  Refresh();
}

// Paint reads FirstLine, so scrolling only repaints and moves no pixels.
void CPreview::scrollContentsBy(int, int) { viewport()->update(); }

// A left click takes the focus and lets the model place the cursor from the grid and first line; a
// right click removes the cursor.
void CPreview::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    setFocus(Qt::MouseFocusReason);
    const QPoint at = event->position().toPoint();
    model_.Click(at.x(), at.y(), grid_, FirstLine());
    viewport()->update();
    event->accept();
    return;
  }
  if (event->button() == Qt::RightButton) {
    model_.RemoveCursor();
    viewport()->update();
    event->accept();
    return;
  }
  QAbstractScrollArea::mousePressEvent(event);
}

// With a cursor, the model moves it (a page being the visible rows) and the view scrolls to keep
// it in sight. Without one, the keys drive the scroll bar; Left and Right are then not taken.
bool CPreview::NavigationKey(int key, Qt::KeyboardModifiers modifiers) {
  const bool control = modifiers & Qt::ControlModifier;
  if (model_.HasCursor()) {
    CursorKey move;
    switch (key) {
      case Qt::Key_Left: move = CursorKey::Left; break;
      case Qt::Key_Right: move = CursorKey::Right; break;
      case Qt::Key_Up: move = CursorKey::Up; break;
      case Qt::Key_Down: move = CursorKey::Down; break;
      case Qt::Key_PageUp: move = CursorKey::PageUp; break;
      case Qt::Key_PageDown: move = CursorKey::PageDown; break;
      case Qt::Key_Home: move = control ? CursorKey::ControlHome : CursorKey::Home; break;
      case Qt::Key_End: move = control ? CursorKey::ControlEnd : CursorKey::End; break;
      default: return false;
    }
    model_.MoveCursor(move, VisibleRows());
    EnsureVisible(model_.Cursor());
    viewport()->update();
    return true;
  }
  QScrollBar* bar = verticalScrollBar();
  switch (key) {
    case Qt::Key_Up: bar->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case Qt::Key_Down: bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case Qt::Key_PageUp: bar->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case Qt::Key_PageDown: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    case Qt::Key_Home: bar->triggerAction(QAbstractSlider::SliderToMinimum); break;
    case Qt::Key_End: bar->triggerAction(QAbstractSlider::SliderToMaximum); break;
    default: return false;
  }
  return true;
}

void CPreview::keyPressEvent(QKeyEvent* event) {
  if (NavigationKey(event->key(), event->modifiers())) {
    event->accept();
    return;
  }
  const QString text = event->text();
  // The view points into text, which lives until the end of the method.
  const KeyText taken =
      model_.TypeKeyText(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                             static_cast<std::size_t>(text.size())));
  if (taken == KeyText::NotTaken) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  // Text the model takes without typing is accepted but causes no repaint.
  if (taken == KeyText::Typed) {
    if (model_.HasCursor()) EnsureVisible(model_.Cursor());
    viewport()->update();
  }
  event->accept();
}

// focused_ selects the frame's thickness in paintEvent.
void CPreview::focusInEvent(QFocusEvent* event) {
  focused_ = true;
  viewport()->update();
  QAbstractScrollArea::focusInEvent(event);
}

void CPreview::focusOutEvent(QFocusEvent* event) {
  focused_ = false;
  viewport()->update();
  QAbstractScrollArea::focusOutEvent(event);
}

bool CPreview::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const PreviewHit hit = model_.HitTest(help->pos().x(), help->pos().y(), grid_, FirstLine());
    // Returning true after ignoring keeps the base class from showing a tooltip of its own over an
    // empty place.
    if (hit.position < 0 || model_.Buffer() == nullptr) {
      QToolTip::hideText();
      event->ignore();
      return true;
    }
    const int index = model_.ByteIndex(hit.position);
    const std::string text = ByteTooltip(index, model_.ByteAt(hit.position), model_.MarkAt(hit.position),
                                         model_.Buffer()->IsBusy());
    QToolTip::showText(help->globalPos(), common::ToQString(text), viewport());
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace volmar::qt
