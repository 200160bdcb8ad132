// The parameters form and the bordered panel, offscreen with real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <fstream>
#include <sstream>

#include "common/qt/qt_text.h"
#include "common/text.h"
#include "fwdesk/images/generator.h"
#include "fwdesk/images/parameter_values.h"
#include "fwdesk/images/q47_flash_file.h"
#include "fwdesk/station/testing/scripted_station_ui.h"
#include "fwdesk/ui/pq47_form.h"
#include "fwdesk/ui/tests/ui_support.h"
#include "fwdesk/widgets/zpanel.h"

namespace fwdesk {
namespace {

namespace fs = std::filesystem;
using uitest::WhenModal;

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class ParametersForm : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildOptions options;
    options.size = 4096;
    std::istringstream hex(GenerateBuild(options));
    ASSERT_TRUE(image.Read(hex));
    ASSERT_GE(image.parameterBlock(), 0);
  }
  fs::path Defaults() const { return folder.Path() / "parameters.ini"; }
  // Shows the form on the image, lets `edit` work on it, and presses a button.
  bool Run(const std::function<void(Tfrm_PQ47&)>& edit, bool accept = true) {
    Tfrm_PQ47 form(folder.Path(), ui);
    WhenModal([&](QWidget* dialog) {
      auto* f = qobject_cast<Tfrm_PQ47*>(dialog);
      edit(*f);
      (accept ? f->btn_Done : f->btn_Cancel)->click();
    });
    return form.Execute("fw_07", image, port);
  }
  std::vector<uint8_t> Bytes() const { return {image.image().begin(), image.image().end()}; }

  testsupport::ScratchFolder folder{"pq47"};
  testing::ScriptedStationUi ui;
  CQ47FlashFile image;
  ProgrammingPort port = ProgrammingPort::Lpt;
};

TEST_F(ParametersForm, AcceptedValuesChangeOnlyTheParameterBlock) {
  const std::vector<uint8_t> before = Bytes();
  ASSERT_TRUE(Run([](Tfrm_PQ47& f) {
    EXPECT_EQ(f.windowTitle(), "Прошивка: \"fw_07\"");
    EXPECT_FALSE(f.btn_load_def->isEnabled());
    f.edt_BaseIP->setText("192.168.001.020");
    f.edt_BasePort->setText("8080");
    f.edt_Telefon->setText("8(912)345-67-89");
    f.edt_APN->setText("internet.тест");
    f.edt_User->setText("user");
    f.edt_Password->setText("secret");
    f.edt_DispAddress->setText("7");
    f.cmb_TimeZone->setCurrentIndex(3);
    f.cmb_AutoAnswer->setCurrentIndex(1);
    f.cmb_PRGPort->setCurrentIndex(1);
  }));
  EXPECT_EQ(port, ProgrammingPort::Usb);
  EXPECT_EQ(image.GetBaseIPDisplay(), "192.168.1.20");
  EXPECT_EQ(image.GetBasePort(), 8080);
  EXPECT_EQ(image.GetTelefon(), "8(912)345-67-89");
  EXPECT_EQ(image.GetAPN(), "internet.тест");
  EXPECT_EQ(image.GetPassword(), "secret");
  EXPECT_EQ(image.GetDispAddress(), 7);
  EXPECT_EQ(image.GetTimeZone(), 3);
  EXPECT_FALSE(image.GetAutoAnswer());
  const std::vector<uint8_t> after = Bytes();
  ASSERT_EQ(after.size(), before.size());
  const int block = image.parameterBlock();
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (static_cast<int>(i) >= block && static_cast<int>(i) < block + kParameterBlockSize) continue;
    ASSERT_EQ(after[i], before[i]) << "byte " << i << " outside the parameter block";
  }
  EXPECT_NE(after, before);
}

TEST_F(ParametersForm, UnchangedOrCancelledLeavesTheImage) {
  const std::vector<uint8_t> before = Bytes();
  ASSERT_TRUE(Run([](Tfrm_PQ47&) {}));
  EXPECT_EQ(Bytes(), before);
  EXPECT_FALSE(Run([](Tfrm_PQ47& f) { f.edt_BasePort->setText("1"); f.cmb_PRGPort->setCurrentIndex(1); },
                   false));
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(port, ProgrammingPort::Lpt);
}

