#include "boardsim/board.h"

#include <chrono>
#include <cstdio>

namespace boardsim {
namespace {

constexpr uint8_t kAck = 0x0D;
constexpr uint8_t kPollError = 0x1B;

int RateOfCode(int code) {
  switch (code) {
    case 0: return 19200;
    case 1: return 115200;
    case 2: return 921600;
    default: return 0;
  }
}

}  // namespace

Board::Board(Chip& chip, BoardSettings settings)
    : chip_(chip), settings_(std::move(settings)), loader_(settings_.loader),
      version_(settings_.version) {}

std::string Board::Version() const {
  std::string v = loader_ ? settings_.loaderVersion : version_;
  v.resize(3, ' ');
  return v;
}

std::string Board::DescriptionText() const {
  if (!settings_.description.empty()) return settings_.description;
  if (loader_) return "QB1 Bootloader v1.0";
  std::string v = Version();
  char text[64];
  std::snprintf(text, sizeof text, "QB1 ISP programmer, version %c.%c%c", v[0], v[1], v[2]);
  return text;
}

bool Board::DropPartial() {
  bool dropped = !pending_.empty() || updating_;
  pending_.clear();
  group_.clear();
  updating_ = false;
  return dropped;
}

void Board::PowerCycle(bool loader) {
  DropPartial();
  loader_ = loader;
  baud_ = 19200;
  clock_ = 0;
  polling_ = false;
  address_ = 0;
  dataFlashSelected_ = false;
  shiftedSinceSelect_.clear();
  chip_.SetSelect(false);
  chip_.SetReset(false);
  chip_.PowerCycle();
}

int Board::ParameterCount(const std::vector<uint8_t>& p) const {
  const uint8_t command = p[0];
  if (loader_) {
    switch (command) {
      case 0x25: case 0x40: case 0x3F: case 0x4E: case 0x5E: case 0x1B:
        return 0;
      default:
        return -1;
    }
  }
  switch (command) {
    case 0x25: case 0x40: case 0x3F: case 0x4E:
    case 0x51: case 0x2A: case 0x3D: case 0x2B: case 0x2D: case 0x1B:
    case 0x37: case 0x39: case 0x38: case 0x4C: case 0x55: case 0x6C: case 0x6B:
    case 0x5E:
      return 0;
    case 0x26: case 0x57: case 0x7D: case 0x3C: case 0x36:
      return 1;
    case 0x3A: case 0x32: case 0x31:
      return 2;
    case 0x23: case 0x33: case 0x35:
      return 3;
    case 0x34:
      return 4;
    case 0x7B: case 0x3E:  // n, then n bytes
      return p.size() < 2 ? 1 : 1 + p[1];
    case 0x30:  // length (2 bytes), then that many bytes
      return p.size() < 3 ? 2 : 2 + ((p[1] << 8) | p[2]);
    default:
      return -1;
  }
}

Board::Step Board::Feed(uint8_t byte) {
  Step step;
  if (updating_) {
    group_.push_back(byte);
    if (group_.size() < 4) return step;
    image_.insert(image_.end(), group_.begin(), group_.end());
    group_.clear();
    step.complete = true;
    step.command = 0x5E;
    step.reply = {kAck};
    if (image_.size() == static_cast<size_t>(kImageGroups) * 4) {
      // The loader has the whole image and starts it, unless it refuses it.
      updating_ = false;
      if (!settings_.updateFail) {
        loader_ = false;
        version_ = settings_.updatedVersion;
      }
    }
    return step;
  }
  pending_.push_back(byte);
  const int count = ParameterCount(pending_);
  if (count < 0) {
    // A byte the firmware does not know is dropped without an answer.
    step.complete = true;
    step.command = byte;
    pending_.clear();
    return step;
  }
  if (pending_.size() < static_cast<size_t>(count) + 1) return step;
  // Variable-length commands learn their length from their first parameters.
  if (ParameterCount(pending_) + 1 > static_cast<int>(pending_.size())) return step;
  step = Execute();
  pending_.clear();
  return step;
}

std::vector<uint8_t> Board::Shift(const uint8_t* data, size_t size) {
  std::vector<uint8_t> in(size);
  for (size_t i = 0; i < size; ++i) in[i] = chip_.Transfer(data[i]);
  if (dataFlashSelected_) shiftedSinceSelect_.insert(shiftedSinceSelect_.end(), data, data + size);
  return in;
}

Board::Step Board::Execute() {
  Step step;
  step.complete = true;
  const std::vector<uint8_t>& p = pending_;
  const uint8_t command = p[0];
  step.command = command;
  std::vector<uint8_t>& reply = step.reply;
  switch (command) {
    case 0x25:
      reply.push_back(loader_ ? static_cast<uint8_t>('-') : static_cast<uint8_t>(settings_.status));
      break;
    case 0x40: {
      std::string v = Version();
      reply.assign(v.begin(), v.end());
      break;
    }
    case 0x3F: {
      std::string text = DescriptionText();
      if (text.size() > 255) text.resize(255);
      reply.push_back(static_cast<uint8_t>(text.size()));
      reply.insert(reply.end(), text.begin(), text.end());
      reply.push_back(kAck);
      break;
    }
    case 0x4E:
      reply.assign(settings_.serial.begin(), settings_.serial.end());
      reply.push_back(kAck);
      break;
    case 0x5E:
      if (loader_) {
        updating_ = true;
        image_.clear();
        group_.clear();
        reply.push_back('+');
      } else {
        reply.push_back('-');
      }
      break;
    case 0x1B:  // the host hangs up; nothing is answered
      break;
    case 0x26:
      chipCode_ = p[1];
      reply.push_back(kAck);
      break;
    case 0x3A:
      address_ = (static_cast<uint32_t>(p[1]) << 8) | p[2];
      reply.push_back(kAck);
      break;
    case 0x23: {
      clock_ = p[2];
      polling_ = p[3] != 0;
      int rate = RateOfCode(p[1]);
      if (rate != 0 && rate != baud_) {
        step.newBaud = rate;
        baud_ = rate;
      }
      reply.push_back(kAck);
      break;
    }
    case 0x51:
    case 0x2A:  // reset strobe; the chip stays in reset for programming
      chip_.SetSelect(false);
      chip_.SetReset(false);
      chip_.SetReset(true);
      reply.push_back(kAck);
      break;
    case 0x3D: {  // programming enable, stepping the clock until the chip echoes
      bool synchronised = false;
      for (int attempt = 0; attempt < 32 && !synchronised; ++attempt) {
        const uint8_t enable[4] = {0xAC, 0x53, 0x00, 0x00};
        std::vector<uint8_t> in = Shift(enable, 4);
        synchronised = in[2] == 0x53;
        if (!synchronised) chip_.ExtraClock();
      }
      reply.push_back(synchronised ? kAck : 0x00);
      break;
    }
    case 0x2B:
      chip_.SetReset(true);
      reply.push_back(kAck);
      break;
    case 0x2D:
      chip_.SetSelect(false);
      chip_.SetReset(false);
      dataFlashSelected_ = false;
      reply.push_back(kAck);
      break;
    case 0x57:
      delayCode_ = p[1];
      reply.push_back(kAck);
      break;
    case 0x7B:
    case 0x3E: {
      const Memory memory = command == 0x7B ? Memory::Flash : Memory::Eeprom;
      // The byte delay code: 255 - 7 x ms, so code 220 waits 5 ms a byte.
      const std::chrono::microseconds settle((255 - delayCode_) * 1000 / 7);
      bool ok = true;
      for (size_t i = 2; i < p.size(); ++i) {
        if (!chip_.DataWrite(memory, address_++, p[i], polling_, settle)) ok = false;
      }
      ++dataWrites_;
      if (settings_.pollError == dataWrites_) ok = false;
      reply.push_back(ok ? kAck : kPollError);
      break;
    }
    case 0x7D:
    case 0x3C: {
      const Memory memory = command == 0x7D ? Memory::Flash : Memory::Eeprom;
      for (int i = 0; i < p[1]; ++i) reply.push_back(chip_.DataRead(memory, address_++));
      break;
    }
    case 0x32: {
      const uint8_t out[3] = {p[1], p[2], 0x00};
      reply.push_back(Shift(out, 3)[2]);
      break;
    }
    case 0x33:
      Shift(&p[1], 3);
      reply.push_back(kAck);
      break;
    case 0x34:
      Shift(&p[1], 4);
      reply.push_back(kAck);
      break;
    case 0x35: {
      const uint8_t out[4] = {p[1], p[2], p[3], 0x00};
      reply.push_back(Shift(out, 4)[3]);
      break;
    }
    case 0x36:
      Shift(&p[1], 1);
      reply.push_back(kAck);
      // A continuous array read started byte by byte: at the high rate the
      // board reads ahead once the address is complete and acknowledges that
      // separately.
      if (dataFlashSelected_ && shiftedSinceSelect_.size() == 4 && shiftedSinceSelect_[0] == 0x03 &&
          baud_ > 115200) {
        reply.push_back(kAck);
      }
      break;
    case 0x37: {
      const uint8_t out = 0x00;
      reply.push_back(Shift(&out, 1)[0]);
      break;
    }
    case 0x30:
      Shift(p.data() + 3, p.size() - 3);
      reply.push_back(kAck);
      break;
    case 0x31: {
      std::vector<uint8_t> out(static_cast<size_t>((p[1] << 8) | p[2]), 0x00);
      reply = Shift(out.data(), out.size());
      reply.push_back(kAck);
      break;
    }
    case 0x39:
      dataFlashSelected_ = false;
      chip_.SetSelect(true);
      reply.push_back(kAck);
      break;
    case 0x4C:
    case 0x6C:
      chip_.SetSelect(true);
      dataFlashSelected_ = true;
      shiftedSinceSelect_.clear();
      reply.push_back(kAck);
      break;
    case 0x38:
    case 0x55:
    case 0x6B:
      chip_.SetSelect(false);
      dataFlashSelected_ = false;
      shiftedSinceSelect_.clear();
      reply.push_back(kAck);
      break;
    default:
      break;
  }
  return step;
}

}  // namespace boardsim
