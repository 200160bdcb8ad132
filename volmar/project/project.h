// The project: the image files, the chosen device, the programming options,
// the automatic sequence with its lock and fuse bits, the serial-number
// counters and the timing overrides of one job, stored as an INI file.
//
// The one CProject is owned by the main window together with the two buffers
// it names. Everything it shows goes through volmar::Ui; "refresh the main
// window" is Ui::Refresh, after which the window reads the project's fields
// (the "Inv" box shows flashInvert, the "Inc" box autoIncrementEeprom).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "volmar/core/ui.h"
#include "volmar/images/memory_buffer.h"

namespace common {
class IniFile;
}

namespace volmar {

// The lock and fuse bits the automatic sequence programs.
struct ProjectLockFuse {
  bool readable = false;  // not stored in the file
  int lockMode = 0;
  std::array<bool, 32> fuses{};
  std::array<bool, 16> bootLocks{};

  bool operator==(const ProjectLockFuse&) const = default;
};

class CProject : public BufferOwner {
 public:
  // Makes itself the owner of both buffers.
  CProject(Ui& ui, CMemoryBuffer& flash, CMemoryBuffer& eeprom);
  ~CProject() override;
  CProject(const CProject&) = delete;
  CProject& operator=(const CProject&) = delete;

  // The project dialogs: filters and default extension.
  static FileDialog OpenDialog();
  static FileDialog SaveDialog();

  const std::string& Path() const { return path_; }
  bool IsChanged() const { return changed_; }
  CMemoryBuffer& FlashBuffer() { return flash_; }
  CMemoryBuffer& EepromBuffer() { return eeprom_; }

  // Resets the job's options (device, reset strobe, signature check,
  // synchronisation, fuses-first and delays stay) and forgets the file.
  void New();
  // False (with "Error reading project file '%s'") when the file, its [Files]
  // section or its Flash key is missing; the open project is then unchanged.
  bool Load(const std::string& name);
  bool OpenWithDialog();
  bool ReloadProject();
  // Saves both buffers (asking for names where needed), then writes every key.
  // A file that cannot be written shows "Cannot save file" and the project
  // stays changed.
  void Write(const std::string& name);
  void Save();
  // True when a name was chosen and written.
  bool SaveAs();
  void MarkChanged();
  void CheckClean();
  // Clears the changed flag (the New command of the Project menu).
  void ClearChanged();

  // The device number stored as "DeviceNo" for the selected catalogue entry.
  int DeviceNumber() const;

  // BufferOwner
  void BufferModified() override { MarkChanged(); }
  void BufferSettled() override { CheckClean(); }

  // --- options, read and written by the dialogs and commands ---
  bool flashInvert = false;
  bool polling = false;
  int resetStrobeLength = 20;  // ms
  bool checkSignature = false;
  bool noSynchronization = false;
  bool autoErase = false;
  bool autoEmptyCheck = false;
  bool autoFlashReload = false;
  bool autoFlashProgram = false;
  bool autoFlashVerify = false;
  bool autoEepromReload = false;
  bool autoEepromProgram = false;
  bool autoEepromVerify = false;
  bool autoIncrementFlash = false;
  bool autoIncrementEeprom = false;
  bool programFuses = false;
  bool programFusesFirst = false;
  ProjectLockFuse lockFuse;
  int autoIncAddressFlash = 0;
  int autoIncAddressEeprom = 0;
  int deviceIndex = 0;  // catalogue position
  int sckPeriod = 4;
  bool delayByteFlash = false;
  bool delayPageFlash = false;
  int delayByteFlashMs = 15;
  int delayPageFlashMs = 15;
  bool delayByteEeprom = false;
  bool delayPageEeprom = false;
  int delayByteEepromMs = 10;
  int delayPageEepromMs = 10;

 private:
  void ReadKeys(const common::IniFile& file);
  void ShowError(const std::string& text);

  Ui& ui_;
  CMemoryBuffer& flash_;
  CMemoryBuffer& eeprom_;
  std::string path_ = kUnspecified;
  bool changed_ = false;
};

// The catalogue position of "ATmega8", 0 when the catalogue has none.
int DefaultDeviceIndex();

// True when a file dropped on the main window is opened as a project: its
// extension is "qb1", without regard to case. Every other file is an image.
bool IsProjectDropName(std::string_view name);

}  // namespace volmar
