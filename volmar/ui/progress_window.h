// The modal window behind every long chip operation: what is being done, a
// looping animation, the bar with its "%d%% completed" text and Cancel. The
// operation runs on its own worker thread; this window only polls it every
// 150 ms (texts, bar, done flag) and never lets the worker touch a widget.
#pragma once

#include <functional>

#include <QDialog>
#include <QTimer>

#include "volmar/core/progress.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace volmar::qt {

// A short looping animation of our own: bits travelling from the board to the
// chip.
class BusyAnimation : public QWidget {
  Q_OBJECT
 public:
  explicit BusyAnimation(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {280, 48}; }
  int Frame() const { return frame_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer timer_;
  int frame_ = 0;
};

class ProgressWindow : public QDialog {
  Q_OBJECT
 public:
  // `onTick` runs on every poll while the worker works (the main window
  // repaints its hex views there).
  ProgressWindow(Operation& operation, std::function<void()> onTick, QWidget* parent = nullptr);

  // Starts the worker, shows the window modally until the worker is done,
  // and returns the operation's result (2 when no worker could be started).
  int Run();

  // Reads the window's texts again in the current language.
  void Retranslate();

  QPushButton* CancelButton() const { return cancel_; }
  QProgressBar* Bar() const { return bar_; }
  QLabel* PercentLabel() const { return percent_; }
  QLabel* LineLabel() const { return line_; }

 public slots:
  // Cancel and Esc: ask the worker to stop; the window closes when it has.
  void reject() override;
  // Enter does nothing.
  void accept() override {}

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Poll();
  void ShowSnapshot();

  Operation& operation_;
  std::function<void()> onTick_;
  QLabel* line_ = nullptr;
  BusyAnimation* animation_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* percent_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QTimer timer_;
  unsigned shown_ = ~0u;
};

}  // namespace volmar::qt
