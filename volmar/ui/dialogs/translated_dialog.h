// The base of every dialog of the programmer: its controls are bound to the
// resource ids of the dialog table, and Retranslate() sets the title and those
// texts in the current language. It runs when the dialog is built and again
// whenever the session's language changes while the dialog is open.
#pragma once

#include <QDialog>
#include <map>
#include <string>

#include "common/qt/qt_text.h"
#include "volmar/texts/texts.h"

class QLineEdit;

namespace volmar::qt {

QString ControlName(int id);

class TranslatedDialog : public QDialog, public TranslatableWindow {
  Q_OBJECT
 public:
  // `dialogId` 0 for a dialog the tables do not translate.
  TranslatedDialog(QWidget* parent, int dialogId);

  // The widget that carries control `id`'s text, nullptr when there is none.
  QWidget* Control(int id) const;
  // Reads the texts again in the current language.
  void Retranslate();

  // TranslatableWindow
  void SetTitle(const std::string& title) override;
  bool HasControl(int control) const override;
  void SetControlText(int control, const std::string& text) override;

 protected:
  // Registers `widget` as control `id` with its untranslated text.
  template <typename W>
  W* Bind(int id, W* widget, const std::string& text = {}) {
    controls_[id] = widget;
    widget->setObjectName(ControlName(id));
    if (!text.empty()) SetControlText(id, text);
    return widget;
  }
  // Makes `id` a second name of an already bound control (a check box whose
  // caption the table gives under the id of its text).
  void Alias(int id, QWidget* widget) { controls_[id] = widget; }
  // Runs after the table texts were applied (texts built from messages).
  virtual void Retranslated() {}
  // The standard message for a field the operator must correct: the box, then
  // the field gets the focus with its text selected; the dialog stays open.
  void RefuseField(QLineEdit* field, const std::string& message);

 private:
  int dialogId_;
  std::map<int, QWidget*> controls_;
};

// The object name a bound control carries: "c" and its resource id ("c1126").
QString ControlName(int id);

}  // namespace volmar::qt
