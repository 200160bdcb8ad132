// The simulated board driven through its raw command set over the terminal,
// as the programmer drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "boardsim/simulator.h"
#include "boardsim/tests/host_port.h"
#include "common/testing/test_image.h"

namespace boardsim {
namespace {

using testing::HostPort;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kAck = 0x0D;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A started simulator and a host port open on it at 19200.
struct Bench {
  explicit Bench(Options options) : sim(std::move(options)) {
    started = sim.Start();
    if (started) port.Open(sim.PortPath(), 19200);
  }
  // Status, version, chip code, block address, link at 19200 with polling as
  // asked, reset strobe and synchronised programming enable.
  void ConnectAvr(bool polling = false) {
    ASSERT_EQ(port.Ask({0x25}, 1), Text("+"));
    ASSERT_EQ(port.Ask({0x40}, 3), Text("10c"));
    ASSERT_EQ(port.Ask({0x26, 0x02}, 1), Bytes{kAck});
    ASSERT_EQ(port.Ask({0x3A, 0x00, 0x00}, 1), Bytes{kAck});
    ASSERT_EQ(port.Ask({0x23, 0x00, 0x81, static_cast<uint8_t>(polling)}, 1), Bytes{kAck});
    ASSERT_EQ(port.Ask({0x51}, 1), Bytes{kAck});
    ASSERT_EQ(port.Ask({0x3D}, 1), Bytes{kAck});
  }
  Bytes Spi4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return port.Ask({0x34, a, b, c, d}, 1); }
  uint8_t SpiRead(uint8_t a, uint8_t b, uint8_t c) {
    Bytes r = port.Ask({0x35, a, b, c}, 1);
    return r.empty() ? 0xEE : r[0];
  }
  Bytes ReadBlocks(uint8_t command, size_t size, bool extended = false) {
    Bytes data;
    EXPECT_EQ(port.Ask({0x3A, 0x00, 0x00}, 1), Bytes{kAck});
    for (size_t a = 0; a < size; a += 64) {
      if (extended) {
        EXPECT_EQ(Spi4(0x4D, 0x00, static_cast<uint8_t>(a >> 17), 0x00), Bytes{kAck});
      }
      size_t m = std::min<size_t>(64, size - a);
      Bytes chunk = port.Ask({command, static_cast<uint8_t>(m)}, m);
      EXPECT_EQ(chunk.size(), m);
      data.insert(data.end(), chunk.begin(), chunk.end());
    }
    return data;
  }
  // A host's wait for the end of a write cycle: ready polls (AC F0) until
  // the chip no longer reports busy.
  void WaitReady() {
    for (int i = 0; i < 200 && (SpiRead(0xF0, 0x00, 0x00) & 0x01) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Page-mode Flash programming as the generic sequence sends it: four
  // quarters per page, then the extended address and the page write.
  void ProgramPages(const Bytes& image, int pageBytes) {
    ASSERT_EQ(port.Ask({0x57, 0xDC}, 1), Bytes{kAck});
    ASSERT_EQ(port.Ask({0x3A, 0x00, 0x00}, 1), Bytes{kAck});
    for (size_t a = 0; a < image.size(); a += static_cast<size_t>(pageBytes)) {
      Bytes page(static_cast<size_t>(pageBytes), 0xFF);
      std::copy_n(image.begin() + static_cast<long>(a),
                  std::min<size_t>(page.size(), image.size() - a), page.begin());
      if (std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0xFF; })) continue;
      const int quarter = pageBytes / 4;
      for (int q = 0; q < 4; ++q) {
        Bytes command{0x7B, static_cast<uint8_t>(quarter)};
        command.insert(command.end(), page.begin() + q * quarter, page.begin() + (q + 1) * quarter);
        ASSERT_EQ(port.Ask(command, 1), Bytes{kAck});
      }
      ASSERT_EQ(Spi4(0x4D, 0x00, static_cast<uint8_t>(a >> 17), 0x00), Bytes{kAck});
      ASSERT_EQ(Spi4(0x4C, static_cast<uint8_t>(a >> 9), static_cast<uint8_t>(a >> 1), 0x00), Bytes{kAck});
      WaitReady();
    }
  }

