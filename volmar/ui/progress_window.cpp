#include "volmar/ui/progress_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/qt/qt_text.h"
#include "volmar/texts/texts.h"
#include "volmar/ui/dialogs/dialogs.h"
#include "volmar/ui/window_texts.h"

namespace volmar::qt {

BusyAnimation::BusyAnimation(QWidget* parent) : QWidget(parent) {
  setMinimumSize(sizeHint());
  connect(&timer_, &QTimer::timeout, this, [this] {
    frame_ = (frame_ + 1) % 48;
    update();
  });
  timer_.start(60);
}

void BusyAnimation::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int h = height();
  const int w = width();
  // The board on the left, the chip on the right.
  const QRect board(4, h / 2 - 14, 44, 28);
  p.setPen(QColor(0, 64, 0));
  p.setBrush(QColor(40, 140, 60));
  p.drawRoundedRect(board, 3, 3);
  p.setBrush(QColor(20, 20, 20));
  p.drawRect(board.adjusted(12, 7, -12, -7));
  const QRect chip(w - 48, h / 2 - 12, 36, 24);
  p.setPen(QColor(120, 120, 120));
  for (int i = 0; i < 5; ++i) {
    const int x = chip.left() + 4 + i * 7;
    p.drawLine(x, chip.top() - 5, x, chip.top());
    p.drawLine(x, chip.bottom(), x, chip.bottom() + 5);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 30, 30));
  p.drawRect(chip);
  p.setBrush(QColor(200, 200, 200));
  p.drawEllipse(QPoint(chip.left() + 5, chip.top() + 5), 2, 2);
  // The wire and the bits on it.
  const int x0 = board.right() + 6;
  const int x1 = chip.left() - 6;
  p.setPen(QPen(QColor(150, 150, 150), 2));
  p.drawLine(x0, h / 2, x1, h / 2);
  p.setPen(Qt::NoPen);
  const int span = x1 - x0;
  for (int i = 0; i < 6; ++i) {
    const int step = (frame_ + i * 8) % 48;
    const int x = x0 + span * step / 48;
    p.setBrush(i % 2 ? QColor(0, 0, 255) : QColor(0, 128, 0));
    p.drawRect(x - 4, h / 2 - 4, 8, 8);
  }
}

ProgressWindow::ProgressWindow(Operation& operation, std::function<void()> onTick, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      operation_(operation),
      onTick_(std::move(onTick)) {
  setObjectName(QStringLiteral("ProgressWindow"));
  setModal(true);
  line_ = new QLabel(this);
  line_->setAlignment(Qt::AlignCenter);
  animation_ = new BusyAnimation(this);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  percent_ = new QLabel(this);
  percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setAutoDefault(false);
  cancel_->setDefault(false);
  connect(cancel_, &QPushButton::clicked, this, &ProgressWindow::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(line_);
  layout->addWidget(animation_, 0, Qt::AlignHCenter);
  layout->addWidget(bar_);
  layout->addWidget(percent_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  setFixedWidth(320);

  connect(&LanguageSignal::Instance(), &LanguageSignal::changed, this, &ProgressWindow::Retranslate);
  connect(&timer_, &QTimer::timeout, this, &ProgressWindow::Poll);
  Retranslate();
  ShowSnapshot();
}

void ProgressWindow::Retranslate() {
  WidgetTexts texts(this);
  texts.AddControl(2, cancel_);
  texts.SetTitleAllowed(false);  // the caption is the operation's
  TranslateDialog(texts, kDialogProgress);
}

int ProgressWindow::Run() {
  if (!operation_.Start()) return operation_.Finish();
  ShowSnapshot();
  timer_.start(150);
  exec();
  timer_.stop();
  return operation_.Finish();
}

void ProgressWindow::ShowSnapshot() {
  const ProgressSnapshot s = operation_.Snapshot();
  cancel_->setVisible(s.cancelVisible);
  if (s.serial == shown_) return;
  shown_ = s.serial;
  setWindowTitle(common::ToQString(s.caption));
  line_->setText(common::ToQString(s.line));
  bar_->setValue(s.percent);
  percent_->setText(common::ToQString(s.percentText));
}

void ProgressWindow::Poll() {
  ShowSnapshot();
  if (onTick_) onTick_();
  if (operation_.Done()) {
    timer_.stop();
    done(0);
  }
}

void ProgressWindow::reject() {
  // The firmware update cannot be cancelled: no button, and Esc does nothing.
  if (!operation_.CancelVisible()) return;
  operation_.Cancel();
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
  // Only the worker's end closes the window.
  if (!operation_.Done()) {
    reject();
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace volmar::qt
