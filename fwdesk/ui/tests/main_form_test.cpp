// The station's windows, offscreen with real widgets: the grids as drawn, the
// interface switch, the record and sort/filter forms through the main form,
// the programming buttons, and a scan that cannot be started twice.
#include "fwdesk/ui/main_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <fstream>

#include "common/ini_file.h"
#include "common/qt/qt_text.h"
#include "fwdesk/database/db_flashes.h"
#include "fwdesk/images/q47_flash_file.h"
#include "fwdesk/ui/grid.h"
#include "fwdesk/ui/info_form.h"
#include "fwdesk/ui/pq47_form.h"
#include "fwdesk/ui/sf_form.h"
#include "fwdesk/ui/station_form.h"
#include "fwdesk/ui/tests/ui_support.h"
#include "fwdesk/widgets/zpanel.h"

namespace fwdesk {
namespace {

using uitest::ClickBoxButton;
using uitest::Station;
using uitest::WhenModal;

// A shown main form on a station whose saved folder is scanned at start.
struct Shown {
  // The form member is constructed from the station folder before this body runs, so the settings
  // file is written after construction and before show(). `more` is appended after the folder key.
  // For example, "files=*.hex\n" gives "[main]\nfolder=<builds>\nfiles=*.hex\n". Extra text that
  // opens its own section, such as "[mysql]" or "[burn]", lands in that section instead of [main].
  explicit Shown(const Station& station, const std::string& more = "")
      : form(station.Path()) {
    station.WriteSettings("[main]\nfolder=" + station.Builds().string() + "\n" + more);
    form.show();
    // EXPECT rather than ASSERT, so a window that never gets exposed is reported but the test
    // still runs on against the form.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
  }
  // Each test declares its Station before its Shown, so the station outlives this close. The
  // form's close handling therefore still finds the station's files when the scope ends.
  ~Shown() { form.close(); }
  Tfrm_Main form;
};

// grab() renders the widget into a pixmap even on the offscreen platform. It is converted to a
// QImage so single pixels can be read.
QImage Grab(QWidget* widget) { return widget->grab().toImage(); }

// Binary mode, so bytes compare exactly with no newline translation. A file that cannot be opened
// yields an empty string.
std::string FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The colour in the middle of a grid row's name cell (away from its text).
QColor RowColour(FlashGrid* grid, int row) {
  // visualRect gives viewport coordinates, the same coordinate space as the grab of
  // grid->viewport() below, so the rectangle can index the image directly.
  const QRect cell = grid->visualRect(grid->model()->index(row, 0));
  const QImage image = Grab(grid->viewport());
  // Sampled 4 pixels inside the cell's right edge, at its vertical centre.
  return image.pixelColor(cell.right() - 4, cell.center().y());
}

// Four builds are scanned from the saved folder, and the filter comes from the "files" key passed
// in `more`.
TEST(MainForm, StartScansTheSavedFolderIntoTheGrid) {
  Station station(4);
  Shown shown(station, "files=*.hex\n");
  Tfrm_Main& form = shown.form;
  EXPECT_EQ(form.windowTitle(), "Программатор \"Навигатора Q47\" (в.1.5)");
  EXPECT_EQ(common::FromQString(form.edt_Folder->text()), station.Builds().string());
  EXPECT_EQ(form.cmb_Filter->currentText(), "*.hex");
  auto* model = form.grd_Flash1->model();
  ASSERT_EQ(model->rowCount(), 4);
  // The name cell carries a leading space before the build name.
  EXPECT_EQ(model->index(0, 0).data().toString(), " fw_01");
  // The date column is expected in the form dd.mm.yyyy, for example "05.03.2024".
  EXPECT_TRUE(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4}$").match(model->index(0, 1).data().toString()).hasMatch());
  EXPECT_EQ(model->index(3, 2).data().toString(), "нетестированная");
  EXPECT_EQ(form.grd_Flash1->rowHeight(0), 21);
  EXPECT_EQ(form.grd_Flash1->columnWidth(1), 80);
  EXPECT_EQ(form.grd_Flash1->columnWidth(2), 130);
  // Column 0 takes the width left after columns 1 and 2 plus 19 more pixels: 80 + 130 + 19 = 229.
  // The reduced-interface test below shows the same 19-pixel remainder with 110 + 19 = 129.
  EXPECT_EQ(form.grd_Flash1->columnWidth(0), form.grd_Flash1->width() - 229);
  // The folder list has rows, so its record and program buttons are on. The database list has not
  // been loaded, so its record button is off.
  EXPECT_TRUE(form.btn_Info1->isEnabled());
  EXPECT_TRUE(form.btn_Prg1->isEnabled());
  EXPECT_FALSE(form.btn_Info2->isEnabled());
  // The database grid shows its one empty row until it is loaded.
  EXPECT_EQ(form.grd_Flash2->model()->rowCount(), 1);
  EXPECT_EQ(form.grd_Flash2->model()->index(0, 0).data().toString(), "");
  // With the first build selected and no description recorded, the information pane starts with
  // the empty-description marker.
  EXPECT_TRUE(form.txt_Info->toPlainText().startsWith("Описание:\n(нет)"));
}

TEST(MainForm, GridRowsAreStripedAndTheSelectionPalerWithoutFocus) {
  Station station(4);
  Shown shown(station);
  FlashGrid* grid = shown.form.grd_Flash1;
  const QPalette pal = grid->palette();
  const QColor window = pal.color(QPalette::Active, QPalette::Base);
  const QColor highlight = pal.color(QPalette::Active, QPalette::Highlight);
  // The grid must have focus for the selected row to be painted in the active Highlight colour.
  // processEvents lets the focus change and the repaint happen before the grab.
  grid->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(grid->hasFocus());
  // Row 0 (grid row 1) is selected; grid rows 2 and 4 are darker than row 3.
  EXPECT_EQ(RowColour(grid, 0), highlight);
  // Rows 1 and 3 are the darker stripe, at Shade(window, -6). Row 2 keeps the plain Base colour.
  EXPECT_EQ(RowColour(grid, 1), Shade(window, -6));
  EXPECT_EQ(RowColour(grid, 2), window);
  EXPECT_EQ(RowColour(grid, 3), Shade(window, -6));
  shown.form.edt_Folder->setFocus();
  QApplication::processEvents();
  ASSERT_FALSE(grid->hasFocus());
  // Once focus moves to the folder edit box, the same selected row is painted Shade(highlight, 55)
  // instead of the plain highlight.
  EXPECT_EQ(RowColour(grid, 0), Shade(highlight, 55));
}

TEST(MainForm, HeaderRunsFromLightToDarkAndMarksTheOrder) {
  Station station(3);
  Shown shown(station);
  Tfrm_Main& form = shown.form;
  // ViewClick is called directly, as the view button would be, so the database list has content
  // before its order is set.
  form.ViewClick();
  // ApplyView only changes the station's view state. Render() is then called so the headers
  // repaint with the new order marks before they are grabbed.
  form.Station().ApplyView(ListKind::Database, {kOrderDateDesc, ""});
  form.Render();
  const QColor face = form.palette().color(QPalette::Active, QPalette::Button);
  // A mark is 13 x 12 pixels, 17 pixels left of the right edge and 4 below the top.
  const auto markAt = [](QHeaderView* header, int column) {
    const QImage image = Grab(header);
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) - 17;
    return image.copy(x, 4, 13, 12);
  };
  // Only fully opaque pixels of the mark are compared. Transparent or partly transparent pixels
  // show the header's own gradient through them, so they are skipped. An all-transparent mark
  // would always match.
  const auto isMark = [](const QImage& shot, int index) {
    const QImage mark = MarkImage(index).toImage();
    for (int y = 0; y < mark.height(); ++y) {
      for (int x = 0; x < mark.width(); ++x) {
        if (qAlpha(mark.pixel(x, y)) == 255 && shot.pixelColor(x, y) != mark.pixelColor(x, y)) return false;
      }
    }
    return true;
  };
  // Each grid's tab is made current before its header is grabbed, so the header being sampled is
  // the one on screen.
  for (FlashGrid* grid : {form.grd_Flash1, form.grd_Flash2}) {
    form.tabs_Lists->setCurrentIndex(grid == form.grd_Flash1 ? 0 : 1);
    QHeaderView* header = grid->horizontalHeader();
    const QImage image = Grab(header);
    // The sample sits 5 pixels into the third section, clear of the section border.
    const int x = header->sectionViewportPosition(2) + 5;
    // The top pixel row is the light end, at Shade(face, 12).
    EXPECT_EQ(image.pixelColor(x, 0), Shade(face, 12));
    // The last band above the bottom line is darker than the face colour.
    EXPECT_LT(image.pixelColor(x, header->height() - 2).red(), face.red() - 8);
  }
  // Database list: descending date; folder list: ascending name, no filter.
  form.tabs_Lists->setCurrentIndex(1);
  // The database list's descending date order shows mark 1 over column 1, and column 0 shows no
  // mark.
  EXPECT_TRUE(isMark(markAt(form.grd_Flash2->horizontalHeader(), 1), 1));
  EXPECT_FALSE(isMark(markAt(form.grd_Flash2->horizontalHeader(), 0), 0));
  form.tabs_Lists->setCurrentIndex(0);
  // The folder list still has the default order by name, so only column 0 carries a mark.
  EXPECT_TRUE(isMark(markAt(form.grd_Flash1->horizontalHeader(), 0), 0));
  EXPECT_FALSE(isMark(markAt(form.grd_Flash1->horizontalHeader(), 1), 1));
  EXPECT_FALSE(isMark(markAt(form.grd_Flash1->horizontalHeader(), 2), 2));
  // The order stays by name while a status filter is added. Column 2 then shows its mark as well.
  form.Station().ApplyView(ListKind::Folder, {kOrderNameAsc, StatusFilter("рабочая")});
  form.Render();
  EXPECT_TRUE(isMark(markAt(form.grd_Flash1->horizontalHeader(), 2), 2));
}

// The highlight is the build the commands act on: neither Ctrl+click on the
// selected row nor a click below the rows takes it away.
TEST(MainForm, GridKeepsOneRowSelected) {
  Station station(3);
  Shown shown(station);
  Tfrm_Main& form = shown.form;
  FlashGrid* grid = form.grd_Flash1;
  const auto rowCentre = [grid](int row) { return grid->visualRect(grid->model()->index(row, 0)).center(); };
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rowCentre(1));
  // The point is three rows below row 2's top, which is empty viewport area because only rows 0 to
  // 2 exist.
  const QPoint below(rowCentre(2).x(), grid->rowViewportPosition(2) + 3 * kGridRowHeight);
  // The assertion guards against a short viewport, where the "below" point would fall outside it
  // and the click would test nothing.
  ASSERT_LT(below.y(), grid->viewport()->height());
  // Both actions run in one loop. SCOPED_TRACE names the action in any failure message.
  const struct {
    const char* what;
    std::function<void()> act;
  } acts[] = {
      {"Ctrl+click on the selected row",
       [&] { QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(1)); }},
      {"click below the rows", [&] { QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, below); }},
  };
  for (const auto& a : acts) {
    SCOPED_TRACE(a.what);
    // Focus is reset before each action so the selected row is compared against the active
    // Highlight colour.
    grid->setFocus();
    a.act();
    QApplication::processEvents();
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 1);
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(1, {}));
    EXPECT_EQ(RowColour(grid, 1), grid->palette().color(QPalette::Active, QPalette::Highlight));
    // The station's current row must follow the grid's selection, not just the highlight drawn on
    // screen.
    EXPECT_EQ(form.Station().CurrentRow(ListKind::Folder), 1);
  }
  // Ctrl+click on another row moves the selection there.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(2));
  EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 1);
  EXPECT_TRUE(grid->selectionModel()->isRowSelected(2, {}));
  EXPECT_EQ(form.Station().CurrentRow(ListKind::Folder), 2);
}

