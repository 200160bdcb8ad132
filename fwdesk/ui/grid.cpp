#include "fwdesk/ui/grid.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <array>

#include "common/qt/qt_text.h"

namespace fwdesk {

namespace {

constexpr int kMarkWidth = 13;
constexpr int kMarkHeight = 12;
constexpr int kMaxHeaderBands = 64;
constexpr const char* kTitles[] = {"Прошивка", "Дата", "Статус"};

QPixmap DrawMark(int index) {
  QPixmap pixmap(kMarkWidth, kMarkHeight);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, false);
  const QColor ink(70, 70, 70);
  p.setPen(ink);
  p.setBrush(ink);
  if (index == 0) {
    p.drawPolygon(QPolygon({QPoint(6, 2), QPoint(11, 8), QPoint(1, 8)}));
  } else if (index == 1) {
    p.drawPolygon(QPolygon({QPoint(1, 3), QPoint(11, 3), QPoint(6, 9)}));
  } else {
    // A funnel.
    p.drawPolygon(QPolygon({QPoint(1, 1), QPoint(11, 1), QPoint(7, 6), QPoint(7, 10),
                            QPoint(5, 11), QPoint(5, 6)}));
  }
  return pixmap;
}

}  // namespace

Rgb RgbOf(const QColor& color) { return {color.red(), color.green(), color.blue()}; }

QColor ColorOf(Rgb rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

QColor Shade(const QColor& color, int n) { return ColorOf(Shade(RgbOf(color), n)); }

const QPixmap& MarkImage(int index) {
  static const std::array<QPixmap, 3> marks = {DrawMark(0), DrawMark(1), DrawMark(2)};
  return marks.at(static_cast<std::size_t>(index));
}

// ---------------------------------------------------------------------------

FlashListModel::FlashListModel(StationMain& main, ListKind list, QObject* parent)
    : QAbstractTableModel(parent), main_(main), list_(list) {}

int FlashListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : main_.GridRows(list_);
}

int FlashListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant FlashListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  const ViewRow* row = CatalogueTables::ViewRowAt(main_.List(list_), index.row());
  if (!row) return {};
  switch (index.column()) {
    case 0: return common::ToQString(" " + row->flash_name);
    case 1: return common::ToQString(DisplayDate(row->flash_date));
    default: return common::ToQString(row->status);
  }
}

QVariant FlashListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 2) return {};
  return QString::fromUtf8(kTitles[section]);
}

void FlashListModel::Reload() {
  beginResetModel();
  endResetModel();
}

// ---------------------------------------------------------------------------

void FlashGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const QPalette& pal = option.palette;
  const bool focus = option.widget && option.widget->hasFocus();
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  const QColor ground = ColorOf(CellGround(index.row(), selected, focus,
                                            RgbOf(pal.color(QPalette::Active, QPalette::Base)),
                                            RgbOf(pal.color(QPalette::Active, QPalette::Highlight))));
  const QRect r = option.rect;
  painter->save();
  painter->fillRect(r, ground);
  painter->setPen(pal.color(QPalette::Active, QPalette::Button));
  painter->drawLine(r.topRight(), r.bottomRight());
  painter->drawLine(r.bottomLeft(), r.bottomRight());

  const QString text = index.data(Qt::DisplayRole).toString();
  if (!text.isEmpty()) {
    painter->setPen(selected && focus ? pal.color(QPalette::Active, QPalette::HighlightedText)
                                      : pal.color(QPalette::Active, QPalette::Text));
    painter->setFont(option.font);
    const QRect area = r.adjusted(1, 0, -2, -1);
    const QString shown = option.fontMetrics.elidedText(text, Qt::ElideRight, area.width());
    const Qt::Alignment align =
        Qt::AlignVCenter | (index.column() == 0 ? Qt::AlignLeft : Qt::AlignHCenter);
    painter->drawText(area, static_cast<int>(align) | Qt::TextSingleLine, shown);
  }
  painter->restore();
}

QSize FlashGridDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {kDateColumnWidth, kGridRowHeight};
}

// ---------------------------------------------------------------------------

