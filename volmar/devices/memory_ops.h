// The four buffer operations: program, read, verify and blank check, for every
// sequence family of the catalogue (generic AVR block sequences, AT89S byte
// mode, SPI EEPROM, SPI Flash, DataFlash).
//
// Each operation is an Operation: the caller connects to the board, creates
// the operation on the board's link, fills in its parameters, runs it through
// Ui::RunOperation (the worker thread talks to the board over that link),
// reads the result and the flags, leaves the board and turns the outcome into
// texts with ReportMemoryResult below.
//
// Run() may show "Connection error" and, for programming, ask the size
// question; both go through the Ui given at construction, from the worker
// thread, while the user-interface thread waits in the progress window.
#pragma once

#include <cstdint>
#include <string>

#include "volmar/core/progress.h"
#include "volmar/devices/operation_settings.h"
#include "volmar/link/board_protocol.h"

namespace volmar {

class CMemoryBuffer;
class SerialLink;
class Ui;
class Wire;
struct DeviceRecord;

// Upper bound of status reads while waiting for an SPI Flash or SPI EEPROM to
// finish a write (one read a millisecond). A chip still busy after that many reads, or a
// status read without a reply, ends the operation with "Connection error".
inline constexpr int kSpiFlashBusyPollLimit = 3000;

// Status reads (about 70 ms each with their pauses) after a DataFlash's last
// page before the chip that is still busy counts as not holding the image.
inline constexpr int kDataFlashReadyLooks = 15;

// Shared parameters of the operations on a buffer.
class MemoryOperation : public Operation {
 public:
  // `device` is the current device record; the operation keeps references to
  // all the arguments and runs on `link`.
  MemoryOperation(Ui& ui, const DeviceRecord& device, const OperationSettings& settings,
                  SerialLink& link);

  // --- parameters, set before the operation runs ---
  // (chipMemorySize drops to what an AT45 really holds in the power-of-two page
  // mode once program or verify has read its status.)
  CMemoryBuffer* buffer = nullptr;
  bool isFlash = true;
  // The board's data command of the generic block sequences: cmd::kWriteFlash,
  // kWriteEeprom, kReadFlash or kReadEeprom.
  uint8_t dataCommand = cmd::kWriteFlash;
  int chipMemorySize = 0;  // the device's Flash or EEPROM size

  // The number of bytes programmed or compared: the smaller of the buffer size
  // and the chip memory size (read: the buffer size).
  int ProcessedBytes() const;

 protected:
  Ui& ui_;
  const DeviceRecord& device_;
  const OperationSettings& settings_;
  SerialLink& link_;
};

// Programs the Flash or EEPROM from the buffer. Marks every byte 5 first and
// 2 as it is sent. When the buffer is larger than the chip the user is asked
// (OK/Cancel) whether to program only the chip's size; Cancel leaves the chip
// untouched and ends the operation as a cancellation by the user (result 1,
// CancelledByUser() true), so the caller reports "Programming cancelled" or
// "Eeprom program cancelled".
// Unless the board polled every write (Polling on, AVR block writes), the
// chip must hold the image's last byte that is not 0xFF at the end, or the
// operation fails with every byte unmarked.
// Results: 0, 1, 100 (the board reported a polling error), -1.
class QB1ProgramData : public MemoryOperation {
 public:
  using MemoryOperation::MemoryOperation;
  int Run() override;

 private:
  // Unless the board polled every write: `result`, or a failure when the
  // chip does not hold the last byte of the image that is not 0xFF.
  int ChipTookTheData(int result, int n);
  // The sequence of each family over the first `n` bytes.
  int Generic(int n);
  // AT89S chips without pages: one byte per instruction, 12 ms apart unless
  // the project sets the byte delay.
  int At89sByteMode(int n);
  int SpiEeprom(int n);
  int SpiFlash(int n);
  int DataFlash(int n, int status);
};

// Reads the chip into the buffer (sized by the caller with CreateBlank to the
// chip memory size); marks 4. A DataFlash in the power-of-two page mode ends
// before that size: the read stops there and lowers chipMemorySize to it, for
// the caller to cut the image to (not done here: the view may be painting the
// buffer). Results: 0, 1, -1.
class QB1ReadData : public MemoryOperation {
 public:
  using MemoryOperation::MemoryOperation;
  int Run() override;

