// The programming launcher, run for real: builds on disk, a station folder,
// the probe program standing in for Volmar and avreal32, and the parameters
// form and message boxes played by a script.
#include "fwdesk/launch/launcher.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>

#include "common/checksums.h"
#include "common/ini_file.h"
#include "common/outside_file.h"
#include "common/testing/killed_writer.h"
#include "fwdesk/database/catalogue_tables.h"
#include "fwdesk/database/db_flashes.h"
#include "fwdesk/database/production_store.h"
#include "fwdesk/station/station_main.h"
#include "fwdesk/station/testing/scripted_station_ui.h"
#include "fwdesk/images/q47_flash_file.h"
#include "fwdesk/launch/tests/test_station.h"
#include "volmar/production/production_record.h"

namespace fwdesk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using launchtest::FileNames;
using launchtest::ReadBytes;
using launchtest::WriteBytes;
using Result = LaunchOutcome::Result;

// The parameters form, played by the test.
class ScriptedForms : public LauncherForms {
 public:
  // What the operator does; no answer cancels.
  std::function<bool(CQ47FlashFile&, ProgrammingPort&)> answer;
  // Each build name the form was opened for, in call order; tests clear it between cases to count
  // how often the form appeared.
  std::vector<std::string> names;
  // The port the form opened on at each call. It is recorded before the answer can change `port`,
  // so it shows what the launcher proposed and not what the operator chose.
  std::vector<ProgrammingPort> offered;

  // Logs the name and the incoming port, then lets the scripted answer edit the image and port.
  // With no answer set it returns false, which the launcher reports as Result::Cancelled in the
  // tests below.
  bool EditParameters(const std::string& name, CQ47FlashFile& image,
                      ProgrammingPort& port) override {
    names.push_back(name);
    offered.push_back(port);
    // An exception thrown by the answer leaves this call unchanged; the value-refused case relies
    // on the launcher showing its text.
    return answer ? answer(image, port) : false;
  }

  // Accepts with the port chosen and the server port set to `basePort`.
  void Accept(ProgrammingPort chosen, int basePort = 7000) {
    // Captures by value so the answer outlives this call. The base port set here is what the tests
    // later read back from the patched copy "~fw12.hex".
    answer = [chosen, basePort](CQ47FlashFile& image, ProgrammingPort& port) {
      image.SetBasePort(basePort);
      port = chosen;
      return true;
    };
  }
};

// Replaces only the first match and returns the text unchanged when there is none. For example,
// Replace("a{s}b{s}", "{s}", "X") gives "aXb{s}", which is why the close test nests two calls.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Each test gets a scratch folder holding a build "builds/fw12.hex", a station folder with the
// probe installed as "volmar", and the USB project template "usb.qb2".
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override { Prepare("station"); }

  // Can be called again inside one test with a new folder name; the close test does this for a
  // fresh station per case. The build is rewritten each time and its bytes kept for the
  // untouched-build check.
  void Prepare(const std::string& stationName) {
    station = scratch.Path() / stationName;
    fs::create_directories(station);
    launchtest::WriteBuild(scratch.Path() / "builds" / "fw12.hex", 12);
    buildBytes = ReadBytes(scratch.Path() / "builds" / "fw12.hex");
    launchtest::InstallProbe(station / "volmar");
    fs::copy_file(USB_TEMPLATE, station / "usb.qb2");
    // The template's text as copied, used to predict the project the launcher derives from it.
    templateText = ReadBytes(station / "usb.qb2");
    // The probe writes its working folder and arguments to recordFile. Clearing the sleep variable
    // makes the probe end at once unless a test sets it.
    setenv("LAUNCH_PROBE_RECORD", recordFile.c_str(), 1);
    unsetenv("LAUNCH_PROBE_SLEEP_MS");
  }

  // nav_id "Q47" is the key the records tests later query with BuildHistory("Q47", ...) and
  // SerialKeyOf("Q47").
  FlashRow Fw12() const { return Record("fw12", scratch.Path() / "builds" / "fw12.hex"); }
  static FlashRow Record(const std::string& name, const fs::path& file) {
    FlashRow row;
    row.nav_id = "Q47";
    row.flash_name = name;
    row.flash_file = file.string();
    return row;
  }

  // Takes TempFiles before Close because Close deletes those files (see the repeated-runs test).
  // This lets callers check both the list and the folder afterwards.
  LaunchOutcome Run(const FlashRow& row) {
    Launcher launcher(ui, forms, station);
    const LaunchOutcome outcome = launcher.Launch(row);
    tempFiles = launcher.TempFiles();
    launcher.Close();
    return outcome;
  }

  // The verdicts of the runs that ended, once one has; Volmar's end bounds the wait.
  static std::vector<RunVerdict> AwaitVerdicts(Launcher& launcher) {
    // The 120 s bound only stops a hung test. On timeout the list comes back empty and callers'
    // size assertions fail.
    const auto giveUp = std::chrono::steady_clock::now() + 120s;
    for (;;) {
      std::vector<RunVerdict> verdicts = launcher.Runs().Poll();
      // Returns as soon as any verdict arrives; the tests launch one run at a time, so one is
      // expected.
      if (!verdicts.empty() || std::chrono::steady_clock::now() > giveUp) return verdicts;
      std::this_thread::sleep_for(10ms);
    }
  }

  std::optional<launchtest::ProbeRecord> Probe() const {
    return launchtest::ReadProbeRecord(recordFile);
  }

  // Declared before recordFile because members are initialized in declaration order and
  // recordFile's initializer calls scratch.Path().
  launchtest::ScratchFolder scratch{"launcher"};
  fs::path station;
  fs::path recordFile = scratch.Path() / "probe.record";
  std::string buildBytes;
  std::string templateText;
  // Collects every message box the launcher shows, with its text, caption and icon.
  testing::ScriptedStationUi ui;
  ScriptedForms forms;
  std::vector<fs::path> tempFiles;
};

// The two paths of a run, from a station folder with and without a blank in
// its path: Volmar gets its arguments whole and runs in the station folder.
class LauncherRunTest : public LauncherTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // The station folder name comes from the parameter, so each run test is repeated with a plain
  // path and a path containing a blank.
  void SetUp() override { Prepare(GetParam()); }
};