FlashGridHeader::FlashGridHeader(FlashListModel& model, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), model_(model) {
  setSectionsClickable(false);
  setSectionsMovable(false);
  setHighlightSections(false);
  setSectionResizeMode(QHeaderView::Fixed);
  setStretchLastSection(false);
  setFixedHeight(kGridRowHeight);
}

QSize FlashGridHeader::sizeHint() const {
  QSize size = QHeaderView::sizeHint();
  size.setHeight(kGridRowHeight);
  return size;
}

void FlashGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  if (!rect.isValid()) return;
  const QPalette& pal = palette();
  const Rgb face = RgbOf(pal.color(QPalette::Active, QPalette::Button));
  painter->save();
  // Vertical run from light to dark in bands of equal height; the last band reaches the bottom.
  const int bands = std::max(1, std::min(kMaxHeaderBands, rect.height()));
  const int bandHeight = rect.height() / bands;
  for (int i = 0; i < bands; ++i) {
    const QColor c = ColorOf(HeaderBand(face, i, bands));
    const int y = rect.top() + i * bandHeight;
    const int h = i == bands - 1 ? rect.bottom() + 1 - y : bandHeight;
    painter->fillRect(QRect(rect.left(), y, rect.width(), h), c);
  }
  painter->setPen(pal.color(QPalette::Active, QPalette::Dark));
  painter->drawLine(rect.topRight(), rect.bottomRight());
  painter->drawLine(rect.bottomLeft(), rect.bottomRight());

  painter->setPen(pal.color(QPalette::Active, QPalette::ButtonText));
  painter->setFont(font());
  painter->drawText(rect, Qt::AlignCenter | Qt::TextSingleLine,
                    model_.headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString());

  const StationMain& main = model_.Main();
  int mark = -1;
  if (logicalIndex == 0 || logicalIndex == 1) {
    const std::string& order = main.Order(model_.List());
    const SortChoice choice = SortChoiceOf(order);
    const int index = logicalIndex == 0 ? choice.byName : choice.byDate;
    if (index > 0) mark = index - 1;
  } else if (!main.Filter(model_.List()).empty()) {
    mark = 2;
  }
  if (mark >= 0) painter->drawPixmap(rect.right() + 1 - 17, rect.top() + 4, MarkImage(mark));
  painter->restore();
}

// ---------------------------------------------------------------------------

FlashGrid::FlashGrid(StationMain& main, ListKind list, QWidget* parent)
    : QTableView(parent), model_(main, list), delegate_(this) {
  setModel(&model_);
  setItemDelegate(&delegate_);
  setHorizontalHeader(new FlashGridHeader(model_, this));
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(kGridRowHeight);
  verticalHeader()->setDefaultSectionSize(kGridRowHeight);
  setShowGrid(false);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setColumnWidth(0, kNameColumnWidth);
  setColumnWidth(1, kDateColumnWidth);
  setColumnWidth(2, kStatusColumnWidth);
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& now) {
            if (!reloading_ && now.isValid()) emit CurrentRowChanged(now.row());
          });
}

void FlashGrid::Reload() {
  reloading_ = true;
  model_.Reload();
  const QModelIndex current = model_.index(model_.Main().CurrentRow(model_.List()), 0);
  selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
  scrollTo(current);
  reloading_ = false;
  Relayout();
  horizontalHeader()->viewport()->update();
}

void FlashGrid::Relayout() {
  const GridColumns columns = model_.Main().Columns(model_.List(), width());
  const bool status = columns.count > 2;
  if (isColumnHidden(2) == status) setColumnHidden(2, !status);
  if (columnWidth(1) != columns.date) setColumnWidth(1, columns.date);
  if (status && columnWidth(2) != columns.status) setColumnWidth(2, columns.status);
  if (columnWidth(0) != columns.name) setColumnWidth(0, columns.name);
}

QItemSelectionModel::SelectionFlags FlashGrid::selectionCommand(const QModelIndex& index,
                                                                const QEvent*) const {
  if (!index.isValid()) return QItemSelectionModel::NoUpdate;
  return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
}

void FlashGrid::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  Relayout();
}

void FlashGrid::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  viewport()->update();  // the selection is paler without the focus
}

void FlashGrid::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  viewport()->update();
}

}  // namespace fwdesk
