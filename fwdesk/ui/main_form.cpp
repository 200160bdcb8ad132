/*
 * Builds and drives the station's main window. Build lays out a folder list and a database list on
 * tabs, an information panel of three read-only panes and a bottom strip, then wires each button
 * to a handler. Handlers copy the fields into the StationMain object, call it, and end with
 * Render, which takes a MainControls snapshot to set visibility, enabling and tab choice, reloads
 * both grids and refills the panes. The rendering_ flag keeps the tab and row signals that Render
 * itself raises from feeding back into the station. Programming runs go through the launcher; a
 * timer polls them while one is running, and closing waits for a scan, asks before stopping socket
 * runs and closes the station once.
 */
#include "fwdesk/ui/main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/qt/qt_text.h"
#include "fwdesk/station/production_pane.h"
#include "fwdesk/ui/form_font.h"
#include "fwdesk/ui/grid.h"
#include "fwdesk/ui/info_form.h"
#include "fwdesk/ui/period_form.h"
#include "fwdesk/ui/pq47_form.h"
#include "fwdesk/ui/sf_form.h"
#include "fwdesk/ui/sockets_form.h"
#include "fwdesk/ui/station_form.h"
#include "fwdesk/widgets/zpanel.h"

namespace fwdesk {

namespace {

// The starting size includes the information panel, because infoPanelShown_ starts true; if the
// first Render turns the panel off in a normal window, the height drops by 230, e.g. from 636 to
// 406.
constexpr int kFormWidth = 601;
constexpr int kFormHeight = 636;
// The panel's fixed height. ApplyInfoPanel grows or shrinks the window by exactly this amount, so
// both uses must stay equal.
constexpr int kInfoPanelHeight = 230;
// The width of every column button. ButtonColumn adds the 3-pixel margin on each side, so a column
// is 91 pixels wide.
constexpr int kButtonColumnWidth = 85;
// The text colour of heading lines in the panes.
const QColor kNavy(0, 0, 128);
const QColor kGood(0, 128, 0);
constexpr const char* kStopSocketsQuestion =
    "Гнёзда станции ещё программируются. Прервать программирование и выйти?";
const QColor kFailed(192, 0, 0);
// How often the form looks whether a programming run has ended.
constexpr int kRunWatchInterval = 250;

// Both colours are read from the application palette each time they are called, so a panel takes
// the palette as it is when the panel is built.
QColor ButtonFace() { return QApplication::palette().color(QPalette::Active, QPalette::Button); }
QColor ButtonShadow() { return QApplication::palette().color(QPalette::Active, QPalette::Dark); }

// A bordered panel in the button-face colour: with a one-pixel line, or a plain margin.
TZPanel* Panel(QWidget* parent, TZPanel::BorderTypeEnum type, int size) {
  // With bt_Flat, size 1 draws a one-pixel line in the shadow colour; with bt_None, the size is a
  // plain margin in the face colour.
  auto* panel = new TZPanel(parent);
  panel->SetColor(ButtonFace());
  panel->SetBorderColor(ButtonShadow());
  panel->SetBorderType(type);
  panel->SetBoundSize(size);
  return panel;
}

// A grid framed by a thin line inside a three-pixel margin.
TZPanel* FramedGrid(QWidget* parent, FlashGrid* grid) {
  // The outer panel gives the margin and the inner flat panel gives the line. Both layouts have
  // zero margins, so the grid fills the frame right up to the line.
  auto* area = Panel(parent, TZPanel::bt_None, 3);
  auto* frame = Panel(area, TZPanel::bt_Flat, 1);
  auto* inner = new QVBoxLayout(frame);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->addWidget(grid);
  auto* outer = new QVBoxLayout(area);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);
  return area;
}

// The fixed size gives every column button the same width. A height of 40 is used for the two-line
// captions.
QPushButton* Button(const QString& caption, QWidget* parent, int height = 25) {
  auto* button = new QPushButton(caption, parent);
  button->setFixedSize(kButtonColumnWidth, height);
  return button;
}

// A column of buttons 85 pixels wide in a three-pixel margin: `top` from the
// top down, `bottom` from the bottom up.
TZPanel* ButtonColumn(QWidget* parent, const std::vector<QWidget*>& top,
                      const std::vector<QWidget*>& bottom) {
  auto* panel = Panel(parent, TZPanel::bt_None, 3);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  for (QWidget* w : top) layout->addWidget(w);
  // The stretch between the two groups pushes `bottom` to the foot of the column. With an empty
  // `bottom`, the top group simply stays at the top.
  layout->addStretch();
  for (QWidget* w : bottom) layout->addWidget(w);
  panel->setFixedWidth(kButtonColumnWidth + 6);
  return panel;
}

// A read-only pane in a 12-pixel monospaced font. Because the vertical scroll bar is always on,
// the width left for text stays the same whether or not the content overflows.
QTextEdit* Pane(QWidget* parent) {
  auto* pane = new QTextEdit(parent);
  pane->setReadOnly(true);
  pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(12);
  pane->setFont(font);
  return pane;
}

// Rebuilds the pane from scratch: one block per PaneLine, headings in navy and values in the
// palette's text colour. CRLF becomes LF and one trailing newline is dropped, so "abc\r\n" becomes
// the single block "abc". Newlines inside a text still turn into separate blocks when inserted
// through the cursor.
void FillPane(QTextEdit* pane, const std::vector<PaneLine>& lines) {
  pane->clear();
  QTextCursor cursor(pane->document());
  QTextCharFormat heading;
  heading.setForeground(kNavy);
  QTextCharFormat value;
  value.setForeground(pane->palette().color(QPalette::Text));
  bool first = true;
  for (const auto& line : lines) {
    // A block is inserted between lines rather than after each one, so no empty block is left at
    // the end. An empty `lines` leaves the pane empty.
    if (!first) cursor.insertBlock();
    first = false;
    QString text = common::ToQString(line.text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(u'\n')) text.chop(1);
    cursor.insertText(text, line.heading ? heading : value);
  }
  // Puts the view back at the top instead of after the last inserted line.
  pane->moveCursor(QTextCursor::Start);
}

}  // namespace