TEST_P(LauncherRunTest, UsbWritesCopyAndProjectAndStartsVolmarInStationFolder) {
  // No avreal32 in the station: a USB run does not need it.
  forms.Accept(ProgrammingPort::Usb, 7000);
  Launcher launcher(ui, forms, station);
  const LaunchOutcome outcome = launcher.Launch(Fw12());

  // gtest streams the text only on failure, and failure means the list is non-empty, so front() is
  // safe here.
  EXPECT_TRUE(ui.messages.empty()) << ui.MessageTexts().front();
  EXPECT_EQ(outcome.result, Result::ProgrammerStarted);
  // The probe ends at once because no sleep is set, so Volmar's end falls inside the launcher's
  // wait.
  EXPECT_TRUE(outcome.endedInWait);
  EXPECT_EQ(forms.names, std::vector<std::string>{"fw12"});
  // Never programmed, on a station without the parallel-port programmer.
  EXPECT_EQ(forms.offered, std::vector{ProgrammingPort::Usb});

  // The patched copy holds the new port; the build file is untouched.
  CQ47FlashFile copy;
  // The patched copy is "~" plus the build's file name, written into the station folder.
  ASSERT_TRUE(copy.ReadFile(station / "~fw12.hex"));
  EXPECT_EQ(copy.GetBasePort(), 7000);
  EXPECT_EQ(ReadBytes(scratch.Path() / "builds" / "fw12.hex"), buildBytes);
  // The project is the template with only [Files] Flash changed.
  EXPECT_EQ(ReadBytes(station / "~fw12.qb2"),
            Replace(templateText, "Flash=[Unspecified]", "Flash=~fw12.hex"));

  const auto probe = Probe();
  ASSERT_TRUE(probe);
  // The probe reports its working folder, which proves Volmar was started inside the station
  // folder.
  EXPECT_EQ(probe->cwd, station.string());
  // The template counts no serial numbers: only the file for Volmar's record follows.
  EXPECT_EQ(probe->args, (std::vector<std::string>{(station / "volmar").string(),
                                                   (station / "~fw12.qb2").string(),
                                                   "-autoprogram", "-record", "~record1.json"}));

  // Order is copy, project, Volmar's record file; the record file is named here although Volmar,
  // not the launcher, writes it.
  EXPECT_EQ(launcher.TempFiles(), (std::vector<fs::path>{station / "~fw12.hex", station / "~fw12.qb2",
                                                         station / "~record1.json"}));
  // The choice is held in memory as soon as the form is accepted, before any Close.
  EXPECT_EQ(launcher.PortChoice("fw12"), ProgrammingPort::Usb);
  // Close deletes the temporary files and writes the port choices. The folder listing after it
  // shows only the template, the probe and the port settings file.
  EXPECT_TRUE(launcher.Close());
  EXPECT_EQ(FileNames(station), (std::vector<std::string>{"firmware_port.ini", "usb.qb2", "volmar"}));
  // The choice is stored under section "default", keyed by build name, as the text "USB".
  EXPECT_EQ(common::IniFile::Load(station / kPortSettingsFile).ReadString("default", "fw12", ""),
            "USB");
}

TEST_P(LauncherRunTest, ParallelPortWritesBatchAndRunsItWithStationAvreal) {
  // With avreal32 present the parallel-port run can go ahead; without it the run stops (see the
  // checks test).
  launchtest::InstallProbe(station / "avreal32");
  forms.Accept(ProgrammingPort::Lpt);
  Launcher launcher(ui, forms, station);
  const LaunchOutcome outcome = launcher.Launch(Fw12());

  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(outcome.result, Result::BatchStarted);
  // The batch names avreal32 without a path and programs the patched copy by its name relative to
  // the station folder. The option string is fixed text compared as is.
  const std::string firstLine =
      "avreal32 +mega128 -ab -p1 -fCKSEL=F,SUT=3,M103C=1,CKOPT=0,BODEN=0,BLEV=0,OCDEN=1,JTAGEN=1 "
      "-e -w -v -c~fw12.hex";
  // The batch is the command, an empty line and "pause", each ending in CR LF.
  EXPECT_EQ(ReadBytes(station / "~fw12.bat"), firstLine + "\r\n\r\npause\r\n");

  // Without a desktop the batch runs in the background, its output in ~fw12.log;
  // "pause" is the last thing it does.
  ASSERT_TRUE(launchtest::WaitForFile(station / "~fw12.log", 20s, "Press Enter"));
  const auto probe = Probe();
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->cwd, station.string());
  // argv[0] is "./avreal32", so the program was found relative to the station folder, which is
  // also the working folder.
  EXPECT_EQ(probe->args,
            (std::vector<std::string>{"./avreal32", "+mega128", "-ab", "-p1",
                                      "-fCKSEL=F,SUT=3,M103C=1,CKOPT=0,BODEN=0,BLEV=0,OCDEN=1,JTAGEN=1",
                                      "-e", "-w", "-v", "-c~fw12.hex"}));
  // Eight counts the arguments after the program name: +mega128, -ab, -p1, the -f string, -e, -w,
  // -v and -c~fw12.hex.
  EXPECT_NE(ReadBytes(station / "~fw12.log").find("probe: started with 8 arguments"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(station / "~fw12.hex"));
  // A parallel-port run writes no Volmar project.
  EXPECT_FALSE(fs::exists(station / "~fw12.qb2"));

  // No Volmar record file is listed for an LPT run, only the copy, the batch and its log.
  EXPECT_EQ(launcher.TempFiles(), (std::vector<fs::path>{station / "~fw12.hex", station / "~fw12.bat",
                                                         station / "~fw12.log"}));
  EXPECT_TRUE(launcher.Close());
  EXPECT_EQ(FileNames(station),
            (std::vector<std::string>{"avreal32", "firmware_port.ini", "usb.qb2", "volmar"}));
  EXPECT_EQ(common::IniFile::Load(station / kPortSettingsFile).ReadString("default", "fw12", ""),
            "LPT");
}

