// The ranges the settings dialogs accept for a project's numbers. A project
// file edited by hand may hold anything; loading takes each number at the
// nearest end of its range, so that no pause lasts for weeks.
#pragma once

#include <algorithm>

namespace volmar {

struct Bounds {
  int low;
  int high;
  constexpr int Clamp(int value) const { return std::clamp(value, low, high); }
};

inline constexpr Bounds kResetStrobeBounds{20, 1000};  // the slider's two ends, ms
inline constexpr Bounds kSckPeriodBounds{0, 7};        // the clock period list
inline constexpr Bounds kByteDelayBounds{0, 36};       // ms
inline constexpr Bounds kFlashPageDelayBounds{3, 50};  // ms
// The dialog takes any integer for the EEPROM page delay; a load keeps it
// within the longest delay any settings field accepts.
inline constexpr Bounds kEepromPageDelayBounds{0, 1000};

}  // namespace volmar
