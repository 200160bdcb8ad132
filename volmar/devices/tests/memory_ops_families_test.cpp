// Every sequence family end to end: erase, blank check, program, verify, read
// back and signature against the simulated board, with the simulated chip's
// memory compared to the image.
#include <gtest/gtest.h>

#include "volmar/devices/calibration.h"
#include "volmar/devices/erase.h"
#include "volmar/devices/signature.h"
#include "volmar/devices/tests/memory_ops_fixture.h"

namespace volmar::testing {
namespace {

// One row of kFamilyCases: the chip, which buffer to use, the image to build, and which optional
// phases the test runs around programming (page-size switch, erase, blank checks, signature).
struct FamilyCase {
  const char* chip;
  bool flash;          // Flash or EEPROM buffer
  int imageSize;
  bool sparse;         // image mostly 0xFF with data near the start, the middle and the end
  int readBaudCode;    // link speed of read and verify
  bool powerOfTwo;     // switch the DataFlash to 256-byte pages first
  bool erase;          // Chip Erase first
  bool blank;          // Blank Check after the erase and after programming
  const char* signatureStatus;  // expected status of Read Signature; null: not read
};

// Lets gtest describe a case by chip, buffer and page mode instead of dumping its bytes, so the
// two AT45DB041D Flash rows can be told apart by their page mode.
void PrintTo(const FamilyCase& c, std::ostream* os) {
  *os << c.chip << (c.flash ? " Flash" : " EEPROM") << (c.powerOfTwo ? " power-of-two pages" : "");
}

// Dense cases take TestImage at the full size. Sparse cases start as all 0xFF and get the same
// 2048-byte block at three offsets: for the 262144-byte row these are 0, 131072 and 260096. The
// image therefore needs at least 0x20000 + 2048 bytes for the copies to stay inside it.
std::vector<uint8_t> ImageOf(const FamilyCase& c) {
  if (!c.sparse) return TestImage(c.imageSize);
  std::vector<uint8_t> image(static_cast<size_t>(c.imageSize), 0xFF);
  const auto data = TestImage(2048, 3);
  // Below 128 KB, just above it (extended address 1) and at the very end.
  for (size_t at : {size_t{0}, size_t{0x20000}, static_cast<size_t>(c.imageSize) - 2048}) {
    std::copy(data.begin(), data.end(), image.begin() + static_cast<long long>(at));
  }
  return image;
}

// Rebuilds memory as the chip addresses it after the switch to 256-byte pages. Each physical page
// contributes its first physicalPage / 256 * 256 bytes, so with 264-byte pages 256 of every 264
// are kept. A trailing piece shorter than a physical page is dropped.
std::vector<uint8_t> Addressable(const std::vector<uint8_t>& physical, int physicalPage) {
  const int logicalPage = physicalPage / 256 * 256;
  std::vector<uint8_t> memory;
  for (size_t at = 0; at + static_cast<size_t>(physicalPage) <= physical.size();
       at += static_cast<size_t>(physicalPage)) {
    memory.insert(memory.end(), physical.begin() + static_cast<long long>(at),
                  physical.begin() + static_cast<long long>(at) + logicalPage);
  }
  return memory;
}

class FamilyTest : public ChipOpsTest, public ::testing::WithParamInterface<FamilyCase> {};

// Runs the phases in the order the case enables them, and later checks depend on earlier ones. For
// example, the final blank check expects a failure only because programming came first.
TEST_P(FamilyTest, EraseProgramVerifyReadAndSignature) {
  const FamilyCase& c = GetParam();
  const DeviceRecord& device = DeviceNamed(c.chip);
  StartBoard(c.chip);

  if (c.powerOfTwo) {
    // Answers the confirmation question that SetDataFlashPowerOfTwo asks. The power cycle its
    // notice calls for is then done on the simulated chip while holding the simulator lock, before
    // any data is written.
    ui_.QueueAnswer(Answer::Ok);
    auto context = Context(device);
    ASSERT_TRUE(SetDataFlashPowerOfTwo(context));
    EXPECT_EQ(ui_.LastStatus(), "Set \"power of 2\" bit for AT45 memory is Done!");
    // Cleared so that the check at the end of the test sees only messages raised by later phases.
    EXPECT_EQ(ui_.messages.size(), 2u);  // the question and the power-cycle notice
    ui_.messages.clear();
    auto lock = sim->Lock();
    SimChip().PowerCycle();
  }

  const auto image = ImageOf(c);
  std::vector<uint8_t>& chipMemory = c.flash ? SimChip().FlashMemory() : SimChip().EepromMemory();

  if (c.erase) {
    {
      auto lock = sim->Lock();
      // Dirties the first 300 bytes, so passing the all-0xFF check proves the erase cleared them
      // rather than the chip simply starting blank.
      std::fill(chipMemory.begin(), chipMemory.begin() + 300, 0x5A);
    }
    auto context = Context(device);
    ChipErase(context);
    EXPECT_EQ(ui_.LastStatus(), "Device erased");
    EXPECT_TRUE(std::all_of(chipMemory.begin(), chipMemory.end(), [](uint8_t b) { return b == 0xFF; }));
    if (c.blank) {
      EXPECT_EQ(BlankCheck(device), kResultSuccess);
    }
  }

  auto buffer = Buffer(c.flash ? BufferKind::Flash : BufferKind::Eeprom, image);
  // With the default baud code, AT45-family chips connect at code 0 and other chips at the
  // settings' code 1. On failure the UI's messages are printed.
  ASSERT_EQ(Program(device, *buffer, c.flash), kResultSuccess) << ::testing::PrintToString(ui_.MessageTexts());
  EXPECT_TRUE(leaveOk_);
  // Every byte of the buffer must move from loaded to programmed.
  EXPECT_TRUE(std::all_of(buffer->Marks(), buffer->Marks() + buffer->Size(),
                          [](ByteMark m) { return m == MarkProgrammed; }));
  {
    auto lock = sim->Lock();
    // With power-of-two pages the last bytes of every physical page are unused.
    const std::vector<uint8_t> memory = c.powerOfTwo ? Addressable(chipMemory, device.pageSize) : chipMemory;
    ASSERT_GE(memory.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), memory.begin())) << "chip differs from the image";
    EXPECT_TRUE(std::all_of(memory.begin() + static_cast<long long>(image.size()), memory.end(),
                            [](uint8_t b) { return b == 0xFF; }));
  }

