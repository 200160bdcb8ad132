#include "volmar/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "common/qt/qt_text.h"
#include "volmar/chips/catalogue.h"
#include "volmar/commands/console_ui.h"
#include "volmar/commands/process_guard.h"
#include "volmar/texts/command_ids.h"
#include "volmar/texts/control_ids.h"
#include "volmar/texts/texts.h"
#include "volmar/ui/progress_window.h"
#include "volmar/ui/window_texts.h"

namespace volmar::qt {
namespace {

// The menu: top-level position and its items in order.
constexpr int kSeparator = 0;

struct MenuLayout {
  int position;
  const char* text;  // the top-level text before translation
  std::vector<int> items;
};

const std::vector<MenuLayout>& Menus() {
  using namespace cmdid;
  static const std::vector<MenuLayout> menus = {
      {0, "&Project",
       {kProjectNew, kProjectOpen, kProjectReload, kProjectSave, kProjectSaveAs, kProjectClose, kSeparator,
        kProjectAutoProgram, kSeparator, kProjectRecent, kSeparator, kProjectExit}},
      {1, "&Flash",
       {kFlashLoad, kFlashLoadAt, kFlashReload, kFlashSave, kFlashSaveAs, kFlashClose, kSeparator,
        kFlashProgram, kFlashVerify, kFlashRead}},
      {2, "&Eeprom",
       {kEepromLoad, kEepromLoadAt, kEepromReload, kEepromSave, kEepromSaveAs, kEepromClose, kSeparator,
        kEepromProgram, kEepromVerify, kEepromRead}},
      {3, "&Settings",
       {kSettingsProject, kSettingsSerialNumber, kSettingsLockFuse, kSettingsBoard, kSettingsLanguage}},
      {4, "&Advanced",
       {kAdvancedBlankCheck, kAdvancedReadSignature, kAdvancedReadCalibration, kAdvancedProgrammerInfo,
        kAdvancedUpdateFirmware}},
      {5, "&Help", {kHelpContents, kHelpAbout}},
  };
  return menus;
}

// The buttons of the device column and which command state enables them.
struct DeviceButton {
  int id;
  const char* text;
  bool CommandAvailability::*enabled;
  int gapBefore;  // pixels above the button
};

const DeviceButton kDeviceButtons[] = {
    {cmdid::kDeviceReadSignature, "Read signature", &CommandAvailability::readSignature, 8},
    {cmdid::kProjectAutoProgram, "Auto-program", &CommandAvailability::autoProgram, 8},
    {cmdid::kAdvancedBlankCheck, "Blank check", &CommandAvailability::blankCheck, 0},
    {cmdid::kFlashProgram, "Program Flash", &CommandAvailability::programFlash, 16},
    {cmdid::kFlashRead, "Read Flash", &CommandAvailability::readFlash, 0},
    {cmdid::kFlashVerify, "Verify Flash", &CommandAvailability::verifyFlash, 0},
    {cmdid::kEepromProgram, "Program EEPROM", &CommandAvailability::programEeprom, 16},
    {cmdid::kEepromRead, "Read EEPROM", &CommandAvailability::readEeprom, 0},
    {cmdid::kEepromVerify, "Verify EEPROM", &CommandAvailability::verifyEeprom, 0},
    {cmdid::kDeviceChipErase, "Chip Erase", &CommandAvailability::chipErase, 24},
};

const char* const kClockPeriods[] = {
    "0.25 uS (4 MHz)", "0.5 uS (2 MHz)", "1 uS (1 MHz)",   "2 uS (500 kHz)",
    "4 uS (250 kHz)",  "8 uS (125 kHz)", "16 uS (60 kHz)", "150 uS (7 kHz)",
};

// "Description|*.ext|...||" as Qt's "Description (*.ext);;...".
QStringList NameFilters(const std::string& filter) {
  QStringList parts = common::ToQString(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return filters;
}

// The width a menu bar needs to show these titles side by side, measured as
// the bar lays its items out: the style's item size, the spacing between
// items, the margins and the frame.
int MenuBarNeeds(const QMenuBar* bar, const QStringList& titles) {
  const QStyle* style = bar->style();
  const int frame = style->pixelMetric(QStyle::PM_MenuBarPanelWidth, nullptr, bar);
  const int margin = style->pixelMetric(QStyle::PM_MenuBarHMargin, nullptr, bar);
  const int spacing = style->pixelMetric(QStyle::PM_MenuBarItemSpacing, nullptr, bar);
  int width = 2 * frame + 2 * margin + spacing;
  for (const QString& title : titles) {
    QStyleOptionMenuItem option;
    option.initFrom(bar);
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.text = title;
    const QSize text = bar->fontMetrics().size(Qt::TextShowMnemonic, title);
    width += style->sizeFromContents(QStyle::CT_MenuBarItem, &option, text, bar).width() + spacing;
  }
  return width;
}

QLabel* SunkenLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setTextFormat(Qt::PlainText);
  label->setMinimumWidth(40);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  return label;
}

}  // namespace

QIcon ProgrammerIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QColor(150, 150, 150));
  for (int i = 0; i < 4; ++i) {
    p.drawLine(3, 8 + i * 5, 8, 8 + i * 5);
    p.drawLine(24, 8 + i * 5, 29, 8 + i * 5);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 30, 30));
  p.drawRect(8, 4, 16, 24);
  p.setBrush(QColor(0, 128, 0));
  p.drawRect(11, 13, 10, 6);
  return QIcon(pixmap);
}

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setAlignment(Qt::AlignCenter);
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void StatusLine::mousePressEvent(QMouseEvent* event) {
  QLabel::mousePressEvent(event);
  // Only the left button opens Project Settings; the right one belongs to the
  // window's double-click, the middle one to nothing.
  if (event->button() == Qt::LeftButton) emit clicked();
}

