// The station's build reader with the device parameter block: any text is
// read; a build that reads is written back, and the copy reads to the same
// image, identification and parameters.
#include <cstdint>
#include <sstream>
#include <string>

#include "fwdesk/images/q47_flash_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fwdesk::CQ47FlashFile build;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  if (!build.Read(in)) return 0;
  const std::string info = build.GetInfo();
  const std::string parameters = build.GetParameters();
  (void)fwdesk::FormatParameters(parameters);
  (void)build.GetBaseIPDisplay();
  (void)build.GetTelefon();
  (void)build.GetTimeZone();

  std::ostringstream out;
  build.Write(out);
  fwdesk::CQ47FlashFile copy;
  std::istringstream again(out.str());
  if (!copy.Read(again)) __builtin_trap();
  if (copy.image() != build.image() || copy.GetInfo() != info ||
      copy.GetParameters() != parameters)
    __builtin_trap();
  return 0;
}
