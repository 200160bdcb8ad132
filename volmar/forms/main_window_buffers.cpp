// The window's buffer file commands: load, load at an address, reload, save,
// save as and close the Flash or EEPROM image.
#include "volmar/forms/main_window_core.h"

namespace volmar {

void CQB1Dlg::BufferLoad(BufferKind kind) {
  CMemoryBuffer& b = BufferOf(kind);
  if (b.LoadWithDialog()) ShowLength(b);
  UpdateControls();
}

void CQB1Dlg::BufferLoadAt(BufferKind kind) {
  CMemoryBuffer& b = BufferOf(kind);
  if (b.LoadAtWithDialog()) ShowLength(b);
  UpdateControls();
}

void CQB1Dlg::BufferReload(BufferKind kind) {
  outcome_.operationResult = -1;
  CMemoryBuffer& b = BufferOf(kind);
  if (b.Reload()) {
    ShowLength(b);
    // A file that cannot be read any more is a failed reload, not an empty image.
    if (!b.ImageMissing()) outcome_.operationResult = 0;
  }
  UpdateControls();
}

void CQB1Dlg::BufferSave(BufferKind kind) {
  CMemoryBuffer& b = BufferOf(kind);
  b.Save();
  ShowLength(b);
  UpdateControls();
}

void CQB1Dlg::BufferSaveAs(BufferKind kind) {
  CMemoryBuffer& b = BufferOf(kind);
  if (b.SaveAs()) ShowLength(b);
  UpdateControls();
}

void CQB1Dlg::BufferClose(BufferKind kind) {
  BufferOf(kind).Close();
  UpdateControls();
}

}  // namespace volmar