TEST_F(LauncherTest, ParallelPortOnADesktopRunsTheBatchInATerminalWindow) {
  // The terminal stands in for the desktop's: it runs what follows -e, its
  // screen goes to a file, and the operator presses Enter at once.
  const fs::path bin = scratch.Path() / "bin";
  const fs::path screen = scratch.Path() / "screen";
  WriteBytes(bin / "x-terminal-emulator",
             "#!/bin/sh\n[ \"$1\" = -e ] || exit 2\nshift\necho | \"$@\" >\"$SCREEN\" 2>&1\n");
  // owner_all gives the script execute permission, so it can be found on PATH and run.
  fs::permissions(bin / "x-terminal-emulator", fs::perms::owner_all);
  const std::string path = std::getenv("PATH");
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  // A DISPLAY is present, which is what sends the batch to a terminal window here instead of the
  // background.
  setenv("DISPLAY", ":47", 1);
  setenv("SCREEN", screen.c_str(), 1);
  launchtest::InstallProbe(station / "avreal32");
  forms.Accept(ProgrammingPort::Lpt);
  Launcher launcher(ui, forms, station);
  const LaunchOutcome outcome = launcher.Launch(Fw12());
  // The terminal was started during Launch, so PATH and DISPLAY are restored before anything else
  // in the process reads them.
  setenv("PATH", path.c_str(), 1);
  unsetenv("DISPLAY");

  EXPECT_EQ(outcome.result, Result::BatchStarted);
  // The screen file gets the pause prompt only after avreal32 ran, so waiting for it orders the
  // probe checks below.
  ASSERT_TRUE(launchtest::WaitForFile(screen, 20s, "Press Enter to continue"));
  const auto probe = Probe();
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->cwd, station.string());
  EXPECT_EQ(probe->args.back(), "-c~fw12.hex");
  EXPECT_NE(ReadBytes(screen).find("probe: started with 8 arguments"), std::string::npos);
  // With a terminal the output goes to its screen, so no log file is made or listed.
  EXPECT_EQ(launcher.TempFiles(), (std::vector<fs::path>{station / "~fw12.hex", station / "~fw12.bat"}));
  EXPECT_FALSE(fs::exists(station / "~fw12.log"));
  launcher.Close();
}

INSTANTIATE_TEST_SUITE_P(StationFolders, LauncherRunTest,
                         ::testing::Values("station", "bench station"),
                         [](const auto& param) {
                           // Test names must be identifiers, so the folder name cannot be used
                           // directly; "bench station" becomes PathWithBlank.
                           return std::string(param.param).find(' ') == std::string::npos
                                      ? std::string("PlainPath")
                                      : std::string("PathWithBlank");
                         });

TEST_F(LauncherTest, BuildWithoutExtensionGivesCopyWithoutExtension) {
  launchtest::WriteBuild(scratch.Path() / "builds" / "fw12", 12);
  forms.Accept(ProgrammingPort::Usb);
  EXPECT_EQ(Run(Record("fw12", scratch.Path() / "builds" / "fw12")).result,
            Result::ProgrammerStarted);
  // The copy keeps the build's lack of an extension ("~fw12"), while the project is still named
  // from the build name plus ".qb2".
  EXPECT_EQ(tempFiles,
            (std::vector<fs::path>{station / "~fw12", station / "~fw12.qb2", station / "~record1.json"}));
  const auto probe = Probe();
  ASSERT_TRUE(probe);
  // The project path is Volmar's first argument after its own path.
  EXPECT_EQ(probe->args.at(1), (station / "~fw12.qb2").string());
}

TEST_F(LauncherTest, ProjectOfTemplate) {
  // Template text -> expected project text; Volmar is started in every case
  // and reports an unusable project itself.
  const std::string withFlashElsewhere =
      "; station template\r\n[Device]\r\nDeviceNo=35\r\n[Extra]\r\nKeep=me\r\n"
      "[files]\r\nEeprom=e.hex\r\nflash = old.hex\r\nFlashInvert=0\r\n";
  // A [Files] section without a Flash key: the project equals the template, so no key is added.
  const std::string withoutFlash = "[Files]\r\nEeprom=[Unspecified]\r\n[Device]\r\nDeviceNo=35\r\n";
  struct Case {
    std::optional<std::string> templateText;  // nullopt: no template
    std::string project;
  } cases[] = {
      {withFlashElsewhere, Replace(withFlashElsewhere, "flash = old.hex", "Flash=~fw12.hex")},
      {withoutFlash, withoutFlash},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.templateText.value_or("(no template)"));
    // Each case starts without a template and writes one only when the case has text.
    fs::remove(station / "usb.qb2");
    if (c.templateText) WriteBytes(station / "usb.qb2", *c.templateText);
    // Removing the probe's record first lets Probe() prove that this case, and not an earlier one,
    // started Volmar.
    fs::remove(recordFile);
    forms.Accept(ProgrammingPort::Usb);
    // A fresh launcher per case; the previous one was closed at the end of its iteration.
    Launcher launcher(ui, forms, station);
    EXPECT_EQ(launcher.Launch(Fw12()).result, Result::ProgrammerStarted);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(ReadBytes(station / "~fw12.qb2"), c.project);
    EXPECT_TRUE(Probe());
    launcher.Close();
  }
}

