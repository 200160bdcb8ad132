/*
 * Fills the working table from a folder scan or a database load, then builds the two display
 * tables from it. Rows are shared by both lists; the dr and db flags on each row record which list
 * found it. A scan matches folder entries against a file mask and reads each as a build image. It
 * merges each into the row with the same model and build name, or appends a new row. It then
 * stores it through CDBFlashes inside one batch. Fill then filters and orders the flagged rows
 * into a display table, and Select maps a display position back to a working row and makes it
 * current.
 */
#include "fwdesk/database/flashes.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <sstream>
#include <system_error>

#include "common/outside_file.h"
#include "common/text.h"
#include "fwdesk/database/db_flashes.h"
#include "fwdesk/station/station_ui.h"
#include "fwdesk/images/q47_flash_file.h"

namespace fwdesk {

namespace fs = std::filesystem;

namespace {

// StatusFilter puts the status between this prefix and a closing quote unchanged, and
// StatusOfFilter takes back whatever lies between them.
constexpr std::string_view kFilterPrefix = "status = '";

// UTF-8 text as code points, so that '?' stands for one character, not one byte.
std::u32string CodePoints(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // Continuation bytes announced by the lead byte: 0xxxxxxx gives 0, 110xxxxx gives 1, 1110xxxx
    // gives 2 and 11110xxx gives 3. A stray continuation byte gives -1, and so does a sequence
    // that would run past the end.
    int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= utf8.size()) {
      out.push_back(b);  // not UTF-8: the byte stands for itself
      ++i;
      continue;
    }
    // Keeps the payload bits of the lead byte (0x1F, 0x0F or 0x07). For example, C3 A9 gives (0xC3
    // & 0x1F) = 3, then (3 << 6) | 0x29 = U+00E9.
    char32_t cp = extra == 0 ? b : (b & (0x3F >> extra));
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      // Only the lead byte is taken as itself; the bytes after it are examined again from the next
      // position.
      out.push_back(b);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// Recursive match of name from position n against mask from position m. It succeeds only when the
// mask and the name run out together.
bool MatchFrom(const std::u32string& name, std::size_t n, const std::u32string& mask, std::size_t m) {
  while (m < mask.size()) {
    const char32_t c = mask[m];
    if (c == U'*') {
      while (m < mask.size() && mask[m] == U'*') ++m;
      if (m == mask.size()) return true;
      for (std::size_t k = n; k <= name.size(); ++k) {
        if (MatchFrom(name, k, mask, m)) return true;
      }
      return false;
    }
    if (c == U'?') {
      // One character; at the end of the name or before a full stop, none.
      if (n == name.size() || name[n] == U'.') {
        ++m;
        continue;
      }
      if (MatchFrom(name, n + 1, mask, m + 1)) return true;
      return false;
    }
    if (n == name.size() || name[n] != c) return false;
    ++n;
    ++m;
  }
  return n == name.size();
}

enum class OrderField { None, Name, Date };
struct Order {
  OrderField field = OrderField::None;
  bool descending = false;
};

// Only exact text equal to one of the four order constants counts; anything else, empty included,
// leaves rows in working-table order.
Order ParseOrder(const std::string& text) {
  if (text == kOrderNameAsc) return {OrderField::Name, false};
  if (text == kOrderNameDesc) return {OrderField::Name, true};
  if (text == kOrderDateAsc) return {OrderField::Date, false};
  if (text == kOrderDateDesc) return {OrderField::Date, true};
  return {};
}

std::string Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

std::string StatusFilter(const std::string& status) {
  return std::string(kFilterPrefix) + status + "'";
}

std::optional<std::string> StatusOfFilter(const std::string& filter) {
  // The shortest accepted filter is the prefix plus the closing quote: "status = ''" yields an
  // empty status. Other text, an empty filter included, means no status filter.
  if (filter.size() < kFilterPrefix.size() + 1) return std::nullopt;
  if (filter.compare(0, kFilterPrefix.size(), kFilterPrefix) != 0 || filter.back() != '\'') {
    return std::nullopt;
  }
  return filter.substr(kFilterPrefix.size(), filter.size() - kFilterPrefix.size() - 1);
}

bool MatchesMask(std::string_view name, std::string_view mask) {
  // Both sides are case-folded before matching, so masks are case-insensitive; an empty mask
  // matches nothing.
  const std::u32string n = CodePoints(common::FoldCase(name));
  const std::u32string m = CodePoints(common::FoldCase(mask));
  if (m.empty()) return false;
  if (MatchFrom(n, 0, m, 0)) return true;
  // "name.*" also takes a name that has no extension at all.
  if (m.size() >= 2 && m[m.size() - 2] == U'.' && m.back() == U'*' &&
      n.find(U'.') == std::u32string::npos) {
    return MatchFrom(n, 0, m.substr(0, m.size() - 2), 0);
  }
  return false;
}

std::string BuildNameOf(const std::string& fileName) {
  // Only the last full stop splits: "fw.v2.bin" gives "fw.v2", a name without one stays whole, and
  // ".cfg" gives an empty build name.
  const auto dot = fileName.rfind('.');
  return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

// The file's modification time as a local calendar date "YYYY.MM.DD"; any failure gives an empty
// string.
std::string FileDate(const fs::path& path) {
  std::error_code ec;
  const auto written = fs::last_write_time(path, ec);
  if (ec) return {};
  const auto sys = std::chrono::file_clock::to_sys(written);
  const std::time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys));
  std::tm local{};
  if (!localtime_r(&t, &local)) return {};
  char text[16];
  if (std::strftime(text, sizeof text, "%Y.%m.%d", &local) == 0) return {};
  return text;
}

std::vector<std::string> LoadWordList(const fs::path& file, const std::string& extra) {
  std::vector<std::string> words;
  if (const std::optional<std::string> read = common::ReadRegularFile(file)) {
    const std::string& bytes = *read;
    std::size_t start = 0;
    // A CRLF pair yields an empty piece between CR and LF, which the empty-word check drops. The
    // loop condition with the break handles a last line without a line break.
    while (start <= bytes.size()) {
      std::size_t end = bytes.find_first_of("\r\n", start);
      if (end == std::string::npos) end = bytes.size();
      std::string word = Trim(common::Cp1251ToUtf8(std::string_view(bytes).substr(start, end - start)));
      if (!word.empty()) words.push_back(std::move(word));
      if (end == bytes.size()) break;
      start = end + 1;
    }
  }
  // The extra word is always present, even when the file is missing. Being appended last, it sorts
  // after a file line equal to it apart from case, and that line's spelling is the one unique
  // keeps.
  words.push_back(extra);
  std::stable_sort(words.begin(), words.end(), common::LessNoCase{});
  words.erase(std::unique(words.begin(), words.end(),
                          [](const std::string& a, const std::string& b) { return common::EqualsNoCase(a, b); }),
              words.end());
  return words;
}

std::vector<std::string> LoadStatusList(const fs::path& programFolder) {
  return LoadWordList(programFolder / "firmware_status.txt", kUntestedStatus);
}

std::vector<std::string> LoadMaskList(const fs::path& programFolder) {
  return LoadWordList(programFolder / "firmware_files.txt", "*.*");
}

CFlashes::CFlashes(CatalogueTables& tables, CDBFlashes& db) : tables_(tables), db_(db) {
  TimeZones();  // the process-wide time-zone list exists from here on
}

void CFlashes::ScanFolder(const std::string& model, const fs::path& folder, const std::string& mask,
                          StationUi* ui) {
  // The folder display rows describe rows about to change, so the list, its order and its filter
  // restart empty.
  drSort_.clear();
  drFilter_.clear();
  tables_.ViewDr().clear();

  // Rows only the folder knew go; rows the database list holds stay for it.
  tables_.DeleteIf([](const FlashRow& row) { return row.dr && !row.db; });
  // Cleared so that after the scan only rows found this time carry the flag.
  for (std::size_t i = 0; i < tables_.RowCount(); ++i) tables_.Row(i).dr = false;

  // Entries by name, so a scan gives the same result on every file system.
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (MatchesMask(name, mask)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int c = common::CompareNoCase(a, b);
    // Names that differ only in case are ordered by their bytes, so their order is fixed.
    return c != 0 ? c < 0 : a < b;
  });

