// The station's sockets without a window: reading and writing [sockets] of
// "fwdesk.ini", the count brought into range, the problems the settings form
// reports, and the station keeping the sockets over a start and a save.
#include "fwdesk/station/station_sockets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/ini_file.h"
#include "common/text.h"
#include "fwdesk/station/station_main.h"
#include "fwdesk/station/testing/scripted_station_ui.h"
#include "fwdesk/station/tests/test_station.h"

namespace fwdesk {
namespace {

namespace fs = std::filesystem;
using stationtest::ReadBytes;
using stationtest::Station;

// Sockets from a count and the ports of the first sockets.
StationSockets Sockets(int count, const std::vector<std::string>& ports) {
  StationSockets sockets;
  sockets.count = count;
  for (std::size_t i = 0; i < ports.size(); ++i) sockets.ports[i] = ports[i];
  return sockets;
}

struct ReadCase {
  const char* name;
  std::string settings;  // UTF-8, stored as CP1251; "-" for no file
  int count;
  std::vector<std::string> ports;
};

class ReadSocketsTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadSocketsTest, FileGivesCountAndPorts) {
  const ReadCase& c = GetParam();
  Station station(0);
  if (c.settings != "-") station.WriteSettings(c.settings);
  const auto settings = common::IniFile::Load(station.Settings(), common::CodePage::Cp1251);
  EXPECT_EQ(ReadSockets(settings), Sockets(c.count, c.ports));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSocketsTest,
    ::testing::Values(
        // Every station set up before sockets: one socket on Volmar's own port.
        ReadCase{"NoFile", "-", 1, {}},
        ReadCase{"NoSection", "[main]\r\nfolder=/builds\r\n[burn]\r\nvolmar=volmar\r\n", 1, {}},
        ReadCase{"ThreeSockets",
                 "[sockets]\r\ncount=3\r\nport1=/dev/ttyUSB0\r\nport2= 7 \r\nport3=\"/dev/ttyACM1\"\r\n", 3,
                 {"/dev/ttyUSB0", "7", "/dev/ttyACM1"}},
        // Ports beyond the count are read all the same, and a gap stays a gap.
        ReadCase{"PortsBeyondTheCount", "[Sockets]\nCOUNT=1\nport1=2\nport4=/dev/ttyS3\n", 1,
                 {"2", "", "", "/dev/ttyS3"}},
        ReadCase{"CountZero", "[sockets]\ncount=0\n", 1, {}},
        ReadCase{"CountNegative", "[sockets]\ncount=-4\n", 1, {}},
        ReadCase{"CountAboveEight", "[sockets]\ncount=12\n", 8, {}},
        ReadCase{"CountWithoutDigits", "[sockets]\ncount=четыре\n", 1, {}},
        ReadCase{"CountEmpty", "[sockets]\ncount=\n", 1, {}},
        ReadCase{"CountWithTrailingText", "[sockets]\ncount=5 шт.\n", 5, {}}),
    [](const auto& param) { return std::string(param.param.name); });

// Eight sockets, COM numbers and paths (one with Cyrillic letters, stored in
// CP1251), read back as they were written.
TEST(WriteSockets, EightSocketsComeBackAsWritten) {
  Station station(0);
  StationSockets sockets = Sockets(8, {"1", "/dev/ttyUSB0", "12", "/dev/serial/by-id/usb-Стенд_2-if00",
                                       "/dev/ttyUSB3", "255", "/dev/ttyACM0", "3"});
  common::IniFile settings(station.Settings(), common::CodePage::Cp1251);
  WriteSockets(sockets, settings);
  ASSERT_TRUE(settings.Save());
  EXPECT_NE(ReadBytes(station.Settings()).find(common::Utf8ToCp1251("port4=/dev/serial/by-id/usb-Стенд_2-if00")),
            std::string::npos);
  EXPECT_EQ(ReadSockets(common::IniFile::Load(station.Settings(), common::CodePage::Cp1251)), sockets);
}

// A write changes [sockets] only: the other sections, comments, blank lines
// and unknown keys stay byte for byte; a port no longer set loses its key.
TEST(WriteSockets, OnlyTheSocketsChange) {
  Station station(0);
  const std::string before =
      "; station 4, line 2\r\n"
      "[main]\r\nfolder=/builds\r\npro=0\r\n"
      "\r\n"
      "[sockets]\r\ncount=5\r\nport1=3\r\nnote=стенд у окна\r\nport5=/dev/ttyUSB4\r\n"
      "\r\n"
      "[burn]\r\nvolmar=tools/volmar\r\n";
  station.WriteSettings(before);
  auto settings = common::IniFile::Load(station.Settings(), common::CodePage::Cp1251);
  WriteSockets(Sockets(2, {"4", "/dev/ttyUSB1"}), settings);
  ASSERT_TRUE(settings.Save());
  EXPECT_EQ(common::Cp1251ToUtf8(ReadBytes(station.Settings())),
            "; station 4, line 2\r\n"
            "[main]\r\nfolder=/builds\r\npro=0\r\n"
            "\r\n"
            "[sockets]\r\ncount=2\r\nport1=4\r\nnote=стенд у окна\r\nport2=/dev/ttyUSB1\r\n"
            "\r\n"
            "[burn]\r\nvolmar=tools/volmar\r\n");
}

struct ProblemCase {
  const char* name;
  int count;
  std::vector<std::string> ports;
  std::string problem;  // empty: none
};

class SocketsProblemTest : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(SocketsProblemTest, FirstProblemNamesTheSocket) {
  const ProblemCase& c = GetParam();
  const auto issue = SocketsProblem(Sockets(c.count, c.ports));
  EXPECT_EQ(issue ? issue->text : std::string(), c.problem);
  // The socket the form puts the cursor in is the one the text names.
  if (issue) {
    EXPECT_TRUE(c.problem.starts_with("Гнездо " + std::to_string(issue->socket) + ":"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SocketsProblemTest,
    ::testing::Values(
        ProblemCase{"OneSocketWithoutPort", 1, {}, ""},
        ProblemCase{"OneSocketOnAPath", 1, {"/dev/ttyUSB0"}, ""},
        ProblemCase{"EightDistinctPorts", 8,
                    {"1", "2", "255", "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0", "/dev/serial/by-id/a", "9"},
                    ""},
        // Sockets beyond the count are not in use, whatever they hold.
        ProblemCase{"UnusedSocketsIgnored", 2, {"1", "2", "1", "", "COM3"}, ""},
        ProblemCase{"UsedSocketWithoutPort", 3, {"1", "", "3"},
                    "Гнездо 2: не указан порт платы программатора."},
        ProblemCase{"FirstProblemOnly", 3, {"1", "", "нет"}, "Гнездо 2: не указан порт платы программатора."},
        ProblemCase{"SameComNumber", 3, {"4", "/dev/ttyUSB0", "4"},
                    "Гнездо 3: порт \"4\" уже указан для гнезда 1."},
        ProblemCase{"SameComNumberWrittenApart", 2, {"07", "7"}, "Гнездо 2: порт \"7\" уже указан для гнезда 1."},
        ProblemCase{"SamePath", 4, {"1", "/dev/ttyUSB0", "2", "/dev/ttyUSB0"},
                    "Гнездо 4: порт \"/dev/ttyUSB0\" уже указан для гнезда 2."},
        ProblemCase{"SamePathWrittenApart", 2, {"/dev/ttyUSB0", "/dev//./ttyUSB0"},
                    "Гнездо 2: порт \"/dev//./ttyUSB0\" уже указан для гнезда 1."},
        ProblemCase{"ComNamedAsOnWindows", 1, {"COM3"},
                    "Гнездо 1: \"COM3\" — не номер COM-порта (от 1 до 255) и не путь к устройству "
                    "(например, /dev/ttyUSB0)."},
        ProblemCase{"ComNumberZero", 2, {"1", "0"},
                    "Гнездо 2: \"0\" — не номер COM-порта (от 1 до 255) и не путь к устройству "
                    "(например, /dev/ttyUSB0)."},
        ProblemCase{"ComNumberTooHigh", 2, {"256", "1"},
                    "Гнездо 1: \"256\" — не номер COM-порта (от 1 до 255) и не путь к устройству "
                    "(например, /dev/ttyUSB0)."},
        ProblemCase{"RelativePath", 2, {"1", "ttyUSB0"},
                    "Гнездо 2: \"ttyUSB0\" — не номер COM-порта (от 1 до 255) и не путь к устройству "
                    "(например, /dev/ttyUSB0)."},
        // Volmar gets its options split at blanks.
        ProblemCase{"PathWithBlank", 2, {"1", "/dev/my board"},
                    "Гнездо 2: в пути к устройству \"/dev/my board\" не должно быть пробелов."}),
    [](const auto& param) { return std::string(param.param.name); });

// A link names the device it points at: two sockets on one board through a
// by-id link and the device itself are the same port.
TEST(SocketsProblem, LinkAndItsTargetAreOnePort) {
  Station station(0);
  const fs::path device = station.Path() / "ttyUSB0";
  std::ofstream(device) << "";
  fs::create_symlink(device, station.Path() / "usb-board-if00");
  const StationSockets sockets = Sockets(2, {device.string(), (station.Path() / "usb-board-if00").string()});
  EXPECT_TRUE(SameBoardPort(sockets.ports[0], sockets.ports[1]));
  const auto issue = SocketsProblem(sockets);
  ASSERT_TRUE(issue);
  EXPECT_EQ(issue->text, "Гнездо 2: порт \"" + sockets.ports[1] + "\" уже указан для гнезда 1.");
  EXPECT_FALSE(SameBoardPort(device.string(), (station.Path() / "ttyUSB1").string()));
}

// The station reads its sockets at start and writes them when the form is
// accepted; the close that writes [main] keeps them.
TEST(StationSocketsSettings, StartReadsAndAcceptWritesAtOnce) {
  Station station(0);
  station.WriteSettings("[main]\r\npro=1\r\n[sockets]\r\ncount=2\r\nport1=1\r\nport2=2\r\n");
  testing::ScriptedStationUi ui;
  StationMain main(station.Path(), ui);
  main.Create();
  ASSERT_TRUE(main.Start());
  EXPECT_EQ(main.Sockets(), Sockets(2, {"1", "2"}));

  const StationSockets chosen = Sockets(3, {"/dev/ttyUSB0", "/dev/ttyUSB1", "5"});
  std::string unsaved;
  ASSERT_TRUE(main.SetSockets(chosen, &unsaved)) << unsaved;
  EXPECT_EQ(main.Sockets(), chosen);
  EXPECT_EQ(ReadSockets(common::IniFile::Load(station.Settings(), common::CodePage::Cp1251)), chosen);
  ASSERT_TRUE(main.Close());
  const auto closed = common::IniFile::Load(station.Settings(), common::CodePage::Cp1251);
  EXPECT_EQ(ReadSockets(closed), chosen);
  EXPECT_TRUE(closed.HasKey("main", "folder"));
  EXPECT_TRUE(ui.messages.empty());
}

// A settings file marked read-only: nothing is written, the message says
// which file and what was lost, and the station keeps the sockets until it closes.
TEST(StationSocketsSettings, ReadOnlyFileKeepsItsBytes) {
  Station station(0);
  station.WriteSettings("[main]\r\npro=1\r\n");
  testing::ScriptedStationUi ui;
  StationMain main(station.Path(), ui);
  main.Create();
  ASSERT_TRUE(main.Start());
  const std::string before = ReadBytes(station.Settings());
  fs::permissions(station.Settings(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const StationSockets chosen = Sockets(2, {"1", "2"});
  std::string unsaved;
  EXPECT_FALSE(main.SetSockets(chosen, &unsaved));
  EXPECT_TRUE(unsaved.starts_with("Ошибка записи в файл \"fwdesk.ini\"!\n")) << unsaved;
  EXPECT_TRUE(unsaved.ends_with(kSocketsLost)) << unsaved;
  EXPECT_EQ(ReadBytes(station.Settings()), before);
  EXPECT_EQ(main.Sockets(), chosen);
}

}  // namespace
}  // namespace fwdesk
