// The parameters form: the device parameters of a build and the programming
// port, with the station's defaults in "parameters.ini".
#pragma once

#include <QDialog>
#include <filesystem>
#include <string>

#include "fwdesk/images/parameter_values.h"
#include "fwdesk/launch/launcher.h"

class QComboBox;
class QLineEdit;
class QToolButton;
class QPushButton;

namespace fwdesk {

class CQ47FlashFile;
class StationUi;

class Tfrm_PQ47 : public QDialog {
  Q_OBJECT

 public:
  Tfrm_PQ47(std::filesystem::path stationFolder, StationUi& ui, QWidget* parent = nullptr);
  // True when accepted: `image` and `port` then hold the new values.
  bool Execute(const std::string& name, CQ47FlashFile& image, ProgrammingPort& port);

  // The fields as the form holds them now.
  ParameterValues Values() const;
  void SetValues(const ParameterValues& values);

  void LoadDefaultsClick();
  void SaveDefaultsClick();

  QLineEdit* edt_BaseIP;
  QLineEdit* edt_BasePort;
  QToolButton* btn_load_def;
  QToolButton* btn_save_def;
  QLineEdit* edt_RegPeriod;
  QLineEdit* edt_Telefon;
  QLineEdit* edt_APN;
  QLineEdit* edt_User;
  QLineEdit* edt_Password;
  QLineEdit* edt_DispAddress;
  QComboBox* cmb_TimeZone;
  QComboBox* cmb_AutoAnswer;
  QComboBox* cmb_PRGPort;
  QPushButton* btn_Done;
  QPushButton* btn_Cancel;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::filesystem::path DefaultsPath() const { return folder_ / kDefaultsFile; }

  std::filesystem::path folder_;
  StationUi& ui_;
};

}  // namespace fwdesk
