// COM port numbers and the device paths behind them.
//
// Port number n (1-based, as the settings and the board dialog show it) is the
// path in key "COM<n>" of section [Ports] of the Volmar profile when that key
// is there, else /dev/ttyS<n-1>. Tests and the demo point a number at a
// pseudo-terminal with SetPortPathOverride, which wins over both.
#pragma once

#include <filesystem>
#include <string>

namespace volmar {

// The device path for COM number `comNumber`.
std::string PortPath(int comNumber);

// Makes `comNumber` open `path` in this process. An empty path removes the
// override.
void SetPortPathOverride(int comNumber, std::string path);
void ClearPortPathOverrides();

// The Volmar profile: $XDG_CONFIG_HOME/volmar/volmar.INI, by default
// ~/.config/volmar/volmar.INI.
std::filesystem::path VolmarProfilePath();

}  // namespace volmar