  Simulator sim;
  bool started = false;
  HostPort port;
};

Options ChipOptions(const std::string& chip, const std::string& fault = "") {
  Options options;
  options.wire = Wire::Instant;
  options.chip = chip;
  options.fault = fault;
  return options;
}

using common::testing::TestImage;

// --- Identification in each firmware state -------------------------------

struct IdentityCase {
  const char* name;
  bool loader;
  std::string version;
  std::string loaderVersion;
  std::string fault;
  std::string status;          // reply to 0x25
  std::string reportedVersion; // reply to 0x40
  std::string textPart;        // found in the 0x3F text
};

void PrintTo(const IdentityCase& c, std::ostream* out) { *out << c.name; }

class IdentityTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(IdentityTest, AnswersStatusVersionTextAndSerial) {
  const IdentityCase& c = GetParam();
  Options options = ChipOptions("ATmega8", c.fault);
  options.loader = c.loader;
  options.version = c.version;
  options.loaderVersion = c.loaderVersion;
  options.serial = {0x12, 0x34, 0x56, 0x78, 0x9A};
  Bench bench(options);
  ASSERT_TRUE(bench.started) << bench.sim.Error();
  EXPECT_EQ(bench.port.Ask({0x25}, 1), Text(c.status));
  EXPECT_EQ(bench.port.Ask({0x40}, 3), Text(c.reportedVersion));
  Bytes text = bench.port.Ask({0x3F}, 256, 300);
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text[0], text.size() - 2) << "length byte, text, 0x0D";
  EXPECT_EQ(text.back(), kAck);
  EXPECT_NE(std::string(text.begin() + 1, text.end() - 1).find(c.textPart), std::string::npos);
  EXPECT_EQ(bench.port.Ask({0x4E}, 6), (Bytes{0x12, 0x34, 0x56, 0x78, 0x9A, kAck}));
  // Hang-up is not answered.
  EXPECT_EQ(bench.port.Ask({0x1B}, 1, 200), Bytes{});
}

const IdentityCase kIdentityCases[] = {
    // clang-format off
    {.name = "firmware", .loader = false, .version = "10c", .loaderVersion = "ldr", .fault = "",
     .status = "+", .reportedVersion = "10c", .textPart = "1.0c"},
    {.name = "firmware_star", .loader = false, .version = "10c", .loaderVersion = "ldr", .fault = "status=*",
     .status = "*", .reportedVersion = "10c", .textPart = "1.0c"},
    {.name = "older_firmware", .loader = false, .version = "10b", .loaderVersion = "ldr", .fault = "",
     .status = "+", .reportedVersion = "10b", .textPart = "1.0b"},
    {.name = "lost_sync", .loader = false, .version = "err", .loaderVersion = "ldr", .fault = "",
     .status = "+", .reportedVersion = "err", .textPart = "programmer"},
    {.name = "loader", .loader = true, .version = "10c", .loaderVersion = "ldr", .fault = "", .status = "-",
     .reportedVersion = "ldr", .textPart = "Bootloader"},
    {.name = "loader2", .loader = true, .version = "10c", .loaderVersion = "ld2", .fault = "", .status = "-",
     .reportedVersion = "ld2", .textPart = "Bootloader"},
    // clang-format on
};

INSTANTIATE_TEST_SUITE_P(States, IdentityTest, ::testing::ValuesIn(kIdentityCases),
                         [](const auto& test) { return std::string(test.param.name); });

// --- AVR programming through the board ------------------------------------

TEST(AvrThroughBoard, ProgramsFlashPagesAndEepromChunksAndReadsThemBack) {
  Bench bench(ChipOptions("ATmega8"));
  ASSERT_TRUE(bench.started) << bench.sim.Error();
  bench.ConnectAvr();
  const auto& device = bench.sim.chip().Device();
  EXPECT_EQ(bench.SpiRead(0x30, 0x00, 0x00), device.signature[0]);
  EXPECT_EQ(bench.SpiRead(0x30, 0x00, 0x01), device.signature[1]);
  EXPECT_EQ(bench.SpiRead(0x30, 0x00, 0x02), device.signature[2]);

  // 100 bytes over 64-byte pages: the second page is padded with 0xFF; a
  // page of 0xFF in the middle is skipped without losing the page frame.
  Bytes image = TestImage(100, 0x11);
  image.resize(256, 0xFF);
  Bytes tail = TestImage(40, 0x80);
  std::copy(tail.begin(), tail.end(), image.begin() + 192);
  bench.ProgramPages(image, 64);

  Bytes eeprom = TestImage(130, 0x40);
  ASSERT_EQ(bench.port.Ask({0x3A, 0x00, 0x00}, 1), Bytes{kAck});
  for (size_t a = 0; a < eeprom.size(); a += 64) {
    size_t m = std::min<size_t>(64, eeprom.size() - a);
    Bytes command{0x3E, static_cast<uint8_t>(m)};
    command.insert(command.end(), eeprom.begin() + static_cast<long>(a),
                   eeprom.begin() + static_cast<long>(a + m));
    ASSERT_EQ(bench.port.Ask(command, 1), Bytes{kAck});
  }

  EXPECT_EQ(bench.ReadBlocks(0x7D, 256), image);
  EXPECT_EQ(bench.ReadBlocks(0x3C, 130), eeprom);
  auto lock = bench.sim.Lock();
  Chip& chip = bench.sim.chip();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.FlashMemory().begin()));
  EXPECT_EQ(chip.FlashMemory()[256], 0xFF);
  EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.end(), chip.EepromMemory().begin()));
}

