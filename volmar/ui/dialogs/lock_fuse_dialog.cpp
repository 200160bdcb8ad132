#include "volmar/ui/dialogs/lock_fuse_dialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/qt/qt_text.h"
#include "volmar/forms/lock_fuse_bytes.h"

namespace volmar::qt {
namespace {

using Dlg = CLockFuseDlg;

QString ValuesNote() { return common::ToQString(Text(msg::kLockFuseByteValues)); }

QString Hex(int value) {
  return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

}  // namespace

LockFuseDialog::LockFuseDialog(QWidget* parent, Dlg::Mode mode, const DeviceRecord& device,
                               BoardProtocol& board, const LockFuseState& start,
                               Dlg::ChipEraseCommand chipErase)
    : TranslatedDialog(parent, Dlg::kDialogId),
      device_(device),
      board_(board),
      link_(board.Settings()),
      mode_(mode),
      chipErase_(std::move(chipErase)),
      ui_(this, board.GetUi()) {
  model_ = std::make_unique<Dlg>(mode, LockFuseTarget{board_, ui_, device_, link_}, start, chipErase_);

  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;

  auto* lock = Bind(Dlg::kIdLockGroup, new QGroupBox(this));
  auto* lockLayout = new QVBoxLayout(lock);
  for (int m = 0; m < kLockModeCount; ++m) {
    auto* choice = new QRadioButton(lock);
    choice->setObjectName(QStringLiteral("lock%1").arg(m));
    connect(choice, &QRadioButton::clicked, this, [this, m] {
      if (rendering_) return;
      model_->SelectLockMode(m);
      Render();
    });
    lockChoices_[static_cast<std::size_t>(m)] = choice;
    lockLayout->addWidget(choice);
  }
  lockValue_ = new QLabel(lock);
  lockValue_->setObjectName(QStringLiteral("lockValue"));
  lockLayout->addWidget(lockValue_);

  auto* boot = Bind(Dlg::kIdBootLockGroup, new QGroupBox(this));
  auto* bootLayout = new QVBoxLayout(boot);
  for (int j = 0; j < kBootLockButtonCount; ++j) {
    auto* button = new QPushButton(boot);
    button->setObjectName(QStringLiteral("boot%1").arg(j));
    button->setCheckable(true);
    button->setAutoDefault(false);
    connect(button, &QPushButton::toggled, this, [this, j](bool on) {
      if (rendering_) return;
      model_->SetBootLockPressed(j, on);
      Render();
    });
    bootLocks_[static_cast<std::size_t>(j)] = button;
    bootLayout->addWidget(button);
  }
  auto* top = new QHBoxLayout;
  top->addWidget(lock, 1);
  top->addWidget(boot, 1);
  left->addLayout(top);

  auto* fuses = Bind(Dlg::kIdFuseGroup, new QGroupBox(this));
  // A pressed (programmed) bit must be told from a released one at a glance.
  const QString pressedLook = QStringLiteral(
      "QPushButton:checked { background-color: #3a6fb0; color: white; font-weight: bold;"
      " border: 1px solid #24466f; border-radius: 3px; padding: 3px; }");
  fuses->setStyleSheet(pressedLook);
  boot->setStyleSheet(pressedLook);
  auto* grid = new QGridLayout(fuses);
  for (int i = 0; i < kFuseButtonCount; ++i) {
    auto* button = new QPushButton(fuses);
    button->setObjectName(QStringLiteral("fuse%1").arg(i));
    button->setCheckable(true);
    button->setAutoDefault(false);
    button->setMinimumWidth(116);
    connect(button, &QPushButton::toggled, this, [this, i](bool on) {
      if (rendering_) return;
      model_->SetFusePressed(i, on);
      Render();
    });
    fuses_[static_cast<std::size_t>(i)] = button;
    grid->addWidget(button, 1 + i % 8, i / 8);
  }
  valuesNote_ = new QLabel(fuses);
  grid->addWidget(valuesNote_, 9, 0, 1, 3);
  for (int c = 0; c < 3; ++c) {
    auto* value = new QLabel(fuses);
    value->setObjectName(QStringLiteral("fuseByte%1").arg(c));
    value->setAlignment(Qt::AlignCenter);
    QFont bold = value->font();
    bold.setBold(true);
    value->setFont(bold);
    columnValues_[static_cast<std::size_t>(c)] = value;
    grid->addWidget(value, 10, c);
  }
  auto* note = Bind(Dlg::kIdPressedNote, new QLabel(fuses));
  note->setWordWrap(true);
  grid->addWidget(note, 0, 0, 1, 3);
  left->addWidget(fuses);
  layout->addLayout(left, 1);

  auto* right = new QVBoxLayout;
  const int ids[] = {Dlg::kIdProgram, Dlg::kIdRead, Dlg::kIdVerify, Dlg::kIdChipErase,
                     Dlg::kIdCloseAndSave, Dlg::kIdCloseWithoutSaving};
  for (std::size_t k = 0; k < commands_.size(); ++k) {
    auto* button = Bind(ids[k], new QPushButton(this));
    button->setAutoDefault(false);
    const int id = ids[k];
    connect(button, &QPushButton::clicked, this, [this, id] { Press(id); });
    commands_[k] = button;
    if (k == 3) right->addSpacing(16);
    right->addWidget(button);
  }
  right->addStretch(1);
  layout->addLayout(right);

  for (int id : ids) SetControlText(id, Dlg::ControlText(id));
  for (int id : {Dlg::kIdLockGroup, Dlg::kIdFuseGroup, Dlg::kIdBootLockGroup, Dlg::kIdPressedNote}) {
    SetControlText(id, Dlg::ControlText(id));
  }
  Retranslate();
}

void LockFuseDialog::Retranslated() {
  // Choices and "Unused" come from the message table: a model filled again in
  // the new language, with the edits made so far.
  auto fresh = std::make_unique<Dlg>(mode_, LockFuseTarget{board_, ui_, device_, link_}, model_->State(), chipErase_);
  for (int m = 0; m < kLockModeCount; ++m) {
    if (model_->LockChoices()[static_cast<std::size_t>(m)].pressed) fresh->SelectLockMode(m);
  }
  for (int i = 0; i < kFuseButtonCount; ++i) fresh->SetFusePressed(i, model_->FuseButtons()[static_cast<std::size_t>(i)].pressed);
  for (int j = 0; j < kBootLockButtonCount; ++j) {
    fresh->SetBootLockPressed(j, model_->BootLockButtons()[static_cast<std::size_t>(j)].pressed);
  }
  model_ = std::move(fresh);
  setWindowTitle(common::ToQString(model_->Title()));
  valuesNote_->setText(ValuesNote());
  Render();
}

void LockFuseDialog::Render() {
  rendering_ = true;
  for (std::size_t m = 0; m < lockChoices_.size(); ++m) {
    const auto& choice = model_->LockChoices()[m];
    lockChoices_[m]->setText(common::ToQString(choice.text));
    lockChoices_[m]->setEnabled(choice.enabled);
    lockChoices_[m]->setChecked(choice.pressed);
  }
  std::array<bool, kFuseButtonCount> pressed{};
  for (std::size_t i = 0; i < fuses_.size(); ++i) {
    const auto& toggle = model_->FuseButtons()[i];
    fuses_[i]->setText(common::ToQString(toggle.text));
    fuses_[i]->setEnabled(toggle.enabled);
    fuses_[i]->setChecked(toggle.pressed);
    pressed[i] = toggle.pressed;
  }
  std::array<bool, kBootLockButtonCount> bootPressed{};
  int lockMode = 0;
  for (std::size_t m = 0; m < lockChoices_.size(); ++m) {
    if (model_->LockChoices()[m].pressed) {
      lockMode = static_cast<int>(m);
      break;
    }
  }
  for (std::size_t j = 0; j < bootLocks_.size(); ++j) {
    const auto& toggle = model_->BootLockButtons()[j];
    bootLocks_[j]->setText(common::ToQString(toggle.text));
    bootLocks_[j]->setEnabled(toggle.enabled);
    bootLocks_[j]->setChecked(toggle.pressed);
    bootPressed[j] = toggle.pressed;
  }
  for (QLabel* value : columnValues_) value->clear();
  const auto bytes = FuseByteValues(device_, pressed);
  for (const FuseByteValue& byte : bytes) {
    const int column = byte.firstBit / 8;
    if (column >= 0 && column < 3) columnValues_[static_cast<std::size_t>(column)]->setText(Hex(byte.value));
  }
  valuesNote_->setVisible(!bytes.empty());
  const auto lockByte = LockByteValue(device_, lockMode, bootPressed);
  lockValue_->setText(lockByte ? QStringLiteral("= %1").arg(Hex(*lockByte)) : QString());
  for (const Dlg::Button& button : model_->Buttons()) {
    if (QWidget* widget = Control(button.id)) widget->setEnabled(button.enabled);
  }
  rendering_ = false;
}

QString LockFuseDialog::ColumnValue(int column) const {
  return columnValues_[static_cast<std::size_t>(column)]->text();
}

QString LockFuseDialog::LockValue() const { return lockValue_->text(); }

void LockFuseDialog::Press(int buttonId) {
  const auto button = model_->FindButton(buttonId);
  if (!button || !button->enabled) return;
  switch (buttonId) {
    case Dlg::kIdProgram: model_->Program(); break;
    case Dlg::kIdRead: model_->Read(); break;
    case Dlg::kIdVerify: model_->Verify(); break;
    case Dlg::kIdChipErase: model_->ChipErase(); break;
    case Dlg::kIdCloseAndSave: model_->CloseAndSave(); break;
    case Dlg::kIdCloseWithoutSaving: model_->CloseWithoutSaving(); break;
    default: break;
  }
  AfterCommand();
}

void LockFuseDialog::AfterCommand() {
  Render();
  switch (model_->GetResult()) {
    case Dlg::Result::Open: break;
    case Dlg::Result::SaveSettings:
    case Dlg::Result::Ok: QDialog::accept(); break;
    case Dlg::Result::Cancel: QDialog::reject(); break;
  }
}

void LockFuseDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    model_->Enter();
    AfterCommand();
    return;
  }
  TranslatedDialog::keyPressEvent(event);
}

void LockFuseDialog::reject() {
  // Escape and the close box: "Close without saving".
  model_->CloseWithoutSaving();
  AfterCommand();
}

}  // namespace volmar::qt
