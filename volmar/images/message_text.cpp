#include "volmar/images/message_text.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace volmar {

namespace {

// English texts of the keys used here, until the shared text table is linked.
const char* EnglishText(int key) {
  switch (key) {
    case 1015: return "Cannot save file";
    case 1016: return "In-System Programmer 11.34";
    case 1017: return "Would you like to save '%s' in Intel HEX format?";
    case 1019: return "Not enough memory";
    case 1020: return "Error in HEX file";
    case 1021:
      return "If this file is in Intel HEX format, its control sum is invalid. Would you still "
             "like to load this file as HEX?";
    case 1023: return "Cannot load file";
    case 1024: return "Error reading project file '%s'";
    case 1041: return "Flash length: %d (0x%X) bytes, Checksum = 0x%04X";
    case 1074: return "Eeprom length: %d (0x%X) bytes, Checksum = 0x%04X";
    case 1144: return "Cannot read file '%s'";
    case 1155:
      return "Warning: file will overlap exsisting and this operation may lost some data. "
             "Continue?";
    default: return "NOT TRANSLATED";
  }
}

}  // namespace

std::string MessageText(int key) { return EnglishText(key); }

std::string MessageTextf(int key, ...) {
  const std::string format = MessageText(key);
  va_list args;
  va_start(args, key);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format.c_str(), copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    std::vector<char> out(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(out.data(), out.size(), format.c_str(), args);
    text.assign(out.data(), static_cast<std::size_t>(length));
  }
  va_end(args);
  return text;
}

}  // namespace volmar
