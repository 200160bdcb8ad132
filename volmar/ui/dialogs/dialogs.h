// The dialogs and message boxes of the programmer's window, as real Qt
// widgets. The main window owns one WindowDialogs and hands it to the core
// (CQB1Dlg takes it as its MainDialogs, the firmware update as its
// SelfProgramDialogs); its own Ui implementation calls ShowMessage and
// AskLoadAddress.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include "volmar/forms/main_window_core.h"
#include "volmar/core/ui.h"
#include "volmar/link/self_program.h"

class QWidget;

namespace volmar::qt {

// Qt's own texts (the buttons of the boxes, the file and folder dialogs) in
// the interface language: Qt's Russian translation is installed for Russian
// and taken away again for English. False when Russian was asked for and the
// translation is not on this machine (Qt's texts then stay English).
bool FollowLanguageInQtTexts(Language language);

// The width a window needs for its caption to show whole in a title bar.
int CaptionWidth(const QString& caption);

// A task-modal message box with the caption, icon, buttons and default button
// the call asks for; at least as wide as its caption.
Answer ShowMessage(QWidget* parent, const MessageBox& box);

// The load-address dialog; nullopt on Cancel.
std::optional<Ui::LoadAddressEntry> AskLoadAddress(QWidget* parent, const std::string& initialText);

class WindowDialogs : public MainDialogs, public SelfProgramDialogs {
 public:
  explicit WindowDialogs(QWidget* parent) : parent_(parent) {}

  std::optional<BoardSettingsChoice> BoardSettings(const LinkSettings& current,
                                                   const std::filesystem::path& profile) override;
  std::optional<AdvancedDelays> AdvancedBoardSettings(const AdvancedDelays& current) override;
  bool ProjectSettings(BoardProtocol& board, CProject& project, int kind) override;
  std::optional<Language> ChooseLanguage(Language current) override;
  void LockFuseBits(BoardProtocol& board, const DeviceRecord& device, LockFuseState& state) override;
  void About() override;
  void OpenDocument(const std::filesystem::path& path) override;
  bool ShowSelfProgramSettings(CSelfProgramSettings& settings) override;

  // The main window's Chip Erase for the Lock/Fuse dialog's "Chip Erase"
  // button: true when the chip was erased. Without it the button does nothing.
  void SetChipErase(std::function<bool()> chipErase) { chipErase_ = std::move(chipErase); }

 private:
  QWidget* parent_;
  std::function<bool()> chipErase_;
};

// Raised after the language of the session changed; every open window and
// dialog reads its texts again.
class LanguageSignal : public QObject {
  Q_OBJECT
 public:
  static LanguageSignal& Instance();
  void Notify() { emit changed(); }
 signals:
  void changed();
};

}  // namespace volmar::qt