 protected:
  // Read and verify share the sequences over `count` bytes; Take stores a
  // byte read at `offset` (verify: compares it).
  int RunSequence(int count, bool verify);
  virtual void Take(int offset, uint8_t value);
  // `result`, or a failure with the first `n` bytes unmarked when input is
  // left over after the last reply (a reply was longer than asked).
  int NothingLeftOver(int result, int n);
  // The serial Flash memories' array read after its start: `n` bytes in
  // blocks of `block`, each taken as it comes (a block that stalls keeps the
  // bytes that did arrive), one progress step per block. kResultSuccess,
  // kResultCancelled, or the connection failure's result.
  int TakeBlocks(Wire& wire, int n, int block);

 private:
  // RunSequence of each family; `caption` and `line` are the progress texts.
  int Generic(int n, const std::string& caption, const std::string& line);
  int At89sByteMode(int n, const std::string& caption, const std::string& line);
  int SpiEeprom(int n, bool verify, const std::string& caption);
  int SpiFlash(int n);
  int DataFlash(int n, bool verify, const std::string& caption);
};

// Compares the chip with the buffer. Marks every byte 5 first, then 3 for each
// equal byte; a differing byte keeps 5, clears allEqual and sets firstMismatch
// when it is still -1. Never stops at a difference. Results: 0, 1, -1.
class QB1VerifyData : public QB1ReadData {
 public:
  using QB1ReadData::QB1ReadData;
  int Run() override;

  // Set by the caller before the run (true and -1), read afterwards.
  bool allEqual = true;
  int firstMismatch = -1;

 protected:
  void Take(int offset, uint8_t value) override;
};

// Checks that the whole Flash of the device is 0xFF; never touches a buffer.
// Results: 0 blank, 100 not empty, 1 cancelled, -1 failure.
class QB1BlankCheck : public MemoryOperation {
 public:
  QB1BlankCheck(Ui& ui, const DeviceRecord& device, const OperationSettings& settings,
                SerialLink& link);
  int Run() override;

 private:
  // Run of each family; `caption` and `line` are the progress texts.
  int Generic(const std::string& caption, const std::string& line);
  int At89sByteMode(const std::string& caption, const std::string& line);
  int SpiFlash(const std::string& caption, const std::string& line);
  int DataFlash(const std::string& caption, const std::string& line);
};

// ---------------------------------------------------------------------------
// What the calling commands show for an operation's outcome.

enum class MemoryCommand {
  ProgramFlash,
  ProgramEeprom,
  ReadFlash,
  ReadEeprom,
  VerifyFlash,
  VerifyEeprom,
  BlankCheck,
};

// Message-table keys of one command's outcomes (0 = no such text).
struct MemoryResultTexts {
  int success;           // status on 0 ("%d" = bytes for program and verify)
  int verifyMismatch;    // verify: status when a byte differed ("%d (0x%X)")
  int cancelled;         // status when the user cancelled
  int special;           // status on 100
  bool specialMessage;   // 100 also shows `special` in a message box
  int failureStatus;     // status on any other result
  int failureMessage;    // message box on any other result
};

// The table of the seven commands' texts.
const MemoryResultTexts& ResultTextsOf(MemoryCommand command);

struct MemoryReport {
  std::string status;   // the status line
  std::string message;  // a message box to show, empty for none
};

// Outcome texts in the current language. `bytes` is ProcessedBytes(); for a
// verify, `allEqual` and `firstMismatch` come from the operation.
MemoryReport ReportMemoryResult(MemoryCommand command, int result, bool cancelledByUser,
                                int bytes, bool allEqual = true, int firstMismatch = -1);

// The blank check's outcome for the automatic sequence: 0 blank, 1 not empty,
// -1 error or cancelled.
int BlankCheckOutcome(int result, bool cancelledByUser);

}  // namespace volmar