// A new order and a rescan keep the selected build selected, and the rescan
// keeps the order the operator chose.
TEST(MainForm, SortAndRescanKeepTheSelectedBuildAndTheOrder) {
  Station station(4);
  Shown shown(station);
  Tfrm_Main& form = shown.form;
  FlashGrid* grid = form.grd_Flash1;
  // Row 2 is fw_03. The sort below must keep this build selected, not row index 2.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    grid->visualRect(grid->model()->index(2, 0)).center());
  const auto selectedName = [grid] {
    const auto rows = grid->selectionModel()->selectedRows();
    // When anything other than one row is selected, the count is returned as text, so a failed
    // comparison shows how many rows were selected.
    return rows.size() == 1 ? rows[0].data().toString() : QString("%1 rows selected").arg(rows.size());
  };
  ASSERT_EQ(selectedName(), " fw_03");
  // WhenModal is armed before the click that opens the dialog. The dialog runs modally inside
  // click(), so the handler has to act from within that call.
  WhenModal([](QWidget* dialog) {
    auto* sf = qobject_cast<Tfrm_SF*>(dialog);
    ASSERT_NE(sf, nullptr);
    sf->cmb_Sort1->setCurrentIndex(2);  // by name, descending
    sf->btn_Done->click();
  });
  form.btn_SF1->click();
  EXPECT_EQ(form.Station().Order(ListKind::Folder), kOrderNameDesc);
  // Descending by name puts fw_04 first. fw_03 therefore moves to row 1 and must still be the
  // selected build.
  EXPECT_EQ(grid->model()->index(0, 0).data().toString(), " fw_04");
  EXPECT_EQ(selectedName(), " fw_03");
  // The parameter pane is refreshed for the still-selected build and contains that file's
  // information.
  EXPECT_TRUE(form.txt_Params->toPlainText().contains(
      common::ToQString(testsupport::InfoOf(station.Builds() / "fw_03.hex"))));

  // The rescan rebuilds the list. Both the chosen order and the selected build must survive it, as
  // must the program target.
  form.btn_Scan->click();
  EXPECT_EQ(form.Station().Order(ListKind::Folder), kOrderNameDesc);
  EXPECT_EQ(grid->model()->index(0, 0).data().toString(), " fw_04");
  EXPECT_EQ(selectedName(), " fw_03");
  EXPECT_EQ(form.Station().ProgramTarget()->flash_name, "fw_03");
}