// ---------------------------------------------------------------------------

MainWindow::MainWindow(AppSettings& settings, QWidget* parent)
    : QMainWindow(parent), settings_(settings), dialogs_(std::make_unique<WindowDialogs>(this)) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowIcon(ProgrammerIcon());
  setAcceptDrops(true);
  BuildMenu();
  BuildControls();
  core_ = std::make_unique<CQB1Dlg>(*this, settings_, dialogs_.get());
  stopGuard_ = std::make_unique<StopGuard>(
      [this] { QMetaObject::invokeMethod(this, [this] { StopBySignal(); }, Qt::QueuedConnection); });
  // The Lock/Fuse dialog's Chip Erase is the window's.
  dialogs_->SetChipErase([this] {
    core_->ChipErase();
    Refresh();
    return core_->Outcome().operationResult == 0;
  });
  flashView_->SetBuffer(&core_->FlashBuffer());
  eepromView_->SetBuffer(&core_->EepromBuffer());
  auto changed = [this] {
    // A buffer may change on an operation's worker thread; draw on ours.
    QMetaObject::invokeMethod(this, [this] { Refresh(); }, Qt::QueuedConnection);
  };
  core_->FlashBuffer().SetChangeCallback(changed);
  core_->EepromBuffer().SetChangeCallback(changed);
  settings_.SetRecentMenuCallback([this] {
    if (QThread::currentThread() == thread()) RebuildRecentMenu();
  });
  connect(&LanguageSignal::Instance(), &LanguageSignal::changed, this, &MainWindow::Retranslate);
}

MainWindow::~MainWindow() {
  stopGuard_.reset();
  Shutdown();
  settings_.SetRecentMenuCallback({});
  if (core_) {
    core_->FlashBuffer().SetChangeCallback({});
    core_->EepromBuffer().SetChangeCallback({});
  }
  flashView_->SetBuffer(nullptr);
  eepromView_->SetBuffer(nullptr);
}

