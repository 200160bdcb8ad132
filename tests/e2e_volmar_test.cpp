// volmar run unattended, as a launcher starts it, against a boardsim process
// serving a chip on a pseudo-terminal. Everything is real: the two
// executables, the profile and project files, the terminal, log.txt and the
// chip memories boardsim writes into its state folder when the port closes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace e2e;

namespace {

constexpr int kAtmega8 = 17;    // device numbers of the catalogue
constexpr int kAtmega128 = 35;

struct Job {
  std::string chip = "ATmega8";
  int deviceNo = kAtmega8;
  std::string fault;
  bool checkSignature = true;
  bool erase = true;
  bool russian = false;
  // The Flash image: the file's text when set (else the build as Intel HEX),
  // and its name in the project when set: a path relative to the test folder,
  // "" for flash.hex there. The same for the EEPROM's name.
  std::string flashText;
  bool flashTextSet = false;
  std::string flashName;
  std::string eepromName;
  // The images lie in this folder of the test folder, and the project file
  // is written in CP1251, as the older stations write it.
  std::string imageFolder;
  bool projectInCp1251 = false;
};

// Cyrillic and ASCII UTF-8 text in CP1251.
std::string Cp1251(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    const unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
    out += static_cast<char>(code - 0x410 + 0xC0);  // А..я
  }
  return out;
}

Job WithFlashFile(std::string text) {
  Job job;
  job.flashText = std::move(text);
  job.flashTextSet = true;
  return job;
}
Job WithFlashName(std::string name) {
  Job job;
  job.flashName = std::move(name);
  return job;
}
Job WithEepromName(std::string name) {
  Job job;
  job.eepromName = std::move(name);
  return job;
}
// The build as Intel HEX with one wrong checksum.
std::string HexWithWrongChecksum(const std::vector<uint8_t>& data) {
  std::string text = IntelHex(data);
  text[text.find('\r') - 1] ^= 1;
  return text;
}

Job OnChip(std::string chip, int deviceNo) {
  Job job;
  job.chip = std::move(chip);
  job.deviceNo = deviceNo;
  return job;
}
Job WithFault(std::string fault) {
  Job job;
  job.fault = std::move(fault);
  return job;
}
// The socket holds another chip than the project names, and no erase step
// reads its signature first (an erase would select the chip it finds).
Job OtherChipWithoutErase() {
  Job job = OnChip("ATmega128", kAtmega8);
  job.erase = false;
  return job;
}
Job InRussian() {
  Job job;
  job.russian = true;
  return job;
}

class VolmarEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/volmar-e2e.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    runDir_ = dir_ / "run";
    fs::create_directories(runDir_);
    fs::create_directories(dir_ / "config" / "volmar");
  }
  void TearDown() override {
    board_.Stop();
    if (!HasFailure()) fs::remove_all(dir_);
    else std::fprintf(stderr, "files kept in %s\n", dir_.c_str());
  }

  // Writes the images, the profile and the project, serves the chip and
  // runs `volmar "PROJECT" -quietautoprogram` in the run folder.
  Result Run(const Job& job) {
    const fs::path images = job.imageFolder.empty() ? dir_ : dir_ / job.imageFolder;
    fs::create_directories(images);
    WriteFile(images / "flash.hex", job.flashTextSet ? job.flashText : IntelHex(flash_));
    WriteFile(images / "eeprom.hex", IntelHex(eeprom_));
    const std::string flashPath =
        job.flashName.empty() ? (images / "flash.hex").string() : (dir_ / job.flashName).string();
    const std::string eepromPath =
        job.eepromName.empty() ? (images / "eeprom.hex").string() : (dir_ / job.eepromName).string();
    if (!board_.Start(dir_, job.chip, job.fault)) {
      ADD_FAILURE() << "boardsim did not start: " << board_.Output();
      return {};
    }
    WriteFile(dir_ / "config" / "volmar" / "volmar.INI",
              "[Connect]\r\nCOM=1\r\nHighSpeed=2\r\n[Language]\r\nRussian=" +
                  std::string(job.russian ? "1" : "0") + "\r\n[Ports]\r\nCOM1=" +
                  board_.Link().string() + "\r\n");
    project_ = dir_ / "job one.qb2";  // a blank in the name, as launchers quote it
    const auto projectText = job.projectInCp1251 ? Cp1251 : [](const std::string& t) { return t; };
    WriteFile(project_,
              "[Files]\r\nFlash=" + projectText(flashPath) +
                  "\r\nEeprom=" + projectText(eepromPath) +
                  "\r\n[Settings]\r\nResetStrobeLength=20\r\nSPIPeriod=0\r\nCheckSign=" +
                  (job.checkSignature ? "1" : "0") +
                  "\r\n[AutoProgram]\r\nAutoErase=" + (job.erase ? "1" : "0") +
                  "\r\nAutoFlashProgram=1\r\n"
                  "AutoFlashVerify=1\r\nAutoEepromProgram=1\r\nAutoEepromVerify=1\r\n"
                  "AutoIncrement=1\r\nAutoIncAddress=3\r\n[Device]\r\nDeviceNo=" +
                  std::to_string(job.deviceNo) + "\r\n");
    const pid_t pid = Spawn({VOLMAR_EXECUTABLE, project_.string(), "-quietautoprogram"},
                            runDir_, dir_ / "volmar.out",
                            {"XDG_CONFIG_HOME=" + (dir_ / "config").string()});
    Result result;
    result.exitStatus = WaitOrKill(pid, 240s);
    result.console = ReadFile(dir_ / "volmar.out");
    board_.Stop();
    return result;
  }

  std::string Log() const { return ReadFile(runDir_ / "log.txt"); }

  fs::path dir_, runDir_, project_;
  BoardProcess board_;
  // A program that ends inside a Flash page, and an EEPROM block whose
  // serial number 00 00 12 FF sits at addresses 0..3.
  std::vector<uint8_t> flash_ = TestImage(6000, 47);
  std::vector<uint8_t> eeprom_ = {0x00, 0x00, 0x12, 0xFF, 'Q', '4', '7', ' ',
                                  'S', 'N', 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
};

