#include "fwdesk/ui/station_form.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "common/qt/qt_text.h"
#include "fwdesk/station/station_ui.h"
#include "fwdesk/ui/form_buttons.h"
#include "fwdesk/ui/form_font.h"

namespace fwdesk {

Tfrm_Station::Tfrm_Station(StationUi& ui, QWidget* parent) : QDialog(parent), ui_(ui) {
  setFont(FormFont());
  setWindowTitle(QStringLiteral("Настройки станции"));

  spn_Count = new QSpinBox(this);
  spn_Count->setRange(1, kMaxSockets);
  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Число гнёзд:"), spn_Count);
  for (int socket = 1; socket <= kMaxSockets; ++socket) {
    const auto at = static_cast<std::size_t>(socket - 1);
    lbl_Port[at] = new QLabel(QStringLiteral("Порт гнезда %1:").arg(socket), this);
    edt_Port[at] = new QLineEdit(this);
    edt_Port[at]->setObjectName(QStringLiteral("edt_Port%1").arg(socket));
    edt_Port[at]->setPlaceholderText(QStringLiteral("номер COM-порта или /dev/ttyUSB0"));
    edt_Port[at]->setMinimumWidth(300);  // room for a /dev/serial/by-id path
    lbl_Port[at]->setBuddy(edt_Port[at]);
    fields->addRow(lbl_Port[at], edt_Port[at]);
    connect(edt_Port[at], &QLineEdit::textEdited, this,
            [this, socket](const QString& text) { sockets_.SetPort(socket, common::FromQString(text)); });
  }
  connect(spn_Count, &QSpinBox::valueChanged, this, [this](int count) {
    sockets_.SetCount(count);
    Render();
  });

  QHBoxLayout* buttons = AcceptCancelRow(this, btn_Done, btn_Cancel);
  connect(btn_Done, &QPushButton::clicked, this, &Tfrm_Station::DoneClick);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addStretch();
  layout->addLayout(buttons);
}

bool Tfrm_Station::Execute(StationSockets& sockets) {
  sockets_ = sockets;
  for (int socket = 1; socket <= kMaxSockets; ++socket)
    edt_Port[static_cast<std::size_t>(socket - 1)]->setText(common::ToQString(sockets_.Port(socket)));
  Render();
  if (exec() != QDialog::Accepted) return false;
  sockets = sockets_;
  return true;
}

void Tfrm_Station::Render() {
  const QSignalBlocker block(spn_Count);
  spn_Count->setValue(sockets_.count);
  for (int socket = 1; socket <= kMaxSockets; ++socket) {
    const auto at = static_cast<std::size_t>(socket - 1);
    lbl_Port[at]->setEnabled(sockets_.InUse(socket));
    edt_Port[at]->setEnabled(sockets_.InUse(socket));
  }
}

void Tfrm_Station::DoneClick() {
  const auto issue = SocketsProblem(sockets_);
  if (!issue) {
    accept();
    return;
  }
  ui_.Message(MessageBox{issue->text, kAppTitle, Icon::Warning});
  QLineEdit* port = edt_Port[static_cast<std::size_t>(issue->socket - 1)];
  port->setFocus();
  port->selectAll();
}

}  // namespace fwdesk
