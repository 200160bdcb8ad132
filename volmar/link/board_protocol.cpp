/*
 * Drives the programmer board over a serial link: it opens the port, exchanges status and version
 * bytes, puts the selected chip into programming mode, leaves that mode or hangs up, and reads the
 * board's description and serial number. Each exchange is a command byte with its parameters,
 * usually answered by one acknowledgement byte, with fixed pauses taken from the shared delay.
 * Failures go to the optional UI as both a status line and a message box, and most failing paths
 * close the port. Connect copies the selected device into current_, which ClockByte reads, and
 * CheckVersion sets the loader_ and conflict_ flags that Connect and Identify clear first.
 */
#include "volmar/link/board_protocol.h"

#include <cctype>
#include <cstring>

#include "common/text.h"
#include "volmar/core/delay.h"
#include "volmar/core/ui.h"
#include "volmar/link/link_texts.h"
#include "volmar/link/serial_link.h"
#include "volmar/texts/texts.h"

namespace volmar {

using link_texts::PortFailureText;

namespace {

void Wait(long long ms) { CurrentDelay().WaitMs(ms); }

// Only '+' and '*' mean the firmware is running; '-' is a real status but is treated as no
// firmware.
bool IsRunningStatus(int status) { return status == '+' || status == '*'; }

struct BaudEntry {
  int code;
  int rate;
};
// Rates for the baud codes sent in the link parameters; BaudRateOfCode falls back to 19200 for any
// other code.
constexpr BaudEntry kBaudRates[] = {{0, 19200}, {1, 115200}, {2, 921600}};

struct SpiPeriod {
  const char* name;
  uint8_t clock;
};
// Indexed by the settings' spiPeriod; an index outside the table gives the clock byte 0xFF and an
// empty name.
constexpr SpiPeriod kSpiPeriods[] = {
    {"0.25 uS (4 MHz)", 0x80}, {"0.5 uS (2 MHz)", 0x00}, {"1 uS (1 MHz)", 0x81},
    {"2 uS (500 kHz)", 0x01},  {"4 uS (250 kHz)", 0x82}, {"8 uS (125 kHz)", 0x02},
    {"16 uS (60 kHz)", 0x03},  {"150 uS (7 kHz)", 0xFF},
};

// The board's text comes in the Windows code page; inside we keep UTF-8.
std::string BoardTextToUtf8(const uint8_t* bytes, int length) {
  // Converts exactly length bytes, so the reply needs no terminator.
  return common::Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes),
                                               static_cast<size_t>(length)));
}

// Case-insensitive search for "bootloader" anywhere in the text; for a length under ten the loop
// never runs and the result is false.
bool ContainsBootloader(const uint8_t* text, int length) {
  static constexpr char kWord[] = "bootloader";
  constexpr int kWordLength = 10;
  for (int start = 0; start <= length - kWordLength; ++start) {
    int i = 0;
    while (i < kWordLength &&
           std::tolower(static_cast<unsigned char>(text[start + i])) == kWord[i]) {
      ++i;
    }
    if (i == kWordLength) return true;
  }
  return false;
}

// Keeps the wait cursor up for a scope.
class BusyScope {
 public:
  // With a null UI the cursor is left alone; the destructor clears the busy state on every way out
  // of the scope.
  explicit BusyScope(Ui* ui) : ui_(ui) {
    if (ui_) ui_->SetBusy(true);
  }
  ~BusyScope() {
    if (ui_) ui_->SetBusy(false);
  }
  // Copies are deleted because each copy's destructor would clear the busy state again.
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  Ui* ui_;
};

}  // namespace

int BaudRateOfCode(int baudCode) {
  for (const auto& entry : kBaudRates) {
    if (entry.code == baudCode) return entry.rate;
  }
  return 19200;
}

uint8_t ClockByteOfPeriod(int spiPeriod) {
  if (spiPeriod < 0 || spiPeriod >= static_cast<int>(std::size(kSpiPeriods))) return 0xFF;
  return kSpiPeriods[spiPeriod].clock;
}

