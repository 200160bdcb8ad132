// The main window as an operator uses it: real widgets offscreen, the
// simulated board on a pseudo-terminal behind COM7, the mouse on the buttons,
// modal windows answered from a timer.
#include "volmar/ui/main_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <set>

#include "common/qt/qt_text.h"
#include "volmar/forms/tests/window_fixture.h"
#include "volmar/texts/command_ids.h"
#include "volmar/ui/progress_window.h"
#include "volmar/ui/tests/window_test_support.h"

namespace volmar::qt {
namespace {

using namespace volmar::qt::testing;
using volmar::testing::Bytes;
using volmar::testing::Index;
using common::testing::TestImage;
using volmar::testing::ReadFile;
using volmar::testing::WriteFile;
namespace fs = std::filesystem;

class MainWindowTest : public WithApp, public volmar::testing::SimulatedBoardTest {
 protected:
  static constexpr int kPort = 7;

  MainWindowTest() : SimulatedBoardTest(delay_, kPort) {}

  void SetUp() override {
    SimulatedBoardTest::SetUp();
    dir_ = fs::temp_directory_path() / ("volmar-window-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    profile_ = dir_ / "volmar.INI";
    WriteFile(profile_, "[Connect]\r\nCOM=7\r\nHighSpeed=1\r\n");
  }

  void TearDown() override {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    if (window_ && window_->Core().HasUnsavedWork()) AnswerBox(QMessageBox::Discard);  // closing asks
    if (window_) window_->close();
    window_.reset();
    SimulatedBoardTest::TearDown();
    SetLanguage(Language::English);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void StartBoard(const std::string& chip, const std::string& fault = "") {
    boardsim::Options options;
    options.wire = boardsim::Wire::Instant;
    options.chip = chip;
    options.fault = fault;
    options.timing = boardsim::Timing::Lenient;  // the waits are scaled down
    ASSERT_TRUE(StartSimulator(options));
  }

  void Open(const std::string& commandLine = "volmar") {
    settings_ = std::make_unique<AppSettings>(profile_);
    window_ = std::make_unique<MainWindow>(*settings_);
    ASSERT_TRUE(window_->Start(commandLine));
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // The operator picks a chip in the two selectors.
  void Select(const std::string& chip) {
    const Selection s = SelectionFromIndex(Index(chip));
    window_->FamilySelector()->setCurrentIndex(s.family);
    emit window_->FamilySelector()->activated(s.family);
    window_->DeviceSelector()->setCurrentIndex(s.position);
    emit window_->DeviceSelector()->activated(s.position);
    ASSERT_EQ(window_->Core().GetSelectedDevice(), Index(chip));
  }

  void LoadFlash(const Bytes& bytes) {
    const fs::path file = dir_ / "image.bin";
    WriteFile(file, std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(window_->Core().FlashBuffer().LoadFile(file.string()));
    window_->Refresh();
  }

  void Click(int id) {
    QPushButton* button = window_->Button(id);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << "button " << id;
    QTest::mouseClick(button, Qt::LeftButton);
  }

  QColor InkOfFlashByte(int position) {
    CPreview* view = window_->FlashView();
    return InkOf(view->viewport()->grab().toImage(), view->CellRect(position, false).adjusted(1, 1, -1, -1));
  }

  std::string Status() const { return common::FromQString(window_->Status()->text()); }

  // A message box as it came up, with the status line at that moment.
  struct BoxAt {
    QString text;
    QMessageBox::Icon icon;
    std::string status;
  };
  // Presses button `id` and answers every message box the command shows
  // while it runs with the box's first button, as soon as it is up.
  std::vector<BoxAt> ClickAnsweringBoxes(int id) {
    std::vector<BoxAt> boxes;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes.push_back({box->text(), box->icon(), Status()});
        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
      }
    });
    watch.start(20);
    Click(id);
    return boxes;
  }

  // Answers the next message box with `button`, keeping what it showed.
  struct SeenBox {
    QString text, title;
    QStringList buttons;
    int width = 0;
  };
  void AnswerBox(QMessageBox::StandardButton button, SeenBox* seen = nullptr) {
    WhenModal([button, seen](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr) << "a message box was shown";
      if (seen != nullptr) {
        seen->text = box->text();
        seen->title = box->windowTitle();
        for (QAbstractButton* b : box->buttons()) seen->buttons << b->text();
        seen->width = box->width();
      }
      ASSERT_NE(box->button(button), nullptr);
      QTest::mouseClick(box->button(button), Qt::LeftButton);
    });
  }

