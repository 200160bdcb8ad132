#include "fwdesk/ui/sf_form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/qt/qt_text.h"
#include "fwdesk/station/station_main.h"
#include "fwdesk/ui/form_buttons.h"
#include "fwdesk/ui/form_font.h"

namespace fwdesk {

namespace {

QComboBox* SortList(QWidget* parent) {
  auto* list = new QComboBox(parent);
  list->addItems({QString(), QStringLiteral("по возрастанию"), QStringLiteral("по убыванию")});
  return list;
}

}  // namespace

Tfrm_SF::Tfrm_SF(const std::vector<std::string>& statuses, QWidget* parent)
    : QDialog(parent, Qt::Tool), statuses_(statuses) {
  setFont(FormFont());
  setWindowTitle(QStringLiteral("Сортировка и фильтр"));
  setFixedSize(255, 188);

  auto* sortGroup = new QGroupBox(QStringLiteral(" Сортировка "), this);
  cmb_Sort1 = SortList(sortGroup);
  cmb_Sort2 = SortList(sortGroup);
  auto* sortGrid = new QGridLayout(sortGroup);
  sortGrid->addWidget(new QLabel(QStringLiteral("Прошивка:"), sortGroup), 0, 0);
  sortGrid->addWidget(cmb_Sort1, 0, 1);
  sortGrid->addWidget(new QLabel(QStringLiteral("Дата:"), sortGroup), 1, 0);
  sortGrid->addWidget(cmb_Sort2, 1, 1);
  sortGrid->setColumnStretch(1, 1);

  grb_Filter = new QGroupBox(QStringLiteral(" Фильтр "), this);
  cmb_Filter = new QComboBox(grb_Filter);
  auto* filterRow = new QHBoxLayout(grb_Filter);
  filterRow->addWidget(new QLabel(QStringLiteral("Статус:"), grb_Filter));
  filterRow->addWidget(cmb_Filter, 1);

  QHBoxLayout* buttons = AcceptCancelRow(this, btn_Done, btn_Cancel);
  connect(btn_Done, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(sortGroup);
  layout->addWidget(grb_Filter);
  layout->addStretch();
  layout->addLayout(buttons);

  // A choice in one list sets the other, so at most one of them orders.
  connect(cmb_Sort1, &QComboBox::activated, this,
          [this](int index) { cmb_Sort2->setCurrentIndex(OtherSortIndex(index)); });
  connect(cmb_Sort2, &QComboBox::activated, this,
          [this](int index) { cmb_Sort1->setCurrentIndex(OtherSortIndex(index)); });
}

bool Tfrm_SF::Execute(std::string& order, std::string& filter) {
  cmb_Filter->clear();
  cmb_Filter->addItem(QString::fromUtf8(kAllStatuses));
  for (const auto& status : statuses_) cmb_Filter->addItem(common::ToQString(status));
  const SortChoice choice = SortChoiceOf(order);
  cmb_Sort1->setCurrentIndex(choice.byName);
  cmb_Sort2->setCurrentIndex(choice.byDate);
  grb_Filter->setEnabled(FilterOffered(filter));
  cmb_Filter->setCurrentIndex(FilterIndexOf(filter, statuses_));
  if (exec() != QDialog::Accepted) return false;
  order = OrderOf({cmb_Sort1->currentIndex(), cmb_Sort2->currentIndex()});
  filter = FilterChosen(filter, cmb_Filter->currentIndex(), common::FromQString(cmb_Filter->currentText()));
  return true;
}

void Tfrm_SF::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  btn_Done->setFocus();
}

}  // namespace fwdesk