TEST_F(ParametersForm, FieldsRefuseWhatTheyCannotHold) {
  Run([](Tfrm_PQ47& f) {
    const struct {
      QLineEdit* edit;
      QString typed;
      QString kept;
    } cases[] = {
        {f.edt_BasePort, "123456", "12345"},
        {f.edt_BasePort, "4x2", "42"},
        {f.edt_RegPeriod, "-5", "5"},
        {f.edt_APN, QString(35, u'a'), QString(29, u'a')},
        {f.edt_User, "1234567890ab", "123456789"},
        {f.edt_Password, "abcdefghijk", "abcdefghi"},
    };
    for (const auto& c : cases) {
      c.edit->clear();
      c.edit->setFocus();
      QTest::keyClicks(c.edit, c.typed);
      EXPECT_EQ(c.edit->text(), c.kept) << common::FromQString(c.typed);
    }
    f.edt_BaseIP->clear();
    f.edt_BaseIP->setFocus();
    f.edt_BaseIP->home(false);
    QTest::keyClicks(f.edt_BaseIP, "1a0");
    EXPECT_EQ(f.edt_BaseIP->displayText().size(), 15);
    EXPECT_TRUE(f.edt_BaseIP->displayText().startsWith("10"));
    f.edt_Telefon->clear();
    f.edt_Telefon->setFocus();
    f.edt_Telefon->home(false);
    QTest::keyClicks(f.edt_Telefon, "9x12");
    EXPECT_EQ(f.edt_Telefon->displayText(), "8(912)000-00-00");
    // The numbers keep within their range.
    f.edt_DispAddress->setText("99999");
    EXPECT_EQ(f.Values().dispAddress, 65535);
  });
}

TEST_F(ParametersForm, EnterMovesToTheNextFieldInsteadOfAccepting) {
  bool stillOpen = false;
  const bool accepted = Run([&](Tfrm_PQ47& f) {
    // Focus is only given inside the active window; on a loaded machine the
    // form may not be active yet when it is first shown.
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    f.edt_APN->setFocus();
    QTest::keyClick(f.edt_APN, Qt::Key_Return);
    EXPECT_TRUE(f.edt_User->hasFocus());
    stillOpen = f.isVisible();
  }, false);
  EXPECT_TRUE(stillOpen);
  EXPECT_FALSE(accepted);
}

TEST_F(ParametersForm, DefaultsSavedAreLoadedBackTheSame) {
  ParameterValues saved;
  Run([&](Tfrm_PQ47& f) {
    f.edt_APN->setText("m2m.пример");
    f.cmb_TimeZone->setCurrentIndex(7);
    saved = f.Values();
    ui.QueueAnswer(Answer::No);
    f.btn_save_def->click();
    EXPECT_FALSE(fs::exists(Defaults()));
    ui.QueueAnswer(Answer::Yes);
    f.btn_save_def->click();
    EXPECT_TRUE(f.btn_load_def->isEnabled());
  }, false);
  ASSERT_TRUE(fs::exists(Defaults()));
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text,
            "Вы действительно хотите cохранить данные параметры как параметры \"по умолчанию\"?");
  const std::string text = common::Cp1251ToUtf8(ReadBytes(Defaults()));
  for (const char* key : {"BaseIP=", "BasePort=", "RegPeriod=", "Telefon=", "APN=m2m.пример",
                          "User=", "Password=", "DispAddress=", "TimeZone=7", "AutoAnswer="}) {
    EXPECT_NE(text.find(key), std::string::npos) << key;
  }
  Run([&](Tfrm_PQ47& f) {
    f.edt_APN->setText("other");
    f.cmb_TimeZone->setCurrentIndex(0);
    f.edt_BaseIP->setText("001.002.003.004");
    EXPECT_TRUE(f.btn_load_def->isEnabled());
    f.btn_load_def->click();
    EXPECT_EQ(f.Values(), saved);
  }, false);
}