  Bytes ChipFlash(size_t count) {
    auto lock = sim->Lock();
    const auto& flash = sim->chip().FlashMemory();
    return Bytes(flash.begin(), flash.begin() + static_cast<long>(count));
  }

  fs::path dir_;
  fs::path profile_;
  // The board is always sound here: its replies get the time-out the
  // program gives a real one, so a loaded machine is no silent board.
  ScaledDelay delay_{0.01, SerialLink::kIoTimeout};
  std::unique_ptr<AppSettings> settings_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowTest, ProgramAndVerifyThroughTheProgressWindowColourTheView) {
  StartBoard("ATmega8");
  Open();
  Select("ATmega8");
  const Bytes image = TestImage(0x400);
  LoadFlash(image);
  EXPECT_TRUE(ColourNear(InkOfFlashByte(0), Qt::black));

  // While the progress window is up the view is all black.
  bool sawProgress = false;
  QColor whileBusy;
  WhenModal([&](QWidget* modal) {
    sawProgress = qobject_cast<ProgressWindow*>(modal) != nullptr;
    whileBusy = InkOfFlashByte(0);
  });
  Click(cmdid::kFlashProgram);
  EXPECT_TRUE(sawProgress);
  EXPECT_TRUE(ColourNear(whileBusy, Qt::black));
  EXPECT_EQ(Status(), "Flash program: Done (1024 bytes programmed)");
  EXPECT_EQ(ChipFlash(image.size()), image);
  EXPECT_TRUE(ColourNear(InkOfFlashByte(0), QColor(0, 0, 255)));

  Click(cmdid::kFlashVerify);
  EXPECT_EQ(Status(), "Flash verify: OK (1024 bytes verified)");
  EXPECT_TRUE(ColourNear(InkOfFlashByte(0), QColor(0, 128, 0)));
  EXPECT_TRUE(ColourNear(InkOfFlashByte(0x20), QColor(0, 128, 0)));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // A chip byte that differs shows red.
  {
    auto lock = sim->Lock();
    sim->chip().FlashMemory()[0x21] = static_cast<uint8_t>(~image[0x21]);
  }
  Click(cmdid::kFlashVerify);
  EXPECT_EQ(Status(), "Flash verify: ERROR at byte 33 (0x21)");
  EXPECT_TRUE(ColourNear(InkOfFlashByte(0x20), QColor(0, 128, 0)));
  EXPECT_TRUE(ColourNear(InkOfFlashByte(0x21), QColor(255, 0, 0)));
}

// A read that meets no board (the device is gone) leaves the operator's image
// as it was, and says so in one error box.
TEST_F(MainWindowTest, AReadThatMeetsNoBoardKeepsTheImageAndShowsOneErrorBox) {
  Open();
  Select("ATmega8");
  const Bytes image = TestImage(0x400);
  LoadFlash(image);
  SetPortPathOverride(kPort, (dir_ / "unplugged").string());
  const std::vector<BoxAt> boxes = ClickAnsweringBoxes(cmdid::kFlashRead);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.startsWith("Connection error: cannot open COM port"))
      << common::FromQString(boxes[0].text);
  EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
  const CMemoryBuffer& flash = window_->Core().FlashBuffer();
  EXPECT_EQ(Bytes(flash.Bytes().begin(), flash.Bytes().end()), image);
  EXPECT_FALSE(flash.IsModified());
  EXPECT_FALSE(flash.FromChip());
}

// A board that falls silent in the middle of Program Flash: the status line
// says so before the one box, which carries the error icon.
TEST_F(MainWindowTest, ABoardLostMidwayGivesOneErrorBoxAfterTheStatusLine) {
  StartBoard("ATmega8", "silent-after=60");
  Open();
  Select("ATmega8");
  LoadFlash(TestImage(0x1000));
  const std::vector<BoxAt> boxes = ClickAnsweringBoxes(cmdid::kFlashProgram);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Error programming Flash\nConnection error");
  EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(boxes[0].status, "Flash program: ERROR");
}

TEST_F(MainWindowTest, CancelInTheProgressWindowEndsTheOperationAndTheWindowStaysUsable) {
  StartBoard("ATmega128");
  Open();
  Select("ATmega128");
  LoadFlash(TestImage(128 * 1024));
  WhenModal([](QWidget* modal) {
    auto* progress = qobject_cast<ProgressWindow*>(modal);
    ASSERT_NE(progress, nullptr);
    // Let some pages go first, then Cancel as a person would.
    ASSERT_TRUE(WaitUntil([&] { return progress->Bar()->value() >= 1; }));
    QTest::mouseClick(progress->CancelButton(), Qt::LeftButton);
  });
  Click(cmdid::kFlashProgram);
  EXPECT_EQ(Status(), "Programming cancelled");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  const auto& marks = window_->Core().FlashBuffer().MarkSpan();
  EXPECT_EQ(marks.front(), MarkProgrammed);
  EXPECT_NE(marks.back(), MarkProgrammed);
  EXPECT_TRUE(window_->Button(cmdid::kFlashProgram)->isEnabled());

  // The next command runs as usual: verify finds the first page done.
  Click(cmdid::kFlashVerify);
  EXPECT_TRUE(Status().starts_with("Flash verify: ERROR at byte")) << Status();
}

TEST_F(MainWindowTest, AQuestionOfTheCommandWaitsForTheOperatorsAnswer) {
  StartBoard("ATmega8");
  Open();
  Select("ATmega162");
  window_->Core().Project().checkSignature = true;
  LoadFlash(TestImage(0x100));
  std::string question;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    question = common::FromQString(box->text());
    QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
  });
  Click(cmdid::kFlashProgram);
  EXPECT_EQ(question, Text(1048));
  EXPECT_EQ(Status(), "Programming cancelled");
  EXPECT_EQ(window_->Core().Outcome().operationResult, -1);
  EXPECT_EQ(ChipFlash(4), Bytes(4, 0xFF));
}

