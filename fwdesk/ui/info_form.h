// The record form: status, description, remarks and proposals of the current
// catalogue record.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace fwdesk {

struct FlashRow;

class Tfrm_Info : public QDialog {
  Q_OBJECT

 public:
  Tfrm_Info(const std::vector<std::string>& statuses, QWidget* parent = nullptr);
  // Shows `record`; true when accepted, and the record then holds the new texts.
  bool Execute(FlashRow& record);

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
};

}  // namespace fwdesk
