// The serial channel against a pseudo-terminal driven by the test.
#include "volmar/link/serial_link.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <termios.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "volmar/core/delay.h"
#include "volmar/link/link_texts.h"
#include "volmar/link/port_names.h"
#include "volmar/link/tests/pty_pair.h"

namespace volmar {
namespace {

using namespace std::chrono_literals;
using testing::PtyPair;

// Each test gets a fresh pseudo-terminal pair, installs `delay` as the current delay, and maps
// port number 1 to the pty's slave. `Open(0, …)` then reaches the pty, because `Open` takes a
// zero-based index that names port index + 1.
class SerialLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.Ok());
    // `SetCurrentDelay` returns the delay it replaces, and `TearDown` puts it back so later tests
    // see the usual timing.
    previous = SetCurrentDelay(&delay);
    SetPortPathOverride(1, pty.SlavePath());
  }
  // Undoes `SetUp` so the next test starts with no port overrides and with the previous delay.
  void TearDown() override {
    link.Close();
    ClearPortPathOverrides();
    SetCurrentDelay(previous);
  }

  // Read time-outs of 500 ms instead of 2.8 s.
  ScaledDelay delay{0.01, 500ms};
  // The delay that was current before `SetUp`, restored in `TearDown`.
  Delay* previous = nullptr;
  // Declared before `link`, so `link` is destroyed first and lets go of the slave while the pty
  // pair still exists.
  PtyPair pty;
  SerialLink link;
};

// `SendByte` and `SendBlock` must put their bytes on the line in call order: 1 + 4 bytes, read
// back as 5 from the master side.
TEST_F(SerialLinkTest, SendsAndReceivesBytesInOrder) {
  ASSERT_TRUE(link.Open(0, 19200));
  EXPECT_TRUE(link.Connected());
  EXPECT_EQ(link.PortIndex(), 0);

  EXPECT_TRUE(link.SendByte(0x25));
  const uint8_t block[] = {0x23, 0x01, 0x80, 0x00};
  EXPECT_TRUE(link.SendBlock(block, 4));
  EXPECT_EQ(pty.Read(5), (std::vector<uint8_t>{0x25, 0x23, 0x01, 0x80, 0x00}));

  // 0xFF and 0x0D arrive unchanged (raw line: no CR/LF mapping, no XON/XOFF).
  pty.Write({0xFF, 0x0D, 0x11, 0x13, 0x0A});
  // `ReceiveByte` returns an int with -1 for failure, so 0xFF must come back as 255 and never look
  // like an error.
  EXPECT_EQ(link.ReceiveByte(), 0xFF);
  // `Receive` returns a pointer to `n` bytes in the link's own buffer, or nullptr.
  const uint8_t* rest = link.Receive(4);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(rest, rest + 4), (std::vector<uint8_t>{0x0D, 0x11, 0x13, 0x0A}));
}

// One `SerialLink` is reopened at each rate, which also relies on `Open` closing the previous
// device.
TEST_F(SerialLinkTest, AppliesRawEightNOneAtTheGivenRate) {
  struct Case {
    int rate;
    speed_t speed;
  };
  for (const Case c : {Case{19200, B19200}, Case{115200, B115200}, Case{921600, B921600}}) {
    SCOPED_TRACE(c.rate);
    ASSERT_TRUE(link.Open(0, c.rate));
    EXPECT_EQ(link.BaudRate(), c.rate);
    // Checks 8 data bits, no parity, one stop bit, no hardware or software flow control, no CR/NL
    // mapping or bit stripping, no canonical mode, echo or signals, and no output processing.
    const termios tio = pty.Settings();
    EXPECT_EQ(cfgetospeed(&tio), c.speed);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  }
}

// An empty override removes port 1's mapping. The open can then succeed only through the name of
// port 10, not through port 1.
TEST_F(SerialLinkTest, TwoDigitPortNumbersOpenTheirOwnDevice) {
  // Index 9 is COM10.
  SetPortPathOverride(1, "");
  SetPortPathOverride(10, pty.SlavePath());
  ASSERT_TRUE(link.Open(9, 19200));
  EXPECT_EQ(link.DevicePath(), pty.SlavePath());
  link.SendByte(0x40);
  EXPECT_EQ(pty.Read(1), std::vector<uint8_t>{0x40});
}

// Index 1 names a missing path, index 2 a regular file, and index 3 a pty already held by
// `holder`. Each failed open must also close the channel that was open before it.
TEST_F(SerialLinkTest, OpenFailsAndLeavesTheChannelClosed) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("volmar_link_open_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto regular = dir / "not_a_terminal";
  std::ofstream(regular) << "x";

  PtyPair held;
  ASSERT_TRUE(held.Ok());
  SerialLink holder;
  SetPortPathOverride(2, (dir / "missing").string());
  SetPortPathOverride(3, regular.string());
  SetPortPathOverride(4, held.SlavePath());
  // `holder` takes port 4 exclusively, so the open through index 3 meets a device in use.
  ASSERT_TRUE(holder.Open(3, 19200));  // another program holds COM4

  for (int index : {1, 2, 3}) {
    SCOPED_TRACE(index);
    ASSERT_TRUE(link.Open(0, 19200));  // a good open first: a failed one must close it
    EXPECT_FALSE(link.Open(index, 19200));
    EXPECT_FALSE(link.Connected());
    EXPECT_FALSE(link.SendByte(0x25));
    EXPECT_EQ(link.ReceiveByte(), -1);
  }
  // The holder still works.
  EXPECT_TRUE(holder.SendByte(0x1B));
  // The failed opens of the same device must not disturb the holder's descriptor.
  EXPECT_EQ(held.Read(1), std::vector<uint8_t>{0x1B});
  holder.Close();
  std::filesystem::remove_all(dir);
}

