/*
 * Builds a `ProductionRecord` during a run and converts it to and from one line of JSON, and to
 * text for a person. `Begin` fills in the start, host, user and project. `AddImage` and `AddStep`
 * collect results, and `Finish` sets the end and outcome. `ToJsonLine` writes the keys in a fixed
 * order. `FromJsonLine` accepts missing or null optional fields with their defaults, but any
 * malformed value or JSON error becomes a `ProductionError`. `RenderRecord` lays out a record for
 * reading.
 */
#include "volmar/production/production_record.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <system_error>

#include "common/checksums.h"
#include "volmar/production/production_files.h"

namespace volmar {

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::system_clock;

// Records keep milliseconds, as the log does, so a record read back equals
// the one written.
Clock::time_point Now() {
  // Rounds down to whole milliseconds, the precision `UtcTime` keeps.
  return std::chrono::time_point_cast<Clock::duration>(std::chrono::floor<std::chrono::milliseconds>(Clock::now()));
}

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The buffer is zeroed and one byte is held back, so the name ends in a NUL even when cut short.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string UserName() {
  // Falls back to `$USER`, then to the numeric effective uid.
  if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_name && *user->pw_name) return user->pw_name;
  if (const char* name = std::getenv("USER"); name && *name) return name;
  return std::to_string(::geteuid());
}

const char* OutcomeName(RunOutcome outcome) { return outcome == RunOutcome::Good ? "good" : "failed"; }

// `NotReached`, and any value outside the enum, gives "not reached".
const char* StepName(StepResult result) {
  switch (result) {
    case StepResult::Passed:
      return "passed";
    case StepResult::Failed:
      return "failed";
    case StepResult::NotReached:
      break;
  }
  return "not reached";
}

// Two uppercase hex digits for each byte, separated by spaces: {0x0A, 0xFF} gives "0A FF", and no
// bytes give "".
std::string SignatureText(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    if (!text.empty()) text += ' ';
    text += hex;
  }
  return text;
}

[[noreturn]] void Damaged(const std::string& reason) { throw ProductionError(reason); }

// Accepts 1 to `digits` hex digits in either case, so "ff" is 255. Anything else is a
// `ProductionError` naming the field.
std::uint64_t HexValue(const std::string& text, std::size_t digits, const char* what) {
  if (text.empty() || text.size() > digits) Damaged(std::string(what) + " \"" + text + "\" is not hex");
  std::uint64_t value = 0;
  for (const char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else Damaged(std::string(what) + " \"" + text + "\" is not hex");
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return value;
}

// A missing key or non-string value throws a JSON exception, which `FromJsonLine` turns into
// damage.
Clock::time_point TimeField(const Json& json, const char* key) {
  const std::string text = json.at(key).get<std::string>();
  const auto moment = ParseUtcTime(text);
  if (!moment) Damaged(std::string(key) + " \"" + text + "\" is not a time in UTC");
  return *moment;
}

// A field that may be missing (an older line) or null: its default then.
template <typename T>
void Optional(const Json& json, const char* key, T& field) {
  if (const auto found = json.find(key); found != json.end() && !found->is_null()) field = found->get<T>();
}
template <typename T>
void Optional(const Json& json, const char* key, std::optional<T>& field) {
  if (const auto found = json.find(key); found != json.end() && !found->is_null()) field = found->get<T>();
}

}  // namespace

// `end` equals `start` until `Finish`, so an unfinished record lasts zero seconds.
ProductionRecord ProductionRecord::Begin(const std::filesystem::path& project) {
  ProductionRecord record;
  record.start = Now();
  record.end = record.start;
  record.host = HostName();
  record.user = UserName();
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(project, error);
  // On any filesystem error the project keeps the path as given. A project that cannot be hashed
  // gets an empty hash.
  if (!error) path = std::filesystem::weakly_canonical(path, error);
  record.project = error ? project.string() : path.string();
  record.projectSha256 = common::FileSha256Hex(project).value_or(std::string());
  return record;
}

void ProductionRecord::AddImage(std::string memory, std::string file, std::span<const std::uint8_t> programmed) {
  // Only the size and CRC-32 of the programmed bytes are kept.
  images.push_back({std::move(memory), std::move(file), programmed.size(), common::Crc32(programmed)});
}

void ProductionRecord::AddStep(std::string name, StepResult result) { steps.push_back({std::move(name), result}); }

void ProductionRecord::Finish(RunOutcome result, std::string errorText) {
  end = Now();
  outcome = result;
  error = std::move(errorText);
}

double ProductionRecord::DurationSeconds() const {
  return std::chrono::duration<double>(end - start).count();
}

