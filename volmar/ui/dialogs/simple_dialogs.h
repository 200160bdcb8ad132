// The small dialogs: Select Language (148), Load Address (149), Advanced Board
// Settings (139, never translated) and Self-Program Settings (150).
#pragma once

#include <array>
#include <optional>
#include <string>

#include "volmar/core/ui.h"
#include "volmar/link/self_program.h"
#include "volmar/project/settings.h"
#include "volmar/ui/dialogs/translated_dialog.h"

class QLineEdit;
class QRadioButton;

namespace volmar::qt {

class LanguageDialog : public TranslatedDialog {
  Q_OBJECT
 public:
  LanguageDialog(QWidget* parent, Language current);
  Language Chosen() const;

 private:
  QRadioButton* english_;
  QRadioButton* russian_;
};

class LoadAddressDialog : public TranslatedDialog {
  Q_OBJECT
 public:
  LoadAddressDialog(QWidget* parent, const std::string& initialText);
  Ui::LoadAddressEntry Entry() const;

 private:
  QLineEdit* address_;
  QRadioButton* decimal_;
};

class AdvancedBoardDialog : public TranslatedDialog {
  Q_OBJECT
 public:
  AdvancedBoardDialog(QWidget* parent, const AdvancedDelays& current);
  const AdvancedDelays& Delays() const { return delays_; }
  void accept() override;

 private:
  std::array<QLineEdit*, 4> fields_{};
  AdvancedDelays delays_;
};

class SelfProgramDialog : public TranslatedDialog {
  Q_OBJECT
 public:
  SelfProgramDialog(QWidget* parent, const CSelfProgramSettings& settings);
  bool NormalSpeed() const;

 private:
  QRadioButton* normal_;
};

}  // namespace volmar::qt
