/*
 * Edits the programming parameters of one firmware image before a run. Execute fills the fields
 * from the image, runs the dialog, and on acceptance writes the fields back into the image and
 * sets the programming port. Values and SetValues convert between the fields and ParameterValues.
 * The two tool buttons load or save those values as defaults in the file that DefaultsPath names,
 * and report failures through the StationUi. An event filter makes Enter in a line edit move to
 * the next field instead of accepting.
 */
#include "fwdesk/ui/pq47_form.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <system_error>

#include "common/qt/qt_text.h"
#include "fwdesk/images/q47_flash_file.h"
#include "fwdesk/station/station_ui.h"
#include "fwdesk/ui/form_font.h"

namespace fwdesk {

namespace {

constexpr const char* kSaveQuestion =
    "Вы действительно хотите cохранить данные параметры как параметры \"по умолчанию\"?";
constexpr const char* kReadError = "Ошибка чтения из файла \"parameters.ini\"!";
constexpr const char* kWriteError = "Ошибка записи в файл \"parameters.ini\"!";

// At most five characters; the validator accepts only whole numbers from 0 to kNumberLimit.
QLineEdit* NumberEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setMaxLength(5);
  edit->setValidator(new QIntValidator(0, kNumberLimit, edit));
  return edit;
}

QLineEdit* MaskedEdit(const QString& mask, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setInputMask(mask);
  return edit;
}

QLineEdit* TextEdit(int limit, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setMaxLength(limit);
  return edit;
}

// Reads the field's text through FieldNumber.
int NumberOf(const QLineEdit* edit) { return FieldNumber(common::FromQString(edit->text())); }

}  // namespace

Tfrm_PQ47::Tfrm_PQ47(std::filesystem::path stationFolder, StationUi& ui, QWidget* parent)
    : QDialog(parent), folder_(std::move(stationFolder)), ui_(ui) {
  setFont(FormFont());
  setWindowTitle(QStringLiteral("Прошивка:"));
  setFixedSize(349, 385);

  // The blank of both masks is '0', so an unfilled place reads as a zero digit.
  edt_BaseIP = MaskedEdit(QStringLiteral("999.999.999.999;0"), this);
  edt_BasePort = NumberEdit(this);
  btn_load_def = new QToolButton(this);
  btn_load_def->setText(QStringLiteral("↓"));
  btn_load_def->setToolTip(QStringLiteral("Загрузить параметры \"по умолчанию\""));
  btn_save_def = new QToolButton(this);
  btn_save_def->setText(QStringLiteral("↑"));
  btn_save_def->setToolTip(QStringLiteral("Сохранить как параметры \"по умолчанию\""));
  edt_RegPeriod = NumberEdit(this);
  edt_Telefon = MaskedEdit(QStringLiteral("8(999)999-99-99;0"), this);
  edt_APN = TextEdit(kApnLimit, this);
  edt_User = TextEdit(kUserLimit, this);
  edt_Password = TextEdit(kPasswordLimit, this);
  edt_DispAddress = NumberEdit(this);
  cmb_TimeZone = new QComboBox(this);
  // Zones are listed in the order TimeZones gives them, so the list index is the value stored in
  // timeZone.
  for (const auto& zone : TimeZones()) cmb_TimeZone->addItem(common::ToQString(zone));
  cmb_AutoAnswer = new QComboBox(this);
  // autoAnswer stores the index, so 0 is on and 1 is off.
  cmb_AutoAnswer->addItems({QStringLiteral("вкл"), QStringLiteral("выкл")});
  cmb_PRGPort = new QComboBox(this);
  // Index 0 is LPT and 1 is USB, the same mapping Execute uses both ways.
  cmb_PRGPort->addItems({QStringLiteral("LPT"), QStringLiteral("USB")});
  btn_Done = new QPushButton(QStringLiteral("Принять"), this);
  btn_Cancel = new QPushButton(QStringLiteral("Отменить"), this);
  btn_Done->setDefault(true);
  connect(btn_Done, &QPushButton::clicked, this, &QDialog::accept);
  connect(btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btn_load_def, &QToolButton::clicked, this, &Tfrm_PQ47::LoadDefaultsClick);
  connect(btn_save_def, &QToolButton::clicked, this, &Tfrm_PQ47::SaveDefaultsClick);

  auto* base = new QGroupBox(QStringLiteral(" Базовый компьютер "), this);
  auto* baseForm = new QFormLayout;
  baseForm->addRow(QStringLiteral("IP адрес:"), edt_BaseIP);
  baseForm->addRow(QStringLiteral("Порт:"), edt_BasePort);
  auto* defaults = new QVBoxLayout;
  defaults->addWidget(btn_load_def);
  defaults->addWidget(btn_save_def);
  auto* baseRow = new QHBoxLayout(base);
  baseRow->addLayout(baseForm, 1);
  baseRow->addLayout(defaults);

  auto* link = new QGroupBox(this);
  auto* linkForm = new QFormLayout(link);
  linkForm->addRow(QStringLiteral("Период регистрации:"), edt_RegPeriod);
  linkForm->addRow(QStringLiteral("Телефон:"), edt_Telefon);
  linkForm->addRow(QStringLiteral("APN:"), edt_APN);
  linkForm->addRow(QStringLiteral("Пользователь:"), edt_User);
  linkForm->addRow(QStringLiteral("Пароль:"), edt_Password);
  linkForm->addRow(QStringLiteral("Адрес диспетчера:"), edt_DispAddress);

  auto* other = new QGroupBox(this);
  auto* otherForm = new QFormLayout(other);
  otherForm->addRow(QStringLiteral("Часовой пояс:"), cmb_TimeZone);
  otherForm->addRow(QStringLiteral("Автоснятие трубки:"), cmb_AutoAnswer);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel(QStringLiteral("Прог. порт:"), this));
  bottom->addWidget(cmb_PRGPort);
  bottom->addStretch();
  bottom->addWidget(btn_Done);
  bottom->addWidget(btn_Cancel);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(base);
  layout->addWidget(link);
  layout->addWidget(other);
  layout->addStretch();
  layout->addLayout(bottom);

  // Only the line edits get the filter, so Enter on a combo box or a button still reaches the
  // dialog.
  for (QLineEdit* edit : {edt_BaseIP, edt_BasePort, edt_RegPeriod, edt_Telefon, edt_APN, edt_User,
                          edt_Password, edt_DispAddress}) {
    edit->installEventFilter(this);
  }
}