TEST_F(ParametersForm, DefaultsWithOnlyAPortChangeOnlyThePort) {
  std::ofstream(Defaults()) << "[default]\nBasePort=1234\n";
  ParameterValues before;
  ASSERT_TRUE(Run([&](Tfrm_PQ47& f) {
    before = f.Values();
    f.btn_load_def->click();
    ParameterValues expected = before;
    expected.basePort = 1234;
    EXPECT_EQ(f.Values(), expected);
  }));
  EXPECT_EQ(image.GetBasePort(), 1234);
}

TEST_F(ParametersForm, TimeZoneLeftUnchosenStoresNoneAndReadsAsOne) {
  std::ofstream(Defaults()) << "[default]\nTimeZone=-1\nAPN=" << std::string(40, 'z') << "\n";
  ASSERT_TRUE(Run([](Tfrm_PQ47& f) { f.btn_load_def->click(); }));
  EXPECT_EQ(image.GetTimeZone(), 1);
  EXPECT_EQ(image.GetAPN(), std::string(29, 'z'));
}

// --- the bordered panel ---

struct PanelCase {
  const char* name;
  TZPanel::BorderTypeEnum type;
  int size;
  bool right;
  QColor outer, inner;  // the pixels at x = 0 and x = 1 in the middle row
  QMargins margins;
};

class PanelTest : public ::testing::TestWithParam<PanelCase> {};

TEST_P(PanelTest, BorderLiesInTheMarginsInItsColours) {
  const PanelCase& c = GetParam();
  TZPanel panel;
  panel.resize(40, 30);
  panel.SetBorderType(c.type);
  panel.SetBoundSize(c.size);
  panel.SetBoundRight(c.right);
  EXPECT_EQ(panel.contentsMargins(), c.margins);
  const QImage image = panel.grab().toImage();
  EXPECT_EQ(image.pixelColor(0, 15), c.outer);
  EXPECT_EQ(image.pixelColor(1, 15), c.inner);
  // The right edge: the outline only when that side has a border.
  EXPECT_EQ(image.pixelColor(39, 15), c.right && c.type == TZPanel::bt_Flat ? panel.BorderColor() : panel.Color());
}

const QColor kLine(135, 130, 120);
const QColor kFace(215, 210, 200);
INSTANTIATE_TEST_SUITE_P(
    Cases, PanelTest,
    ::testing::Values(PanelCase{"Flat3", TZPanel::bt_Flat, 3, true, kLine, kFace, {3, 3, 3, 3}},
                      PanelCase{"None3", TZPanel::bt_None, 3, true, kFace, kFace, {3, 3, 3, 3}},
                      PanelCase{"FlatNoRight", TZPanel::bt_Flat, 1, false, kLine, kFace, {1, 1, 0, 1}},
                      PanelCase{"NoneZero", TZPanel::bt_None, 0, true, kFace, kFace, {0, 0, 0, 0}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(Panel, SettersKeepTheirRules) {
  TZPanel panel;
  EXPECT_EQ(panel.BorderType(), TZPanel::bt_Flat);
  EXPECT_EQ(panel.BoundSize(), 1);
  panel.SetBoundSize(0);  // refused while flat
  EXPECT_EQ(panel.BoundSize(), 1);
  panel.SetBoundSize(-2);
  EXPECT_EQ(panel.BoundSize(), 1);
  panel.SetBorderType(TZPanel::bt_None);
  panel.SetBoundSize(0);
  EXPECT_EQ(panel.BoundSize(), 0);
  panel.SetBorderType(TZPanel::bt_Flat);  // flat needs a line
  EXPECT_EQ(panel.BoundSize(), 1);
  // Shifts move the rectangle the children are laid out in.
  panel.SetShiftBottom(-1);
  panel.SetShiftLeft(4);
  EXPECT_EQ(panel.contentsMargins(), QMargins(5, 1, 1, 0));
  panel.resize(50, 40);
  auto* child = new QWidget;
  auto* layout = new QVBoxLayout(&panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child);
  panel.show();
  QApplication::processEvents();
  EXPECT_EQ(child->geometry().bottom(), panel.ClientRect().bottom() + 1);
  EXPECT_EQ(child->geometry().left(), panel.ClientRect().left() + 4);
}

}  // namespace
}  // namespace fwdesk
