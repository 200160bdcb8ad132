// The station's main form: renders StationMain (lists, panes, enabling) and
// forwards every click to it; shows the folder, record, sort/filter,
// parameters and station settings forms; runs the programming launcher.
#pragma once

#include <QWidget>
#include <filesystem>
#include <memory>

#include "fwdesk/station/station_main.h"
#include "fwdesk/launch/launcher.h"
#include "fwdesk/ui/qt_station_ui.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QTimer;
class QToolButton;

namespace fwdesk {

class FlashGrid;
class TZPanel;
class Tfrm_Sockets;

inline constexpr const char* kMainCaption = "Программатор \"Навигатора Q47\" (в.1.5)";

class Tfrm_Main : public QWidget, public LauncherForms {
  Q_OBJECT

 public:
  explicit Tfrm_Main(std::filesystem::path stationFolder, QWidget* parent = nullptr);
  ~Tfrm_Main() override;

  StationMain& Station() { return main_; }
  Launcher& Programming() { return launcher_; }
  QtStationUi& Ui() { return ui_; }

  // The parameters form of a programming run.
  bool EditParameters(const std::string& name, CQ47FlashFile& image, ProgrammingPort& port) override;

  // The commands, as the buttons run them.
  void ScanClick();
  void ViewClick();
  void InfoClick(ListKind list);
  void SortFilterClick(ListKind list);
  void ProgramClick();
  void DeleteClick();
  void ProClick(bool on);
  // "Станция...": the station settings form; accepted sockets go to the
  // station, which writes them at once.
  void StationClick();
  void FolderButtonClick();
  // The programming history of the selected build as CSV, to a file chosen.
  void ExportClick();
  // The runs of every build started on the days chosen, as CSV.
  void ExportDaysClick();
  // Looks which programming runs have ended and shows their verdicts.
  void WatchRuns();
  // Shows how a run ended, under the lists.
  void ShowVerdict(const RunVerdict& verdict);
  // The sockets' runs ended: their records are in the panes.
  void SocketRunsEnded();

  // Shows the station's state: lists, panes, enabling and layout.
  void Render();

  // The two lists, one tab each: the builds of a folder and those of the database.
  QTabWidget* tabs_Lists;
  QLineEdit* edt_Folder;
  QToolButton* btn_Folder;
  QComboBox* cmb_Filter;
  QPushButton* btn_Scan;
  FlashGrid* grd_Flash1;
  FlashGrid* grd_Flash2;
  QPushButton* btn_Info1;
  QPushButton* btn_SF1;
  QPushButton* btn_SF_mini;
  QPushButton* btn_Prg_mini;
  // Loads the database list ("Просмотреть", then "Обновить").
  QPushButton* btn_View;
  QPushButton* btn_Info2;
  QPushButton* btn_Delete2;
  QPushButton* btn_SF2;
  TZPanel* pnl_Info;
  // The selected build: its record, its parameters and its production runs.
  QTabWidget* tabs_Details;
  QTextEdit* txt_Info;
  QTextEdit* txt_Params;
  QPushButton* btn_Prg1;
  QPushButton* btn_Prg2;
  QTextEdit* txt_Production;
  QPushButton* btn_Prg3;
  QPushButton* btn_Export;
  QPushButton* btn_ExportDays;
  // How the last programming run ended: green for a good device, red for a failed one.
  QLabel* lbl_Verdict;
  QTimer* tmr_Runs;
  // The socket panel of a station with several sockets, once a run started.
  Tfrm_Sockets* frm_Sockets = nullptr;
  QCheckBox* chb_Pro;
  QPushButton* btn_Station;
  QPushButton* btn_Exit;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Build();
  void FieldsToStation();
  void FieldsFromStation();
  void RenderPanes();
  void RenderGrids();
  void ApplyInfoPanel(bool pro);

  std::filesystem::path folder_;
  QtStationUi ui_;
  StationMain main_;
  Launcher launcher_;
  bool shown_ = false;
  bool closed_ = false;
  bool infoPanelShown_ = true;
  bool rendering_ = false;
};

}  // namespace fwdesk
