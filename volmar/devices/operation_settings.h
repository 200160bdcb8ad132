// The settings a chip operation runs with, gathered in one plain struct.
//
// The command layer fills it from the open project (delay overrides, SPI clock,
// reset strobe, polling) and from the application settings (port, speed, the
// advanced board delays) before every chip command; the operations never reach
// for the project or the profile themselves.
#pragma once

#include <cstdint>
#include <functional>

namespace volmar {

class BoardProtocol;
struct DeviceRecord;
struct ConnectionSettings;
class Ui;

// The delay overrides of one memory, as the project stores them
// (DelayByte/DelayByteValue/DelayPage/DelayPageValue for Flash, the same keys
// with a trailing 2 for EEPROM).
struct MemoryDelayOverrides {
  bool byteDelay = false;  // DelayByte: use byteDelayMs instead of the record's code
  int byteDelayMs = 0;     // DelayByteValue, 0..36 ms
  bool pageDelay = false;  // DelayPage: use pageDelayMs instead of the record's page delay
  int pageDelayMs = 0;     // DelayPageValue
};

struct OperationSettings {
  MemoryDelayOverrides flash;
  MemoryDelayOverrides eeprom;

  // Advanced board delays of the application settings, in ms: waited by the
  // host after every block read (read, verify, blank check) and after every
  // block or page written by the generic sequences.
  int pageReadDelayMs = 0;
  int pageWriteDelayMs = 0;

  // Connection parameters.
  int port = 0;                 // COM number, 1..n; 0 = no port selected
  int baudCode = 0;             // 0 = 19200, 1 = 115200, 2 = 921600
  int spiPeriod = 0;            // index 0..7 into the SCK period list
  int resetStrobeLength = 100;  // ms: 20, 50, 100, 150, 300, 500 or 1000
  bool polling = false;
  bool noSynchronization = false;
};

// The board connection settings of these operation settings.
ConnectionSettings ConnectionOf(const OperationSettings& settings);

// What a short chip command (erase, signature, calibration, DataFlash page
// size) works with: the board it runs on, the Ui for its texts and questions,
// the chip selected in the main window, the settings, and the way to select
// another chip when the signature names one (a catalogue table index; may be
// empty).
struct ChipCommandContext {
  BoardProtocol& board;
  Ui& ui;
  const DeviceRecord& selected;
  OperationSettings settings;
  std::function<void(int deviceIndex)> selectDevice;
};

// Which memory and which direction a byte delay code is chosen for.
enum class Memory { Flash, Eeprom };
enum class Direction { Write, Read };

// The override settings of one memory.
const MemoryDelayOverrides& OverridesFor(const OperationSettings& settings, Memory memory);

// The byte delay code sent with board command 0x57: the record's code for the
// memory and direction, or 255 - 7 * ms (8 bits) when the memory's byte delay
// is overridden.
uint8_t ByteDelayCode(const DeviceRecord& device, const OperationSettings& settings,
                      Memory memory, Direction direction);

// The code for an overridden byte delay of `ms` milliseconds.
uint8_t ByteDelayCodeForMs(int ms);

// The wait after each page written: the memory's page delay override when set,
// else the record's page delay.
int PageDelayMs(const DeviceRecord& device, const OperationSettings& settings, Memory memory);

}  // namespace volmar