  CQ47FlashFile build;  // one image object serves the whole scan
  // Each path out of the loop, normal or thrown, reaches EndBatch exactly once.
  db_.BeginBatch();
  try {
    std::size_t done = 0;
    for (const auto& name : names) {
      if (ui) ui->Progress(done, names.size());
      ++done;
      const fs::path path = folder / name;
      std::error_code statError;
      // Only plain files can be builds; a folder or a device is passed over.
      if (!fs::is_regular_file(path, statError)) continue;
      const std::string date = FileDate(path);
      // A file the image reader rejects gets no row and no database record.
      if (!build.ReadFile(path)) continue;

      const std::string buildName = BuildNameOf(name);
      std::optional<std::size_t> added;
      // A database row, or an earlier file of this scan with the same build name: "a.bin" then
      // "a.hex" leaves the row pointing at "a.hex".
      if (const auto found = tables_.Find(model, buildName)) {
        FlashRow& row = tables_.Row(*found);
        row.flash_file = path.string();
        row.flash_date = date;
        row.info = build.GetInfo();
        row.parameters = build.GetParameters();
        row.dr = true;
        // Store works on the current row, so the row must be made current, here or by Append,
        // before it runs.
        tables_.SetCurrent(*found);
      } else {
        FlashRow row;
        row.nav_id = model;
        row.flash_name = buildName;
        row.flash_file = path.string();
        row.flash_date = date;
        row.status = kUntestedStatus;
        row.info = build.GetInfo();
        row.parameters = build.GetParameters();
        row.dr = true;
        added = tables_.Append(std::move(row));
      }
      try {
        db_.Store();
      } catch (...) {
        // A new row whose record could not be looked up would show the build
        // as untested with empty texts, and an edit of it would write those
        // over what the testers wrote: it goes with the failed statement.
        if (added) tables_.Delete(*added);
        throw;
      }
    }
    if (ui) ui->Progress(names.size(), names.size());
  } catch (...) {
    db_.EndBatch();  // what was stored before the error is kept
    throw;
  }
  db_.EndBatch();

