#include "volmar/ui/dialogs/simple_dialogs.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/qt/qt_text.h"
#include "volmar/forms/settings_forms.h"
#include "volmar/images/memory_buffer.h"
#include "volmar/texts/control_ids.h"

namespace volmar::qt {
namespace {

// OK (ctlid::kOk) and Cancel (ctlid::kCancel) at the bottom right; the OK
// caption is the resource's unless `okText` is given.
QDialogButtonBox* OkCancel(TranslatedDialog* dialog, QPushButton*& ok, QPushButton*& cancel) {
  auto* buttons = new QDialogButtonBox(dialog);
  ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace

// --- Select Language ---

LanguageDialog::LanguageDialog(QWidget* parent, Language current) : TranslatedDialog(parent, kDialogLanguage) {
  auto* layout = new QVBoxLayout(this);
  auto* group = Bind(ctlid::kLanguageGroup, new QGroupBox(this), "Language");
  auto* inner = new QVBoxLayout(group);
  english_ = Bind(ctlid::kLanguageEnglish, new QRadioButton(group), "English/Английский");
  russian_ = Bind(ctlid::kLanguageRussian, new QRadioButton(group), "Russian/Русский");
  inner->addWidget(english_);
  inner->addWidget(russian_);
  layout->addWidget(group);
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
  layout->addWidget(OkCancel(this, ok, cancel));
  Bind(ctlid::kOk, ok);
  Bind(ctlid::kCancel, cancel, "Cancel");
  (current == Language::Russian ? russian_ : english_)->setChecked(true);
  setWindowTitle(QStringLiteral("Language"));
  Retranslate();
}

Language LanguageDialog::Chosen() const {
  return russian_->isChecked() ? Language::Russian : Language::English;
}

// --- Load Address ---

LoadAddressDialog::LoadAddressDialog(QWidget* parent, const std::string& initialText)
    : TranslatedDialog(parent, kDialogLoadAddress) {
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(Bind(ctlid::kLoadAddressLabel, new QLabel(this), "Address"));
  address_ = Bind(ctlid::kLoadAddress, new QLineEdit(this));
  address_->setMaxLength(6);
  address_->setText(common::ToQString(initialText));
  address_->selectAll();
  row->addWidget(address_);
  layout->addLayout(row);
  decimal_ = Bind(ctlid::kLoadAddressDecimal, new QRadioButton(this), "Decimal");
  auto* hex = Bind(ctlid::kLoadAddressHexadecimal, new QRadioButton(this), "Hexadecimal");
  hex->setChecked(true);
  auto* radios = new QHBoxLayout;
  radios->addWidget(decimal_);
  radios->addWidget(hex);
  layout->addLayout(radios);
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
  layout->addWidget(OkCancel(this, ok, cancel));
  Bind(ctlid::kOk, ok);
  Bind(ctlid::kCancel, cancel, "Cancel");
  setWindowTitle(QStringLiteral("Load Address"));
  Retranslate();
}

Ui::LoadAddressEntry LoadAddressDialog::Entry() const {
  return {common::FromQString(address_->text()), decimal_->isChecked()};
}

// --- Advanced Board Settings ---

AdvancedBoardDialog::AdvancedBoardDialog(QWidget* parent, const AdvancedDelays& current)
    : TranslatedDialog(parent, 0), delays_(current) {
  setWindowTitle(QStringLiteral("Advanced Board Settings"));
  auto* layout = new QVBoxLayout(this);
  auto* warning = new QLabel(
      QStringLiteral("WARNING: This window is provided to be used by advanced users/programmers only. "
                     "Changing this delays to large values may degrade perfomance."),
      this);
  warning->setWordWrap(true);
  layout->addWidget(warning);
  auto* grid = new QGridLayout;
  const char* labels[] = {"Pre-read delay", "Page read delay", "Page write delay", "Post-send delay"};
  const int values[] = {current.preRead, current.pageRead, current.pageWrite, current.postSend};
  for (int i = 0; i < 4; ++i) {
    const auto index = static_cast<std::size_t>(i);
    grid->addWidget(new QLabel(QString::fromLatin1(labels[i]), this), i, 0);
    fields_[index] = Bind(ctlid::kAdvancedPreRead + i, new QLineEdit(QString::number(values[i]), this));
    grid->addWidget(fields_[index], i, 1);
    grid->addWidget(new QLabel(QStringLiteral("ms"), this), i, 2);
  }
  layout->addLayout(grid);
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
  layout->addWidget(OkCancel(this, ok, cancel));
  Retranslate();
}

void AdvancedBoardDialog::accept() {
  std::array<std::string, 4> texts;
  for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = common::FromQString(fields_[i]->text());
  if (const auto error = AcceptAdvanced(texts, delays_)) {
    RefuseField(fields_[static_cast<std::size_t>(error->control - ctlid::kAdvancedPreRead)], error->message);
    return;
  }
  QDialog::accept();
}

// --- Self-Program Settings ---

SelfProgramDialog::SelfProgramDialog(QWidget* parent, const CSelfProgramSettings& settings)
    : TranslatedDialog(parent, CSelfProgramSettings::kDialogId) {
  auto* layout = new QVBoxLayout(this);
  auto* group = Bind(ctlid::kSelfProgramGroup, new QGroupBox(this), "Settings");
  auto* grid = new QGridLayout(group);
  // Each version row: its label, the dash of the template and the value, which
  // no translation touches.
  const std::string* values[] = {&settings.currentVersion, &settings.newVersion};
  const int labelIds[] = {ctlid::kSelfProgramCurrentLabel, ctlid::kSelfProgramNewLabel};
  const int dashIds[] = {ctlid::kSelfProgramCurrentDash, ctlid::kSelfProgramNewDash};
  const char* labels[] = {"Current version", "New firmware version"};
  for (int row = 0; row < 2; ++row) {
    grid->addWidget(Bind(labelIds[row], new QLabel(group), labels[row]), row, 0);
    grid->addWidget(Bind(dashIds[row], new QLabel(group), "-"), row, 1);
    auto* value = new QLabel(common::ToQString(*values[row]), group);
    value->setObjectName(row == 0 ? QStringLiteral("currentVersion") : QStringLiteral("newVersion"));
    grid->addWidget(value, row, 2);
  }
  grid->setColumnStretch(2, 1);
  normal_ = Bind(ctlid::kSelfProgramNormalSpeed, new QRadioButton(group), "Program at normal speed");
  auto* reduced = Bind(ctlid::kSelfProgramReducedSpeed, new QRadioButton(group), "Program at reduced speed");
  grid->addWidget(normal_, 2, 0, 1, 3);
  grid->addWidget(reduced, 3, 0, 1, 3);
  (settings.normalSpeed ? normal_ : reduced)->setChecked(true);
  layout->addWidget(group);
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
  layout->addWidget(OkCancel(this, ok, cancel));
  Bind(ctlid::kOk, ok, "Update");
  Bind(ctlid::kCancel, cancel, "Cancel");
  setWindowTitle(QStringLiteral("Self-Program Settings"));
  Retranslate();
}

bool SelfProgramDialog::NormalSpeed() const { return normal_->isChecked(); }

}  // namespace volmar::qt
