/*
 * Holds the fixed table of supported chips and every lookup over it, with no state that changes at
 * run time, so the functions can be called in any order. Each lookup is a linear scan of one
 * constexpr array and answers either with a position in that array (-1 when nothing matches) or
 * with a reference or pointer into it, which stays valid for the whole program because the array
 * has static storage. Chip lists address a chip as a family plus a position within that family,
 * and the two selection functions convert between that pair and the array position. The remaining
 * functions read one record and derive what the programmer does with it: which programming and
 * blank-check sequence to use, which memory size applies, how lock and fuse bits are reached, and
 * which commands are offered.
 */
#include "volmar/chips/catalogue.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace volmar {
namespace {

// Indexed by a family constant, as FamilyNames hands it out; the array is sized by kFamilyCount,
// so listing more names than that fails to compile, and listing fewer leaves the remaining entries
// null.
constexpr const char* kFamilyNames[kFamilyCount] = {
    "AT25...", "AT26...", "AT45...", "AT86...", "AT89S...", "AT90...", "ATtiny...", "ATmega...", "ATA...",
};

// One record per chip, in the order the chip lists show them. A record names
// every field except those left at DeviceRecord's defaults (catalogue.h): no
// EEPROM, no page shift, no alternate signature, AVR programming,
// synchronisation on, no calibration bytes.
constexpr DeviceRecord kDevices[] = {
    // clang-format off
    {.family = kFamilyATtiny, .name = "ATtiny13/13A",
     .pageSize = 16, .flashSize = 1024, .eepromSize = 64,
     .signature = {0x1E, 0x90, 0x07}, .alternateSignature = {0x1E, 0x90, 0x07},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 220, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 4, .lockFuseLayout = 23, .calibrationBytes = 1, .deviceNumber = 1},
    {.family = kFamilyATtiny, .name = "ATtiny2313",
     .pageSize = 16, .flashSize = 2048, .eepromSize = 128,
     .signature = {0x1E, 0x91, 0x0A}, .alternateSignature = {0x1E, 0x91, 0x0A},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 161, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 0, .lockFuseLayout = 24, .calibrationBytes = 4, .deviceNumber = 3},
    {.family = kFamilyATtiny, .name = "ATtiny24",
     .pageSize = 16, .flashSize = 2048, .eepromSize = 128,
     .signature = {0x1E, 0x91, 0x0B}, .alternateSignature = {0x1E, 0x91, 0x0B},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 161, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 0, .lockFuseLayout = 34, .calibrationBytes = 4, .deviceNumber = 4},
    {.family = kFamilyATtiny, .name = "ATtiny25",
     .pageSize = 16, .flashSize = 2048, .eepromSize = 128,
     .signature = {0x1E, 0x91, 0x08}, .alternateSignature = {0x1E, 0x91, 0x08},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 161, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 0, .lockFuseLayout = 36, .calibrationBytes = 1, .deviceNumber = 5},
    {.family = kFamilyATtiny, .name = "ATtiny26",
     .pageSize = 16, .flashSize = 2048, .eepromSize = 128,
     .signature = {0x1E, 0x91, 0x09}, .alternateSignature = {0x1E, 0x91, 0x09},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 161, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 0, .lockFuseLayout = 14, .calibrationBytes = 4, .deviceNumber = 6},
    {.family = kFamilyATtiny, .name = "ATtiny261",
     .pageSize = 16, .flashSize = 2048, .eepromSize = 128,
     .signature = {0x1E, 0x91, 0x0C}, .alternateSignature = {0x1E, 0x91, 0x09},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 161, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 0, .lockFuseLayout = 39, .calibrationBytes = 4, .deviceNumber = 7},
    {.family = kFamilyATtiny, .name = "ATtiny44",
     .pageSize = 32, .flashSize = 4096, .eepromSize = 256,
     .signature = {0x1E, 0x92, 0x07}, .alternateSignature = {0x1E, 0x92, 0x07},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 161, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 0, .lockFuseLayout = 34, .calibrationBytes = 4, .deviceNumber = 8},
    {.family = kFamilyATtiny, .name = "ATtiny45",
     .pageSize = 32, .flashSize = 4096, .eepromSize = 256,
     .signature = {0x1E, 0x92, 0x06}, .alternateSignature = {0x1E, 0x92, 0x06},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 161, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 0, .lockFuseLayout = 36, .calibrationBytes = 1, .deviceNumber = 9},
    {.family = kFamilyATtiny, .name = "ATtiny461",
     .pageSize = 32, .flashSize = 4096, .eepromSize = 256,
     .signature = {0x1E, 0x92, 0x08}, .alternateSignature = {0x1E, 0x92, 0x08},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 161, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 0, .lockFuseLayout = 39, .calibrationBytes = 4, .deviceNumber = 10},
    {.family = kFamilyATtiny, .name = "ATtiny84",
     .pageSize = 32, .flashSize = 8192, .eepromSize = 512,
     .signature = {0x1E, 0x93, 0x0C}, .alternateSignature = {0x1E, 0x93, 0x0C},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 161, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 0, .lockFuseLayout = 34, .calibrationBytes = 4, .deviceNumber = 11},
    {.family = kFamilyATtiny, .name = "ATtiny85",
     .pageSize = 32, .flashSize = 8192, .eepromSize = 512,
     .signature = {0x1E, 0x93, 0x0B}, .alternateSignature = {0x1E, 0x93, 0x0B},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 161, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 0, .lockFuseLayout = 36, .calibrationBytes = 1, .deviceNumber = 12},
    {.family = kFamilyATtiny, .name = "ATtiny861",
     .pageSize = 32, .flashSize = 8192, .eepromSize = 512,
     .signature = {0x1E, 0x93, 0x0D}, .alternateSignature = {0x1E, 0x93, 0x0D},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 161, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 0, .lockFuseLayout = 39, .calibrationBytes = 4, .deviceNumber = 13},
    {.family = kFamilyAT90, .name = "AT90PWM1/2B/3B",
     .pageSize = 32, .flashSize = 8192, .eepromSize = 512,
     .signature = {0x1E, 0x93, 0x83}, .alternateSignature = {0x1E, 0x93, 0x83},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 220, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 31, .calibrationBytes = 4, .deviceNumber = 14},
    {.family = kFamilyAT90, .name = "AT90PWM2/3",
     .pageSize = 32, .flashSize = 8192, .eepromSize = 512,
     .signature = {0x1E, 0x93, 0x81}, .alternateSignature = {0x1E, 0x93, 0x81},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 220, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 31, .calibrationBytes = 4, .deviceNumber = 15},
    {.family = kFamilyAT90, .name = "AT90PWM216/316",
     .pageSize = 32, .flashSize = 16384, .eepromSize = 512,
     .signature = {0x1E, 0x94, 0x83}, .alternateSignature = {0x1E, 0x93, 0x81},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 220, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 38, .calibrationBytes = 4, .deviceNumber = 63},
    {.family = kFamilyATmega, .name = "ATmega48/48P",
     .pageSize = 32, .flashSize = 4096, .eepromSize = 256,
     .signature = {0x1E, 0x92, 0x05}, .alternateSignature = {0x1E, 0x92, 0x0A},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 220, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 25, .calibrationBytes = 1, .deviceNumber = 16},
    {.family = kFamilyATmega, .name = "ATmega8",
     .pageSize = 32, .flashSize = 8192, .eepromSize = 512,
     .signature = {0x1E, 0x93, 0x07}, .alternateSignature = {0x1E, 0x93, 0x07},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 220, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 12, .calibrationBytes = 4, .deviceNumber = 17},
    {.family = kFamilyATmega, .name = "ATmega88/88P",
     .pageSize = 32, .flashSize = 8192, .eepromSize = 512,
     .signature = {0x1E, 0x93, 0x0A}, .alternateSignature = {0x1E, 0x93, 0x0F},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 220, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 26, .calibrationBytes = 1, .deviceNumber = 18},
    {.family = kFamilyATmega, .name = "ATmega8515",
     .pageSize = 32, .flashSize = 8192, .eepromSize = 512,
     .signature = {0x1E, 0x93, 0x06}, .alternateSignature = {0x1E, 0x93, 0x06},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 161, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 17, .calibrationBytes = 4, .deviceNumber = 19},
    {.family = kFamilyATmega, .name = "ATmega8535",
     .pageSize = 32, .flashSize = 8192, .eepromSize = 512,
     .signature = {0x1E, 0x93, 0x08}, .alternateSignature = {0x1E, 0x93, 0x08},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 161, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 18, .calibrationBytes = 4, .deviceNumber = 20},
    {.family = kFamilyATmega, .name = "ATmega16/16A",
     .pageSize = 64, .flashSize = 16384, .eepromSize = 512,
     .signature = {0x1E, 0x94, 0x03}, .alternateSignature = {0x1E, 0x94, 0x03},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 13, .calibrationBytes = 4, .deviceNumber = 21},
    {.family = kFamilyATmega, .name = "ATmega162",
     .pageSize = 64, .flashSize = 16384, .eepromSize = 512,
     .signature = {0x1E, 0x94, 0x04}, .alternateSignature = {0x1E, 0x94, 0x04},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 19, .calibrationBytes = 1, .deviceNumber = 22},
    {.family = kFamilyATmega, .name = "ATmega164P",
     .pageSize = 64, .flashSize = 16384, .eepromSize = 512,
     .signature = {0x1E, 0x94, 0x0A},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 32, .calibrationBytes = 1, .deviceNumber = 60},
    {.family = kFamilyATmega, .name = "ATmega165",
     .pageSize = 64, .flashSize = 16384, .eepromSize = 512,
     .signature = {0x1E, 0x94, 0x07}, .alternateSignature = {0x1E, 0x94, 0x07},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 21, .calibrationBytes = 1, .deviceNumber = 23},
    {.family = kFamilyATmega, .name = "ATmega168/168P",
     .pageSize = 64, .flashSize = 16384, .eepromSize = 512,
     .signature = {0x1E, 0x94, 0x06}, .alternateSignature = {0x1E, 0x94, 0x0B},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 220, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 26, .calibrationBytes = 1, .deviceNumber = 24},
    {.family = kFamilyATmega, .name = "ATmega169/169P",
     .pageSize = 64, .flashSize = 16384, .eepromSize = 512,
     .signature = {0x1E, 0x94, 0x05}, .alternateSignature = {0x1E, 0x94, 0x05},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 21, .calibrationBytes = 1, .deviceNumber = 25},
    {.family = kFamilyATmega, .name = "ATmega32/32A",
     .pageSize = 64, .flashSize = 32768, .eepromSize = 1024,
     .signature = {0x1E, 0x95, 0x02}, .alternateSignature = {0x1E, 0x95, 0x02},
     .flashWriteDelay = 150, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 16, .calibrationBytes = 4, .deviceNumber = 26},
    {.family = kFamilyATmega, .name = "ATmega324P",
     .pageSize = 64, .flashSize = 32768, .eepromSize = 1024,
     .signature = {0x1E, 0x95, 0x08},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 32, .calibrationBytes = 1, .deviceNumber = 61},
    {.family = kFamilyATmega, .name = "ATmega325/3250",
     .pageSize = 64, .flashSize = 32768, .eepromSize = 1024,
     .signature = {0x1E, 0x95, 0x05}, .alternateSignature = {0x1E, 0x95, 0x06},
     .flashWriteDelay = 150, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 30, .calibrationBytes = 1, .deviceNumber = 27},
    {.family = kFamilyATmega, .name = "ATmega328P",
     .pageSize = 64, .flashSize = 32768, .eepromSize = 1024,
     .signature = {0x1E, 0x95, 0x0F}, .alternateSignature = {0x1E, 0x95, 0x0F},
     .flashWriteDelay = 150, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 33, .calibrationBytes = 1, .deviceNumber = 71},
    {.family = kFamilyATmega, .name = "ATmega329/3290",
     .pageSize = 64, .flashSize = 32768, .eepromSize = 1024,
     .signature = {0x1E, 0x95, 0x03}, .alternateSignature = {0x1E, 0x95, 0x03},
     .flashWriteDelay = 150, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 33, .calibrationBytes = 1, .deviceNumber = 28},
    {.family = kFamilyATmega, .name = "ATmega329P/3290P",
     .pageSize = 64, .flashSize = 32768, .eepromSize = 1024,
     .signature = {0x1E, 0x95, 0x0B}, .alternateSignature = {0x1E, 0x95, 0x0C},
     .flashWriteDelay = 150, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 33, .calibrationBytes = 1, .deviceNumber = 29},
    {.family = kFamilyATmega, .name = "ATmega32C1/32M1",
     .pageSize = 64, .flashSize = 32768, .eepromSize = 1024,
     .signature = {0x1E, 0x95, 0x86}, .alternateSignature = {0x1E, 0x95, 0x84},
     .flashWriteDelay = 150, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 41, .calibrationBytes = 1, .deviceNumber = 73},
    {.family = kFamilyATmega, .name = "ATmega64",
     .pageSize = 128, .flashSize = 65536, .eepromSize = 2048,
     .signature = {0x1E, 0x96, 0x02}, .alternateSignature = {0x1E, 0x96, 0x02},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 20, .calibrationBytes = 4, .deviceNumber = 30},
    {.family = kFamilyATmega, .name = "ATmega640",
     .pageSize = 128, .flashSize = 65536, .eepromSize = 4096,
     .signature = {0x1E, 0x96, 0x08}, .alternateSignature = {0x1E, 0x96, 0x08},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 35, .calibrationBytes = 1, .deviceNumber = 31},
    {.family = kFamilyATmega, .name = "ATmega644",
     .pageSize = 128, .flashSize = 65536, .eepromSize = 2048,
     .signature = {0x1E, 0x96, 0x09}, .alternateSignature = {0x1E, 0x96, 0x09},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 32, .calibrationBytes = 1, .deviceNumber = 32},
    {.family = kFamilyATmega, .name = "ATmega644P",
     .pageSize = 128, .flashSize = 65536, .eepromSize = 2048,
     .signature = {0x1E, 0x96, 0x0A},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 5, .chipCode = 2, .lockFuseLayout = 32, .calibrationBytes = 1, .deviceNumber = 62},
    {.family = kFamilyATmega, .name = "ATmega645/6450",
     .pageSize = 128, .flashSize = 65536, .eepromSize = 2048,
     .signature = {0x1E, 0x96, 0x05}, .alternateSignature = {0x1E, 0x96, 0x06},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 30, .calibrationBytes = 1, .deviceNumber = 33},
    {.family = kFamilyATmega, .name = "ATmega649/6490",
     .pageSize = 128, .flashSize = 65536, .eepromSize = 2048,
     .signature = {0x1E, 0x96, 0x04}, .alternateSignature = {0x1E, 0x96, 0x04},
     .flashWriteDelay = 150, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 33, .calibrationBytes = 1, .deviceNumber = 34},
    {.family = kFamilyATmega, .name = "ATmega128",
     .pageSize = 128, .flashSize = 131072, .eepromSize = 4096,
     .signature = {0x1E, 0x97, 0x02}, .alternateSignature = {0x1E, 0x01, 0x02},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 10, .calibrationBytes = 4, .deviceNumber = 35},
    {.family = kFamilyATmega, .name = "ATmega128x",
     .pageSize = 128, .flashSize = 131072, .eepromSize = 4096,
     .signature = {0x1E, 0x97, 0x03}, .alternateSignature = {0x1E, 0x97, 0x04},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 35, .calibrationBytes = 1, .deviceNumber = 37},
    {.family = kFamilyATmega, .name = "ATmega1284P",
     .pageSize = 128, .flashSize = 131072, .eepromSize = 4096,
     .signature = {0x1E, 0x97, 0x05}, .alternateSignature = {0x1E, 0x97, 0x05},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 35, .calibrationBytes = 1, .deviceNumber = 72},
    {.family = kFamilyATmega, .name = "ATmega256x",
     .pageSize = 128, .flashSize = 262144, .eepromSize = 4096,
     .signature = {0x1E, 0x98, 0x01}, .alternateSignature = {0x1E, 0x98, 0x02},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 35, .calibrationBytes = 1, .deviceNumber = 38},
    {.family = kFamilyAT89S, .name = "AT89S2051",
     .pageSize = 0, .flashSize = 2048,
     .signature = {0x1E, 0x23, 0xFF}, .alternateSignature = {0x1E, 0x23, 0xFF}, .kind = kKindAt89sByteMode,
     .flashWriteDelay = 80, .flashReadDelay = 80, .eepromWriteDelay = 220, .eepromReadDelay = 80,
     .pageDelay = 15, .chipCode = 3, .lockFuseLayout = 28, .deviceNumber = 39},
    {.family = kFamilyAT89S, .name = "AT89S4051",
     .pageSize = 0, .flashSize = 4096,
     .signature = {0x1E, 0x43, 0xFF}, .alternateSignature = {0x1E, 0x43, 0xFF}, .kind = kKindAt89sByteMode,
     .flashWriteDelay = 80, .flashReadDelay = 80, .eepromWriteDelay = 220, .eepromReadDelay = 80,
     .pageDelay = 15, .chipCode = 3, .lockFuseLayout = 28, .deviceNumber = 40},
    {.family = kFamilyAT89S, .name = "AT89S51",
     .pageSize = 0, .flashSize = 4096,
     .signature = {0x1E, 0x51, 0x06}, .alternateSignature = {0x1E, 0x51, 0x06}, .kind = kKindAt89sByteMode,
     .flashWriteDelay = 80, .flashReadDelay = 80, .eepromWriteDelay = 220, .eepromReadDelay = 80,
     .pageDelay = 15, .chipCode = 1, .lockFuseLayout = 1, .deviceNumber = 41},
    {.family = kFamilyAT89S, .name = "AT89S52",
     .pageSize = 0, .flashSize = 8192,
     .signature = {0x1E, 0x52, 0x06}, .alternateSignature = {0x1E, 0x52, 0x06}, .kind = kKindAt89sByteMode,
     .flashWriteDelay = 80, .flashReadDelay = 80, .eepromWriteDelay = 220, .eepromReadDelay = 80,
     .pageDelay = 15, .chipCode = 1, .lockFuseLayout = 1, .deviceNumber = 42},
    {.family = kFamilyAT89S, .name = "AT89S8253",
     .pageSize = 0, .flashSize = 12288, .eepromSize = 2048,
     .signature = {0x1E, 0x73, 0xFF}, .alternateSignature = {0x1E, 0x73, 0xFF}, .kind = kKindAt89s8253,
     .flashWriteDelay = 80, .flashReadDelay = 80, .eepromWriteDelay = 220, .eepromReadDelay = 80,
     .pageDelay = 15, .chipCode = 12, .lockFuseLayout = 37, .deviceNumber = 43},
    {.family = kFamilyAT86, .name = "AT86RF401",
     .pageSize = 0, .flashSize = 2048, .eepromSize = 128,
     .signature = {0x1E, 0x91, 0x81}, .alternateSignature = {0x1E, 0x91, 0x81},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 220, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 0, .lockFuseLayout = 22, .deviceNumber = 44},
    {.family = kFamilyAT25, .name = "AT25256",
     .pageSize = 64, .flashSize = 0, .eepromSize = 32768,
     .signature = {0x00, 0x00, 0x00}, .kind = kKindSpiEeprom,
     .flashWriteDelay = 0, .flashReadDelay = 0, .eepromWriteDelay = 0, .eepromReadDelay = 0,
     .pageDelay = 0, .chipCode = 0, .lockFuseLayout = 0, .deviceNumber = 45},
    {.family = kFamilyAT25, .name = "AT25512",
     .pageSize = 128, .flashSize = 0, .eepromSize = 65536,
     .signature = {0x00, 0x00, 0x00}, .kind = kKindSpiEeprom,
     .flashWriteDelay = 0, .flashReadDelay = 0, .eepromWriteDelay = 0, .eepromReadDelay = 0,
     .pageDelay = 0, .chipCode = 0, .lockFuseLayout = 0, .deviceNumber = 47},
    {.family = kFamilyAT90, .name = "AT90CAN32",
     .pageSize = 128, .flashSize = 32768, .eepromSize = 1024,
     .signature = {0x1E, 0x95, 0x81},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 29, .calibrationBytes = 4, .deviceNumber = 48},
    {.family = kFamilyAT90, .name = "AT90CAN64",
     .pageSize = 128, .flashSize = 65536, .eepromSize = 2048,
     .signature = {0x1E, 0x96, 0x81},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 29, .calibrationBytes = 4, .deviceNumber = 49},
    {.family = kFamilyAT90, .name = "AT90CAN128",
     .pageSize = 128, .flashSize = 131072, .eepromSize = 4096,
     .signature = {0x1E, 0x97, 0x81},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 29, .calibrationBytes = 4, .deviceNumber = 50},
    {.family = kFamilyAT90, .name = "AT90USB82",
     .pageSize = 64, .flashSize = 8192, .eepromSize = 512,
     .signature = {0x1E, 0x93, 0x82},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 7, .chipCode = 2, .lockFuseLayout = 40, .calibrationBytes = 4, .deviceNumber = 51},
    {.family = kFamilyAT90, .name = "AT90USB162",
     .pageSize = 64, .flashSize = 16384, .eepromSize = 512,
     .signature = {0x1E, 0x94, 0x82},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 7, .chipCode = 2, .lockFuseLayout = 40, .calibrationBytes = 4, .deviceNumber = 52},
    {.family = kFamilyAT90, .name = "AT90USB64x",
     .pageSize = 128, .flashSize = 65536, .eepromSize = 4096,
     .signature = {0x1E, 0x96, 0x82}, .alternateSignature = {0x1E, 0x96, 0x82},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 10, .calibrationBytes = 4, .deviceNumber = 53},
    {.family = kFamilyAT90, .name = "AT90USB128x",
     .pageSize = 128, .flashSize = 131072, .eepromSize = 4096,
     .signature = {0x1E, 0x97, 0x82}, .alternateSignature = {0x1E, 0x97, 0x82},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 192, .eepromReadDelay = 192,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 10, .calibrationBytes = 4, .deviceNumber = 54},
    {.family = kFamilyAT45, .name = "AT45DB011D",
     .pageSize = 264, .flashSize = 135168, .pageShift = 1,
     .signature = {0x1F, 0x23, 0x00}, .alternateSignature = {0x1C, 0x23, 0x00},
     .flashWriteDelay = 255, .flashReadDelay = 255, .eepromWriteDelay = 255, .eepromReadDelay = 255,
     .pageDelay = 15, .chipCode = 0, .lockFuseLayout = 0, .deviceNumber = 69},
    {.family = kFamilyAT45, .name = "AT45DB021D",
     .pageSize = 264, .flashSize = 270336, .pageShift = 1,
     .signature = {0x1F, 0x23, 0x00}, .alternateSignature = {0x1C, 0x23, 0x00},
     .flashWriteDelay = 255, .flashReadDelay = 255, .eepromWriteDelay = 255, .eepromReadDelay = 255,
     .pageDelay = 15, .chipCode = 0, .lockFuseLayout = 0, .deviceNumber = 70},
    {.family = kFamilyAT45, .name = "AT45DB041D",
     .pageSize = 264, .flashSize = 540672, .pageShift = 1,
     .signature = {0x1F, 0x24, 0x00}, .alternateSignature = {0x1C, 0x3C, 0x00},
     .flashWriteDelay = 255, .flashReadDelay = 255, .eepromWriteDelay = 255, .eepromReadDelay = 255,
     .pageDelay = 15, .chipCode = 0, .lockFuseLayout = 0, .deviceNumber = 55},
    {.family = kFamilyAT45, .name = "AT45DB081D",
     .pageSize = 264, .flashSize = 1081344, .pageShift = 1,
     .signature = {0x1F, 0x25, 0x00},
     .flashWriteDelay = 255, .flashReadDelay = 255, .eepromWriteDelay = 255, .eepromReadDelay = 255,
     .pageDelay = 40, .chipCode = 0, .lockFuseLayout = 0, .deviceNumber = 65},
    {.family = kFamilyAT45, .name = "AT45DB161D",
     .pageSize = 528, .flashSize = 2162688, .pageShift = 2,
     .signature = {0x1F, 0x26, 0x00},
     .flashWriteDelay = 255, .flashReadDelay = 255, .eepromWriteDelay = 255, .eepromReadDelay = 255,
     .pageDelay = 40, .chipCode = 0, .lockFuseLayout = 0, .deviceNumber = 64},
    {.family = kFamilyAT45, .name = "AT45DB321D",
     .pageSize = 528, .flashSize = 4325376, .pageShift = 2,
     .signature = {0x1F, 0x27, 0x01},
     .flashWriteDelay = 255, .flashReadDelay = 255, .eepromWriteDelay = 255, .eepromReadDelay = 255,
     .pageDelay = 15, .chipCode = 0, .lockFuseLayout = 0, .deviceNumber = 57},
    {.family = kFamilyAT45, .name = "AT45DB642D",
     .pageSize = 1056, .flashSize = 8650752, .pageShift = 3,
     .signature = {0x1F, 0x28, 0x00},
     .flashWriteDelay = 255, .flashReadDelay = 255, .eepromWriteDelay = 255, .eepromReadDelay = 255,
     .pageDelay = 15, .chipCode = 0, .lockFuseLayout = 0, .deviceNumber = 58},
    {.family = kFamilyAT26, .name = "AT26F004",
     .pageSize = 256, .flashSize = 524288, .pageShift = 3,
     .signature = {0x1F, 0x04, 0x00},
     .flashWriteDelay = 255, .flashReadDelay = 255, .eepromWriteDelay = 255, .eepromReadDelay = 255,
     .pageDelay = 5, .chipCode = 0, .lockFuseLayout = 0, .deviceNumber = 66},
    {.family = kFamilyAT26, .name = "AT26DF081A",
     .pageSize = 256, .flashSize = 1048576, .pageShift = 3,
     .signature = {0x1F, 0x45, 0x01},
     .flashWriteDelay = 255, .flashReadDelay = 255, .eepromWriteDelay = 255, .eepromReadDelay = 255,
     .pageDelay = 5, .chipCode = 0, .lockFuseLayout = 0, .deviceNumber = 59},
    {.family = kFamilyAT26, .name = "AT26DF161A",
     .pageSize = 256, .flashSize = 2097152, .pageShift = 3,
     .signature = {0x1F, 0x46, 0x01},
     .flashWriteDelay = 255, .flashReadDelay = 255, .eepromWriteDelay = 255, .eepromReadDelay = 255,
     .pageDelay = 5, .chipCode = 0, .lockFuseLayout = 0, .deviceNumber = 67},
    {.family = kFamilyAT26, .name = "AT26DF321",
     .pageSize = 256, .flashSize = 4194304, .pageShift = 3,
     .signature = {0x1F, 0x47, 0x00},
     .flashWriteDelay = 255, .flashReadDelay = 255, .eepromWriteDelay = 255, .eepromReadDelay = 255,
     .pageDelay = 5, .chipCode = 0, .lockFuseLayout = 0, .deviceNumber = 68},
    {.family = kFamilyATA, .name = "ATA6602",
     .pageSize = 32, .flashSize = 8192, .eepromSize = 512,
     .signature = {0x1E, 0x93, 0x0A}, .alternateSignature = {0x1E, 0x93, 0x0A},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 220, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 26, .calibrationBytes = 1, .deviceNumber = 74},
    {.family = kFamilyATA, .name = "ATA6603",
     .pageSize = 32, .flashSize = 16384, .eepromSize = 512,
     .signature = {0x1E, 0x94, 0x06}, .alternateSignature = {0x1E, 0x94, 0x06},
     .flashWriteDelay = 220, .flashReadDelay = 220, .eepromWriteDelay = 220, .eepromReadDelay = 220,
     .pageDelay = 15, .chipCode = 2, .lockFuseLayout = 26, .calibrationBytes = 1, .deviceNumber = 75},
    // clang-format on
};

// Stops the build whenever a record is added or removed without this count being updated as well.
// Every index returned by the functions below is a position in kDevices, so inserting or moving a
// record shifts the index of each later record. Each record's deviceNumber stays with it wherever
// it sits.
static_assert(std::size(kDevices) == 71);

}  // namespace