const char* SpiPeriodName(int spiPeriod) {
  if (spiPeriod < 0 || spiPeriod >= static_cast<int>(std::size(kSpiPeriods))) return "";
  return kSpiPeriods[spiPeriod].name;
}

// ---------------------------------------------------------------------------

void BoardProtocol::ShowMessage(const std::string& text, Icon icon) const {
  // Without a UI the message is dropped; with one, the box always has only an OK button.
  if (!ui_) return;
  MessageBox box;
  box.text = text;
  box.caption = Text(msg::kProgrammerVolmar);
  box.icon = icon;
  box.buttons = Buttons::Ok;
  box.defaultAnswer = Answer::Ok;
  ui_->Message(box);
}

void BoardProtocol::SetStatus(const std::string& text) const {
  if (ui_) ui_->SetStatus(text);
}

// Any other value, including a negative read result, counts as no acknowledgement.
bool BoardProtocol::ReceiveAck() const { return Link().ReceiveByte() == kAck; }

bool BoardProtocol::Send(std::initializer_list<uint8_t> bytes, bool byteByByte) const {
  // Sends the whole list as one block unless byteByByte is set; then the bytes go one at a time,
  // stopping at the first failed send.
  if (!byteByByte) return Link().SendBlock(bytes.begin(), static_cast<int>(bytes.size()));
  for (uint8_t byte : bytes) {
    if (!Link().SendByte(byte)) return false;
  }
  return true;
}

void BoardProtocol::DrainInput() const {
  // Reads at most one receive buffer's worth of bytes and stops at the first negative read, so a
  // board that keeps sending cannot hold this loop indefinitely.
  for (int i = 0; i < SerialLink::kReceiveBufferSize; ++i) {
    if (Link().ReceiveByte() < 0) return;
  }
}

void BoardProtocol::ConnectionError() const {
  SetStatus(Text(msg::kConnectionError));
  ShowMessage(Text(msg::kConnectionError));
}

// The message names the device and why it did not open, under the line the
// operator has always seen.
void BoardProtocol::OpenError() const {
  SetStatus(Text(msg::kConnectionError));
  const std::string reason = PortFailureText(Link());
  // When the link gives no reason, only the usual line is shown.
  ShowMessage(reason.empty() ? Text(msg::kCannotOpenPort) : Text(msg::kCannotOpenPort) + "\n" + reason);
}

uint8_t BoardProtocol::ClockByte() const {
  uint8_t clock = ClockByteOfPeriod(settings_.spiPeriod);
  // For AT89S8253 the 0x04 bit is added to the period's clock byte; for example, period 1 (0x00)
  // becomes 0x04.
  if (current_ && NameIs(*current_, "AT89S8253")) clock |= 0x04;
  return clock;
}

// The status exchange at the start of a connection: 0x25, and once more after
// a pause when the first answer is garbage (then whatever is left of the
// garbage is drained). Returns false after reporting the failure.
bool BoardProtocol::ReadStatusByte(int* status) {
  // A failed send goes through Leave, which tries to end programming mode and always closes the
  // port.
  auto sendFailed = [this] {
    Leave();
    ConnectionError();
    return false;
  };
  // A board that does not answer, or answers without its firmware, gets
  // nothing more; the port is let go so that the next command, or another
  // program, can open it.
  auto noAnswer = [this] {
    Link().Close();
    ConnectionError();
    return false;
  };
  if (!Link().SendByte(cmd::kStatus)) return sendFailed();
  int value = Link().ReceiveByte();
  if (value < 0) return noAnswer();
  // Only '+', '*' and '-' count as a status; anything else is taken as garbage, and the command is
  // sent again after 150 ms.
  if (value != '+' && value != '*' && value != '-') {
    Wait(150);
    if (!Link().SendByte(cmd::kStatus)) return sendFailed();
    value = Link().ReceiveByte();
    // Clears whatever the first, garbled reply left behind.
    DrainInput();
  }
  if (value < 0) return noAnswer();
  if (!IsRunningStatus(value)) {
    Link().Close();
    ShowMessage(Text(msg::kNoFirmware));
    SetStatus(Text(msg::kConnectionError));
    return false;
  }
  *status = value;
  return true;
}

