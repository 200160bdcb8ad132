/*
 * Runs a station action, showing any exception it throws as an error box rather than letting it
 * escape.
 */
#include "fwdesk/station/station_ui.h"

#include <exception>

namespace fwdesk {

bool RunGuarded(StationUi& ui, const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const std::exception& e) {
    ui.Error(e.what());
  } catch (...) {
    // Exceptions not derived from std::exception carry no text, so a fixed message is shown.
    ui.Error("Unknown error");
  }
  return false;
}

}  // namespace fwdesk
