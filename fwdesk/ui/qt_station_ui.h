// The station's message boxes and the progress of long catalogue work, with
// real widgets: every box has the application title as its caption.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>

#include "fwdesk/station/station_ui.h"

class QWidget;

namespace fwdesk {

class QtStationUi : public StationUi {
 public:
  explicit QtStationUi(QWidget* parent) : parent_(parent) {}
  ~QtStationUi() override;

  Answer Message(const MessageBox& box) override;
  void ProcessPendingEvents() override;
  // Keeps the window painted during the work; after half a second a modal
  // progress window shows how far it is (and keeps every command out).
  void Progress(std::size_t done, std::size_t total) override;
  // The work ended (also when it stopped on an error): the progress window goes.
  void EndProgress();

 private:
  QWidget* parent_;
  QPointer<QProgressDialog> progress_;
  QElapsedTimer started_;
  QElapsedTimer lastEvents_;
  bool running_ = false;
};

}  // namespace fwdesk
