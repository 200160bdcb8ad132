// The programmer board's command protocol and the host sequences every chip
// command shares: identifying the board, checking its firmware version, setting
// link speed and SPI clock, bringing the chip into programming mode and leaving
// it again.
//
// Wire conventions: the host sends a command byte and a fixed number of
// parameter bytes; the board answers with a reply of known length, usually the
// acknowledgement 0x0D. Multi-byte values are big-endian.
//
// A chip command runs one connection cycle: Connect, the chip sequence, Leave.
// Identify and ReadBoardInfo start connections that end with Hangup. Every wait
// goes through CurrentDelay() (volmar/core/delay.h). Messages and status texts
// go to the Ui given with SetUi; without one they are dropped.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "volmar/chips/catalogue.h"
#include "volmar/core/ui.h"
#include "volmar/resources/board_firmware.h"

namespace volmar {

class SerialLink;
class Ui;

// Reply and command bytes with a fixed meaning.
inline constexpr uint8_t kAck = 0x0D;
inline constexpr uint8_t kPollingError = 0x1B;  // reply to a data chunk the chip did not take

namespace cmd {
inline constexpr uint8_t kStatus = 0x25;            // '%': '+'/'*' firmware runs, '-' loader only
inline constexpr uint8_t kVersion = 0x40;           // 3 characters, e.g. "10c"
inline constexpr uint8_t kDescription = 0x3F;       // '?': length, text, 0x0D
inline constexpr uint8_t kSerialNumber = 0x4E;      // 'N': 5 bytes, 0x0D
inline constexpr uint8_t kChipCode = 0x26;          // '&' code
inline constexpr uint8_t kResetAddress = 0x3A;      // ':' 0x00 0x00
inline constexpr uint8_t kLinkParameters = 0x23;    // '#' baud code, clock byte, polling flag
inline constexpr uint8_t kShortReset = 0x51;        // 'Q' reset strobe below 100 ms
inline constexpr uint8_t kLongReset = 0x2A;         // '*' reset strobe of 100 ms and more
inline constexpr uint8_t kEnterSync = 0x3D;         // '=' programming mode with synchronisation
inline constexpr uint8_t kPrepare = 0x2B;           // '+' AT89S and SPI EEPROM preparation
inline constexpr uint8_t kLeaveProgramming = 0x2D;  // '-'
inline constexpr uint8_t kHangup = 0x1B;
inline constexpr uint8_t kByteDelay = 0x57;         // 'W' delay code
inline constexpr uint8_t kWriteFlash = 0x7B;        // '{' n, n bytes
inline constexpr uint8_t kWriteEeprom = 0x3E;       // '>' n, n bytes
inline constexpr uint8_t kReadFlash = 0x7D;         // '}' n
inline constexpr uint8_t kReadEeprom = 0x3C;        // '<' n
inline constexpr uint8_t kSpi3Read3 = 0x32;         // '2' 2 bytes, returns the third
inline constexpr uint8_t kSpi3 = 0x33;              // '3' 3 bytes, 1 byte reply
inline constexpr uint8_t kSpi4 = 0x34;              // '4' 4 bytes, Ack
inline constexpr uint8_t kSpi4Read4 = 0x35;         // '5' 3 bytes, returns the fourth
inline constexpr uint8_t kSpiOut = 0x36;            // '6' 1 byte, Ack
inline constexpr uint8_t kSpiIn = 0x37;             // '7' returns 1 byte
inline constexpr uint8_t kSpiBlockOut = 0x30;       // '0' length (2), bytes; Ack
inline constexpr uint8_t kSpiBlockIn = 0x31;        // '1' length (2); bytes, Ack
inline constexpr uint8_t kSelect = 0x39;            // '9' SPI Flash / EEPROM select
inline constexpr uint8_t kDeselect = 0x38;          // '8'
inline constexpr uint8_t kDataFlashSelect = 0x4C;   // 'L'
inline constexpr uint8_t kDataFlashDeselect = 0x55; // 'U'
inline constexpr uint8_t kDataFlashSelect2 = 0x6C;  // 'l'
inline constexpr uint8_t kDataFlashDeselect2 = 0x6B;// 'k'
inline constexpr uint8_t kStartUpdate = 0x5E;       // '^' answers '+' when the loader is ready
}  // namespace cmd

// Baud code 0, 1, 2 -> 19200, 115200, 921600; other codes -> 19200.
int BaudRateOfCode(int baudCode);
// The SPI clock byte of SPIPeriod 0..7 (out of range -> the slowest, 0xFF).
uint8_t ClockByteOfPeriod(int spiPeriod);
// Name of an SPIPeriod entry, e.g. "0.25 uS (4 MHz)".
const char* SpiPeriodName(int spiPeriod);
// The seven reset strobe lengths of the settings slider, in ms.
inline constexpr std::array<int, 7> kResetStrobeLengths{20, 50, 100, 150, 300, 500, 1000};

// The board firmware version this program requires: the one its image installs.
inline constexpr std::array<char, 3> kRequiredVersion = kBoardFirmwareVersion;

// What a connection needs beyond the chip: the board settings and the
// project's link options.
struct ConnectionSettings {
  int port = 0;                 // COM number 1..n; 0 = no port selected
  int baudCode = 1;             // 0 19200, 1 115200, 2 921600
  int spiPeriod = 0;            // 0..7, see ClockByteOfPeriod
  int resetStrobeLength = 100;  // ms, one of kResetStrobeLengths
  bool polling = false;
  bool noSynchronization = false;
};

// One board on one serial link. A chip command is given the board it runs
// on (see ChipCommandContext); each program, each test and each socket of a
// station keeps its own pair of link and board.
class BoardProtocol {
 public:
  explicit BoardProtocol(SerialLink& link) : link_(link) {}
  BoardProtocol(const BoardProtocol&) = delete;
  BoardProtocol& operator=(const BoardProtocol&) = delete;

