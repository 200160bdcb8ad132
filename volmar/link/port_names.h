// COM port numbers and the device paths behind them.
//
// Port number n (1-based, as the settings and the board dialog show it) is the
// path in key "COM<n>" of section [Ports] of the Volmar profile when that key
// is there, else /dev/ttyS<n-1>. Tests and the demo point a number at a
// pseudo-terminal with SetPortPathOverride, which wins over both. The profile
// is $XDG_CONFIG_HOME/volmar/volmar.INI (by default ~/.config/volmar/), the
// same file the application settings use.
#pragma once

#include <string>

namespace volmar {

// The device path for COM number `comNumber`.
std::string PortPath(int comNumber);

// Makes `comNumber` open `path` in this process. An empty path removes the
// override.
void SetPortPathOverride(int comNumber, std::string path);
void ClearPortPathOverrides();

}  // namespace volmar