bool BoardProtocol::Identify(int port, bool openOnly) {
  // Cleared so that a conflict or loader seen by an earlier call does not linger.
  loader_ = false;
  conflict_ = false;
  // Callers number ports from 1 and the link from 0; identification always runs at 19200.
  if (!Link().Open(port - 1, 19200)) {
    OpenError();
    return false;
  }
  Wait(50);
  // With openOnly the port stays open and nothing is exchanged.
  if (openOnly) return true;

  Wait(50);
  int status = 0;
  if (!ReadStatusByte(&status)) return false;

  Wait(50);
  bool ok = Link().SendByte(cmd::kVersion);
  if (ok) {
    Wait(50);
    const uint8_t* reply = Link().Receive(3);
    ok = reply != nullptr;
    if (ok) std::memcpy(boardVersion_.data(), reply, 3);
  }
  if (!ok) {
    // The version is zeroed on failure so that an earlier board's version is not left behind.
    boardVersion_ = {0, 0, 0};
    Hangup();
    ConnectionError();
    return false;
  }
  if (!CheckVersion(boardVersion_)) {
    Hangup();
    return false;
  }
  return true;
}

// "err" is a board-side error and "ldr"/"ld2" mean the loader is running (setting loader_); any
// other version that differs from kRequiredVersion sets conflict_. Only an exact match returns
// true.
bool BoardProtocol::CheckVersion(const std::array<char, 3>& v) {
  auto is = [&v](const char* text) { return std::memcmp(v.data(), text, 3) == 0; };
  if (is("err")) {
    ShowMessage(Text(msg::kSyncInternalError));
    SetStatus(Text(msg::kConnectionError));
    return false;
  }
  if (is("ldr") || is("ld2")) {
    loader_ = true;
    ShowMessage(Text(msg::kVersionConflictUseUpdateCommand));
    SetStatus(Text(msg::kVersionConflictUpdate));
    return false;
  }
  if (v == kRequiredVersion) return true;
  conflict_ = true;
  const auto& r = kRequiredVersion;
  ShowMessage(Textf(msg::kVersionConflictDetails, v[0], v[1], v[2], r[0], r[1], r[2]));
  SetStatus(Text(msg::kVersionConflictUpdate));
  return false;
}

// Device and settings are stored first because the port/baud overload reads selected_ and
// settings_.
bool BoardProtocol::Connect(const DeviceRecord& device, const ConnectionSettings& settings) {
  SelectDevice(&device);
  SetSettings(settings);
  return Connect(settings.port, settings.baudCode);
}

