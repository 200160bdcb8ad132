#include "volmar/chips/catalogue.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace volmar {
namespace {

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// The data rows of the "Supported devices" table: one vector of cells per chip.
std::vector<std::vector<std::string>> ReadDeviceTable() {
  std::ifstream in(DEVICE_TABLE_PATH);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 3 || line[0] != '|' || !std::isdigit(static_cast<unsigned char>(line[2]))) continue;
    std::vector<std::string> cells;
    std::stringstream ss(line.substr(1));
    std::string cell;
    while (std::getline(ss, cell, '|')) cells.push_back(Trim(cell));
    if (!cells.empty() && cells.back().empty()) cells.pop_back();
    rows.push_back(cells);
  }
  return rows;
}

std::string Hex3(const std::array<uint8_t, 3>& bytes) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X", bytes[0], bytes[1], bytes[2]);
  return text;
}

std::string FamilyText(int family) {
  std::string text = FamilyNames()[static_cast<size_t>(family)];
  return text.substr(0, text.size() - 3);  // the table names the family without "..."
}

TEST(Catalogue, EveryRecordMatchesTheDeviceTable) {
  const auto rows = ReadDeviceTable();
  ASSERT_EQ(rows.size(), 71u) << "could not read " << DEVICE_TABLE_PATH;
  const auto devices = Devices();
  ASSERT_EQ(devices.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    const DeviceRecord& d = devices[i];
    SCOPED_TRACE("row " + std::to_string(i) + " " + r.at(1));
    ASSERT_EQ(r.size(), 18u);
    EXPECT_EQ(std::to_string(d.deviceNumber), r[0]);
    EXPECT_STREQ(d.name, r[1].c_str());
    EXPECT_EQ(FamilyText(d.family), r[2]);
    EXPECT_EQ(std::to_string(d.pageSize), r[3]);
    EXPECT_EQ(std::to_string(d.flashSize), r[4]);
    EXPECT_EQ(std::to_string(d.eepromSize), r[5]);
    EXPECT_EQ(std::to_string(d.pageShift), r[6]);
    EXPECT_EQ(Hex3(d.signature), r[7]);
    EXPECT_EQ(Hex3(d.alternateSignature), r[8]);
    EXPECT_EQ(std::to_string(d.kind), r[9]);
    EXPECT_EQ(std::to_string(d.flashWriteDelay), r[10]);
    EXPECT_EQ(std::to_string(d.flashReadDelay), r[11]);
    EXPECT_EQ(std::to_string(d.eepromWriteDelay), r[12]);
    EXPECT_EQ(std::to_string(d.eepromReadDelay), r[13]);
    EXPECT_EQ(std::to_string(d.pageDelay), r[14]);
    EXPECT_EQ(std::to_string(d.chipCode), r[15]);
    EXPECT_EQ(std::to_string(d.lockFuseLayout), r[16]);
    EXPECT_EQ(std::to_string(d.calibrationBytes), r[17]);
    EXPECT_FALSE(d.noSynchronisation);
  }
}

TEST(Catalogue, DeviceNumbersAreUniqueAndFamiliesValid) {
  std::set<int> numbers;
  for (const DeviceRecord& d : Devices()) {
    EXPECT_TRUE(numbers.insert(d.deviceNumber).second) << d.name;
    EXPECT_GE(d.family, 0);
    EXPECT_LT(d.family, kFamilyCount);
  }
  for (int unused : {2, 36, 46, 56}) EXPECT_EQ(numbers.count(unused), 0u);
}

