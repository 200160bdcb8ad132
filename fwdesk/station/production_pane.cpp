#include "fwdesk/station/production_pane.h"

#include <utility>

#include "common/outside_file.h"
#include "fwdesk/database/write_check.h"
#include "fwdesk/station/station_ui.h"

namespace fwdesk {

namespace {

std::string CountsText(const RunCounts& counts) {
  std::string text = "годных: " + std::to_string(counts.good) + ", брак: " + std::to_string(counts.failed);
  if (counts.running) text += ", не завершено: " + std::to_string(counts.running);
  return text;
}

// The first line of an error text: the pane keeps one line a run.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

const char* OutcomeText(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Good:
      return "годен";
    case RunOutcome::Failed:
      return "брак";
    case RunOutcome::Running:
      break;
  }
  return "не завершено";
}

std::vector<PaneLine> ProductionPane(ProductionStore& store, const std::string& navId,
                                     const std::string& buildName, const std::string& host,
                                     std::chrono::year_month_day today) {
  std::vector<PaneLine> lines;
  lines.push_back({"Прошивка " + buildName + ": " + CountsText(store.BuildCounts(navId, buildName)), true});
  lines.push_back({"Станция " + host + " сегодня: " + CountsText(store.DayTotals(host, today)), true});
  lines.push_back({"", false});
  std::vector<ProgrammingRun> runs = store.BuildHistory(navId, buildName);
  if (runs.empty()) {
    lines.push_back({"Прошивка ещё не программировалась на этой базе.", false});
    return lines;
  }
  if (runs.size() > kHistoryShown) runs.resize(kHistoryShown);
  for (const ProgrammingRun& run : runs) {
    std::string line = LocalTimeText(run.started) + "  №" +
                       (run.fields.serial ? std::to_string(*run.fields.serial) : std::string("—")) + "  " +
                       OutcomeText(run.outcome) + "  " + run.fields.operatorName + "@" + run.fields.stationHost;
    if (run.outcome == RunOutcome::Failed && !run.error.empty()) line += "  " + FirstLine(run.error);
    lines.push_back({line, false});
  }
  return lines;
}

std::vector<PaneLine> ProductionUnavailablePane(const std::string& why) {
  return {{"Журнал производства недоступен:", true}, {why, false}};
}

std::vector<ProgrammingRun> RunsOfDays(ProductionStore& store, std::chrono::year_month_day first,
                                       std::chrono::year_month_day last) {
  if (last < first) std::swap(first, last);
  const auto dayAfter = std::chrono::year_month_day(std::chrono::sys_days(last) + std::chrono::days(1));
  return store.RunsBetween(LocalDayStart(first), LocalDayStart(dayAfter));
}

bool ExportRuns(const std::vector<ProgrammingRun>& runs, const std::filesystem::path& path, StationUi& ui) {
  const std::string csv = RunsCsv(runs);
  if (common::WriteFileReplacing(path, csv)) return true;
  ui.Error(CannotSaveMessage(path, csv.size(), "Журнал программирования не выгружен."));
  return false;
}

}  // namespace fwdesk
