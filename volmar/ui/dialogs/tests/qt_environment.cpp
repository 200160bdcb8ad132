// The QApplication every dialog test runs in.
#include "volmar/ui/dialogs/tests/qt_fixture.h"

namespace {
const ::testing::Environment* const kQt =
    ::testing::AddGlobalTestEnvironment(new volmar::qt::testing::QtEnvironment);
}  // namespace
