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
#include "volmar/texts/control_ids.h"
#include "volmar/ui/dialogs/lock_fuse_dialog.h"

namespace volmar::qt {
namespace {

// The form's check boxes and edits by control id.
struct CheckField {
  int id;
  bool OptionsForm::*field;
};
constexpr CheckField kChecks[] = {
    {ctlid::kProjectPolling, &OptionsForm::polling},
    {ctlid::kProjectCheckSignature, &OptionsForm::checkSignature},
    {ctlid::kProjectNoSynchronization, &OptionsForm::noSynchronization},
    {ctlid::kProjectAutoErase, &OptionsForm::autoErase},
    {ctlid::kProjectAutoBlankCheck, &OptionsForm::autoEmptyCheck},
    {ctlid::kProjectFlashReload, &OptionsForm::flashReload},
    {ctlid::kProjectFlashProgram, &OptionsForm::flashProgram},
    {ctlid::kProjectFlashVerify, &OptionsForm::flashVerify},
    {ctlid::kProjectEepromReload, &OptionsForm::eepromReload},
    {ctlid::kProjectEepromProgram, &OptionsForm::eepromProgram},
    {ctlid::kProjectEepromVerify, &OptionsForm::eepromVerify},
    {ctlid::kProjectIncrementFlash, &OptionsForm::incrementFlash},
    {ctlid::kProjectIncrementEeprom, &OptionsForm::incrementEeprom},
    {ctlid::kProjectProgramFuses, &OptionsForm::programFuses},
    {ctlid::kProjectProgramFusesFirst, &OptionsForm::programFusesFirst},
    {ctlid::kProjectDelayByteFlash, &OptionsForm::delayByteFlash},
    {ctlid::kProjectDelayPageFlash, &OptionsForm::delayPageFlash},
    {ctlid::kProjectDelayByteEeprom, &OptionsForm::delayByteEeprom},
    {ctlid::kProjectDelayPageEeprom, &OptionsForm::delayPageEeprom},
};
struct EditField {
  int id;
  std::string OptionsForm::*field;
};
constexpr EditField kEdits[] = {
    {ctlid::kProjectFlashCounter, &OptionsForm::flashCounter},
    {ctlid::kProjectEepromCounter, &OptionsForm::eepromCounter},
    {ctlid::kProjectDelayByteFlashMs, &OptionsForm::delayByteFlashMs},
    {ctlid::kProjectDelayPageFlashMs, &OptionsForm::delayPageFlashMs},
    {ctlid::kProjectDelayByteEepromMs, &OptionsForm::delayByteEepromMs},
    {ctlid::kProjectDelayPageEepromMs, &OptionsForm::delayPageEepromMs},
};

}  // namespace

QCheckBox* ProjectSettingsDialog::Check(int id, const char* text, QWidget* parent) {
  auto* box = Bind(id, new QCheckBox(parent), text);
  if (id != ctlid::kProjectProgramFuses) {
    connect(box, &QCheckBox::clicked, this, &ProjectSettingsDialog::UpdateEnabled);
  }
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
  deviceRow->addWidget(Bind(ctlid::kProjectDeviceLabel, new QLabel(this), "Device:"));
  device_ = Bind(ctlid::kProjectDevice, new QComboBox(this));
  for (const DeviceRecord& record : Devices()) device_->addItem(QString::fromLatin1(record.name));
  device_->setMaxVisibleItems(20);
  deviceRow->addWidget(device_, 1);
  left->addLayout(deviceRow);

  auto* programming = Bind(ctlid::kProjectProgrammingGroup, new QGroupBox(this), "Programming Settings");
  auto* programmingLayout = new QVBoxLayout(programming);
  // These three boxes take their captions from the table's caption ids.
  const struct { int id; int caption; const char* text; } captioned[] = {
      {ctlid::kProjectPolling, ctlid::kProjectPollingCaption, "Enable data polling"},
      {ctlid::kProjectCheckSignature, ctlid::kProjectCheckSignatureCaption,
       "Auto check signature\nbefore each operation"},
      {ctlid::kProjectNoSynchronization, ctlid::kProjectNoSynchronizationCaption, "Disable Synchronization"}};
  for (const auto& box : captioned) {
    QCheckBox* check = Check(box.id, box.text, programming);
    Alias(box.caption, check);
    programmingLayout->addWidget(check);
  }
  left->addWidget(programming);

  auto* sck = Bind(ctlid::kProjectSckGroup, new QGroupBox(this), "SCK Settings");
  auto* sckLayout = new QVBoxLayout(sck);
  sck_ = Bind(ctlid::kProjectSck, new QComboBox(sck));
  for (int i = 0; i < 8; ++i) sck_->addItem(QString::fromLatin1(SpiPeriodName(i)));
  sckLayout->addWidget(sck_);
  left->addWidget(sck);

  auto* strobe = Bind(ctlid::kProjectStrobeGroup, new QGroupBox(this), "Reset strobe length");
  auto* strobeLayout = new QHBoxLayout(strobe);
  strobe_ = Bind(ctlid::kProjectStrobe, new QSlider(Qt::Horizontal, strobe));
  strobe_->setRange(0, 6);
  strobe_->setSingleStep(1);
  strobe_->setPageStep(3);
  strobe_->setTickPosition(QSlider::TicksBelow);
  strobeText_ = Bind(ctlid::kProjectStrobeText, new QLabel(strobe));
  strobeText_->setMinimumWidth(strobeText_->fontMetrics().horizontalAdvance(QStringLiteral("1000 ms ")));
  strobeLayout->addWidget(strobe_, 1);
  strobeLayout->addWidget(strobeText_);
  connect(strobe_, &QSlider::valueChanged, this,
          [this](int position) { strobeText_->setText(common::ToQString(ResetStrobeText(position))); });
  left->addWidget(strobe);

  auto* delays = Bind(ctlid::kProjectDelaysGroup, new QGroupBox(this), "Delays overriring");
  auto* delaysLayout = new QGridLayout(delays);
  const struct { int check; const char* text; int edit; } delayRows[] = {
      {ctlid::kProjectDelayByteFlash, "Flash BYTE", ctlid::kProjectDelayByteFlashMs},
      {ctlid::kProjectDelayPageFlash, "Flash PAGE", ctlid::kProjectDelayPageFlashMs},
      {ctlid::kProjectDelayByteEeprom, "Eeprom BYTE", ctlid::kProjectDelayByteEepromMs},
      {ctlid::kProjectDelayPageEeprom, "Eeprom PAGE", ctlid::kProjectDelayPageEepromMs}};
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
  auto* autoGroup = Bind(ctlid::kProjectAutoGroup, new QGroupBox(this), "Autoprogram Settings");
  auto* autoLayout = new QHBoxLayout(autoGroup);
  const struct { int group; const char* title; int ids[3]; const char* texts[3]; } steps[] = {
      {ctlid::kProjectAutoGeneralGroup, "General",
       {ctlid::kProjectAutoErase, ctlid::kProjectAutoBlankCheck, 0},
       {"Erase Chip", "Blank Check", nullptr}},
      {ctlid::kProjectAutoFlashGroup, "Flash",
       {ctlid::kProjectFlashReload, ctlid::kProjectFlashProgram, ctlid::kProjectFlashVerify},
       {"Reload", "Program", "Verify"}},
      {ctlid::kProjectAutoEepromGroup, "Eeprom",
       {ctlid::kProjectEepromReload, ctlid::kProjectEepromProgram, ctlid::kProjectEepromVerify},
       {"Reload", "Program", "Verify"}},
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

  auto* increment = Bind(ctlid::kProjectIncrementGroup, new QGroupBox(this), "Autoincrement");
  auto* incrementLayout = new QGridLayout(increment);
  incrementLayout->addWidget(Check(ctlid::kProjectIncrementFlash, "Flash (HEX)", increment), 0, 0);
  incrementLayout->addWidget(Edit(ctlid::kProjectFlashCounter, increment, 8), 0, 1);
  incrementLayout->addWidget(Check(ctlid::kProjectIncrementEeprom, "Eeprom (HEX)", increment), 1, 0);
  incrementLayout->addWidget(Edit(ctlid::kProjectEepromCounter, increment, 8), 1, 1);
  right->addWidget(increment);

  auto* lockFuse = Bind(ctlid::kProjectLockFuseGroup, new QGroupBox(this), "Lock and Fuse Bits");
  auto* lockFuseLayout = new QGridLayout(lockFuse);
  auto* program = Check(ctlid::kProjectProgramFuses, "Autoprogram", lockFuse);
  connect(program, &QCheckBox::clicked, this, &ProjectSettingsDialog::ToggleProgramFuses);
  lockFuseLayout->addWidget(program, 0, 0);
  lockFuseLayout->addWidget(Check(ctlid::kProjectProgramFusesFirst, "Fuses first operation", lockFuse), 1, 0);
  auto* configure = Bind(ctlid::kProjectConfigure, new QPushButton(lockFuse), "Configure...");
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
  Bind(ctlid::kCancel, buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole),
       "&Cancel");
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
      {ctlid::kProjectFlashCounter, enabled.flashCounter},
      {ctlid::kProjectEepromCounter, enabled.eepromCounter},
      {ctlid::kProjectDelayByteFlashMs, enabled.delayByteFlash},
      {ctlid::kProjectDelayPageFlashMs, enabled.delayPageFlash},
      {ctlid::kProjectDelayByteEepromMs, enabled.delayByteEeprom},
      {ctlid::kProjectDelayPageEepromMs, enabled.delayPageEeprom},
      {ctlid::kProjectConfigure, enabled.configure}};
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
  if (auto* box = qobject_cast<QCheckBox*>(Control(ctlid::kProjectProgramFuses))) {
    box->setChecked(model_.form.programFuses);
  }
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