TEST(Catalogue, MatchSignature) {
  struct Case {
    std::array<uint8_t, 3> sig;
    const char* expected;  // nullptr: no match
  };
  const Case cases[] = {
      {{0x1E, 0x93, 0x0A}, "ATmega88/88P"},       // ATA6602 has it too but comes later
      {{0x1E, 0x91, 0x09}, "ATtiny26"},           // ATtiny261's alternate, later
      {{0x1E, 0x93, 0x81}, "AT90PWM2/3"},         // AT90PWM216/316's alternate, later
      {{0x1F, 0x23, 0x00}, "AT45DB011D"},         // AT45DB021D is never chosen
      {{0x1E, 0x92, 0x0A}, "ATmega48/48P"},       // through the alternate signature
      {{0x1E, 0x01, 0x02}, "ATmega128"},          // alternate of ATmega128
      {{0x1E, 0x93, 0x07}, "ATmega8"},
      {{0x1F, 0x47, 0x00}, "AT26DF321"},
      {{0x00, 0x00, 0x00}, nullptr},              // what the AT25 records hold
      {{0x1C, 0x23, 0x00}, nullptr},              // an alternate whose first byte is not 1E/1F
      {{0x00, 0x01, 0x02}, nullptr},              // a locked chip
      {{0x1E, 0x99, 0x99}, nullptr},              // unknown Atmel chip
  };
  for (const Case& c : cases) {
    const int index = MatchSignature(c.sig[0], c.sig[1], c.sig[2]);
    SCOPED_TRACE(c.expected ? c.expected : "no match");
    if (c.expected == nullptr) {
      EXPECT_EQ(index, -1);
    } else {
      ASSERT_GE(index, 0);
      EXPECT_STREQ(Devices()[static_cast<size_t>(index)].name, c.expected);
    }
  }
}