// ui_ takes this form, main_ takes folder_ and ui_, and launcher_ takes ui_ and this form. For
// that reason folder_ and ui_ must stay declared before main_ and launcher_.
Tfrm_Main::Tfrm_Main(std::filesystem::path stationFolder, QWidget* parent)
    : QWidget(parent),
      folder_(std::move(stationFolder)),
      ui_(this),
      main_(folder_, ui_),
      launcher_(ui_, *this, folder_) {
  setFont(FormFont());
  setWindowTitle(QString::fromUtf8(kMainCaption));
  // Create runs before Build and Render, both of which read main_. The station's Start is left to
  // the first show.
  main_.Create();
  Build();
  resize(kFormWidth, kFormHeight);
  // Centres the window on the primary screen. When there is no primary screen, the position is
  // left as the system chooses.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  Render();
}

Tfrm_Main::~Tfrm_Main() = default;

void Tfrm_Main::Build() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // Upper area: the two lists.
  auto* upper = Panel(this, TZPanel::bt_None, 1);
  auto* upperLayout = new QVBoxLayout(upper);
  upperLayout->setContentsMargins(0, 0, 0, 0);
  tabs_Lists = new QTabWidget(upper);
  upperLayout->addWidget(tabs_Lists);

  auto* folderPage = new QWidget(tabs_Lists);
  auto* folderLayout = new QVBoxLayout(folderPage);
  folderLayout->setContentsMargins(0, 0, 0, 0);
  folderLayout->setSpacing(0);
  auto* strip = Panel(folderPage, TZPanel::bt_None, 3);
  auto* stripLayout = new QHBoxLayout(strip);
  stripLayout->setContentsMargins(6, 4, 6, 4);
  edt_Folder = new QLineEdit(strip);
  btn_Folder = new QToolButton(strip);
  btn_Folder->setText(QStringLiteral("..."));
  cmb_Filter = new QComboBox(strip);
  cmb_Filter->setEditable(true);
  cmb_Filter->setFixedWidth(70);
  btn_Scan = new QPushButton(QStringLiteral("Сканировать"), strip);
  stripLayout->addWidget(new QLabel(QStringLiteral("Папка с прошивками:"), strip));
  auto* folderField = new QHBoxLayout;
  folderField->setSpacing(0);
  folderField->addWidget(edt_Folder, 1);
  folderField->addWidget(btn_Folder);
  stripLayout->addLayout(folderField, 1);
  stripLayout->addWidget(new QLabel(QStringLiteral("Файлы:"), strip));
  stripLayout->addWidget(cmb_Filter);
  stripLayout->addWidget(btn_Scan);
  folderLayout->addWidget(strip);

  // Each grid reads its rows from main_ directly; the ListKind chooses which of the station's
  // lists it shows.
  grd_Flash1 = new FlashGrid(main_, ListKind::Folder, folderPage);
  const QString programCaption = QStringLiteral("Программи-\nровать");
  const QString sortCaption = QStringLiteral("Сортировка\nи фильтр");
  btn_Info1 = Button(QStringLiteral("Изменить"), folderPage);
  // The folder page has two sort/filter buttons and a compact program button. Render shows only
  // those that MainControls marks visible.
  btn_SF_mini = Button(sortCaption, folderPage, 40);
  btn_SF1 = Button(sortCaption, folderPage, 40);
  btn_Prg_mini = Button(programCaption, folderPage, 40);
  auto* folderRow = new QHBoxLayout;
  folderRow->setSpacing(0);
  folderRow->addWidget(FramedGrid(folderPage, grd_Flash1), 1);
  folderRow->addWidget(ButtonColumn(folderPage, {btn_Info1, btn_SF_mini}, {btn_SF1, btn_Prg_mini}));
  folderLayout->addLayout(folderRow, 1);
  tabs_Lists->addTab(folderPage, QStringLiteral(" Директория "));

  auto* databasePage = new QWidget(tabs_Lists);
  grd_Flash2 = new FlashGrid(main_, ListKind::Database, databasePage);
  btn_View = Button(QString::fromUtf8(kViewCaption), databasePage);
  btn_Info2 = Button(QStringLiteral("Изменить"), databasePage);
  btn_Delete2 = Button(QStringLiteral("Удалить"), databasePage);
  btn_SF2 = Button(sortCaption, databasePage, 40);
  auto* databaseRow = new QHBoxLayout(databasePage);
  databaseRow->setContentsMargins(0, 0, 0, 0);
  databaseRow->setSpacing(0);
  databaseRow->addWidget(FramedGrid(databasePage, grd_Flash2), 1);
  databaseRow->addWidget(ButtonColumn(databasePage, {btn_View, btn_Info2, btn_Delete2}, {btn_SF2}));
  tabs_Lists->addTab(databasePage, QStringLiteral(" База данных "));
  // Stretch factor 1 lets the lists take all extra height, while the information panel keeps its
  // fixed height.
  root->addWidget(upper, 1);

  // The information panel.
  pnl_Info = Panel(this, TZPanel::bt_None, 1);
  pnl_Info->setFixedHeight(kInfoPanelHeight);
  auto* infoLayout = new QVBoxLayout(pnl_Info);
  infoLayout->setContentsMargins(0, 0, 0, 0);
  tabs_Details = new QTabWidget(pnl_Info);
  tabs_Details->setTabPosition(QTabWidget::South);
  infoLayout->addWidget(tabs_Details);
  // Builds one details page: a pane inside a 3-pixel margin, plus a button column whose bottom
  // holds that page's own program button. `pane` and `program` are output references, so each call
  // fills its own member pointers.
  const auto textPage = [&](QTextEdit*& pane, QPushButton*& program, const std::vector<QWidget*>& top = {}) {
    auto* page = new QWidget(tabs_Details);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* paneArea = Panel(page, TZPanel::bt_None, 3);
    pane = Pane(paneArea);
    auto* paneLayout = new QVBoxLayout(paneArea);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->addWidget(pane);
    program = Button(programCaption, page, 40);
    row->addWidget(paneArea, 1);
    row->addWidget(ButtonColumn(page, top, {program}));
    return page;
  };
  tabs_Details->addTab(textPage(txt_Info, btn_Prg1), QStringLiteral("Информация"));
  tabs_Details->addTab(textPage(txt_Params, btn_Prg2), QStringLiteral("Параметры"));
  // These buttons are created under tabs_Details. When the production page's ButtonColumn layout
  // adds them, they move onto that page.
  btn_Export = Button(QStringLiteral("Экспорт\nв CSV"), tabs_Details, 40);
  btn_ExportDays = Button(QStringLiteral("За период..."), tabs_Details);
  tabs_Details->addTab(textPage(txt_Production, btn_Prg3, {btn_Export, btn_ExportDays}), QStringLiteral("Производство"));
  root->addWidget(pnl_Info);

  // Bottom strip.
  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(6, 4, 6, 6);
  chb_Pro = new QCheckBox(QStringLiteral("Расширенный интерфейс"), this);
  // Render overwrites this from the station's pro setting.
  chb_Pro->setChecked(true);
  btn_Station = new QPushButton(QStringLiteral("Станция..."), this);
  btn_Station->setFixedWidth(kButtonColumnWidth);
  btn_Exit = new QPushButton(QStringLiteral("Выход"), this);
  btn_Exit->setFixedWidth(kButtonColumnWidth);
  lbl_Verdict = new QLabel(this);
  lbl_Verdict->setWordWrap(true);
  lbl_Verdict->setTextInteractionFlags(Qt::TextSelectableByMouse);
  bottom->addWidget(chb_Pro);
  bottom->addWidget(lbl_Verdict, 1);
  bottom->addWidget(btn_Station);
  bottom->addWidget(btn_Exit);
  // The timer is not started here; only WatchRuns starts or stops it.
  tmr_Runs = new QTimer(this);
  tmr_Runs->setInterval(kRunWatchInterval);
  root->addLayout(bottom);

  connect(btn_Folder, &QToolButton::clicked, this, &Tfrm_Main::FolderButtonClick);
  connect(btn_Scan, &QPushButton::clicked, this, &Tfrm_Main::ScanClick);
  connect(btn_View, &QPushButton::clicked, this, &Tfrm_Main::ViewClick);
  // The lambdas pass the list each button belongs to, so the two info buttons and the three
  // sort/filter buttons share handlers.
  connect(btn_Info1, &QPushButton::clicked, this, [this] { InfoClick(ListKind::Folder); });
  connect(btn_Info2, &QPushButton::clicked, this, [this] { InfoClick(ListKind::Database); });
  connect(btn_SF1, &QPushButton::clicked, this, [this] { SortFilterClick(ListKind::Folder); });
  connect(btn_SF_mini, &QPushButton::clicked, this, [this] { SortFilterClick(ListKind::Folder); });
  connect(btn_SF2, &QPushButton::clicked, this, [this] { SortFilterClick(ListKind::Database); });
  // All four program buttons share one handler. It programs whatever ProgramTarget returns, not
  // something chosen by the page the button sits on.
  for (QPushButton* program : {btn_Prg1, btn_Prg2, btn_Prg3, btn_Prg_mini}) {
    connect(program, &QPushButton::clicked, this, &Tfrm_Main::ProgramClick);
  }
  connect(btn_Export, &QPushButton::clicked, this, &Tfrm_Main::ExportClick);
  connect(btn_ExportDays, &QPushButton::clicked, this, &Tfrm_Main::ExportDaysClick);
  connect(tmr_Runs, &QTimer::timeout, this, &Tfrm_Main::WatchRuns);
  connect(btn_Delete2, &QPushButton::clicked, this, &Tfrm_Main::DeleteClick);
  connect(btn_Station, &QPushButton::clicked, this, &Tfrm_Main::StationClick);
  // Exit goes through close, so the checks in closeEvent apply to it as well.
  connect(btn_Exit, &QPushButton::clicked, this, &QWidget::close);
  // This uses clicked rather than toggled, so Render's setChecked does not call ProClick again.
  connect(chb_Pro, &QCheckBox::clicked, this, &Tfrm_Main::ProClick);
  // Render changes the current tab itself; rendering_ stops that change from being taken as the
  // operator switching lists. Index 1 is the database tab and any other index the folder tab.
  connect(tabs_Lists, &QTabWidget::currentChanged, this, [this](int index) {
    if (rendering_) return;
    main_.SetActiveList(index == 1 ? ListKind::Database : ListKind::Folder);
    Render();
  });
  // Returns a handler bound to one list. A row change refreshes only the panes, so the grid is not
  // reloaded under the selection it has just made.
  const auto rowChange = [this](ListKind list) {
    return [this, list](int row) {
      if (rendering_) return;
      main_.SetCurrentRow(list, row);
      RenderPanes();
    };
  };
  connect(grd_Flash1, &FlashGrid::CurrentRowChanged, this, rowChange(ListKind::Folder));
  connect(grd_Flash2, &FlashGrid::CurrentRowChanged, this, rowChange(ListKind::Database));
}