TEST_F(MainWindowTest, ButtonsFollowTheCoresControlsForAChipWithoutEeprom) {
  Open();
  const DeviceRecord* noEeprom = nullptr;
  for (const DeviceRecord& d : Devices())
    if (d.eepromSize == 0 && d.flashSize > 0 && d.family != kFamilyAT25) {
      noEeprom = &d;
      break;
    }
  ASSERT_NE(noEeprom, nullptr);
  Select(noEeprom->name);
  LoadFlash(TestImage(64));
  const ControlsState c = window_->Core().Controls();
  const std::pair<int, bool> expected[] = {
      {cmdid::kFlashRead, c.readFlash},
      {cmdid::kFlashProgram, c.programFlash},
      {cmdid::kFlashVerify, c.verifyFlash},
      {cmdid::kEepromRead, c.readEeprom},
      {cmdid::kEepromProgram, c.programEeprom},
      {cmdid::kEepromVerify, c.verifyEeprom},
      {cmdid::kDeviceChipErase, c.chipErase},
      {cmdid::kAdvancedBlankCheck, c.blankCheck},
      {cmdid::kProjectAutoProgram, c.autoProgram},
      {cmdid::kDeviceReadSignature, c.readSignature},
  };
  for (const auto& [id, enabled] : expected) EXPECT_EQ(window_->Button(id)->isEnabled(), enabled) << id;
  EXPECT_FALSE(window_->Button(cmdid::kEepromRead)->isEnabled());
  EXPECT_FALSE(window_->Button(cmdid::kEepromProgram)->isEnabled());
  EXPECT_TRUE(window_->Button(cmdid::kFlashProgram)->isEnabled());
  EXPECT_EQ(window_->Action(cmdid::kAdvancedReadCalibration)->isEnabled(), c.readCalibration);
  EXPECT_EQ(common::FromQString(window_->windowTitle()), c.caption);

  Select("AT45DB011D");
  EXPECT_EQ(window_->Button(cmdid::kEepromProgram)->text(), QStringLiteral("Set \"power of 2\" bit"));
  Select("ATmega8");
  EXPECT_EQ(window_->Button(cmdid::kEepromProgram)->text(), QStringLiteral("Program Eeprom"));
}

