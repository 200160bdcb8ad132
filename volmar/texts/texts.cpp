/*
 * Keeps the program's user-visible texts in three constant tables, each row holding an English and
 * a Russian column: printf-style messages looked up by message key, control labels grouped per
 * dialog id, and menu labels keyed by command id or by top-level menu position. A process-wide
 * language value, set with SetLanguage, picks the column whenever a caller does not pass a
 * language itself. Text and FormatText turn a key plus TextArg values into a finished string,
 * rebuilding every conversion directive so that the value's kind decides how it prints.
 * TranslateDialog and TranslateMenu push the chosen column into a TranslatableWindow, while
 * DialogTextsOf, MenuCommandText and TopMenuText return the same texts without touching a window.
 * Changing the language only stores the new value, so a window shows it only after it is
 * translated again.
 */
#include "volmar/texts/texts.h"

#include <atomic>
#include <cctype>
#include <cstdio>

#include "volmar/texts/command_ids.h"
#include "volmar/texts/control_ids.h"
#include "volmar/texts/message_keys.h"

namespace volmar {
namespace {

// ---------------------------------------------------------------------------
// The message table. Keys are not sorted and not contiguous; the order is the
// table's own. Texts are printf formats; the Russian column keeps every
// directive of the English one, in the same order.
constexpr MessageRow kMessages[] = {
    {msg::kFuseWarningHeader, "Warning: some of fuse bits you are going to program can make this device not programmable by serial programmers or not operating under some conditions:",
     "Внимание: некоторые из fuse битов, которые вы собираетесь запрограммировать, могут сделать микросхему недоступной для последовательных программаторов или неработоспособной в некоторых условиях:"},
    {msg::kFuseShouldBeUnprogrammed, "\n  -  %s should be unprogrammed",
     "\n  -  %s должен быть не запрограммирован"},
    {msg::kFuseShouldBeProgrammed, "\n  -  %s should be programmed",
     "\n  -  %s должен быть запрограммирован"},
    {msg::kContinueQuestion, "\nContinue?",
     "\nПродолжить?"},
    {msg::kClockSelectionWarning, "\nCKSELx: The clock selection fuses settings will allow the device to operate only with external clock source. Crystal resonator will not work.",
     "\nCKSELx: при такой установке fuse битов выбора тактирования микросхема сможет работать только от внешнего источника тактового сигнала. Кварцевый резонатор работать не будет."},
    {msg::kWarning, "Warning",
     "Внимание"},
    {msg::kAvrLockNone, "No",
     "Нет"},
    {msg::kAvrLockWriteProtect, "LB1: Write protect",
     "LB1: Защита от записи"},
    {msg::kAvrLockReadWriteProtect, "LB1+LB2: R&&W protect",
     "LB1+LB2: Защита от чтения и записи"},
    {msg::kAvrLockAllThree, "LB1+LB2+LB3 (89S only)",
     "LB1+LB2+LB3 (только 89S)"},
    {msg::kLockNone, "No locking",
     "Без защиты"},
    {msg::kLockLb1, "LB1",
     "LB1"},
    {msg::kLockLb1Lb2, "LB1+LB2",
     "LB1+LB2"},
    {msg::kLockLb1Lb2Lb3, "LB1+LB2+LB3",
     "LB1+LB2+LB3"},
    {msg::kUnused, "Unused",
     "Не используется"},
    {msg::kCannotSaveFile, "Cannot save file",
     "Невозможно сохранить файл"},
    {msg::kInSystemProgrammer, "In-System Programmer 11.34",
     "Внутрисхемный программатор 11.34"},
    {msg::kSaveAsHexQuestion, "Would you like to save '%s' in Intel HEX format?",
     "Сохранить '%s' в формате Intel HEX?"},
    {msg::kHexLosesAbove64KQuestion, "Warning: Saving this file in Intel HEX will lose data above 64K. Would you still like to save it in Intel HEX?",
     "Внимание: при сохранении этого файла в формате Intel HEX данные выше 64K будут потеряны. Всё равно сохранить его в формате Intel HEX?"},
    {msg::kNotEnoughMemory, "Not enough memory",
     "Недостаточно памяти"},
    {msg::kErrorInHexFile, "Error in HEX file",
     "Ошибка в HEX файле"},
    {msg::kHexChecksumQuestion, "If this file is in Intel HEX format, its control sum is invalid. Would you still like to load this file as HEX?",
     "Если этот файл в формате Intel HEX, то его контрольная сумма неверна. Всё равно загрузить этот файл как HEX?"},
    {msg::kCannotReadFileSpare, "Cannot read file '%s'",
     "Невозможно прочитать файл '%s'"},
    {msg::kCannotLoadFile, "Cannot load file",
     "Невозможно загрузить файл"},
    {msg::kErrorReadingProjectFile, "Error reading project file '%s'",
     "Ошибка чтения файла проекта '%s'"},
    {msg::kProgrammerVolmar, "Programmer Volmar",
     "Программатор Volmar"},
    {msg::kIncorrectDisconnection, "Warning: incorrect disconnection.",
     "Внимание: некорректное отключение."},
    {msg::kConnectionError, "Connection error",
     "Ошибка соединения"},
    {msg::kOnlyFirstBytesProcessed, "Warning: only first %d bytes %s will be processed.",
     "Внимание: будут обработаны только первые %d байт %s."},
    {msg::kUnknownFirmwareVersion, "Unknown firmware version",
     "Неизвестная версия прошивки"},
    {msg::kReadingFirmwareVersion, "Reading firmware version...",
     "Чтение версии прошивки..."},
    {msg::kSelectPortOrSearch, "Select COM port or click 'search board'",
     "Выберите COM порт или нажмите 'поиск платы'"},
    {msg::kNoBoardSpecified, "No board specified",
     "Плата не указана"},
    {msg::kErrorReadingVersion, "Error reading version",
     "Ошибка чтения версии"},
    {msg::kUnknownVersion, "Unknown version",
     "Неизвестная версия"},
    {msg::kErrorReadingSerialNumber, "Error reading serial number",
     "Ошибка чтения серийного номера"},
    {msg::kSerialNumberSuffix, " (Serial number %02X %02X %02X %02X %02X)",
     " (Серийный номер %02X %02X %02X %02X %02X)"},
    {msg::kConnectingToPort, "Connecting to COM%d... ",
     "Подключение к COM%d... "},
    {msg::kVersionConflictDetails, "Version conflict.\nFW version: %c.%c%c\nRequired version %c.%c%c.\nUpdate version and try again.",
     "Конфликт версий.\nВерсия прошивки: %c.%c%c\nТребуемая версия %c.%c%c.\nОбновите версию и повторите попытку."},
    {msg::kResetStrobe, "Reset strobe... (%d ms)",
     "Импульс сброса... (%d мс)"},
    {msg::kConnectionAccepted, "Connection accepted",
     "Соединение установлено"},
    {msg::kFlashLengthChecksum, "Flash length: %d (0x%X) bytes, Checksum = 0x%04X",
     "Длина Flash - %d (0x%X) байт(а), контрольная сумма 0x%04X"},
    {msg::kErasedSignatureNotChecked, "Device erased, but signature not checked",
     "Микросхема стерта, но сигнатура не проверена"},
    {msg::kChipErasedSignature, "Chip erased; signature: %02X %02X %02X - %s",
     "Микросхема стерта; сигнатура: %02X %02X %02X - %s"},
    {msg::kNotErasedLocked, "Chip not erased - device is locked",
     "Микросхема не стерта - она защищена"},
    {msg::kStillLocked, "Device is still locked",
     "Микросхема по-прежнему защищена"},
    {msg::kDeviceErased, "Device erased",
     "Микросхема стерта"},
    {msg::kConnectionErrorVerifyingSignature, "Connection error while verifying signature",
     "Ошибка соединения при проверке сигнатуры"},
    {msg::kSignatureMismatchProgramQuestion, "Device signature does not match your selection or device is locked. Do you still want to program it?",
     "Сигнатура микросхемы не совпадает с выбранной или микросхема защищена. Всё равно программировать её?"},
    {msg::kSignatureMismatchContinueQuestion, "Device signature does not match your selection or device is locked. Do you still want to continue?",
     "Сигнатура микросхемы не совпадает с выбранной или микросхема защищена. Всё равно продолжить?"},
    {msg::kLockedEraseQuestion, "Device is locked. Erase it now?",
     "Микросхема защищена. Стереть её сейчас?"},
    {msg::kFlashProgramError, "Flash program: ERROR",
     "Программирование Flash: ОШИБКА"},
    {msg::kFlashProgramDone, "Flash program: Done (%d bytes programmed)",
     "Программирование Flash: Завершено (запрограммировано байт: %d)"},
    {msg::kFlashVerifyOk, "Flash verify: OK (%d bytes verified)",
     "Проверка Flash: OK (проверено байт: %d)"},
    {msg::kFlashVerifyErrorAt, "Flash verify: ERROR at byte %d (0x%X)",
     "Проверка Flash: ОШИБКА в байте %d (0x%X)"},
    {msg::kEepromProgramDone, "Eeprom program: Done (%d bytes programmed)",
     "Программирование Eeprom: Завершено (запрограммировано байт: %d)"},
    {msg::kEepromVerifyOk, "Eeprom verify: OK (%d bytes verified)",
     "Проверка Eeprom: OK (проверено байт: %d)"},
    {msg::kEepromVerifyErrorAt, "Eeprom verify: ERROR at byte %d (0x%X)",
     "Проверка Eeprom: ОШИБКА в байте %d (0x%X)"},
    {msg::kNoEepromOnChip, "This device does not have Eeprom on-chip",
     "Эта микросхема не имеет Eeprom на кристалле"},
    {msg::kNoReadLockFuseFunction, "This device do not have a 'read lock/fuse bits' function.",
     "Эта микросхема не поддерживает функцию 'чтение lock/fuse битов'."},
    {msg::kAt89sSignatureNotOverSpi, "Signature for AT89S devices can not be read via SPI",
     "Сигнатуру микросхем AT89S невозможно прочитать через SPI"},
    {msg::kSignatureLine, "Signature: %02X %02X %02X - %s",
     "Сигнатура: %02X %02X %02X - %s"},
    {msg::kConnectionErrorProgrammingLockBits, "Connection error while trying to program lock bits",
     "Ошибка соединения при программировании битов защиты"},
    {msg::kAutoprogramDoneNothing, "Autoprogram: DONE (no buffers programmed)",
     "Автопрограммирование: ЗАВЕРШЕНО (буферы не программировались)"},
    {msg::kAutoprogramDoneFlash, "Autoprogram: DONE (%d Flash bytes programmed)",
     "Автопрограммирование: ЗАВЕРШЕНО (запрограммировано байт Flash: %d)"},
    {msg::kAutoprogramDoneEeprom, "Autoprogram: DONE (%d Eeprom bytes programmed)",
     "Автопрограммирование: ЗАВЕРШЕНО (запрограммировано байт Eeprom: %d)"},
    {msg::kAutoprogramDoneBoth, "Autoprogram: DONE (%d Flash and %d Eeprom bytes programmed)",
     "Автопрограммирование: ЗАВЕРШЕНО (запрограммировано байт Flash: %d, Eeprom: %d)"},
    {msg::kAutoprogramVerifyFailed, "Autoprogram: ERROR - verification failed",
     "Автопрограммирование: ОШИБКА - проверка не пройдена"},
    {msg::kBoardOnPort, "%s on COM%d",
     "%s на COM%d"},
    {msg::kBoardInfo, "%s\nVoltage: 3.3 ... 5.0 V\nSerial number: %02X %02X %02X %02X %02X",
     "%s\nНапряжение питания: 3.3 ... 5.0 В\nСерийный номер: %02X %02X %02X %02X %02X"},
    {msg::kCalibrationByteLine, "Calibration byte:\n",
     "Калибровочный байт:\n"},
    {msg::kCalibrationBytesLine, "Calibration bytes:\n",
     "Калибровочные байты:\n"},
    {msg::kCalibrationByte, "Calibration byte:",
     "Калибровочный байт:"},
    {msg::kCalibrationBytes, "Calibration bytes:",
     "Калибровочные байты:"},
    {msg::kProgramCaption, "Program",
     "Программирование"},
    {msg::kProgrammingFlash, "Programming Flash",
     "Программирование Flash"},
    {msg::kProgrammingEeprom, "Programming Eeprom",
     "Программирование Eeprom"},
    {msg::kEepromLengthChecksum, "Eeprom length: %d (0x%X) bytes, Checksum = 0x%04X",
     "Длина Eeprom - %d (0x%X) байт(а), контрольная сумма 0x%04X"},
    {msg::kErasingDevice, "Erasing device",
     "Стирание микросхемы"},
    {msg::kErrorConnectingToProgrammer, "Error connecting to programmer",
     "Ошибка подключения к программатору"},
    {msg::kCheckingSignature, "Checking signature",
     "Проверка сигнатуры"},
    {msg::kErrorReadingSignature, "Error reading signature",
     "Ошибка чтения сигнатуры"},
    {msg::kUnknownAtmelDevice, "Unknown ATMEL device",
     "Неизвестная микросхема ATMEL"},
    {msg::kDeviceIsLockedName, "Device is locked",
     "Микросхема защищена"},
    {msg::kUnknownDevice, "Unknown device",
     "Неизвестная микросхема"},
    {msg::kProgrammingCancelled, "Programming cancelled",
     "Программирование отменено"},
    {msg::kErrorProgrammingFlash, "Error programming Flash",
     "Ошибка программирования Flash"},
    {msg::kReadingFlash, "Reading Flash",
     "Чтение Flash"},
    {msg::kFlashReadCancelled, "Flash read cancelled",
     "Чтение Flash отменено"},
    {msg::kErrorReadingFlash, "Error reading Flash",
     "Ошибка чтения Flash"},
    {msg::kFlashReadError, "Flash read: ERROR",
     "Чтение Flash: ОШИБКА"},
    {msg::kFlashReadOk, "Flash read: OK",
     "Чтение Flash: OK"},
    {msg::kVerifyingFlash, "Verifying Flash",
     "Проверка Flash"},
    {msg::kNoFlashFileSelected, "No Flash file selected",
     "Не выбран файл Flash"},
    {msg::kFlashVerifyCancelled, "Flash verification cancelled",
     "Проверка Flash отменена"},
    {msg::kConnectionErrorVerifyingFlash, "Connection error while verifying Flash",
     "Ошибка соединения при проверке Flash"},
    {msg::kEepromProgramCancelled, "Eeprom program cancelled",
     "Программирование Eeprom отменено"},
    {msg::kErrorProgrammingEeprom, "Error programming Eeprom",
     "Ошибка программирования Eeprom"},
    {msg::kReadingEeprom, "Reading Eeprom",
     "Чтение Eeprom"},
    {msg::kEepromReadCancelled, "Read Eeprom cancelled",
     "Чтение Eeprom отменено"},
    {msg::kErrorReadingEeprom, "Error reading Eeprom",
     "Ошибка чтения Eeprom"},
    {msg::kEepromReadOk, "Read Eeprom: OK",
     "Чтение Eeprom: OK"},
    {msg::kVerifyingEeprom, "Verifying Eeprom",
     "Проверка Eeprom"},
    {msg::kNoEepromFileSelected, "No Eeprom file selected",
     "Не выбран файл Eeprom"},
    {msg::kNoEepromOnChipToVerify, "This device doesn't have Eeprom on-chip",
     "Выбранная микросхема не имеет Eeprom на кристалле"},
    {msg::kEepromVerifyCancelled, "Eeprom verification cancelled",
     "Проверка Eeprom отменена"},
    {msg::kConnectionErrorVerifyingEeprom, "Connection error while verifying Eeprom",
     "Ошибка соединения при проверке Eeprom"},
    {msg::kConnectionErrorReadingSignature, "Connection error while reading signature",
     "Ошибка соединения при чтении сигнатуры"},
    {msg::kOperationCancelled, "Operation cancelled",
     "Операция отменена"},
    {msg::kVerifyingSignature, "Verifying signature",
     "Проверка сигнатуры"},
    {msg::kErrorProgrammingLockFuse, "Error programming lock/fuse bits",
     "Ошибка программирования lock/fuse битов"},
    {msg::kLockFuseProgrammed, "Lock/fuse bits programmed",
     "Lock/fuse биты запрограммированы"},
    {msg::kReadingSignature, "Reading signature",
     "Чтение сигнатуры"},
    {msg::kDeviceIsLocked, "Device is locked",
     "Микросхема защищена"},
    {msg::kReadSignatureCaption, "Read signature",
     "Чтение сигнатуры"},
    {msg::kResetDevice, "Reset device",
     "Сброс микросхемы"},
    {msg::kCheckingDevice, "Checking device",
     "Проверка микросхемы"},
    {msg::kBlankCheckNotEmpty, "Blank check: Flash is not empty",
     "Проверка на чистоту: Flash не пуста"},
    {msg::kBlankCheckCancelled, "Blank check cancelled",
     "Проверка на чистоту отменена"},
    {msg::kErrorCheckingFlash, "Error checking Flash",
     "Ошибка проверки Flash"},
    {msg::kBlankCheckError, "Blank check: Error",
     "Проверка на чистоту: Ошибка"},
    {msg::kBlankCheckBlank, "Blank check: Flash is blank",
     "Проверка на чистоту: Flash пуста"},
    {msg::kErrorReadingSignatureSpare, "Error reading signature",
     "Ошибка чтения сигнатуры"},
    {msg::kAutoprogramRunning, "Autoprogram...",
     "Автопрограммирование..."},
    {msg::kAutoprogramErrorErasing, "Autoprogram: ERROR erasing device",
     "Автопрограммирование: ОШИБКА стирания микросхемы"},
    {msg::kAutoprogramErrorNotEmpty, "Autoprogram: ERROR Flash is not empty",
     "Автопрограммирование: ОШИБКА - Flash не пуста"},
    {msg::kAutoprogramErrorChecking, "Autoprogram: ERROR checking device",
     "Автопрограммирование: ОШИБКА проверки микросхемы"},
    {msg::kAutoprogramErrorReloadingFlash, "Autoprogram: ERROR reloading Flash",
     "Автопрограммирование: ОШИБКА перезагрузки Flash"},
    {msg::kAutoprogramErrorProgrammingFlash, "Autoprogram: ERROR programming Flash",
     "Автопрограммирование: ОШИБКА программирования Flash"},
    {msg::kAutoprogramErrorVerifyingFlash, "Autoprogram: ERROR verifying Flash",
     "Автопрограммирование: ОШИБКА проверки Flash"},
    {msg::kAutoprogramErrorReloadingEeprom, "Autoprogram: ERROR reloading Eeprom",
     "Автопрограммирование: ОШИБКА перезагрузки Eeprom"},
    {msg::kAutoprogramErrorProgrammingEeprom, "Autoprogram: ERROR programming Eeprom",
     "Автопрограммирование: ОШИБКА программирования Eeprom"},
    {msg::kAutoprogramErrorVerifyingEeprom, "Autoprogram: ERROR verifying Eeprom",
     "Автопрограммирование: ОШИБКА проверки Eeprom"},
    {msg::kLockBitsRunning, "Lock bits...",
     "Биты защиты..."},
    {msg::kErrorProgrammingLockBits, "Error programming lock bits",
     "Ошибка программирования битов защиты"},
    {msg::kNoAutoprogramActions, "No actions in autoprogram",
     "Не задано ни одного действия автопрограммирования"},
    {msg::kSearchingForProgrammer, "Searching for programmer...",
     "Поиск программатора..."},
    {msg::kSearching, "Searching...",
     "Поиск..."},
    {msg::kSearchingOnPort, "Searching for programmer on COM%d",
     "Поиск программатора на COM%d"},
    {msg::kPortEllipsis, "COM%d...",
     "COM%d..."},
    {msg::kUnknownVersionSpare, "Unknown version",
     "Неизвестная версия"},
    {msg::kProgrammerNotFound, "Programmer was not found",
     "Программатор не найден"},
    {msg::kErrorReadingCalibration, "Error reading calibration bytes",
     "Ошибка чтения калибровочных байтов"},
    {msg::kReadingCalibration, "Reading calibration bytes...",
     "Чтение калибровочных байтов..."},
    {msg::kRestartingDevice, "Restarting device...",
     "Перезапуск микросхемы..."},
    {msg::kDeviceRestarted, "Device restarted",
     "Микросхема перезапущена"},
    {msg::kCannotReadFile, "Cannot read file '%s'",
     "Невозможно прочитать файл '%s'"},
    {msg::kReadCaption, "Read",
     "Чтение"},
    {msg::kBlankCheckCaption, "Blank check",
     "Проверка на чистоту"},
    {msg::kCheckingFlash, "Checking Flash",
     "Проверка Flash"},
    {msg::kVerifyCaption, "Verify",
     "Проверка"},
    {msg::kVerifyingEepromLine, "Verifying Eeprom",
     "Проверка Eeprom"},
    {msg::kNoBoard, "No board",
     "Нет платы"},
    {msg::kPercentCompleted, "%d%% completed",
     "%d%% завершено"},
    {msg::kProgramFuseCodes, "Program fuse codes:\n0x%02X 0x%02X 0x%02X 0x%02X\n0x%02X 0x%02X 0x%02X 0x%02X",
     "Программировать fuse коды:\n0x%02X 0x%02X 0x%02X 0x%02X\n0x%02X 0x%02X 0x%02X 0x%02X"},
    {msg::kFusesLockedQuestion, "Warning: fuse bits may not be modified while the lock bits are programmed. Continue?",
     "Внимание: fuse биты нельзя изменить, пока запрограммированы биты защиты. Продолжить?"},
    {msg::kFileOverlapQuestion, "Warning: file will overlap exsisting and this operation may lost some data. Continue?",
     "Внимание: файл перекроет существующие данные, и часть данных может быть потеряна. Продолжить?"},
    {msg::kUnrecognizedLockBits, "Warning: unrecognized combination of lock bits while reading. Assumed not locked.",
     "Внимание: при чтении получена нераспознанная комбинация битов защиты. Считается, что защита не установлена."},
    {msg::kLockFuseVerifyOk, "Lock&Fuse bits verify: OK",
     "Проверка Lock&Fuse битов: OK"},
    {msg::kLockFuseVerifyFailed, "Lock&Fuse bits verify: Failed\n",
     "Проверка Lock&Fuse битов: Ошибка\n"},
    {msg::kVerifyLockModeLine, " - lock mode should be '%s', is '%s'\n",
     " - режим защиты должен быть '%s', на самом деле '%s'\n"},
    // A programmed bit reads 0 (as the Lock/Fuse dialog says), so a bit that
    // should be programmed should be 0.
    {msg::kVerifyShouldBeProgrammedLine, " - %s should be programmed, is unprogrammed\n",
     " - %s должен быть 0, на самом деле 1\n"},
    {msg::kVerifyShouldBeUnprogrammedLine, " - %s should be unprogrammed, is programmed\n",
     " - %s должен быть 1, на самом деле 0\n"},
    {msg::kErrorDuringPolling, "Error during polling",
     "Ошибка при опросе (polling)"},
    {msg::kSelectProperChipFirst, "Select the proper chip first. Programming improper fuse bits may damage the chip or make it stop responding to ISP SPI programmers. ",
     "Сначала выберите правильную микросхему. Программирование неподходящих fuse битов может повредить микросхему или сделать её недоступной для ISP SPI программаторов. "},
    {msg::kSyncInternalError, "Internal error while synchronizing with programmer",
     "Внутренняя ошибка при синхронизации с программатором"},
    {msg::kNoProgrammerProgram, "No programmer program loaded or program was not loaded correctly.\nUpdate the firmware version and try again.",
     "Прошивка программатора не загружена или загружена некорректно.\nОбновите версию прошивки и повторите попытку."},
    {msg::kUpdateCaption, "Update",
     "Обновление"},
    {msg::kUpdatingFirmware, "Updating firmware version",
     "Обновление версии прошивки"},
    {msg::kCannotOpenPort, "Connection error: cannot open COM port. Check for other applications using it.",
     "Ошибка соединения: невозможно открыть COM порт. Проверьте, не используют ли его другие приложения."},
    {msg::kVersionConflictUpdate, "Version conflict. You need to update firmware version.",
     "Конфликт версий. Необходимо обновить версию прошивки."},
    {msg::kVersionConflictUseUpdateCommand, "Version conflict. Update firmware version with '\\Advanced\\Update firmware version...' command.",
     "Конфликт версий. Обновите версию прошивки командой '\\Дополнительно\\Обновить версию прошивки...'."},
    {msg::kVersionUpdated, "Version successfully updated",
     "Версия успешно обновлена"},
    {msg::kErrorUpdatingVersion, "Error while version updating",
     "Ошибка при обновлении версии"},
    {msg::kUpdateFromVersionQuestion, "Current firmware version: %c%c%c %c.%c%c\nVersion for updating: %c%c%c %c.%c%c\nUpdate now?",
     "Текущая версия прошивки: %c%c%c %c.%c%c\nВерсия для обновления: %c%c%c %c.%c%c\nОбновить сейчас?"},
    {msg::kUpdateWithoutVersionQuestion, "NO current programmer firmware version.\nVersion for updating: %c%c%c %c.%c%c\nUpdate now?",
     "В программаторе НЕТ текущей версии прошивки.\nВерсия для обновления: %c%c%c %c.%c%c\nОбновить сейчас?"},
    {msg::kPausing, "Pausing...",
     "Пауза..."},
    {msg::kAt45SignatureFailedQuestion, "AT45 memory signature failed. Continue?",
     "Ошибка сигнатуры памяти AT45. Продолжить?"},
    {msg::kAt45Detected, "AT45 memory detected (%s)",
     "Обнаружена память AT45 (%s)"},
    {msg::kEraseTerminated, "Erase operation terminated",
     "Стирание прервано"},
    {msg::kEraseCaption, "Erase",
     "Стирание"},
    {msg::kAt45NotDetected, "AT45 memory not detected",
     "Память AT45 не обнаружена"},
    {msg::kAt45NotDetectedSignatureAs, "AT45 memory not detected (signature as %s)",
     "Память AT45 не обнаружена (сигнатура как у %s)"},
    {msg::kNotProgrammed, "Not programmed",
     "Не запрограммировано"},
    {msg::kAutoprogramOk, "AUTOPROGRAM: OK",
     "Автопрограммирование: ЗАВЕРШЕНО УСПЕШНО"},
    {msg::kAutoprogramError, "AUTOPROGRAM: Error",
     "Автопрограммирование: ОШИБКА"},
    {msg::kSave, "Save",
     "Сохранить"},
    {msg::kLockFuseBitsTitle, "Lock/Fuse Bits",
     "Lock/Fuse биты"},
    {msg::kLockFuseSettingsTitle, "Lock/Fuse Bits Settings for Auto-Program",
     "Настройки Lock/Fuse битов для автопрограммирования"},
    {msg::kPowerCycleForBootloader, "Please detach and then attach power to the programmer, then ensure, that \"Bootloader\" is displayed as version number.",
     "Отключите и снова подключите питание программатора, затем убедитесь, что в качестве номера версии отображается \"Bootloader\"."},
    {msg::kNotReadyToUpdate, "Programmer is not ready to update firmware version. Please switch power off and then on.",
     "Программатор не готов к обновлению версии прошивки. Выключите и снова включите питание."},
    {msg::kNoFirmware, "Programmer has no firmware and should be updated. Use \"Update firmware version\" command from \"Advanced\" menu.",
     "В программаторе нет прошивки, её необходимо обновить. Воспользуйтесь командой \"Обновить версию прошивки\" из меню \"Дополнительно\"."},
    {msg::kUpdateFailed, "Update firmware version failed.",
     "Не удалось обновить версию прошивки."},
    {msg::kCannotFindHelpFile, "Cannot find help file \"%s\".",
     "Не найден файл справки \"%s\"."},
    {msg::kSerialNextShown, "Next No. %s (%s 0x%X)", "Следующий № %s (%s 0x%X)"},
    {msg::kSerialSetPrompt, "Serial number the next device gets (%s at 0x%X; highest given so far: %s):",
     "Серийный номер следующего устройства (%s по адресу 0x%X; наибольший выданный: %s):"},
    {msg::kSerialWouldRepeat,
     "Serial number %s is not above %s, the highest already given to a device: devices would get the same "
     "numbers again.\nSet it anyway?",
     "Серийный номер %s не больше %s, наибольшего уже выданного устройству: номера устройств повторятся.\n"
     "Всё равно установить?"},
    {msg::kSerialNoCounter,
     "The project counts no serial numbers: turn on Inc for a memory with an image and save the project first.",
     "Проект не нумерует устройства: сначала включите Inc для памяти с образом и сохраните проект."},
    {msg::kSerialNotANumber, "\"%s\" is not a serial number from 0 to %s",
     "\"%s\" - не серийный номер от 0 до %s"},
    {msg::kSerialSet, "The next device gets serial number %s", "Следующее устройство получит серийный номер %s"},
    {msg::kSerialNoneUsed, "none", "нет"},
    {msg::kSerialCaption, "Serial Number", "Серийный номер"},
    {msg::kPortsFoundTitle, "Serial devices on this computer:", "Последовательные порты компьютера:"},
    {msg::kPortAssign, "Use for the checked COM", "Назначить выбранному COM"},
    {msg::kPortsNoneFound, "(none found)", "(не найдено)"},
    {msg::kPortKindSerial, "serial port", "последовательный порт"},
    {msg::kPortKindPseudoTerminal, "pseudo-terminal", "псевдотерминал"},
    {msg::kPortNotSerialDevice, "'%s' is not a serial device.", "'%s' — не последовательное устройство."},
    {msg::kPortNoFreeNumber, "No COM port number is free for this device.",
     "Свободных номеров COM-портов не осталось."},
    {msg::kPortEnterNumberOrPath,
     "Enter a COM port number (1 or more) or the path of a serial device, such as /dev/ttyUSB0.",
     "Введите номер COM-порта (1 и больше) или путь к последовательному устройству, например /dev/ttyUSB0."},
    {msg::kLockFuseByteValues, "Byte values (pressed button = 0):", "Значения байтов (нажатая кнопка = 0):"},
    {msg::kSetPowerOfTwoBit, "Set \"power of 2\" bit", "Установить бит \"степень 2\""},
    {msg::kSaveChangesQuestion, "Save changes to '%s'?", "Сохранить изменения в '%s'?"},
    {msg::kFlashHoldsChipBytesQuestion,
     "The Flash image holds bytes read from the chip, not the contents of '%s'.\nWrite them over that "
     "file?\n(No: save them under another name.)",
     "Образ Flash содержит байты, прочитанные из микросхемы, а не содержимое '%s'.\nЗаписать их поверх "
     "этого файла?\n(Нет: сохранить под другим именем.)"},
    {msg::kEepromHoldsChipBytesQuestion,
     "The Eeprom image holds bytes read from the chip, not the contents of '%s'.\nWrite them over that "
     "file?\n(No: save them under another name.)",
     "Образ Eeprom содержит байты, прочитанные из микросхемы, а не содержимое '%s'.\nЗаписать их поверх "
     "этого файла?\n(Нет: сохранить под другим именем.)"},
    {msg::kByteTooltip, "Address 0x%05X: 0x%02X (%d), %s", "Адрес 0x%05X: 0x%02X (%d), %s"},
    {msg::kByteInWork, "in work", "в работе"},
    {msg::kByteMarkLoaded, "loaded", "загружен"},
    {msg::kByteMarkSaved, "saved", "сохранён"},
    {msg::kByteMarkProgrammed, "programmed", "запрограммирован"},
    {msg::kByteMarkVerified, "verified", "проверен"},
    {msg::kByteMarkRead, "read", "прочитан"},
    {msg::kByteMarkUnread, "unread", "не прочитан"},
    {msg::kByteMarkEdited, "edited", "изменён"},
};

// ---------------------------------------------------------------------------
// The dialog table: one record per translated dialog, entries in order. An
// empty text blanks its control.
constexpr ControlText kDialog138[] = {
    {ctlid::kProjectPollingCaption, "Enable data polling", "Включить polling"},
    {ctlid::kProjectCheckSignatureCaption, "Auto check signature\nbefore each operation", "Проверять сигнатуру\nnеред каждой операцией"},
    {ctlid::kProjectNoSynchronizationCaption, "Disable Synchronization", "Отменить синхронизацию"},
    {ctlid::kProjectAutoErase, "Erase Chip", "Стереть"},
    {ctlid::kProjectAutoBlankCheck, "Blank Check", "Проверить"},
    {ctlid::kProjectFlashReload, "Reload", "Перезагр,"},
    {ctlid::kProjectFlashProgram, "Program", "Запрогр."},
    {ctlid::kProjectFlashVerify, "Verify", "Проверить"},
    {ctlid::kProjectEepromReload, "Reload", "Перезагр."},
    {ctlid::kProjectEepromProgram, "Program", "Запрогр."},
    {ctlid::kProjectEepromVerify, "Verify", "Проверить"},
    {ctlid::kProjectSckGroup, "SCK Settings", "Настройка SCK"},
    {ctlid::kProjectProgrammingGroup, "Programming Settings", "Настройки программирования"},
    {ctlid::kProjectAutoGroup, "Autoprogram Settings", "Настройки автопрограммирования"},
    {ctlid::kProjectAutoGeneralGroup, "General", "Основные"},
    {ctlid::kProjectAutoFlashGroup, "Flash", "Flash"},
    {ctlid::kProjectAutoEepromGroup, "Eeprom", "Eeprom"},
    {ctlid::kCancel, "&Cancel", "Отмена"},
    {ctlid::kProjectIncrementGroup, "Autoincrement", "Автоинкремент"},
    {ctlid::kProjectStrobeGroup, "Reset strobe length", "Длина импульса сброса"},
    {ctlid::kProjectLockFuseGroup, "Lock and Fuse Bits", "Биты защиты и Fuse-биты"},
    {ctlid::kProjectProgramFuses, "Autoprogram", "Автопрограммировать"},
    {ctlid::kProjectProgramFusesFirst, "Fuses first operation", "Fuses первой операцией"},
    {ctlid::kProjectConfigure, "Configure...", "Настроить..."},
    {ctlid::kProjectDeviceLabel, "Device:", "Микросхема:"},
    {ctlid::kProjectDelaysGroup, "Delays overriring", "Переопределение времен задержек"},
    {ctlid::kProjectDelayByteFlash, "Flash BYTE", "Flash, байт"},
    {ctlid::kProjectDelayPageFlash, "Flash PAGE", "Flash, страница"},
    {ctlid::kProjectDelayByteEeprom, "Eeprom BYTE", "Eeprom, байт"},
    {ctlid::kProjectDelayPageEeprom, "Eeprom PAGE", "Eeprom, страница"},
};

// Labels for dialog 130, titled Programmer Settings in the dialog table: the port and baud-rate
// groups, the two speed choices, the USB option and Cancel. Each record in kDialogs points at one
// of these arrays, and the array's own order is the order in which TranslateDialog sets the
// controls.
constexpr ControlText kDialog130[] = {
    {ctlid::kBoardPortGroup, "Communication port", "Коммуникационный порт"},
    {ctlid::kBoardSpeedGroup, "Baud rate", "Скорость обмена"},
    {ctlid::kBoardLowSpeed, "Low speed", "Низкая скорость"},
    {ctlid::kBoardStandardSpeed, "Standard speed", "Стандартная скорость"},
    {ctlid::kBoardUsb, "USB interface", "Интерфейс USB"},
    {ctlid::kCancel, "Cancel", "Отмена"},
};

// Labels for the About dialog, record 132. The two spare lines carry empty texts in both columns,
// so translating this dialog sets those controls to empty text rather than leaving them as they
// were.
constexpr ControlText kDialog132[] = {
    {ctlid::kAboutTitle, "In-System Programmer", "Внутрисхемный программатор Volmar"},
    {ctlid::kAboutVersion, "Version 11.34, August 2008", "Версия 11.34, Август 2008"},
    {ctlid::kAboutSystems, "For Windows XP/2000", "Для Windows XP/2000"},
    // Publisher lines: the name and where to find the program.
    {ctlid::kAboutPublisherName, "Volmar developers", "Разработчики Volmar"},
    {ctlid::kAboutDistribution, "Distributed with its source code", "Распространяется вместе с исходным кодом"},
    {ctlid::kAboutSpareLine1, "", ""},
    {ctlid::kAboutSpareLine2, "", ""},
    {ctlid::kAboutLastVersion, "Last version:", "Последняя версия:"},
};

// Language dialog, record 148. The two choice labels are identical in both columns, each naming
// the language in English and in Russian, so the choices read the same whichever language is
// active; only the group box and Cancel change.
constexpr ControlText kDialog148[] = {
    {ctlid::kCancel, "Cancel", "Отмена"},
    {ctlid::kLanguageGroup, "Language", "Язык"},
    {ctlid::kLanguageEnglish, "English/Английский", "English/Английский"},
    {ctlid::kLanguageRussian, "Russian/Русский", "Russian/Русский"},
};

// Main window, record 102, whose titles are empty. Apart from the device group box, every entry is
// keyed by a menu command id rather than a control id; TranslateDialog passes these ids to
// HasControl and SetControlText like any other, so only controls carrying one of those ids get the
// label. When this id equals kDialogMain, translating it also translates the menu.
constexpr ControlText kDialog102[] = {
    {ctlid::kMainDeviceGroup, "Device", "Микросхема"},  // the group box of the device column
    {cmdid::kFlashProgram, "Program Flash", "Программир. Flash"},
    {cmdid::kFlashRead, "Read Flash", "Чтение Flash"},
    {cmdid::kFlashVerify, "Verify Flash", "Проверка Flash"},
    {cmdid::kEepromProgram, "Program Eeprom", "Программир. Eeprom"},
    {cmdid::kEepromRead, "Read Eeprom", "Чтение Eeprom"},
    {cmdid::kEepromVerify, "Verify Eeprom", "Проверка Eeprom"},
    {cmdid::kProjectAutoProgram, "Autoprogram", "Автопрограммирование"},
    {cmdid::kDeviceReadSignature, "Read signature", "Чтение сигнатуры"},
    {cmdid::kDeviceChipErase, "Chip erase", "Стирание микросхемы"},
    {cmdid::kAdvancedBlankCheck, "Blank check", "Проверка на чистоту"},
};

// Record 129 translates a single control, Cancel; with its empty titles the window title is set to
// an empty string as well.
constexpr ControlText kDialog129[] = {
    {ctlid::kCancel, "Cancel", "Отмена"},
};

// Lock/fuse dialog, record 140: the three group boxes, the four action buttons, the two ways to
// close, and the note on what a pressed bit button means; the Russian note also states that a
// programmed bit reads 0.
constexpr ControlText kDialog140[] = {
    {ctlid::kLockFuseLockGroup, "Lock Bits", "Биты защиты"},
    {ctlid::kLockFuseFuseGroup, "Fuse Bits", "Fuse биты"},
    {ctlid::kLockFuseBootLockGroup, "Boot Lock Bits", "Boot Lock биты"},
    {ctlid::kLockFuseProgram, "Program", "Программировать"},
    {ctlid::kLockFuseRead, "Read", "Прочитать"},
    {ctlid::kLockFuseVerify, "Verify", "Проверить"},
    {ctlid::kLockFuseChipErase, "Chip Erase", "Стереть микросхему"},
    {ctlid::kLockFuseCloseWithoutSaving, "Close without saving", "Выйти без сохранения"},
    {ctlid::kLockFuseCloseAndSave, "Close and save settings", "Сохранить и выйти"},
    {ctlid::kLockFusePressedNote, "A button is pressed if the fuse bit is programmed", "Нажатая кнопка обозначает, что fuse бит запрограммирован (0)"},
};

// Load Address dialog, record 149: the address label and the choice between decimal and
// hexadecimal.
constexpr ControlText kDialog149[] = {
    {ctlid::kCancel, "Cancel", "Отмена"},
    {ctlid::kLoadAddressLabel, "Address", "Адрес"},
    {ctlid::kLoadAddressDecimal, "Decimal", "Десятичный"},
    {ctlid::kLoadAddressHexadecimal, "Hexadecimal", "Шестнадцатиричный"},
};

// Self-program dialog, record 150. Both dash controls appear twice, first with an empty text and
// later with "-". TranslateDialog applies entries in order, so the later "-" is what stays on each
// control; DialogTextsOf keeps one pair per control at the position of its first appearance,
// holding the later text. The Update label goes on the OK control.
constexpr ControlText kDialog150[] = {
    {ctlid::kSelfProgramGroup, "Settings", "Настройки"},
    {ctlid::kSelfProgramCurrentLabel, "Current version", "Текущая версия"},
    {ctlid::kSelfProgramNewLabel, "New firmware version", "Новая версия прошивки"},
    {ctlid::kSelfProgramCurrentDash, "", ""},
    {ctlid::kSelfProgramNewDash, "", ""},
    {ctlid::kSelfProgramNormalSpeed, "Program at normal speed", "Стандартная скорость"},
    {ctlid::kSelfProgramReducedSpeed, "Program at reduced speed", "Замедленная скорость"},
    {ctlid::kSelfProgramCurrentDash, "-", "-"},
    {ctlid::kSelfProgramNewDash, "-", "-"},
    {ctlid::kOk, "Update", "Обновить"},
    {ctlid::kCancel, "Cancel", "Отмена"},
};

// One record per translated dialog: id, English and Russian title, and its entries. FindDialog
// returns the first record whose id matches, so an id must appear only once for its record to be
// reachable. Records 102, 129 and 140 have empty titles, and TranslateDialog still calls SetTitle
// with that empty string.
constexpr DialogRecord kDialogs[] = {
    {138, "Project Settings", "Настройки проекта", kDialog138},
    {130, "Programmer Settings", "Настройки программатора", kDialog130},
    {132, "About", "О программе", kDialog132},
    {148, "Language", "Язык", kDialog148},
    {102, "", "", kDialog102},
    {129, "", "", kDialog129},
    {140, "", "", kDialog140},
    {149, "Load Address", "Загрузить по адресу", kDialog149},
    {150, "Self-Program Settings", "Настройки обновления версии", kDialog150},
};

// ---------------------------------------------------------------------------
// The menu table: commands by id, top-level menus by position (0 or below).
constexpr MenuRow kMenu[] = {
    {0, "&Project", "Проект"},
    {cmdid::kProjectNew, "&New", "Новый"},
    {cmdid::kProjectOpen, "&Open...", "Открыть..."},
    {cmdid::kProjectReload, "&Reload", "Перезагрузить"},
    {cmdid::kProjectSave, "&Save", "Сохранить"},
    {cmdid::kProjectSaveAs, "Save &As...", "Сохранить как..."},
    {cmdid::kProjectClose, "&Close", "Закрыть"},
    {cmdid::kProjectAutoProgram, "Auto-&Program", "Автопрограммирование"},
    {cmdid::kProjectRecent, "Recent Projects", "Проекты"},
    {cmdid::kProjectExit, "&Exit", "Выход"},
    {cmdid::kFlashLoad, "&Load...", "Открыть..."},
    {cmdid::kFlashLoadAt, "Load A&t...", "Открыть по адресу..."},
    {cmdid::kFlashReload, "&Reload...", "Перезагрузить"},
    {cmdid::kFlashSave, "Save", "Сохранить"},
    {cmdid::kFlashSaveAs, "Save &As...", "Сохранить как..."},
    {cmdid::kFlashClose, "Close", "Закрыть"},
    {cmdid::kFlashProgram, "&Program", "Программировать"},
    {cmdid::kFlashVerify, "&Verify", "Проверить"},
    {cmdid::kFlashRead, "&Read", "Прочитать"},
    {cmdid::kEepromLoad, "&Load...", "Открыть..."},
    {cmdid::kEepromLoadAt, "Load &At...", "Открыть по адресу..."},
    {cmdid::kEepromReload, "&Reload...", "Перезагрузить"},
    {cmdid::kEepromSave, "Save", "Сохранить"},
    {cmdid::kEepromSaveAs, "Save &As...", "Сохранить как..."},
    {cmdid::kEepromClose, "Close", "Закрыть"},
    {cmdid::kEepromProgram, "&Program", "Программировать"},
    {cmdid::kEepromVerify, "&Verify", "Проверить"},
    {cmdid::kEepromRead, "&Read", "Прочитать"},
    {-3, "&Settings", "Настройки"},
    {cmdid::kSettingsProject, "&Project Settings...", "Настройки проекта..."},
    {cmdid::kSettingsLockFuse, "&Lock&&Fuse Bits...", "Lock/Fuse биты..."},
    {cmdid::kSettingsBoard, "&Board Settings...", "Настройки платы..."},
    {cmdid::kSettingsLanguage, "Select &Language...", "Язык/Language..."},
    {-4, "&Advanced", "Дополнительно"},
    {cmdid::kAdvancedBlankCheck, "&Empty Check...", "Проверка на чистоту..."},
    {cmdid::kAdvancedReadSignature, "&Read Signature...", "Чтение сигнатуры..."},
    {cmdid::kAdvancedReadCalibration, "Read &Calibration Bytes...", "Чтение калибровочных байтов..."},
    {cmdid::kAdvancedProgrammerInfo, "&Volmar Programmer Info...", "Информация о программаторе..."},
    {cmdid::kAdvancedUpdateFirmware, "&Update firmware version...", "Обновить версию прошивки..."},
    {-5, "&Help", "Помощь"},
    {cmdid::kHelpContents, "&Help", "Помощь"},
    {cmdid::kHelpAbout, "&About", "О программе..."},
    // The production line's own items.
    {cmdid::kSettingsSerialNumber, "&Serial Number...", "Серийный номер..."},
};

// The active language, stored as the int value of Language; std::atomic lets one thread set it
// while another reads it without a data race. It starts as English, so every call that takes no
// language gives English until SetLanguage runs.
std::atomic<int> g_language{static_cast<int>(Language::English)};

// Picks one of a row's two columns; every table here stores its texts as such a pair, and each
// language choice in this file goes through this function.
const char* Column(const char* english, const char* russian, Language language) {
  // Any value other than Language::Russian, including one cast from an unexpected int, gives the
  // English text.
  return language == Language::Russian ? russian : english;
}

// Appends one printf conversion whose directive was built here from a known
// set of flags and conversions, so the format always matches the value.
template <typename T>
void AppendPrintf(std::string& out, const std::string& directive, T value) {
  // Measuring call: with a null buffer and size 0, snprintf writes nothing and returns the length
  // the output would have, without the terminating NUL.
  const int needed = std::snprintf(nullptr, 0, directive.c_str(), value);
  // A negative result is an encoding error and zero means nothing to add, such as an empty text
  // through "%s"; either way out is left unchanged.
  if (needed <= 0) return;
  // Example: out holds "ab" and the value prints as "042", so needed is 3, at is 2, the string
  // grows to 6 bytes, "042" plus NUL lands at offsets 2 to 5, and the final resize leaves "ab042".
  const size_t at = out.size();
  // One byte more than the text because snprintf always ends its output with a NUL inside the size
  // it is given; without it the last printed character would be cut off.
  out.resize(at + static_cast<size_t>(needed) + 1);
  std::snprintf(out.data() + at, static_cast<size_t>(needed) + 1, directive.c_str(), value);
  // Drops the NUL written by snprintf; std::string keeps its own terminator, so the extra byte
  // must not stay part of the contents.
  out.resize(at + static_cast<size_t>(needed));
}

}  // namespace

// Only stores the value; windows already translated keep their texts until TranslateDialog or
// TranslateMenu runs again.
void SetLanguage(Language language) { g_language.store(static_cast<int>(language)); }

// Casts the stored int back; only values stored by SetLanguage or the English default are ever
// held.
Language CurrentLanguage() { return static_cast<Language>(g_language.load()); }

// The whole message table in its own order, which is not sorted by key.
std::span<const MessageRow> Messages() { return kMessages; }

// Linear scan over the message table, so each lookup costs time in proportion to the table's
// length. If a key appeared in two rows, the first one wins; an unknown key gives nullptr.
const MessageRow* FindMessage(int key) {
  for (const MessageRow& row : kMessages) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

std::string Text(int key, Language language) {
  const MessageRow* row = FindMessage(key);
  // A missing key yields kNotTranslated rather than an empty string or an error, so callers always
  // get something to show or to pass to FormatText.
  if (row == nullptr) return kNotTranslated;
  // The chosen column is a const char* into the constant table and is copied into the returned
  // string.
  return Column(row->english, row->russian, language);
}

// Uses the language at the moment of the call; a later SetLanguage does not change a string
// already returned.
std::string Text(int key) { return Text(key, CurrentLanguage()); }

// Fills a printf-style format from args, one argument per converting directive in left-to-right
// order. Each directive is parsed into flags, width and precision, then rebuilt here with a fixed
// length modifier and with the conversion chosen by the argument's kind, so a text given to %d
// still prints as text and no argument is read with the wrong type. Directives that cannot be
// filled are copied as written instead of failing.
std::string FormatText(std::string_view format, std::span<const TextArg> args) {
  std::string out;
  // Reserves the format's length plus some spare, since most conversions add only a few
  // characters; this only avoids early reallocation and has no effect on the result.
  out.reserve(format.size() + 16);
  // Counts arguments already consumed; only directives that actually print a value advance it.
  size_t next = 0;  // next argument
  size_t i = 0;
  // Literal characters are copied one at a time; only a '%' starts directive parsing.
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    // %[flags][width][.precision][length]conversion
    size_t j = i + 1;
    // flags collects characters from "-+ #0"; size collects the width digits, and then a '.' with
    // the precision digits, so "%5.3s" gives an empty flags and size "5.3".
    std::string flags, size;
    while (j < format.size() && std::string_view("-+ #0").find(format[j]) != std::string_view::npos) flags += format[j++];
    while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) size += format[j++];
    // The precision is kept inside size so it reaches the rebuilt directive unchanged, where for a
    // text it limits how many characters print.
    if (j < format.size() && format[j] == '.') {
      size += format[j++];
      while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) size += format[j++];
    }
    while (j < format.size() && std::string_view("hlLqjzt").find(format[j]) != std::string_view::npos) ++j;
    // A directive that runs off the end of the format, such as a trailing "%" or "%-5", is copied
    // from its '%' onward and ends the loop; no argument is consumed.
    if (j >= format.size()) {  // a '%' at the end stays as written
      out.append(format.substr(i));
      break;
    }
    // The length modifiers skipped above are dropped here: written keeps them for verbatim
    // copying, while the rebuilt directive supplies its own length.
    const char conversion = format[j];
    const std::string_view written = format.substr(i, j + 1 - i);
    i = j + 1;
    // "%%" prints one '%' and consumes no argument, so "%d%% completed" with 42 gives "42%
    // completed".
    if (conversion == '%') {
      out += '%';
      continue;
    }
    // An unsupported conversion such as 'f' or '*', or running out of arguments, copies the
    // directive verbatim without consuming an argument, so the next supported directive still gets
    // the next value in line.
    if (std::string_view("diuxXocs").find(conversion) == std::string_view::npos || next >= args.size()) {
      out.append(written);
      continue;
    }
    // Only the flags that mean something for the conversion actually printed
    // are passed on.
    auto directive = [&](std::string_view allowed, std::string_view tail) {
      std::string d = "%";
      for (char f : flags) {
        if (allowed.find(f) != std::string_view::npos) d += f;
      }
      return d + size + std::string(tail);
    };
    // The argument is taken only after the conversion is known to be supported, which keeps
    // arguments and directives paired one to one.
    const TextArg& arg = args[next++];
    // A text argument always prints with %s and keeps only the '-' flag, whatever the format asked
    // for: "%02X" given the text "AB" becomes "%2s" and prints "AB", and "%.3s" given "abcdef"
    // prints "abc".
    if (arg.IsText()) {
      AppendPrintf(out, directive("-", "s"), arg.AsText());  // a text prints as text whatever the directive
    } else if (conversion == 'd' || conversion == 'i' || conversion == 's') {
      AppendPrintf(out, directive("-+ 0", "lld"), arg.AsInteger());  // an integer given to %s prints in decimal
    } else if (conversion == 'c') {
      // %c prints one byte: the integer is cut to unsigned char first, so 321 prints as 'A' (321 -
      // 256 = 65). Only '-' is kept, since zero padding and signs mean nothing for a character.
      AppendPrintf(out, directive("-", "c"), static_cast<int>(static_cast<unsigned char>(arg.AsInteger())));
    } else {  // u x X o
      // Unsigned conversions keep '-', '#' and '0' and get an ll length before the original
      // letter: "%02X" with 10 becomes "%02llX" and prints "0A"; '+' and space are dropped because
      // they do not apply to unsigned output.
      AppendPrintf(out, directive("-#0", std::string("ll") + conversion), arg.AsUnsigned());
    }
  }
  // Unfilled or unsupported directives are already in out as written, so the result never shows
  // fewer characters than the format's literal text.
  return out;
}

