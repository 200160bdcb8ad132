/*
 * Lets the operator pick a first and a last day in two calendar date edits. Execute loads both
 * std::chrono days into the edits, runs the dialog modally and writes the days back only when it
 * is accepted. Two helpers convert between year_month_day and QDate field by field.
 */
#include "fwdesk/ui/period_form.h"

#include <QDate>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "fwdesk/ui/form_buttons.h"
#include "fwdesk/ui/form_font.h"

namespace fwdesk {

namespace {

// Copies year, month and day as plain integers into a QDate.
QDate ToQDate(std::chrono::year_month_day day) {
  return QDate(static_cast<int>(day.year()), static_cast<int>(static_cast<unsigned>(day.month())),
               static_cast<int>(static_cast<unsigned>(day.day())));
}

// The reverse conversion, taking the QDate's year, month and day fields.
std::chrono::year_month_day FromQDate(const QDate& date) {
  return std::chrono::year_month_day(std::chrono::year(date.year()),
                                     std::chrono::month(static_cast<unsigned>(date.month())),
                                     std::chrono::day(static_cast<unsigned>(date.day())));
}

}  // namespace

Tfrm_Period::Tfrm_Period(QWidget* parent) : QDialog(parent) {
  setFont(FormFont());
  setWindowTitle(QStringLiteral("Журнал программирования за период"));
  edt_From = new QDateEdit(this);
  edt_To = new QDateEdit(this);
  for (QDateEdit* edit : {edt_From, edt_To}) {
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  }
  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("С:"), edt_From);
  fields->addRow(QStringLiteral("По:"), edt_To);
  // The shared row creates both buttons into the members; only the accept button is connected
  // here.
  QHBoxLayout* buttons = AcceptCancelRow(this, btn_Done, btn_Cancel);
  connect(btn_Done, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
}

bool Tfrm_Period::Execute(std::chrono::year_month_day& first, std::chrono::year_month_day& last) {
  edt_From->setDate(ToQDate(first));
  edt_To->setDate(ToQDate(last));
  // On cancel both references keep the days they were passed.
  if (exec() != QDialog::Accepted) return false;
  first = FromQDate(edt_From->date());
  last = FromQDate(edt_To->date());
  return true;
}

}  // namespace fwdesk
