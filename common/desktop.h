// Whether the process was started where it can open windows.
#pragma once

namespace common {

// True when DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM names a place for
// windows (an offscreen platform counts: the tests open windows there).
bool HaveDisplay();

}  // namespace common