// All dialog records in table order.
std::span<const DialogRecord> Dialogs() { return kDialogs; }

// Linear scan; the first record with the id wins and an unknown id gives nullptr.
const DialogRecord* FindDialog(int dialog) {
  for (const DialogRecord& record : kDialogs) {
    if (record.dialog == dialog) return &record;
  }
  return nullptr;
}

// Builds, without a window, the title and control texts a dialog would get in the given language,
// or nullopt for an unknown id. controls holds one pair per distinct control id in order of first
// appearance; a repeated id overwrites the text of its earlier pair, matching the end state that
// TranslateDialog leaves on a window.
std::optional<DialogTexts> DialogTextsOf(int dialog, Language language) {
  const DialogRecord* record = FindDialog(dialog);
  if (record == nullptr) return std::nullopt;
  DialogTexts texts;
  texts.title = Column(record->englishTitle, record->russianTitle, language);
  // Unlike TranslateDialog, every entry is kept here, since there is no window to ask whether the
  // control exists.
  for (const ControlText& entry : record->entries) {
    std::string text = Column(entry.english, entry.russian, language);
    bool replaced = false;
    // Searches the pairs built so far for the same control; at most one pair per id exists, so the
    // search stops at the first hit.
    for (auto& [control, current] : texts.controls) {
      if (control == entry.control) {
        current = text;
        replaced = true;
        break;
      }
    }
    // A control seen for the first time is appended, which fixes its place in the result.
    if (!replaced) texts.controls.emplace_back(entry.control, std::move(text));
  }
  return texts;
}

