// The catalogue's working table `list` and its two display tables `view_db`
// (database list) and `view_dr` (folder list), held in memory for the run.
// CFlashes fills and orders them; CDBFlashes loads database records into the
// working table and keeps the display rows in step when a record is edited
// or deleted. All texts are UTF-8.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fwdesk {

// The status of a build nobody has tested yet.
inline constexpr const char* kUntestedStatus = "нетестированная";

// One row of the working table: one build of a device model.
struct FlashRow {
  std::string nav_id;       // device model code
  std::string flash_name;   // file name without its extension; with nav_id the key
  std::string flash_file;   // full path of the build file as last found
  std::string flash_date;   // YYYY.MM.DD
  std::string status;
  std::string description;
  std::string remarks;
  std::string proposals;
  std::string info;         // identification line of the build
  std::string parameters;   // parameter text of the build
  bool db = false;          // `_db_`: loaded by the last database load
  bool dr = false;          // `_dr_`: found by the last folder scan
};

// One row of a display table.
struct ViewRow {
  std::string nav_id;
  std::string flash_name;
  std::string flash_date;
  std::string status;
  int row = 0;  // `_row_`: display position, 0-based, without gaps
};

// The display tables are always read in `_row_` order.
inline constexpr const char* kDisplayOrder = "_row_ ASC";

class CatalogueTables {
 public:
  // --- working table ---
  const std::vector<FlashRow>& Rows() const { return rows_; }
  std::size_t RowCount() const { return rows_.size(); }
  FlashRow& Row(std::size_t index) { return rows_.at(index); }
  const FlashRow& Row(std::size_t index) const { return rows_.at(index); }
  // Appends a row (it becomes the current one) and returns its index.
  std::size_t Append(FlashRow row);
  // The first row of the model with this build name.
  std::optional<std::size_t> Find(const std::string& navId, const std::string& flashName) const;
  // Deletes every row for which `drop` is true; rows keep their relative order.
  // The current row stays on its record, or becomes none when it was dropped.
  template <class Pred>
  void DeleteIf(Pred drop);
  // Deletes one row; the current row becomes none when it was that one.
  void Delete(std::size_t index);
  void Clear();

  // The current record: what the record form, the database update and delete
  // and the launcher work on. None when nothing is selected.
  std::optional<std::size_t> CurrentIndex() const { return current_; }
  FlashRow* Current() { return current_ ? &rows_[*current_] : nullptr; }
  const FlashRow* Current() const { return current_ ? &rows_[*current_] : nullptr; }
  void SetCurrent(std::optional<std::size_t> index);

  // --- display tables ---
  std::vector<ViewRow>& ViewDb() { return viewDb_; }
  const std::vector<ViewRow>& ViewDb() const { return viewDb_; }
  std::vector<ViewRow>& ViewDr() { return viewDr_; }
  const std::vector<ViewRow>& ViewDr() const { return viewDr_; }
  // The display row with `_row_` = r, or null.
  static const ViewRow* ViewRowAt(const std::vector<ViewRow>& view, int r);
  // Numbers the rows of a display table 0, 1, 2, ... in their present order.
  static void Renumber(std::vector<ViewRow>& view);

 private:
  void Reindex();

  std::vector<FlashRow> rows_;
  std::map<std::pair<std::string, std::string>, std::size_t> index_;  // first row per key
  std::optional<std::size_t> current_;
  std::vector<ViewRow> viewDb_;
  std::vector<ViewRow> viewDr_;
};

template <class Pred>
void CatalogueTables::DeleteIf(Pred drop) {
  std::vector<FlashRow> kept;
  kept.reserve(rows_.size());
  std::optional<std::size_t> current;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (drop(static_cast<const FlashRow&>(rows_[i]))) continue;
    if (current_ && *current_ == i) current = kept.size();
    kept.push_back(std::move(rows_[i]));
  }
  rows_ = std::move(kept);
  current_ = current;
  Reindex();
}

}  // namespace fwdesk
