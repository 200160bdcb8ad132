#include "fwdesk/ui/qt_station_ui.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "common/qt/qt_text.h"

namespace fwdesk {

namespace {

constexpr qint64 kProgressDelayMs = 500;
constexpr qint64 kEventsEveryMs = 40;

QMessageBox::Icon IconOf(Icon icon) {
  switch (icon) {
    case Icon::Information: return QMessageBox::Information;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::None: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

QtStationUi::~QtStationUi() { delete progress_; }

Answer QtStationUi::Message(const MessageBox& box) {
  QMessageBox dialog(IconOf(box.icon), common::ToQString(box.caption), common::ToQString(box.text),
                     QMessageBox::NoButton, parent_);
  if (box.buttons == Buttons::YesNo) {
    QPushButton* yes = dialog.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    QPushButton* no = dialog.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    dialog.setDefaultButton(box.defaultAnswer == Answer::Yes ? yes : no);
    dialog.setEscapeButton(no);
    dialog.exec();
    return dialog.clickedButton() == yes ? Answer::Yes : Answer::No;
  }
  QPushButton* ok = dialog.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  dialog.setDefaultButton(ok);
  dialog.setEscapeButton(ok);
  dialog.exec();
  return Answer::Ok;
}

void QtStationUi::ProcessPendingEvents() { QCoreApplication::processEvents(); }

void QtStationUi::Progress(std::size_t done, std::size_t total) {
  if (!running_) {
    running_ = true;
    started_.start();
    lastEvents_.start();
  }
  if (done >= total) {
    EndProgress();
    return;
  }
  if (!progress_ && started_.elapsed() >= kProgressDelayMs) {
    progress_ = new QProgressDialog(QStringLiteral("Сканирование..."), QString(), 0,
                                    static_cast<int>(total), parent_);
    progress_->setWindowTitle(QString::fromUtf8(kAppTitle));
    progress_->setWindowModality(Qt::ApplicationModal);
    progress_->setMinimumDuration(0);
    progress_->setCancelButton(nullptr);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->show();
  }
  if (progress_) {
    progress_->setMaximum(static_cast<int>(total));
    progress_->setValue(static_cast<int>(done));
  }
  if (lastEvents_.elapsed() >= kEventsEveryMs) {
    lastEvents_.restart();
    // Repaints and timers only: a click cannot start other work in the middle of this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}

void QtStationUi::EndProgress() {
  running_ = false;
  if (progress_) {
    progress_->hide();
    progress_->deleteLater();
    progress_ = nullptr;
  }
}

}  // namespace fwdesk
