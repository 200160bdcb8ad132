#include "fwdesk/ui/info_form.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/qt/qt_text.h"
#include "fwdesk/database/catalogue_tables.h"
#include "fwdesk/station/station_main.h"
#include "fwdesk/ui/form_buttons.h"
#include "fwdesk/ui/form_font.h"

namespace fwdesk {

namespace {

// A memo that takes at most kRecordTextLimit characters, typed or pasted.
QPlainTextEdit* LimitedMemo(QWidget* parent) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo] {
    const QString text = memo->toPlainText();
    if (text.size() <= kRecordTextLimit) return;
    QTextCursor cursor = memo->textCursor();
    const int position = std::min<int>(cursor.position(), kRecordTextLimit);
    memo->setPlainText(text.left(kRecordTextLimit));
    cursor = memo->textCursor();
    cursor.setPosition(position);
    memo->setTextCursor(cursor);
  });
  return memo;
}

}  // namespace

Tfrm_Info::Tfrm_Info(const std::vector<std::string>& statuses, StationUi& ui, QWidget* parent)
    : QDialog(parent), statuses_(statuses), ui_(ui) {
  setFont(FormFont());
  setWindowTitle(QStringLiteral("Прошивка:"));
  setFixedSize(426, 243);

  cmb_Status = new QComboBox(this);
  cmb_Status->setEditable(false);
  cmb_Status->setFixedWidth(160);
  pages = new QTabWidget(this);
  txt_Description = LimitedMemo(pages);
  txt_Remarks = LimitedMemo(pages);
  txt_Proposals = LimitedMemo(pages);
  pages->addTab(txt_Description, QStringLiteral(" Описание "));
  pages->addTab(txt_Remarks, QStringLiteral(" Замечания "));
  pages->addTab(txt_Proposals, QStringLiteral(" Предложения "));
  QHBoxLayout* bottom = AcceptCancelRow(this, btn_Done, btn_Cancel);
  connect(btn_Done, &QPushButton::clicked, this, &QDialog::accept);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Статус:"), this));
  top->addWidget(cmb_Status);
  top->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addLayout(top);
  layout->addWidget(pages, 1);
  layout->addLayout(bottom);
}

bool Tfrm_Info::Execute(FlashRow& record) {
  cmb_Status->clear();
  for (const auto& status : statuses_) cmb_Status->addItem(common::ToQString(status));
  setWindowTitle(QStringLiteral("Прошивка: \"%1\"").arg(common::ToQString(record.flash_name)));
  cmb_Status->setCurrentIndex(StatusIndexOf(record.status, statuses_));
  txt_Description->setPlainText(common::ToQString(record.description));
  txt_Remarks->setPlainText(common::ToQString(record.remarks));
  txt_Proposals->setPlainText(common::ToQString(record.proposals));
  pages->setCurrentIndex(0);
  name_ = record.flash_name;
  opened_ = Texts();
  if (exec() != QDialog::Accepted) return false;
  StoreRecordTexts(Texts(), record);
  return true;
}

RecordTexts Tfrm_Info::Texts() const {
  return {cmb_Status->currentIndex() < 0 ? std::string() : common::FromQString(cmb_Status->currentText()),
          common::FromQString(txt_Description->toPlainText()),
          common::FromQString(txt_Remarks->toPlainText()), common::FromQString(txt_Proposals->toPlainText())};
}

void Tfrm_Info::reject() {
  if (MayDropRecordEdit(opened_, Texts(), name_, ui_)) QDialog::reject();
}

void Tfrm_Info::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  btn_Done->setFocus();
}

}  // namespace fwdesk
