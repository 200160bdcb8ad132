// Lock/Fuse bits (140), in chip mode and in the auto-program settings mode: it
// draws the core's CLockFuseDlg (lock choices, 24 fuse buttons in three
// columns of eight, boot lock buttons, the command buttons), shows the bytes
// the buttons make in hexadecimal under each column, forwards every click to
// the model and closes when the model is done.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "volmar/forms/lock_fuse_form.h"
#include "volmar/ui/dialogs/dialog_ui.h"
#include "volmar/ui/dialogs/translated_dialog.h"

class QLabel;
class QPushButton;
class QRadioButton;

namespace volmar::qt {

class LockFuseDialog : public TranslatedDialog {
  Q_OBJECT
 public:
  // `window` is the main window's Ui (status line, wait cursor), or nullptr;
  // `link` the connection the chip commands use.
  // The dialog's commands run on `board`, with its settings and, for the
  // status line, its Ui.
  LockFuseDialog(QWidget* parent, CLockFuseDlg::Mode mode, const DeviceRecord& device,
                 BoardProtocol& board, const LockFuseState& start,
                 CLockFuseDlg::ChipEraseCommand chipErase = {});

  CLockFuseDlg& Model() { return *model_; }
  // "0xE1" per fuse column (empty for a column without a byte), and the lock byte.
  QString ColumnValue(int column) const;
  QString LockValue() const;
  // Escape and the close box: "Close without saving".
  void reject() override;

 protected:
  void Retranslated() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Render();
  void AfterCommand();
  void Press(int buttonId);

  const DeviceRecord& device_;
  BoardProtocol& board_;
  ConnectionSettings link_;
  CLockFuseDlg::Mode mode_;
  CLockFuseDlg::ChipEraseCommand chipErase_;
  DialogUi ui_;
  std::unique_ptr<CLockFuseDlg> model_;
  std::array<QRadioButton*, kLockModeCount> lockChoices_{};
  std::array<QPushButton*, kFuseButtonCount> fuses_{};
  std::array<QPushButton*, kBootLockButtonCount> bootLocks_{};
  std::array<QLabel*, 3> columnValues_{};
  QLabel* lockValue_;
  QLabel* valuesNote_;
  std::array<QPushButton*, 6> commands_{};
  bool rendering_ = false;
};

}  // namespace volmar::qt
