// The operator's words for why the link's port did not open.
#pragma once

#include <string>

namespace volmar {
class SerialLink;
}

namespace volmar::link_texts {

// Why the last open of the link failed, for the operator: the device path and
// the reason (no such device; no permission, with the group that owns the
// device to join; in use; or the system's own words).
std::string PortFailureText(const SerialLink& link);

}  // namespace volmar::link_texts
