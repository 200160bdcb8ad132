// Project Settings (138): the options the project file keeps. The controls show
// the core's OptionsForm; clicks update it and the enabled states it gives;
// "Configure..." and the lock/fuse "Autoprogram" box run the settings-mode
// Lock/Fuse dialog through the form's rules; OK hands the form back and stays
// open with the standard message on a field out of range.
#pragma once

#include <QCheckBox>

#include "volmar/ui/dialogs/dialog_ui.h"
#include "volmar/forms/settings_forms.h"
#include "volmar/ui/dialogs/translated_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace volmar::qt {

class ProjectSettingsDialog : public TranslatedDialog {
  Q_OBJECT
 public:
  // The Lock/Fuse dialog it opens runs its commands on `board`.
  ProjectSettingsDialog(QWidget* parent, CProject& project, BoardProtocol& board);
  void accept() override;
  // The catalogue position chosen in the list ctlid::kProjectDevice (after OK).
  int ChosenDevice() const { return model_.form.deviceIndex; }

 private:
  QCheckBox* Check(int id, const char* text, QWidget* parent);
  QLineEdit* Edit(int id, QWidget* parent, int maxLength = 0);
  void Show();          // form -> controls
  void Collect();       // controls -> form
  void UpdateEnabled();
  void Configure();
  void ToggleProgramFuses(bool checked);
  COptionsDlg::LockFuseRunner Runner();

  COptionsDlg model_;
  BoardProtocol& board_;
  DialogUi ui_;
  QComboBox* device_;
  QComboBox* sck_;
  QSlider* strobe_;
  QLabel* strobeText_;
};

}  // namespace volmar::qt