TEST_F(LauncherTest, ChecksStopTheRunWithTheirMessage) {
  const fs::path builds = scratch.Path() / "builds";
  // broken.hex has a line that is not a HEX record. plain.hex reads as HEX but is not taken as a
  // build; both give the same read error.
  WriteBytes(builds / "broken.hex", ":020000040000FA\r\nnot a record\r\n");
  WriteBytes(builds / "plain.hex", ":0400000001020304F2\r\n:00000001FF\r\n");
  // formShown marks the one check made after the form, avreal32 for the parallel port chosen
  // there; every other check stops the run before the form opens.
  struct Case {
    const char* what;
    std::string programmer;
    FlashRow record;
    bool formShown;
    std::string message;
  } cases[] = {
      {"programmer missing", "flasher", Fw12(), false, "Не найден файл \"flasher\"!"},
      {"build file gone", "volmar", Record("fw99", builds / "fw99.hex"), false,
       "Не найден файл \"" + (builds / "fw99.hex").string() + "\"!"},
      {"file no HEX", "volmar", Record("broken", builds / "broken.hex"), false,
       "Ошибка чтения из файла \"" + (builds / "broken.hex").string() + "\"!"},
      {"HEX but no build", "volmar", Record("plain", builds / "plain.hex"), false,
       "Ошибка чтения из файла \"" + (builds / "plain.hex").string() + "\"!"},
      {"name reaching out of the station folder", "volmar", Record("../fw12", builds / "fw12.hex"),
       false, "Ошибка записи в файл \"~../fw12.hex\"!"},
      {"name with a line break", "volmar", Record("fw12\r\n[x]", builds / "fw12.hex"), false,
       "Ошибка записи в файл \"~fw12\r\n[x].hex\"!"},
      {"parallel port without avreal32", "volmar", Fw12(), true, "Не найден файл \"avreal32\"!"},
  };
  // fw12 was programmed over USB before; the operator now picks the parallel port.
  WriteBytes(station / kPortSettingsFile, "[default]\r\nfw12=USB\r\n");
  // Every case accepts LPT, but only the avreal32 case reaches the form.
  forms.Accept(ProgrammingPort::Lpt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui.messages.clear();
    forms.names.clear();
    Launcher launcher(ui, forms, station);
    // The first case names a programmer ("flasher") that is absent from the station, giving a
    // not-found message.
    launcher.SetProgrammerName(c.programmer);
    // The "../fw12" and line-break names go into the copy's name ("~../fw12.hex"). Such runs stop
    // with a write error, and no file appears in the station folder.
    EXPECT_EQ(launcher.Launch(c.record).result, Result::Stopped);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{c.message});
    EXPECT_EQ(ui.messages.at(0).caption, kAppTitle);
    EXPECT_EQ(ui.messages.at(0).icon, Icon::Error);
    EXPECT_EQ(forms.names.size(), c.formShown ? 1u : 0u);
    EXPECT_TRUE(launcher.TempFiles().empty());
    // Even when the form was accepted with LPT, a stopped run keeps the earlier USB choice.
    EXPECT_EQ(launcher.PortChoice("fw12"), ProgrammingPort::Usb);
    // Nothing new is left in the station folder and the port settings file is not replaced.
    EXPECT_EQ(FileNames(station), (std::vector<std::string>{"firmware_port.ini", "usb.qb2", "volmar"}));
  }
  // No case started the programmer.
  EXPECT_FALSE(Probe());
}