bool BoardProtocol::Connect(int port, int baudCode) {
  loader_ = false;
  conflict_ = false;
  // current_ is fixed here from selected_; ClockByte reads it throughout this connection.
  current_ = selected_;
  if (!current_) {
    // No chip selected: nothing to bring into programming mode.
    ConnectionError();
    return false;
  }
  const DeviceRecord& device = *current_;
  const bool dataFlash = device.family == kFamilyAT45;

  // The port always opens at 19200; the faster rate, if any, is set only after the board has
  // accepted the link parameters.
  if (!Link().Open(port - 1, 19200)) {
    OpenError();
    return false;
  }

  auto fail = [this] {
    Leave();
    ConnectionError();
    return false;
  };

  Wait(50);
  int status = 0;
  if (!ReadStatusByte(&status)) return false;

  Wait(50);
  if (!Link().SendByte(cmd::kVersion)) return fail();
  const uint8_t* reply = Link().Receive(3);
  if (!reply) return fail();
  std::memcpy(boardVersion_.data(), reply, 3);
  if (!CheckVersion(boardVersion_)) {
    Leave();
    return false;
  }

  // Chip code, then address reset, each acknowledged before the next step.
  if (!Send({cmd::kChipCode, static_cast<uint8_t>(device.chipCode)}) || !ReceiveAck()) return fail();
  if (!Send({cmd::kResetAddress, 0x00, 0x00}) || !ReceiveAck()) return fail();

  const uint8_t polling = settings_.polling ? 1 : 0;
  // An AT45 data flash gets 0x04 as its first clock byte instead of ClockByte(); its own period
  // clock is sent later.
  const uint8_t firstClock = dataFlash ? 0x04 : ClockByte();
  if (!Send({cmd::kLinkParameters, static_cast<uint8_t>(baudCode), firstClock, polling})) {
    return fail();
  }
  Wait(50);
  if (!ReceiveAck()) return fail();
  Wait(50);

  // Code 0 stays at 19200; any other code means the board has switched, so the port is reopened at
  // the new rate with pauses on both sides.
  if (baudCode != 0) {
    Link().Close();
    Wait(45);
    const bool opened = Link().Open(port - 1, BaudRateOfCode(baudCode));
    Wait(45);
    if (!opened) {
      OpenError();
      return false;
    }
  }

  // An AT45 gets the link parameters again, one byte every millisecond, with its period clock and
  // polling off; a failure here only closes the port, without the leave exchange or a message.
  if (dataFlash) {
    Wait(150);
    const uint8_t parameters[] = {cmd::kLinkParameters, static_cast<uint8_t>(baudCode),
                                  ClockByteOfPeriod(settings_.spiPeriod), 0x00};
    for (uint8_t byte : parameters) {
      if (!Link().SendByte(byte)) {
        Link().Close();
        return false;
      }
      Wait(1);
    }
    Wait(25);
    if (!ReceiveAck()) {
      Link().Close();
      return false;
    }
    Wait(25);

    // One look at the status register; its value does not matter here.
    if (!Link().SendByte(cmd::kDataFlashSelect2)) return fail();
    Wait(15);
    if (Link().ReceiveByte() < 0) return fail();
    if (!Send({cmd::kSpiOut, 0xD7}) || Link().ReceiveByte() < 0) return fail();
    Wait(15);
    if (!Link().SendByte(cmd::kSpiIn) || Link().ReceiveByte() < 0) return fail();
    if (!Link().SendByte(cmd::kDataFlashDeselect2) || Link().ReceiveByte() < 0) return fail();
    Wait(40);
    return true;
  }

  // Chips that are neither AVR nor AT45 get the prepare command and then programming enable: a
  // four-byte SPI frame for AT89S byte mode and AT89S8253, a three-byte frame otherwise.
  if (device.kind != kKindAvr) {
    if (!Link().SendByte(cmd::kPrepare) || Link().ReceiveByte() < 0) return fail();
    // Programming enable; neither the send result nor the reply decides anything.
    bool sent = false;
    if (device.kind == kKindAt89sByteMode || device.kind == kKindAt89s8253) {
      sent = Send({cmd::kSpi4, 0xAC, 0x53, 0x00, 0x00});
    } else {
      sent = Send({cmd::kSpi3, 0xAC, 0x53, 0x00});
    }
    if (sent) (void)Link().ReceiveByte();
    SetStatus(Text(msg::kConnectionAccepted));
    return true;
  }

  // Below 100 the short reset command is used, otherwise the long one; the strobe value is then
  // waited out in milliseconds.
  const int strobe = settings_.resetStrobeLength;
  if (!Link().SendByte(strobe < 100 ? cmd::kShortReset : cmd::kLongReset) ||
      Link().ReceiveByte() < 0) {
    return fail();
  }
  SetStatus(Textf(msg::kResetStrobe, strobe));
  Wait(strobe);
  bool sent = false;
  // Either the setting or the device flag skips synchronisation and sends programming enable
  // directly.
  if (settings_.noSynchronization || device.noSynchronisation) {
    sent = Send({cmd::kSpi4, 0xAC, 0x53, 0x00, 0x00});
  } else {
    sent = Link().SendByte(cmd::kEnterSync);
  }
  // For an AVR anything but the acknowledgement means the chip did not enter
  // programming mode (the board could not synchronise with it): every later
  // instruction would go to a chip that ignores it, and a program would end
  // in "Done". A serial Flash goes through this step too but has no such
  // mode and never echoes, so only its reply's arrival counts.
  const int answer = sent ? Link().ReceiveByte() : -1;
  if (answer < 0 || (answer != kAck && device.family != kFamilyAT26)) return fail();
  SetStatus(Text(msg::kConnectionAccepted));
  return true;
}

