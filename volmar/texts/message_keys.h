// The keys of the message table (volmar/texts/texts.cpp), one name each.
//
// Every text the program shows from the message table is looked up with one
// of these names: Text(msg::kConnectionError), Textf(msg::kFlashProgramDone,
// bytes). The names say what the text says; the comment gives the English
// text (shortened where it is long). The numbers are the table's keys.
#pragma once

namespace volmar::msg {

// "Warning: some of fuse bits you are going to program can make this dev..."
inline constexpr int kFuseWarningHeader = 1001;
inline constexpr int kFuseShouldBeUnprogrammed = 1002;  // "\n  -  %s should be unprogrammed"
inline constexpr int kFuseShouldBeProgrammed = 1003;    // "\n  -  %s should be programmed"
inline constexpr int kContinueQuestion = 1004;          // "\nContinue?"
inline constexpr int kWarning = 1005;                   // "Warning"
inline constexpr int kAvrLockNone = 1006;  // "No"; first of the four AVR lock modes 1006..1009, in mode order
inline constexpr int kAvrLockWriteProtect = 1007;      // "LB1: Write protect"
inline constexpr int kAvrLockReadWriteProtect = 1008;  // "LB1+LB2: R&&W protect"
inline constexpr int kAvrLockAllThree = 1009;          // "LB1+LB2+LB3 (89S only)"
// "No locking"; first of the four lock modes 1010..1013 of the other chips, in mode order
inline constexpr int kLockNone = 1010;
inline constexpr int kLockLb1 = 1011;         // "LB1"
inline constexpr int kLockLb1Lb2 = 1012;      // "LB1+LB2"
inline constexpr int kLockLb1Lb2Lb3 = 1013;   // "LB1+LB2+LB3"
inline constexpr int kUnused = 1014;          // "Unused"
inline constexpr int kCannotSaveFile = 1015;  // "Cannot save file"
// "In-System Programmer 11.34"; caption of file and project messages, window title
inline constexpr int kInSystemProgrammer = 1016;
inline constexpr int kSaveAsHexQuestion = 1017;  // "Would you like to save '%s' in Intel HEX format?"
// "Warning: Saving this file in Intel HEX will lose data above 64K. Woul..."
inline constexpr int kHexLosesAbove64KQuestion = 1018;
inline constexpr int kNotEnoughMemory = 1019;  // "Not enough memory"
inline constexpr int kErrorInHexFile = 1020;   // "Error in HEX file"
// "If this file is in Intel HEX format, its control sum is invalid. Woul..."
inline constexpr int kHexChecksumQuestion = 1021;
// "Cannot read file '%s'"; same words as kCannotReadFile; nothing shows this one
inline constexpr int kCannotReadFileSpare = 1022;
inline constexpr int kCannotLoadFile = 1023;           // "Cannot load file"
inline constexpr int kErrorReadingProjectFile = 1024;  // "Error reading project file '%s'"
inline constexpr int kProgrammerVolmar = 1025;         // "Programmer Volmar"; caption of chip-command notices
inline constexpr int kIncorrectDisconnection = 1026;   // "Warning: incorrect disconnection."
inline constexpr int kConnectionError = 1027;          // "Connection error"
inline constexpr int kOnlyFirstBytesProcessed = 1028;  // "Warning: only first %d bytes %s will be processed."
inline constexpr int kUnknownFirmwareVersion = 1029;   // "Unknown firmware version"
inline constexpr int kReadingFirmwareVersion = 1030;   // "Reading firmware version..."
inline constexpr int kSelectPortOrSearch = 1031;       // "Select COM port or click 'search board'"
inline constexpr int kNoBoardSpecified = 1032;         // "No board specified"
inline constexpr int kErrorReadingVersion = 1033;      // "Error reading version"
inline constexpr int kUnknownVersion = 1034;           // "Unknown version"
inline constexpr int kErrorReadingSerialNumber = 1035;  // "Error reading serial number"
inline constexpr int kSerialNumberSuffix = 1036;        // " (Serial number %02X %02X %02X %02X %02X)"
inline constexpr int kConnectingToPort = 1037;          // "Connecting to COM%d... "
// "Version conflict.\nFW version: %c.%c%c\nRequired version %c.%c%c.\nUp..."
inline constexpr int kVersionConflictDetails = 1038;
inline constexpr int kResetStrobe = 1039;                // "Reset strobe... (%d ms)"
inline constexpr int kConnectionAccepted = 1040;         // "Connection accepted"
inline constexpr int kFlashLengthChecksum = 1041;        // "Flash length: %d (0x%X) bytes, Checksum = 0x%04X"
inline constexpr int kErasedSignatureNotChecked = 1042;  // "Device erased, but signature not checked"
inline constexpr int kChipErasedSignature = 1043;        // "Chip erased; signature: %02X %02X %02X - %s"
inline constexpr int kNotErasedLocked = 1044;            // "Chip not erased - device is locked"
inline constexpr int kStillLocked = 1045;                // "Device is still locked"
inline constexpr int kDeviceErased = 1046;               // "Device erased"
// "Connection error while verifying signature"
inline constexpr int kConnectionErrorVerifyingSignature = 1047;
// "Device signature does not match your selection or device is locked. D..."
inline constexpr int kSignatureMismatchProgramQuestion = 1048;
// "Device signature does not match your selection or device is locked. D..."
inline constexpr int kSignatureMismatchContinueQuestion = 1049;
inline constexpr int kLockedEraseQuestion = 1050;  // "Device is locked. Erase it now?"
inline constexpr int kFlashProgramError = 1051;    // "Flash program: ERROR"
inline constexpr int kFlashProgramDone = 1052;     // "Flash program: Done (%d bytes programmed)"
inline constexpr int kFlashVerifyOk = 1053;        // "Flash verify: OK (%d bytes verified)"
inline constexpr int kFlashVerifyErrorAt = 1054;   // "Flash verify: ERROR at byte %d (0x%X)"
inline constexpr int kEepromProgramDone = 1055;    // "Eeprom program: Done (%d bytes programmed)"
inline constexpr int kEepromVerifyOk = 1056;       // "Eeprom verify: OK (%d bytes verified)"
inline constexpr int kEepromVerifyErrorAt = 1057;  // "Eeprom verify: ERROR at byte %d (0x%X)"
// "This device does not have Eeprom on-chip"; the other EEPROM commands on a chip without EEPROM
inline constexpr int kNoEepromOnChip = 1058;
// "This device do not have a 'read lock/fuse bits' function."
inline constexpr int kNoReadLockFuseFunction = 1059;
// "Signature for AT89S devices can not be read via SPI"
inline constexpr int kAt89sSignatureNotOverSpi = 1060;
inline constexpr int kSignatureLine = 1061;  // "Signature: %02X %02X %02X - %s"
// "Connection error while trying to program lock bits"
inline constexpr int kConnectionErrorProgrammingLockBits = 1062;
inline constexpr int kAutoprogramDoneNothing = 1063;  // "Autoprogram: DONE (no buffers programmed)"
inline constexpr int kAutoprogramDoneFlash = 1064;    // "Autoprogram: DONE (%d Flash bytes programmed)"
inline constexpr int kAutoprogramDoneEeprom = 1065;   // "Autoprogram: DONE (%d Eeprom bytes programmed)"
// "Autoprogram: DONE (%d Flash and %d Eeprom bytes programmed)"
inline constexpr int kAutoprogramDoneBoth = 1066;
inline constexpr int kAutoprogramVerifyFailed = 1067;  // "Autoprogram: ERROR - verification failed"
inline constexpr int kBoardOnPort = 1068;              // "%s on COM%d"
// "%s\nVoltage: 3.3 ... 5.0 V\nSerial number: %02X %02X %02X %02X %02X"
inline constexpr int kBoardInfo = 1069;
inline constexpr int kCalibrationByteLine = 1070;   // "Calibration byte:\n"; with a line end, for a box
inline constexpr int kProgramCaption = 1071;        // "Program"; caption of the progress window
inline constexpr int kProgrammingFlash = 1072;      // "Programming Flash"
inline constexpr int kProgrammingEeprom = 1073;     // "Programming Eeprom"
inline constexpr int kEepromLengthChecksum = 1074;  // "Eeprom length: %d (0x%X) bytes, Checksum = 0x%04X"
inline constexpr int kErasingDevice = 1075;         // "Erasing device"
inline constexpr int kErrorConnectingToProgrammer = 1076;  // "Error connecting to programmer"
inline constexpr int kCheckingSignature = 1077;            // "Checking signature"
inline constexpr int kErrorReadingSignature = 1078;        // "Error reading signature"
inline constexpr int kUnknownAtmelDevice = 1079;           // "Unknown ATMEL device"
// "Device is locked"; stands for the chip name in kSignatureLine
inline constexpr int kDeviceIsLockedName = 1080;
inline constexpr int kUnknownDevice = 1081;                  // "Unknown device"
inline constexpr int kProgrammingCancelled = 1083;           // "Programming cancelled"
inline constexpr int kErrorProgrammingFlash = 1084;          // "Error programming Flash"
inline constexpr int kReadingFlash = 1085;                   // "Reading Flash"
inline constexpr int kFlashReadCancelled = 1086;             // "Flash read cancelled"
inline constexpr int kErrorReadingFlash = 1087;              // "Error reading Flash"
inline constexpr int kFlashReadError = 1088;                 // "Flash read: ERROR"
inline constexpr int kFlashReadOk = 1089;                    // "Flash read: OK"
inline constexpr int kVerifyingFlash = 1090;                 // "Verifying Flash"
inline constexpr int kNoFlashFileSelected = 1091;            // "No Flash file selected"
inline constexpr int kFlashVerifyCancelled = 1092;           // "Flash verification cancelled"
inline constexpr int kConnectionErrorVerifyingFlash = 1093;  // "Connection error while verifying Flash"
inline constexpr int kEepromProgramCancelled = 1094;         // "Eeprom program cancelled"
inline constexpr int kErrorProgrammingEeprom = 1095;         // "Error programming Eeprom"
inline constexpr int kReadingEeprom = 1096;                  // "Reading Eeprom"
inline constexpr int kEepromReadCancelled = 1097;            // "Read Eeprom cancelled"
inline constexpr int kErrorReadingEeprom = 1098;             // "Error reading Eeprom"
inline constexpr int kEepromReadOk = 1099;                   // "Read Eeprom: OK"
inline constexpr int kVerifyingEeprom = 1100;       // "Verifying Eeprom"; the status line of Verify EEPROM
inline constexpr int kNoEepromFileSelected = 1101;  // "No Eeprom file selected"
// "This device doesn't have Eeprom on-chip"; Verify EEPROM on a chip without EEPROM
inline constexpr int kNoEepromOnChipToVerify = 1102;
inline constexpr int kEepromVerifyCancelled = 1103;            // "Eeprom verification cancelled"
inline constexpr int kConnectionErrorVerifyingEeprom = 1104;   // "Connection error while verifying Eeprom"
inline constexpr int kConnectionErrorReadingSignature = 1105;  // "Connection error while reading signature"
inline constexpr int kOperationCancelled = 1106;               // "Operation cancelled"
inline constexpr int kVerifyingSignature = 1107;               // "Verifying signature"
inline constexpr int kErrorProgrammingLockFuse = 1108;         // "Error programming lock/fuse bits"
inline constexpr int kLockFuseProgrammed = 1109;               // "Lock/fuse bits programmed"
inline constexpr int kReadingSignature = 1110;                 // "Reading signature"
inline constexpr int kDeviceIsLocked = 1111;                   // "Device is locked"; the status line
inline constexpr int kReadSignatureCaption = 1112;             // "Read signature"
inline constexpr int kResetDevice = 1113;                      // "Reset device"
inline constexpr int kCheckingDevice = 1114;                   // "Checking device"
inline constexpr int kBlankCheckNotEmpty = 1115;               // "Blank check: Flash is not empty"
inline constexpr int kBlankCheckCancelled = 1116;              // "Blank check cancelled"
inline constexpr int kErrorCheckingFlash = 1117;               // "Error checking Flash"
inline constexpr int kBlankCheckError = 1118;                  // "Blank check: Error"
inline constexpr int kBlankCheckBlank = 1119;                  // "Blank check: Flash is blank"
// "Error reading signature"; same words as kErrorReadingSignature; nothing shows this one
inline constexpr int kErrorReadingSignatureSpare = 1120;
inline constexpr int kAutoprogramRunning = 1121;                 // "Autoprogram..."
inline constexpr int kAutoprogramErrorErasing = 1122;            // "Autoprogram: ERROR erasing device"
inline constexpr int kAutoprogramErrorNotEmpty = 1123;           // "Autoprogram: ERROR Flash is not empty"
inline constexpr int kAutoprogramErrorChecking = 1124;           // "Autoprogram: ERROR checking device"
inline constexpr int kAutoprogramErrorReloadingFlash = 1125;     // "Autoprogram: ERROR reloading Flash"
inline constexpr int kAutoprogramErrorProgrammingFlash = 1126;   // "Autoprogram: ERROR programming Flash"
inline constexpr int kAutoprogramErrorVerifyingFlash = 1127;     // "Autoprogram: ERROR verifying Flash"
inline constexpr int kAutoprogramErrorReloadingEeprom = 1128;    // "Autoprogram: ERROR reloading Eeprom"
inline constexpr int kAutoprogramErrorProgrammingEeprom = 1129;  // "Autoprogram: ERROR programming Eeprom"
inline constexpr int kAutoprogramErrorVerifyingEeprom = 1130;    // "Autoprogram: ERROR verifying Eeprom"
inline constexpr int kLockBitsRunning = 1131;                    // "Lock bits..."
inline constexpr int kErrorProgrammingLockBits = 1132;           // "Error programming lock bits"
inline constexpr int kNoAutoprogramActions = 1133;               // "No actions in autoprogram"
inline constexpr int kSearchingForProgrammer = 1134;             // "Searching for programmer..."
inline constexpr int kSearching = 1135;                          // "Searching..."
inline constexpr int kSearchingOnPort = 1136;                    // "Searching for programmer on COM%d"
inline constexpr int kPortEllipsis = 1137;                       // "COM%d..."
// "Unknown version"; same words as kUnknownVersion; nothing shows this one
inline constexpr int kUnknownVersionSpare = 1138;
inline constexpr int kProgrammerNotFound = 1139;       // "Programmer was not found"
inline constexpr int kErrorReadingCalibration = 1140;  // "Error reading calibration bytes"
inline constexpr int kReadingCalibration = 1141;       // "Reading calibration bytes..."
inline constexpr int kRestartingDevice = 1142;         // "Restarting device..."
inline constexpr int kDeviceRestarted = 1143;          // "Device restarted"
inline constexpr int kCannotReadFile = 1144;           // "Cannot read file '%s'"
inline constexpr int kReadCaption = 1145;              // "Read"; caption of the progress window
inline constexpr int kBlankCheckCaption = 1146;        // "Blank check"; caption of the progress window
inline constexpr int kCheckingFlash = 1147;            // "Checking Flash"
inline constexpr int kVerifyCaption = 1148;            // "Verify"; caption of the progress window
// "Verifying Eeprom"; the progress window line of Verify EEPROM
inline constexpr int kVerifyingEepromLine = 1149;
inline constexpr int kNoBoard = 1150;           // "No board"
inline constexpr int kPercentCompleted = 1151;  // "%d%% completed"
// "Program fuse codes:\n0x%02X 0x%02X 0x%02X 0x%02X\n0x%02X 0x%02X 0x%02..."
inline constexpr int kProgramFuseCodes = 1153;
// "Warning: fuse bits may not be modified while the lock bits are progra..."
inline constexpr int kFusesLockedQuestion = 1154;
// "Warning: file will overlap exsisting and this operation may lost some..."
inline constexpr int kFileOverlapQuestion = 1155;
// "Warning: unrecognized combination of lock bits while reading. Assumed..."
inline constexpr int kUnrecognizedLockBits = 1158;
inline constexpr int kLockFuseVerifyOk = 1159;              // "Lock&Fuse bits verify: OK"
inline constexpr int kLockFuseVerifyFailed = 1160;          // "Lock&Fuse bits verify: Failed\n"
inline constexpr int kVerifyLockModeLine = 1161;            // " - lock mode should be '%s', is '%s'\n"
inline constexpr int kVerifyShouldBeProgrammedLine = 1162;  // " - %s should be programmed, is unprogrammed\n"
// " - %s should be unprogrammed, is programmed\n"
inline constexpr int kVerifyShouldBeUnprogrammedLine = 1163;
inline constexpr int kErrorDuringPolling = 1164;  // "Error during polling"
// "\nCKSELx: The clock selection fuses settings will allow the device to..."
inline constexpr int kClockSelectionWarning = 1165;
// "Select the proper chip first. Programming improper fuse bits may dama..."
inline constexpr int kSelectProperChipFirst = 1166;
inline constexpr int kSyncInternalError = 1168;     // "Internal error while synchronizing with programmer"
inline constexpr int kCalibrationBytesLine = 1169;  // "Calibration bytes:\n"; with a line end, for a box
inline constexpr int kUpdateCaption = 1170;         // "Update"; caption of the progress window
inline constexpr int kUpdatingFirmware = 1171;      // "Updating firmware version"
// "No programmer program loaded or program was not loaded correctly.\nUp..."
inline constexpr int kNoProgrammerProgram = 1172;
// "Connection error: cannot open COM port. Check for other applications ..."
inline constexpr int kCannotOpenPort = 1173;
// "Version conflict. You need to update firmware version."
inline constexpr int kVersionConflictUpdate = 1174;
inline constexpr int kVersionUpdated = 1175;        // "Version successfully updated"
inline constexpr int kErrorUpdatingVersion = 1176;  // "Error while version updating"
// "Current firmware version: %c%c%c %c.%c%c\nVersion for updating: %c%c%..."
inline constexpr int kUpdateFromVersionQuestion = 1177;
// "NO current programmer firmware version.\nVersion for updating: %c%c%c..."
inline constexpr int kUpdateWithoutVersionQuestion = 1178;
// "Version conflict. Update firmware version with '\\Advanced\\Update fi..."
inline constexpr int kVersionConflictUseUpdateCommand = 1179;
inline constexpr int kPausing = 1180;                      // "Pausing..."
inline constexpr int kCalibrationByte = 1181;              // "Calibration byte:"
inline constexpr int kCalibrationBytes = 1182;             // "Calibration bytes:"
inline constexpr int kAt45SignatureFailedQuestion = 1183;  // "AT45 memory signature failed. Continue?"
inline constexpr int kAt45Detected = 1184;                 // "AT45 memory detected (%s)"
inline constexpr int kEraseTerminated = 1185;              // "Erase operation terminated"
inline constexpr int kEraseCaption = 1186;                 // "Erase"; caption of the progress window
inline constexpr int kAt45NotDetected = 1187;              // "AT45 memory not detected"
inline constexpr int kAt45NotDetectedSignatureAs = 1188;   // "AT45 memory not detected (signature as %s)"
inline constexpr int kNotProgrammed = 1189;                // "Not programmed"
inline constexpr int kAutoprogramOk = 1190;                // "AUTOPROGRAM: OK"
inline constexpr int kAutoprogramError = 1191;             // "AUTOPROGRAM: Error"
inline constexpr int kSave = 1192;                         // "Save"
inline constexpr int kLockFuseBitsTitle = 1193;            // "Lock/Fuse Bits"
inline constexpr int kLockFuseSettingsTitle = 1194;        // "Lock/Fuse Bits Settings for Auto-Program"
// "Please detach and then attach power to the programmer, then ensure, t..."
inline constexpr int kPowerCycleForBootloader = 1195;
// "Programmer is not ready to update firmware version. Please switch pow..."
inline constexpr int kNotReadyToUpdate = 1196;
// "Programmer has no firmware and should be updated. Use \"Update firmwa..."
inline constexpr int kNoFirmware = 1197;
inline constexpr int kUpdateFailed = 1198;        // "Update firmware version failed."
inline constexpr int kCannotFindHelpFile = 1199;  // "Cannot find help file \"%s\"."

// The serial number counter of the project.
inline constexpr int kSerialNextShown = 1200;  // "Next No. %s (%s 0x%X)"
// "Serial number the next device gets (%s at 0x%X; highest given so far: %s):"
inline constexpr int kSerialSetPrompt = 1201;
// "Serial number %s is not above %s, the highest already given to a device: ..."
inline constexpr int kSerialWouldRepeat = 1202;
inline constexpr int kSerialNoCounter = 1203;     // "The project counts no serial numbers: ..."
inline constexpr int kSerialNotANumber = 1204;    // "\"%s\" is not a serial number from 0 to %s"
inline constexpr int kSerialSet = 1205;           // "The next device gets serial number %s"
inline constexpr int kSerialNoneUsed = 1206;      // "none"
inline constexpr int kSerialCaption = 1207;       // "Serial Number"

// The serial devices of the board settings.
inline constexpr int kPortsFoundTitle = 1208;        // "Serial devices on this computer:"
inline constexpr int kPortAssign = 1209;             // "Use for the checked COM"
inline constexpr int kPortsNoneFound = 1210;         // "(none found)"
inline constexpr int kPortKindSerial = 1211;         // "serial port"
inline constexpr int kPortKindPseudoTerminal = 1212;  // "pseudo-terminal"
inline constexpr int kPortNotSerialDevice = 1213;    // "'%s' is not a serial device."
inline constexpr int kPortNoFreeNumber = 1214;       // "No COM port number is free for this device."
// "Enter a COM port number (1 or more) or the path of a serial device, ..."
inline constexpr int kPortEnterNumberOrPath = 1215;

// The main window and its images.
inline constexpr int kLockFuseByteValues = 1216;  // "Byte values (pressed button = 0):"
// "Set \"power of 2\" bit": the Program EEPROM button on a DataFlash
inline constexpr int kSetPowerOfTwoBit = 1217;
inline constexpr int kSaveChangesQuestion = 1218;  // "Save changes to '%s'?"
// "The Flash image holds bytes read from the chip, not the contents of '%s'. ..."
inline constexpr int kFlashHoldsChipBytesQuestion = 1219;
// "The Eeprom image holds bytes read from the chip, not the contents of '%s'. ..."
inline constexpr int kEepromHoldsChipBytesQuestion = 1220;
// The hex view's tooltip: "Address 0x%05X: 0x%02X (%d), %s", the last the byte's state.
inline constexpr int kByteTooltip = 1221;
inline constexpr int kByteInWork = 1222;  // "in work"
// The byte marks, in ByteMark order (kByteMarkLoaded + the mark).
inline constexpr int kByteMarkLoaded = 1223;      // "loaded"
inline constexpr int kByteMarkSaved = 1224;       // "saved"
inline constexpr int kByteMarkProgrammed = 1225;  // "programmed"
inline constexpr int kByteMarkVerified = 1226;    // "verified"
inline constexpr int kByteMarkRead = 1227;        // "read"
inline constexpr int kByteMarkUnread = 1228;      // "unread"
inline constexpr int kByteMarkEdited = 1229;      // "edited"

}  // namespace volmar::msg
