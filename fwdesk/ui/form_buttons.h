// The station's dialogs end in one row: "Принять" (the default button) and
// "Отменить" (which rejects the dialog) on the right.
#pragma once

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace fwdesk {

// Makes the two buttons in `dialog` and returns their row; what "Принять"
// does is the dialog's own to connect.
inline QHBoxLayout* AcceptCancelRow(QDialog* dialog, QPushButton*& done, QPushButton*& cancel) {
  done = new QPushButton(QStringLiteral("Принять"), dialog);
  cancel = new QPushButton(QStringLiteral("Отменить"), dialog);
  done->setDefault(true);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(done);
  row->addWidget(cancel);
  return row;
}

}  // namespace fwdesk
