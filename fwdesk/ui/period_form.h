// The period form: the first and the last day whose programming runs the
// station exports.
#pragma once

#include <QDialog>
#include <chrono>

class QDateEdit;
class QPushButton;

namespace fwdesk {

class Tfrm_Period : public QDialog {
  Q_OBJECT

 public:
  explicit Tfrm_Period(QWidget* parent = nullptr);
  // Both days in and out; true when accepted.
  bool Execute(std::chrono::year_month_day& first, std::chrono::year_month_day& last);

  QDateEdit* edt_From;
  QDateEdit* edt_To;
  QPushButton* btn_Done;
  QPushButton* btn_Cancel;
};

}  // namespace fwdesk