void MainWindow::BuildMenu() {
  // Help stands at the right end of the menu bar.
  auto* rightBar = new QMenuBar(menuBar());
  menuBar()->setCornerWidget(rightBar, Qt::TopRightCorner);
  for (const MenuLayout& layout : Menus()) {
    QMenuBar* bar = layout.position == kHelpMenuPosition ? rightBar : menuBar();
    QMenu* menu = bar->addMenu(QString::fromLatin1(layout.text));
    menus_[layout.position] = menu;
    for (int id : layout.items) {
      if (id == kSeparator) {
        menu->addSeparator();
        continue;
      }
      auto text = MenuCommandText(id, Language::English);
      QAction* action = menu->addAction(text ? common::ToQString(*text) : QString::number(id));
      actions_[id] = action;
      if (id == cmdid::kProjectRecent) {
        action->setEnabled(false);
        recentPlace_ = action;
        continue;
      }
      connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    }
  }
}

QPushButton* MainWindow::AddButton(int id, const char* text) {
  auto* button = new QPushButton(QString::fromUtf8(text));
  button->setAutoDefault(false);
  buttons_[id] = button;
  connect(button, &QPushButton::clicked, this, [this, id] { RunCommand(id); });
  return button;
}

void MainWindow::BuildControls() {
  auto* central = new QWidget(this);
  setCentralWidget(central);

  // A pane: the file-name label, its check box, Load and Reload, the view.
  auto pane = [this](QGroupBox*& group, const char* title, QLabel*& label, QCheckBox*& box,
                     const char* boxText, int load, int reload, CPreview*& view, const char* viewTitle) {
    group = new QGroupBox(QString::fromLatin1(title));
    label = SunkenLabel(group);
    box = new QCheckBox(QString::fromLatin1(boxText), group);
    QPushButton* loadButton = AddButton(load, ">>");
    QPushButton* reloadButton = AddButton(reload, "!");
    for (QPushButton* b : {loadButton, reloadButton}) b->setFixedWidth(30);
    view = new CPreview(QString::fromLatin1(viewTitle), group);
    auto* row = new QHBoxLayout;
    row->addWidget(label, 1);
    row->addWidget(box);
    row->addWidget(loadButton);
    row->addWidget(reloadButton);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(6, 4, 6, 6);
    column->addLayout(row);
    column->addWidget(view, 1);
  };
  pane(flashGroup_, "Flash", flashLabel_, invert_, "Inv", 1006, 32790, flashView_, "Preview Flash");
  pane(eepromGroup_, "EEPROM", eepromLabel_, increment_, "Inc", 1007, 32791, eepromView_,
       "Preview Eeprom");
  // The next serial number goes beside "Inc", after the box.
  serialLabel_ = new QLabel(eepromGroup_);
  serialLabel_->hide();
  if (auto* row = qobject_cast<QHBoxLayout*>(eepromGroup_->layout()->itemAt(0)->layout()))
    row->insertWidget(2, serialLabel_);
  const PreviewGrid& g = flashView_->Grid();
  flashView_->setMinimumHeight(g.h * 8 + 4);
  eepromView_->setFixedHeight(g.h * 6 + 4);

  status_ = new StatusLine;
  clock_ = new QComboBox;
  for (const char* period : kClockPeriods) clock_->addItem(QString::fromLatin1(period));
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(status_, 1);
  bottom->addWidget(clock_);

  auto* left = new QVBoxLayout;
  left->addWidget(flashGroup_, 1);
  left->addWidget(eepromGroup_, 0);
  left->addLayout(bottom);

  deviceGroup_ = new QGroupBox(QStringLiteral("Device"));
  family_ = new QComboBox(deviceGroup_);
  for (const char* name : FamilyNames()) family_->addItem(QString::fromLatin1(name));
  device_ = new QComboBox(deviceGroup_);
  device_->setMaxVisibleItems(20);
  auto* column = new QVBoxLayout(deviceGroup_);
  column->addWidget(family_);
  column->addWidget(device_);
  // The column is as wide as its widest text in either language.
  int widest = 0;
  for (const DeviceButton& b : kDeviceButtons) {
    QPushButton* button = AddButton(b.id, b.text);
    for (Language language : {Language::English, Language::Russian}) {
      if (auto texts = DialogTextsOf(kDialogMain, language)) {
        for (const auto& [control, text] : texts->controls)
          if (control == b.id)
            widest = std::max(widest, button->fontMetrics().horizontalAdvance(common::ToQString(text)));
      }
    }
    // Program EEPROM's label for a DataFlash, the longest of them.
    widest = std::max(widest, button->fontMetrics().horizontalAdvance(
                                    common::ToQString(Text(msg::kSetPowerOfTwoBit, Language::Russian))));
    if (b.gapBefore) column->addSpacing(b.gapBefore);
    if (b.id == 1008) column->addStretch(1);
    column->addWidget(button);
  }
  deviceGroup_->setFixedWidth(widest + 40);

  auto* main = new QHBoxLayout(central);
  main->setContentsMargins(8, 6, 8, 8);
  main->addLayout(left, 1);
  main->addWidget(deviceGroup_);

  connect(family_, &QComboBox::activated, this, [this](int index) {
    core_->OnFamilyChanged(index);
    Refresh();
  });
  connect(device_, &QComboBox::activated, this, [this](int index) {
    core_->OnDevicePositionChanged(index);
    Refresh();
  });
  connect(clock_, &QComboBox::activated, this, [this](int index) {
    core_->OnClockPeriodChanged(index);
    Refresh();
  });
  connect(invert_, &QCheckBox::clicked, this, [this](bool on) {
    core_->SetInvert(on);
    Refresh();
  });
  connect(increment_, &QCheckBox::clicked, this, [this](bool on) {
    core_->SetIncrement(on);
    Refresh();
  });
  connect(status_, &StatusLine::clicked, this, [this] { RunCommand(cmdid::kStatusLine); });
}

