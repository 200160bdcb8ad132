// The station settings form: how many sockets the station programs at once
// and the programmer board's port of each. It draws StationSockets and
// forwards every change to it; what may be accepted is SocketsProblem's to say.
#pragma once

#include <QDialog>
#include <array>

#include "fwdesk/station/station_sockets.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace fwdesk {

class StationUi;

class Tfrm_Station : public QDialog {
  Q_OBJECT

 public:
  explicit Tfrm_Station(StationUi& ui, QWidget* parent = nullptr);
  // The sockets in and out; true when accepted, which only sockets without
  // a problem are.
  bool Execute(StationSockets& sockets);

  QSpinBox* spn_Count;
  // The port of socket n at [n - 1]; only the sockets in use take input.
  std::array<QLineEdit*, kMaxSockets> edt_Port{};
  QPushButton* btn_Done;
  QPushButton* btn_Cancel;

 private:
  void Render();
  // "Принять": the form closes when the sockets have no problem; otherwise
  // the problem is shown and the cursor goes to the socket it names.
  void DoneClick();

  StationUi& ui_;
  std::array<QLabel*, kMaxSockets> lbl_Port{};
  StationSockets sockets_;
};

}  // namespace fwdesk
