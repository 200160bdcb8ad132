# Turns a binary file into a C++ array: cmake -DINPUT=.. -DOUTPUT=.. -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include \"volmar/resources/board_firmware.h\"\n\n"
  "namespace volmar {\n"
  "namespace {\n"
  "const uint8_t kImage[] = {\n${bytes}};\n"
  "static_assert(sizeof kImage == ${size});\n"
  "static_assert(sizeof kImage == kBoardFirmwareSize);\n"
  "}  // namespace\n\n"
  "std::span<const uint8_t> BoardFirmwareImage() { return kImage; }\n\n"
  "}  // namespace volmar\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