TEST(AvrThroughBoard, ExtendedAddressReachesTheUpperFlashOfLargeParts) {
  Bench bench(ChipOptions("ATmega256x"));
  ASSERT_TRUE(bench.started) << bench.sim.Error();
  bench.ConnectAvr();
  // Two pages: one below 128 KiB and one above it at the same low address.
  const size_t high = 0x20000;
  Bytes image(high + 256, 0xFF);
  Bytes low = TestImage(256, 0x01);
  Bytes up = TestImage(256, 0x90);
  std::copy(low.begin(), low.end(), image.begin());
  std::copy(up.begin(), up.end(), image.begin() + static_cast<long>(high));
  bench.ProgramPages(image, 256);
  {
    auto lock = bench.sim.Lock();
    const Bytes& flash = bench.sim.chip().FlashMemory();
    EXPECT_TRUE(std::equal(low.begin(), low.end(), flash.begin()));
    EXPECT_TRUE(std::equal(up.begin(), up.end(), flash.begin() + static_cast<long>(high)));
  }
  // Read back the upper page through the extended address.
  ASSERT_EQ(bench.Spi4(0x4D, 0x00, 0x01, 0x00), Bytes{kAck});
  EXPECT_EQ(bench.SpiRead(0x20, 0x00, 0x05), up[10]);
  EXPECT_EQ(bench.SpiRead(0x28, 0x00, 0x05), up[11]);
  ASSERT_EQ(bench.Spi4(0x4D, 0x00, 0x00, 0x00), Bytes{kAck});
  EXPECT_EQ(bench.SpiRead(0x20, 0x00, 0x05), low[10]);
}

TEST(AvrThroughBoard, FusesLockCalibrationAndTheLockedChip) {
  Bench bench(ChipOptions("ATmega8"));
  ASSERT_TRUE(bench.started) << bench.sim.Error();
  bench.ConnectAvr();
  ASSERT_EQ(bench.Spi4(0xAC, 0xA0, 0xFF, 0x3F), Bytes{kAck});
  bench.WaitReady();
  ASSERT_EQ(bench.Spi4(0xAC, 0xA8, 0xFF, 0xC9), Bytes{kAck});
  bench.WaitReady();
  EXPECT_EQ(bench.SpiRead(0x50, 0x00, 0x00), 0x3F);
  EXPECT_EQ(bench.SpiRead(0x58, 0x08, 0x00), 0xC9);
  EXPECT_EQ(bench.SpiRead(0x58, 0x00, 0x00), 0xFF) << "lock byte unprogrammed";
  EXPECT_EQ(bench.SpiRead(0x38, 0x00, 0x00), bench.sim.chip().Calibration()[0]);
  EXPECT_EQ(bench.SpiRead(0x38, 0x00, 0x03), bench.sim.chip().Calibration()[3]);

  // Some Flash, then read and write protection (lock mode 2).
  bench.ProgramPages(TestImage(64, 0x22), 64);
  ASSERT_EQ(bench.Spi4(0xAC, 0xFF, 0xFF, 0xFC), Bytes{kAck});
  bench.WaitReady();
  EXPECT_EQ(bench.SpiRead(0x58, 0x00, 0x00), 0xFC);
  EXPECT_EQ(bench.SpiRead(0x30, 0x00, 0x00), 0x00) << "a locked chip answers 00 01 02";
  EXPECT_EQ(bench.SpiRead(0x30, 0x00, 0x01), 0x01);
  EXPECT_EQ(bench.SpiRead(0x30, 0x00, 0x02), 0x02);
  EXPECT_EQ(bench.ReadBlocks(0x7D, 64), Bytes(64, 0x00)) << "memories cannot be read";
  EXPECT_EQ(bench.sim.chip().FlashMemory()[0], TestImage(64, 0x22)[0]);

  // Chip erase clears memories and lock, keeps fuses.
  ASSERT_EQ(bench.Spi4(0xAC, 0x80, 0x04, 0x00), Bytes{kAck});
  bench.WaitReady();
  EXPECT_EQ(bench.SpiRead(0x30, 0x00, 0x01), 0x93);
  EXPECT_EQ(bench.SpiRead(0x58, 0x00, 0x00), 0xFF);
  EXPECT_EQ(bench.SpiRead(0x50, 0x00, 0x00), 0x3F);
  EXPECT_EQ(bench.ReadBlocks(0x7D, 64), Bytes(64, 0xFF));
}

