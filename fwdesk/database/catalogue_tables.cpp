/*
 * Keeps the working rows in a vector, a map from (nav_id, flash_name) to the index of the first
 * row with that key, and an optional current index that each removal shifts so that it keeps
 * pointing at the same record.
 */
#include "fwdesk/database/catalogue_tables.h"

namespace fwdesk {

std::size_t CatalogueTables::Append(FlashRow row) {
  const std::size_t index = rows_.size();
  // try_emplace leaves an existing key alone, so Find keeps returning the earlier row for a
  // duplicate key.
  index_.try_emplace({row.nav_id, row.flash_name}, index);
  rows_.push_back(std::move(row));
  current_ = index;
  return index;
}

std::optional<std::size_t> CatalogueTables::Find(const std::string& navId,
                                                 const std::string& flashName) const {
  const auto it = index_.find({navId, flashName});
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

void CatalogueTables::Delete(std::size_t index) {
  if (index >= rows_.size()) return;
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
  // The erase moves every later row down one place, so a current index above the deleted one is
  // decremented: current 5 with row 2 deleted becomes 4.
  if (current_) {
    if (*current_ == index) {
      current_.reset();
    } else if (*current_ > index) {
      --*current_;
    }
  }
  // All indices after the erased row have shifted, so the key map is rebuilt from scratch.
  Reindex();
}

void CatalogueTables::Clear() {
  rows_.clear();
  index_.clear();
  current_.reset();
  viewDb_.clear();
  viewDr_.clear();
}

void CatalogueTables::SetCurrent(std::optional<std::size_t> index) {
  // An index past the end is taken as no selection.
  if (index && *index >= rows_.size()) index.reset();
  current_ = index;
}

const ViewRow* CatalogueTables::ViewRowAt(const std::vector<ViewRow>& view, int r) {
  // Display tables are kept numbered 0, 1, 2, ... in order, so the position is
  // the index; the check guards against a table changed behind our back.
  if (r >= 0 && static_cast<std::size_t>(r) < view.size() && view[static_cast<std::size_t>(r)].row == r) {
    return &view[static_cast<std::size_t>(r)];
  }
  for (const auto& row : view) {
    if (row.row == r) return &row;
  }
  return nullptr;
}

void CatalogueTables::Renumber(std::vector<ViewRow>& view) {
  int n = 0;
  for (auto& row : view) row.row = n++;
}

void CatalogueTables::Reindex() {
  index_.clear();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    index_.try_emplace({rows_[i].nav_id, rows_[i].flash_name}, i);
  }
}

}  // namespace fwdesk
