// Stands in for a programmer in the launcher tests. It writes how it was
// started into the file named by LAUNCH_PROBE_RECORD (which it can only know
// through the environment its starter passed on): a line "cwd=" with its
// working folder, then one line "arg=" per argument, argv[0] first. Then it
// prints a line (for output captured in a log) and, when
// LAUNCH_PROBE_SLEEP_MS is set, sleeps that long. Before it ends it writes,
// as Volmar does, its record of the run to the file after "-record" when
// LAUNCH_PROBE_RESULT holds one (the line to write), and exits with the
// status LAUNCH_PROBE_EXIT names (0 when unset).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  const char* record = std::getenv("LAUNCH_PROBE_RECORD");
  if (record && *record) {
    const std::string temporary = std::string(record) + ".part";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << "cwd=" << std::filesystem::current_path().string() << '\n';
      for (int i = 0; i < argc; ++i) out << "arg=" << argv[i] << '\n';
    }
    std::filesystem::rename(temporary, record);  // seen whole or not at all
  }
  std::printf("probe: started with %d arguments\n", argc - 1);
  std::fflush(stdout);
  if (const char* sleep = std::getenv("LAUNCH_PROBE_SLEEP_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(sleep)));
  const char* result = std::getenv("LAUNCH_PROBE_RESULT");
  for (int i = 1; result && *result && i + 1 < argc; ++i) {
    if (std::string(argv[i]) != "-record") continue;
    std::ofstream(argv[i + 1], std::ios::binary | std::ios::trunc) << result << '\n';
    break;
  }
  const char* exitStatus = std::getenv("LAUNCH_PROBE_EXIT");
  return exitStatus ? std::atoi(exitStatus) : 0;
}
