// What a production line must answer for about one device: which firmware,
// which parameters and which serial number went into it, on which chip and
// board, and whether it passed. The automatic sequence fills one record as
// it runs and appends it to the production log at the end.
//
// A new field goes into the struct, into ToJsonLine and FromJsonLine (a
// missing key reads as the field's default, so older lines still read) and,
// when a person needs it, into RenderRecord.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace volmar {

enum class RunOutcome { Good, Failed };
enum class StepResult { Passed, Failed, NotReached };

// One image programmed: its file and the CRC-32 of the bytes that reached
// the chip (an image larger than the chip is cut to its size).
struct ImageRecord {
  std::string memory;  // "flash", "eeprom"
  std::string file;
  std::uint64_t bytes = 0;
  std::uint32_t crc32 = 0;
  bool operator==(const ImageRecord&) const = default;
};

// One enabled step of the sequence, "Program Flash", and what came of it.
struct StepRecord {
  std::string name;
  StepResult result = StepResult::NotReached;
  bool operator==(const StepRecord&) const = default;
};

struct ProductionRecord {
  std::chrono::system_clock::time_point start;
  std::chrono::system_clock::time_point end;
  std::string host;
  std::string user;
  std::string project;        // path of the project file
  std::string projectSha256;  // of the file's bytes; empty when it could not be read
  std::vector<ImageRecord> images;
  std::optional<std::uint64_t> serial;
  std::string chip;                    // the chip the project names
  std::vector<std::uint8_t> signature;  // the bytes the chip answered with
  int port = 0;                        // 1 = COM1; 0 = none
  std::string portDevice;              // the terminal device behind the port
  std::string boardVersion;            // the board's firmware version
  std::vector<StepRecord> steps;
  RunOutcome outcome = RunOutcome::Failed;
  std::string error;
  std::optional<int> socket;                  // the station's socket that ran it
  std::map<std::string, std::string> station;  // what the station adds

  // A record started now for `project`: the start time, this host and
  // user, the project's path and SHA-256.
  static ProductionRecord Begin(const std::filesystem::path& project);
  // Notes an image and the CRC-32 of `programmed`, the bytes that reached the chip.
  void AddImage(std::string memory, std::string file, std::span<const std::uint8_t> programmed);
  void AddStep(std::string name, StepResult result);
  // Ends the record now with its outcome.
  void Finish(RunOutcome result, std::string errorText = {});
  double DurationSeconds() const;
  bool operator==(const ProductionRecord&) const = default;
};

// The record as one line of JSON, without the line end.
std::string ToJsonLine(const ProductionRecord& record);
// The record a line holds; a ProductionError saying what is wrong with it.
ProductionRecord FromJsonLine(std::string_view line);
// The record for a person, on several lines: time, outcome, serial number,
// chip, project and, for a failed run, the error.
std::string RenderRecord(const ProductionRecord& record);

}  // namespace volmar
