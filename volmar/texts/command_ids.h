// The command ids of the main window: its menu items and the buttons of its
// device column, one name each.
//
// A command id is what the window passes to the window core when the
// operator picks a menu item or clicks a button, and the key of the item's
// text in the menu table (volmar/texts/texts.cpp). A button that does what a
// menu item does carries the item's id. The names follow the menu: the menu,
// then the item.
#pragma once

namespace volmar::cmdid {

// Project
inline constexpr int kProjectNew = 32784;
inline constexpr int kProjectOpen = 32780;
inline constexpr int kProjectReload = 32783;
inline constexpr int kProjectSave = 32781;
inline constexpr int kProjectSaveAs = 32782;
inline constexpr int kProjectClose = 32792;
inline constexpr int kProjectAutoProgram = 1015;  // also the "Autoprogram" button
inline constexpr int kProjectRecent = 32800;      // "Recent Projects": where the recent projects are listed
inline constexpr int kProjectExit = 1056;

// Flash
inline constexpr int kFlashLoad = 1006;  // also the "Load" button of the Flash view
inline constexpr int kFlashLoadAt = 32908;
inline constexpr int kFlashReload = 32790;  // also the "Reload" button of the Flash view
inline constexpr int kFlashSave = 32776;
inline constexpr int kFlashSaveAs = 32774;
inline constexpr int kFlashClose = 32771;
inline constexpr int kFlashProgram = 1009;  // also the "Program Flash" button
inline constexpr int kFlashVerify = 1010;   // also the "Verify Flash" button
inline constexpr int kFlashRead = 1013;     // also the "Read Flash" button

// Eeprom
inline constexpr int kEepromLoad = 1007;  // also the "Load" button of the EEPROM view
inline constexpr int kEepromLoadAt = 32909;
inline constexpr int kEepromReload = 32791;  // also the "Reload" button of the EEPROM view
inline constexpr int kEepromSave = 32772;
inline constexpr int kEepromSaveAs = 32775;
inline constexpr int kEepromClose = 32773;
inline constexpr int kEepromProgram = 1011;  // also the "Program Eeprom" button
inline constexpr int kEepromVerify = 1012;   // also the "Verify Eeprom" button
inline constexpr int kEepromRead = 1014;     // also the "Read Eeprom" button

// Settings
inline constexpr int kSettingsProject = 32795;  // "Project Settings..."
inline constexpr int kSettingsSerialNumber = 32920;  // "Serial Number...": the project's next serial number
inline constexpr int kSettingsLockFuse = 1016;  // "Lock&Fuse Bits..."
inline constexpr int kSettingsBoard = 32785;    // "Board Settings..."
inline constexpr int kSettingsLanguage = 32907;

// Advanced
inline constexpr int kAdvancedBlankCheck = 32779;  // also the "Blank check" button
inline constexpr int kAdvancedReadSignature = 32777;
inline constexpr int kAdvancedReadCalibration = 32904;
inline constexpr int kAdvancedProgrammerInfo = 32901;
inline constexpr int kAdvancedUpdateFirmware = 32910;

// Help
inline constexpr int kHelpContents = 32789;
inline constexpr int kHelpAbout = 16;

// Buttons of the device column with no menu item of their own.
inline constexpr int kDeviceReadSignature = 1103;  // runs what kAdvancedReadSignature runs
inline constexpr int kDeviceChipErase = 1008;

// A click on the status line opens the project settings, as kSettingsProject.
inline constexpr int kStatusLine = 1057;

}  // namespace volmar::cmdid