TEST(MainForm, ReducedInterfaceHidesTheInformationAndTwoColumns) {
  Station station(3);
  Shown shown(station);
  Tfrm_Main& form = shown.form;
  const int height = form.height();
  // The database tab is made current first, to show that switching to the reduced interface moves
  // back to the folder tab and hides the database tab.
  form.tabs_Lists->setCurrentIndex(1);
  form.chb_Pro->click();
  QApplication::processEvents();
  // Hiding the information panel shrinks the window by exactly 230 pixels. Switching back restores
  // the original height.
  EXPECT_EQ(form.height(), height - 230);
  EXPECT_FALSE(form.pnl_Info->isVisible());
  EXPECT_EQ(form.tabs_Lists->currentIndex(), 0);
  EXPECT_FALSE(form.tabs_Lists->isTabVisible(1));
  EXPECT_TRUE(form.grd_Flash1->isColumnHidden(2));
  // With the status column hidden, the date column widens to 110 and the name column takes the
  // rest (110 + 19 = 129).
  EXPECT_EQ(form.grd_Flash1->columnWidth(1), 110);
  EXPECT_EQ(form.grd_Flash1->columnWidth(0), form.grd_Flash1->width() - 129);
  // The compact sort and program buttons replace the full button row in the reduced interface.
  EXPECT_TRUE(form.btn_SF_mini->isVisible());
  EXPECT_TRUE(form.btn_Prg_mini->isVisible());
  EXPECT_FALSE(form.btn_Info1->isVisible());

  form.chb_Pro->click();
  QApplication::processEvents();
  EXPECT_EQ(form.height(), height);
  EXPECT_TRUE(form.pnl_Info->isVisible());
  EXPECT_FALSE(form.grd_Flash1->isColumnHidden(2));
  EXPECT_EQ(form.grd_Flash1->columnWidth(1), 80);
  EXPECT_EQ(form.grd_Flash1->columnWidth(2), 130);
}

TEST(MainForm, AnEditAcceptedIsStoredAndShown) {
  Station station(2);
  Shown shown(station);
  Tfrm_Main& form = shown.form;
  // Row 1, fw_02, is selected so the record form opens for it.
  QTest::mouseClick(form.grd_Flash1->viewport(), Qt::LeftButton, {},
                    form.grd_Flash1->visualRect(form.grd_Flash1->model()->index(1, 0)).center());
  // The remarks carry both double and single quotes. The value read back from the database must
  // equal this text unchanged.
  const std::string remarks = "Не берёт \"AT+CREG\" и 'кавычки'";
  WhenModal([&](QWidget* dialog) {
    auto* info = qobject_cast<Tfrm_Info*>(dialog);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->windowTitle(), "Прошивка: \"fw_02\"");
    EXPECT_EQ(info->cmb_Status->currentText(), "нетестированная");
    // The status is chosen by its text, not by a fixed index.
    info->cmb_Status->setCurrentIndex(info->cmb_Status->findText("рабочая"));
    info->txt_Remarks->setPlainText(common::ToQString(remarks));
    info->btn_Done->click();
  });
  form.btn_Info1->click();
  EXPECT_EQ(form.grd_Flash1->model()->index(1, 2).data().toString(), "рабочая");
  EXPECT_TRUE(form.txt_Info->toPlainText().contains(common::ToQString(remarks)));
  // LocalRecord reads the stored row from the station's local database file. An empty result means
  // no row exists for that device and build.
  const auto stored = testsupport::LocalRecord(station.Database(), "Q47", "fw_02");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->at("remarks"), remarks);
  EXPECT_EQ(stored->at("status"), "рабочая");

  // Cancelled, and the change dropped when asked: nothing changes.
  WhenModal([](QWidget* dialog) {
    auto* info = qobject_cast<Tfrm_Info*>(dialog);
    info->txt_Remarks->setPlainText("другое");
    WhenModal([](QWidget* question) { ClickBoxButton(question, "Да"); });
    info->btn_Cancel->click();
  });
  form.btn_Info1->click();
  EXPECT_EQ(testsupport::LocalRecord(station.Database(), "Q47", "fw_02")->at("remarks"), remarks);
}