TEST_F(LauncherTest, FormNotAcceptedWritesNothingAndKeepsThePortChoice) {
  WriteBytes(station / kPortSettingsFile, "[default]\r\nfw12=USB\r\n");
  struct Case {
    const char* what;
    std::function<bool(CQ47FlashFile&, ProgrammingPort&)> answer;
    std::vector<std::string> messages;
    Result result;
  } cases[] = {
      {"cancelled", nullptr, {}, Result::Cancelled},
      {"value refused",
       [](CQ47FlashFile&, ProgrammingPort& port) -> bool {
         // The answer changes the port and then throws. The exception's text becomes the only
         // message and the changed port must not be remembered.
         port = ProgrammingPort::Lpt;
         throw std::invalid_argument("'0x1' is not a valid integer value");
       },
       {"'0x1' is not a valid integer value"},
       Result::Stopped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui.messages.clear();
    forms.answer = c.answer;
    // Run also closes the launcher, so the byte check below covers the port settings file after
    // Close.
    EXPECT_EQ(Run(Fw12()).result, c.result);
    EXPECT_EQ(ui.MessageTexts(), c.messages);
    EXPECT_TRUE(tempFiles.empty());
    EXPECT_EQ(FileNames(station), (std::vector<std::string>{"firmware_port.ini", "usb.qb2", "volmar"}));
    EXPECT_EQ(ReadBytes(station / kPortSettingsFile), "[default]\r\nfw12=USB\r\n");
  }
  EXPECT_FALSE(Probe());
}

TEST_F(LauncherTest, PortChoiceIsOfferedAgainAfterARestart) {
  launchtest::InstallProbe(station / "avreal32");
  launchtest::WriteBuild(scratch.Path() / "builds" / "fw13.hex", 13);
  forms.Accept(ProgrammingPort::Usb);
  // Run closes the launcher, which stores fw12=USB in the port settings file.
  Run(Fw12());

  forms.offered.clear();
  // With no answer the form cancels, so only the offered ports are recorded.
  forms.answer = nullptr;
  // A new launcher reads the stored choices: fw12 opens on USB from the file, while fw13 was never
  // programmed and avreal32 is present, so it opens on LPT.
  Launcher restarted(ui, forms, station);
  restarted.Launch(Fw12());
  restarted.Launch(Record("fw13", scratch.Path() / "builds" / "fw13.hex"));
  EXPECT_EQ(forms.offered, (std::vector{ProgrammingPort::Usb, ProgrammingPort::Lpt}));
  EXPECT_TRUE(ui.messages.empty());
}

// The port the form opens on: the one remembered for the build; for a build
// never programmed, the parallel port only where "avreal32" lies. A build
// remembered on LPT at a station without it is told before the form, which
// then opens on USB.
TEST_F(LauncherTest, PortOfferedFollowsTheChoiceAndTheParallelProgrammer) {
  const struct {
    const char* what;
    bool avreal;
    std::string ports;
    ProgrammingPort offered;
    std::vector<std::string> toldBeforeTheForm;
  } cases[] = {
      {"new build, avreal32 there", true, "[default]\r\n", ProgrammingPort::Lpt, {}},
      {"new build, no avreal32", false, "[default]\r\n", ProgrammingPort::Usb, {}},
      {"no port file, no avreal32", false, "", ProgrammingPort::Usb, {}},
      {"USB remembered", true, "[default]\r\nfw12=USB\r\n", ProgrammingPort::Usb, {}},
      {"LPT remembered", true, "[default]\r\nfw12=LPT\r\n", ProgrammingPort::Lpt, {}},
      {"LPT remembered, no avreal32", false, "[default]\r\nfw12=LPT\r\n", ProgrammingPort::Usb,
       {"Не найден файл \"avreal32\"!\n"
        "Программирование через LPT на этой станции невозможно: в форме выбран порт USB."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case sets both inputs from scratch: avreal32 present or not, and the port file's text
    // or no file.
    fs::remove(station / "avreal32");
    if (c.avreal) launchtest::InstallProbe(station / "avreal32");
    fs::remove(station / kPortSettingsFile);
    if (!c.ports.empty()) WriteBytes(station / kPortSettingsFile, c.ports);
    ui.messages.clear();
    forms.offered.clear();
    std::vector<std::string> toldBefore;
    // Captures by reference so the messages already shown when the form opens are kept. This
    // proves the LPT warning comes before the form.
    forms.answer = [&](CQ47FlashFile&, ProgrammingPort&) {
      toldBefore = ui.MessageTexts();
      return false;  // cancelled
    };
    EXPECT_EQ(Run(Fw12()).result, Result::Cancelled);
    EXPECT_EQ(forms.offered, std::vector{c.offered});
    EXPECT_EQ(toldBefore, c.toldBeforeTheForm);
    EXPECT_EQ(ui.MessageTexts(), c.toldBeforeTheForm);
    // Every box shown here, including the LPT warning, carries the error icon.
    for (const auto& box : ui.messages) EXPECT_EQ(box.icon, Icon::Error);
    // Nothing was chosen, so nothing is remembered.
    EXPECT_EQ(fs::exists(station / kPortSettingsFile) ? ReadBytes(station / kPortSettingsFile) : "", c.ports);
  }
}

// Settings files that cannot be written at close are named in one message,
// each with the folder, why and what was lost; the files stay as they were.
TEST_F(LauncherTest, CloseStationNamesEachFileThatCouldNotBeWritten) {
  // "{station}" stands for the station folder path and is filled in at the comparison.
  const std::string settingsLost = "Ошибка записи в файл \"fwdesk.ini\"!\nПапка {station}: файл помечен только "
                                   "для чтения.\n" + std::string(kSettingsLost);
  const std::string portsLost = "Ошибка записи в файл \"firmware_port.ini\"!\nПапка {station}: файл помечен "
                                "только для чтения.\nНе сохранён выбор порта программирования для прошивок.";
  const struct {
    const char* what;
    std::vector<const char*> readOnly;
    std::string message;
  } cases[] = {
      {"settings", {kSettingsFile}, settingsLost},
      {"port choices", {kPortSettingsFile}, portsLost},
      {"both", {kSettingsFile, kPortSettingsFile}, settingsLost + "\n\n" + portsLost},
      {"neither", {}, ""},
  };
  // The counter gives each case its own station folder (close0, close1, ...), so read-only files
  // and databases do not carry over between cases.
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare("close" + std::to_string(i++));
    // StationMain needs the local database in the station folder to start.
    ASSERT_TRUE(CreateLocalDatabase(station / kLocalDatabaseName));
    WriteBytes(station / kSettingsFile, "[main]\r\nfolder=\r\n");
    WriteBytes(station / kPortSettingsFile, "[default]\r\n");
    StationMain main(station, ui);
    main.Create();
    ASSERT_TRUE(main.Start());
    Launcher launcher(ui, forms, station);
    forms.Accept(ProgrammingPort::Usb);
    // A run changes the port choice, so the close has port settings to write.
    ASSERT_EQ(launcher.Launch(Fw12()).result, Result::ProgrammerStarted);
    for (const char* file : c.readOnly) fs::permissions(station / file, fs::perms::owner_read);
    // The contents are saved before the close so the test can show that a failed write left each
    // file as it was.
    const std::string settings = ReadBytes(station / kSettingsFile);
    const std::string ports = ReadBytes(station / kPortSettingsFile);
    ui.messages.clear();
    // CloseStation returns true only when every settings file could be written.
    EXPECT_EQ(CloseStation(main, launcher, ui), c.readOnly.empty());
    // The "both" message holds "{station}" twice and Replace changes one match per call, so two
    // calls are needed; for a single placeholder the second call finds nothing and changes
    // nothing.
    EXPECT_EQ(ui.MessageTexts(),
              c.message.empty() ? std::vector<std::string>{}
                                : std::vector{Replace(Replace(c.message, "{station}", station.string()),
                                                      "{station}", station.string())});
    for (const char* file : c.readOnly) {
      EXPECT_EQ(ReadBytes(station / file), file == std::string(kSettingsFile) ? settings : ports);
      // Write access is given back once the file has been checked.
      fs::permissions(station / file, fs::perms::owner_all);
    }
    // CloseStation also closed the launcher, so its temporary files are gone.
    EXPECT_TRUE(launcher.TempFiles().empty());
  }
}

TEST_F(LauncherTest, RepeatedRunsListTheirFilesOnceAndCloseDeletesThem) {
  forms.Accept(ProgrammingPort::Usb);
  Launcher launcher(ui, forms, station);
  launcher.Launch(Fw12());
  // Waiting for the verdict means Volmar's first run has ended and its record file has been read
  // before the second launch.
  EXPECT_EQ(AwaitVerdicts(launcher).size(), 1u);
  // A different base port shows that the second run rewrote the copy.
  forms.Accept(ProgrammingPort::Usb, 7100);
  launcher.Launch(Fw12());
  CQ47FlashFile copy;
  ASSERT_TRUE(copy.ReadFile(station / "~fw12.hex"));
  EXPECT_EQ(copy.GetBasePort(), 7100);
  // Both runs used the same three names, so each is listed once, and the record name ~record1.json
  // is used again.
  EXPECT_EQ(launcher.TempFiles(),
            (std::vector<fs::path>{station / "~fw12.hex", station / "~fw12.qb2", station / "~record1.json"}));
  launcher.Close();
  EXPECT_FALSE(fs::exists(station / "~fw12.hex"));
  EXPECT_FALSE(fs::exists(station / "~fw12.qb2"));
}

TEST_F(LauncherTest, FilesThatCannotBeWrittenStopTheRunBeforeAnyStart) {
  // A folder where the file should go makes its write fail, as a station
  // folder without write access would (the tests may run as root).
  struct Case {
    const char* blocked;
    ProgrammingPort port;
    std::string message;
  } cases[] = {
      {"~fw12.hex", ProgrammingPort::Usb, "Ошибка записи в файл \"~fw12.hex\"!"},
      {"~fw12.hex", ProgrammingPort::Lpt, "Ошибка записи в файл \"~fw12.hex\"!"},
      {"~fw12.bat", ProgrammingPort::Lpt, "Ошибка записи в файл \"~fw12.bat\"!"},
      {"~fw12.qb2", ProgrammingPort::Usb, "Ошибка чтения из файла \"usb.qb2\"!"},
  };
  launchtest::InstallProbe(station / "avreal32");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.blocked) + (c.port == ProgrammingPort::Usb ? " USB" : " LPT"));
    ui.messages.clear();
    // A directory at the file's path makes writing it fail for any user, including root.
    fs::create_directory(station / c.blocked);
    forms.Accept(c.port);
    EXPECT_EQ(Run(Fw12()).result, Result::Stopped);
    EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{c.message});
    // Whatever was written is still deleted at close.
    EXPECT_FALSE(fs::exists(station / "~fw12.hex") && fs::is_regular_file(station / "~fw12.hex"));
    // The directory is empty, so remove() deletes it before the next case.
    fs::remove(station / c.blocked);
  }
  // No case reached a programmer start, and no batch ran to make a log.
  EXPECT_FALSE(Probe());
  EXPECT_FALSE(fs::exists(station / "~fw12.log"));
}