std::string ToJsonLine(const ProductionRecord& record) {
  Json json;
  json["start"] = UtcTime(record.start);
  json["end"] = UtcTime(record.end);
  // Whole milliseconds over 1000, so 12345 ms is written as 12.345.
  json["duration_s"] = std::chrono::duration_cast<std::chrono::milliseconds>(record.end - record.start).count() / 1000.0;
  json["host"] = record.host;
  json["user"] = record.user;
  json["project"] = record.project;
  json["project_sha256"] = record.projectSha256;
  json["images"] = Json::array();
  for (const ImageRecord& image : record.images)
    json["images"].push_back(
        {{"memory", image.memory}, {"file", image.file}, {"bytes", image.bytes}, {"crc32", common::Crc32Hex(image.crc32)}});
  // An absent serial is written as null, which the optional overload reads back as empty.
  json["serial"] = record.serial ? Json(*record.serial) : Json(nullptr);
  json["chip"] = record.chip;
  json["signature"] = SignatureText(record.signature);
  json["port"] = record.port;
  json["port_device"] = record.portDevice;
  json["board_version"] = record.boardVersion;
  json["steps"] = Json::array();
  for (const StepRecord& step : record.steps) json["steps"].push_back({{"name", step.name}, {"result", StepName(step.result)}});
  json["outcome"] = OutcomeName(record.outcome);
  json["error"] = record.error;
  // Written only when set. Lines without them read back as no socket and an empty station.
  if (record.socket) json["socket"] = *record.socket;
  if (!record.station.empty()) json["station"] = record.station;
  // Paths and texts are bytes: one that is not UTF-8 is kept readable, not refused.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

ProductionRecord FromJsonLine(std::string_view line) {
  ProductionRecord record;
  try {
    const Json json = Json::parse(line);
    // Only `start` and `outcome` are required. An absent `end` equals `start`.
    if (!json.is_object()) Damaged("not a JSON object");
    if (!json.contains("start") || !json.contains("outcome")) Damaged("not a production record");
    record.start = TimeField(json, "start");
    record.end = json.contains("end") ? TimeField(json, "end") : record.start;
    Optional(json, "host", record.host);
    Optional(json, "user", record.user);
    Optional(json, "project", record.project);
    Optional(json, "project_sha256", record.projectSha256);
    if (const auto images = json.find("images"); images != json.end() && !images->is_null()) {
      for (const Json& item : images->get<std::vector<Json>>()) {
        ImageRecord image;
        Optional(item, "memory", image.memory);
        Optional(item, "file", image.file);
        Optional(item, "bytes", image.bytes);
        std::string crc;
        Optional(item, "crc32", crc);
        // An image without `crc32` leaves `crc` empty, which `HexValue` refuses.
        image.crc32 = static_cast<std::uint32_t>(HexValue(crc, 8, "crc32"));
        record.images.push_back(std::move(image));
      }
    }
    Optional(json, "serial", record.serial);
    Optional(json, "chip", record.chip);
    std::string signature;
    Optional(json, "signature", signature);
    // Reads pairs of digits every three characters, each followed by a space unless it is the
    // last. For example, "0A FF" gives 0x0A, then 0xFF.
    for (std::size_t at = 0; at < signature.size(); at += 3) {
      if (at + 2 < signature.size() && signature[at + 2] != ' ') Damaged("signature \"" + signature + "\" is not hex bytes");
      record.signature.push_back(static_cast<std::uint8_t>(HexValue(signature.substr(at, 2), 2, "signature")));
    }
    Optional(json, "port", record.port);
    Optional(json, "port_device", record.portDevice);
    Optional(json, "board_version", record.boardVersion);
    if (const auto steps = json.find("steps"); steps != json.end() && !steps->is_null()) {
      for (const Json& item : steps->get<std::vector<Json>>()) {
        StepRecord step;
        Optional(item, "name", step.name);
        std::string result;
        Optional(item, "result", result);
        // Result names are matched with the same texts `StepName` writes.
        if (result == StepName(StepResult::Passed)) step.result = StepResult::Passed;
        else if (result == StepName(StepResult::Failed)) step.result = StepResult::Failed;
        else if (result == StepName(StepResult::NotReached)) step.result = StepResult::NotReached;
        else Damaged("step result \"" + result + "\" is unknown");
        record.steps.push_back(std::move(step));
      }
    }
    const std::string outcome = json.at("outcome").get<std::string>();
    if (outcome == OutcomeName(RunOutcome::Good)) record.outcome = RunOutcome::Good;
    else if (outcome == OutcomeName(RunOutcome::Failed)) record.outcome = RunOutcome::Failed;
    else Damaged("outcome \"" + outcome + "\" is neither good nor failed");
    Optional(json, "error", record.error);
    Optional(json, "socket", record.socket);
    Optional(json, "station", record.station);
  } catch (const Json::exception& error) {
    // Parse, type and missing-key errors all leave as a `ProductionError`.
    Damaged(error.what());
  }
  return record;
}

std::string RenderRecord(const ProductionRecord& record) {
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1f s", record.DurationSeconds());
  // The heading line is start time, outcome and duration to a tenth of a second.
  std::string text = UtcTime(record.start) + "  " + OutcomeName(record.outcome) + "  (" + duration + ")\n";
  text += "  serial   " + (record.serial ? std::to_string(*record.serial) : std::string("none")) + "\n";
  text += "  chip     " + (record.chip.empty() ? std::string("?") : record.chip);
  if (!record.signature.empty()) text += ", signature " + SignatureText(record.signature);
  text += "\n";
  text += "  project  " + record.project + "\n";
  // Pads the memory name to 9 columns, so "flash" gets 4 spaces. A name of 9 or more characters
  // gets one.
  for (const ImageRecord& image : record.images)
    text += "  " + image.memory + std::string(image.memory.size() < 9 ? 9 - image.memory.size() : 1, ' ') + image.file +
            ", " + std::to_string(image.bytes) + " bytes, CRC-32 " + common::Crc32Hex(image.crc32) + "\n";
  if (record.socket) text += "  socket   " + std::to_string(*record.socket) + "\n";
  // A failed run always shows an error line, with "(none given)" when no text was recorded.
  if (record.outcome == RunOutcome::Failed || !record.error.empty())
    text += "  error    " + (record.error.empty() ? std::string("(none given)") : record.error) + "\n";
  return text;
}

}  // namespace volmar
