#include "fwdesk/launch/programming_runs.h"

#include <sys/wait.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "common/outside_file.h"
#include "fwdesk/launch/process.h"
#include "fwdesk/station/station_ui.h"
#include "volmar/production/production_record.h"

namespace fwdesk {

namespace {

constexpr const char* kNoJournal = "Программирование невозможно: нет журнала производства.";

std::string SerialText(const std::optional<int64_t>& serial) {
  return serial ? ", серийный номер " + std::to_string(*serial) : std::string();
}

}  // namespace

std::string VerdictText(const RunVerdict& verdict) {
  if (verdict.good)
    return "Прошивка \"" + verdict.buildName + "\" запрограммирована" + SerialText(verdict.serial) + ".";
  return "Программирование прошивки \"" + verdict.buildName + "\" не удалось" + SerialText(verdict.serial) +
         ".\n" + verdict.error;
}

RunVerdict JudgeRun(const std::string& buildName, std::optional<int64_t> serial, int waitStatus,
                    const std::optional<std::string>& recordLine) {
  RunVerdict verdict;
  verdict.buildName = buildName;
  verdict.serial = serial;
  std::string ending;
  if (WIFEXITED(waitStatus)) {
    verdict.exitStatus = WEXITSTATUS(waitStatus);
    ending = "Volmar завершился с кодом " + std::to_string(*verdict.exitStatus);
  } else if (WIFSIGNALED(waitStatus)) {
    ending = "Volmar прерван сигналом " + std::to_string(WTERMSIG(waitStatus));
  } else {
    ending = "Неизвестно, как завершился Volmar";
  }

  std::optional<volmar::ProductionRecord> record;
  std::string damaged;
  if (recordLine) {
    try {
      record = volmar::FromJsonLine(*recordLine);
    } catch (const std::exception& error) {
      damaged = error.what();
    }
  }
  if (record && record->serial) verdict.serial = static_cast<int64_t>(*record->serial);

  verdict.good = verdict.exitStatus == 0 && record && record->outcome == volmar::RunOutcome::Good;
  if (verdict.good) return verdict;
  if (record && !record->error.empty()) {
    verdict.error = record->error;
  } else if (!recordLine) {
    verdict.error = ending + ", не оставив записи о программировании.";
  } else if (!damaged.empty()) {
    verdict.error = ending + "; его запись о программировании повреждена: " + damaged;
  } else {
    verdict.error = ending + ".";
  }
  return verdict;
}

std::string SerialKeyOf(const std::string& navId) { return "nav:" + navId; }

ProgrammingRuns::~ProgrammingRuns() { Release(); }

void ProgrammingRuns::SetStore(ProductionStore* store, std::string unavailable) {
  store_ = store;
  unavailable_ = std::move(unavailable);
}

std::optional<ProgrammingRuns::Prepared> ProgrammingRuns::Prepare(RunFields fields, bool numbered) {
  Prepared prepared;
  if (!store_) {
    if (unavailable_.empty()) return prepared;
    ui_.Error(std::string(kNoJournal) + "\n" + unavailable_);
    return std::nullopt;
  }
  const bool stored = RunGuarded(ui_, [&] {
    if (numbered) {
      fields.serialKey = SerialKeyOf(fields.navId);
      fields.serial = store_->AllocateSerial(fields.serialKey, 1);
      prepared.serial = fields.serial;
    }
    prepared.runId = store_->StartRun(fields);
  });
  // A number handed out to a run that never started stays a gap: the
  // counter never goes back.
  if (!stored) return std::nullopt;
  return prepared;
}

void ProgrammingRuns::Follow(pid_t pid, const Prepared& prepared, std::string buildName,
                             std::filesystem::path recordFile) {
  active_.push_back({pid, prepared, std::move(buildName), std::move(recordFile)});
}

void ProgrammingRuns::StartFailed(const Prepared& prepared, const std::string& error) {
  RunVerdict verdict;
  verdict.serial = prepared.serial;
  verdict.error = error;
  Finish(prepared, verdict, "");
}

void ProgrammingRuns::Ended(pid_t pid, int waitStatus) {
  const auto run = std::find_if(active_.begin(), active_.end(), [pid](const Active& a) { return a.pid == pid; });
  if (run == active_.end()) return;
  const Active ended = *run;
  active_.erase(run);
  std::optional<std::string> line = common::ReadRegularFile(ended.recordFile);
  std::error_code ignored;
  std::filesystem::remove(ended.recordFile, ignored);
  if (line && !line->empty() && line->back() == '\n') line->pop_back();
  if (line && line->empty()) line.reset();
  const RunVerdict verdict = JudgeRun(ended.buildName, ended.prepared.serial, waitStatus, line);
  Finish(ended.prepared, verdict, line.value_or(""));
  ended_.push_back(verdict);
}

void ProgrammingRuns::Finish(const Prepared& prepared, const RunVerdict& verdict, const std::string& recordLine) {
  if (!store_ || !prepared.runId) return;
  RunGuarded(ui_, [&] {
    store_->FinishRun(*prepared.runId, verdict.exitStatus.value_or(-1),
                      verdict.good ? RunOutcome::Good : RunOutcome::Failed, verdict.error, recordLine);
  });
}

std::vector<RunVerdict> ProgrammingRuns::Poll() {
  std::vector<pid_t> pids;
  for (const Active& run : active_) pids.push_back(run.pid);
  for (const pid_t pid : pids) {
    if (const auto status = fwdesk::Ended(pid)) Ended(pid, *status);
  }
  return std::exchange(ended_, {});
}

std::optional<RunVerdict> ProgrammingRuns::Reap(pid_t pid) {
  if (std::none_of(active_.begin(), active_.end(), [pid](const Active& a) { return a.pid == pid; }))
    return std::nullopt;
  const auto status = fwdesk::Ended(pid);
  if (!status) return std::nullopt;
  Ended(pid, *status);
  RunVerdict verdict = std::move(ended_.back());
  ended_.pop_back();
  return verdict;
}

bool ProgrammingRuns::Uses(const std::filesystem::path& recordFile) const {
  return std::any_of(active_.begin(), active_.end(),
                     [&](const Active& run) { return run.recordFile == recordFile; });
}

void ProgrammingRuns::Release() {
  for (const Active& run : active_) fwdesk::Release(run.pid);
  active_.clear();
}

}  // namespace fwdesk