TEST_F(VolmarEndToEnd, QuietRunProgramsTheChipAndLogsSuccess) {
  const Result r = Run({});
  EXPECT_EQ(r.exitStatus, 0) << r.console;
  EXPECT_EQ(Log(), "Volmar started in quietautoprogram mode.\r\nAUTOPROGRAM: OK\r\n");
  EXPECT_NE(r.console.find("Autoprogram: DONE (6000 Flash and 17 Eeprom bytes programmed)"),
            std::string::npos)
      << r.console;

  const std::vector<uint8_t> flash = board_.Flash();
  ASSERT_EQ(flash.size(), 8192u);
  EXPECT_TRUE(std::equal(flash_.begin(), flash_.end(), flash.begin()));
  EXPECT_TRUE(std::all_of(flash.begin() + 6000, flash.end(), [](uint8_t b) { return b == 0xFF; }))
      << "the erase left bytes behind the image";
  const std::vector<uint8_t> eeprom = board_.Eeprom();
  ASSERT_EQ(eeprom.size(), 512u);
  // The chip takes the serial number as the file holds it; the count-up
  // after programming stays in the run's buffer.
  EXPECT_TRUE(std::equal(eeprom_.begin(), eeprom_.end(), eeprom.begin()));
  EXPECT_TRUE(std::all_of(eeprom.begin() + 17, eeprom.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(ReadFile(dir_ / "eeprom.hex"), IntelHex(eeprom_)) << "the run saved the image file";
}

TEST_F(VolmarEndToEnd, LargeChipTakesAFullSixtyFourKilobyteBuild) {
  flash_ = TestImage(65536 + 1000, 128);  // crosses the 64 KiB segment of the HEX file
  const Result r = Run(OnChip("ATmega128", kAtmega128));
  EXPECT_EQ(r.exitStatus, 0) << r.console;
  EXPECT_EQ(Log(), "Volmar started in quietautoprogram mode.\r\nAUTOPROGRAM: OK\r\n");
  const std::vector<uint8_t> flash = board_.Flash();
  ASSERT_EQ(flash.size(), 131072u);
  EXPECT_TRUE(std::equal(flash_.begin(), flash_.end(), flash.begin()));
}

// A project file from an older station, in CP1251, naming images in a
// Cyrillic folder.
TEST_F(VolmarEndToEnd, ProjectInCp1251FindsItsCyrillicFolder) {
  Job job;
  job.imageFolder = "прошивки навигатора";
  job.projectInCp1251 = true;
  const Result r = Run(job);
  EXPECT_EQ(r.exitStatus, 0) << r.console;
  EXPECT_EQ(Log(), "Volmar started in quietautoprogram mode.\r\nAUTOPROGRAM: OK\r\n");
  const std::vector<uint8_t> flash = board_.Flash();
  ASSERT_EQ(flash.size(), 8192u);
  EXPECT_TRUE(std::equal(flash_.begin(), flash_.end(), flash.begin()));
}

TEST_F(VolmarEndToEnd, RussianRunLogsSuccessInWindows1251) {
  const Result r = Run(InRussian());
  EXPECT_EQ(r.exitStatus, 0) << r.console;
  // "Автопрограммирование: ЗАВЕРШЕНО УСПЕШНО" in Windows-1251.
  const std::string ok =
      "\xC0\xE2\xF2\xEE\xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE8\xF0\xEE\xE2\xE0\xED\xE8\xE5: "
      "\xC7\xC0\xC2\xC5\xD0\xD8\xC5\xCD\xCE \xD3\xD1\xCF\xC5\xD8\xCD\xCE";
  EXPECT_EQ(Log(), "Volmar started in quietautoprogram mode.\r\n" + ok + "\r\n");
}

// Runs that fail before the Flash is programmed: exit status 1, nothing but
// the start line added to a log that already holds an earlier run, and the
// chip's Flash left erased.
struct FailingCase {
  const char* name;
  Job job;
  const char* consoleText;  // what the run says about it
};

void PrintTo(const FailingCase& c, std::ostream* out) { *out << c.name; }

class VolmarFailingRun : public VolmarEndToEnd,
                         public ::testing::WithParamInterface<FailingCase> {};

TEST_P(VolmarFailingRun, ExitsWithOneAndLogsOnlyTheStart) {
  const std::string earlier = "Volmar started in quietautoprogram mode.\r\nAUTOPROGRAM: OK\r\n";
  WriteFile(runDir_ / "log.txt", earlier);
  const Result r = Run(GetParam().job);
  EXPECT_EQ(r.exitStatus, 1) << r.console;
  EXPECT_EQ(Log(), earlier + "Volmar started in quietautoprogram mode.\r\n");
  EXPECT_NE(r.console.find(GetParam().consoleText), std::string::npos) << r.console;
  EXPECT_EQ(r.console.find("Autoprogram: DONE"), std::string::npos) << r.console;
  const std::vector<uint8_t> flash = board_.Flash();
  EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; }))
      << "Flash was written although the run failed before programming it";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VolmarFailingRun,
    ::testing::Values(
        // No board answers on the port.
        FailingCase{"SilentBoard", WithFault("silent"), "Autoprogram: ERROR erasing device"},
        // The socket holds an ATmega128 while the project names an ATmega8:
        // the signature question before programming gets its safe answer, No.
        FailingCase{"OtherChipInTheSocket", OtherChipWithoutErase(),
                    "Autoprogram: ERROR programming Flash"},
        // The erase reads the ATmega16's signature and selects it; the check
        // before programming still compares with the project's ATmega8.
        FailingCase{"OtherChipInTheSocketAfterTheErase", OnChip("ATmega16/16A", kAtmega8),
                    "Do you still want to program it? -> No"},
        // Nobody can answer the checksum question: the run fails, and the
        // HEX text is never programmed as bytes.
        FailingCase{"WrongChecksumInTheBuild", WithFlashFile(HexWithWrongChecksum(TestImage(6000, 47))),
                    "Autoprogram: ERROR reloading Flash"},
        FailingCase{"BuildCutShort", WithFlashFile(IntelHex(TestImage(6000, 47)).substr(0, 9000)),
                    "Cannot load file"},
        FailingCase{"BuildWithoutEndRecord",
                    WithFlashFile(IntelHex(TestImage(6000, 47)).substr(0, 16875)), "Cannot load file"},
        FailingCase{"BuildMissing", WithFlashName("gone.hex"), "Autoprogram: ERROR reloading Flash"},
        FailingCase{"BuildIsAFolder", WithFlashName("chip"), "Autoprogram: ERROR reloading Flash"},
        FailingCase{"BuildIsEmpty", WithFlashFile(""), "Autoprogram: ERROR reloading Flash"},
        FailingCase{"BuildNameLongerThanAProjectKeeps", WithFlashName(std::string(260, 'x') + ".hex"),
                    "Autoprogram: ERROR reloading Flash"},
        // Without its serial number the chip must not be reported done.
        FailingCase{"EepromImageMissing", WithEepromName("serial.hex"),
                    "Autoprogram: ERROR reloading Eeprom"}),
    [](const ::testing::TestParamInfo<FailingCase>& param) { return std::string(param.param.name); });

}  // namespace
