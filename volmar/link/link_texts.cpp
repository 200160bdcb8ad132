/*
 * Builds the operator's notice for the link's last failed open from its device path: a permission
 * failure names the owning group when the link knows one, any other failure adds the system's
 * error text.
 */
#include "volmar/link/link_texts.h"

#include "volmar/link/serial_link.h"
#include "volmar/texts/notices.h"

namespace volmar::link_texts {

std::string PortFailureText(const SerialLink& link) {
  using Failure = SerialLink::OpenFailure;
  const std::string& path = link.DevicePath();
  switch (link.LastOpenFailure()) {
    case Failure::NoDevice: return Noticef(Notice::PortMissing, path);
    case Failure::Permission:
      return link.OwnerGroup().empty() ? Noticef(Notice::PortDeniedNoGroup, path)
                                       : Noticef(Notice::PortDenied, path, link.OwnerGroup());
    case Failure::InUse: return Noticef(Notice::PortInUse, path);
    case Failure::Other: return Noticef(Notice::PortFailed, path, link.LastError());
    case Failure::None: break;
  }
  // No failure recorded gives an empty string.
  return {};
}

}  // namespace volmar::link_texts