// A failed open names the device and why it failed, in words the operator
// can act on.
TEST_F(SerialLinkTest, FailedOpenSaysWhichDeviceAndWhy) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("volmar_link_why_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string missing = (dir / "missing").string();
  const std::string regular = (dir / "not_a_terminal").string();
  std::ofstream(regular) << "x";
  PtyPair held;
  ASSERT_TRUE(held.Ok());
  SerialLink holder;
  SetPortPathOverride(2, missing);
  SetPortPathOverride(3, regular);
  SetPortPathOverride(4, held.SlavePath());
  ASSERT_TRUE(holder.Open(3, 19200));  // another program holds COM4
  using Failure = SerialLink::OpenFailure;
  struct Case {
    int index;
    Failure failure;
    std::string text;
  };
  // Each failing index maps to the kind of failure `LastOpenFailure` reports and the text
  // `PortFailureText` builds from it.
  const Case cases[] = {
      {1, Failure::NoDevice,
       "Device " + missing + " does not exist: the board is unplugged, or the port names another device."},
      {2, Failure::Other, regular + ": not a terminal"},
      {3, Failure::InUse, held.SlavePath() + " is in use by another program."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_FALSE(link.Open(c.index, 19200));
    EXPECT_EQ(link.LastOpenFailure(), c.failure);
    EXPECT_EQ(link_texts::PortFailureText(link), c.text);
  }
  // A successful open resets the last failure to `None` and the text to empty.
  ASSERT_TRUE(link.Open(0, 19200));
  EXPECT_EQ(link.LastOpenFailure(), Failure::None);
  EXPECT_EQ(link_texts::PortFailureText(link), "");
  holder.Close();
  std::filesystem::remove_all(dir);
}

// A user who may not open the device is told the group that owns it. The
// open runs as an unprivileged user in a child process (root opens anything).
TEST_F(SerialLinkTest, PermissionFailureNamesTheGroupThatOwnsTheDevice) {
  // Changing to another user needs root, and as root the open itself would succeed.
  if (::geteuid() != 0) GTEST_SKIP() << "the open must run as another user, which needs root";
  // The group name must appear in the message, so a group that exists on this system is used.
  const group* owner = ::getgrnam("dialout");
  if (owner == nullptr) owner = ::getgrnam("tty");
  ASSERT_NE(owner, nullptr);
  const std::string groupName = owner->gr_name;
  // Owner root and mode 0660 allow only root and members of the group to open the slave.
  ASSERT_EQ(::chown(pty.SlavePath().c_str(), 0, owner->gr_gid), 0);
  ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0660), 0);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // The child's gtest checks cannot reach the parent, so the child sends the failure number and
  // text, joined by `|`, through the pipe. It reports by exit code: 3 means the user change
  // failed, 2 means the open succeeded, 0 means the expected refusal. `_exit` skips the test
  // framework's exit handlers in the child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    // Drops every supplementary group and switches to uid and gid 65534, so the open runs without
    // root.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    SerialLink other;
    const bool opened = other.Open(0, 19200);
    const std::string text = std::to_string(static_cast<int>(other.LastOpenFailure())) + "|" +
                             link_texts::PortFailureText(other);
    (void)!::write(out[1], text.data(), text.size());
    ::_exit(opened ? 2 : 0);
  }
  ::close(out[1]);
  std::string text;
  char chunk[256];
  // Reads until end of file, which comes once the child has exited, because the parent's copy of
  // the write end is closed.
  for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the unprivileged open " << (WEXITSTATUS(status) == 2 ? "succeeded" : "could not start");
  EXPECT_EQ(text, std::to_string(static_cast<int>(SerialLink::OpenFailure::Permission)) + "|No permission to open " +
                      pty.SlavePath() + ": add your user to the group \"" + groupName +
                      "\" that owns it, then log in again.");
}

// The second open succeeds only because `Open` releases the first descriptor before taking the
// device again.
TEST_F(SerialLinkTest, ReopeningTheSamePortClosesTheOldOneFirst) {
  ASSERT_TRUE(link.Open(0, 19200));
  // Exclusive use would refuse a second open of the same device if the first
  // were still held.
  ASSERT_TRUE(link.Open(0, 115200));
  EXPECT_EQ(link.BaudRate(), 115200);
  EXPECT_TRUE(link.SendByte(0x3A));
  EXPECT_EQ(pty.Read(1), std::vector<uint8_t>{0x3A});
  // After Close another channel may use the port.
  EXPECT_TRUE(link.Close());
  SerialLink other;
  EXPECT_TRUE(other.Open(0, 19200));
}