// Start-up work runs on the first show only; later shows just pass through to QWidget.
void Tfrm_Main::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  for (const auto& mask : main_.MaskList()) cmb_Filter->addItem(common::ToQString(mask));
  // No mask is selected and the edit text is cleared. FieldsFromStation fills it from the station
  // once Start has succeeded.
  cmb_Filter->setCurrentIndex(-1);
  cmb_Filter->setEditText(QString());
  if (!main_.Start()) {
    // A failed Start queues the close with zero delay, so close runs only after showEvent has
    // returned.
    QTimer::singleShot(0, this, &QWidget::close);
    return;
  }
  // The programmer name is passed on only when the station has a setting for it.
  if (const auto& programmer = main_.ProgrammerSetting()) launcher_.SetProgrammerName(*programmer);
  // The launcher gets the production store together with the station's flag saying whether it is
  // unavailable.
  launcher_.SetStore(main_.Production(), main_.ProductionUnavailable());
  FieldsFromStation();
  Render();
  grd_Flash1->setFocus();
}

void Tfrm_Main::closeEvent(QCloseEvent* event) {
  if (main_.Busy()) {  // a scan or load in progress ends first
    event->ignore();
    return;
  }
  // closed_ stops a second close from asking again or closing the station twice.
  if (!closed_ && launcher_.Gang().Running()) {
    if (!ui_.Confirm(kStopSocketsQuestion)) {
      event->ignore();
      return;
    }
    // Each Volmar leaves programming mode and frees its board first.
    launcher_.Gang().Stop(kGangStopWait);
  }
  if (!closed_) {
    closed_ = true;
    // CloseStation runs exactly once, after any socket runs have been stopped.
    CloseStation(main_, launcher_, ui_);
  }
  QWidget::closeEvent(event);
}