TEST(AvrThroughBoard, ByteModeAndEepromHonourTheBoardsPolling) {
  // poll-error makes the board report 0x1B for one chunk; busy makes every
  // polled write time out; without polling a stuck or slow chip drops the
  // writes that come while it is busy, and a polling board waits them out.
  struct Case {
    const char* fault;
    bool polling;
    uint8_t firstReply;
    bool written;
  };
  const Case cases[] = {
      {.fault = "", .polling = true, .firstReply = kAck, .written = true},
      {.fault = "poll-error=1", .polling = false, .firstReply = 0x1B, .written = true},
      {.fault = "busy", .polling = true, .firstReply = 0x1B, .written = false},
      {.fault = "busy", .polling = false, .firstReply = kAck, .written = false},
      {.fault = "busy=3", .polling = true, .firstReply = kAck, .written = true},
      {.fault = "busy=3", .polling = false, .firstReply = kAck, .written = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Bench bench(ChipOptions("ATmega8", c.fault));
    ASSERT_TRUE(bench.started) << bench.sim.Error();
    bench.ConnectAvr(c.polling);
    Bytes data = TestImage(8, 0x31);
    Bytes command{0x3E, 8};
    command.insert(command.end(), data.begin(), data.end());
    EXPECT_EQ(bench.port.Ask(command, 1), Bytes{c.firstReply});
    auto lock = bench.sim.Lock();
    EXPECT_EQ(std::equal(data.begin(), data.end(), bench.sim.chip().EepromMemory().begin()), c.written);
  }
}

TEST(AvrThroughBoard, ProgrammingEnableSynchronisesWithinItsAttempts) {
  struct Case {
    int slips;
    uint8_t reply;
    bool enabled;
  };
  for (const Case& c : {Case{0, kAck, true}, Case{5, kAck, true}, Case{31, kAck, true}, Case{32, 0x00, false}}) {
    SCOPED_TRACE(c.slips);
    Bench bench(ChipOptions("ATmega8", "no-sync=" + std::to_string(c.slips)));
    ASSERT_TRUE(bench.started) << bench.sim.Error();
    ASSERT_EQ(bench.port.Ask({0x51}, 1), Bytes{kAck});
    EXPECT_EQ(bench.port.Ask({0x3D}, 1), Bytes{c.reply});
    EXPECT_EQ(bench.SpiRead(0x30, 0x00, 0x01) == 0x93, c.enabled);
  }
}

TEST(AvrThroughBoard, Attiny26NeedsThePageLoadBetweenTwoErases) {
  // A lone erase keeps the first page on this part; the erase, page load,
  // erase sequence clears it.
  for (bool withPageLoad : {false, true}) {
    SCOPED_TRACE(withPageLoad);
    Bench bench(ChipOptions("ATtiny26"));
    ASSERT_TRUE(bench.started) << bench.sim.Error();
    bench.ConnectAvr();
    bench.ProgramPages(TestImage(128, 0x05), 32);
    ASSERT_EQ(bench.port.Ask({0x51}, 1), Bytes{kAck});
    ASSERT_EQ(bench.port.Ask({0x3D}, 1), Bytes{kAck});
    if (withPageLoad) {
      ASSERT_EQ(bench.Spi4(0xAC, 0x80, 0x04, 0x00), Bytes{kAck});
      bench.WaitReady();
      ASSERT_EQ(bench.Spi4(0x40, 0x00, 0x00, 0xFF), Bytes{kAck});
    }
    ASSERT_EQ(bench.Spi4(0xAC, 0x80, 0x04, 0x00), Bytes{kAck});
    auto lock = bench.sim.Lock();
    const Bytes& flash = bench.sim.chip().FlashMemory();
    EXPECT_EQ(flash[0] == 0xFF, withPageLoad);
    EXPECT_EQ(flash[40], 0xFF) << "the other pages are erased either way";
  }
}

// --- Link speed ----------------------------------------------------------

TEST(BoardLink, SwitchesRateAfterAcknowledgingAndIgnoresTheOldRate) {
  for (int code : {0, 1, 2}) {
    const int rate = code == 0 ? 19200 : code == 1 ? 115200 : 921600;
    SCOPED_TRACE(rate);
    Bench bench(ChipOptions("ATmega8"));
    ASSERT_TRUE(bench.started) << bench.sim.Error();
    ASSERT_EQ(bench.port.Ask({0x23, static_cast<uint8_t>(code), 0x81, 0x00}, 1), Bytes{kAck});
    EXPECT_EQ(bench.sim.BaudRate(), rate);
    if (code != 0) {
      EXPECT_EQ(bench.port.Ask({0x25}, 1, 200), Bytes{}) << "wrong speed is line noise";
      EXPECT_EQ(bench.sim.NoiseBytes(), 1);
      ASSERT_TRUE(bench.port.Open(bench.sim.PortPath(), rate));
    }
    EXPECT_EQ(bench.port.Ask({0x25}, 1), Text("+"));
    // Leaving goes back to 19200.
    ASSERT_EQ(bench.port.Ask({0x23, 0x00, 0x81, 0x00}, 1), Bytes{kAck});
    ASSERT_TRUE(bench.port.Open(bench.sim.PortPath(), 19200));
    EXPECT_EQ(bench.port.Ask({0x25}, 1), Text("+"));
    std::vector<int> expected{19200};
    if (code != 0) expected = {19200, rate, 19200};
    EXPECT_EQ(bench.sim.BaudHistory(), expected);
  }
}

TEST(BoardLink, DataFlashArrayReadStartedByteByByteGetsAnExtraAckAtTheHighRate) {
  for (int code : {1, 2}) {
    const int rate = code == 1 ? 115200 : 921600;
    SCOPED_TRACE(rate);
    Bench bench(ChipOptions("AT45DB041D"));
    ASSERT_TRUE(bench.started) << bench.sim.Error();
    ASSERT_EQ(bench.port.Ask({0x23, static_cast<uint8_t>(code), 0x04, 0x00}, 1), Bytes{kAck});
    ASSERT_TRUE(bench.port.Open(bench.sim.PortPath(), rate));
    ASSERT_EQ(bench.port.Ask({0x4C}, 1), Bytes{kAck});
    ASSERT_EQ(bench.port.Ask({0x36, 0x03}, 1), Bytes{kAck});
    ASSERT_EQ(bench.port.Ask({0x36, 0x00}, 1), Bytes{kAck});
    ASSERT_EQ(bench.port.Ask({0x36, 0x00}, 1), Bytes{kAck});
    Bytes expected = code == 2 ? Bytes{kAck, kAck} : Bytes{kAck};
    EXPECT_EQ(bench.port.Ask({0x36, 0x00}, 2, 300), expected);
    // The same read sent as one block gets one acknowledgement.
    ASSERT_EQ(bench.port.Ask({0x55}, 1), Bytes{kAck});
    ASSERT_EQ(bench.port.Ask({0x4C}, 1), Bytes{kAck});
    EXPECT_EQ(bench.port.Ask({0x30, 0x00, 0x04, 0x03, 0x00, 0x00, 0x00}, 2, 300), Bytes{kAck});
  }
}

TEST(BoardLink, ShiftsBlocksAndSingleBytesToASelectedSerialMemory) {
  Bench bench(ChipOptions("AT25256"));
  ASSERT_TRUE(bench.started) << bench.sim.Error();
  HostPort& port = bench.port;
  // Write enable, then a page write as one block.
  for (const Bytes& command : {Bytes{0x39}, Bytes{0x36, 0x06}, Bytes{0x38}, Bytes{0x39}}) {
    ASSERT_EQ(port.Ask(command, 1), Bytes{kAck});
  }
  Bytes data = TestImage(40, 0x61);
  Bytes block{0x30, 0x00, static_cast<uint8_t>(3 + data.size()), 0x02, 0x01, 0x00};
  block.insert(block.end(), data.begin(), data.end());
  ASSERT_EQ(port.Ask(block, 1), Bytes{kAck});
  ASSERT_EQ(port.Ask({0x38}, 1), Bytes{kAck});
  // The part ignores instructions during its write cycle.
  std::this_thread::sleep_for(std::chrono::milliseconds(6));
  // Read it back: address by single bytes, then one block in and one byte in.
  for (const Bytes& command : {Bytes{0x39}, Bytes{0x36, 0x03}, Bytes{0x36, 0x01}, Bytes{0x36, 0x00}}) {
    ASSERT_EQ(port.Ask(command, 1), Bytes{kAck});
  }
  Bytes in = port.Ask({0x31, 0x00, 39}, 40);
  ASSERT_EQ(in.size(), 40u);
  EXPECT_EQ(in.back(), kAck);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 39, in.begin()));
  EXPECT_EQ(port.Ask({0x37}, 1), Bytes{data[39]});
  ASSERT_EQ(port.Ask({0x38}, 1), Bytes{kAck});
  auto lock = bench.sim.Lock();
  EXPECT_TRUE(std::equal(data.begin(), data.end(), bench.sim.chip().EepromMemory().begin() + 0x100));
}

