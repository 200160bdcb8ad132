// Volmar's image loader: a file from anywhere loaded whole (LoadFile) and
// merged into a loaded image at an address (LoadAt). The first input byte
// picks the file's extension and the merge address, the rest is the file.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/scratch_file.h"
#include "volmar/core/testing/scripted_ui.h"
#include "volmar/images/memory_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kExtensions[] = {".hex", ".bin", ".eep", ".dat"};
  const std::string name =
      fuzz::ScratchFile(kExtensions[data[0] & 3], data + 1, size - 1).string();
  volmar::testing::ScriptedUi ui;
  volmar::CMemoryBuffer buffer(data[0] & 4 ? volmar::BufferKind::Eeprom : volmar::BufferKind::Flash,
                               ui);
  buffer.LoadFile(name);
  const int loaded = buffer.Size();
  char address[16];
  std::snprintf(address, sizeof address, "%X", (data[0] >> 3) * 0x1F3);
  ui.QueueLoadAddress(std::string(address));
  buffer.LoadAt(name);
  // A merge never shrinks the image.
  if (buffer.Size() < loaded) __builtin_trap();
  return 0;
}