// Escape, "Отменить" and the close box leave the record form: untouched it
// goes at once; changed, it asks first, stays on No and drops the change on Yes.
TEST(MainForm, RecordFormAsksBeforeDroppingTypedText) {
  Station station(1);
  Shown shown(station);
  Tfrm_Main& form = shown.form;
  const struct {
    const char* way;
    std::function<void(Tfrm_Info*)> leave;
  } ways[] = {
      {"Escape",
       [](Tfrm_Info* info) {
         // Key events go to the focused widget, so Escape is sent there when one exists and to the
         // dialog otherwise.
         QTest::keyClick(info->focusWidget() ? info->focusWidget() : info, Qt::Key_Escape);
       }},
      {"Отменить", [](Tfrm_Info* info) { info->btn_Cancel->click(); }},
      {"close box", [](Tfrm_Info* info) { info->close(); }},
  };
  // Each way of leaving is run through the whole untouched case and the whole changed case.
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    std::vector<QString> questions;
    bool stayedOnNo = false;
    bool closedUntouched = false;
    // ask arms a handler for the next modal dialog. If that dialog is not a message box, the
    // handler records its class name, so the failure message shows what appeared instead of a
    // question.
    const auto ask = [&](const char* answer) {
      WhenModal([&questions, answer](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        questions.push_back(box ? box->text() : QString("no question: ") + dialog->metaObject()->className());
        if (!box) return;
        // "Нет" must be the default button, so pressing Enter keeps the typed text.
        EXPECT_EQ(box->defaultButton()->text(), "Нет");
        ClickBoxButton(dialog, QString::fromUtf8(answer));
      });
    };
    // Untouched: no question.
    WhenModal([&](QWidget* dialog) {
      auto* info = qobject_cast<Tfrm_Info*>(dialog);
      ASSERT_NE(info, nullptr);
      w.leave(info);
      // The form must already be hidden right after the leave action, with no question in between.
      closedUntouched = !info->isVisible();
    });
    form.btn_Info1->click();
    EXPECT_TRUE(closedUntouched);
    EXPECT_TRUE(questions.empty());

    WhenModal([&](QWidget* dialog) {
      auto* info = qobject_cast<Tfrm_Info*>(dialog);
      ASSERT_NE(info, nullptr);
      // Typed text makes the form count as changed. The rest of the block must then raise the
      // question twice.
      info->txt_Proposals->setFocus();
      QTest::keyClicks(info->txt_Proposals, "APN internet.demo");
      // The "Нет" handler is armed before the first leave, so that leave's question is answered No
      // and the form stays open.
      ask("Нет");
      w.leave(info);
      stayedOnNo = info->isVisible();
      // The second leave is answered "Да", which closes the form without saving.
      ask("Да");
      w.leave(info);
    });
    form.btn_Info1->click();
    EXPECT_TRUE(stayedOnNo);
    // Both questions carry the same text, which names the build.
    EXPECT_EQ(questions, (std::vector<QString>(
                             2, "Закрыть без сохранения изменения записи о прошивке \"fw_01\"?")));
    // The proposals typed before the "Да" answer are not stored, and the information pane still
    // shows none.
    EXPECT_EQ(testsupport::LocalRecord(station.Database(), "Q47", "fw_01")->at("proposals"), "");
    EXPECT_TRUE(form.txt_Info->toPlainText().endsWith("Предложения:\n(нет)\n"));
  }
}

TEST(MainForm, AnEditAcceptedIsStoredOnTheServerAndShownInTheNextRun) {
  const auto server = testsupport::TestServerSettings();
  // Without server settings the test fails in CI, where the server must exist, and is skipped on a
  // local machine.
  if (!server) {
    if (testsupport::RunningInCi()) FAIL() << "CI run without the MariaDB test server (FWDESK_TEST_MYSQL_*)";
    GTEST_SKIP() << "no MariaDB test server: run `eval \"$(scripts/test-mariadb start)\"` first";
  }
  std::string error;
  // The table is created on the server before any station uses it.
  ASSERT_TRUE(testsupport::ServerExec(*server, ServerTableDefinition(), &error)) << error;
  // A unique station name keeps this run's build rows apart from others on the shared server. The
  // build name is the station's first name.
  Station station(1, testsupport::UniqueName("ui"));
  const std::string name = station.Names()[0];
  // The server settings are passed as a [mysql] section appended after the folder key.
  const std::string mysql = "[mysql]\nhost=" + server->host + "\nuser=" + server->user +
                            "\npswd=" + server->password + "\nport=" + std::to_string(server->port) + "\n";
  // Double quotes, single quotes and a backslash must all come back from the server unchanged.
  const std::string description = "Сборка \"Q47\" для 'серии' \\ 2";
  {
    Shown shown(station, mysql);
    ASSERT_TRUE(shown.form.Station().Database().Connected());
    WhenModal([&](QWidget* dialog) {
      auto* info = qobject_cast<Tfrm_Info*>(dialog);
      info->txt_Description->setPlainText(common::ToQString(description));
      info->btn_Done->click();
    });
    shown.form.btn_Info1->click();
  }
  const auto stored = testsupport::ServerRecord(*server, "Q47", name);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->at("description"), description);
  {
    // A fresh form on the same station must show the description read from the server.
    Shown again(station, mysql);
    EXPECT_TRUE(again.form.txt_Info->toPlainText().contains(common::ToQString(description)));
  }
  // The test's row is deleted afterwards so the shared table does not keep it.
  testsupport::ServerExec(*server, "DELETE FROM firmwares WHERE flash_name = '" + name + "'");
}