// The span covers the whole table in list order, so a position within it is the same index that
// IndexOfName, MatchSignature and the other lookups return.
std::span<const DeviceRecord> Devices() { return kDevices; }

// Scans in list order and returns the first record whose name equals `name` exactly, as NameIs
// compares it. A combined name such as "ATmega48/48P" has to be given whole; "ATmega48" on its own
// finds nothing and gives -1.
int IndexOfName(std::string_view name) {
  for (size_t i = 0; i < std::size(kDevices); ++i) {
    if (NameIs(kDevices[i], name)) return static_cast<int>(i);
  }
  return -1;
}

// The throwing form of IndexOfName. It is for callers that take the name as certain to exist; the
// std::out_of_range message carries the name that was asked for.
const DeviceRecord& DeviceNamed(std::string_view name) {
  const int index = IndexOfName(name);
  if (index < 0) throw std::out_of_range("no chip named " + std::string(name));
  return kDevices[static_cast<size_t>(index)];
}

// deviceNumber is not a position in the table. For example, 35 finds ATmega128 at index 39, and 60
// finds ATmega164P at index 22. When two records share a number, the earlier one wins; a number no
// record carries gives -1.
int FindByDeviceNumber(int number) {
  for (size_t i = 0; i < std::size(kDevices); ++i) {
    if (kDevices[i].deviceNumber == number) return static_cast<int>(i);
  }
  return -1;
}