  const VerifyResult verify = Verify(device, *buffer, c.flash);
  EXPECT_EQ(verify.result, kResultSuccess);
  EXPECT_TRUE(verify.allEqual);
  // -1 means no mismatching byte was found. The buffer's marks then move on from programmed to
  // verified.
  EXPECT_EQ(verify.firstMismatch, -1);
  EXPECT_TRUE(std::all_of(buffer->Marks(), buffer->Marks() + buffer->Size(),
                          [](ByteMark m) { return m == MarkVerified; }));

  CMemoryBuffer readBack(c.flash ? BufferKind::Flash : BufferKind::Eeprom, ui_);
  // The read fills a blank buffer of the image's size at the case's own link speed (code 2 for the
  // power-of-two row). It must reproduce the image with every byte marked as read.
  readBack.CreateBlank(c.imageSize);
  ASSERT_EQ(Read(device, readBack, c.flash, c.readBaudCode), kResultSuccess);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), readBack.Data()));
  EXPECT_TRUE(std::all_of(readBack.Marks(), readBack.Marks() + readBack.Size(),
                          [](ByteMark m) { return m == MarkRead; }));

  if (c.blank) {
    // The chip now holds data, so the blank check must report kResultSpecialFailure rather than
    // success.
    EXPECT_EQ(BlankCheck(device), kResultSpecialFailure);
  }

  // Reading the signature must produce the expected status text. It must not report a device
  // selection through the context's callback, which would append to selected_.
  if (c.signatureStatus) {
    auto context = Context(device);
    const SignatureOutcome signature = ReadSignature(context);
    EXPECT_TRUE(signature.read);
    EXPECT_EQ(ui_.LastStatus(), c.signatureStatus);
    EXPECT_TRUE(selected_.empty()) << "the selection must stay";
  }
  // No phase may leave a message behind; any that remain are printed.
  EXPECT_TRUE(ui_.MessageTexts().empty()) << ::testing::PrintToString(ui_.MessageTexts());
}