bool Tfrm_PQ47::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      focusNextChild();  // Enter moves on instead of accepting the form
      // Returning true consumes the key, so the default button is not triggered.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

ParameterValues Tfrm_PQ47::Values() const {
  ParameterValues v;
  // The shown text has every place of the mask, blanks as '0': the 15-character form.
  v.baseIP = common::FromQString(edt_BaseIP->displayText());
  v.basePort = NumberOf(edt_BasePort);
  v.regPeriod = NumberOf(edt_RegPeriod);
  v.telefon = common::FromQString(edt_Telefon->displayText());
  v.apn = common::FromQString(edt_APN->text());
  v.user = common::FromQString(edt_User->text());
  v.password = common::FromQString(edt_Password->text());
  v.dispAddress = NumberOf(edt_DispAddress);
  // Both combo boxes are stored as their indices, not their texts.
  v.timeZone = cmb_TimeZone->currentIndex();
  v.autoAnswer = cmb_AutoAnswer->currentIndex();
  return v;
}

void Tfrm_PQ47::SetValues(const ParameterValues& v) {
  // The text goes through the input mask, which lays it out in the mask's places.
  edt_BaseIP->setText(common::ToQString(v.baseIP));
  edt_BasePort->setText(QString::number(v.basePort));
  edt_RegPeriod->setText(QString::number(v.regPeriod));
  edt_Telefon->setText(common::ToQString(v.telefon));
  edt_APN->setText(common::ToQString(v.apn));
  edt_User->setText(common::ToQString(v.user));
  edt_Password->setText(common::ToQString(v.password));
  edt_DispAddress->setText(QString::number(v.dispAddress));
  cmb_TimeZone->setCurrentIndex(v.timeZone);
  cmb_AutoAnswer->setCurrentIndex(v.autoAnswer);
}

bool Tfrm_PQ47::Execute(const std::string& name, CQ47FlashFile& image, ProgrammingPort& port) {
  setWindowTitle(QStringLiteral("Прошивка: \"%1\"").arg(common::ToQString(name)));
  SetValues(ValuesOf(image));
  std::error_code ec;
  // The load button is enabled only when the defaults file exists; an error while checking counts
  // as absent.
  btn_load_def->setEnabled(std::filesystem::exists(DefaultsPath(), ec));
  cmb_PRGPort->setCurrentIndex(port == ProgrammingPort::Lpt ? 0 : 1);
  if (exec() != QDialog::Accepted) return false;
  // A value the image cannot take throws before the port choice changes.
  WriteValues(Values(), image);
  port = cmb_PRGPort->currentIndex() == 0 ? ProgrammingPort::Lpt : ProgrammingPort::Usb;
  return true;
}

void Tfrm_PQ47::LoadDefaultsClick() {
  // LoadDefaults is given the current values to fill. On failure the fields stay as they were and
  // the read error is shown.
  ParameterValues values = Values();
  if (!LoadDefaults(DefaultsPath(), values)) {
    ui_.Error(kReadError);
    return;
  }
  SetValues(values);
}

void Tfrm_PQ47::SaveDefaultsClick() {
  if (!ui_.Confirm(kSaveQuestion)) return;
  if (!SaveDefaults(DefaultsPath(), Values())) {
    ui_.Error(kWriteError);
    return;
  }
  // After a successful save the defaults file exists, so loading is enabled even if the file was
  // absent when the form opened.
  btn_load_def->setEnabled(true);
}

}  // namespace fwdesk
