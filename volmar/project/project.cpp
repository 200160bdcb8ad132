/*
 * Loads a project INI file into this project's settings and its Flash and EEPROM buffers, and
 * writes them back, keeping each file in the code page it was found in (UTF-8, or CP1251 when the
 * bytes are not valid UTF-8). Load checks that the file has a Flash key before anything changes,
 * then resets through New, reads every key through ReadKeys, closes both buffers and loads their
 * images. Write saves both buffers first, then updates the existing INI file in place rather than
 * starting a new one. changed_ tracks unsaved edits and every change of it is followed by
 * ui_.Refresh().
 */
#include "volmar/project/project.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "common/ini_file.h"
#include "common/outside_file.h"
#include "common/text.h"
#include "volmar/chips/catalogue.h"
#include "volmar/project/project_bounds.h"
#include "volmar/texts/texts.h"

namespace volmar {

namespace {

// Longest image name, in characters, that a project keeps; ReadImageName compares a read cut to
// this length with a full read to spot longer names.
constexpr std::size_t kFileNameLimit = 249;
constexpr std::size_t kLockModeLimit = 127;

// True when the bytes are valid UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view text) {
  // Each lead byte sets how many continuation bytes follow and the smallest code point that many
  // may encode, so an overlong form such as C0 80 (code 0, minimum 0x80) is rejected.
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t more = 0;
    unsigned min = 0;
    unsigned code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      more = 1, min = 0x80, code = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2, min = 0x800, code = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3, min = 0x10000, code = c & 0x07u;
    } else {
      // A continuation byte (0x80..0xBF) where a lead byte should be, or a byte of 0xF8 or above,
      // ends the check.
      return false;
    }
    // The last continuation byte sits at i + more, so it must lie inside the text; a sequence cut
    // off at the end fails.
    if (i + more >= text.size()) return false;
    for (size_t k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    // ED A0 80 builds 0xD800, a surrogate, and is refused; code points above 0x10FFFF are refused
    // too.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += more + 1;
  }
  return true;
}

// The text of a file; empty when it cannot be read.
std::string FileText(const std::string& name) {
  // An unreadable file gives empty text, which counts as valid UTF-8, so Load and Write then treat
  // it as UTF-8.
  return common::ReadRegularFile(name).value_or(std::string());
}

// An image key of [Files]: the name, in UTF-8, and whether it is longer than
// the characters a project keeps (cut, it would name another file or none).
struct ImageName {
  std::string name;
  bool tooLong = false;
};
ImageName ReadImageName(const common::IniFile& file, std::string_view key, bool cp1251) {
  const std::string full = file.ReadString("Files", key, kUnspecified);
  ImageName result;
  result.name = cp1251 ? common::Cp1251ToUtf8(full) : full;
  // The name counts as too long when the read limited to kFileNameLimit returns fewer characters
  // than the unlimited read.
  result.tooLong = file.ReadString("Files", key, kUnspecified, kFileNameLimit).size() < full.size();
  return result;
}

// The leading decimal number of a text, as atoi reads it; 0 when there is none.
int LeadingNumber(const std::string& text) { return std::atoi(text.c_str()); }

std::string FuseKey(int i) { return "Fuse" + std::to_string(i); }
std::string BootLockKey(int i) { return "BootLock" + std::to_string(i); }

}  // namespace

// True only for a three-letter extension of q or Q, then b or B, then the digit 1; a name without
// a dot is false.
bool IsProjectDropName(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const auto ext = name.substr(dot + 1);
  return ext.size() == 3 && (ext[0] == 'q' || ext[0] == 'Q') && (ext[1] == 'b' || ext[1] == 'B') &&
         ext[2] == '1';
}

// Falls back to the first catalogue entry when the catalogue has no ATmega8.
int DefaultDeviceIndex() {
  const int index = IndexOfName("ATmega8");
  return index < 0 ? 0 : index;
}

// Both buffers get this project as owner; the destructor sets their owner back to nullptr.
CProject::CProject(Ui& ui, CMemoryBuffer& flash, CMemoryBuffer& eeprom)
    : ui_(ui), flash_(flash), eeprom_(eeprom) {
  deviceIndex = DefaultDeviceIndex();
  flash_.SetOwner(this);
  eeprom_.SetOwner(this);
}

CProject::~CProject() {
  flash_.SetOwner(nullptr);
  eeprom_.SetOwner(nullptr);
}