// Sizes end off page boundaries so a last partial page is exercised; for example, 264*20+10 is
// twenty full 264-byte pages plus 10 bytes. The EEPROM rows skip erase, blank check and signature.
const FamilyCase kFamilyCases[] = {
    // clang-format off
    {.chip = "ATmega8", .flash = true, .imageSize = 8192, .sparse = false, .readBaudCode = 1,
     .powerOfTwo = false, .erase = true, .blank = true,
     .signatureStatus = "Signature: 1E 93 07 - ATmega8"},
    {.chip = "ATmega8", .flash = false, .imageSize = 512, .sparse = false, .readBaudCode = 1,
     .powerOfTwo = false, .erase = false, .blank = false,
     .signatureStatus = nullptr},
    {.chip = "ATmega256x", .flash = true, .imageSize = 262144, .sparse = true, .readBaudCode = 1,
     .powerOfTwo = false, .erase = true, .blank = true,
     .signatureStatus = "Signature: 1E 98 01 - ATmega256x"},
    {.chip = "ATtiny26", .flash = true, .imageSize = 2048, .sparse = false, .readBaudCode = 1,
     .powerOfTwo = false, .erase = true, .blank = true,
     .signatureStatus = "Signature: 1E 91 09 - ATtiny26"},
    {.chip = "AT89S52", .flash = true, .imageSize = 1024, .sparse = false, .readBaudCode = 1,
     .powerOfTwo = false, .erase = true, .blank = true,
     .signatureStatus = "Signature: 1E 52 06 - AT89S52"},
    {.chip = "AT89S8253", .flash = true, .imageSize = 2048, .sparse = false, .readBaudCode = 1,
     .powerOfTwo = false, .erase = true, .blank = true,
     .signatureStatus = "Signature: 1E 73 FF - AT89S8253"},
    {.chip = "AT86RF401", .flash = true, .imageSize = 2048, .sparse = false, .readBaudCode = 1,
     .powerOfTwo = false, .erase = true, .blank = true,
     .signatureStatus = "Signature: 1E 91 81 - AT86RF401"},
    {.chip = "AT25256", .flash = false, .imageSize = 1000, .sparse = false, .readBaudCode = 1,
     .powerOfTwo = false, .erase = false, .blank = false,
     .signatureStatus = nullptr},
    {.chip = "AT26DF081A", .flash = true, .imageSize = 4096 + 100, .sparse = false, .readBaudCode = 1,
     .powerOfTwo = false, .erase = true, .blank = true,
     .signatureStatus = "Signature: 1F 45 01 - AT26DF081A"},
    {.chip = "AT45DB041D", .flash = true, .imageSize = 264 * 20 + 10, .sparse = false, .readBaudCode = 1,
     .powerOfTwo = false, .erase = true, .blank = true,
     .signatureStatus = "Signature: 1F 24 00 - AT45DB041D, PAGE_LEN=264 bytes."},
    {.chip = "AT45DB041D", .flash = true, .imageSize = 256 * 20 + 10, .sparse = false, .readBaudCode = 2,
     .powerOfTwo = true, .erase = true, .blank = true,
     .signatureStatus = "Signature: 1F 24 00 - AT45DB041D, PAGE_LEN=256 bytes."},
    // clang-format on
};

// One instance of the test for each row of kFamilyCases.
INSTANTIATE_TEST_SUITE_P(Chips, FamilyTest, ::testing::ValuesIn(kFamilyCases));

}  // namespace
}  // namespace volmar::testing
