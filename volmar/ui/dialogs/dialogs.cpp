// The window's dialogs: each call builds its dialog, runs it modally and hands
// the values back the way the core's interfaces take them.
#include "volmar/ui/dialogs/dialogs.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "volmar/link/board_protocol.h"
#include "volmar/ui/dialogs/about_dialog.h"
#include "volmar/ui/dialogs/board_dialog.h"
#include "volmar/ui/dialogs/lock_fuse_dialog.h"
#include "volmar/ui/dialogs/project_settings_dialog.h"
#include "volmar/ui/dialogs/simple_dialogs.h"

namespace volmar::qt {
namespace {

QMessageBox::Icon IconOf(Icon icon) {
  switch (icon) {
    case Icon::Information: return QMessageBox::Information;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::None: break;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButton ButtonOf(Answer answer) {
  switch (answer) {
    case Answer::Ok: return QMessageBox::Ok;
    case Answer::Cancel: return QMessageBox::Cancel;
    case Answer::Yes: return QMessageBox::Yes;
    case Answer::No: return QMessageBox::No;
  }
  return QMessageBox::Ok;
}

}  // namespace

Answer ShowMessage(QWidget* parent, const MessageBox& box) {
  QMessageBox message(parent);
  message.setWindowModality(Qt::ApplicationModal);  // task-modal
  message.setWindowTitle(QString::fromStdString(box.caption));
  message.setText(QString::fromStdString(box.text));
  message.setIcon(IconOf(box.icon));
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  QMessageBox::StandardButton escape = QMessageBox::Ok;
  switch (box.buttons) {
    case Buttons::Ok: break;
    case Buttons::OkCancel:
      buttons = QMessageBox::Ok | QMessageBox::Cancel;
      escape = QMessageBox::Cancel;
      break;
    case Buttons::YesNo:
      buttons = QMessageBox::Yes | QMessageBox::No;
      escape = QMessageBox::No;
      break;
    case Buttons::YesNoCancel:
      buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      escape = QMessageBox::Cancel;
      break;
  }
  message.setStandardButtons(buttons);
  if (message.button(ButtonOf(box.defaultAnswer)) != nullptr) message.setDefaultButton(ButtonOf(box.defaultAnswer));
  message.setEscapeButton(escape);
  switch (message.exec()) {
    case QMessageBox::Cancel: return Answer::Cancel;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return Answer::Ok;
  }
}

std::optional<Ui::LoadAddressEntry> AskLoadAddress(QWidget* parent, const std::string& initialText) {
  LoadAddressDialog dialog(parent, initialText);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Entry();
}

std::optional<LinkSettings> WindowDialogs::BoardSettings(const LinkSettings& current) {
  BoardDialog dialog(parent_, current);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Chosen();
}

std::optional<AdvancedDelays> WindowDialogs::AdvancedBoardSettings(const AdvancedDelays& current) {
  AdvancedBoardDialog dialog(parent_, current);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Delays();
}

bool WindowDialogs::ProjectSettings(CProject& project, int /*kind*/) {
  ProjectSettingsDialog dialog(parent_, project);
  return dialog.exec() == QDialog::Accepted;
}

std::optional<Language> WindowDialogs::ChooseLanguage(Language current) {
  LanguageDialog dialog(parent_, current);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Chosen();
}

void WindowDialogs::LockFuseBits(const DeviceRecord& device, LockFuseState& state) {
  // The chip was just read over the board with the window's Ui and link; the
  // dialog's commands go on with both.
  LockFuseDialog dialog(parent_, CLockFuseDlg::Mode::Chip, device, Board().Settings(), state,
                        Board().GetUi(), chipErase_);
  dialog.exec();
}

void WindowDialogs::About() {
  AboutDialog dialog(parent_);
  dialog.exec();
}

void WindowDialogs::OpenDocument(const std::filesystem::path& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
}

bool WindowDialogs::ShowSelfProgramSettings(CSelfProgramSettings& settings) {
  SelfProgramDialog dialog(parent_, settings);
  if (dialog.exec() != QDialog::Accepted) return false;
  settings.normalSpeed = dialog.NormalSpeed();
  return true;
}

LanguageSignal& LanguageSignal::Instance() {
  static LanguageSignal signal;
  return signal;
}

}  // namespace volmar::qt