FileDialog CProject::OpenDialog() {
  FileDialog dialog;
  dialog.save = false;
  dialog.initialName = "Untitled";
  dialog.defaultExtension = "QB3";
  dialog.filter = "Volmar Projects|*.qb2|Volmar Projects (*.volmar)|*.volmar||";
  return dialog;
}

// The same dialog as OpenDialog, turned into a save dialog that asks before overwriting.
FileDialog CProject::SaveDialog() {
  FileDialog dialog = OpenDialog();
  dialog.save = true;
  dialog.askOverwrite = true;
  dialog.filter = "Volmar Projects (*.qb2)|*.qb2|Volmar Projects (*.volmar)|*.volmar||";
  return dialog;
}

int CProject::DeviceNumber() const {
  const auto devices = Devices();
  // An index outside the catalogue gives 0, which is what Write then stores as DeviceNo.
  if (deviceIndex < 0 || deviceIndex >= static_cast<int>(devices.size())) return 0;
  return devices[static_cast<std::size_t>(deviceIndex)].deviceNumber;
}

void CProject::ShowError(const std::string& text) {
  MessageBox box;
  box.text = text;
  box.caption = Text(kTextInSystemProgrammer);
  box.icon = Icon::Error;
  box.buttons = Buttons::Ok;
  ui_.Message(box);
}

// Only the fields listed here are reset; the others keep their values until ReadKeys sets them
// during Load.
void CProject::New() {
  path_ = kUnspecified;
  lockFuse = ProjectLockFuse{};
  flashInvert = false;
  polling = false;
  autoErase = autoEmptyCheck = false;
  autoFlashReload = autoFlashProgram = autoFlashVerify = false;
  autoEepromReload = autoEepromProgram = autoEepromVerify = false;
  autoIncrementFlash = autoIncrementEeprom = false;
  autoIncAddressFlash = autoIncAddressEeprom = 0;
  programFuses = false;
  sckPeriod = 4;
  ui_.Refresh();
}

void CProject::ReadKeys(const common::IniFile& file) {
  // Any nonzero integer reads as true, so FlashInvert=2 is set.
  const auto flag = [&](std::string_view section, std::string_view key) {
    return file.ReadInt(section, key, 0) != 0;
  };
  flashInvert = flag("Files", "FlashInvert");
  polling = flag("Settings", "Polling");
  checkSignature = flag("Settings", "CheckSign");
  noSynchronization = flag("Settings", "NoSynchronization");
  // Out-of-range values are pulled into their bounds instead of refused, as are SPIPeriod and the
  // delays.
  resetStrobeLength = kResetStrobeBounds.Clamp(file.ReadInt("Settings", "ResetStrobeLength", 400));
  sckPeriod = kSckPeriodBounds.Clamp(file.ReadInt("Settings", "SPIPeriod", 4));

  autoErase = flag("AutoProgram", "AutoErase");
  autoEmptyCheck = flag("AutoProgram", "AutoEmptyCheck");
  autoFlashReload = flag("AutoProgram", "AutoFlashReload");
  autoFlashProgram = flag("AutoProgram", "AutoFlashProgram");
  autoFlashVerify = flag("AutoProgram", "AutoFlashVerify");
  autoEepromReload = flag("AutoProgram", "AutoEepromReload");
  autoEepromProgram = flag("AutoProgram", "AutoEepromProgram");
  autoEepromVerify = flag("AutoProgram", "AutoEepromVerify");
  autoIncrementFlash = flag("AutoProgram", "AutoIncrementFlash");
  autoIncrementEeprom = flag("AutoProgram", "AutoIncrement");
  autoIncAddressFlash = file.ReadInt("AutoProgram", "AutoIncAddressFlash", 0);
  autoIncAddressEeprom = file.ReadInt("AutoProgram", "AutoIncAddress", 0);
  programFuses = flag("AutoProgram", "ProgramFuse");
  programFusesFirst = flag("AutoProgram", "ProgramFuseBeforeAll");
  // LockMode is read as text and only its leading number is kept, so a value with trailing text
  // still loads.
  lockFuse.lockMode =
      LeadingNumber(file.ReadString("AutoProgram", "LockMode", "0", kLockModeLimit));
  for (int i = 0; i < 32; ++i) lockFuse.fuses[static_cast<std::size_t>(i)] = flag("AutoProgram", FuseKey(i));
  for (int i = 0; i < 16; ++i) {
    lockFuse.bootLocks[static_cast<std::size_t>(i)] = flag("AutoProgram", BootLockKey(i));
  }

  // When DeviceNo is missing, the number of the default device is used; a number the catalogue
  // does not know selects index 0.
  const int defaultNumber = Devices().empty() ? 0
      : Devices()[static_cast<std::size_t>(DefaultDeviceIndex())].deviceNumber;
  const int index = FindByDeviceNumber(file.ReadInt("Device", "DeviceNo", defaultNumber));
  deviceIndex = index < 0 ? 0 : index;

  delayByteFlash = flag("Delays", "DelayByte");
  delayPageFlash = flag("Delays", "DelayPage");
  delayByteFlashMs = kByteDelayBounds.Clamp(file.ReadInt("Delays", "DelayByteValue", 0));
  delayPageFlashMs = kFlashPageDelayBounds.Clamp(file.ReadInt("Delays", "DelayPageValue", 0));
  delayByteEeprom = flag("Delays", "DelayByte2");
  delayPageEeprom = flag("Delays", "DelayPage2");
  delayByteEepromMs = kByteDelayBounds.Clamp(file.ReadInt("Delays", "DelayByteValue2", 0));
  delayPageEepromMs = kEepromPageDelayBounds.Clamp(file.ReadInt("Delays", "DelayPageValue2", 0));
}

