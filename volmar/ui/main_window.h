// The programmer's main window: the Flash pane above the EEPROM pane, the
// device column on the right, the status line and the clock-period selector at
// the bottom, and the menu. It owns the core (CQB1Dlg), draws what the core's
// Controls(), status and buffers say, and forwards every click, key, drop and
// selection to it. It is the core's Ui: message boxes, file dialogs and the
// progress window are real widgets; calls that arrive from an operation's
// worker thread are carried over to the window's thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QMainWindow>

#include "volmar/forms/main_window_core.h"
#include "volmar/core/ui.h"
#include "volmar/project/settings.h"
#include "volmar/ui/dialogs/dialogs.h"
#include "volmar/ui/preview.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QMenu;
class QPushButton;

namespace volmar {
class StopGuard;
}

namespace volmar::qt {

// The status line: a sunken, centred label that reports clicks.
class StatusLine : public QLabel {
  Q_OBJECT
 public:
  explicit StatusLine(QWidget* parent = nullptr);
 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

class MainWindow : public QMainWindow, public Ui {
  Q_OBJECT
 public:
  explicit MainWindow(AppSettings& settings, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The window's initialisation with the process's command line. Returns
  // false when the command line asked for an unattended run: the run has then
  // taken place and the window is not to be shown.
  bool Start(const std::string& commandLine);
  // After an unattended run: true when the sequence finished.
  bool UnattendedSucceeded() const { return unattendedSucceeded_; }

  CQB1Dlg& Core() { return *core_; }
  CPreview* FlashView() const { return flashView_; }
  CPreview* EepromView() const { return eepromView_; }
  QPushButton* Button(int id) const;
  QAction* Action(int id) const;
  QMenu* TopMenu(int position) const;
  QComboBox* FamilySelector() const { return family_; }
  QComboBox* DeviceSelector() const { return device_; }
  QComboBox* ClockSelector() const { return clock_; }
  StatusLine* Status() const { return status_; }
  QLabel* FlashLabel() const { return flashLabel_; }
  QLabel* EepromLabel() const { return eepromLabel_; }
  // The next serial number beside "Inc"; hidden when the project counts none.
  QLabel* SerialLabel() const { return serialLabel_; }
  QCheckBox* InvertBox() const { return invert_; }
  QCheckBox* IncrementBox() const { return increment_; }

  // Runs the command of a menu item or button (1056 closes the window).
  void RunCommand(int id);
  // Every text in the current language.
  void Retranslate();
  // Where a drop at a point of the window goes.
  DropTarget TargetAt(const QPoint& windowPoint) const;

  // --- Ui ---
  void SetStatus(const std::string& text) override;
  Answer Message(const MessageBox& box) override;
  std::optional<std::filesystem::path> ChooseFile(const FileDialog& dialog) override;
  std::optional<std::string> AskLoadAddress(const std::string& initialText) override;
  std::optional<LoadAddressEntry> AskLoadAddressEntry(const std::string& initialText) override;
  std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                     const std::string& initial) override;
  int RunOperation(Operation& operation) override;
  void Refresh() override;
  void Beep() override;
  void SetBusy(bool busy) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildMenu();
  void BuildControls();
  // The window width at which the menu bar shows every menu in either language.
  int MenuBarWidth() const;
  void RebuildRecentMenu();
  void FillDevices(int family);
  void RepaintViews();
  void Shutdown();
  // A stopping signal arrived: the window closes as soon as no command and
  // no modal window holds it.
  void StopBySignal();
  QWidget* DialogParent();
  QPushButton* AddButton(int id, const char* text);

  AppSettings& settings_;
  std::unique_ptr<WindowDialogs> dialogs_;
  std::unique_ptr<CQB1Dlg> core_;
  bool shutDown_ = false;
  bool busy_ = false;
  bool unattendedSucceeded_ = false;
  bool inCommand_ = false;

  std::map<int, QAction*> actions_;
  std::map<int, QPushButton*> buttons_;
  std::map<int, QMenu*> menus_;
  std::vector<QAction*> recentActions_;
  std::vector<std::string> recentShown_;
  QAction* recentPlace_ = nullptr;

  QGroupBox* flashGroup_ = nullptr;
  QGroupBox* eepromGroup_ = nullptr;
  QGroupBox* deviceGroup_ = nullptr;
  QLabel* flashLabel_ = nullptr;
  QLabel* eepromLabel_ = nullptr;
  QLabel* serialLabel_ = nullptr;
  QCheckBox* invert_ = nullptr;
  QCheckBox* increment_ = nullptr;
  CPreview* flashView_ = nullptr;
  CPreview* eepromView_ = nullptr;
  QComboBox* family_ = nullptr;
  QComboBox* device_ = nullptr;
  QComboBox* clock_ = nullptr;
  StatusLine* status_ = nullptr;
  int filledFamily_ = -1;
  // Ended first thing in the destructor, so that a signal's action never
  // reaches a window being taken down.
  std::unique_ptr<StopGuard> stopGuard_;
};

// The application's icon (also the minimised window's).
QIcon ProgrammerIcon();

}  // namespace volmar::qt