TEST(MainForm, RecordMemosTakeAtMost255Characters) {
  const std::vector<std::string> statuses = {"рабочая"};
  QWidget owner;
  // The record form is built on its own with a QtStationUi owned by a plain widget, without a main
  // form.
  QtStationUi ui(&owner);
  Tfrm_Info form(statuses, ui);
  FlashRow row;
  row.flash_name = "fw";
  row.status = "снятая";  // not in the list: nothing selected, stored empty
  WhenModal([](QWidget* dialog) {
    auto* info = qobject_cast<Tfrm_Info*>(dialog);
    EXPECT_EQ(info->cmb_Status->currentIndex(), -1);
    info->txt_Description->setFocus();
    // 300 characters inserted in one call, as a paste would be. The form must cut the text down to
    // 255.
    info->txt_Description->insertPlainText(QString(300, u'ж'));  // pasted
    info->btn_Done->click();
  });
  ASSERT_TRUE(form.Execute(row));
  // The limit is checked in QString length. Each "ж" is one UTF-16 unit, so 255 characters means
  // 255 units here.
  EXPECT_EQ(common::ToQString(row.description).size(), 255);
  EXPECT_EQ(row.status, "");
}

TEST(MainForm, SortFilterFormSetsTheOrderAndTheFilter) {
  Station station(3);
  Shown shown(station);
  Tfrm_Main& form = shown.form;
  WhenModal([](QWidget* dialog) {
    auto* sf = qobject_cast<Tfrm_SF*>(dialog);
    ASSERT_NE(sf, nullptr);
    // The form opens with the first sort box on its entry at index 1 and the second sort box on
    // its empty entry at index 0.
    EXPECT_EQ(sf->cmb_Sort1->currentIndex(), 1);
    EXPECT_EQ(sf->cmb_Sort2->currentIndex(), 0);
    EXPECT_TRUE(sf->grb_Filter->isEnabled());
    // Emptying the name list chooses ascending dates; then descending.
    sf->cmb_Sort1->setFocus();
    // Key_Up moves the first sort box to its empty entry at index 0. The form then picks index 1
    // in the second box, which is ascending dates.
    QTest::keyClick(sf->cmb_Sort1, Qt::Key_Up);
    EXPECT_EQ(sf->cmb_Sort2->currentIndex(), 1);
    sf->cmb_Sort2->setFocus();
    // Key_Down moves the second box to index 2, which is descending dates. The first box must stay
    // empty.
    QTest::keyClick(sf->cmb_Sort2, Qt::Key_Down);
    EXPECT_EQ(sf->cmb_Sort1->currentIndex(), 0);
    sf->cmb_Filter->setCurrentIndex(sf->cmb_Filter->findText("нетестированная"));
    sf->btn_Done->click();
  });
  form.btn_SF1->click();
  EXPECT_EQ(form.Station().Order(ListKind::Folder), kOrderDateDesc);
  // The filter is kept as a condition on the status column, with the chosen status quoted.
  EXPECT_EQ(form.Station().Filter(ListKind::Folder), "status = 'нетестированная'");
  // All three builds are untested, so the filter keeps every row.
  EXPECT_EQ(form.grd_Flash1->model()->rowCount(), 3);

  // Accepted without an order: the button goes off.
  WhenModal([](QWidget* dialog) {
    auto* sf = qobject_cast<Tfrm_SF*>(dialog);
    sf->cmb_Sort1->setCurrentIndex(0);
    sf->cmb_Sort2->setCurrentIndex(0);
    sf->btn_Done->click();
  });
  form.btn_SF1->click();
  // Accepting with both sort boxes empty clears the order, and the full-interface sort button
  // turns off.
  EXPECT_EQ(form.Station().Order(ListKind::Folder), "");
  EXPECT_FALSE(form.btn_SF1->isEnabled());

  // The reduced interface offers the order only.
  form.btn_Scan->click();
  form.chb_Pro->click();
  WhenModal([](QWidget* dialog) {
    auto* sf = qobject_cast<Tfrm_SF*>(dialog);
    EXPECT_FALSE(sf->grb_Filter->isEnabled());
    sf->btn_Done->click();
  });
  form.btn_SF_mini->click();
  // With the filter group disabled, accepting the reduced form leaves the folder list with no
  // filter.
  EXPECT_EQ(form.Station().Filter(ListKind::Folder), "");
}

TEST(MainForm, DeletingTheOnlyRecordTurnsItsButtonsOff) {
  Station station(1);
  Shown shown(station);
  Tfrm_Main& form = shown.form;
  form.tabs_Lists->setCurrentIndex(1);
  // Loading the database list turns the view button into "Обновить" and turns on the delete button
  // for the loaded record.
  form.btn_View->click();
  EXPECT_EQ(form.btn_View->text(), "Обновить");
  ASSERT_TRUE(form.btn_Delete2->isEnabled());
  WhenModal([](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Fwdesk Q47 (в.1.5)");
    EXPECT_EQ(box->text(), "Вы действительно хотите удалить информацию о прошивке \"fw_01\"?");
    // "Нет" is the default button, so Enter alone does not delete.
    EXPECT_EQ(box->defaultButton()->text(), "Нет");
    ClickBoxButton(dialog, "Да");
  });
  form.btn_Delete2->click();
  // After the only record is deleted, the grid falls back to its single empty row, and both record
  // buttons turn off.
  EXPECT_EQ(form.grd_Flash2->model()->rowCount(), 1);
  EXPECT_FALSE(form.btn_Info2->isEnabled());
  EXPECT_FALSE(form.btn_Delete2->isEnabled());
  EXPECT_FALSE(testsupport::LocalRecord(station.Database(), "Q47", "fw_01"));
}

