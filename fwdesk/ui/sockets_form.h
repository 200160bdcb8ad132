// The socket panel: while one build goes into every socket of the station,
// a tile per socket shows Volmar's step and percentage, then a large green
// or red result with the device's serial number and, on red, why. It draws
// the station's GangRun and forwards the buttons to it; it does not hold the
// station's main window up.
#pragma once

#include <QWidget>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace fwdesk {

class GangRun;

class Tfrm_Sockets : public QWidget {
  Q_OBJECT

 public:
  // `gang` outlives the panel.
  Tfrm_Sockets(GangRun& gang, QWidget* parent = nullptr);

  // Lays out a tile per socket of the run just started and shows the panel.
  void ShowRun();
  // Draws the run as it stands.
  void Render();

  struct Tile {
    QWidget* frame = nullptr;
    QLabel* title = nullptr;
    QLabel* port = nullptr;
    QLabel* step = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* result = nullptr;
    QLabel* detail = nullptr;
  };
  std::vector<Tile> tiles;
  QLabel* lbl_Summary;
  QPushButton* btn_Retry;
  QPushButton* btn_Cancel;
  QPushButton* btn_Close;
  QTimer* tmr_Poll;

 signals:
  // The last run of the sockets ended (records were written).
  void RunsEnded();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Poll();
  void Layout();

  GangRun& gang_;
  QWidget* grid_;
  bool wasRunning_ = false;
};

}  // namespace fwdesk
