#include "volmar/ui/dialogs/project_settings_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "common/qt/qt_text.h"
#include "volmar/chips/catalogue.h"
#include "volmar/link/board_protocol.h"
#include "volmar/ui/dialogs/lock_fuse_dialog.h"

namespace volmar::qt {
namespace {

// The form's check boxes and edits by control id.
struct CheckField {
  int id;
  bool OptionsForm::*field;
};
constexpr CheckField kChecks[] = {
    {1030, &OptionsForm::polling},          {1036, &OptionsForm::checkSignature},
    {1096, &OptionsForm::noSynchronization}, {1063, &OptionsForm::autoErase},
    {1069, &OptionsForm::autoEmptyCheck},   {1060, &OptionsForm::flashReload},
    {1061, &OptionsForm::flashProgram},     {1062, &OptionsForm::flashVerify},
    {1064, &OptionsForm::eepromReload},     {1065, &OptionsForm::eepromProgram},
    {1066, &OptionsForm::eepromVerify},     {1067, &OptionsForm::incrementFlash},
    {1070, &OptionsForm::incrementEeprom},  {1144, &OptionsForm::programFuses},
    {1151, &OptionsForm::programFusesFirst}, {1140, &OptionsForm::delayByteFlash},
    {1141, &OptionsForm::delayPageFlash},   {1147, &OptionsForm::delayByteEeprom},
    {1149, &OptionsForm::delayPageEeprom},
};
struct EditField {
  int id;
  std::string OptionsForm::*field;
};
constexpr EditField kEdits[] = {
    {1068, &OptionsForm::flashCounter},      {1071, &OptionsForm::eepromCounter},
    {1143, &OptionsForm::delayByteFlashMs},  {1142, &OptionsForm::delayPageFlashMs},
    {1148, &OptionsForm::delayByteEepromMs}, {1150, &OptionsForm::delayPageEepromMs},
};

}  // namespace

QCheckBox* ProjectSettingsDialog::Check(int id, const char* text, QWidget* parent) {
  auto* box = Bind(id, new QCheckBox(parent), text);
  if (id != 1144) connect(box, &QCheckBox::clicked, this, &ProjectSettingsDialog::UpdateEnabled);
  return box;
}

QLineEdit* ProjectSettingsDialog::Edit(int id, QWidget* parent, int maxLength) {
  auto* edit = Bind(id, new QLineEdit(parent));
  if (maxLength > 0) edit->setMaxLength(maxLength);
  edit->setMaximumWidth(80);
  return edit;
}

ProjectSettingsDialog::ProjectSettingsDialog(QWidget* parent, CProject& project, BoardProtocol& board)
    : TranslatedDialog(parent, COptionsDlg::kDialogId), model_(project), board_(board), ui_(this, nullptr) {
  auto* layout = new QVBoxLayout(this);
  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;

  // Device.
  auto* deviceRow = new QHBoxLayout;
  deviceRow->addWidget(Bind(1126, new QLabel(this), "Device:"));
  device_ = Bind(1005, new QComboBox(this));
  for (const DeviceRecord& record : Devices()) device_->addItem(QString::fromLatin1(record.name));
  device_->setMaxVisibleItems(20);
  deviceRow->addWidget(device_, 1);
  left->addLayout(deviceRow);

  auto* programming = Bind(1116, new QGroupBox(this), "Programming Settings");
  auto* programmingLayout = new QVBoxLayout(programming);
  // These three boxes take their captions from the table's ids 3001..3003.
  const struct { int id; int caption; const char* text; } captioned[] = {
      {1030, 3001, "Enable data polling"},
      {1036, 3002, "Auto check signature\nbefore each operation"},
      {1096, 3003, "Disable Synchronization"}};
  for (const auto& box : captioned) {
    QCheckBox* check = Check(box.id, box.text, programming);
    Alias(box.caption, check);
    programmingLayout->addWidget(check);
  }
  left->addWidget(programming);

  auto* sck = Bind(1117, new QGroupBox(this), "SCK Settings");
  auto* sckLayout = new QVBoxLayout(sck);
  sck_ = Bind(1145, new QComboBox(sck));
  for (int i = 0; i < 8; ++i) sck_->addItem(QString::fromLatin1(SpiPeriodName(i)));
  sckLayout->addWidget(sck_);
  left->addWidget(sck);

  auto* strobe = Bind(1118, new QGroupBox(this), "Reset strobe length");
  auto* strobeLayout = new QHBoxLayout(strobe);
  strobe_ = Bind(1084, new QSlider(Qt::Horizontal, strobe));
  strobe_->setRange(0, 6);
  strobe_->setSingleStep(1);
  strobe_->setPageStep(3);
  strobe_->setTickPosition(QSlider::TicksBelow);
  strobeText_ = Bind(1085, new QLabel(strobe));
  strobeText_->setMinimumWidth(strobeText_->fontMetrics().horizontalAdvance(QStringLiteral("1000 ms ")));
  strobeLayout->addWidget(strobe_, 1);
  strobeLayout->addWidget(strobeText_);
  connect(strobe_, &QSlider::valueChanged, this,
          [this](int position) { strobeText_->setText(common::ToQString(ResetStrobeText(position))); });
  left->addWidget(strobe);

  auto* delays = Bind(1125, new QGroupBox(this), "Delays overriring");
  auto* delaysLayout = new QGridLayout(delays);
  const struct { int check; const char* text; int edit; } delayRows[] = {
      {1140, "Flash BYTE", 1143}, {1141, "Flash PAGE", 1142}, {1147, "Eeprom BYTE", 1148}, {1149, "Eeprom PAGE", 1150}};
  int row = 0;
  for (const auto& d : delayRows) {
    delaysLayout->addWidget(Check(d.check, d.text, delays), row, 0);
    delaysLayout->addWidget(Edit(d.edit, delays), row, 1);
    delaysLayout->addWidget(new QLabel(QStringLiteral("ms"), delays), row, 2);
    ++row;
  }
  left->addWidget(delays);
  left->addStretch(1);

  // Automatic sequence.
  auto* autoGroup = Bind(1119, new QGroupBox(this), "Autoprogram Settings");
  auto* autoLayout = new QHBoxLayout(autoGroup);
  const struct { int group; const char* title; int ids[3]; const char* texts[3]; } steps[] = {
      {1120, "General", {1063, 1069, 0}, {"Erase Chip", "Blank Check", nullptr}},
      {1121, "Flash", {1060, 1061, 1062}, {"Reload", "Program", "Verify"}},
      {1122, "Eeprom", {1064, 1065, 1066}, {"Reload", "Program", "Verify"}},
  };
  for (const auto& step : steps) {
    auto* group = Bind(step.group, new QGroupBox(autoGroup), step.title);
    auto* groupLayout = new QVBoxLayout(group);
    for (int k = 0; k < 3; ++k) {
      if (step.ids[k] != 0) groupLayout->addWidget(Check(step.ids[k], step.texts[k], group));
    }
    groupLayout->addStretch(1);
    autoLayout->addWidget(group);
  }
  right->addWidget(autoGroup);

  auto* increment = Bind(1124, new QGroupBox(this), "Autoincrement");
  auto* incrementLayout = new QGridLayout(increment);
  incrementLayout->addWidget(Check(1067, "Flash (HEX)", increment), 0, 0);
  incrementLayout->addWidget(Edit(1068, increment, 8), 0, 1);
  incrementLayout->addWidget(Check(1070, "Eeprom (HEX)", increment), 1, 0);
  incrementLayout->addWidget(Edit(1071, increment, 8), 1, 1);
  right->addWidget(increment);

  auto* lockFuse = Bind(1123, new QGroupBox(this), "Lock and Fuse Bits");
  auto* lockFuseLayout = new QGridLayout(lockFuse);
  auto* program = Check(1144, "Autoprogram", lockFuse);
  connect(program, &QCheckBox::clicked, this, &ProjectSettingsDialog::ToggleProgramFuses);
  lockFuseLayout->addWidget(program, 0, 0);
  lockFuseLayout->addWidget(Check(1151, "Fuses first operation", lockFuse), 1, 0);
  auto* configure = Bind(3, new QPushButton(lockFuse), "Configure...");
  configure->setAutoDefault(false);
  connect(configure, &QPushButton::clicked, this, &ProjectSettingsDialog::Configure);
  lockFuseLayout->addWidget(configure, 0, 1);
  right->addWidget(lockFuse);
  right->addStretch(1);

  columns->addLayout(left, 1);
  columns->addLayout(right, 1);
  layout->addLayout(columns);

  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  Bind(2, buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole), "&Cancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  connect(device_, &QComboBox::currentIndexChanged, this, &ProjectSettingsDialog::UpdateEnabled);
  setWindowTitle(QStringLiteral("Project Settings"));
  Show();
  Retranslate();
}

void ProjectSettingsDialog::Show() {
  const OptionsForm& form = model_.form;
  for (const CheckField& check : kChecks) {
    if (auto* box = qobject_cast<QCheckBox*>(Control(check.id))) box->setChecked(form.*check.field);
  }
  for (const EditField& edit : kEdits) {
    if (auto* line = qobject_cast<QLineEdit*>(Control(edit.id)))
      line->setText(common::ToQString(form.*edit.field));
  }
  strobe_->setValue(form.strobePosition);
  strobeText_->setText(common::ToQString(ResetStrobeText(form.strobePosition)));
  sck_->setCurrentIndex(form.sckPeriod);
  device_->setCurrentIndex(form.deviceIndex);
  UpdateEnabled();
}

void ProjectSettingsDialog::Collect() {
  OptionsForm& form = model_.form;
  for (const CheckField& check : kChecks) {
    if (auto* box = qobject_cast<QCheckBox*>(Control(check.id))) form.*check.field = box->isChecked();
  }
  for (const EditField& edit : kEdits) {
    if (auto* line = qobject_cast<QLineEdit*>(Control(edit.id)))
      form.*edit.field = common::FromQString(line->text());
  }
  form.strobePosition = strobe_->value();
  form.deviceIndex = device_->currentIndex();
  form.sckPeriod = sck_->currentIndex();
}

void ProjectSettingsDialog::UpdateEnabled() {
  Collect();
  const OptionsEnabled enabled = EnabledStates(model_.form);
  const std::pair<int, bool> states[] = {
      {1068, enabled.flashCounter},   {1071, enabled.eepromCounter},  {1143, enabled.delayByteFlash},
      {1142, enabled.delayPageFlash}, {1148, enabled.delayByteEeprom}, {1150, enabled.delayPageEeprom},
      {3, enabled.configure}};
  for (const auto& [id, on] : states) {
    if (QWidget* widget = Control(id)) widget->setEnabled(on);
  }
}

COptionsDlg::LockFuseRunner ProjectSettingsDialog::Runner() {
  return [this](const DeviceRecord& device, const LockFuseState& state) -> std::optional<LockFuseState> {
    // Program, Read and Verify of the settings mode reach the chip over the
    // link the board last used, with the window's status line.
    LockFuseDialog dialog(this, CLockFuseDlg::Mode::Settings, device, board_, state);
    dialog.exec();
    return dialog.Model().Saved();
  };
}

void ProjectSettingsDialog::Configure() {
  Collect();
  model_.ConfigureLockFuse(ui_, Runner());
}

void ProjectSettingsDialog::ToggleProgramFuses(bool checked) {
  Collect();
  model_.ToggleProgramFuses(checked, ui_, Runner());
  if (auto* box = qobject_cast<QCheckBox*>(Control(1144))) box->setChecked(model_.form.programFuses);
  UpdateEnabled();
}

void ProjectSettingsDialog::accept() {
  Collect();
  if (const auto error = model_.Accept()) {
    RefuseField(qobject_cast<QLineEdit*>(Control(error->control)), error->message);
    return;
  }
  QDialog::accept();
}

}  // namespace volmar::qt