TEST(Catalogue, LookupsByNumberNameAndSelection) {
  EXPECT_STREQ(Devices()[static_cast<size_t>(FindByDeviceNumber(17))].name, "ATmega8");
  EXPECT_EQ(FindByDeviceNumber(2), -1);
  EXPECT_EQ(FindByDeviceNumber(75), 70);

  EXPECT_EQ(IndexOfName("ATmega8"), FindByDeviceNumber(17));
  EXPECT_EQ(IndexOfName("ATmega"), -1);
  EXPECT_EQ(IndexOfName("atmega8"), -1);
  EXPECT_EQ(DeviceNamed("ATmega8").deviceNumber, 17);
  EXPECT_THROW(DeviceNamed("ATmega"), std::out_of_range);
  EXPECT_TRUE(NameIs(Devices()[static_cast<size_t>(IndexOfName("AT89S8253"))], "AT89S8253"));
  EXPECT_FALSE(NameIs(Devices()[static_cast<size_t>(IndexOfName("ATtiny26"))], "ATtiny2"));
  EXPECT_FALSE(NameIs(Devices()[static_cast<size_t>(IndexOfName("ATtiny261"))], "ATtiny26"));

  EXPECT_STREQ(Devices()[static_cast<size_t>(IndexFromSelection(7, 0))].name, "ATmega48/48P");
  EXPECT_STREQ(Devices()[static_cast<size_t>(IndexFromSelection(3, 0))].name, "AT86RF401");
  EXPECT_EQ(IndexFromSelection(3, 1), -1);
  EXPECT_EQ(IndexFromSelection(9, 0), -1);
  EXPECT_EQ(IndexFromSelection(7, -1), -1);

  // Every record's selection leads back to it, and the lists follow table order.
  for (int i = 0; i < static_cast<int>(Devices().size()); ++i) {
    const Selection s = SelectionFromIndex(i);
    EXPECT_EQ(IndexFromSelection(s.family, s.position), i);
    EXPECT_EQ(DevicesOfFamily(s.family).at(static_cast<size_t>(s.position)), &Devices()[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(SelectionFromIndex(71).family, -1);
  // AT90PWM216/316 sits between AT90PWM2/3 and the ATmega rows but belongs to AT90.
  const auto at90 = DevicesOfFamily(kFamilyAT90);
  ASSERT_GE(at90.size(), 3u);
  EXPECT_STREQ(at90[2]->name, "AT90PWM216/316");
  EXPECT_STREQ(at90[3]->name, "AT90CAN32");

  ASSERT_EQ(FamilyNames().size(), 9u);
  EXPECT_STREQ(FamilyNames()[0], "AT25...");
  EXPECT_STREQ(FamilyNames()[8], "ATA...");
}

TEST(Catalogue, SequenceDispatch) {
  struct Case {
    const char* name;
    SequenceFamily memory;
    SequenceFamily blank;
    LockFuseAccess lockFuse;
  };
  const Case cases[] = {
      // clang-format off
      {.name = "AT45DB041D", .memory = SequenceFamily::AT45, .blank = SequenceFamily::AT45,
       .lockFuse = LockFuseAccess::Avr},
      {.name = "AT26DF081A", .memory = SequenceFamily::AT26, .blank = SequenceFamily::AT26,
       .lockFuse = LockFuseAccess::Avr},
      {.name = "AT89S51", .memory = SequenceFamily::At89sByteMode, .blank = SequenceFamily::At89sByteMode,
       .lockFuse = LockFuseAccess::At89s},
      {.name = "AT89S8253", .memory = SequenceFamily::Generic, .blank = SequenceFamily::Generic,
       .lockFuse = LockFuseAccess::At89s},
      {.name = "AT25256", .memory = SequenceFamily::SpiEeprom, .blank = SequenceFamily::Generic,
       .lockFuse = LockFuseAccess::Other},
      {.name = "ATmega8", .memory = SequenceFamily::Generic, .blank = SequenceFamily::Generic,
       .lockFuse = LockFuseAccess::Avr},
      {.name = "AT86RF401", .memory = SequenceFamily::Generic, .blank = SequenceFamily::Generic,
       .lockFuse = LockFuseAccess::Avr},
      {.name = "ATA6603", .memory = SequenceFamily::Generic, .blank = SequenceFamily::Generic,
       .lockFuse = LockFuseAccess::Avr},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int index = IndexOfName(c.name);
    ASSERT_GE(index, 0);
    const DeviceRecord& d = Devices()[static_cast<size_t>(index)];
    EXPECT_EQ(SequenceOf(d), c.memory);
    EXPECT_EQ(BlankCheckSequenceOf(d), c.blank);
    EXPECT_EQ(LockFuseAccessOf(d), c.lockFuse);
  }
}

TEST(Catalogue, AvailableCommands) {
  // One letter per command, in order: read/program/verify Flash, read/program/
  // verify EEPROM, chip erase, blank check, auto-program, signature, calibration,
  // and 'p' when Program EEPROM is the AT45 "power of 2" configuration.
  struct Case {
    const char* name;
    bool flashData, eepromData;
    const char* expected;
  };
  const Case cases[] = {
      {.name = "ATmega8", .flashData = false, .eepromData = false, .expected = "R--R--EBASC-"},
      {.name = "ATmega8", .flashData = true, .eepromData = true, .expected = "RPVRPVEBASC-"},
      {.name = "AT89S51", .flashData = true, .eepromData = true, .expected = "RPV---EBAS--"},
      {.name = "AT89S8253", .flashData = false, .eepromData = true, .expected = "R--RPVEBAS--"},
      {.name = "AT25256", .flashData = true, .eepromData = true, .expected = "-PVRPV------"},
      {.name = "AT45DB161D", .flashData = false, .eepromData = false, .expected = "R---P-EB-S-p"},
      {.name = "AT45DB161D", .flashData = true, .eepromData = true, .expected = "RPV-P-EB-S-p"},
      {.name = "AT26F004", .flashData = true, .eepromData = true, .expected = "RPV---EB-S--"},
      {.name = "AT86RF401", .flashData = false, .eepromData = false, .expected = "R--R--EBAS--"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.expected);
    const DeviceRecord& d = Devices()[static_cast<size_t>(IndexOfName(c.name))];
    const CommandAvailability a = AvailableCommands(d, c.flashData, c.eepromData);
    const bool flags[] = {a.readFlash, a.programFlash, a.verifyFlash, a.readEeprom,
                          a.programEeprom, a.verifyEeprom, a.chipErase, a.blankCheck,
                          a.autoProgram, a.readSignature, a.readCalibration,
                          a.programEepromSetsPowerOfTwo};
    const char letters[] = "RPVRPVEBASCp";
    std::string got;
    for (size_t i = 0; i < std::size(flags); ++i) got += flags[i] ? letters[i] : '-';
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
}  // namespace volmar
