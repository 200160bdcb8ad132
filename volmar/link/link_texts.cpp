#include "volmar/link/link_texts.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "volmar/link/serial_link.h"

#ifdef VOLMAR_LINK_HAS_TEXTS
#include "volmar/texts/notices.h"
#include "volmar/texts/texts.h"
#endif

namespace volmar::link_texts {

namespace {

#ifndef VOLMAR_LINK_HAS_TEXTS
// The English texts of the keys the link uses, until the text tables join the
// build.
const char* English(int key) {
  switch (key) {
    case 1025: return "Programmer Volmar";
    case 1026: return "Warning: incorrect disconnection.";
    case 1027: return "Connection error";
    case 1029: return "Unknown firmware version";
    case 1030: return "Reading firmware version...";
    case 1031: return "Select COM port or click 'search board'";
    case 1032: return "No board specified";
    case 1033: return "Error reading version";
    case 1034: return "Unknown version";
    case 1035: return "Error reading serial number";
    case 1036: return " (Serial number %02X %02X %02X %02X %02X)";
    case 1038: return "Version conflict.\nFW version: %c.%c%c\nRequired version %c.%c%c.\nUpdate version and try again.";
    case 1039: return "Reset strobe... (%d ms)";
    case 1040: return "Connection accepted";
    case 1168: return "Internal error while synchronizing with programmer";
    case 1170: return "Update";
    case 1171: return "Updating firmware version";
    case 1173: return "Connection error: cannot open COM port. Check for other applications using it.";
    case 1174: return "Version conflict. You need to update firmware version.";
    case 1175: return "Version successfully updated";
    case 1176: return "Error while version updating";
    case 1179: return "Version conflict. Update firmware version with '\\Advanced\\Update firmware version...' command.";
    case 1189: return "Not programmed";
    case 1195: return "Please detach and then attach power to the programmer, then ensure, that \"Bootloader\" is displayed as version number.";
    case 1196: return "Programmer is not ready to update firmware version. Please switch power off and then on.";
    case 1197: return "Programmer has no firmware and should be updated. Use \"Update firmware version\" command from \"Advanced\" menu.";
    case 1198: return "Update firmware version failed.";
    default: return "NOT TRANSLATED";
  }
}
#endif

std::string Format(const std::string& format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format.c_str(), copy);
  va_end(copy);
  if (n <= 0) return std::string();
  std::vector<char> out(static_cast<size_t>(n) + 1);
  std::vsnprintf(out.data(), out.size(), format.c_str(), args);
  return std::string(out.data(), static_cast<size_t>(n));
}

}  // namespace

std::string Msg(int key) {
#ifdef VOLMAR_LINK_HAS_TEXTS
  return volmar::Text(key);
#else
  return English(key);
#endif
}

std::string Msgf(int key, ...) {
  va_list args;
  va_start(args, key);
  std::string text = Format(Msg(key), args);
  va_end(args);
  return text;
}

std::string PortFailureText(const SerialLink& link) {
  using Failure = SerialLink::OpenFailure;
  const std::string& path = link.DevicePath();
#ifdef VOLMAR_LINK_HAS_TEXTS
  switch (link.LastOpenFailure()) {
    case Failure::NoDevice: return Noticef(Notice::PortMissing, path);
    case Failure::Permission:
      return link.OwnerGroup().empty() ? Noticef(Notice::PortDeniedNoGroup, path)
                                       : Noticef(Notice::PortDenied, path, link.OwnerGroup());
    case Failure::InUse: return Noticef(Notice::PortInUse, path);
    case Failure::Other: return Noticef(Notice::PortFailed, path, link.LastError());
    case Failure::None: break;
  }
#else
  switch (link.LastOpenFailure()) {
    case Failure::NoDevice: return "Device " + path + " does not exist.";
    case Failure::Permission: return "No permission to open " + path + ".";
    case Failure::InUse: return path + " is in use by another program.";
    case Failure::Other: return path + ": " + link.LastError();
    case Failure::None: break;
  }
#endif
  return {};
}

}  // namespace volmar::link_texts
