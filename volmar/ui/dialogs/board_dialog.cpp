#include "volmar/ui/dialogs/board_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/qt/qt_text.h"
#include "volmar/link/port_names.h"
#include "volmar/texts/control_ids.h"
#include "volmar/ui/dialogs/dialogs.h"

namespace volmar::qt {
namespace {

static_assert(ctlid::kBoardComButtons.size() == kComButtonCount);

QString Local(int key) { return common::ToQString(Text(key)); }

}  // namespace

BoardDialog::BoardDialog(QWidget* parent, const LinkSettings& current, std::filesystem::path deviceRoot,
                         std::filesystem::path profile, Identity who)
    : TranslatedDialog(parent, kDialogBoardSettings),
      deviceRoot_(std::move(deviceRoot)),
      profile_(std::move(profile)),
      who_(std::move(who)) {
  auto* layout = new QVBoxLayout(this);
  auto* ports = Bind(ctlid::kBoardPortGroup, new QGroupBox(this), "Communication port");
  auto* grid = new QGridLayout(ports);
  grid->setHorizontalSpacing(6);
  for (int i = 0; i < kComButtonCount; ++i) {
    const auto index = static_cast<std::size_t>(i);
    comButtons_[index] =
        Bind(ctlid::kBoardComButtons[index], new QRadioButton(QStringLiteral("COM%1").arg(i + 1), ports));
    pathLabels_[index] = new QLabel(ports);
    pathLabels_[index]->setObjectName(QStringLiteral("path%1").arg(i + 1));
    pathLabels_[index]->setEnabled(false);  // drawn grey: an explanation, not a choice
    const int row = i % 6;
    const int column = (i / 6) * 2;
    grid->addWidget(comButtons_[index], row, column);
    grid->addWidget(pathLabels_[index], row, column + 1);
  }
  auto* otherRow = new QHBoxLayout;
  otherButton_ = Bind(ctlid::kBoardComOther, new QRadioButton(QStringLiteral("COM"), ports));
  otherField_ = Bind(ctlid::kBoardComOtherField, new QLineEdit(ports));
  otherField_->setMaximumWidth(60);
  pathLabels_.back() = new QLabel(ports);
  pathLabels_.back()->setObjectName(QStringLiteral("pathOther"));
  pathLabels_.back()->setEnabled(false);
  otherRow->addWidget(otherButton_);
  otherRow->addWidget(otherField_);
  otherRow->addWidget(pathLabels_.back(), 1);
  grid->addLayout(otherRow, 6, 0, 1, 4);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  layout->addWidget(ports);

  auto* devices = new QVBoxLayout;
  foundTitle_ = new QLabel(this);
  found_ = new QListWidget(this);
  found_->setObjectName(QStringLiteral("foundDevices"));
  found_->setMaximumHeight(90);
  assign_ = new QPushButton(this);
  assign_->setObjectName(QStringLiteral("assignDevice"));
  devices->addWidget(foundTitle_);
  devices->addWidget(found_);
  auto* assignRow = new QHBoxLayout;
  assignRow->addStretch(1);
  assignRow->addWidget(assign_);
  devices->addLayout(assignRow);
  layout->addLayout(devices);

  auto* speed = Bind(ctlid::kBoardSpeedGroup, new QGroupBox(this), "Baud rate");
  auto* speedLayout = new QVBoxLayout(speed);
  low_ = Bind(ctlid::kBoardLowSpeed, new QRadioButton(speed), "Low speed");
  standard_ = Bind(ctlid::kBoardStandardSpeed, new QRadioButton(speed), "Standard speed");
  usb_ = Bind(ctlid::kBoardUsb, new QRadioButton(speed), "USB interface");
  speedLayout->addWidget(low_);
  speedLayout->addWidget(standard_);
  speedLayout->addWidget(usb_);
  layout->addWidget(speed);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("portStatus"));
  status_->setWordWrap(true);
  layout->addWidget(status_);

  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  Bind(ctlid::kCancel, buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole),
       "Cancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // Opening: 13 in the field, the stored port and speed checked.
  const BoardForm form = OpenBoardForm(current);
  otherField_->setText(common::ToQString(form.otherPort));
  (form.portButton == 0 ? otherButton_ : comButtons_[static_cast<std::size_t>(form.portButton - 1)])
      ->setChecked(true);
  usb_->setVisible(form.usbVisible);
  (form.speedCode == 2 ? usb_ : form.speedCode == 1 ? standard_ : low_)->setChecked(true);

