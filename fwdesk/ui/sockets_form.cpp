#include "fwdesk/ui/sockets_form.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "common/qt/qt_text.h"
#include "fwdesk/launch/gang_run.h"
#include "fwdesk/ui/form_font.h"

namespace fwdesk {

namespace {

constexpr int kPollMs = 100;
// Four tiles a row: eight sockets in two rows.
constexpr int kTilesPerRow = 4;
constexpr int kTileWidth = 220;

QString Shade(SocketView::Shade shade) {
  switch (shade) {
    case SocketView::Shade::Good:
      return QStringLiteral("background: #1e9e3c; color: white;");
    case SocketView::Shade::Failed:
      return QStringLiteral("background: #c81e1e; color: white;");
    case SocketView::Shade::Plain:
      break;
  }
  return QStringLiteral("color: #404040;");
}

}  // namespace

Tfrm_Sockets::Tfrm_Sockets(GangRun& gang, QWidget* parent) : QWidget(parent, Qt::Window), gang_(gang) {
  setFont(FormFont());
  setObjectName(QStringLiteral("frm_Sockets"));
  grid_ = new QWidget(this);
  new QGridLayout(grid_);
  lbl_Summary = new QLabel(this);
  QFont summaryFont = lbl_Summary->font();
  summaryFont.setBold(true);
  lbl_Summary->setFont(summaryFont);
  btn_Retry = new QPushButton(QStringLiteral("Повторить"), this);
  btn_Cancel = new QPushButton(QStringLiteral("Прервать"), this);
  btn_Close = new QPushButton(QStringLiteral("Закрыть"), this);
  connect(btn_Retry, &QPushButton::clicked, this, [this] {
    gang_.Retry();
    Render();
  });
  connect(btn_Cancel, &QPushButton::clicked, this, [this] {
    gang_.Cancel();
    Render();
  });
  connect(btn_Close, &QPushButton::clicked, this, &QWidget::close);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(lbl_Summary, 1);
  buttons->addWidget(btn_Retry);
  buttons->addWidget(btn_Cancel);
  buttons->addWidget(btn_Close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grid_, 1);
  layout->addLayout(buttons);

  tmr_Poll = new QTimer(this);
  tmr_Poll->setInterval(kPollMs);
  connect(tmr_Poll, &QTimer::timeout, this, &Tfrm_Sockets::Poll);
}

void Tfrm_Sockets::Layout() {
  for (Tile& tile : tiles) delete tile.frame;
  tiles.clear();
  auto* grid = static_cast<QGridLayout*>(grid_->layout());
  const int count = static_cast<int>(gang_.Sockets().size());
  for (int i = 0; i < count; ++i) {
    Tile tile;
    tile.frame = new QWidget(grid_);
    tile.frame->setObjectName(QStringLiteral("socket%1").arg(i + 1));
    tile.frame->setMinimumWidth(kTileWidth);
    tile.title = new QLabel(tile.frame);
    QFont bold = tile.title->font();
    bold.setBold(true);
    tile.title->setFont(bold);
    tile.port = new QLabel(tile.frame);
    tile.step = new QLabel(tile.frame);
    tile.progress = new QProgressBar(tile.frame);
    tile.progress->setRange(0, 100);
    tile.result = new QLabel(tile.frame);
    tile.result->setAlignment(Qt::AlignCenter);
    tile.result->setMinimumHeight(56);
    QFont big = tile.result->font();
    big.setPixelSize(24);
    big.setBold(true);
    tile.result->setFont(big);
    tile.detail = new QLabel(tile.frame);
    tile.detail->setWordWrap(true);
    tile.detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* column = new QVBoxLayout(tile.frame);
    column->addWidget(tile.title);
    column->addWidget(tile.port);
    column->addWidget(tile.step);
    column->addWidget(tile.progress);
    column->addWidget(tile.result);
    column->addWidget(tile.detail, 1);
    grid->addWidget(tile.frame, i / kTilesPerRow, i % kTilesPerRow);
    tiles.push_back(tile);
  }
}

void Tfrm_Sockets::ShowRun() {
  setWindowTitle(common::ToQString("Программирование прошивки \"" + gang_.BuildName() + "\""));
  Layout();
  Render();
  wasRunning_ = gang_.Running();
  tmr_Poll->start();
  if (!isVisible()) {
    // Over the station's window, not wherever the window manager puts a
    // new one.
    adjustSize();
    if (QWidget* station = parentWidget()) move(station->frameGeometry().center() - rect().center());
  }
  show();
  raise();
  activateWindow();
}

void Tfrm_Sockets::Render() {
  const std::vector<SocketState>& sockets = gang_.Sockets();
  for (std::size_t i = 0; i < tiles.size() && i < sockets.size(); ++i) {
    const SocketView view = ViewOf(sockets[i]);
    Tile& tile = tiles[i];
    tile.title->setText(common::ToQString(view.title));
    // A long device path keeps its start and its end.
    const QString port = common::ToQString(view.port);
    tile.port->setText(tile.port->fontMetrics().elidedText(port, Qt::ElideMiddle, kTileWidth - 20));
    tile.port->setToolTip(port);
    tile.step->setText(common::ToQString(view.step));
    tile.progress->setValue(view.percent);
    tile.progress->setVisible(view.showsProgress);
    tile.result->setText(common::ToQString(view.result));
    tile.result->setStyleSheet(Shade(view.shade));
    tile.detail->setText(common::ToQString(view.detail));
  }
  const GangControls controls = ControlsOf(gang_);
  lbl_Summary->setText(common::ToQString(controls.summary));
  btn_Retry->setEnabled(controls.retry);
  btn_Cancel->setEnabled(controls.cancel);
  btn_Close->setEnabled(controls.close);
}

void Tfrm_Sockets::Poll() {
  const bool changed = gang_.Poll();
  if (gang_.Running()) wasRunning_ = true;
  if (changed) Render();
  if (wasRunning_ && !gang_.Running()) {
    wasRunning_ = false;
    Render();
    emit RunsEnded();
  }
}

void Tfrm_Sockets::closeEvent(QCloseEvent* event) {
  // The runs go on only with the panel that shows them.
  if (gang_.Running()) {
    event->ignore();
    return;
  }
  tmr_Poll->stop();
  QWidget::closeEvent(event);
}

}  // namespace fwdesk