// Hands the folder and mask fields to the station before a scan. FieldsFromStation does the
// reverse afterwards, so the fields show what the station kept.
void Tfrm_Main::FieldsToStation() {
  main_.folderField = common::FromQString(edt_Folder->text());
  main_.maskField = common::FromQString(cmb_Filter->currentText());
}

void Tfrm_Main::FieldsFromStation() {
  edt_Folder->setText(common::ToQString(main_.folderField));
  cmb_Filter->setEditText(common::ToQString(main_.maskField));
}

void Tfrm_Main::FolderButtonClick() {
  // The chooser starts at the current folder. A cancelled chooser returns an empty string and
  // leaves the field unchanged.
  const QString chosen = QFileDialog::getExistingDirectory(this, QString(), edt_Folder->text());
  if (!chosen.isEmpty()) edt_Folder->setText(chosen);
}

// With an empty folder field, the chooser opens first; if it is cancelled, the scan ends without
// touching the station.
void Tfrm_Main::ScanClick() {
  if (main_.Busy()) return;
  if (edt_Folder->text().isEmpty()) {
    FolderButtonClick();
    if (edt_Folder->text().isEmpty()) return;
  }
  FieldsToStation();
  main_.Scan();
  // The progress shown through ui_ ends after Scan returns, before the fields and lists are
  // redrawn.
  ui_.EndProgress();
  FieldsFromStation();
  Render();
}

