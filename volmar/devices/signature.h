// Reading the chip's signature: the Read Signature command in every form, the
// AVR-form read used after an erase, and the check before Flash programming.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "volmar/devices/operation_settings.h"

namespace volmar {

class SerialLink;

struct SignatureOutcome {
  bool read = false;                // all three bytes arrived
  std::array<uint8_t, 3> bytes{};   // the signature bytes
  int matchedIndex = -1;            // catalogue index of the matching record
  std::string status;               // the status text shown
};

// The Read Signature command: status "Reading signature", a connection with
// the board setting, the form of the chip's kind or family, Leave, the match
// and the status text (selecting a matching chip that is not the selected one).
SignatureOutcome ReadSignature(ChipCommandContext& context);

// The AVR form (0x35 0x30 0x00 i for i = 0, 1, 2) inside an open connection;
// nullopt when a byte did not arrive.
std::optional<std::array<uint8_t, 3>> ReadAvrSignature(SerialLink& link);

// The name text of a signature: the matching record's name, "Device is locked"
// for 00 01 02, "Unknown ATMEL device" for an unknown signature starting with
// 0x1E (and 0x1F when `atmelIncludes1F`), "Unknown device" otherwise.
// `locked` tells whether the bytes were 00 01 02.
std::string SignatureName(const std::array<uint8_t, 3>& bytes, bool atmelIncludes1F,
                          bool* locked = nullptr);

// Outcomes of the check before Flash programming.
enum SignatureCheck : int {
  kSignatureReadFailed = -1,
  kSignatureMatches = 0,
  kSignatureOtherChip = 1,
  kSignatureLocked = 2,
};

// Reads the signature in the form of the selected chip's kind or family (as
// Read Signature does) within the programming command's connection and
// compares it with the selected chip. The Program Flash command
// runs it when the project asks for the check and the chip is not an AT45. Shows "Error reading
// signature" when the read fails.
int CheckSignature(Ui& ui, const DeviceRecord& selected, SerialLink& link);

// What the Program Flash command does with the check's result: asks the
// questions, erases a locked chip on Yes, and leaves the board when
// programming must not start. True when programming may start (the
// connection is still open then).
bool ProceedAfterSignatureCheck(ChipCommandContext& context, int checkResult);

// What the automatic sequence does with the check's result before it erases
// the chip of `expected` (the project's device): true when the erase may go
// on. A matching chip is erased, and so is a locked one (its kind cannot be
// read until the erase, and the programming step checks again after it). A
// chip of another kind is erased only on the operator's Yes to the question
// Program Flash asks, which a run without an operator answers No; as there,
// chips outside the AVR kind are not asked about. A failed read stops.
// Sets the status line when it stops; the board is left by the caller.
bool ProceedToEraseAfterSignatureCheck(Ui& ui, const DeviceRecord& expected, int checkResult);

}  // namespace volmar
