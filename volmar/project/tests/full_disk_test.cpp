// Saving on a full disk (a small tmpfs filled up but for one page): each save
// fails part way, says so where the program reports saves, and the old file
// stays byte for byte, with no temporary file left beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/small_disk.h"
#include "volmar/core/testing/scripted_ui.h"
#include "volmar/images/memory_buffer.h"
#include "volmar/project/project.h"
#include "volmar/project/settings.h"

namespace volmar {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// An old file of 8 KB or so: more than the page left free, so that the new
// content (which keeps the old file's other keys) cannot fit.
std::string OldIni(const std::string& head) {
  std::string text = head + "[Notes]\r\n";
  for (int i = 0; i < 150; ++i) text += "Note" + std::to_string(i) + "=" + std::string(50, 'n') + "\r\n";
  return text;
}

TEST(FullDiskTest, SaveReportsTheFailureAndKeepsTheOldFile) {
  const fs::path disk = fs::temp_directory_path() / ("volmar_full_disk_" + std::to_string(::getpid()));
  fs::remove_all(disk);
  fs::create_directories(disk);
  // A big image: its text does not fit in a page either.
  const auto image = [](testing::ScriptedUi& ui) {
    auto buffer = std::make_unique<CMemoryBuffer>(BufferKind::Flash, ui);
    buffer->CreateBlank(64 * 1024);
    buffer->MarkModified();
    return buffer;
  };
  // HEX or raw by the file's name.
  const auto saveImage = [&](const fs::path& file) -> std::string {
    testing::ScriptedUi ui;
    const auto buffer = image(ui);
    buffer->WriteImage(file.string());
    if (ui.MessageTexts() != std::vector<std::string>{"Cannot save file '" + file.string() + "'"})
      return "no \"Cannot save file\" message";
    return buffer->IsModified() ? "" : "the image counts as saved";
  };
  struct Case {
    const char* name;
    std::string old;
    // Saves into the file and returns what is wrong with how the failure was
    // told ("" when it was told as it should be).
    std::function<std::string(const fs::path&)> save;
  };
  const Case cases[] = {
      {"image.hex", std::string(8192, 'h'), saveImage},
      {"image.bin", std::string(8192, 'b'), saveImage},
      {"job.qb2", OldIni("[Files]\r\nFlash=[Unspecified]\r\n"),
       [](const fs::path& file) -> std::string {
         testing::ScriptedUi ui;
         CMemoryBuffer flash(BufferKind::Flash, ui);
         CMemoryBuffer eeprom(BufferKind::Eeprom, ui);
         CProject project(ui, flash, eeprom);
         project.MarkChanged();
         project.Write(file.string());
         if (ui.MessageTexts() != std::vector<std::string>{"Cannot save file"})
           return "no \"Cannot save file\" message";
         return project.IsChanged() ? "" : "the project counts as saved";
       }},
      // The profile's writes are not reported to the user: only the old
      // file is looked at.
      {"volmar.INI", OldIni("[Connect]\r\nCOM=3\r\n"),
       [](const fs::path& file) -> std::string {
         AppSettings settings(file);
         for (int i = 0; i < kRecentCount; ++i) settings.Recent().Set(i, "/projects/" + std::string(200, 'p'));
         settings.WriteRecent();
         return "";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = common::testing::RunOnSmallDisk(disk, 1024 * 1024, [&]() -> std::string {
      const fs::path file = disk / c.name;
      std::ofstream(file, std::ios::binary) << c.old;
      if (!common::testing::FillDisk(disk / "filler", 4096)) return "the disk did not fill";
      std::string fault = c.save(file);
      if (Read(file) != c.old) fault += "; the old file was not kept";
      for (const auto& entry : fs::directory_iterator(disk)) {
        const std::string name = entry.path().filename().string();
        if (name != c.name && name != "filler") fault += "; left behind: " + name;
      }
      return fault;
    });
    if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
    EXPECT_EQ(run.fault, "");
  }
  fs::remove_all(disk);
}

}  // namespace
}  // namespace volmar