// The launcher's files, each written by a station killed at random moments:
// afterwards the file holds its earlier content or the new one whole, never
// a part. The temporary files are replaced over an earlier file of another
// length (as an earlier run of another build version leaves it); the
// programmers cannot start here, so each run writes its files and ends.
TEST_F(LauncherTest, KilledRunLeavesEachFileOldOrNewWhole) {
  launchtest::InstallProbe(station / "avreal32");
  // A volmar without execute permission cannot start. A PATH naming a missing folder leaves no
  // shell for the batch, so both ports stop after their files are written.
  fs::remove(station / "volmar");
  WriteBytes(station / "volmar", "not a program\n");
  fs::permissions(station / "volmar", fs::perms::owner_read | fs::perms::owner_write);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (scratch.Path() / "no programs").c_str(), 1);  // no shell for the batch either
  // Over 5000 bytes, so the earlier content differs in length from what the launcher writes.
  const std::string earlier = "earlier\r\n" + std::string(5000, 'e') + "\r\n";
  const struct {
    const char* file;
    ProgrammingPort port;
  } cases[] = {
      {"~fw12.hex", ProgrammingPort::Usb},
      {"~fw12.qb2", ProgrammingPort::Usb},
      {"~fw12.bat", ProgrammingPort::Lpt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    forms.Accept(c.port);
    Launcher launcher(ui, forms, station);
    // Writer 0 puts the earlier content in place and writer 1 is a launch that must stop with a
    // message. The reader returns the file's content, which must match one of the two whole.
    common::testing::ExpectKillsLeaveOneContentWhole(
        {[&](int which) {
           if (which == 0) return common::WriteFileReplacing(station / c.file, earlier);
           return launcher.Launch(Fw12()).result == Result::Stopped && ui.messages.size() > 0;
         },
         [&] { return ReadBytes(station / c.file); }});
  }
  setenv("PATH", path.c_str(), 1);

  // The port choices, written at close by two launchers that read two
  // different files.
  const auto ports = [](int builds) {
    std::string text = "[default]\r\n";
    for (int i = 0; i < builds; ++i) text += "fw" + std::to_string(i) + "=USB\r\n";
    return text;
  };
  WriteBytes(station / kPortSettingsFile, ports(2000));
  // Each launcher reads the port file when constructed, so "many" holds 2000 choices and "few"
  // holds 40.
  Launcher many(ui, forms, station);
  WriteBytes(station / kPortSettingsFile, ports(40));
  Launcher few(ui, forms, station);
  Launcher* launchers[2] = {&many, &few};
  // A run in each changes the choices its close writes.
  forms.Accept(ProgrammingPort::Usb);
  // The run adds fw12's choice to both, so each launcher's close has something to write.
  for (Launcher* launcher : launchers) launcher->Launch(Fw12());
  SCOPED_TRACE(kPortSettingsFile);
  common::testing::ExpectKillsLeaveOneContentWhole(
      {[&](int which) { return launchers[which]->Close(); },
       [&] { return ReadBytes(station / kPortSettingsFile); }});
}

TEST_F(LauncherTest, ProgrammerNamedInSettings) {
  // The [burn] volmar entry names the programmer by a path relative to the station folder.
  WriteBytes(station / "fwdesk.ini", "[burn]\r\nvolmar=tools/flasher\r\n");
  launchtest::InstallProbe(station / "tools" / "flasher");
  forms.Accept(ProgrammingPort::Usb);
  Launcher launcher(ui, forms, station);
  launcher.SetProgrammerName(
      ProgrammerNameFrom(common::IniFile::Load(station / "fwdesk.ini", common::CodePage::Cp1251)));
  EXPECT_EQ(launcher.Launch(Fw12()).result, Result::ProgrammerStarted);
  const auto probe = Probe();
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->args.at(0), (station / "tools" / "flasher").string());
  // A settings file that does not exist gives the default name "volmar".
  EXPECT_EQ(ProgrammerNameFrom(common::IniFile(station / "none.ini")), "volmar");
  launcher.Close();
}

TEST_F(LauncherTest, ProgrammerThatCannotStartIsReported) {
  fs::remove(station / "volmar");
  // Without execute permission the start fails, and the message names the programmer as
  // configured.
  WriteBytes(station / "volmar", "not a program\n");  // no execute permission
  fs::permissions(station / "volmar", fs::perms::owner_read | fs::perms::owner_write);
  forms.Accept(ProgrammingPort::Usb);
  EXPECT_EQ(Run(Fw12()).result, Result::Stopped);
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Не удалось запустить \"volmar\"!"});
}

