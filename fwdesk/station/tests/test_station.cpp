#include "fwdesk/station/tests/test_station.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "common/text.h"
#include "fwdesk/database/db_flashes.h"

namespace fwdesk::stationtest {

Station::Station(int builds, const std::string& prefix) : scratch_("fwdesk-ui") {
  if (!CreateLocalDatabase(Database())) throw std::runtime_error("cannot make the database");
  fs::create_directories(Builds());
  for (int i = 1; i <= builds; ++i) {
    const std::string name = prefix + "_" + (i < 10 ? "0" : "") + std::to_string(i);
    testsupport::WriteBuild(Builds() / (name + ".hex"), static_cast<unsigned>(i));
    names_.push_back(name);
  }
  std::ofstream(Path() / "firmware_status.txt", std::ios::binary)
      << common::Utf8ToCp1251("рабочая\r\nбракованная\r\n");
}

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Station::WriteSettings(const std::string& text) const {
  std::ofstream(Settings(), std::ios::binary) << common::Utf8ToCp1251(text);
}

}  // namespace fwdesk::stationtest