void Tfrm_Main::ViewClick() {
  main_.LoadDatabase();
  // As with Scan, progress ends before Render shows the loaded list.
  ui_.EndProgress();
  Render();
}

// BeginEdit may refuse, or the station may have no current record; either way the command ends
// with nothing changed. Once the form is accepted, the record holds the new texts and RecordEdited
// reports the change to the station before Render.
void Tfrm_Main::InfoClick(ListKind list) {
  if (!main_.BeginEdit(list)) return;
  FlashRow* record = main_.CurrentRecord();
  if (!record) return;
  Tfrm_Info form(main_.StatusList(), ui_, this);
  if (!form.Execute(*record)) return;
  main_.RecordEdited();
  Render();
}

// The form edits a copy of the list's view. Only an accepted form hands it back through ApplyView,
// so cancelling keeps the list's order and filter.
void Tfrm_Main::SortFilterClick(ListKind list) {
  if (main_.Busy()) return;
  StationMain::View view = main_.ViewFor(list);
  Tfrm_SF form(main_.StatusList(), this);
  if (!form.Execute(view.order, view.filter)) return;
  main_.ApplyView(list, view);
  Render();
}

// Launch works on a copy of the target row, not on a pointer into the station's lists.
void Tfrm_Main::ProgramClick() {
  const FlashRow* target = main_.ProgramTarget();
  if (!target) return;
  const FlashRow record = *target;
  const LaunchOutcome outcome = launcher_.Launch(record, main_.Sockets());
  // The sockets form is created on the first gang start and kept for later runs, so its RunsEnded
  // signal is connected only once.
  if (outcome.result == LaunchOutcome::Result::GangStarted) {
    if (!frm_Sockets) {
      frm_Sockets = new Tfrm_Sockets(launcher_.Gang(), this);
      connect(frm_Sockets, &Tfrm_Sockets::RunsEnded, this, &Tfrm_Main::SocketRunsEnded);
    }
    frm_Sockets->ShowRun();
  }
  // Polling right away starts the timer when a run is under way and picks up a run that has
  // already ended.
  WatchRuns();
  Render();
}

