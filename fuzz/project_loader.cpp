// The project loader: any file loads or is refused with its message, and
// the numbers it takes stay within what the settings dialogs accept.
#include <cstdint>

#include "fuzz/scratch_file.h"
#include "volmar/core/testing/scripted_ui.h"
#include "volmar/images/memory_buffer.h"
#include "volmar/project/project.h"
#include "volmar/project/project_bounds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = fuzz::ScratchFile(".qb2", data, size);
  volmar::testing::ScriptedUi ui;
  volmar::CMemoryBuffer flash(volmar::BufferKind::Flash, ui);
  volmar::CMemoryBuffer eeprom(volmar::BufferKind::Eeprom, ui);
  volmar::CProject project(ui, flash, eeprom);
  if (!project.Load(path.string())) return 0;
  using volmar::kResetStrobeBounds;
  if (project.resetStrobeLength != kResetStrobeBounds.Clamp(project.resetStrobeLength) ||
      project.delayPageEepromMs != volmar::kEepromPageDelayBounds.Clamp(project.delayPageEepromMs))
    __builtin_trap();
  return 0;
}