TEST(MainForm, ProgramOpensTheParametersFormOfTheSelectedBuild) {
  Station station(2);
  // Programmers that do nothing, so the run gets as far as the form.
  for (const char* program : {"volmar", "avreal32"}) {
    const auto path = station.Path() / program;
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  Shown shown(station);
  Tfrm_Main& main = shown.form;
  main.grd_Flash1->setCurrentIndex(main.grd_Flash1->model()->index(1, 0));
  QString title;
  WhenModal([&](QWidget* dialog) {
    title = dialog->windowTitle();
    auto* form = qobject_cast<Tfrm_PQ47*>(dialog);
    // Any other dialog is recorded as a failure with its class and text, then closed, so click()
    // can return.
    if (!form) {
      auto* box = qobject_cast<QMessageBox*>(dialog);
      ADD_FAILURE() << dialog->metaObject()->className() << " "
                    << (box ? common::FromQString(box->text()) : "");
      dialog->close();
      return;
    }
    form->btn_Cancel->click();
  });
  main.btn_Prg1->click();
  EXPECT_EQ(title, "Прошивка: \"fw_02\"");
  // Cancelling the parameters form leaves no temporary files behind.
  EXPECT_TRUE(main.Programming().TempFiles().empty());
}

// On a station without the parallel-port programmer a build never
// programmed opens the form on USB; one remembered on LPT says so first.
TEST(MainForm, ProgramWithoutAvrealOffersUsbAndSaysSoBeforeTheForm) {
  Station station(2);
  const auto volmar = station.Path() / "volmar";
  std::ofstream(volmar) << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions(volmar, std::filesystem::perms::owner_all);
  // The build fw_02 is remembered on LPT, with CRLF line ends. Only the volmar script exists in
  // the station, avreal32 does not.
  std::ofstream(station.Path() / "firmware_port.ini") << "[default]\r\nfw_02=LPT\r\n";
  Shown shown(station);
  Tfrm_Main& main = shown.form;
  std::vector<std::string> seen;  // message texts, then the form's port
  // For a message box, its text is recorded, OK is clicked, and true is returned so the next
  // dialog is awaited too. For the parameters form, its port is recorded and it is cancelled.
  const auto answer = [&seen](QWidget* dialog) {
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
      seen.push_back(common::FromQString(box->text()));
      ClickBoxButton(dialog, "OK");
      return true;
    }
    if (auto* form = qobject_cast<Tfrm_PQ47*>(dialog)) {
      seen.push_back("form: " + common::FromQString(form->cmb_PRGPort->currentText()));
      form->btn_Cancel->click();
    }
    return false;
  };
  // A std::function, so the handler can re-arm itself. This lets it reach the form that opens
  // after each message.
  std::function<void(QWidget*)> next = [&](QWidget* dialog) {
    if (answer(dialog)) WhenModal(next);
  };
  const struct {
    int row;
    std::vector<std::string> seen;
  } cases[] = {
      {0, {"form: USB"}},
      {1,
       {"Не найден файл \"avreal32\"!\n"
        "Программирование через LPT на этой станции невозможно: в форме выбран порт USB.",
        "form: USB"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    seen.clear();
    main.grd_Flash1->setCurrentIndex(main.grd_Flash1->model()->index(c.row, 0));
    WhenModal(next);
    main.btn_Prg1->click();
    EXPECT_EQ(seen, c.seen);
  }
}

TEST(MainForm, ProgramAcceptedStartsVolmarAndTheCloseRemovesItsFiles) {
  Station station(1);
  const auto record = station.Path() / "volmar-ran.txt";
  const auto volmar = station.Path() / "volmar";
  // The script writes the arguments it was started with into volmar-ran.txt, so the test can see
  // that it ran.
  std::ofstream(volmar) << "#!/bin/sh\necho \"$@\" > '" << record.string() << "'\n";
  std::filesystem::permissions(volmar, std::filesystem::perms::owner_all);
  // The station needs a usb.qb2 file, copied here from the template named by the USB_TEMPLATE
  // macro.
  std::filesystem::copy_file(USB_TEMPLATE, station.Path() / "usb.qb2");
  std::vector<std::filesystem::path> temporary;
  {
    Shown shown(station);
    WhenModal([](QWidget* dialog) {
      auto* form = qobject_cast<Tfrm_PQ47*>(dialog);
      ASSERT_NE(form, nullptr);
      // The base port typed here must end up in the temporary hex copy checked below.
      form->edt_BasePort->setText("4242");
      form->cmb_PRGPort->setCurrentIndex(1);  // USB
      form->btn_Done->click();
    });
    shown.form.btn_Prg2->click();
    temporary = shown.form.Programming().TempFiles();
    ASSERT_FALSE(temporary.empty());
    // The temporary copies sit in the station folder and are named after the build with a "~"
    // prefix.
    for (const char* file : {"~fw_01.hex", "~fw_01.qb2"})
      EXPECT_TRUE(std::filesystem::exists(station.Path() / file)) << file;
    // The script runs asynchronously. The test polls every 10 ms, up to 300 times (about 3
    // seconds), for its record file.
    for (int i = 0; i < 300 && !std::filesystem::exists(record); ++i) QTest::qWait(10);
    EXPECT_TRUE(std::filesystem::exists(record));
    CQ47FlashFile copy;
    ASSERT_TRUE(copy.ReadFile(station.Path() / "~fw_01.hex"));
    EXPECT_EQ(copy.GetBasePort(), 4242);
  }
  for (const auto& file : temporary) EXPECT_FALSE(std::filesystem::exists(file)) << file;
  // The port chosen in the form, USB, is remembered in firmware_port.ini.
  EXPECT_NE(common::IniFile::Load(station.Path() / "firmware_port.ini").Text().find("USB"), std::string::npos);
}

// Volmar's verdict shows under the lists as soon as it ends, in green for a
// good device and red with the error for a failed one, and the production
// page lists the device with its serial number.
TEST(MainForm, EachDevicesVerdictAndHistoryShowWhenVolmarEnds) {
  Station station(1);
  const auto volmar = station.Path() / "volmar";
  // Stands in for Volmar: writes the record the station asked for, good
  // unless the file "fail" lies in the station.
  std::ofstream(volmar) << "#!/bin/sh\n"
                           "result='{\"start\":\"2026-12-13T10:00:00.000Z\",\"outcome\":\"good\"}'; status=0\n"
                           "if [ -f fail ]; then result='{\"start\":\"2026-12-13T10:00:00.000Z\",\"outcome\":\"failed\",\"error\":\"Connection error\"}'; status=1; fi\n"
                           "while [ $# -gt 0 ]; do [ \"$1\" = -record ] && echo \"$result\" > \"$2\"; shift; done\n"
                           "exit $status\n";
  std::filesystem::permissions(volmar, std::filesystem::perms::owner_all);
  std::ifstream in(USB_TEMPLATE);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Turning on AutoIncrement makes each run give the next serial number, so the two runs below get
  // 1 and 2. If the template lacks "AutoIncrement=0", find returns npos and replace throws
  // std::out_of_range.
  text.replace(text.find("AutoIncrement=0"), 15, "AutoIncrement=1");
  std::ofstream(station.Path() / "usb.qb2") << text;

  Shown shown(station);
  Tfrm_Main& form = shown.form;
  const auto program = [&] {
    WhenModal([](QWidget* dialog) {
      auto* parameters = qobject_cast<Tfrm_PQ47*>(dialog);
      ASSERT_NE(parameters, nullptr);
      parameters->cmb_PRGPort->setCurrentIndex(1);  // USB
      parameters->btn_Done->click();
    });
    // The label is cleared first so the wait below only ends on this run's verdict.
    form.lbl_Verdict->clear();
    form.btn_Prg2->click();
    // Volmar's end bounds the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.lbl_Verdict->text().isEmpty(); }, 120000));
  };
  program();
  EXPECT_EQ(common::FromQString(form.lbl_Verdict->text()),
            "Прошивка \"fw_01\" запрограммирована, серийный номер 1.");
  EXPECT_EQ(form.lbl_Verdict->palette().color(QPalette::WindowText), QColor(0, 128, 0));

  std::ofstream(station.Path() / "fail") << "";
  program();
  EXPECT_EQ(common::FromQString(form.lbl_Verdict->text()),
            "Программирование прошивки \"fw_01\" не удалось, серийный номер 2.\nConnection error");
  EXPECT_EQ(form.lbl_Verdict->palette().color(QPalette::WindowText), QColor(192, 0, 0));

  const std::string pane = common::FromQString(form.txt_Production->toPlainText());
  // The production pane totals one good device and one failed one for the build.
  EXPECT_NE(pane.find("Прошивка fw_01: годных: 1, брак: 1"), std::string::npos) << pane;
  const auto second = pane.find("№2  брак");
  const auto first = pane.find("№1  годен");
  ASSERT_NE(second, std::string::npos) << pane;
  ASSERT_NE(first, std::string::npos) << pane;
  // The failed device, №2, must appear before the good one, №1.
  EXPECT_LT(second, first) << "newest first";
  EXPECT_NE(pane.find("Connection error"), std::string::npos) << pane;
}

TEST(MainForm, ProgressShowsOnlyForWorkLongerThanHalfASecond) {
  QWidget owner;
  QtStationUi ui(&owner);
  // Two calls made within the first half second create no dialog at all.
  ui.Progress(0, 10);
  ui.Progress(1, 10);
  EXPECT_EQ(owner.findChild<QProgressDialog*>(), nullptr);
  // After 600 ms, past the half-second threshold, the next call creates and shows the dialog.
  QTest::qWait(600);
  ui.Progress(2, 10);
  auto* progress = owner.findChild<QProgressDialog*>();
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(progress->isVisible());
  EXPECT_EQ(progress->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(progress->value(), 2);
  // Reaching the total, 10 of 10, hides the dialog.
  ui.Progress(10, 10);
  EXPECT_FALSE(progress->isVisible());
}

TEST(MainForm, ScanCannotStartInsideARunningScan) {
  // 40 builds make the scan take long enough to process events while it runs.
  Station station(40);
  Shown shown(station);
  Tfrm_Main& form = shown.form;
  bool pressedDuringScan = false;
  bool stillBusyAfterPress = false;
  // A click that arrives while the scan lets the window repaint.
  QTimer::singleShot(0, [&] {
    pressedDuringScan = form.Station().Busy();
    form.btn_Scan->click();
    stillBusyAfterPress = form.Station().Busy();
  });
  // ScanClick is called directly so the timer fires within it.
  form.ScanClick();
  ASSERT_TRUE(pressedDuringScan);
  EXPECT_TRUE(stillBusyAfterPress) << "a second scan ran inside the first";
  // One scan's 40 rows, with no duplicates added by a nested scan.
  EXPECT_EQ(form.grd_Flash1->model()->rowCount(), 40);
}

// A load of the database list that fails leaves the button on "Просмотреть".
TEST(MainForm, ViewStaysViewWhenTheLoadFails) {
  Station station(2);
  Shown shown(station);
  Tfrm_Main& form = shown.form;
  form.tabs_Lists->setCurrentIndex(1);
  // Renaming the table makes the database-list load fail while the file itself is still there.
  ASSERT_TRUE(testsupport::LocalExec(station.Database(), "ALTER TABLE firmwares RENAME TO gone;"));
  QString shownError;
  WhenModal([&](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    shownError = box ? box->text() : QString("no box");
    ClickBoxButton(dialog, "OK");
  });
  form.btn_View->click();
  EXPECT_TRUE(shownError.contains("firmwares")) << common::FromQString(shownError);
  // A failed load leaves the button text and the disabled record button as they were.
  EXPECT_EQ(form.btn_View->text(), "Просмотреть");
  EXPECT_FALSE(form.btn_Info2->isEnabled());

  // Once the table is renamed back, the same button loads both records.
  ASSERT_TRUE(testsupport::LocalExec(station.Database(), "ALTER TABLE gone RENAME TO firmwares;"));
  form.btn_View->click();
  EXPECT_EQ(form.btn_View->text(), "Обновить");
  EXPECT_EQ(form.grd_Flash2->model()->rowCount(), 2);
}

// Settings that cannot be written at close are named with the reason and
// what was lost, in Russian, before the station goes.
TEST(MainForm, CloseSaysWhichSettingsFileCouldNotBeWritten) {
  Station station(1);
  QString text;
  {
    Shown shown(station);
    // The settings file's bytes are taken first, so the test can show that the failed save leaves
    // them untouched.
    const std::string before = FileBytes(station.Settings());
    // Marked read-only: no save replaces it, also not the superuser's.
    std::filesystem::permissions(station.Settings(), std::filesystem::perms::owner_read);
    WhenModal([&](QWidget* dialog) {
      auto* box = qobject_cast<QMessageBox*>(dialog);
      text = box ? box->text() : QString("no box");
      EXPECT_EQ(dialog->windowTitle(), "Fwdesk Q47 (в.1.5)");
      ClickBoxButton(dialog, "OK");
    });
    // The form closes even though the settings could not be written.
    shown.form.btn_Exit->click();
    EXPECT_FALSE(shown.form.isVisible());
    EXPECT_EQ(FileBytes(station.Settings()), before);
  }
  // The message names the file, then its folder and the reason, then kSettingsLost.
  EXPECT_EQ(common::FromQString(text), "Ошибка записи в файл \"fwdesk.ini\"!\nПапка " +
                                           station.Path().string() + ": файл помечен только для чтения.\n" +
                                           kSettingsLost);
  std::filesystem::permissions(station.Settings(), std::filesystem::perms::owner_all);
}

TEST(MainForm, AFailedStartShowsItsMessageAndCloses) {
  Station station(1);
  // The database file is removed and the settings are written before the form is constructed, so
  // the start fails as soon as the form is shown.
  std::filesystem::remove(station.Database());
  station.WriteSettings("[main]\nfolder=" + station.Builds().string() + "\n");
  Tfrm_Main form(station.Path());
  QString text, caption;
  WhenModal([&](QWidget* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    text = box->text();
    caption = box->windowTitle();
    ClickBoxButton(dialog, "OK");
  });
  form.show();
  // The test polls every 10 ms, up to about 3 seconds, for the form to close itself after its
  // message.
  for (int i = 0; i < 300 && form.isVisible(); ++i) QTest::qWait(10);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(text, "Не найден файл \"firmware_db.dat\"!");
  EXPECT_EQ(caption, "Fwdesk Q47 (в.1.5)");
}

// "Станция...": three sockets, two of them on one board, are refused with
// the problem and the form stays; once the port is mended the form closes
// and "fwdesk.ini" holds the sockets beside the settings it had.
TEST(MainForm, StationFormRefusesASharedPortAndWritesTheSockets) {
  Station station(1);
  // A [burn] key is present from the start, so the test can check that saving the sockets keeps
  // it.
  Shown shown(station, "[burn]\nvolmar=tools/volmar\n");
  QString warning;
  bool stayed = false;
  WhenModal([&](QWidget* dialog) {
    auto* form = qobject_cast<Tfrm_Station*>(dialog);
    if (!form) {
      ADD_FAILURE() << "no station form";
      dialog->close();
      return;
    }
    EXPECT_EQ(form->windowTitle(), "Настройки станции");
    EXPECT_EQ(form->spn_Count->value(), 1);
    // With a count of 1, only the first port box is enabled. Raising the count to 3 enables boxes
    // 0 to 2.
    EXPECT_FALSE(form->edt_Port[1]->isEnabled());
    form->spn_Count->setValue(3);
    EXPECT_TRUE(form->edt_Port[2]->isEnabled());
    EXPECT_FALSE(form->edt_Port[3]->isEnabled());
    QTest::keyClicks(form->edt_Port[0], "/dev/ttyUSB0");
    // A port of "2" is accepted as written. Only the repeated "/dev/ttyUSB0" is refused.
    QTest::keyClicks(form->edt_Port[1], "2");
    QTest::keyClicks(form->edt_Port[2], "/dev/ttyUSB0");
    // This handler is armed with the station form as its second argument, since the warning is
    // raised from within that already-modal dialog.
    WhenModal(
        [&](QWidget* box) {
          auto* message = qobject_cast<QMessageBox*>(box);
          warning = message ? message->text() : QString("no box");
          ClickBoxButton(box, "OK");
        },
        form);
    form->btn_Done->click();
    stayed = form->isVisible();
    // The port the warning names is selected; typing replaces it.
    EXPECT_EQ(form->edt_Port[2]->selectedText(), "/dev/ttyUSB0");
    // The refused port is still selected, so the typed text replaces it rather than adding to it.
    QTest::keyClicks(form->edt_Port[2], "/dev/ttyUSB2");
    form->btn_Done->click();
  });
  shown.form.btn_Station->click();
  EXPECT_TRUE(stayed);
  // Sockets are counted from 1 in the message. The third socket repeats the first socket's port.
  EXPECT_EQ(common::FromQString(warning), "Гнездо 3: порт \"/dev/ttyUSB0\" уже указан для гнезда 1.");
  StationSockets expected;
  expected.count = 3;
  expected.ports[0] = "/dev/ttyUSB0";
  expected.ports[1] = "2";
  expected.ports[2] = "/dev/ttyUSB2";
  EXPECT_EQ(shown.form.Station().Sockets(), expected);
  // The settings are read back in code page 1251 and must hold the sockets next to the untouched
  // [burn] and [main] keys.
  const auto settings = common::IniFile::Load(station.Settings(), common::CodePage::Cp1251);
  EXPECT_EQ(ReadSockets(settings), expected);
  EXPECT_EQ(settings.ReadString("burn", "volmar", ""), "tools/volmar");
  EXPECT_EQ(settings.ReadString("main", "folder", ""), station.Builds().string());
}

}  // namespace
}  // namespace fwdesk

int main(int argc, char** argv) {
  // Also when CTest lists the tests, which it does without the test's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication is constructed before InitGoogleTest, so Qt's own arguments are handled first,
  // then GoogleTest's flags.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