bool CProject::Load(const std::string& name) {
  if (name == kUnspecified) {
    New();
    return true;
  }
  // Projects of the older stations are written in CP1251: a text that is not
  // valid UTF-8 is read in that code page.
  const bool cp1251 = !IsValidUtf8(FileText(name));
  const common::IniFile file =
      common::IniFile::Load(name, cp1251 ? common::CodePage::Cp1251 : common::CodePage::Utf8);
  // Two reads with different defaults tell a missing key from any value.
  const std::string flash = file.ReadString("Files", "Flash", "Test1", kFileNameLimit);
  // Different results from the two defaults mean the Flash key is missing: the error is shown and
  // nothing of the current project has changed yet.
  if (flash != file.ReadString("Files", "Flash", "Test2", kFileNameLimit)) {
    ShowError(Textf(msg::kErrorReadingProjectFile, name.c_str()));
    return false;
  }
  // New resets the settings and sets path_ to kUnspecified until the load completes.
  New();
  ReadKeys(file);
  ui_.Refresh();
  // Both buffers are closed before the new project's images are loaded.
  flash_.Close();
  eeprom_.Close();
  const auto load = [](CMemoryBuffer& buffer, const ImageName& image) {
    // A name longer than the limit is refused whole instead of being cut, since a cut name could
    // point at another file.
    if (image.tooLong) buffer.RefuseFile(image.name);
    else buffer.LoadFile(image.name);
  };
  load(flash_, ReadImageName(file, "Flash", cp1251));
  load(eeprom_, ReadImageName(file, "Eeprom", cp1251));
  // The project is marked unchanged only after both images are loaded, then path_ takes the new
  // name.
  changed_ = false;
  path_ = name;
  ui_.Refresh();
  return true;
}

bool CProject::OpenWithDialog() {
  const auto chosen = ui_.ChooseFile(OpenDialog());
  if (!chosen) return false;
  return Load(chosen->string());
}

// With no path there is nothing to reload; the name is kept across New, which clears path_, and
// handed back to Load.
bool CProject::ReloadProject() {
  if (path_.empty()) return false;
  const std::string name = path_;
  New();
  path_ = name;
  return Load(name);
}