bool MainWindow::Start(const std::string& commandLine) {
  core_->Initialise(commandLine);
  Retranslate();
  // Fixed width, a height that may only grow. The width shows every menu of
  // the bar, in either language, without the bar's "»".
  adjustSize();
  const int width = std::max(sizeHint().width(), MenuBarWidth());
  setFixedWidth(width);
  setMinimumHeight(sizeHint().height());
  resize(width, sizeHint().height());
  if (core_->Mode() == RunMode::Interactive) return true;
  unattendedSucceeded_ = core_->RunUnattended([] { return StopRequested(); });
  Shutdown();
  return false;
}

int MainWindow::MenuBarWidth() const {
  auto* corner = qobject_cast<QMenuBar*>(menuBar()->cornerWidget(Qt::TopRightCorner));
  int widest = 0;
  for (Language language : {Language::English, Language::Russian}) {
    QStringList left;
    QStringList right;
    for (const MenuLayout& layout : Menus()) {
      const auto text = TopMenuText(layout.position, language);
      (layout.position == kHelpMenuPosition ? right : left)
          << common::ToQString(text ? *text : std::string(layout.text));
    }
    // A gap between the two bars keeps the last menu clear of Help.
    constexpr int kGap = 12;
    widest = std::max(widest, MenuBarNeeds(menuBar(), left) + kGap + (corner ? MenuBarNeeds(corner, right) : 0));
  }
  return widest;
}

void MainWindow::StopBySignal() {
  // The operation that ran is cancelled already; what it leaves to do (leave
  // programming mode, close the port) ends its command first.
  auto* poll = new QTimer(this);
  connect(poll, &QTimer::timeout, this, [this, poll] {
    if (inCommand_ || QApplication::activeModalWidget()) return;
    poll->stop();
    close();
  });
  poll->start(50);
}

void MainWindow::Shutdown() {
  if (shutDown_ || !core_) return;
  shutDown_ = true;
  core_->Shutdown();
}