// --- Firmware update -----------------------------------------------------

Bytes Image() {
  Bytes image(3072 * 4);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 5);
  return image;
}

TEST(BoardUpdate, LoaderTakesTheImageInGroupsAndRunsIt) {
  struct Case {
    const char* fault;
    const char* statusAfter;
    const char* versionAfter;
  };
  for (const Case& c : {Case{"", "+", "10c"}, Case{"status=*", "*", "10c"}, Case{"update-fail", "-", "ldr"}}) {
    SCOPED_TRACE(c.fault);
    Options options = ChipOptions("ATmega8", c.fault);
    options.loader = true;
    Bench bench(options);
    ASSERT_TRUE(bench.started) << bench.sim.Error();
    ASSERT_EQ(bench.port.Ask({0x5E}, 1), Text("+"));
    Bytes image = Image();
    for (size_t g = 0; g < 3072; ++g) {
      Bytes group(image.begin() + static_cast<long>(g * 4), image.begin() + static_cast<long>(g * 4 + 4));
      ASSERT_EQ(bench.port.Ask(group, 1).size(), 1u) << "group " << g;
    }
    EXPECT_EQ(bench.port.Receive(1, 100), Bytes{}) << "nothing more after the last group";
    EXPECT_EQ(bench.port.Ask({0x25}, 1), Text(c.statusAfter));
    EXPECT_EQ(bench.port.Ask({0x40}, 3), Text(c.versionAfter));
    EXPECT_EQ(bench.sim.ReceivedImage(), image);
  }
}

