// The simulated programmer board on a pseudo-terminal.
//
// Start() opens a pseudo-terminal and serves the board's command set on its
// master side from a thread of its own; the host opens PortPath() (the slave
// side) with its ordinary serial code. The board shifts the bytes of its data
// and SPI commands into a Chip model (chip.h), so what the host programs ends
// up in the chip's memories and can be read back and checked.
//
// Link speed: the board starts at 19200 baud and switches after acknowledging
// 0x23. Bytes that arrive while the host's line speed differs from the
// board's are line noise to the board: they are recorded and ignored.
//
// Line time: by default the board keeps the pace of a real serial line, 10
// bits a byte at its current rate: a host byte reaches the board no sooner
// than one byte time after the previous one (the bytes queue meanwhile, none
// is lost), and a reply byte goes out no sooner than one byte time after the
// previous reply byte began. The pace is kept against the steady clock, so
// a late thread catches up instead of drifting, and is only a floor: a busy
// machine can make a byte later, never earlier. Wire::Instant moves bytes as
// fast as the pseudo-terminal takes them, for tests that want speed.
//
// Receiver: a command whose parameter bytes stop coming for a second is
// dropped, and so is a firmware image transfer (the loader then waits for a
// new 0x5E). Closing the port does the same. The link speed survives both:
// only a power cycle brings the board back to 19200.
//
// Faults (Options::fault, or SetFault) are a comma-separated list of items:
//   silent                 the board never answers
//   silent-after=N         the board stops answering after N reply bytes
//   cut=CMD:N              the reply to command CMD stops after N bytes, and
//                          the board stays silent from then on
//   wrong=CMD:BYTE         the first byte of every reply to CMD is BYTE
//   pieces[=MS]            replies go out one byte at a time, MS ms apart (20)
//   slow=MS                every reply starts MS ms late
//   garbage[=N]            the first N (1) status requests 0x25 get a junk
//                          byte instead of the status
//   noise=CMD              three junk bytes go out before the reply to CMD
//   poll-error[=N]         the Nth (1st) data-chunk write 0x7B/0x3E answers 0x1B
//   busy                   the chip never reports ready (polled writes fail)
//   busy=N                 a slow chip: busy for N polls after each write
//   late-busy=N            a serial Flash (AT26) whose busy bit lags: after
//                          each write or erase the first status read still
//                          says ready, then it is busy for N status reads and
//                          ignores other instructions meanwhile
//   no-sync=N              N programming-enable attempts fail to synchronise
//   vanish-after=N         the port disappears after N host bytes
//   update-fail            the loader takes an image but keeps running itself
//                          (answers '-' afterwards)
//   status=C               the application firmware answers 0x25 with C ('*')
// CMD and BYTE are numbers in C notation (0x40, 64).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boardsim/chip.h"

namespace boardsim {

// How fast bytes cross the terminal (see above).
enum class Wire { Accurate, Instant };

struct Options {
  std::string chip;              // catalogue name as the device list shows it
  std::string version = "10c";   // version of the application firmware
  bool loader = false;           // only the loader runs ('-', version "ldr")
  std::string fault;             // see above
  std::string stateDir;          // chip state kept here between runs ("" = none)
  bool trace = false;            // keep a timed record of both directions
  std::string traceFile;         // and write it to this file when stopping
  std::string linkPath;          // symbolic link made to the terminal ("" = none)
  std::string loaderVersion = "ldr";  // what the loader answers to 0x40 ("ld2")
  std::string description;       // text of 0x3F ("" = a default per state)
  std::array<uint8_t, 5> serial{0x51, 0x42, 0x01, 0x02, 0x03};
  std::string updatedVersion = "10c";  // version running after a loader update
  // Busy time of the chip after a write or erase (boardsim/chips/busy.h):
  // strict on the clock as the parts keep it; lenient, counted in polls, only
  // for tests that record the host's waits instead of sleeping them.
  Timing timing = Timing::Strict;
  // The line's pace: a real line's by default; instant only for tests that
  // want speed and say so.
  Wire wire = Wire::Accurate;
};

// The time one byte takes on the line at `baud` (start bit, 8 data bits,
// stop bit).
std::chrono::nanoseconds ByteTime(int baud);

// One byte on the wire, as the trace keeps it.
struct WireByte {
  double seconds;   // since Start: when the board took the byte in, or began
                    // to send it
  bool fromHost;    // direction
  uint8_t value;
  int baud;         // the board's rate when it went over the wire
  bool noise;       // host byte dropped because the rates differed
};

class Board;
struct FaultSpec;

class Simulator {
 public:
  explicit Simulator(Options options);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Creates the chip (loading the state directory), opens the pseudo-terminal
  // and starts serving. False with Error() set on failure.
  bool Start();
  // Stops serving, writes the chip state and the trace file, closes the
  // terminal. Safe to call twice.
  void Stop();
  std::string Error() const;

