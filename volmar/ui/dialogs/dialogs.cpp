// The window's dialogs: each call builds its dialog, runs it modally and hands
// the values back the way the core's interfaces take them.
#include "volmar/ui/dialogs/dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QUrl>

#include "common/qt/qt_text.h"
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

// A window manager draws the caption in the title bar beside the window's
// icon and buttons, in a bold font; a box narrower than that cuts the caption
// short ("Prog…mar"). The room the icon, three buttons and margins take:
constexpr int kTitleBarRoom = 150;

}  // namespace

int CaptionWidth(const QString& caption) {
  QFont font = QApplication::font();
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(caption) + kTitleBarRoom;
}

bool FollowLanguageInQtTexts(Language language) {
  static QTranslator russian;
  static bool installed = false;
  if (language == Language::Russian) {
    if (!installed && (!russian.isEmpty() ||
                       russian.load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))) {
      installed = QCoreApplication::installTranslator(&russian);
    }
    return installed;
  }
  if (installed) QCoreApplication::removeTranslator(&russian);
  installed = false;
  return true;
}

Answer ShowMessage(QWidget* parent, const MessageBox& box) {
  QMessageBox message(parent);
  message.setWindowModality(Qt::ApplicationModal);  // task-modal
  message.setWindowTitle(common::ToQString(box.caption));
  message.setText(common::ToQString(box.text));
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
    case Buttons::SaveDiscardCancel:
      buttons = QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
      escape = QMessageBox::Cancel;
      break;
  }
  const bool saveDiscard = box.buttons == Buttons::SaveDiscardCancel;
  message.setStandardButtons(buttons);
  // A message box lays itself out from its text alone; a spacer across the
  // bottom row makes it as wide as its caption too.
  if (auto* grid = qobject_cast<QGridLayout*>(message.layout())) {
    grid->addItem(new QSpacerItem(CaptionWidth(message.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  QMessageBox::StandardButton defaultButton = ButtonOf(box.defaultAnswer);
  if (saveDiscard && box.defaultAnswer == Answer::Yes) defaultButton = QMessageBox::Save;
  if (saveDiscard && box.defaultAnswer == Answer::No) defaultButton = QMessageBox::Discard;
  if (message.button(defaultButton) != nullptr) message.setDefaultButton(defaultButton);
  message.setEscapeButton(escape);
  switch (message.exec()) {
    case QMessageBox::Cancel: return Answer::Cancel;
    case QMessageBox::Yes:
    case QMessageBox::Save: return Answer::Yes;
    case QMessageBox::No:
    case QMessageBox::Discard: return Answer::No;
    default: return Answer::Ok;
  }
}

std::optional<Ui::LoadAddressEntry> AskLoadAddress(QWidget* parent, const std::string& initialText) {
  LoadAddressDialog dialog(parent, initialText);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Entry();
}

std::optional<BoardSettingsChoice> WindowDialogs::BoardSettings(const LinkSettings& current,
                                                                const std::filesystem::path& profile) {
  BoardDialog dialog(parent_, current, "/", profile);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return BoardSettingsChoice{dialog.Chosen(), dialog.Assignments()};
}

std::optional<AdvancedDelays> WindowDialogs::AdvancedBoardSettings(const AdvancedDelays& current) {
  AdvancedBoardDialog dialog(parent_, current);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Delays();
}

bool WindowDialogs::ProjectSettings(BoardProtocol& board, CProject& project, int /*kind*/) {
  ProjectSettingsDialog dialog(parent_, project, board);
  return dialog.exec() == QDialog::Accepted;
}

std::optional<Language> WindowDialogs::ChooseLanguage(Language current) {
  LanguageDialog dialog(parent_, current);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Chosen();
}

void WindowDialogs::LockFuseBits(BoardProtocol& board, const DeviceRecord& device, LockFuseState& state) {
  // The chip was just read over the board with the window's Ui and link; the
  // dialog's commands go on with both.
  LockFuseDialog dialog(parent_, CLockFuseDlg::Mode::Chip, device, board, state, chipErase_);
  dialog.exec();
}

void WindowDialogs::About() {
  AboutDialog dialog(parent_);
  dialog.exec();
}

void WindowDialogs::OpenDocument(const std::filesystem::path& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(common::ToQString(path.string())));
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