TEST(BoardUpdate, PowerCycleBringsTheLoaderAndAStalledTransferStartsOver) {
  Bench bench(ChipOptions("ATmega8"));
  ASSERT_TRUE(bench.started) << bench.sim.Error();
  // Left at the high rate by an earlier connection.
  ASSERT_EQ(bench.port.Ask({0x23, 0x02, 0x81, 0x00}, 1), Bytes{kAck});
  bench.sim.PowerCycle(true);
  EXPECT_EQ(bench.sim.BaudRate(), 19200);
  EXPECT_EQ(bench.port.Ask({0x25}, 1), Text("-"));
  EXPECT_EQ(bench.port.Ask({0x40}, 3), Text("ldr"));

  ASSERT_EQ(bench.port.Ask({0x5E}, 1), Text("+"));
  Bytes image = Image();
  for (size_t g = 0; g < 10; ++g) {
    ASSERT_EQ(bench.port.Ask({image.begin() + static_cast<long>(g * 4), image.begin() + static_cast<long>(g * 4 + 4)}, 1).size(), 1u);
  }
  // The host gives up; after a second without bytes the loader listens for
  // commands again, so a new attempt starts from the first group.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(bench.port.Ask({0x25}, 1), Text("-"));
  ASSERT_EQ(bench.port.Ask({0x5E}, 1), Text("+"));
  for (size_t g = 0; g < 3072; ++g) {
    ASSERT_EQ(bench.port.Ask({image.begin() + static_cast<long>(g * 4), image.begin() + static_cast<long>(g * 4 + 4)}, 1).size(), 1u);
  }
  EXPECT_EQ(bench.sim.ReceivedImage(), image);
  EXPECT_EQ(bench.port.Ask({0x25}, 1), Text("+"));
}

