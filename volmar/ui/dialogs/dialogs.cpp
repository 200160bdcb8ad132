// Placeholder dialogs: message boxes are real, every other dialog counts as
// cancelled until its window is written.
#include "volmar/ui/dialogs/dialogs.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace volmar::qt {

Answer ShowMessage(QWidget* parent, const MessageBox& box) {
  QMessageBox message(parent);
  message.setWindowTitle(QString::fromStdString(box.caption));
  message.setText(QString::fromStdString(box.text));
  switch (box.buttons) {
    case Buttons::Ok: message.setStandardButtons(QMessageBox::Ok); break;
    case Buttons::OkCancel: message.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case Buttons::YesNo: message.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case Buttons::YesNoCancel:
      message.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
  }
  switch (message.exec()) {
    case QMessageBox::Cancel: return Answer::Cancel;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return Answer::Ok;
  }
}

std::optional<Ui::LoadAddressEntry> AskLoadAddress(QWidget*, const std::string&) {
  return std::nullopt;
}

std::optional<LinkSettings> WindowDialogs::BoardSettings(const LinkSettings&) { return std::nullopt; }
std::optional<AdvancedDelays> WindowDialogs::AdvancedBoardSettings(const AdvancedDelays&) {
  return std::nullopt;
}
bool WindowDialogs::ProjectSettings(CProject&, int) { return false; }
std::optional<Language> WindowDialogs::ChooseLanguage(Language) { return std::nullopt; }
void WindowDialogs::LockFuseBits(const DeviceRecord&, LockFuseState&) {}
void WindowDialogs::About() {}
void WindowDialogs::OpenDocument(const std::filesystem::path& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
}
bool WindowDialogs::ShowSelfProgramSettings(CSelfProgramSettings&) { return false; }

LanguageSignal& LanguageSignal::Instance() {
  static LanguageSignal signal;
  return signal;
}

}  // namespace volmar::qt