  // The list starts in name order without a filter. The order is recorded only when the list has
  // rows.
  Fill(tables_.ViewDr(), true, kOrderNameAsc, "");
  if (!tables_.ViewDr().empty()) drSort_ = kOrderNameAsc;
}

void CFlashes::LoadDatabase(const std::string& model) {
  dbSort_.clear();
  dbFilter_.clear();
  tables_.ViewDb().clear();

  // Mirrors the scan: rows only the database knew go, rows the folder also found stay, and Load
  // sets db again on each record it returns.
  tables_.DeleteIf([](const FlashRow& row) { return row.db && !row.dr; });
  for (std::size_t i = 0; i < tables_.RowCount(); ++i) tables_.Row(i).db = false;

  db_.Load(model);

  Fill(tables_.ViewDb(), false, kOrderNameAsc, "");
  if (!tables_.ViewDb().empty()) dbSort_ = kOrderNameAsc;
}

void CFlashes::ApplyFolderView(const std::string& order, const std::string& filter) {
  drSort_ = order;
  drFilter_ = filter;
  Fill(tables_.ViewDr(), true, drSort_, drFilter_);
}

void CFlashes::ApplyDatabaseView(const std::string& order, const std::string& filter) {
  dbSort_ = order;
  dbFilter_ = filter;
  Fill(tables_.ViewDb(), false, dbSort_, dbFilter_);
}

void CFlashes::SelectFolderRow(int r) { Select(tables_.ViewDr(), true, r); }

void CFlashes::SelectDatabaseRow(int r) { Select(tables_.ViewDb(), false, r); }

// Rebuilds a display table from the working rows that carry the list's flag, keeping those whose
// status equals the filter's apart from case. Dates in YYYY.MM.DD compare as text in calendar
// order. The result is numbered 0, 1, 2, ..., which lets ViewRowAt find a position directly.
void CFlashes::Fill(std::vector<ViewRow>& view, bool folderList, const std::string& order,
                    const std::string& filter) {
  view.clear();
  const auto status = StatusOfFilter(filter);
  std::vector<std::size_t> picked;
  const auto& rows = tables_.Rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const FlashRow& row = rows[i];
    if (!(folderList ? row.dr : row.db)) continue;
    if (status && !common::EqualsNoCase(row.status, *status)) continue;
    picked.push_back(i);
  }

  const Order how = ParseOrder(order);
  if (how.field != OrderField::None) {
    const auto key = [&](std::size_t i) -> const std::string& {
      return how.field == OrderField::Name ? rows[i].flash_name : rows[i].flash_date;
    };
    // Stable: rows that compare equal keep the order they were added in.
    std::stable_sort(picked.begin(), picked.end(), [&](std::size_t a, std::size_t b) {
      const int c = common::CompareNoCase(key(a), key(b));
      return how.descending ? c > 0 : c < 0;
    });
  }

  view.reserve(picked.size());
  int n = 0;
  for (const std::size_t i : picked) {
    view.push_back(ViewRow{rows[i].nav_id, rows[i].flash_name, rows[i].flash_date, rows[i].status, n++});
  }
}

// An empty table, an unknown position or no working row with that key and the list's flag leaves
// the current row as it was.
void CFlashes::Select(const std::vector<ViewRow>& view, bool folderList, int r) {
  if (view.empty()) return;
  const ViewRow* shown = CatalogueTables::ViewRowAt(view, r);
  if (!shown) return;
  const auto& rows = tables_.Rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const FlashRow& row = rows[i];
    if (row.nav_id == shown->nav_id && row.flash_name == shown->flash_name &&
        (folderList ? row.dr : row.db)) {
      tables_.SetCurrent(i);
      return;
    }
  }
}

}  // namespace fwdesk
