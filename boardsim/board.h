// The board's command interpreter, without the terminal: host bytes go in,
// reply bytes come out. The simulator puts it on a pseudo-terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "boardsim/chip.h"

namespace boardsim {

// The parsed fault list of Options::fault (syntax in simulator.h).
struct FaultSpec {
  bool silent = false;
  long silentAfter = -1;     // reply bytes before silence, -1 = never
  int cutCommand = -1;       // command whose reply is cut
  int cutAfter = 0;
  int wrongCommand = -1;     // command whose first reply byte is replaced
  int wrongByte = 0;
  int piecesMs = -1;         // gap between reply bytes, -1 = replies in one write
  int slowMs = 0;
  int garbage = 0;           // status requests answered with junk
  int noiseCommand = -1;     // command whose reply gets junk in front
  int pollError = 0;         // data-chunk write answered 0x1B (1-based), 0 = none
  bool busy = false;
  int busyPolls = 0;
  int lateBusyPolls = 0;     // busy period that shows after one ready status read
  int noSync = 0;
  long vanishAfter = -1;     // host bytes before the port disappears
  bool updateFail = false;
  char status = '+';

  // A reply the host waits for never comes, or comes only after a long
  // pause, so the host meets its reply time-out. Every other fault answers
  // at once, only wrongly.
  bool StopsReplies() const {
    return silent || silentAfter >= 0 || cutCommand >= 0 || slowMs > 0 || noSync > 0 || vanishAfter >= 0;
  }
};

// Parses a fault list; false with `error` set when it does not parse.
bool ParseFaults(const std::string& text, FaultSpec* spec, std::string* error);

// Whether a fault list (as ParseFaults reads it) stops the board's replies;
// false for one that does not parse.
bool FaultsStopReplies(const std::string& text);

struct BoardSettings {
  std::string version = "10c";
  bool loader = false;
  std::string loaderVersion = "ldr";
  std::string description;
  std::array<uint8_t, 5> serial{};
  std::string updatedVersion = "10c";
  char status = '+';
  bool updateFail = false;
  int pollError = 0;
};

class Board {
 public:
  static constexpr int kImageGroups = 3072;

  Board(Chip& chip, BoardSettings settings);

  struct Step {
    bool complete = false;        // a command (or update group) ended with this byte
    int command = -1;             // its command byte
    std::vector<uint8_t> reply;   // what the board answers
    int newBaud = 0;              // switch to this rate after the reply (0 = stay)
  };
  // One byte from the host.
  Step Feed(uint8_t byte);

  // A command cut off half way (its parameters stopped coming, or the port
  // was closed) is dropped; an image transfer in progress is abandoned and the
  // loader waits for a new 0x5E. True when something was dropped.
  bool DropPartial();
  // Power off and on: back to 19200 baud, nothing selected, the chip powered
  // down too; `loader` says whether the board comes up in its loader.
  void PowerCycle(bool loader);

  void SetSettings(const BoardSettings& settings) { settings_ = settings; }
  const BoardSettings& Settings() const { return settings_; }

  int BaudRate() const { return baud_; }
  bool LoaderRunning() const { return loader_; }
  std::string Version() const;
  const std::vector<uint8_t>& ReceivedImage() const { return image_; }
  uint8_t ClockByte() const { return clock_; }
  bool Polling() const { return polling_; }
  int ChipCode() const { return chipCode_; }
  uint8_t DelayCode() const { return delayCode_; }
  uint32_t BlockAddress() const { return address_; }
  bool Updating() const { return updating_; }

 private:
  // Bytes a command takes after its command byte, given what came so far;
  // -1 for a byte the firmware does not know.
  int ParameterCount(const std::vector<uint8_t>& so_far) const;
  Step Execute();
  std::vector<uint8_t> Shift(const uint8_t* data, size_t size);
  std::string DescriptionText() const;

  Chip& chip_;
  BoardSettings settings_;
  bool loader_;
  std::string version_;
  std::vector<uint8_t> pending_;  // command byte and parameters so far
  int baud_ = 19200;
  uint8_t clock_ = 0;
  bool polling_ = false;
  int chipCode_ = 0;
  uint8_t delayCode_ = 0;
  uint32_t address_ = 0;
  int dataWrites_ = 0;
  bool updating_ = false;
  std::vector<uint8_t> image_;
  std::vector<uint8_t> group_;
  // Serial-memory framing, for the DataFlash read started byte by byte.
  bool dataFlashSelected_ = false;
  std::vector<uint8_t> shiftedSinceSelect_;
};

}  // namespace boardsim