// A channel that was never opened has port index -1, accepts any number of `Close` calls, and
// refuses every send and receive.
TEST_F(SerialLinkTest, ClosedChannelRefusesEverythingAndCloseIsHarmless) {
  EXPECT_EQ(link.PortIndex(), -1);
  EXPECT_TRUE(link.Close());
  EXPECT_TRUE(link.Close());
  EXPECT_FALSE(link.SendByte(0x25));
  const uint8_t bytes[] = {1, 2};
  EXPECT_FALSE(link.SendBlock(bytes, 2));
  EXPECT_EQ(link.Receive(1), nullptr);
  EXPECT_EQ(link.ReceiveByte(), -1);
  // Nothing reached the line.
  EXPECT_TRUE(pty.Read(1, 50ms).empty());
}

// The two writes are 100 ms apart and the read time-out is 500 ms, so `Receive` must wait for the
// missing byte and return all three together.
TEST_F(SerialLinkTest, ReplyInTwoPiecesIsReturnedWhole) {
  ASSERT_TRUE(link.Open(0, 19200));
  std::thread board([this] {
    pty.Write({'1', '0'});
    std::this_thread::sleep_for(100ms);  // well inside one read period
    pty.Write({'c'});
  });
  const uint8_t* reply = link.Receive(3);
  board.join();
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply), 3), "10c");
}

// Two of three bytes arrive, so `Receive` must fail, and not before the scaled time-out. The
// `ReceiveByte` after it times out as well, which shows the failed `Receive` consumed the two
// bytes.
TEST_F(SerialLinkTest, ReplyThatStopsShortFailsAfterTheTimeOut) {
  ASSERT_TRUE(link.Open(0, 19200));
  pty.Write({'1', '0'});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link.Receive(3), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - start, delay.Timeout(SerialLink::kIoTimeout));
  // A silent line: a single byte fails the same way.
  EXPECT_EQ(link.ReceiveByte(), -1);
  // The channel stays open for the caller to decide.
  EXPECT_TRUE(link.Connected());
  pty.Write({0x0D});
  EXPECT_EQ(link.ReceiveByte(), 0x0D);
}

// At 921600 baud a whole page arrives quickly. A request one byte larger than the buffer, or a
// negative one, is refused with nullptr.
TEST_F(SerialLinkTest, ReceiveBoundsAreTheBufferSize) {
  ASSERT_TRUE(link.Open(0, 921600));
  std::vector<uint8_t> page(256);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i);
  pty.Write(page);
  const uint8_t* got = link.Receive(256);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 256), page);
  EXPECT_EQ(link.Receive(SerialLink::kReceiveBufferSize + 1), nullptr);
  EXPECT_EQ(link.Receive(-1), nullptr);
}

// The failed `Receive(5)` consumes 1, 2, 3. `ReceiveSome(5)` then returns the 3 bytes that came
// before the line went quiet, and refuses an oversized request with -1.
TEST_F(SerialLinkTest, ReceiveSomeKeepsWhatArrivedBeforeTheLineWentQuiet) {
  ASSERT_TRUE(link.Open(0, 921600));
  pty.Write({1, 2, 3});
  EXPECT_EQ(link.Receive(5), nullptr);
  pty.Write({4, 5, 6});
  ASSERT_EQ(link.ReceiveSome(5), 3);
  EXPECT_EQ(std::vector<uint8_t>(link.ReceivedBytes(), link.ReceivedBytes() + 3),
            (std::vector<uint8_t>{4, 5, 6}));
  EXPECT_EQ(link.ReceiveSome(SerialLink::kReceiveBufferSize + 1), -1);
}

// With the master closed, reads must fail at once or after the time-out instead of blocking, and
// `Close` still reports success.
TEST_F(SerialLinkTest, VanishedBoardFailsReceivesInsteadOfHanging) {
  ASSERT_TRUE(link.Open(0, 19200));
  pty.CloseMaster();
  EXPECT_EQ(link.ReceiveByte(), -1);
  EXPECT_EQ(link.Receive(2), nullptr);
  EXPECT_TRUE(link.Close());
}

// --- port names -------------------------------------------------------------

TEST(PortNames, ProfileEntryElseTheSerialDevice) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("volmar_link_ports_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "volmar");
  std::ofstream(dir / "volmar" / "volmar.INI") << "[Connect]\r\nPort=3\r\n[ports]\r\ncom10=/dev/ttyUSB0\r\n";
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);

  EXPECT_EQ(PortPath(10), "/dev/ttyUSB0");  // section and key in any letter case
  EXPECT_EQ(PortPath(1), "/dev/ttyS0");
  EXPECT_EQ(PortPath(3), "/dev/ttyS2");
  SetPortPathOverride(10, "/tmp/board");
  EXPECT_EQ(PortPath(10), "/tmp/board");
  SetPortPathOverride(10, "");
  EXPECT_EQ(PortPath(10), "/dev/ttyUSB0");

  if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace volmar