  // The slave side for the host (the link path when one was asked for).
  std::string PortPath() const;

  // The chip model. While a host talks to the board, touch it only between
  // commands, or hold Lock().
  Chip& chip();
  std::unique_lock<std::mutex> Lock();

  // Every byte the host sent since Start or the last ClearHostBytes (noise
  // included), and the board's replies.
  std::vector<uint8_t> HostBytes() const;
  std::vector<uint8_t> BoardBytes() const;
  void ClearHostBytes();
  std::vector<WireByte> Trace() const;

  // The board's current rate, and every rate it switched to, in order.
  int BaudRate() const;
  std::vector<int> BaudHistory() const;
  // Host bytes dropped because the host's line speed was not the board's.
  int NoiseBytes() const;

  // Firmware state.
  bool LoaderRunning() const;
  std::string Version() const;
  // The image bytes the loader received in its last update (groups of 4).
  std::vector<uint8_t> ReceivedImage() const;
  // Number of times the host closed the port.
  int HostCloses() const;

  // The user switches the board off and on: it comes up at 19200 baud, in
  // its loader when `loader` is set (the way to a firmware update), and the
  // target chip is powered down and up with it.
  void PowerCycle(bool loader);

  // Replaces the fault list while running. False with Error() set when the
  // text does not parse (the old list stays).
  bool SetFault(const std::string& fault);

 private:
  struct Output;
  void Serve();
  // Handles one host byte; fills what to answer. Called with the mutex held.
  void HandleByte(uint8_t byte, Output* output);
  void SendOutput(const Output& output);
  // Waits up to `ms`; false when Stop asked the thread to end meanwhile.
  bool Pause(int ms);
  // Waits until `deadline`; false when Stop asked the thread to end meanwhile.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);
  void Record(bool fromHost, uint8_t value, int baud, bool noise);
  int HostLineRate() const;
  void SaveChipState();
  void ApplyFaults();

  Options options_;
  std::unique_ptr<Chip> chip_;
  std::unique_ptr<Board> board_;
  std::unique_ptr<FaultSpec> fault_;
  mutable std::mutex mutex_;
  std::thread thread_;
  int master_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::string slavePath_;
  std::string error_;
  bool running_ = false;
  bool vanished_ = false;
  int hostCloses_ = 0;
  std::chrono::steady_clock::time_point started_;
  // Line pace (Wire::Accurate): when the last host byte reached the board,
  // and the earliest moment the next reply byte may begin.
  std::chrono::steady_clock::time_point lastIn_{};
  std::chrono::steady_clock::time_point nextOut_{};
  std::vector<uint8_t> hostBytes_;
  std::vector<uint8_t> boardBytes_;
  std::vector<WireByte> trace_;
  std::vector<int> baudHistory_;
  int noiseBytes_ = 0;
  long hostCount_ = 0;
  long replyCount_ = 0;
  int garbageLeft_ = 0;
  bool cutSilence_ = false;
  std::FILE* traceFile_ = nullptr;
};

}  // namespace boardsim
