// Programmer Settings (130): the COM port and the link speed. Beside each COM
// number it shows the device that number opens, lists the serial devices found
// on the machine, lets the operator give one of them to the checked number
// ([Ports] COM<n>=path in the profile: handed back on OK for the caller to
// write), and says in its status line when this user may not open the chosen
// port, naming the group to ask for.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "volmar/link/port_list.h"
#include "volmar/project/settings.h"
#include "volmar/forms/settings_forms.h"
#include "volmar/ui/dialogs/translated_dialog.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace volmar::qt {

class BoardDialog : public TranslatedDialog {
  Q_OBJECT
 public:
  // `deviceRoot` is where /dev and /sys are looked for; `profile` is the file
  // whose [Ports] keys a typed device path is looked up in (the dialog writes
  // nothing); `who` is the user whose rights the status line judges.
  BoardDialog(QWidget* parent, const LinkSettings& current,
              std::filesystem::path deviceRoot = "/",
              std::filesystem::path profile = VolmarProfilePath(),
              Identity who = CurrentIdentity());

  // The port and speed: after OK as it took them (a typed device path has its
  // COM number then), before it as the buttons stand.
  LinkSettings Chosen() const { return chosen_ ? *chosen_ : AcceptBoardForm(Form()); }
  // The device paths given to COM numbers, for [Ports]: after OK, in the
  // order they are to be written (a later one for the same number wins);
  // empty before it.
  const std::vector<PortAssignment>& Assignments() const { return assignments_; }
  // OK: a "COM" field that cannot be used is refused with a message box and
  // the dialog stays open; otherwise the port and the assignments are taken
  // and the dialog ends.
  void accept() override;

  // The device a COM number opens as the dialog shows it (pending choices first).
  std::string PathOf(int comNumber) const;
  // Lists the serial devices again.
  void RefreshDevices();
  // Gives the selected device of the list to the checked COM number.
  void AssignSelected();

 protected:
  void Retranslated() override;

 private:
  BoardForm Form() const;
  void UpdatePaths();
  void UpdateStatus();

  std::filesystem::path deviceRoot_;
  std::filesystem::path profile_;
  Identity who_;
  std::array<QRadioButton*, kComButtonCount> comButtons_{};
  std::array<QLabel*, kComButtonCount + 1> pathLabels_{};
  QRadioButton* otherButton_;
  QLineEdit* otherField_;
  QRadioButton* low_;
  QRadioButton* standard_;
  QRadioButton* usb_;
  QLabel* foundTitle_;
  QListWidget* found_;
  QPushButton* assign_;
  QLabel* status_;
  std::map<int, std::string> pending_;  // COM number -> path, handed back on OK
  std::optional<LinkSettings> chosen_;
  std::vector<PortAssignment> assignments_;
};

}  // namespace volmar::qt
