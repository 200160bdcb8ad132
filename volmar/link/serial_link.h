// The one serial channel to the programmer board.
//
// A plain byte pipe over a POSIX terminal device: it opens a port at a given
// speed with fixed line settings (raw 8N1, no flow control), sends single bytes
// and blocks, and receives a counted number of bytes with a time-out. It knows
// nothing of commands or replies; the framing lives in board_protocol.h.
//
// The channel is opened and closed once per connection. It never shows a
// message and never retries beyond one repeated write; callers decide what the
// user sees. It has no lock: only one thread uses it at a time (the user
// interface thread, or the worker of a running operation while the user
// interface waits in the progress window).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace volmar {

class SerialLink {
 public:
  // Every read call and every write call waits at most this long (nominal; the
  // process-wide delay object may scale it, see volmar/core/delay.h).
  static constexpr std::chrono::milliseconds kIoTimeout{2800};
  static constexpr int kReceiveBufferSize = 32768;

  SerialLink();
  ~SerialLink();
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // Opens the port with zero-based index `portIndex` (COM number index + 1,
  // resolved to a device path by PortPath) at `baudRate` bits per second.
  // An open port is closed first. Fails when the device is missing, is not a
  // terminal, is held by another program, or the line settings are refused.
  bool Open(int portIndex, int baudRate);
  // Closes the port if open; true in every case.
  bool Close();

  // Waits until everything written before has left, then writes. A failed
  // write is issued once more before failure is reported.
  bool SendByte(uint8_t byte);
  bool SendBlock(const uint8_t* data, int count);

  // Receives exactly `count` bytes into the receive buffer, in as many pieces
  // as they arrive. Null when not connected, or when one whole read period
  // brings no byte at all. The pointer stays valid until the next receive.
  const uint8_t* Receive(int count);
  // The same, but what arrived before a read period brought nothing is kept:
  // the number of bytes now at ReceivedBytes(), up to `count` (-1 when not
  // connected or `count` is out of range).
  int ReceiveSome(int count);
  const uint8_t* ReceivedBytes() const { return buffer_.get(); }
  // One byte 0..255, or -1 on time-out, error or when not connected.
  int ReceiveByte();
  // True when a byte is waiting, or arrives within `within`, that nobody has
  // asked for: after a command's last reply this means a reply was longer
  // than it should be (junk on the line before it), so every byte taken
  // after that point was shifted. Nothing is consumed.
  bool InputLeftOver(std::chrono::milliseconds within);

  // The rate given to the last Open (19200 before the first one).
  int BaudRate() const { return baudRate_; }
  // Zero-based index of the last Open; -1 before the first one.
  int PortIndex() const { return portIndex_; }
  bool Connected() const { return connected_; }
  // The device path of the last Open, and a short text of the last failure
  // (for diagnostics and logs; nothing in the programs displays it).
  const std::string& DevicePath() const { return devicePath_; }
  const std::string& LastError() const { return lastError_; }

  // Why the last Open failed, in the terms the operator can act on.
  enum class OpenFailure {
    None,        // the last Open succeeded (or none was made)
    NoDevice,    // no such device: unplugged, or the port names another path
    Permission,  // the user may not open it; OwnerGroup() names who may
    InUse,       // another program holds it
    Other,       // anything else; LastError() says what
  };
  OpenFailure LastOpenFailure() const { return openFailure_; }
  // The group that owns the device of a Permission failure ("" when unknown).
  const std::string& OwnerGroup() const { return ownerGroup_; }

 private:
  bool WriteOnce(const uint8_t* data, int count, int* written);
  int ReadOnce(uint8_t* into, int count);

  int fd_ = -1;
  int portIndex_ = -1;
  bool connected_ = false;
  int baudRate_ = 19200;
  std::string devicePath_;
  std::string lastError_;
  OpenFailure openFailure_ = OpenFailure::None;
  std::string ownerGroup_;
  std::unique_ptr<uint8_t[]> buffer_;
};

}  // namespace volmar
