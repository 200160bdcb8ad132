// The widget side of a translation: a window registers its controls by their
// resource id, its menu commands and its top-level menus, and the text tables
// are applied through this (TranslateDialog in volmar/texts).
#pragma once

#include <QString>
#include <map>
#include <string>

#include "common/qt/qt_text.h"
#include "volmar/texts/texts.h"

class QAction;
class QMenu;
class QWidget;

namespace volmar::qt {

// Qt reads "&" as the mnemonic marker and "&&" as a plain "&", as the tables
// are written; the rest is UTF-8.

class WidgetTexts : public TranslatableWindow {
 public:
  explicit WidgetTexts(QWidget* window) : window_(window) {}
  void AddControl(int id, QWidget* control) { controls_[id] = control; }
  void AddAction(int id, QAction* action) { actions_[id] = action; }
  void AddTopMenu(int position, QMenu* menu) { menus_[position] = menu; }
  // A window whose caption comes from elsewhere keeps it.
  void SetTitleAllowed(bool allowed) { titleAllowed_ = allowed; }

  void SetTitle(const std::string& title) override;
  bool HasControl(int control) const override { return controls_.count(control) != 0; }
  void SetControlText(int control, const std::string& text) override;
  bool HasMenu() const override { return !menus_.empty(); }
  void SetMenuCommandText(int command, const std::string& text) override;
  void SetTopMenuText(int position, const std::string& text, bool rightJustified) override;
  void ShowError(const std::string& text, const std::string& caption) override;

 private:
  QWidget* window_;
  std::map<int, QWidget*> controls_;
  std::map<int, QAction*> actions_;
  std::map<int, QMenu*> menus_;
  bool titleAllowed_ = true;
};

}  // namespace volmar::qt
