// Message-table texts used by the link, by key, in the current language.
#pragma once

#include <string>

namespace volmar {
class SerialLink;
}

namespace volmar::link_texts {

std::string Msg(int key);
// printf with the key's format.
std::string Msgf(int key, ...);

// Why the last open of the link failed, for the operator: the device path and
// the reason (no such device; no permission, with the group that owns the
// device to join; in use; or the system's own words).
std::string PortFailureText(const SerialLink& link);

}  // namespace volmar::link_texts
