// The serial-device listing on a tree of symbolic links to real pseudo-terminals,
// the permission text, and the [Ports] assignment the link then follows.
#include "volmar/link/port_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/ini_file.h"
#include "volmar/link/port_names.h"
#include "volmar/link/tests/pty_pair.h"

namespace volmar {
namespace {
namespace fs = std::filesystem;

class PortListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("port_list_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "dev/serial/by-id");
    ASSERT_TRUE(usb_.Ok() && acm_.Ok() && loose_.Ok());
  }
  void TearDown() override { fs::remove_all(root_); }

  // A tty node in dev/ that is a link to a real terminal, with the sysfs tree a
  // USB adapter gives it (the interface folder between node and USB device).
  void AddNode(const std::string& name, const std::string& pty, const std::string& manufacturer,
               const std::string& product) {
    fs::create_symlink(pty, root_ / "dev" / name);
    if (product.empty()) return;
    const fs::path usb = root_ / "sys/devices/usb1/1-1";
    const fs::path port = usb / ("1-1:1.0/" + name);
    fs::create_directories(port);
    std::ofstream(usb / "product") << product << "\n";
    if (!manufacturer.empty()) std::ofstream(usb / "manufacturer") << manufacturer << "\n";
    fs::create_directories(root_ / "sys/class/tty" / name);
    fs::create_symlink(port, root_ / "sys/class/tty" / name / "device");
  }

  fs::path root_;
  testing::PtyPair usb_, acm_, loose_;
};

TEST_F(PortListTest, ListsStableNamesFirstThenNodesNoStableNameLeadsTo) {
  AddNode("ttyUSB0", usb_.SlavePath(), "FTDI", "FT232R USB UART");
  AddNode("ttyACM0", acm_.SlavePath(), "", "");
  fs::create_symlink(loose_.SlavePath(), root_ / "dev/ttyS4");  // not a USB node: not listed
  fs::create_symlink("../../ttyUSB0", root_ / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9X1-if00-port0");

  const auto devices = ListSerialDevices(root_);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].path, (root_ / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9X1-if00-port0").string());
  EXPECT_EQ(devices[0].name, "ttyUSB0");
  EXPECT_EQ(devices[0].description, "FTDI FT232R USB UART");  // from the USB device
  EXPECT_EQ(devices[1].path, (root_ / "dev/ttyACM0").string());
  EXPECT_EQ(devices[1].description, "");  // the system says nothing about it
}

// Besides the USB adapters: ports with a UART behind them, Bluetooth serial
// ports and the pseudo-terminals this user may open (a simulated board
// serves one); not the ttyS nodes the kernel makes without hardware, not the
// terminal multiplexer, not a terminal closed to the user.
TEST_F(PortListTest, ListsUartsBluetoothPortsAndTheUsersPseudoTerminals) {
  AddNode("ttyUSB0", usb_.SlavePath(), "FTDI", "FT232R USB UART");
  const struct {
    const char* name;
    const char* type;  // sys/class/tty/<name>/type; nullptr: none
  } uarts[] = {{"ttyS0", "4"}, {"ttyS1", "0"}, {"ttyS10", "4"}, {"ttyS2", nullptr}};
  for (const auto& u : uarts) {
    fs::create_symlink(loose_.SlavePath(), root_ / "dev" / u.name);
    if (u.type == nullptr) continue;
    fs::create_directories(root_ / "sys/class/tty" / u.name);
    std::ofstream(root_ / "sys/class/tty" / u.name / "type") << u.type << "\n";
  }
  fs::create_symlink(acm_.SlavePath(), root_ / "dev/rfcomm0");
  fs::create_directories(root_ / "dev/pts");
  fs::create_symlink(usb_.SlavePath(), root_ / "dev/pts/12");
  fs::create_symlink(acm_.SlavePath(), root_ / "dev/pts/3");
  fs::create_symlink("/dev/ptmx", root_ / "dev/pts/ptmx");

  std::vector<std::string> listed;
  for (const SerialDevice& d : ListSerialDevices(root_, Identity{0, {0}})) {
    listed.push_back(d.path.substr(root_.string().size()) + " " + d.description);
  }
  const std::vector<std::string> expected = {
      "/dev/rfcomm0 ",         "/dev/ttyUSB0 FTDI FT232R USB UART", "/dev/ttyS0 serial port",
      "/dev/ttyS10 serial port", "/dev/pts/3 pseudo-terminal",        "/dev/pts/12 pseudo-terminal"};
  EXPECT_EQ(listed, expected);

  // The terminals are root's, mode 620: closed to another user.
  for (const SerialDevice& d : ListSerialDevices(root_, Identity{1000, {1000}})) {
    EXPECT_EQ(d.path.find("/dev/pts/"), std::string::npos) << d.path;
  }
}

TEST_F(PortListTest, ATypedPathTakesTheNumberPortsGivesItElseAFreeOne) {
  const fs::path profile = root_ / "volmar.INI";
  ASSERT_TRUE(AssignPortPath(profile, 1, usb_.SlavePath()));
  ASSERT_TRUE(AssignPortPath(profile, 3, "/tmp/board"));
  fs::create_directories(root_ / "sys/class/tty/ttyS1");
  std::ofstream(root_ / "sys/class/tty/ttyS1/type") << "4\n";  // COM2 is a real port
  EXPECT_EQ(ComNumberOfPath(profile, "/tmp/board"), 3);
  EXPECT_EQ(ComNumberOfPath(profile, "/tmp/./board"), 3);
  EXPECT_EQ(ComNumberOfPath(profile, acm_.SlavePath()), 0);
  EXPECT_EQ(FreeComNumber(profile, root_), 4);
  EXPECT_TRUE(IsSerialDevicePath(usb_.SlavePath()));
  EXPECT_FALSE(IsSerialDevicePath((root_ / "volmar.INI").string()));
  EXPECT_FALSE(IsSerialDevicePath((root_ / "absent").string()));
}

TEST_F(PortListTest, StableNameWithoutSysfsIsDescribedByItsOwnName) {
  AddNode("ttyACM3", acm_.SlavePath(), "", "");
  fs::create_symlink("../../ttyACM3", root_ / "dev/serial/by-id/usb-Arduino_Uno_7543-if00");
  const auto devices = ListSerialDevices(root_);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].description, "Arduino Uno 7543");
}