// Every text the window shows, with where it is.
std::vector<std::pair<std::string, QString>> VisibleTexts(MainWindow& window) {
  std::vector<std::pair<std::string, QString>> texts;
  for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
    if (b->isVisible()) texts.emplace_back("button", b->text());
  for (QGroupBox* g : window.findChildren<QGroupBox*>()) texts.emplace_back("group", g->title());
  for (QLabel* l : window.findChildren<QLabel*>())
    if (l->isVisible()) texts.emplace_back("label", l->text());
  for (int position = 0; position <= kHelpMenuPosition; ++position) {
    QMenu* menu = window.TopMenu(position);
    texts.emplace_back("menu", menu->title());
    for (QAction* a : menu->actions())
      if (!a->isSeparator() && a->isVisible()) texts.emplace_back("menu row", a->text());
  }
  return texts;
}

TEST_F(MainWindowTest, SwitchingTheLanguageRetranslatesEverythingAtOnce) {
  Open();
  std::set<QString> english;  // texts the tables translate
  for (const MenuRow& row : MenuRows())
    if (std::string(row.english) != row.russian) english.insert(QString::fromUtf8(row.english));
  const auto dialog = DialogTextsOf(kDialogMain, Language::English);
  for (const auto& [id, text] : dialog->controls) english.insert(QString::fromUtf8(text));
  english.insert(QString::fromUtf8(volmar::Text(volmar::msg::kInSystemProgrammer, Language::English)));
  const auto before = VisibleTexts(*window_);
  int translatable = 0;
  for (const auto& [where, text] : before) translatable += english.count(text) ? 1 : 0;
  EXPECT_GT(translatable, 40);

  // Settings / Select Language, Russian, Enter.
  auto choose = [this](int index) {
    WhenModal([index](QWidget* modal) {
      const auto radios = modal->findChildren<QRadioButton*>();
      ASSERT_EQ(radios.size(), 2);
      QTest::mouseClick(radios[index], Qt::LeftButton, Qt::NoModifier, QPoint(4, radios[index]->height() / 2));
      QTest::keyClick(modal, Qt::Key_Return);
    });
    window_->Action(cmdid::kSettingsLanguage)->trigger();
  };
  choose(1);
  ASSERT_EQ(CurrentLanguage(), Language::Russian);
  for (const auto& [where, text] : VisibleTexts(*window_))
    EXPECT_EQ(english.count(text), 0u) << where << " still reads " << common::FromQString(text);
  EXPECT_EQ(window_->Button(cmdid::kDeviceChipErase)->text(), QStringLiteral("Стирание микросхемы"));
  EXPECT_EQ(window_->TopMenu(0)->title(), QStringLiteral("Проект"));
  EXPECT_EQ(window_->TopMenu(1)->title(), QStringLiteral("&Flash"));  // the tables leave it
  EXPECT_TRUE(window_->Status()->text().isEmpty() || !english.count(window_->Status()->text()));
  EXPECT_TRUE(window_->windowTitle().endsWith(
      QString::fromUtf8(volmar::Text(volmar::msg::kInSystemProgrammer, Language::Russian))));

  choose(0);
  ASSERT_EQ(CurrentLanguage(), Language::English);
  EXPECT_EQ(VisibleTexts(*window_), before);
}

