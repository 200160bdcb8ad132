// The two catalogue grids of the main form: a table model over one display
// list of the station, a delegate that paints the cells (stripes, selection,
// ellipsis) and a header that paints the gradient bands, the titles and the
// order and filter marks.
#pragma once

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTableView>

#include "fwdesk/station/grid_shades.h"
#include "fwdesk/station/station_main.h"

namespace fwdesk {

// A palette colour as the plain RGB value the grids' colour rules take, and back.
Rgb RgbOf(const QColor& color);
QColor ColorOf(Rgb rgb);
// Shade() on a palette colour.
QColor Shade(const QColor& color, int n);

// The three marks of the grid header, 13 x 12 pixels with a transparent
// ground: 0 ascending, 1 descending, 2 filter.
const QPixmap& MarkImage(int index);

class FlashListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  FlashListModel(StationMain& main, ListKind list, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The list changed: rows, order or filter.
  void Reload();
  StationMain& Main() const { return main_; }
  ListKind List() const { return list_; }

 private:
  StationMain& main_;
  ListKind list_;
};

class FlashGridDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class FlashGridHeader : public QHeaderView {
  Q_OBJECT

 public:
  explicit FlashGridHeader(FlashListModel& model, QWidget* parent = nullptr);

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  QSize sizeHint() const override;

 private:
  FlashListModel& model_;
};

// A grid: the view with its model, delegate and header, row height 21.
class FlashGrid : public QTableView {
  Q_OBJECT

 public:
  FlashGrid(StationMain& main, ListKind list, QWidget* parent = nullptr);
  FlashListModel& Model() { return model_; }
  // Rows, columns and the current row from the station.
  void Reload();
  // The columns as the station lays them out.
  void Relayout();

 signals:
  void CurrentRowChanged(int row);

 protected:
  // The selection is the station's current row, which a list with rows
  // always has: a click selects the row under it, with Ctrl or without,
  // and a click below the rows leaves the highlight where it is.
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  FlashListModel model_;
  FlashGridDelegate delegate_;
  bool reloading_ = false;
};

}  // namespace fwdesk