void Tfrm_Main::SocketRunsEnded() {
  main_.RefreshProduction();
  RenderPanes();
}

// Every poll restarts the timer while Runs reports a run in progress and stops it otherwise. When
// one poll returns several verdicts, only the last is shown, and production is refreshed once for
// all of them.
void Tfrm_Main::WatchRuns() {
  const std::vector<RunVerdict> verdicts = launcher_.Runs().Poll();
  if (launcher_.Runs().Running()) {
    tmr_Runs->start();
  } else {
    tmr_Runs->stop();
  }
  if (verdicts.empty()) return;
  ShowVerdict(verdicts.back());
  main_.RefreshProduction();
  RenderPanes();
}

void Tfrm_Main::ShowVerdict(const RunVerdict& verdict) {
  lbl_Verdict->setText(common::ToQString(VerdictText(verdict)));
  QPalette palette = lbl_Verdict->palette();
  // Green for a good verdict and red otherwise, always in bold.
  palette.setColor(QPalette::WindowText, verdict.good ? kGood : kFailed);
  lbl_Verdict->setPalette(palette);
  QFont font = lbl_Verdict->font();
  font.setBold(true);
  lbl_Verdict->setFont(font);
}

// The history is read before the save dialog opens. The suggested file is the build's name plus
// .csv in the station folder, so a build named abc gives abc.csv there.
void Tfrm_Main::ExportClick() {
  const FlashRow* record = main_.CurrentRecord();
  if (!record) return;
  const std::vector<ProgrammingRun> runs = main_.CurrentHistory();
  const QString chosen = QFileDialog::getSaveFileName(
      this, QStringLiteral("Экспорт журнала программирования"),
      common::ToQString((folder_ / (record->flash_name + ".csv")).string()), QStringLiteral("CSV (*.csv)"));
  if (chosen.isEmpty()) return;
  ExportRuns(runs, common::FromQString(chosen), ui_);
}