TEST_F(MainWindowTest, EnterAndEscapeDoNotCloseTheWindowAndExitWritesTheSettings) {
  Open();
  window_->activateWindow();
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    QTest::keyClick(window_.get(), key);
    QTest::keyClick(window_->Button(cmdid::kFlashProgram), key);
    EXPECT_TRUE(window_->isVisible()) << key;
  }
  SetLanguage(Language::Russian);
  LanguageSignal::Instance().Notify();
  settings_->AddRecentProject((dir_ / "job.qb2").string());
  WriteFile(profile_, "[Connect]\r\nCOM=7\r\nHighSpeed=1\r\n");  // forget what was written so far
  window_->Action(cmdid::kProjectExit)->trigger();               // Project / Exit
  EXPECT_FALSE(window_->isVisible());
  const std::string profile = ReadFile(profile_);
  EXPECT_NE(profile.find("Russian=1"), std::string::npos) << profile;
  EXPECT_NE(profile.find("Project1=" + (dir_ / "job.qb2").string()), std::string::npos) << profile;
}

TEST_F(MainWindowTest, OnlyTheHeightChangesAndItGoesToTheFlashPane) {
  Open();
  const QSize start = window_->size();
  EXPECT_EQ(window_->minimumWidth(), start.width());
  EXPECT_EQ(window_->maximumWidth(), start.width());
  EXPECT_EQ(window_->minimumHeight(), start.height());
  const int flash = window_->FlashView()->height();
  const int eeprom = window_->EepromView()->height();
  const QPoint eepromAt = window_->EepromView()->mapTo(window_.get(), QPoint(0, 0));
  const QPoint statusAt = window_->Status()->mapTo(window_.get(), QPoint(0, 0));
  const QPoint deviceAt = window_->FamilySelector()->mapTo(window_.get(), QPoint(0, 0));

  window_->resize(start.width() + 200, start.height() + 120);
  QApplication::processEvents();
  EXPECT_EQ(window_->width(), start.width());
  EXPECT_EQ(window_->FlashView()->height(), flash + 120);
  EXPECT_EQ(window_->EepromView()->height(), eeprom);
  EXPECT_EQ(window_->EepromView()->mapTo(window_.get(), QPoint(0, 0)), eepromAt + QPoint(0, 120));
  EXPECT_EQ(window_->Status()->mapTo(window_.get(), QPoint(0, 0)), statusAt + QPoint(0, 120));
  EXPECT_EQ(window_->FamilySelector()->mapTo(window_.get(), QPoint(0, 0)), deviceAt);
  // The taller Flash view shows more lines of a long image.
  LoadFlash(TestImage(4096));
  EXPECT_FALSE(window_->FlashView()->CellRect(16 * 14, false).isEmpty());
}

TEST_F(MainWindowTest, TheInvBoxSwapsTheFlashViewAndMarksTheProject) {
  Open();
  LoadFlash(Bytes{0x12, 0x34});
  EXPECT_FALSE(window_->windowTitle().contains(QLatin1Char('*')));
  QTest::mouseClick(window_->InvertBox(), Qt::LeftButton, Qt::NoModifier, QPoint(5, window_->InvertBox()->height() / 2));
  EXPECT_TRUE(window_->Core().Project().flashInvert);
  EXPECT_TRUE(window_->FlashView()->Model().SwapBytes());
  EXPECT_EQ(window_->FlashView()->Model().ByteAt(0), 0x34);
  EXPECT_TRUE(window_->windowTitle().startsWith(QStringLiteral("[Unspecified]* - ")));
  EXPECT_FALSE(window_->EepromView()->Model().SwapBytes());
}

