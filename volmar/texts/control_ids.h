// The control ids of the programmer's dialogs, one name each.
//
// A control id is the key of a control's text in the dialog table
// (volmar/texts/texts.cpp, looked up with DialogTextsOf) and the name the Qt
// dialog gives the widget that carries it ("c" and the id). Ids are unique
// within one dialog only, so the names follow the dialog: the dialog, then
// the control. The numbers are the dialog templates' own.
#pragma once

#include <array>

namespace volmar::ctlid {

// The two standard buttons every dialog with them carries under the same ids.
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;

// The main window (dialog 102). Its buttons carry command ids (cmdid::).
inline constexpr int kMainDeviceGroup = 1079;  // the group box of the device column
inline constexpr int kMainFlashGroup = 1111;
inline constexpr int kMainEepromGroup = 1112;
inline constexpr int kMainInvert = 1059;     // "Inv" of the Flash view
inline constexpr int kMainIncrement = 1060;  // "Inc" of the EEPROM view

// Programmer Settings (dialog 130).
inline constexpr int kBoardPortGroup = 1113;  // "Communication port"
inline constexpr int kBoardCom1 = 1056;       // the radio buttons COM1 ... COM12
inline constexpr int kBoardCom2 = 1057;
inline constexpr int kBoardCom3 = 1058;
inline constexpr int kBoardCom4 = 1059;
inline constexpr int kBoardCom5 = 1149;
inline constexpr int kBoardCom6 = 1150;
inline constexpr int kBoardCom7 = 1151;
inline constexpr int kBoardCom8 = 1152;
inline constexpr int kBoardCom9 = 1153;
inline constexpr int kBoardCom10 = 1154;
inline constexpr int kBoardCom11 = 1155;
inline constexpr int kBoardCom12 = 1156;
inline constexpr int kBoardComOther = 1157;       // "COM" beside the field
inline constexpr int kBoardComOtherField = 3005;  // a port number or a device path
inline constexpr int kBoardSpeedGroup = 1114;     // "Baud rate"
inline constexpr int kBoardLowSpeed = 1055;
inline constexpr int kBoardStandardSpeed = 1054;
inline constexpr int kBoardUsb = 1060;  // "USB interface"
// COM1 ... COM12 in port order.
inline constexpr std::array<int, 12> kBoardComButtons{kBoardCom1, kBoardCom2,  kBoardCom3,  kBoardCom4,
                                                      kBoardCom5, kBoardCom6,  kBoardCom7,  kBoardCom8,
                                                      kBoardCom9, kBoardCom10, kBoardCom11, kBoardCom12};

// About (dialog 132).
inline constexpr int kAboutTitle = 1104;          // "In-System Programmer"
inline constexpr int kAboutVersion = 1107;        // "Version 11.34, August 2008"
inline constexpr int kAboutSystems = 1105;        // "For Windows XP/2000"
inline constexpr int kAboutPublisher = 1127;      // the publisher's line, not translated
inline constexpr int kAboutPublisherName = 1106;  // "Volmar developers"
inline constexpr int kAboutDistribution = 1108;   // "Distributed with its source code"
inline constexpr int kAboutWeb = 1112;            // the web address
inline constexpr int kAboutMail = 1077;           // the support address
inline constexpr int kAboutSpareLine1 = 1109;     // two lines the table blanks
inline constexpr int kAboutSpareLine2 = 1110;
inline constexpr int kAboutLastVersion = 1111;  // "Last version:"
inline constexpr int kAboutProductPage = 1070;  // the link beside it

// Project Settings (dialog 138).
inline constexpr int kProjectDeviceLabel = 1126;  // "Device:"
inline constexpr int kProjectDevice = 1005;       // the chip list
inline constexpr int kProjectProgrammingGroup = 1116;
inline constexpr int kProjectPolling = 1030;
inline constexpr int kProjectCheckSignature = 1036;
inline constexpr int kProjectNoSynchronization = 1096;
// The captions of the three boxes above are the table's under these ids.
inline constexpr int kProjectPollingCaption = 3001;
inline constexpr int kProjectCheckSignatureCaption = 3002;
inline constexpr int kProjectNoSynchronizationCaption = 3003;
inline constexpr int kProjectSckGroup = 1117;
inline constexpr int kProjectSck = 1145;  // the SPI clock list
inline constexpr int kProjectStrobeGroup = 1118;
inline constexpr int kProjectStrobe = 1084;      // the reset strobe slider
inline constexpr int kProjectStrobeText = 1085;  // "500 ms" beside it
inline constexpr int kProjectDelaysGroup = 1125;
inline constexpr int kProjectDelayByteFlash = 1140;  // each delay: its check box and its field
inline constexpr int kProjectDelayByteFlashMs = 1143;
inline constexpr int kProjectDelayPageFlash = 1141;
inline constexpr int kProjectDelayPageFlashMs = 1142;
inline constexpr int kProjectDelayByteEeprom = 1147;
inline constexpr int kProjectDelayByteEepromMs = 1148;
inline constexpr int kProjectDelayPageEeprom = 1149;
inline constexpr int kProjectDelayPageEepromMs = 1150;
inline constexpr int kProjectAutoGroup = 1119;  // "Autoprogram Settings"
inline constexpr int kProjectAutoGeneralGroup = 1120;
inline constexpr int kProjectAutoFlashGroup = 1121;
inline constexpr int kProjectAutoEepromGroup = 1122;
inline constexpr int kProjectAutoErase = 1063;
inline constexpr int kProjectAutoBlankCheck = 1069;
inline constexpr int kProjectFlashReload = 1060;
inline constexpr int kProjectFlashProgram = 1061;
inline constexpr int kProjectFlashVerify = 1062;
inline constexpr int kProjectEepromReload = 1064;
inline constexpr int kProjectEepromProgram = 1065;
inline constexpr int kProjectEepromVerify = 1066;
inline constexpr int kProjectIncrementGroup = 1124;
inline constexpr int kProjectIncrementFlash = 1067;
inline constexpr int kProjectFlashCounter = 1068;  // hexadecimal
inline constexpr int kProjectIncrementEeprom = 1070;
inline constexpr int kProjectEepromCounter = 1071;  // hexadecimal
inline constexpr int kProjectLockFuseGroup = 1123;
inline constexpr int kProjectProgramFuses = 1144;  // "Autoprogram" of the lock and fuse bits
inline constexpr int kProjectProgramFusesFirst = 1151;
inline constexpr int kProjectConfigure = 3;  // "Configure...": the Lock/Fuse dialog for the project

// Advanced Board Settings (dialog 139, not in the dialog table): the four
// delay fields, consecutive in this order.
inline constexpr int kAdvancedPreRead = 1076;
inline constexpr int kAdvancedPageRead = 1077;
inline constexpr int kAdvancedPageWrite = 1078;
inline constexpr int kAdvancedPostSend = 1079;

// Lock/Fuse Bits (dialog 140).
inline constexpr int kLockFuseLockGroup = 1114;
inline constexpr int kLockFuseFuseGroup = 1115;
inline constexpr int kLockFuseBootLockGroup = 1134;
inline constexpr int kLockFusePressedNote = 1138;  // "A button is pressed if the fuse bit is programmed"
inline constexpr int kLockFuseProgram = 1132;
inline constexpr int kLockFuseRead = 3;
inline constexpr int kLockFuseVerify = 4;
inline constexpr int kLockFuseChipErase = 5;
inline constexpr int kLockFuseCloseAndSave = 1160;
inline constexpr int kLockFuseCloseWithoutSaving = kCancel;

// Language (dialog 148).
inline constexpr int kLanguageGroup = 1104;
inline constexpr int kLanguageEnglish = 1125;
inline constexpr int kLanguageRussian = 1126;

// Load Address (dialog 149).
inline constexpr int kLoadAddressLabel = 1131;
inline constexpr int kLoadAddress = 1128;  // the address field
inline constexpr int kLoadAddressDecimal = 1129;
inline constexpr int kLoadAddressHexadecimal = 1130;

// Self-Program Settings (dialog 150). Its OK button is "Update".
inline constexpr int kSelfProgramGroup = 1153;
inline constexpr int kSelfProgramCurrentLabel = 1154;  // "Current version"
inline constexpr int kSelfProgramCurrentDash = 1155;   // "-": the template's place of the value
inline constexpr int kSelfProgramNewLabel = 1156;      // "New firmware version"
inline constexpr int kSelfProgramNewDash = 1157;
inline constexpr int kSelfProgramNormalSpeed = 1158;
inline constexpr int kSelfProgramReducedSpeed = 1159;

}  // namespace volmar::ctlid