TEST(BoardUpdate, ApplicationFirmwareRefusesTheUpdate) {
  Bench bench(ChipOptions("ATmega8"));
  ASSERT_TRUE(bench.started) << bench.sim.Error();
  EXPECT_EQ(bench.port.Ask({0x5E}, 1), Text("-"));
  // The next byte is a command again, not image data.
  EXPECT_EQ(bench.port.Ask({0x25}, 1), Text("+"));
}

// --- Faults --------------------------------------------------------------

TEST(BoardFaults, ShapeTheRepliesAsAsked) {
  struct Case {
    const char* fault;
    Bytes command;
    Bytes first;    // reply to the command, as far as it comes
    Bytes second;   // reply to 0x25 afterwards
  };
  const Case cases[] = {
      // clang-format off
      {.fault = "silent", .command = {0x25}, .first = {}, .second = {}},
      {.fault = "silent-after=2", .command = {0x40}, .first = Text("10"), .second = {}},
      {.fault = "cut=0x40:2", .command = {0x40}, .first = Text("10"), .second = {}},
      {.fault = "wrong=0x26:0x3F", .command = {0x26, 0x02}, .first = {0x3F}, .second = Text("+")},
      {.fault = "noise=0x40", .command = {0x40}, .first = {0x00, 0xFF, 0x55, '1', '0', 'c'},
       .second = Text("+")},
      {.fault = "garbage", .command = {0x25}, .first = {0xF3}, .second = Text("+")},
      {.fault = "garbage=2", .command = {0x25}, .first = {0xF3}, .second = {0xF3}},
      {.fault = "pieces=30", .command = {0x4E}, .first = {0x51, 0x42, 0x01, 0x02, 0x03, kAck},
       .second = Text("+")},
      {.fault = "slow=300", .command = {0x40}, .first = Text("10c"), .second = Text("+")},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Bench bench(ChipOptions("ATmega8", c.fault));
    ASSERT_TRUE(bench.started) << bench.sim.Error();
    EXPECT_EQ(bench.port.Ask(c.command, 16, 500), c.first);
    EXPECT_EQ(bench.port.Ask({0x25}, 1, 500), c.second);
  }
}

TEST(BoardFaults, PiecesArriveSeparately) {
  Bench bench(ChipOptions("ATmega8", "pieces=300"));
  ASSERT_TRUE(bench.started) << bench.sim.Error();
  ASSERT_TRUE(bench.port.Send({0x40}));
  // The first byte comes alone; the others follow one by one.
  EXPECT_EQ(bench.port.Receive(1, 1000), Text("1"));
  EXPECT_EQ(bench.port.Receive(2, 0), Bytes{});
  EXPECT_EQ(bench.port.Receive(2, 1000), Text("0c"));
}

TEST(BoardFaults, PortVanishesAfterTheGivenBytes) {
  Bench bench(ChipOptions("ATmega8", "vanish-after=2"));
  ASSERT_TRUE(bench.started) << bench.sim.Error();
  EXPECT_EQ(bench.port.Ask({0x25}, 1), Text("+"));
  EXPECT_EQ(bench.port.Ask({0x25}, 1, 300), Bytes{});
  HostPort again;
  EXPECT_FALSE(again.Open(bench.sim.PortPath(), 19200));
}

TEST(BoardFaults, RejectsAFaultListThatDoesNotParse) {
  for (const char* fault : {"louder", "cut=0x40", "pieces=x", "status=++", "poll-error=0"}) {
    SCOPED_TRACE(fault);
    Simulator sim(ChipOptions("ATmega8", fault));
    EXPECT_FALSE(sim.Start());
    EXPECT_NE(sim.Error().find("fault"), std::string::npos);
  }
  Simulator unknown(ChipOptions("ATmega9"));
  EXPECT_FALSE(unknown.Start());
  EXPECT_NE(unknown.Error().find("ATmega9"), std::string::npos);
}

// --- Wire recording --------------------------------------------------------

TEST(BoardWire, RecordsHostBytesAndTheTimedTrace) {
  Options options = ChipOptions("ATmega8");
  options.trace = true;
  Bench bench(options);
  ASSERT_TRUE(bench.started) << bench.sim.Error();
  bench.port.Ask({0x25}, 1);
  bench.sim.ClearHostBytes();
  bench.port.Ask({0x26, 0x02}, 1);
  bench.port.Ask({0x3A, 0x00, 0x00}, 1);
  EXPECT_EQ(bench.sim.HostBytes(), (Bytes{0x26, 0x02, 0x3A, 0x00, 0x00}));
  EXPECT_EQ(bench.sim.BoardBytes(), (Bytes{kAck, kAck}));
  auto trace = bench.sim.Trace();
  ASSERT_EQ(trace.size(), 9u);
  EXPECT_TRUE(trace[0].fromHost);
  EXPECT_EQ(trace[0].value, 0x25);
  EXPECT_FALSE(trace[1].fromHost);
  EXPECT_EQ(trace[1].value, '+');
  EXPECT_LE(trace[0].seconds, trace[8].seconds);
  EXPECT_EQ(trace[8].baud, 19200);
}