// Beside "Inc" the window shows the number the next device gets; Settings,
// Serial Number... sets it through a prompt the operator types into.
TEST_F(MainWindowTest, TheNextSerialNumberShowsBesideIncAndTheOperatorSetsIt) {
  const char* state = std::getenv("XDG_STATE_HOME");
  const std::optional<std::string> previousState = state ? std::optional<std::string>(state) : std::nullopt;
  ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
  WriteFile(dir_ / "eeprom.bin", std::string("\x00\x00\x00\x2A", 4) + std::string(12, '\x55'));
  WriteFile(dir_ / "job.qb1", "[Files]\r\nFlash=[Unspecified]\r\nEeprom=" + (dir_ / "eeprom.bin").string() +
                                  "\r\n[AutoProgram]\r\nAutoEepromProgram=1\r\nAutoIncrement=1\r\n"
                                  "AutoIncAddress=3\r\n[Device]\r\nDeviceNo=" +
                                  std::to_string(volmar::DeviceNamed("ATmega8").deviceNumber) + "\r\n");
  Open("volmar \"" + (dir_ / "job.qb1").string() + "\"");
  QLabel* serial = window_->SerialLabel();
  EXPECT_TRUE(serial->isVisible());
  EXPECT_EQ(serial->text(), QStringLiteral("Next No. 42 (EEPROM 0x3)"));

  QString prompt;
  WhenModal([&prompt](QWidget* modal) {
    auto* dialog = qobject_cast<QInputDialog*>(modal);
    ASSERT_NE(dialog, nullptr) << "a prompt was shown";
    prompt = dialog->labelText();
    auto* field = dialog->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("1000"));
    QTest::keyClick(field, Qt::Key_Return);
  });
  window_->Core().Command(cmdid::kSettingsSerialNumber);
  EXPECT_EQ(prompt, QStringLiteral("Serial number the next device gets (EEPROM at 0x3; highest given so far: none):"));
  EXPECT_EQ(serial->text(), QStringLiteral("Next No. 1000 (EEPROM 0x3)"));
  EXPECT_EQ(Status(), "The next device gets serial number 1000");

  // Without a counter the label goes.
  window_->Core().SetIncrement(false);
  window_->Refresh();
  EXPECT_FALSE(serial->isVisible());
  if (previousState) {
    ::setenv("XDG_STATE_HOME", previousState->c_str(), 1);
  } else {
    ::unsetenv("XDG_STATE_HOME");
  }
}

TEST_F(MainWindowTest, ARightDoubleClickOnTheFreeAreaOpensTheAdvancedBoardSettings) {
  Open();
  WriteFile(profile_, "[Connect]\r\nCOM=7\r\nHighSpeed=1\r\nSpecial1=5\r\nSpecial4=9\r\n");
  QWidget* free = window_->centralWidget();
  const QPoint below = window_->Button(cmdid::kDeviceChipErase)
                           ->mapTo(free, QPoint(0, window_->Button(cmdid::kDeviceChipErase)->height() + 4));
  // Below the last button lies the device group's empty part.
  auto* group = qobject_cast<QGroupBox*>(free->childAt(below));
  ASSERT_NE(group, nullptr);
  QString dialogTitle;
  WhenModal([&](QWidget* modal) {
    dialogTitle = modal->windowTitle();
    QTest::keyClick(modal, Qt::Key_Escape);
  });
  QTest::mouseDClick(group, Qt::RightButton, Qt::NoModifier, group->mapFrom(free, below));
  EXPECT_FALSE(dialogTitle.isNull()) << "the Advanced Board Settings dialog was shown";
  EXPECT_EQ(window_->Core().Advanced().preRead, 5);
  EXPECT_EQ(window_->Core().Advanced().postSend, 9);
}