TEST_F(LauncherTest, VolmarRunningLongerThanTheWaitIsLeftRunning) {
  // The probe sleeps 60 s, longer than the launcher waits, so Launch returns while Volmar still
  // runs.
  setenv("LAUNCH_PROBE_SLEEP_MS", "60000", 1);
  forms.Accept(ProgrammingPort::Usb);
  Launcher launcher(ui, forms, station);
  const LaunchOutcome outcome = launcher.Launch(Fw12());
  // The probe has already read its environment, so unsetting the variable keeps later starts
  // quick.
  unsetenv("LAUNCH_PROBE_SLEEP_MS");
  ASSERT_EQ(outcome.result, Result::ProgrammerStarted);
  EXPECT_FALSE(outcome.endedInWait);
  EXPECT_TRUE(Probe());
  // Signal 0 only tests that the process exists and sends nothing.
  EXPECT_EQ(kill(outcome.pid, 0), 0) << "Volmar should still be running";
  // Closing the station deletes the files under the running programmer.
  launcher.Close();
  EXPECT_FALSE(fs::exists(station / "~fw12.qb2"));
  // Once it ends it is reaped: no zombie stays behind.
  kill(outcome.pid, SIGKILL);
  EXPECT_TRUE(launchtest::WaitUntilGone(outcome.pid, 10s));
}

// --- production records ---

std::string RecordLine(volmar::RunOutcome outcome, const std::string& error = "") {
  // Builds the single JSON line a Volmar record file holds.
  volmar::ProductionRecord record;
  record.outcome = outcome;
  record.error = error;
  return volmar::ToJsonLine(record);
}

// Encodes an exit code as a POSIX wait status, with the code in bits 8 to 15 and a low byte of
// zero; for example, Exited(1) gives 256. A bare signal number such as SIGKILL (9) reads as a
// process killed by that signal.
int Exited(int status) { return status << 8; }

// What a run's end means: Volmar's exit status and its record must both say good.
// A station of one socket keeps its flow; a port set for that socket is
// named to Volmar for the run, in place of its profile's.
TEST_F(LauncherTest, OneSocketWithAPortNamesItToVolmar) {
  Launcher launcher(ui, forms, station);
  StationSockets sockets;
  // Socket 1 is given a serial port, which the launcher passes to Volmar.
  sockets.SetPort(1, "/dev/ttyUSB7");
  forms.Accept(ProgrammingPort::Usb);
  ASSERT_EQ(launcher.Launch(Fw12(), sockets).result, Result::ProgrammerStarted);
  const auto probe = Probe();
  ASSERT_TRUE(probe);
  // "-port" and its device come after -autoprogram and before the record file arguments.
  EXPECT_EQ(probe->args, (std::vector<std::string>{(station / "volmar").string(), (station / "~fw12.qb2").string(),
                                                   "-autoprogram", "-port", "/dev/ttyUSB7", "-record",
                                                   "~record1.json"}));
  launcher.Close();
}

TEST(JudgeRunTest, ExitStatusAndRecordDecideTogether) {
  const std::string good = RecordLine(volmar::RunOutcome::Good);
  const std::string failed = RecordLine(volmar::RunOutcome::Failed, "Connection error");
  struct Case {
    int waitStatus;
    std::optional<std::string> record;
    bool good;
    std::string error;
  } cases[] = {
      {Exited(0), good, true, ""},
      {Exited(1), failed, false, "Connection error"},
      {Exited(0), failed, false, "Connection error"},
      {Exited(1), good, false, "Volmar завершился с кодом 1."},
      {Exited(1), std::nullopt, false, "Volmar завершился с кодом 1, не оставив записи о программировании."},
      {SIGKILL, std::nullopt, false, "Volmar прерван сигналом 9, не оставив записи о программировании."},
      {Exited(0), std::string("{\"outcome\":"), false, "Volmar завершился с кодом 0; его запись о программировании повреждена: "},
  };
  for (const Case& c : cases) {
    // Takes the build name, the serial number (17), the wait status and Volmar's record text, if
    // any.
    const RunVerdict verdict = JudgeRun("fw12", 17, c.waitStatus, c.record);
    EXPECT_EQ(verdict.good, c.good) << c.error;
    EXPECT_EQ(verdict.serial, 17);
    // A damaged record's reason follows the fixed part.
    EXPECT_EQ(verdict.error.substr(0, c.error.size()), c.error);
    // An optional compared with a string is unequal when empty, so the no-record cases get the
    // exact check too.
    if (c.record != std::string("{\"outcome\":")) {
      EXPECT_EQ(verdict.error, c.error);
    }
  }
  EXPECT_EQ(VerdictText(JudgeRun("fw12", 17, Exited(0), good)), "Прошивка \"fw12\" запрограммирована, серийный номер 17.");
  // With no serial number the text is a failure line followed by Volmar's error.
  EXPECT_EQ(VerdictText(JudgeRun("fw12", std::nullopt, Exited(1), failed)),
            "Программирование прошивки \"fw12\" не удалось.\nConnection error");
}

// A station whose template counts serial numbers and whose database takes
// its records.
class LauncherRecordsTest : public LauncherTest {
 protected:
  // AutoIncrement=1 makes the template count serial numbers, so the launcher passes -serial to
  // Volmar.
  void SetUp() override {
    LauncherTest::SetUp();
    WriteBytes(station / "usb.qb2", Replace(templateText, "AutoIncrement=0", "AutoIncrement=1"));
    ASSERT_TRUE(CreateLocalDatabase(station / "firmware_db.dat"));
    std::string error;
    store = OpenLocalProductionStore(station / "firmware_db.dat", error);
    ASSERT_TRUE(store) << error;
    // The probe's exit and result variables are cleared here and in TearDown so no case's setting
    // reaches another test in the same process.
    unsetenv("LAUNCH_PROBE_RESULT");
    unsetenv("LAUNCH_PROBE_EXIT");
  }
  void TearDown() override {
    unsetenv("LAUNCH_PROBE_RESULT");
    unsetenv("LAUNCH_PROBE_EXIT");
  }

  std::unique_ptr<ProductionStore> store;
};