// The whole menu table in its own order, mixing position rows (item 0 or below) and command rows
// (item above 0).
std::span<const MenuRow> MenuRows() { return kMenu; }

// Label for one menu command in the given language, or nullopt. Ids of zero or below are rejected
// first because rows with such items stand for top-level menus, which TopMenuText serves;
// otherwise the first row whose item equals the command wins.
std::optional<std::string> MenuCommandText(int command, Language language) {
  if (command <= 0) return std::nullopt;
  for (const MenuRow& row : kMenu) {
    if (row.item == command) return std::string(Column(row.english, row.russian, language));
  }
  return std::nullopt;
}

// Label for the top-level menu at a position. A row is a position row when its item is 0 or below,
// and its position is -item: position 0 matches the "&Project" row with item 0, and position 3
// matches the row with item -3, "&Settings". Negative positions return nullopt at once, as does a
// position with no row.
std::optional<std::string> TopMenuText(int position, Language language) {
  if (position < 0) return std::nullopt;
  for (const MenuRow& row : kMenu) {
    if (row.item <= 0 && -row.item == position) return std::string(Column(row.english, row.russian, language));
  }
  return std::nullopt;
}

// Sets every menu label of the window to the current language and reports whether it could.
bool TranslateMenu(TranslatableWindow& window) {
  if (!window.HasMenu()) {
    // A window without a menu gets a fixed English error text, not one from the tables, and
    // nothing is changed.
    window.ShowError("Cannot translate menu.", "Error");
    return false;
  }
  // Read once so every row of this pass comes from the same column even if SetLanguage runs
  // meanwhile.
  const Language language = CurrentLanguage();
  // Rows are applied in table order; command rows go to SetMenuCommandText and position rows, item
  // 0 included, to SetTopMenuText at position -item.
  for (const MenuRow& row : kMenu) {
    const std::string text = Column(row.english, row.russian, language);
    if (row.item > 0) {
      window.SetMenuCommandText(row.item, text);
    } else {
      // The third argument is true only for the row whose position equals kHelpMenuPosition.
      window.SetTopMenuText(-row.item, text, -row.item == kHelpMenuPosition);
    }
  }
  // The menu is redrawn once, after all rows are set, rather than once per item.
  window.RedrawMenu();
  // True means every row was passed to the window; per-item calls report nothing back here.
  return true;
}

// Applies the current language to one window: the menu first for the main dialog, then the
// dialog's title and each control it has.
void TranslateDialog(TranslatableWindow& window, int dialog) {
  // TranslateMenu's result is ignored, so a window without a menu shows the menu error but still
  // gets its dialog texts below.
  if (dialog == kDialogMain) TranslateMenu(window);
  const DialogRecord* record = FindDialog(dialog);
  // An unknown dialog id leaves the window as it is, apart from the menu step above.
  if (record == nullptr) return;
  // Read once so the title and every control come from the same column.
  const Language language = CurrentLanguage();
  window.SetTitle(Column(record->englishTitle, record->russianTitle, language));
  for (const ControlText& entry : record->entries) {
    // Entries naming a control this window lacks are skipped rather than passed on.
    if (window.HasControl(entry.control)) {
      // Entries are applied in order, so when a control appears twice the later text is the one
      // left, as with the dash controls of record 150; an empty text sets the control to empty.
      window.SetControlText(entry.control, Column(entry.english, entry.russian, language));
    }
  }
}

}  // namespace volmar