TEST_F(MainWindowTest, RecentProjectsStandBeforeTheGreyedItemWhichThenGoes) {
  Open();
  EXPECT_TRUE(window_->Action(cmdid::kProjectRecent)->isVisible());
  EXPECT_FALSE(window_->Action(cmdid::kProjectRecent)->isEnabled());
  settings_->AddRecentProject("/jobs/b&w.qb2");
  settings_->AddRecentProject("/jobs/first.qb2");
  QList<QAction*> rows = window_->TopMenu(0)->actions();
  const auto place = std::find(rows.begin(), rows.end(), window_->Action(cmdid::kProjectRecent));
  ASSERT_NE(place, rows.end());
  EXPECT_EQ((*(place - 2))->text(), QStringLiteral("/jobs/first.qb2"));
  EXPECT_EQ((*(place - 1))->text(), QStringLiteral("/jobs/b&&w.qb2"));
  EXPECT_FALSE(window_->Action(cmdid::kProjectRecent)->isVisible());
}

// Closing the window with an edited image asks first, in the window's
// language with Qt's own buttons translated too; Cancel keeps the window.
TEST_F(MainWindowTest, TheCloseBoxAsksAboutUnsavedWorkInTheWindowsLanguage) {
  const struct {
    Language language;
    const char* question;
    QStringList buttons;
  } cases[] = {
      {Language::English, "Save changes to '[Unspecified]'?", {"Save", "Discard", "Cancel"}},
      {Language::Russian, "Сохранить изменения в '[Unspecified]'?", {"Сохранить", "Отклонить", "Отмена"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.language));
    WriteFile(profile_, std::string("[Connect]\r\nCOM=7\r\n[Language]\r\nRussian=") +
                            (c.language == Language::Russian ? "1" : "0") + "\r\n");
    Open();
    LoadFlash(Bytes{1, 2, 3, 4});
    window_->Core().FlashBuffer().IncrementCounter(0);
    SeenBox seen;
    AnswerBox(QMessageBox::Cancel, &seen);
    window_->close();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(seen.text, QString::fromUtf8(c.question));
    QStringList shown;
    for (QString b : seen.buttons) shown << b.remove(QLatin1Char('&'));
    for (const QString& b : c.buttons)
      EXPECT_TRUE(shown.contains(b)) << common::FromQString(b) << " among "
                                     << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(window_->Core().FlashBuffer().Data()[0], 2);  // nothing was dropped

    AnswerBox(QMessageBox::Discard);
    window_->Action(cmdid::kProjectExit)->trigger();  // Project / Exit
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(ReadFile(dir_ / "image.bin"), std::string("\x01\x02\x03\x04"));
    window_.reset();
  }
}

TEST_F(MainWindowTest, OnlyTheLeftButtonOnTheStatusLineOpensProjectSettings) {
  Open();
  const struct {
    Qt::MouseButton button;
    bool opens;
  } cases[] = {{Qt::RightButton, false}, {Qt::MiddleButton, false}, {Qt::LeftButton, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.button));
    // Closes whatever modal window the click opens, noting its title.
    QString opened;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        opened = modal->windowTitle();
        modal->close();
      }
    });
    closer.start();
    QTest::mouseClick(window_->Status(), c.button);
    closer.stop();
    EXPECT_EQ(!opened.isEmpty(), c.opens) << common::FromQString(opened);
    if (c.opens) {
      EXPECT_EQ(opened, QStringLiteral("Project Settings"));
    }
  }
}