QPushButton* MainWindow::Button(int id) const {
  const auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

QAction* MainWindow::Action(int id) const {
  const auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

QMenu* MainWindow::TopMenu(int position) const {
  const auto it = menus_.find(position);
  return it == menus_.end() ? nullptr : it->second;
}

void MainWindow::RunCommand(int id) {
  if (id == cmdid::kProjectExit) {
    close();
    return;
  }
  const Language before = CurrentLanguage();
  inCommand_ = true;
  core_->Command(id);
  inCommand_ = false;
  if (CurrentLanguage() != before) LanguageSignal::Instance().Notify();
  Refresh();
}

void MainWindow::Retranslate() {
  FollowLanguageInQtTexts(CurrentLanguage());
  WidgetTexts texts(this);
  for (const auto& [id, button] : buttons_) texts.AddControl(id, button);
  texts.AddControl(ctlid::kMainDeviceGroup, deviceGroup_);
  texts.AddControl(ctlid::kMainFlashGroup, flashGroup_);
  texts.AddControl(ctlid::kMainEepromGroup, eepromGroup_);
  texts.AddControl(ctlid::kMainInvert, invert_);
  texts.AddControl(ctlid::kMainIncrement, increment_);
  for (const auto& [id, action] : actions_) texts.AddAction(id, action);
  for (const auto& [position, menu] : menus_) texts.AddTopMenu(position, menu);
  TranslateDialog(texts, kDialogMain);
  core_->RetranslateStatus();
  Refresh();
}

// ---------------------------------------------------------------------------
// Rendering the core

void MainWindow::FillDevices(int family) {
  if (family == filledFamily_) return;
  device_->clear();
  for (const DeviceRecord* d : DevicesOfFamily(family)) device_->addItem(QString::fromLatin1(d->name));
  filledFamily_ = family;
}

void MainWindow::RebuildRecentMenu() {
  const std::vector<std::string> entries = settings_.Recent().MenuEntries();
  if (entries == recentShown_ && (!recentActions_.empty() || entries.empty())) return;
  QMenu* project = menus_[0];
  for (QAction* action : recentActions_) {
    project->removeAction(action);
    action->deleteLater();
  }
  recentActions_.clear();
  for (size_t i = 0; i < entries.size(); ++i) {
    QString text = common::ToQString(entries[i]);
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    auto* action = new QAction(text, project);
    project->insertAction(recentPlace_, action);
    const int command = kFirstRecentCommand + static_cast<int>(i);
    connect(action, &QAction::triggered, this, [this, command] { RunCommand(command); });
    recentActions_.push_back(action);
  }
  recentPlace_->setVisible(entries.empty());
  recentShown_ = entries;
}

void MainWindow::Refresh() {
  if (!core_) return;
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(this, [this] { Refresh(); }, Qt::QueuedConnection);
    return;
  }
  const ControlsState c = core_->Controls();
  setWindowTitle(common::ToQString(c.caption));
  for (const DeviceButton& b : kDeviceButtons) buttons_[b.id]->setEnabled(c.*(b.enabled));
  buttons_[1011]->setText(common::ToQString(c.programEepromLabel));
  actions_[32904]->setEnabled(c.readCalibration);

  const QSignalBlocker blockFamily(family_);
  const QSignalBlocker blockDevice(device_);
  const QSignalBlocker blockClock(clock_);
  family_->setCurrentIndex(core_->SelectedFamily());
  FillDevices(core_->SelectedFamily());
  device_->setCurrentIndex(core_->SelectedPosition());
  clock_->setCurrentIndex(core_->ClockPeriodSelection());
  invert_->setChecked(core_->InvertBox());
  increment_->setChecked(core_->IncrementBox());
  serialLabel_->setText(common::ToQString(c.serialNumber));
  serialLabel_->setVisible(!c.serialNumber.empty());

  flashLabel_->setText(common::ToQString(core_->FlashBuffer().LabelText()));
  eepromLabel_->setText(common::ToQString(core_->EepromBuffer().LabelText()));
  flashView_->SetSwapBytes(core_->InvertBox());
  flashView_->Refresh();
  eepromView_->Refresh();
  RebuildRecentMenu();
}

void MainWindow::RepaintViews() {
  flashView_->viewport()->update();
  eepromView_->viewport()->update();
}

// ---------------------------------------------------------------------------
// Ui

QWidget* MainWindow::DialogParent() {
  QWidget* modal = QApplication::activeModalWidget();
  return modal ? modal : this;
}

void MainWindow::SetStatus(const std::string& text) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, text] { status_->setText(common::ToQString(text)); }, Qt::QueuedConnection);
    return;
  }
  status_->setText(common::ToQString(text));
}

