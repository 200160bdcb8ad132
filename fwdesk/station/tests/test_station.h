// A scratch station folder for the tests of the station: an empty firmware
// database, a status list and generated builds.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "fwdesk/database/tests/test_support.h"

namespace fwdesk::stationtest {

namespace fs = std::filesystem;

// A station folder: an empty firmware database, a status list, and `builds`
// generated builds "<prefix>_NN.hex" in the folder "builds".
class Station {
 public:
  explicit Station(int builds = 5, const std::string& prefix = "fw");
  const fs::path& Path() const { return scratch_.Path(); }
  fs::path Builds() const { return Path() / "builds"; }
  fs::path Database() const { return Path() / "firmware_db.dat"; }
  fs::path Settings() const { return Path() / "fwdesk.ini"; }
  // Writes fwdesk.ini (UTF-8 text written as CP1251).
  void WriteSettings(const std::string& text) const;
  const std::vector<std::string>& Names() const { return names_; }

 private:
  testsupport::ScratchFolder scratch_;
  std::vector<std::string> names_;
};

// The bytes of `file`; empty when it cannot be read.
std::string ReadBytes(const fs::path& file);

}  // namespace fwdesk::stationtest