// Exposes the family names in the order of the family constants, for a chip list's family
// selector.
std::span<const char* const> FamilyNames() { return kFamilyNames; }

// Returns pointers into the static table, in list order, so they outlive the vector. A family's
// records need not sit next to each other: the AT90CAN and AT90USB records come after AT89S and
// AT25 but are still collected here. An unknown family gives an empty vector.
std::vector<const DeviceRecord*> DevicesOfFamily(int family) {
  std::vector<const DeviceRecord*> result;
  for (const DeviceRecord& device : kDevices) {
    if (device.family == family) result.push_back(&device);
  }
  return result;
}

// Turns a row of a family's chip list into a table index by counting only that family's records in
// list order. For example, family kFamilyATtiny with position 2 skips ATtiny13/13A (index 0) and
// ATtiny2313 (index 1) and returns 2, which is ATtiny24. A negative position, or one at or past
// the family's count, gives -1.
int IndexFromSelection(int family, int position) {
  if (position < 0) return -1;
  int count = 0;
  for (size_t i = 0; i < std::size(kDevices); ++i) {
    if (kDevices[i].family != family) continue;
    // The check comes before the increment, so positions are 0-based.
    if (count == position) return static_cast<int>(i);
    ++count;
  }
  return -1;
}

// The inverse of IndexFromSelection: the family is read from the record, and the position is the
// number of records of that family earlier in the table. For example, index 13 (AT90PWM2/3) has
// one AT90 record before it (AT90PWM1/2B/3B at 12), so the result is {kFamilyAT90, 1};
// IndexFromSelection(kFamilyAT90, 1) returns 13 again. An index outside the table gives a default
// Selection.
Selection SelectionFromIndex(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(kDevices))) return {};
  const int family = kDevices[index].family;
  int position = 0;
  for (int i = 0; i < index; ++i) {
    if (kDevices[i].family == family) ++position;
  }
  return {family, position};
}