Answer MainWindow::Message(const MessageBox& box) {
  // Stopped by a signal: nobody is to be kept waiting, every question gets
  // its safe answer.
  if (StopRequested()) return SafeAnswer(box.buttons);
  Answer answer = Answer::Cancel;
  auto show = [&] { answer = ShowMessage(DialogParent(), box); };
  if (QThread::currentThread() == thread()) show();
  else QMetaObject::invokeMethod(this, show, Qt::BlockingQueuedConnection);
  return answer;
}

std::optional<std::filesystem::path> MainWindow::ChooseFile(const FileDialog& d) {
  if (StopRequested()) return std::nullopt;
  QFileDialog dialog(DialogParent(), common::ToQString(d.title));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(d.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(d.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !d.askOverwrite);
  dialog.setNameFilters(NameFilters(d.filter));
  dialog.setDefaultSuffix(common::ToQString(d.defaultExtension));
  if (!d.initialName.empty() && d.initialName != kUnspecified)
    dialog.selectFile(common::ToQString(d.initialName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return std::filesystem::path(common::FromQString(dialog.selectedFiles().front()));
}

std::optional<std::string> MainWindow::AskLoadAddress(const std::string& initialText) {
  if (StopRequested()) return std::nullopt;
  auto entry = qt::AskLoadAddress(DialogParent(), initialText);
  if (!entry) return std::nullopt;
  return entry->text;
}

std::optional<Ui::LoadAddressEntry> MainWindow::AskLoadAddressEntry(const std::string& initialText) {
  return qt::AskLoadAddress(DialogParent(), initialText);
}

std::optional<std::string> MainWindow::AskText(const std::string& caption, const std::string& prompt,
                                               const std::string& initial) {
  if (StopRequested()) return std::nullopt;
  QInputDialog dialog(DialogParent());
  dialog.setWindowTitle(common::ToQString(caption));
  dialog.setLabelText(common::ToQString(prompt));
  dialog.setTextValue(common::ToQString(initial));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return common::FromQString(dialog.textValue());
}

int MainWindow::RunOperation(Operation& operation) {
  RepaintViews();
  ProgressWindow window(operation, [this] { RepaintViews(); }, DialogParent());
  const int result = RunGuarded(operation, [&window] { return window.Run(); });
  // Texts the worker sent before it finished are shown now, so none of them
  // lands after the command's own closing status.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  RepaintViews();
  return result;
}

void MainWindow::Beep() { QApplication::beep(); }

void MainWindow::SetBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------------------
// Events

void MainWindow::closeEvent(QCloseEvent* event) {
  // Exit and the close box ask about unsaved work first; Cancel keeps the
  // window. A stop by a signal waits for nobody.
  if (!shutDown_ && !StopRequested() && !core_->SaveChangesFirst()) {
    event->ignore();
    return;
  }
  Shutdown();
  event->accept();
}

DropTarget MainWindow::TargetAt(const QPoint& windowPoint) const {
  for (const auto& [view, target] : {std::pair{flashView_, DropTarget::Flash}, std::pair{eepromView_, DropTarget::Eeprom}}) {
    const QRect area(view->mapTo(this, QPoint(0, 0)), view->size());
    if (area.contains(windowPoint)) return target;
  }
  return DropTarget::None;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls()) paths.push_back(common::FromQString(url.toLocalFile()));
  event->acceptProposedAction();
  core_->DropFiles(paths, TargetAt(event->position().toPoint()));
  Refresh();
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    core_->AdvancedBoardSettings();
    Refresh();
    return;
  }
  QMainWindow::mouseDoubleClickEvent(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // Enter and Escape never close the window.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: event->accept(); return;
    default: QMainWindow::keyPressEvent(event);
  }
}

}  // namespace volmar::qt