// Each device gets the next number from the database and Volmar gets it on
// its command line; each run is stored with the patched build's CRC-32, the
// parameters written and how Volmar says it ended.
TEST_F(LauncherRecordsTest, EachDeviceGetsTheNextNumberAndItsOutcomeIsStored) {
  struct Case {
    const char* exitStatus;
    std::string record;  // empty: Volmar leaves none
    bool good;
    std::string error;
  } cases[] = {
      {"0", RecordLine(volmar::RunOutcome::Good), true, ""},
      {"1", RecordLine(volmar::RunOutcome::Failed, "Connection error"), false, "Connection error"},
      {"1", "", false, "Volmar завершился с кодом 1, не оставив записи о программировании."},
  };
  Launcher launcher(ui, forms, station);
  // Verdicts are also written to this store as runs end.
  launcher.Runs().SetStore(store.get());
  forms.Accept(ProgrammingPort::Usb, 7000);
  std::vector<uint32_t> crcs;
  int64_t serial = 0;
  for (const Case& c : cases) {
    // The numbers run 1, 2, 3 from a new database; PeekSerial gives 4 after three runs.
    ++serial;
    setenv("LAUNCH_PROBE_EXIT", c.exitStatus, 1);
    // An empty result makes the probe leave no record, as the third case needs.
    setenv("LAUNCH_PROBE_RESULT", c.record.c_str(), 1);
    ASSERT_EQ(launcher.Launch(Fw12()).result, Result::ProgrammerStarted);
    // Each run's CRC-32 is taken from the patched copy as written for that run, for comparison
    // with the stored run.
    crcs.push_back(common::Crc32(ReadBytes(station / "~fw12.hex")));
    const auto probe = Probe();
    ASSERT_TRUE(probe);
    const std::string recordName = "~record1.json";  // free again once read
    EXPECT_EQ(probe->args, (std::vector<std::string>{(station / "volmar").string(), (station / "~fw12.qb2").string(),
                                                     "-autoprogram", "-serial", std::to_string(serial), "-record",
                                                     recordName}));
    // The verdict is awaited before the next launch, so the record file is read and removed first
    // and its name is free again.
    const std::vector<RunVerdict> verdicts = AwaitVerdicts(launcher);
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].good, c.good);
    EXPECT_EQ(verdicts[0].serial, serial);
    EXPECT_EQ(verdicts[0].error, c.error);
    EXPECT_FALSE(fs::exists(station / recordName)) << "read and removed";
  }
  EXPECT_TRUE(ui.messages.empty()) << ui.MessageTexts().front();

  const std::vector<ProgrammingRun> history = store->BuildHistory("Q47", "fw12");
  ASSERT_EQ(history.size(), 3u);
  for (size_t i = 0; i < history.size(); ++i) {
    // BuildHistory lists newest first, so index i from the oldest matches cases[i].
    const ProgrammingRun& run = history[history.size() - 1 - i];  // newest first
    const Case& c = cases[i];
    EXPECT_EQ(run.fields.serial, static_cast<int64_t>(i + 1));
    EXPECT_EQ(run.outcome, c.good ? RunOutcome::Good : RunOutcome::Failed);
    EXPECT_EQ(run.exitStatus, std::atoi(c.exitStatus));
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(run.volmarRecord, c.record);
    EXPECT_EQ(run.fields.buildCrc32, crcs[i]);
    EXPECT_EQ(run.fields.port, 7000);
    EXPECT_EQ(run.fields.buildName, "fw12");
  }
  // Besides good and failed, the last count is nonzero only while a run is in progress, as the
  // killed-run test shows.
  EXPECT_EQ(store->BuildCounts("Q47", "fw12"), (RunCounts{1, 2, 0}));
  EXPECT_EQ(store->PeekSerial(SerialKeyOf("Q47")), 4);
  EXPECT_TRUE(launcher.Close());
}

// The station goes on while Volmar works; a Volmar killed on the way is a
// failed device, and its number is not given again.
TEST_F(LauncherRecordsTest, VolmarKilledOnTheWayIsAFailedDevice) {
  // The probe sleeps ten minutes, so it can end only through the kill below.
  setenv("LAUNCH_PROBE_SLEEP_MS", "600000", 1);
  Launcher launcher(ui, forms, station);
  launcher.Runs().SetStore(store.get());
  forms.Accept(ProgrammingPort::Usb);
  const LaunchOutcome outcome = launcher.Launch(Fw12());
  unsetenv("LAUNCH_PROBE_SLEEP_MS");
  ASSERT_EQ(outcome.result, Result::ProgrammerStarted);
  EXPECT_FALSE(outcome.endedInWait);
  // While Volmar works the launcher reports a running run and no verdict. The store already counts
  // one run in progress, numbered 1.
  EXPECT_TRUE(launcher.Runs().Running());
  EXPECT_TRUE(launcher.Runs().Poll().empty());
  EXPECT_EQ(store->BuildCounts("Q47", "fw12"), (RunCounts{0, 0, 1}));

  kill(outcome.pid, SIGKILL);
  const std::vector<RunVerdict> verdicts = AwaitVerdicts(launcher);
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_FALSE(verdicts[0].good);
  EXPECT_EQ(verdicts[0].serial, 1);
  EXPECT_EQ(verdicts[0].error, "Volmar прерван сигналом 9, не оставив записи о программировании.");
  EXPECT_FALSE(launcher.Runs().Running());
  EXPECT_EQ(store->BuildCounts("Q47", "fw12"), (RunCounts{0, 1, 0}));
  // The next number handed out is 2, so number 1 went to the killed device and is not given again.
  EXPECT_EQ(store->AllocateSerial(SerialKeyOf("Q47"), 1), 2);
  launcher.Close();
}

// Without its records the station programs nothing: the device could not be traced.
TEST_F(LauncherRecordsTest, NoRunWithoutTheRecords) {
  Launcher launcher(ui, forms, station);
  // With no store the given reason becomes the second line of the stop message.
  launcher.Runs().SetStore(nullptr, "database is locked");
  forms.Accept(ProgrammingPort::Usb);
  EXPECT_EQ(launcher.Launch(Fw12()).result, Result::Stopped);
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{
                                   "Программирование невозможно: нет журнала производства.\ndatabase is locked"});
  // The run stops before any programmer is started.
  EXPECT_FALSE(Probe());
  launcher.Close();
}

}  // namespace
}  // namespace fwdesk