void CProject::Write(const std::string& name) {
  // Both images are saved before the INI file is read or written, so they are saved even when the
  // project file later fails to load or save.
  flash_.Save();
  eeprom_.Save();

  // A file of the older stations stays in CP1251, so that it reads back as
  // it was written.
  const bool cp1251 = !IsValidUtf8(FileText(name));
  common::IniFile file =
      common::IniFile::Load(name, cp1251 ? common::CodePage::Cp1251 : common::CodePage::Utf8);
  if (file.LoadFailed()) {  // never overwrite a file that could not be read
    ShowError(Text(msg::kCannotSaveFile));
    return;
  }
  const auto flag = [&](std::string_view section, std::string_view key, bool value) {
    file.WriteInt(section, key, value ? 1 : 0);
  };
  // A buffer with no file is written as kUnspecified; a path is converted to CP1251 only when all
  // its characters fit that code page, otherwise it is written unchanged.
  const auto fileName = [cp1251](const CMemoryBuffer& buffer) {
    const std::string path = buffer.HasFile() ? buffer.Path() : std::string(kUnspecified);
    return cp1251 && common::FitsCp1251(path) ? common::Utf8ToCp1251(path) : path;
  };
  file.WriteString("Files", "Flash", fileName(flash_));
  file.WriteString("Files", "Eeprom", fileName(eeprom_));
  flag("Files", "FlashInvert", flashInvert);

  flag("Settings", "Polling", polling);
  flag("Settings", "CheckSign", checkSignature);
  flag("Settings", "NoSynchronization", noSynchronization);

  flag("AutoProgram", "AutoErase", autoErase);
  flag("AutoProgram", "AutoEmptyCheck", autoEmptyCheck);
  flag("AutoProgram", "AutoFlashReload", autoFlashReload);
  flag("AutoProgram", "AutoFlashProgram", autoFlashProgram);
  flag("AutoProgram", "AutoFlashVerify", autoFlashVerify);
  flag("AutoProgram", "AutoEepromReload", autoEepromReload);
  flag("AutoProgram", "AutoEepromProgram", autoEepromProgram);
  flag("AutoProgram", "AutoEepromVerify", autoEepromVerify);
  flag("AutoProgram", "AutoIncrementFlash", autoIncrementFlash);
  flag("AutoProgram", "AutoIncrement", autoIncrementEeprom);
  flag("AutoProgram", "ProgramFuse", programFuses);
  flag("AutoProgram", "ProgramFuseBeforeAll", programFusesFirst);
  file.WriteInt("AutoProgram", "LockMode", lockFuse.lockMode);
  for (int i = 0; i < 32; ++i) flag("AutoProgram", FuseKey(i), lockFuse.fuses[static_cast<std::size_t>(i)]);
  for (int i = 0; i < 16; ++i) {
    flag("AutoProgram", BootLockKey(i), lockFuse.bootLocks[static_cast<std::size_t>(i)]);
  }

  file.WriteInt("Settings", "ResetStrobeLength", resetStrobeLength);
  file.WriteInt("Settings", "SPIPeriod", sckPeriod);

  file.WriteInt("AutoProgram", "AutoIncAddressFlash", autoIncAddressFlash);
  file.WriteInt("AutoProgram", "AutoIncAddress", autoIncAddressEeprom);

  file.WriteInt("Device", "DeviceNo", DeviceNumber());

  flag("Delays", "DelayByte", delayByteFlash);
  flag("Delays", "DelayPage", delayPageFlash);
  file.WriteInt("Delays", "DelayByteValue", delayByteFlashMs);
  file.WriteInt("Delays", "DelayPageValue", delayPageFlashMs);
  flag("Delays", "DelayByte2", delayByteEeprom);
  flag("Delays", "DelayPage2", delayPageEeprom);
  file.WriteInt("Delays", "DelayByteValue2", delayByteEepromMs);
  file.WriteInt("Delays", "DelayPageValue2", delayPageEepromMs);
  if (!file.Save()) {
    // The project stays changed: nothing of it reached the disk.
    ShowError(Text(msg::kCannotSaveFile));
    return;
  }

  changed_ = false;
  ui_.Refresh();
}

// A project never saved, or one with kUnspecified as its path, goes through the save dialog
// instead.
void CProject::Save() {
  if (!path_.empty() && path_ != kUnspecified) {
    Write(path_);
  } else {
    SaveAs();
  }
}

// Cancelling leaves path_ as it was; once a name is chosen, path_ takes it before Write runs, so
// it stays even when the write fails.
bool CProject::SaveAs() {
  const auto chosen = ui_.ChooseFile(SaveDialog());
  if (!chosen) return false;
  path_ = chosen->string();
  Write(path_);
  return true;
}

// The UI is refreshed only when the project goes from unchanged to changed.
void CProject::MarkChanged() {
  if (changed_) return;
  changed_ = true;
  ui_.Refresh();
}

// The project stays marked changed while either buffer holds unsaved edits.
void CProject::CheckClean() {
  if (flash_.IsModified() || eeprom_.IsModified()) return;
  changed_ = false;
  ui_.Refresh();
}

// Unlike CheckClean, clears the mark without looking at the buffers.
void CProject::ClearChanged() {
  changed_ = false;
  ui_.Refresh();
}

}  // namespace volmar
