// Fontconfig keeps its font cache until the process ends; the leak checker of
// the sanitizer build would report it after every window test.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