// Ends programming mode and then resets the link parameters to code 0 with the current clock; the
// second step runs only after the first is acknowledged, and the port is closed whatever the
// outcome.
bool BoardProtocol::Leave() {
  bool ok = true;
  Wait(150);
  ok = Link().SendByte(cmd::kLeaveProgramming) && ReceiveAck();
  if (ok) {
    Wait(150);
    const uint8_t polling = settings_.polling ? 1 : 0;
    ok = Send({cmd::kLinkParameters, 0x00, ClockByte(), polling}) && ReceiveAck();
  }
  Link().Close();
  return ok;
}

// No acknowledgement is awaited; the port is closed either way, and the result says only whether
// the byte went out.
bool BoardProtocol::Hangup() {
  const bool sent = Link().SendByte(cmd::kHangup);
  Link().Close();
  return sent;
}

// The text is preset to the unknown-version line so a caller still gets it on failure; a port of 0
// or below means none has been chosen.
bool BoardProtocol::ReadBoardInfo(bool quiet, std::string* text, std::array<uint8_t, 5>* serial) {
  if (text) *text = Text(msg::kUnknownFirmwareVersion);
  SetStatus(Text(msg::kReadingFirmwareVersion));
  if (settings_.port <= 0) {
    SetStatus(Text(msg::kSelectPortOrSearch));
    ShowMessage(Text(msg::kNoBoardSpecified));
    return false;
  }

  BusyScope busy(ui_);
  // quiet is passed as openOnly, so a quiet read skips the status and version exchange, and below
  // it the bootloader check as well.
  if (!Identify(settings_.port, quiet)) return false;

  auto versionError = [this] {
    SetStatus(Text(msg::kErrorReadingVersion));
    ShowMessage(Text(msg::kErrorReadingVersion));
    return false;
  };
  if (!Link().SendByte(cmd::kDescription)) {
    ConnectionError();
    return false;
  }
  Wait(50);
  const int length = Link().ReceiveByte();
  // A length of 0, or a negative read result, counts as an error.
  if (length <= 0) return versionError();

  boardText_ = Text(msg::kUnknownVersion);
  Wait(50);
  // The reply is length bytes of text followed by one acknowledgement byte.
  const uint8_t* reply = Link().Receive(length + 1);
  if (!reply || reply[length] != kAck) return versionError();

  if (!quiet && length >= 10 && ContainsBootloader(reply, length)) {
    ShowMessage(Text(msg::kNoFirmware));
    Hangup();
    return false;
  }
  boardText_ = BoardTextToUtf8(reply, length);

  std::string serialText;
  // If the serial command cannot be sent, a message is shown and the read goes on without a serial
  // number; a bad reply instead hangs up and fails.
  if (!Link().SendByte(cmd::kSerialNumber)) {
    ShowMessage(Text(msg::kErrorReadingSerialNumber));
  } else {
    const uint8_t* number = Link().Receive(6);
    if (!number || number[5] != kAck) {
      ShowMessage(Text(msg::kErrorReadingSerialNumber));
      Hangup();
      return false;
    }
    // The first five bytes are the number and the sixth is the acknowledgement.
    if (serial) std::memcpy(serial->data(), number, 5);
    serialText = Textf(msg::kSerialNumberSuffix, number[0], number[1], number[2], number[3], number[4]);
  }

  // A failed hangup only warns; the read still succeeds.
  if (!Hangup()) ShowMessage(Text(msg::kIncorrectDisconnection));
  SetStatus(boardText_ + serialText);
  if (text) *text = boardText_;
  return true;
}

}  // namespace volmar