TEST_F(PortListTest, EmptyTreeListsNothing) {
  EXPECT_TRUE(ListSerialDevices(root_ / "missing").empty());
}

TEST_F(PortListTest, PermissionTextNamesTheDeviceAndItsGroup) {
  const fs::path port = root_ / "dev/ttyUSB9";
  std::ofstream(port).put('\0');
  ASSERT_EQ(::chown(port.c_str(), 4321, 20), 0);  // group 20 is "dialout" on Debian
  ASSERT_EQ(::chmod(port.c_str(), 0600), 0);
  const Identity stranger{1000, {1000, 20}};
  const std::string text = PortPermissionProblem(port.string(), stranger);
  EXPECT_NE(text.find(port.string()), std::string::npos) << text;
  EXPECT_NE(text.find("\"dialout\""), std::string::npos) << text;

  ASSERT_EQ(::chmod(port.c_str(), 0660), 0);  // the group may, and the user is in it
  EXPECT_EQ(PortPermissionProblem(port.string(), stranger), "");
  EXPECT_NE(PortPermissionProblem(port.string(), Identity{1000, {1000}}), "");
  EXPECT_EQ(PortPermissionProblem(port.string(), Identity{0, {0}}), "");
  EXPECT_EQ(PortPermissionProblem((root_ / "absent").string(), stranger), "");
}

TEST_F(PortListTest, AssignedPathIsTheOneTheLinkOpens) {
  const fs::path profile = root_ / "config/volmar/volmar.INI";
  ASSERT_TRUE(AssignPortPath(profile, 3, usb_.SlavePath()));
  EXPECT_EQ(common::ProfileReadString(profile, "Ports", "COM3", ""), usb_.SlavePath());

  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  EXPECT_EQ(PortPath(3), usb_.SlavePath());
  EXPECT_EQ(PortPath(4), "/dev/ttyS3");
  if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace volmar
