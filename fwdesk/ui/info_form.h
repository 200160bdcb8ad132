// The record form: status, description, remarks and proposals of the current
// catalogue record.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "fwdesk/station/station_main.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace fwdesk {

struct FlashRow;
class StationUi;

class Tfrm_Info : public QDialog {
  Q_OBJECT

 public:
  Tfrm_Info(const std::vector<std::string>& statuses, StationUi& ui, QWidget* parent = nullptr);
  // Shows `record`; true when accepted, and the record then holds the new texts.
  bool Execute(FlashRow& record);
  // The texts as the form holds them now.
  RecordTexts Texts() const;
  // Escape, "Отменить" and the close box: a changed record is dropped only
  // when the operator says so.
  void reject() override;

  QComboBox* cmb_Status;
  QTabWidget* pages;
  QPlainTextEdit* txt_Description;
  QPlainTextEdit* txt_Remarks;
  QPlainTextEdit* txt_Proposals;
  QPushButton* btn_Done;
  QPushButton* btn_Cancel;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  const std::vector<std::string>& statuses_;
  StationUi& ui_;
  std::string name_;
  RecordTexts opened_;
};

}  // namespace fwdesk
