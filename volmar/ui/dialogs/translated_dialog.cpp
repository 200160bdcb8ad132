#include "volmar/ui/dialogs/translated_dialog.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "common/qt/qt_text.h"
#include "volmar/core/ui.h"
#include "volmar/texts/message_keys.h"
#include "volmar/ui/dialogs/dialogs.h"

namespace volmar::qt {

QString ControlName(int id) { return QStringLiteral("c%1").arg(id); }

TranslatedDialog::TranslatedDialog(QWidget* parent, int dialogId) : QDialog(parent), dialogId_(dialogId) {
  setWindowModality(Qt::ApplicationModal);
  connect(&LanguageSignal::Instance(), &LanguageSignal::changed, this, &TranslatedDialog::Retranslate);
}

QWidget* TranslatedDialog::Control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void TranslatedDialog::Retranslate() {
  if (dialogId_ != 0) TranslateDialog(*this, dialogId_);
  Retranslated();
}

void TranslatedDialog::SetTitle(const std::string& title) { setWindowTitle(common::ToQString(title)); }

bool TranslatedDialog::HasControl(int control) const { return controls_.count(control) != 0; }

void TranslatedDialog::SetControlText(int control, const std::string& text) {
  QWidget* widget = Control(control);
  const QString value = common::ToQString(text);
  if (auto* box = qobject_cast<QGroupBox*>(widget)) {
    box->setTitle(value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(value);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(value);
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(value);
  }
}

void TranslatedDialog::RefuseField(QLineEdit* field, const std::string& message) {
  MessageBox box;
  box.text = message;
  box.caption = Text(msg::kInSystemProgrammer);
  box.icon = Icon::Warning;
  ShowMessage(this, box);
  if (field != nullptr) {
    // The dialog takes the keyboard back from the box at once, so the value
    // can be typed over whenever the window system activates it.
    activateWindow();
    field->setFocus(Qt::ActiveWindowFocusReason);
    field->selectAll();
  }
}

}  // namespace volmar::qt
