// Project Settings, Programmer Settings and Advanced Board Settings as an
// operator uses them: real dialogs, real widgets, boxes answered by hand.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <functional>
#include <optional>

#include "volmar/chips/catalogue.h"
#include "volmar/core/testing/scripted_ui.h"
#include "volmar/images/memory_buffer.h"
#include "volmar/link/serial_link.h"
#include "volmar/project/project.h"
#include "volmar/texts/control_ids.h"
#include "volmar/ui/dialogs/board_dialog.h"
#include "volmar/ui/dialogs/project_settings_dialog.h"
#include "volmar/ui/dialogs/simple_dialogs.h"
#include "volmar/ui/dialogs/tests/qt_fixture.h"

namespace volmar::qt {
namespace {

using testing::AnswerBox;
using testing::Find;
using testing::Seen;

// A project of its own, as the main window owns one.
struct OwnProject {
  volmar::testing::ScriptedUi ui;
  CMemoryBuffer flash{BufferKind::Flash, ui};
  CMemoryBuffer eeprom{BufferKind::Eeprom, ui};
  CProject project{ui, flash, eeprom};
};

void Type(QWidget* dialog, int id, const QString& text) {
  auto* edit = Find<QLineEdit>(dialog, id);
  ASSERT_NE(edit, nullptr) << id;
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

void PressOk(QDialog* dialog) {
  for (auto* button : dialog->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("OK")) return button->click();
  }
  ADD_FAILURE() << "no OK button";
}

TEST(ProjectSettingsDialog, EdgeCasesThroughTheDialog) {
  const int atmega8 = IndexOfName("ATmega8");
  const int atmega16 = IndexOfName("ATmega16/16A");
  ASSERT_GE(atmega16, 0);
  struct Case {
    const char* name;
    std::function<void(CProject&)> before;
    std::function<void(ProjectSettingsDialog&, Seen&)> act;  // ends with OK or Cancel
    std::function<void(const CProject&, const ProjectSettingsDialog&, const Seen&)> check;
  };
  const Case cases[] = {
      {"strobe 400 is 500 even on Cancel", [](CProject& p) { p.resetStrobeLength = 400; },
       [](ProjectSettingsDialog& d, Seen&) {
         EXPECT_EQ(Find<QLabel>(&d, ctlid::kProjectStrobeText)->text(), QStringLiteral("500 ms"));
         d.reject();
       },
       [](const CProject& p, const ProjectSettingsDialog&, const Seen&) { EXPECT_EQ(p.resetStrobeLength, 500); }},
      {"strobe 20 stays", [](CProject& p) { p.resetStrobeLength = 20; }, [](ProjectSettingsDialog& d, Seen&) { d.reject(); },
       [](const CProject& p, const ProjectSettingsDialog&, const Seen&) { EXPECT_EQ(p.resetStrobeLength, 20); }},
      {"strobe 5000 is 1000", [](CProject& p) { p.resetStrobeLength = 5000; },
       [](ProjectSettingsDialog& d, Seen&) { d.reject(); },
       [](const CProject& p, const ProjectSettingsDialog&, const Seen&) { EXPECT_EQ(p.resetStrobeLength, 1000); }},
      {"slider moves the text and the stored length", [](CProject& p) { p.resetStrobeLength = 20; },
       [](ProjectSettingsDialog& d, Seen&) {
         Find<QSlider>(&d, ctlid::kProjectStrobe)->setValue(3);
         EXPECT_EQ(Find<QLabel>(&d, ctlid::kProjectStrobeText)->text(), QStringLiteral("150 ms"));
         PressOk(&d);
       },
       [](const CProject& p, const ProjectSettingsDialog&, const Seen&) { EXPECT_EQ(p.resetStrobeLength, 150); }},
      {"1F0 stores 496", [](CProject& p) { p.autoIncrementFlash = true; p.autoIncAddressFlash = 5; },
       [](ProjectSettingsDialog& d, Seen&) {
         EXPECT_EQ(Find<QLineEdit>(&d, ctlid::kProjectFlashCounter)->text(), QStringLiteral("5"));
         Type(&d, ctlid::kProjectFlashCounter, QStringLiteral("1F0"));
         PressOk(&d);
       },
       [](const CProject& p, const ProjectSettingsDialog&, const Seen&) { EXPECT_EQ(p.autoIncAddressFlash, 496); }},
      {"zz keeps the address", [](CProject& p) { p.autoIncrementEeprom = true; p.autoIncAddressEeprom = 0x40; },
       [](ProjectSettingsDialog& d, Seen&) {
         Type(&d, ctlid::kProjectEepromCounter, QStringLiteral("zz"));
         PressOk(&d);
       },
       [](const CProject& p, const ProjectSettingsDialog&, const Seen&) { EXPECT_EQ(p.autoIncAddressEeprom, 0x40); }},
      {"37 ms refused with the range message, dialog stays open",
       [](CProject& p) { p.delayByteFlash = true; p.delayByteFlashMs = 15; },
       [](ProjectSettingsDialog& d, Seen& seen) {
         Type(&d, ctlid::kProjectDelayByteFlashMs, QStringLiteral("37"));
         AnswerBox(seen, QMessageBox::Ok, &d);
         PressOk(&d);
         EXPECT_TRUE(d.isVisible());
         EXPECT_EQ(d.result(), 0);
         d.reject();
       },
       [](const CProject& p, const ProjectSettingsDialog&, const Seen& seen) {
         ASSERT_EQ(seen.texts.size(), 1u);
         EXPECT_EQ(seen.texts[0], "Please enter an integer between 0 and 36.");
         EXPECT_EQ(p.delayByteFlashMs, 15);
       }},
      {"Cancel changes nothing", [](CProject& p) { p.polling = false; p.sckPeriod = 2; },
       [](ProjectSettingsDialog& d, Seen&) {
         Find<QCheckBox>(&d, ctlid::kProjectPolling)->click();
         Find<QComboBox>(&d, ctlid::kProjectSck)->setCurrentIndex(5);
         d.reject();
       },
       [](const CProject& p, const ProjectSettingsDialog&, const Seen&) {
         EXPECT_FALSE(p.polling);
         EXPECT_EQ(p.sckPeriod, 2);
       }},
      {"unchecking Autoprogram discards the lock/fuse setting",
       [](CProject& p) { p.programFuses = true; p.lockFuse.lockMode = 2; p.lockFuse.fuses[3] = true; },
       [](ProjectSettingsDialog& d, Seen&) {
         Find<QCheckBox>(&d, ctlid::kProjectProgramFuses)->click();
         EXPECT_FALSE(Find<QPushButton>(&d, ctlid::kProjectConfigure)->isEnabled());
         PressOk(&d);
       },
       [](const CProject& p, const ProjectSettingsDialog&, const Seen&) {
         EXPECT_FALSE(p.programFuses);
         EXPECT_EQ(p.lockFuse, ProjectLockFuse{});
       }},
      {"another device then Configure... shows 1166; OK picks the device",
       [atmega8](CProject& p) { p.deviceIndex = atmega8; p.programFuses = true; },
       [atmega16](ProjectSettingsDialog& d, Seen& seen) {
         Find<QComboBox>(&d, ctlid::kProjectDevice)->setCurrentIndex(atmega16);
         AnswerBox(seen, QMessageBox::Ok, &d);
         Find<QPushButton>(&d, ctlid::kProjectConfigure)->click();
         PressOk(&d);
       },
       [atmega16](const CProject& p, const ProjectSettingsDialog& d, const Seen& seen) {
         ASSERT_EQ(seen.texts.size(), 1u);
         EXPECT_EQ(seen.texts[0], Text(1166));
         EXPECT_EQ(seen.titles[0], Text(1025));
         EXPECT_EQ(d.ChosenDevice(), atmega16);
         EXPECT_EQ(p.deviceIndex, atmega16);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnProject own;
    SerialLink link;
    BoardProtocol board(link);
    CProject& project = own.project;
    project.deviceIndex = atmega8;
    c.before(project);
    ProjectSettingsDialog dialog(nullptr, project, board);
    dialog.open();
    Seen seen;
    c.act(dialog, seen);
    QApplication::processEvents();
    c.check(project, dialog, seen);
  }
}

}  // namespace
}  // namespace volmar::qt
