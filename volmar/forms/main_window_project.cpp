// The window's project commands: New, Open, Reload, Save, Save As, Close
// and the recent projects.
#include "volmar/forms/main_window_core.h"

namespace volmar {

void CQB1Dlg::ProjectNew() {
  // When SaveChangesFirst returns false the command stops here, leaving the current project and
  // the settings as they were.
  if (!SaveChangesFirst()) return;
  project_->New();
  FollowProject(false);
  // ClearChanged comes after FollowProject, so the new project starts out unchanged.
  project_->ClearChanged();
  settings_.WriteLoadMostRecent(false);
  UpdateControls();
}

void CQB1Dlg::ProjectOpen() {
  if (!SaveChangesFirst()) return;
  if (project_->OpenWithDialog()) {
    SetStatus("Project loaded");
    settings_.AddRecentProject(project_->Path());
    settings_.WriteLoadMostRecent(true);
    FollowProject(true);
  } else {
    SetStatus("Project not loaded");
  }
  UpdateControls();
}

void CQB1Dlg::ProjectReload() {
  // Unlike New, Open and the recent entries, reload asks no SaveChangesFirst question first.
  project_->ReloadProject();
  SetStatus("Project loaded");
  settings_.WriteLoadMostRecent(true);
  FollowProject(true);
  UpdateControls();
}

void CQB1Dlg::ProjectSave() {
  project_->Save();
  UpdateControls();
}

void CQB1Dlg::ProjectSaveAs() {
  project_->SaveAs();
  // A project that still has no path after Save As is kept out of the recent list.
  if (project_->Path() != kUnspecified) settings_.AddRecentProject(project_->Path());
  UpdateControls();
}

void CQB1Dlg::ProjectClose() {
  // The changed flag is read before New so that it can be restored once the flash and EEPROM
  // buffers are closed.
  const bool changed = project_->IsChanged();
  project_->New();
  FollowProject(false);
  flash_->Close();
  eeprom_->Close();
  if (changed) project_->MarkChanged();  // the changed mark stays as it was
  else project_->ClearChanged();
  settings_.WriteLoadMostRecent(false);
  UpdateControls();
}

void CQB1Dlg::OpenRecent(int command) {
  const std::string name = settings_.Recent().NameOfCommand(command);
  // A command that names no recent entry returns before the save question is asked.
  if (name.empty()) return;
  if (!SaveChangesFirst()) return;
  settings_.AddRecentProject(name);
  project_->Load(name);
  settings_.WriteLoadMostRecent(true);
  FollowProject(true);
  UpdateControls();
}

}  // namespace volmar