  for (QRadioButton* button : comButtons_) connect(button, &QRadioButton::toggled, this, &BoardDialog::UpdateStatus);
  connect(otherButton_, &QRadioButton::toggled, this, &BoardDialog::UpdateStatus);
  connect(otherField_, &QLineEdit::textChanged, this, [this] {
    UpdatePaths();
    UpdateStatus();
  });
  connect(assign_, &QPushButton::clicked, this, &BoardDialog::AssignSelected);
  connect(found_, &QListWidget::itemDoubleClicked, this, &BoardDialog::AssignSelected);

  setWindowTitle(QStringLiteral("Programmer Settings"));
  RefreshDevices();
  UpdatePaths();
  Retranslate();
}

void BoardDialog::Retranslated() {
  foundTitle_->setText(Local(msg::kPortsFoundTitle));
  assign_->setText(Local(msg::kPortAssign));
  if (found_->count() == 1 && !found_->item(0)->data(Qt::UserRole).isValid()) {
    found_->item(0)->setText(Local(msg::kPortsNoneFound));
  }
  UpdateStatus();
}

BoardForm BoardDialog::Form() const {
  BoardForm form;
  form.portButton = 0;
  for (int i = 0; i < kComButtonCount; ++i) {
    if (comButtons_[static_cast<std::size_t>(i)]->isChecked()) form.portButton = i + 1;
  }
  form.otherPort = common::FromQString(otherField_->text());
  form.speedCode = usb_->isChecked() ? 2 : standard_->isChecked() ? 1 : 0;
  form.usbVisible = !usb_->isHidden();
  return form;
}

std::string BoardDialog::PathOf(int comNumber) const {
  const auto it = pending_.find(comNumber);
  if (it != pending_.end()) return it->second;
  return comNumber > 0 ? PortPath(comNumber) : std::string();
}

void BoardDialog::RefreshDevices() {
  found_->clear();
  for (const SerialDevice& device : ListSerialDevices(deviceRoot_)) {
    QString text = common::ToQString(device.path);
    // The kinds are the window's words; a USB adapter's own name stays as it is.
    const std::string& about = device.description;
    const QString description = about == kSerialPortDescription       ? Local(msg::kPortKindSerial)
                                : about == kPseudoTerminalDescription ? Local(msg::kPortKindPseudoTerminal)
                                                                      : common::ToQString(about);
    if (!description.isEmpty()) text += QStringLiteral("  —  ") + description;
    auto* item = new QListWidgetItem(text, found_);
    item->setData(Qt::UserRole, common::ToQString(device.path));
    item->setToolTip(common::ToQString(device.path));
  }
  if (found_->count() == 0) {
    auto* none = new QListWidgetItem(Local(msg::kPortsNoneFound), found_);
    none->setFlags(Qt::NoItemFlags);
  } else {
    found_->setCurrentRow(0);
  }
  assign_->setEnabled(found_->count() > 0 && found_->item(0)->data(Qt::UserRole).isValid());
}

void BoardDialog::AssignSelected() {
  QListWidgetItem* item = found_->currentItem();
  if (item == nullptr || !item->data(Qt::UserRole).isValid()) return;
  const int number = PortNumberOf(Form());
  if (number <= 0) return;
  pending_[number] = common::FromQString(item->data(Qt::UserRole).toString());
  UpdatePaths();
  UpdateStatus();
}

void BoardDialog::UpdatePaths() {
  for (int i = 0; i < kComButtonCount; ++i) {
    QLabel* label = pathLabels_[static_cast<std::size_t>(i)];
    const QString path = common::ToQString(PathOf(i + 1));
    label->setText(fontMetrics().elidedText(path, Qt::ElideMiddle, 190));
    label->setToolTip(path);
  }
  const auto other = ParseIntegerField(common::FromQString(otherField_->text()));
  const QString path = other && *other > 0 ? common::ToQString(PathOf(*other)) : QString();
  pathLabels_.back()->setText(fontMetrics().elidedText(path, Qt::ElideMiddle, 300));
  pathLabels_.back()->setToolTip(path);
}

void BoardDialog::UpdateStatus() {
  const int number = PortNumberOf(Form());
  const std::string problem = number > 0 ? PortPermissionProblem(PathOf(number), who_) : "";
  status_->setText(common::ToQString(problem));
  status_->setVisible(!problem.empty());
}

void BoardDialog::accept() {
  const BoardChoice choice = ChooseBoardPort(Form(), profile_, deviceRoot_);
  if (choice.error) {
    MessageBox box;
    box.text = choice.error->message;
    box.caption = common::FromQString(windowTitle());
    box.icon = Icon::Warning;
    ShowMessage(this, box);
    otherField_->setFocus();
    otherField_->selectAll();
    return;
  }
  assignments_.clear();
  for (const auto& [number, path] : pending_) assignments_.push_back({number, path});
  if (!choice.assignPath.empty()) assignments_.push_back({choice.link.port, choice.assignPath});
  chosen_ = choice.link;
  QDialog::accept();
}

}  // namespace volmar::qt
