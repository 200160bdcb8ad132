/*
 * Turns a comma-separated fault list into a FaultSpec. Each item is trimmed of spaces and split at
 * its first '=' into a name and an optional value, then checked against the form that name takes.
 * The items fill a local spec, which is copied out only when every item passes, so a failed parse
 * leaves the caller's spec as it was. FaultsStopReplies runs the same parse and asks the resulting
 * spec whether its faults stop replies.
 */
#include <cstdlib>
#include <sstream>

#include "boardsim/board.h"

namespace boardsim {
namespace {

// Base 0 accepts decimal, 0x hex and leading-0 octal: "0x20" gives 32 and "010" gives 8.
bool ParseNumber(const std::string& text, long* value) {
  // Empty text must be refused here, since strtol would leave end on the terminator and report 0.
  if (text.empty()) return false;
  char* end = nullptr;
  long parsed = std::strtol(text.c_str(), &end, 0);
  // The whole text must be a number and not negative: "12ms" and "-1" both fail.
  if (*end != '\0' || parsed < 0) return false;
  *value = parsed;
  return true;
}

// "A:B" into two numbers.
bool ParsePair(const std::string& text, long* a, long* b) {
  // Splits at the first colon, so "0x41:3" gives 65 and 3; text without a colon fails.
  size_t colon = text.find(':');
  return colon != std::string::npos && ParseNumber(text.substr(0, colon), a) &&
         ParseNumber(text.substr(colon + 1), b);
}

}  // namespace

bool ParseFaults(const std::string& text, FaultSpec* spec, std::string* error) {
  FaultSpec result;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    while (!item.empty() && item.back() == ' ') item.pop_back();
    // Skips empty items from ",," or a trailing comma.
    if (item.empty()) continue;
    size_t eq = item.find('=');
    std::string name = item.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    // Tells "busy" from "busy=": the latter has a value that is empty, fails ParseNumber and
    // rejects the item.
    bool hasValue = eq != std::string::npos;
    long a = 0;
    long b = 0;
    bool ok = true;
    // Value-less flags: "silent=1" matches no branch and is rejected at the end.
    if (name == "silent" && !hasValue) {
      result.silent = true;
    } else if (name == "silent-after") {
      ok = ParseNumber(value, &a);
      result.silentAfter = a;
    } else if (name == "cut") {
      // The command byte must fit in a byte; "cut=300:1" fails.
      ok = ParsePair(value, &a, &b) && a <= 0xFF;
      result.cutCommand = static_cast<int>(a);
      result.cutAfter = static_cast<int>(b);
    } else if (name == "wrong") {
      ok = ParsePair(value, &a, &b) && a <= 0xFF && b <= 0xFF;
      result.wrongCommand = static_cast<int>(a);
      result.wrongByte = static_cast<int>(b);
    } else if (name == "pieces") {
      // Without a value, pieces means 20 ms, and garbage and poll-error mean 1.
      a = 20;
      ok = !hasValue || ParseNumber(value, &a);
      result.piecesMs = static_cast<int>(a);
    } else if (name == "slow") {
      ok = ParseNumber(value, &a);
      result.slowMs = static_cast<int>(a);
    } else if (name == "garbage") {
      a = 1;
      ok = !hasValue || ParseNumber(value, &a);
      result.garbage = static_cast<int>(a);
    } else if (name == "noise") {
      ok = ParseNumber(value, &a) && a <= 0xFF;
      result.noiseCommand = static_cast<int>(a);
    } else if (name == "poll-error") {
      a = 1;
      // Zero is refused here and for late-busy, so "poll-error=0" fails.
      ok = (!hasValue || ParseNumber(value, &a)) && a >= 1;
      result.pollError = static_cast<int>(a);
    } else if (name == "busy") {
      if (hasValue) {
        ok = ParseNumber(value, &a);
        result.busyPolls = static_cast<int>(a);
      } else {
        result.busy = true;
      }
    } else if (name == "late-busy") {
      ok = ParseNumber(value, &a) && a >= 1;
      result.lateBusyPolls = static_cast<int>(a);
    } else if (name == "no-sync") {
      ok = ParseNumber(value, &a);
      result.noSync = static_cast<int>(a);
    } else if (name == "vanish-after") {
      ok = ParseNumber(value, &a);
      result.vanishAfter = a;
    } else if (name == "update-fail" && !hasValue) {
      result.updateFail = true;
    } else if (name == "status" && value.size() == 1) {
      result.status = value[0];
    } else {
      ok = false;
    }
    if (!ok) {
      if (error) *error = "bad fault item \"" + item + "\"";
      return false;
    }
  }
  *spec = result;
  return true;
}

bool FaultsStopReplies(const std::string& text) {
  FaultSpec spec;
  std::string error;
  return ParseFaults(text, &spec, &error) && spec.StopsReplies();
}

}  // namespace boardsim
