// The "Производство" pane of the main form: for the selected build, the
// counts of good and failed devices and its programming history, newest
// first; for the station, the totals of the day.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "fwdesk/database/production_store.h"
#include "fwdesk/station/station_main.h"

namespace fwdesk {

class StationUi;

// How many runs of a build the pane lists.
inline constexpr std::size_t kHistoryShown = 200;

// The pane for build `navId`/`buildName` on station `host`, `today` being the
// local day whose totals are shown.
std::vector<PaneLine> ProductionPane(ProductionStore& store, const std::string& navId,
                                     const std::string& buildName, const std::string& host,
                                     std::chrono::year_month_day today);

// The pane of a station whose records could not be opened: why.
std::vector<PaneLine> ProductionUnavailablePane(const std::string& why);

// How the pane and the verdict name an outcome.
const char* OutcomeText(RunOutcome outcome);

// The runs of every station started on the local days `first` to `last`
// (both included), oldest first.
std::vector<ProgrammingRun> RunsOfDays(ProductionStore& store, std::chrono::year_month_day first,
                                       std::chrono::year_month_day last);

// Writes `runs` as CSV (RunsCsv) to `path`, replacing it whole. False, with
// the message shown, when it could not be written.
bool ExportRuns(const std::vector<ProgrammingRun>& runs, const std::filesystem::path& path, StationUi& ui);

}  // namespace fwdesk