// The bar shows every menu at the window's width, Help included, without its
// "»" button, in both languages; also where the desktop gives menus a larger
// font than the rest of the window.
TEST_F(MainWindowTest, EveryMenuShowsAtTheWindowsWidthInBothLanguages) {
  const QFont menuFont = QApplication::font("QMenuBar");
  const struct {
    Language language;
    double menuFontScale;
  } cases[] = {{Language::English, 1.0}, {Language::Russian, 1.0}, {Language::Russian, 2.6}};
  for (const auto& c : cases) {
    const Language language = c.language;
    SCOPED_TRACE(::testing::Message() << int(language) << " x" << c.menuFontScale);
    QFont larger = menuFont;
    larger.setPixelSize(static_cast<int>(QFontInfo(menuFont).pixelSize() * c.menuFontScale));
    QApplication::setFont(larger, "QMenuBar");
    WriteFile(profile_, std::string("[Connect]\r\nCOM=7\r\n[Language]\r\nRussian=") +
                            (language == Language::Russian ? "1" : "0") + "\r\n");
    Open();
    QApplication::processEvents();
    QMenuBar* bar = window_->menuBar();
    auto* extension = bar->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
    ASSERT_NE(extension, nullptr);
    EXPECT_FALSE(extension->isVisible()) << "the bar hides a menu behind its extension button";
    auto* corner = qobject_cast<QMenuBar*>(bar->cornerWidget(Qt::TopRightCorner));
    ASSERT_NE(corner, nullptr);
    EXPECT_TRUE(corner->isVisible());
    QRect lastLeft;
    for (int position = 0; position < 6; ++position) {
      QMenu* menu = window_->TopMenu(position);
      QMenuBar* owner = position == kHelpMenuPosition ? corner : bar;
      const QRect at = owner->actionGeometry(menu->menuAction());
      EXPECT_FALSE(at.isEmpty()) << common::FromQString(menu->title());
      EXPECT_TRUE(owner->rect().contains(at)) << common::FromQString(menu->title());
      if (owner == bar) lastLeft = at;
    }
    // Help stands clear of the last menu on the left.
    const QRect help = corner->geometry();
    EXPECT_GT(help.left(), lastLeft.right());
    EXPECT_LE(help.right(), bar->width());
    window_->close();
    window_.reset();
  }
  QApplication::setFont(menuFont, "QMenuBar");
}

TEST_F(MainWindowTest, InRussianTheFileDialogSpeaksRussianToo) {
  WriteFile(profile_, "[Connect]\r\nCOM=7\r\n[Language]\r\nRussian=1\r\n");
  Open();
  QStringList buttons;
  WhenModal([&](QWidget* modal) {
    for (QAbstractButton* b : modal->findChildren<QAbstractButton*>())
      if (b->isVisible() && !b->text().isEmpty()) buttons << b->text().remove(QLatin1Char('&'));
    QTest::keyClick(modal, Qt::Key_Escape);
  });
  window_->Action(cmdid::kFlashLoad)->trigger();  // Flash / Load...
  EXPECT_TRUE(buttons.contains(QStringLiteral("Отмена"))) << buttons.join(QLatin1Char('|')).toStdString();
  EXPECT_FALSE(buttons.contains(QStringLiteral("Cancel")));
}

TEST_F(MainWindowTest, DroppedFilesGoWhereTheRulesSay) {
  Open();
  const fs::path hex = dir_ / "image.HEX";
  WriteFile(hex, FormatIntelHex(Bytes{1, 2, 3, 4}));
  auto drop = [&](std::vector<fs::path> files, QWidget* onto) {
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& f : files) urls << QUrl::fromLocalFile(common::ToQString(f.string()));
    data.setUrls(urls);
    const QPoint at = onto->mapTo(window_.get(), onto->rect().center());
    // A drag enters first, as it does on a desktop; the drop follows.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &event);
  };
  drop({hex, hex}, window_->EepromView());
  EXPECT_EQ(window_->Core().EepromBuffer().Size(), 0);
  drop({hex}, window_->Button(cmdid::kDeviceChipErase));
  EXPECT_EQ(window_->Core().EepromBuffer().Size(), 0);
  EXPECT_EQ(window_->Core().FlashBuffer().Size(), 0);
  drop({hex}, window_->EepromView());
  EXPECT_EQ(window_->Core().EepromBuffer().Size(), 4);
  EXPECT_EQ(window_->Core().FlashBuffer().Size(), 0);
  EXPECT_EQ(Status(), "Eeprom length: 4 (0x4) bytes, Checksum = 0x000A");
  EXPECT_EQ(common::FromQString(window_->EepromLabel()->text()), hex.string());
  drop({hex}, window_->FlashView()->viewport());
  EXPECT_EQ(window_->Core().FlashBuffer().Size(), 4);
}

}  // namespace
}  // namespace volmar::qt
