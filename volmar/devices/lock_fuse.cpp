#include "volmar/devices/lock_fuse.h"

namespace volmar {

std::string LockModeText(const DeviceRecord&, int) { return {}; }
bool ReadLockFuse(const LockFuseTarget&, LockFuseState& state) {
  state = LockFuseState{};
  return false;
}
bool ProgramLockFuse(const LockFuseTarget&, const LockFuseState&, bool, bool) { return false; }
std::string LockFuseDifferences(const DeviceRecord&, const LockFuseState&, const LockFuseState&) {
  return {};
}
bool VerifyLockFuse(const LockFuseTarget&, const LockFuseState&) { return false; }
std::string DangerousFuseWarning(const DeviceRecord&, const std::array<bool, kFuseButtonCount>&) {
  return {};
}
bool ConfirmDangerousFuses(Ui&, const DeviceRecord&, const std::array<bool, kFuseButtonCount>&) {
  return true;
}
void ApplyFuseWarnings(const DeviceRecord&, LockFuseState&) {}

}  // namespace volmar
