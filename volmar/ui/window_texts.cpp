/*
 * Puts translated texts onto registered Qt widgets. Titles, controls, menu commands and top menus
 * are looked up by id or position. An id that was never registered is silently ignored. Errors
 * appear as an error message box over the window.
 */
#include "volmar/ui/window_texts.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QWidget>

#include "common/qt/qt_text.h"
#include "volmar/ui/dialogs/dialogs.h"

namespace volmar::qt {

// A window whose caption is set elsewhere has titleAllowed_ off, so its title is left alone.
void WidgetTexts::SetTitle(const std::string& title) {
  if (titleAllowed_) window_->setWindowTitle(common::ToQString(title));
}

// The widget's type picks the setter: button text, group box title or label text. Any other widget
// keeps its text.
void WidgetTexts::SetControlText(int control, const std::string& text) {
  const auto it = controls_.find(control);
  if (it == controls_.end()) return;
  const QString value = common::ToQString(text);
  if (auto* button = qobject_cast<QAbstractButton*>(it->second)) button->setText(value);
  else if (auto* group = qobject_cast<QGroupBox*>(it->second)) group->setTitle(value);
  else if (auto* label = qobject_cast<QLabel*>(it->second)) label->setText(value);
}

void WidgetTexts::SetMenuCommandText(int command, const std::string& text) {
  const auto it = actions_.find(command);
  if (it != actions_.end()) it->second->setText(common::ToQString(text));
}

void WidgetTexts::SetTopMenuText(int position, const std::string& text, bool) {
  const auto it = menus_.find(position);
  if (it != menus_.end()) it->second->setTitle(common::ToQString(text));
}

// The box is parented to the registered window.
void WidgetTexts::ShowError(const std::string& text, const std::string& caption) {
  MessageBox box;
  box.text = text;
  box.caption = caption;
  box.icon = Icon::Error;
  ShowMessage(window_, box);
}

}  // namespace volmar::qt