// --- The line's pace -------------------------------------------------------

struct PaceCase {
  const char* name;
  Wire wire;
  uint8_t rateCode;  // of the link command 0x23
  int rate;
};

void PrintTo(const PaceCase& c, std::ostream* out) { *out << c.name; }

class PaceTest : public ::testing::TestWithParam<PaceCase> {};

// Status requests sent back to back, a tenth of a second of line each way:
// the replies are the same on both wires, and the accurate one takes at
// least the line time (a floor only; a busy machine makes it longer).
TEST_P(PaceTest, MovesEveryByteAndNoneFasterThanTheLine) {
  const PaceCase& c = GetParam();
  Options options = ChipOptions("ATmega8");
  options.wire = c.wire;
  Bench bench(options);
  ASSERT_TRUE(bench.started) << bench.sim.Error();
  if (c.rate != 19200) {
    ASSERT_EQ(bench.port.Ask({0x23, c.rateCode, 0x81, 0x00}, 1), Bytes{kAck});
    ASSERT_TRUE(bench.port.Open(bench.sim.PortPath(), c.rate));
  }
  const size_t total = static_cast<size_t>(c.rate / 100);
  const auto start = std::chrono::steady_clock::now();
  Bytes replies;
  // In rounds the terminal's buffers hold, so that neither side blocks.
  for (size_t sent = 0; sent < total; sent += 256) {
    const size_t n = std::min<size_t>(256, total - sent);
    const Bytes round = bench.port.Ask(Bytes(n, 0x25), n);
    replies.insert(replies.end(), round.begin(), round.end());
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(replies, Bytes(total, '+'));
  EXPECT_EQ(bench.sim.HostBytes().size(), total + (c.rate != 19200 ? 4 : 0));
  if (c.wire == Wire::Accurate) {
    EXPECT_GE(took.count(), static_cast<double>(total) * 10.0 / c.rate);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Wire, PaceTest,
    ::testing::Values(PaceCase{"accurate_19200", Wire::Accurate, 0x00, 19200},
                      PaceCase{"accurate_115200", Wire::Accurate, 0x01, 115200},
                      PaceCase{"accurate_921600", Wire::Accurate, 0x02, 921600},
                      PaceCase{"instant_19200", Wire::Instant, 0x00, 19200},
                      PaceCase{"instant_921600", Wire::Instant, 0x02, 921600}),
    [](const ::testing::TestParamInfo<PaceCase>& param) { return std::string(param.param.name); });

// A host that gives a 200-byte read less time than the line needs for it
// has only part of the reply by its deadline; the rest follows at the
// line's pace, none of it lost.
TEST(BoardPace, AReplyLongerThanTheHostsDeadlineArrivesLate) {
  Options options = ChipOptions("ATmega8");
  options.wire = Wire::Accurate;
  Bench bench(options);
  ASSERT_TRUE(bench.started) << bench.sim.Error();
  const Bytes image = TestImage(200, 0x5A);
  {
    auto lock = bench.sim.Lock();
    std::copy(image.begin(), image.end(), bench.sim.chip().FlashMemory().begin());
  }
  bench.ConnectAvr();
  ASSERT_EQ(bench.port.Ask({0x3A, 0x00, 0x00}, 1), Bytes{kAck});
  // 200 bytes at 19200 baud take 104 ms; the host waits half of that.
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(52);
  ASSERT_TRUE(bench.port.Send({0x7D, 200}));
  Bytes reply;
  size_t byDeadline = 0;
  while (reply.size() < image.size()) {
    const Bytes got = bench.port.Receive(1, 1000);
    if (got.empty()) break;
    reply.insert(reply.end(), got.begin(), got.end());
    // A byte counts only when it was read before the deadline: a read this
    // thread makes late may find bytes that came after it.
    if (std::chrono::steady_clock::now() < deadline) byDeadline = reply.size();
  }
  EXPECT_LT(byDeadline, image.size());
  EXPECT_EQ(reply, image);
}

}  // namespace
}  // namespace boardsim