// Matches three signature bytes read from a chip against each record's main and alternate
// signature. The scan runs in list order and the first hit wins, so a signature shared by two
// records always resolves to the earlier one. For example, 1E 94 06 gives ATmega168/168P, not
// ATA6603, and 1E 91 09 gives ATtiny26 even though it is also ATtiny261's alternate signature.
int MatchSignature(uint8_t s0, uint8_t s1, uint8_t s2) {
  // A first byte other than 0x1E or 0x1F returns -1 at once, before any comparison. Records whose
  // signature begins with 0x00, such as AT25256 and AT25512, therefore never come out of this
  // function.
  if (s0 != 0x1E && s0 != 0x1F) return -1;
  // The bytes are packed into an array of the same type as the record fields, so that operator==
  // compares all three bytes at once.
  const std::array<uint8_t, 3> wanted{s0, s1, s2};
  for (size_t i = 0; i < std::size(kDevices); ++i) {
    if (kDevices[i].signature == wanted || kDevices[i].alternateSignature == wanted) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The comparison is exact and case-sensitive over the whole string. "ATmega128" matches only the
// ATmega128 record, never ATmega128x. A record with a null name matches nothing, so the comparison
// never dereferences a null pointer.
bool NameIs(const DeviceRecord& device, std::string_view name) {
  return device.name != nullptr && std::string_view(device.name) == name;
}

// The family checks come first, so AT45 and AT26 records get their own sequence whatever their
// kind. After that the kind decides: AT89S byte-mode chips and SPI EEPROMs have their own
// sequences. Everything else, including AT89S8253 with its own kind, AT86RF401 and all the AVR
// records, runs the generic sequence.
SequenceFamily SequenceOf(const DeviceRecord& device) {
  if (device.family == kFamilyAT45) return SequenceFamily::AT45;
  if (device.family == kFamilyAT26) return SequenceFamily::AT26;
  if (device.kind == kKindAt89sByteMode) return SequenceFamily::At89sByteMode;
  if (device.kind == kKindSpiEeprom) return SequenceFamily::SpiEeprom;
  return SequenceFamily::Generic;
}

// The same choice as SequenceOf in the same order, except that no SPI EEPROM branch exists here,
// so an AT25 record falls through to the generic blank check.
SequenceFamily BlankCheckSequenceOf(const DeviceRecord& device) {
  if (device.family == kFamilyAT45) return SequenceFamily::AT45;
  if (device.family == kFamilyAT26) return SequenceFamily::AT26;
  if (device.kind == kKindAt89sByteMode) return SequenceFamily::At89sByteMode;
  return SequenceFamily::Generic;
}

// An SPI EEPROM keeps all of its data in eepromSize and has a flashSize of 0. It therefore answers
// with eepromSize for both memories. For example, AT25256 gives 32768 whether `flash` is true or
// false. Every other record answers with the size of the memory that was asked for.
int ChipMemorySize(const DeviceRecord& device, bool flash) {
  if (device.kind == kKindSpiEeprom) return device.eepromSize;
  return flash ? device.flashSize : device.eepromSize;
}

// Only the kind decides here, not the family. A record with no kind given (the default AVR
// programming) gets Avr access, AT89S byte-mode and AT89S8253 get the AT89S access, and any other
// kind, such as the AT25 SPI EEPROMs, gets Other.
LockFuseAccess LockFuseAccessOf(const DeviceRecord& device) {
  if (device.kind == kKindAvr) return LockFuseAccess::Avr;
  if (device.kind == kKindAt89sByteMode || device.kind == kKindAt89s8253) return LockFuseAccess::At89s;
  return LockFuseAccess::Other;
}

// Derives which commands are offered from the record and from whether each memory buffer holds
// data. Two groups are set apart: serial flash (the AT45 and AT26 families) and SPI EEPROM (the
// AT25 kind).
CommandAvailability AvailableCommands(const DeviceRecord& device, bool flashHasData,
                                      bool eepromHasData) {
  const bool serialFlash = device.family == kFamilyAT45 || device.family == kFamilyAT26;
  const bool spiEeprom = device.kind == kKindSpiEeprom;
  CommandAvailability a;
  // Reading flash depends only on the chip having flash, so AT25 records, whose flashSize is 0,
  // cannot read it.
  a.readFlash = device.flashSize != 0;
  // Programming and verifying flash follow flashHasData alone; flashSize plays no part in them.
  a.programFlash = flashHasData;
  a.verifyFlash = flashHasData;
  // Serial flash never reads EEPROM, whatever eepromSize holds. Programming and verifying EEPROM
  // then also need data in the buffer, because they build on readEeprom. For example, ATmega128
  // with an empty EEPROM buffer can read EEPROM but can neither program nor verify it.
  a.readEeprom = device.eepromSize != 0 && !serialFlash;
  a.programEeprom = a.readEeprom && eepromHasData;
  a.verifyEeprom = a.readEeprom && eepromHasData;
  // AT45 overrides the EEPROM rule: its EEPROM program command is always offered, even with no
  // EEPROM data and with readEeprom false. It is also flagged as the command that sets the
  // power-of-two page size. AT26 gets no such override, so all of its EEPROM commands stay off.
  if (device.family == kFamilyAT45) {
    a.programEeprom = true;
    a.programEepromSetsPowerOfTwo = true;
  }
  // SPI EEPROMs get neither chip erase nor blank check.
  a.chipErase = !spiEeprom;
  a.blankCheck = !spiEeprom;
  // The automatic sequence is offered neither to SPI EEPROMs nor to serial flash, so it remains
  // for the AVR, AT89S and AT86 records.
  a.autoProgram = !spiEeprom && !serialFlash;
  // Signature reading is offered only to AVR-kind records and the two AT89S kinds. An AT25 record
  // never offers it, which fits MatchSignature never matching its 00 00 00 signature.
  a.readSignature = device.kind == kKindAvr || device.kind == kKindAt89sByteMode ||
                    device.kind == kKindAt89s8253;
  // Calibration reading is offered for any record that lists one or more calibration bytes. AT89S,
  // AT86, AT25, AT45 and AT26 records list none, so for them this stays false.
  a.readCalibration = device.calibrationBytes != 0;
  return a;
}

}  // namespace volmar