  // --- wiring ---
  SerialLink& Link() const { return link_; }
  void SetUi(Ui* ui) { ui_ = ui; }
  Ui* GetUi() const { return ui_; }
  // The chip selected in the main window; Connect makes it the current device.
  void SelectDevice(const DeviceRecord* device) { selected_ = device; }
  void SetSettings(const ConnectionSettings& settings) { settings_ = settings; }
  const ConnectionSettings& Settings() const { return settings_; }

  // --- sequences ---
  // Opens `port` (1..n) at 19200; unless `openOnly`, checks the board state and
  // firmware version. True leaves the port open for the caller.
  bool Identify(int port, bool openOnly);
  // Compares the board's version with kRequiredVersion; shows the refusal.
  bool CheckVersion(const std::array<char, 3>& version);
  // Brings the selected chip into programming mode over `port` at `baudCode`
  // (the other link options come from Settings()).
  bool Connect(int port, int baudCode);
  // Convenience: SelectDevice, SetSettings, Connect(port, baudCode).
  bool Connect(const DeviceRecord& device, const ConnectionSettings& settings);
  // Leaves programming mode, returns the board to 19200 and closes the port.
  bool Leave();
  // Sends 0x1B and closes the port; true when the byte was sent.
  bool Hangup();
  // Reads the board's description text and serial number over Settings().port.
  // `text` (optional) receives "Unknown firmware version" at once and the
  // board text on success; `serial` (optional) the five serial-number bytes.
  bool ReadBoardInfo(bool quiet, std::string* text = nullptr,
                     std::array<uint8_t, 5>* serial = nullptr);

  // --- shared state ---
  const DeviceRecord* CurrentDevice() const { return current_; }
  const std::array<char, 3>& BoardVersion() const { return boardVersion_; }
  bool LoaderFlag() const { return loader_; }
  bool VersionConflict() const { return conflict_; }
  const std::string& BoardText() const { return boardText_; }

  // The clock byte the link-parameter command carries for the current device:
  // the SPIPeriod byte, with bit 2 set for "AT89S8253".
  uint8_t ClockByte() const;

  // --- helpers for the chip sequences (all on Link()) ---
  // Shows a box with the caption "Programmer Volmar" and sets nothing else;
  // SetStatus sets the status line. Both are silent without a Ui. The board's
  // boxes tell failures (no board, no firmware, a refused version, a broken
  // exchange), hence the error icon unless another is asked for.
  void ShowMessage(const std::string& text, Icon icon = Icon::Error) const;
  void SetStatus(const std::string& text) const;
  // Receives one byte and requires it to be the acknowledgement.
  bool ReceiveAck() const;
  // Sends the bytes as one block, or one at a time with `byteByByte`.
  bool Send(std::initializer_list<uint8_t> bytes, bool byteByByte = false) const;
  // Receives single bytes until one does not come (this costs one receive
  // time-out). A line that never falls silent is given up on after the size of
  // the receive buffer, so a babbling board cannot hold the program for ever.
  void DrainInput() const;

 private:
  bool ReadStatusByte(int* status);
  void ConnectionError() const;
  void OpenError() const;

  SerialLink& link_;
  Ui* ui_ = nullptr;
  const DeviceRecord* selected_ = nullptr;
  const DeviceRecord* current_ = nullptr;
  ConnectionSettings settings_;
  std::array<char, 3> boardVersion_{0, 0, 0};
  bool loader_ = false;
  bool conflict_ = false;
  std::string boardText_ = "Unknown version";
};

}  // namespace volmar
