// The sort/filter form: the order of a list (by name or by date) and, in the
// extended interface, a status filter.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QPushButton;

namespace fwdesk {

class Tfrm_SF : public QDialog {
  Q_OBJECT

 public:
  Tfrm_SF(const std::vector<std::string>& statuses, QWidget* parent = nullptr);
  // Both texts in and out; true when accepted. A filter the form does not
  // offer (FilterOffered) comes back unchanged.
  bool Execute(std::string& order, std::string& filter);

  QComboBox* cmb_Sort1;
  QComboBox* cmb_Sort2;
  QGroupBox* grb_Filter;
  QComboBox* cmb_Filter;
  QPushButton* btn_Done;
  QPushButton* btn_Cancel;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  const std::vector<std::string>& statuses_;
};

}  // namespace fwdesk
