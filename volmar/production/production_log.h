// The production log: every device's record, one JSON object a line, in
// production.jsonl of the state folder. Each record is appended with one
// write(2) on an O_APPEND descriptor and flushed to the disk before Append
// returns, so a kill never leaves half a record behind another and two
// programs appending at once never mix their lines.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "volmar/production/production_record.h"

namespace volmar {

class ProductionLog {
 public:
  // The log in `folder`; empty: VolmarStateFolder().
  explicit ProductionLog(std::filesystem::path folder = {});
  const std::filesystem::path& Path() const { return path_; }

  // Makes the folder and checks the log takes writes, so that a run can
  // stop before it programs a device it could not answer for. A
  // ProductionError naming the file and the reason when not.
  void Prepare() const;
  // Appends the record durably; a ProductionError when it could not be.
  void Append(const ProductionRecord& record) const;

  struct Reading {
    std::vector<ProductionRecord> records;  // oldest first
    std::vector<std::string> notes;         // one for each damaged line skipped
  };
  // The last `count` records the log holds, read from its end. A damaged
  // line is skipped with a note. A log not yet written holds none; one that
  // cannot be read is a ProductionError.
  Reading ReadLast(std::size_t count) const;

 private:
  std::filesystem::path path_;
};

}  // namespace volmar