void Tfrm_Main::ExportDaysClick() {
  ProductionStore* store = main_.Production();
  if (!store) return;
  // Both days default to today's local day; the current time is floored to whole seconds before
  // LocalDayOf.
  const auto today = LocalDayOf(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  auto first = today;
  auto last = today;
  Tfrm_Period period(this);
  if (!period.Execute(first, last)) return;
  std::vector<ProgrammingRun> runs;
  // The runs are read through RunGuarded. A false return ends the export before the save dialog is
  // shown.
  if (!RunGuarded(ui_, [&] { runs = RunsOfDays(*store, first, last); })) return;
  const QString chosen = QFileDialog::getSaveFileName(
      this, QStringLiteral("Экспорт журнала программирования"),
      common::ToQString((folder_ / "programming.csv").string()), QStringLiteral("CSV (*.csv)"));
  if (chosen.isEmpty()) return;
  ExportRuns(runs, common::FromQString(chosen), ui_);
}

void Tfrm_Main::DeleteClick() {
  main_.Delete();
  Render();
}

void Tfrm_Main::ProClick(bool on) {
  main_.SetPro(on);
  Render();
}

// The form edits a copy of the socket settings. On acceptance SetSockets applies them; when it
// fails, the text it put in `unsaved` is shown as an error.
void Tfrm_Main::StationClick() {
  StationSockets sockets = main_.Sockets();
  Tfrm_Station form(ui_, this);
  if (!form.Execute(sockets)) return;
  std::string unsaved;
  if (!main_.SetSockets(sockets, &unsaved)) ui_.Error(unsaved);
}

// The launcher calls this through LauncherForms during a programming run. An accepted form has
// written its values into `image` and `port`.
bool Tfrm_Main::EditParameters(const std::string& name, CQ47FlashFile& image, ProgrammingPort& port) {
  Tfrm_PQ47 form(folder_, ui_, this);
  return form.Execute(name, image, port);
}

// Returns early when the panel is already in the wanted state, so repeated Renders do not grow the
// window again. Only a normal window is resized; a maximized or minimized one just shows or hides
// the panel. When showing, the window grows before the panel appears; when hiding, it shrinks
// after the panel goes.
void Tfrm_Main::ApplyInfoPanel(bool pro) {
  if (pro == infoPanelShown_) return;
  infoPanelShown_ = pro;
  const bool normal = !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized));
  if (pro) {
    if (normal) resize(width(), height() + kInfoPanelHeight);
    pnl_Info->show();
  } else {
    pnl_Info->hide();
    layout()->activate();  // the smaller minimum height first
    if (normal) resize(width(), height() - kInfoPanelHeight);
  }
}

// rendering_ stays set while tabs and grids change, so the signals they raise are ignored.
// RenderPanes runs only after the flag is cleared.
void Tfrm_Main::Render() {
  rendering_ = true;
  const MainControls c = main_.Controls();
  chb_Pro->setChecked(c.pro);
  ApplyInfoPanel(c.pro);
  tabs_Lists->setTabVisible(1, c.databaseTabVisible);
  tabs_Details->setTabVisible(0, c.infoTabVisible);
  // In the simple interface the details show tab 1, because tab 0 may be hidden; the folder tab is
  // selected first.
  if (!c.pro) {
    tabs_Lists->setCurrentIndex(0);
    tabs_Details->setCurrentIndex(1);  // the first tab still shown
  }
  // The station's active list then decides the list tab, and this setting comes after the one
  // above.
  tabs_Lists->setCurrentIndex(main_.ActiveList() == ListKind::Database ? 1 : 0);
  btn_Info1->setVisible(c.info1Visible);
  btn_SF1->setVisible(c.sf1Visible);
  btn_SF_mini->setVisible(c.sfMiniVisible);
  btn_Prg_mini->setVisible(c.prgMiniVisible);
  btn_Info1->setEnabled(c.info1Enabled);
  btn_Info2->setEnabled(c.info2Enabled);
  btn_Delete2->setEnabled(c.delete2Enabled);
  btn_SF1->setEnabled(c.sf1Enabled);
  btn_SF_mini->setEnabled(c.sfMiniEnabled);
  btn_SF2->setEnabled(c.sf2Enabled);
  for (QPushButton* program : {btn_Prg1, btn_Prg2, btn_Prg3, btn_Prg_mini}) program->setEnabled(c.prgEnabled);
  // Exporting one build needs both programming allowed and a production store; the period export
  // needs only the store.
  btn_Export->setEnabled(c.prgEnabled && main_.Production());
  btn_ExportDays->setEnabled(main_.Production() != nullptr);
  btn_View->setText(common::ToQString(c.viewCaption));
  RenderGrids();
  rendering_ = false;
  RenderPanes();
}

void Tfrm_Main::RenderGrids() {
  grd_Flash1->Reload();
  grd_Flash2->Reload();
}

// All three panes are refilled from the station's current panes, so nothing stays from an earlier
// record.
void Tfrm_Main::RenderPanes() {
  const Panes& panes = main_.ShownPanes();
  FillPane(txt_Info, panes.info);
  FillPane(txt_Params, panes.parameters);
  FillPane(txt_Production, panes.production);
}

}  // namespace fwdesk
