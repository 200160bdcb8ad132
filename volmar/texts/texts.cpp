#include "volmar/texts/texts.h"

#include <atomic>
#include <cctype>
#include <cstdio>

namespace volmar {
namespace {

// ---------------------------------------------------------------------------
// The message table. Keys are not sorted and not contiguous; the order is the
// table's own. Texts are printf formats; the Russian column keeps every
// directive of the English one, in the same order.
constexpr MessageRow kMessages[] = {
    {1001, "Warning: some of fuse bits you are going to program can make this device not programmable by serial programmers or not operating under some conditions:",
     "Внимание: некоторые из fuse битов, которые вы собираетесь запрограммировать, могут сделать микросхему недоступной для последовательных программаторов или неработоспособной в некоторых условиях:"},
    {1002, "\n  -  %s should be unprogrammed",
     "\n  -  %s должен быть не запрограммирован"},
    {1003, "\n  -  %s should be programmed",
     "\n  -  %s должен быть запрограммирован"},
    {1004, "\nContinue?",
     "\nПродолжить?"},
    {1165, "\nCKSELx: The clock selection fuses settings will allow the device to operate only with external clock source. Crystal resonator will not work.",
     "\nCKSELx: при такой установке fuse битов выбора тактирования микросхема сможет работать только от внешнего источника тактового сигнала. Кварцевый резонатор работать не будет."},
    {1005, "Warning",
     "Внимание"},
    {1006, "No",
     "Нет"},
    {1007, "LB1: Write protect",
     "LB1: Защита от записи"},
    {1008, "LB1+LB2: R&&W protect",
     "LB1+LB2: Защита от чтения и записи"},
    {1009, "LB1+LB2+LB3 (89S only)",
     "LB1+LB2+LB3 (только 89S)"},
    {1010, "No locking",
     "Без защиты"},
    {1011, "LB1",
     "LB1"},
    {1012, "LB1+LB2",
     "LB1+LB2"},
    {1013, "LB1+LB2+LB3",
     "LB1+LB2+LB3"},
    {1014, "Unused",
     "Не используется"},
    {1015, "Cannot save file",
     "Невозможно сохранить файл"},
    {1016, "In-System Programmer 11.34",
     "Внутрисхемный программатор 11.34"},
    {1017, "Would you like to save '%s' in Intel HEX format?",
     "Сохранить '%s' в формате Intel HEX?"},
    {1018, "Warning: Saving this file in Intel HEX will lose data above 64K. Would you still like to save it in Intel HEX?",
     "Внимание: при сохранении этого файла в формате Intel HEX данные выше 64K будут потеряны. Всё равно сохранить его в формате Intel HEX?"},
    {1019, "Not enough memory",
     "Недостаточно памяти"},
    {1020, "Error in HEX file",
     "Ошибка в HEX файле"},
    {1021, "If this file is in Intel HEX format, its control sum is invalid. Would you still like to load this file as HEX?",
     "Если этот файл в формате Intel HEX, то его контрольная сумма неверна. Всё равно загрузить этот файл как HEX?"},
    {1022, "Cannot read file '%s'",
     "Невозможно прочитать файл '%s'"},
    {1023, "Cannot load file",
     "Невозможно загрузить файл"},
    {1024, "Error reading project file '%s'",
     "Ошибка чтения файла проекта '%s'"},
    {1025, "Programmer Volmar",
     "Программатор Volmar"},
    {1026, "Warning: incorrect disconnection.",
     "Внимание: некорректное отключение."},
    {1027, "Connection error",
     "Ошибка соединения"},
    {1028, "Warning: only first %d bytes %s will be processed.",
     "Внимание: будут обработаны только первые %d байт %s."},
    {1029, "Unknown firmware version",
     "Неизвестная версия прошивки"},
    {1030, "Reading firmware version...",
     "Чтение версии прошивки..."},
    {1031, "Select COM port or click 'search board'",
     "Выберите COM порт или нажмите 'поиск платы'"},
    {1032, "No board specified",
     "Плата не указана"},
    {1033, "Error reading version",
     "Ошибка чтения версии"},
    {1034, "Unknown version",
     "Неизвестная версия"},
    {1035, "Error reading serial number",
     "Ошибка чтения серийного номера"},
    {1036, " (Serial number %02X %02X %02X %02X %02X)",
     " (Серийный номер %02X %02X %02X %02X %02X)"},
    {1037, "Connecting to COM%d... ",
     "Подключение к COM%d... "},
    {1038, "Version conflict.\nFW version: %c.%c%c\nRequired version %c.%c%c.\nUpdate version and try again.",
     "Конфликт версий.\nВерсия прошивки: %c.%c%c\nТребуемая версия %c.%c%c.\nОбновите версию и повторите попытку."},
    {1039, "Reset strobe... (%d ms)",
     "Импульс сброса... (%d мс)"},
    {1040, "Connection accepted",
     "Соединение установлено"},
    {1041, "Flash length: %d (0x%X) bytes, Checksum = 0x%04X",
     "Длина Flash - %d (0x%X) байт(а), контрольная сумма 0x%04X"},
    {1042, "Device erased, but signature not checked",
     "Микросхема стерта, но сигнатура не проверена"},
    {1043, "Chip erased; signature: %02X %02X %02X - %s",
     "Микросхема стерта; сигнатура: %02X %02X %02X - %s"},
    {1044, "Chip not erased - device is locked",
     "Микросхема не стерта - она защищена"},
    {1045, "Device is still locked",
     "Микросхема по-прежнему защищена"},
    {1046, "Device erased",
     "Микросхема стерта"},
    {1047, "Connection error while verifying signature",
     "Ошибка соединения при проверке сигнатуры"},
    {1048, "Device signature does not match your selection or device is locked. Do you still want to program it?",
     "Сигнатура микросхемы не совпадает с выбранной или микросхема защищена. Всё равно программировать её?"},
    {1049, "Device signature does not match your selection or device is locked. Do you still want to continue?",
     "Сигнатура микросхемы не совпадает с выбранной или микросхема защищена. Всё равно продолжить?"},
    {1050, "Device is locked. Erase it now?",
     "Микросхема защищена. Стереть её сейчас?"},
    {1051, "Flash program: ERROR",
     "Программирование Flash: ОШИБКА"},
    {1052, "Flash program: Done (%d bytes programmed)",
     "Программирование Flash: Завершено (запрограммировано байт: %d)"},
    {1053, "Flash verify: OK (%d bytes verified)",
     "Проверка Flash: OK (проверено байт: %d)"},
    {1054, "Flash verify: ERROR at byte %d (0x%X)",
     "Проверка Flash: ОШИБКА в байте %d (0x%X)"},
    {1055, "Eeprom program: Done (%d bytes programmed)",
     "Программирование Eeprom: Завершено (запрограммировано байт: %d)"},
    {1056, "Eeprom verify: OK (%d bytes verified)",
     "Проверка Eeprom: OK (проверено байт: %d)"},
    {1057, "Eeprom verify: ERROR at byte %d (0x%X)",
     "Проверка Eeprom: ОШИБКА в байте %d (0x%X)"},
    {1058, "This device does not have Eeprom on-chip",
     "Эта микросхема не имеет Eeprom на кристалле"},
    {1059, "This device do not have a 'read lock/fuse bits' function.",
     "Эта микросхема не поддерживает функцию 'чтение lock/fuse битов'."},
    {1060, "Signature for AT89S devices can not be read via SPI",
     "Сигнатуру микросхем AT89S невозможно прочитать через SPI"},
    {1061, "Signature: %02X %02X %02X - %s",
     "Сигнатура: %02X %02X %02X - %s"},
    {1062, "Connection error while trying to program lock bits",
     "Ошибка соединения при программировании битов защиты"},
    {1063, "Autoprogram: DONE (no buffers programmed)",
     "Автопрограммирование: ЗАВЕРШЕНО (буферы не программировались)"},
    {1064, "Autoprogram: DONE (%d Flash bytes programmed)",
     "Автопрограммирование: ЗАВЕРШЕНО (запрограммировано байт Flash: %d)"},
    {1065, "Autoprogram: DONE (%d Eeprom bytes programmed)",
     "Автопрограммирование: ЗАВЕРШЕНО (запрограммировано байт Eeprom: %d)"},
    {1066, "Autoprogram: DONE (%d Flash and %d Eeprom bytes programmed)",
     "Автопрограммирование: ЗАВЕРШЕНО (запрограммировано байт Flash: %d, Eeprom: %d)"},
    {1067, "Autoprogram: ERROR - verification failed",
     "Автопрограммирование: ОШИБКА - проверка не пройдена"},
    {1068, "%s on COM%d",
     "%s на COM%d"},
    {1069, "%s\nVoltage: 3.3 ... 5.0 V\nSerial number: %02X %02X %02X %02X %02X",
     "%s\nНапряжение питания: 3.3 ... 5.0 В\nСерийный номер: %02X %02X %02X %02X %02X"},
    {1070, "Calibration byte:\n",
     "Калибровочный байт:\n"},
    {1169, "Calibration bytes:\n",
     "Калибровочные байты:\n"},
    {1181, "Calibration byte:",
     "Калибровочный байт:"},
    {1182, "Calibration bytes:",
     "Калибровочные байты:"},
    {1071, "Program",
     "Программирование"},
    {1072, "Programming Flash",
     "Программирование Flash"},
    {1073, "Programming Eeprom",
     "Программирование Eeprom"},
    {1074, "Eeprom length: %d (0x%X) bytes, Checksum = 0x%04X",
     "Длина Eeprom - %d (0x%X) байт(а), контрольная сумма 0x%04X"},
    {1075, "Erasing device",
     "Стирание микросхемы"},
    {1076, "Error connecting to programmer",
     "Ошибка подключения к программатору"},
    {1077, "Checking signature",
     "Проверка сигнатуры"},
    {1078, "Error reading signature",
     "Ошибка чтения сигнатуры"},
    {1079, "Unknown ATMEL device",
     "Неизвестная микросхема ATMEL"},
    {1080, "Device is locked",
     "Микросхема защищена"},
    {1081, "Unknown device",
     "Неизвестная микросхема"},
    {1083, "Programming cancelled",
     "Программирование отменено"},
    {1084, "Error programming Flash",
     "Ошибка программирования Flash"},
    {1085, "Reading Flash",
     "Чтение Flash"},
    {1086, "Flash read cancelled",
     "Чтение Flash отменено"},
    {1087, "Error reading Flash",
     "Ошибка чтения Flash"},
    {1088, "Flash read: ERROR",
     "Чтение Flash: ОШИБКА"},
    {1089, "Flash read: OK",
     "Чтение Flash: OK"},
    {1090, "Verifying Flash",
     "Проверка Flash"},
    {1091, "No Flash file selected",
     "Не выбран файл Flash"},
    {1092, "Flash verification cancelled",
     "Проверка Flash отменена"},
    {1093, "Connection error while verifying Flash",
     "Ошибка соединения при проверке Flash"},
    {1094, "Eeprom program cancelled",
     "Программирование Eeprom отменено"},
    {1095, "Error programming Eeprom",
     "Ошибка программирования Eeprom"},
    {1096, "Reading Eeprom",
     "Чтение Eeprom"},
    {1097, "Read Eeprom cancelled",
     "Чтение Eeprom отменено"},
    {1098, "Error reading Eeprom",
     "Ошибка чтения Eeprom"},
    {1099, "Read Eeprom: OK",
     "Чтение Eeprom: OK"},
    {1100, "Verifying Eeprom",
     "Проверка Eeprom"},
    {1101, "No Eeprom file selected",
     "Не выбран файл Eeprom"},
    {1102, "This device doesn't have Eeprom on-chip",
     "Выбранная микросхема не имеет Eeprom на кристалле"},
    {1103, "Eeprom verification cancelled",
     "Проверка Eeprom отменена"},
    {1104, "Connection error while verifying Eeprom",
     "Ошибка соединения при проверке Eeprom"},
    {1105, "Connection error while reading signature",
     "Ошибка соединения при чтении сигнатуры"},
    {1106, "Operation cancelled",
     "Операция отменена"},
    {1107, "Verifying signature",
     "Проверка сигнатуры"},
    {1108, "Error programming lock/fuse bits",
     "Ошибка программирования lock/fuse битов"},
    {1109, "Lock/fuse bits programmed",
     "Lock/fuse биты запрограммированы"},
    {1110, "Reading signature",
     "Чтение сигнатуры"},
    {1111, "Device is locked",
     "Микросхема защищена"},
    {1112, "Read signature",
     "Чтение сигнатуры"},
    {1113, "Reset device",
     "Сброс микросхемы"},
    {1114, "Checking device",
     "Проверка микросхемы"},
    {1115, "Blank check: Flash is not empty",
     "Проверка на чистоту: Flash не пуста"},
    {1116, "Blank check cancelled",
     "Проверка на чистоту отменена"},
    {1117, "Error checking Flash",
     "Ошибка проверки Flash"},
    {1118, "Blank check: Error",
     "Проверка на чистоту: Ошибка"},
    {1119, "Blank check: Flash is blank",
     "Проверка на чистоту: Flash пуста"},
    {1120, "Error reading signature",
     "Ошибка чтения сигнатуры"},
    {1121, "Autoprogram...",
     "Автопрограммирование..."},
    {1122, "Autoprogram: ERROR erasing device",
     "Автопрограммирование: ОШИБКА стирания микросхемы"},
    {1123, "Autoprogram: ERROR Flash is not empty",
     "Автопрограммирование: ОШИБКА - Flash не пуста"},
    {1124, "Autoprogram: ERROR checking device",
     "Автопрограммирование: ОШИБКА проверки микросхемы"},
    {1125, "Autoprogram: ERROR reloading Flash",
     "Автопрограммирование: ОШИБКА перезагрузки Flash"},
    {1126, "Autoprogram: ERROR programming Flash",
     "Автопрограммирование: ОШИБКА программирования Flash"},
    {1127, "Autoprogram: ERROR verifying Flash",
     "Автопрограммирование: ОШИБКА проверки Flash"},
    {1128, "Autoprogram: ERROR reloading Eeprom",
     "Автопрограммирование: ОШИБКА перезагрузки Eeprom"},
    {1129, "Autoprogram: ERROR programming Eeprom",
     "Автопрограммирование: ОШИБКА программирования Eeprom"},
    {1130, "Autoprogram: ERROR verifying Eeprom",
     "Автопрограммирование: ОШИБКА проверки Eeprom"},
    {1131, "Lock bits...",
     "Биты защиты..."},
    {1132, "Error programming lock bits",
     "Ошибка программирования битов защиты"},
    {1133, "No actions in autoprogram",
     "Не задано ни одного действия автопрограммирования"},
    {1134, "Searching for programmer...",
     "Поиск программатора..."},
    {1135, "Searching...",
     "Поиск..."},
    {1136, "Searching for programmer on COM%d",
     "Поиск программатора на COM%d"},
    {1137, "COM%d...",
     "COM%d..."},
    {1138, "Unknown version",
     "Неизвестная версия"},
    {1139, "Programmer was not found",
     "Программатор не найден"},
    {1140, "Error reading calibration bytes",
     "Ошибка чтения калибровочных байтов"},
    {1141, "Reading calibration bytes...",
     "Чтение калибровочных байтов..."},
    {1142, "Restarting device...",
     "Перезапуск микросхемы..."},
    {1143, "Device restarted",
     "Микросхема перезапущена"},
    {1144, "Cannot read file '%s'",
     "Невозможно прочитать файл '%s'"},
    {1145, "Read",
     "Чтение"},
    {1146, "Blank check",
     "Проверка на чистоту"},
    {1147, "Checking Flash",
     "Проверка Flash"},
    {1148, "Verify",
     "Проверка"},
    {1149, "Verifying Eeprom",
     "Проверка Eeprom"},
    {1150, "No board",
     "Нет платы"},
    {1151, "%d%% completed",
     "%d%% завершено"},
    {1153, "Program fuse codes:\n0x%02X 0x%02X 0x%02X 0x%02X\n0x%02X 0x%02X 0x%02X 0x%02X",
     "Программировать fuse коды:\n0x%02X 0x%02X 0x%02X 0x%02X\n0x%02X 0x%02X 0x%02X 0x%02X"},
    {1154, "Warning: fuse bits may not be modified while the lock bits are programmed. Continue?",
     "Внимание: fuse биты нельзя изменить, пока запрограммированы биты защиты. Продолжить?"},
    {1155, "Warning: file will overlap exsisting and this operation may lost some data. Continue?",
     "Внимание: файл перекроет существующие данные, и часть данных может быть потеряна. Продолжить?"},
    {1158, "Warning: unrecognized combination of lock bits while reading. Assumed not locked.",
     "Внимание: при чтении получена нераспознанная комбинация битов защиты. Считается, что защита не установлена."},
    {1159, "Lock&Fuse bits verify: OK",
     "Проверка Lock&Fuse битов: OK"},
    {1160, "Lock&Fuse bits verify: Failed\n",
     "Проверка Lock&Fuse битов: Ошибка\n"},
    {1161, " - lock mode should be '%s', is '%s'\n",
     " - режим защиты должен быть '%s', на самом деле '%s'\n"},
    // A programmed bit reads 0 (as the Lock/Fuse dialog says), so a bit that
    // should be programmed should be 0.
    {1162, " - %s should be programmed, is unprogrammed\n",
     " - %s должен быть 0, на самом деле 1\n"},
    {1163, " - %s should be unprogrammed, is programmed\n",
     " - %s должен быть 1, на самом деле 0\n"},
    {1164, "Error during polling",
     "Ошибка при опросе (polling)"},
    {1166, "Select the proper chip first. Programming improper fuse bits may damage the chip or make it stop responding to ISP SPI programmers. ",
     "Сначала выберите правильную микросхему. Программирование неподходящих fuse битов может повредить микросхему или сделать её недоступной для ISP SPI программаторов. "},
    {1168, "Internal error while synchronizing with programmer",
     "Внутренняя ошибка при синхронизации с программатором"},
    {1172, "No programmer program loaded or program was not loaded correctly.\nUpdate the firmware version and try again.",
     "Прошивка программатора не загружена или загружена некорректно.\nОбновите версию прошивки и повторите попытку."},
    {1170, "Update",
     "Обновление"},
    {1171, "Updating firmware version",
     "Обновление версии прошивки"},
    {1173, "Connection error: cannot open COM port. Check for other applications using it.",
     "Ошибка соединения: невозможно открыть COM порт. Проверьте, не используют ли его другие приложения."},
    {1174, "Version conflict. You need to update firmware version.",
     "Конфликт версий. Необходимо обновить версию прошивки."},
    {1179, "Version conflict. Update firmware version with '\\Advanced\\Update firmware version...' command.",
     "Конфликт версий. Обновите версию прошивки командой '\\Дополнительно\\Обновить версию прошивки...'."},
    {1175, "Version successfully updated",
     "Версия успешно обновлена"},
    {1176, "Error while version updating",
     "Ошибка при обновлении версии"},
    {1177, "Current firmware version: %c%c%c %c.%c%c\nVersion for updating: %c%c%c %c.%c%c\nUpdate now?",
     "Текущая версия прошивки: %c%c%c %c.%c%c\nВерсия для обновления: %c%c%c %c.%c%c\nОбновить сейчас?"},
    {1178, "NO current programmer firmware version.\nVersion for updating: %c%c%c %c.%c%c\nUpdate now?",
     "В программаторе НЕТ текущей версии прошивки.\nВерсия для обновления: %c%c%c %c.%c%c\nОбновить сейчас?"},
    {1180, "Pausing...",
     "Пауза..."},
    {1183, "AT45 memory signature failed. Continue?",
     "Ошибка сигнатуры памяти AT45. Продолжить?"},
    {1184, "AT45 memory detected (%s)",
     "Обнаружена память AT45 (%s)"},
    {1185, "Erase operation terminated",
     "Стирание прервано"},
    {1186, "Erase",
     "Стирание"},
    {1187, "AT45 memory not detected",
     "Память AT45 не обнаружена"},
    {1188, "AT45 memory not detected (signature as %s)",
     "Память AT45 не обнаружена (сигнатура как у %s)"},
    {1189, "Not programmed",
     "Не запрограммировано"},
    {1190, "AUTOPROGRAM: OK",
     "Автопрограммирование: ЗАВЕРШЕНО УСПЕШНО"},
    {1191, "AUTOPROGRAM: Error",
     "Автопрограммирование: ОШИБКА"},
    {1192, "Save",
     "Сохранить"},
    {1193, "Lock/Fuse Bits",
     "Lock/Fuse биты"},
    {1194, "Lock/Fuse Bits Settings for Auto-Program",
     "Настройки Lock/Fuse битов для автопрограммирования"},
    {1195, "Please detach and then attach power to the programmer, then ensure, that \"Bootloader\" is displayed as version number.",
     "Отключите и снова подключите питание программатора, затем убедитесь, что в качестве номера версии отображается \"Bootloader\"."},
    {1196, "Programmer is not ready to update firmware version. Please switch power off and then on.",
     "Программатор не готов к обновлению версии прошивки. Выключите и снова включите питание."},
    {1197, "Programmer has no firmware and should be updated. Use \"Update firmware version\" command from \"Advanced\" menu.",
     "В программаторе нет прошивки, её необходимо обновить. Воспользуйтесь командой \"Обновить версию прошивки\" из меню \"Дополнительно\"."},
    {1198, "Update firmware version failed.",
     "Не удалось обновить версию прошивки."},
    {1199, "Cannot find help file \"%s\".",
     "Не найден файл справки \"%s\"."},
};

// ---------------------------------------------------------------------------
// The dialog table: one record per translated dialog, entries in order. An
// empty text blanks its control.
constexpr ControlText kDialog138[] = {
    {3001, "Enable data polling", "Включить polling"},
    {3002, "Auto check signature\nbefore each operation", "Проверять сигнатуру\nnеред каждой операцией"},
    {3003, "Disable Synchronization", "Отменить синхронизацию"},
    {1063, "Erase Chip", "Стереть"},
    {1069, "Blank Check", "Проверить"},
    {1060, "Reload", "Перезагр,"},
    {1061, "Program", "Запрогр."},
    {1062, "Verify", "Проверить"},
    {1064, "Reload", "Перезагр."},
    {1065, "Program", "Запрогр."},
    {1066, "Verify", "Проверить"},
    {1117, "SCK Settings", "Настройка SCK"},
    {1116, "Programming Settings", "Настройки программирования"},
    {1119, "Autoprogram Settings", "Настройки автопрограммирования"},
    {1120, "General", "Основные"},
    {1121, "Flash", "Flash"},
    {1122, "Eeprom", "Eeprom"},
    {2, "&Cancel", "Отмена"},
    {1124, "Autoincrement", "Автоинкремент"},
    {1118, "Reset strobe length", "Длина импульса сброса"},
    {1123, "Lock and Fuse Bits", "Биты защиты и Fuse-биты"},
    {1144, "Autoprogram", "Автопрограммировать"},
    {1151, "Fuses first operation", "Fuses первой операцией"},
    {3, "Configure...", "Настроить..."},
    {1126, "Device:", "Микросхема:"},
    {1125, "Delays overriring", "Переопределение времен задержек"},
    {1140, "Flash BYTE", "Flash, байт"},
    {1141, "Flash PAGE", "Flash, страница"},
    {1147, "Eeprom BYTE", "Eeprom, байт"},
    {1149, "Eeprom PAGE", "Eeprom, страница"},
};

constexpr ControlText kDialog130[] = {
    {1113, "Communication port", "Коммуникационный порт"},
    {1114, "Baud rate", "Скорость обмена"},
    {1055, "Low speed", "Низкая скорость"},
    {1054, "Standard speed", "Стандартная скорость"},
    {1060, "USB interface", "Интерфейс USB"},
    {2, "Cancel", "Отмена"},
};

constexpr ControlText kDialog132[] = {
    {1104, "In-System Programmer", "Внутрисхемный программатор Volmar"},
    {1107, "Version 11.34, August 2008", "Версия 11.34, Август 2008"},
    {1105, "For Windows XP/2000", "Для Windows XP/2000"},
    // Publisher lines: the name and where to find the program.
    {1106, "Volmar developers", "Разработчики Volmar"},
    {1108, "Distributed with its source code", "Распространяется вместе с исходным кодом"},
    {1109, "", ""},
    {1110, "", ""},
    {1111, "Last version:", "Последняя версия:"},
};

constexpr ControlText kDialog148[] = {
    {2, "Cancel", "Отмена"},
    {1104, "Language", "Язык"},
    {1125, "English/Английский", "English/Английский"},
    {1126, "Russian/Русский", "Russian/Русский"},
};

constexpr ControlText kDialog102[] = {
    {1079, "Device", "Микросхема"},
    {1009, "Program Flash", "Программир. Flash"},
    {1013, "Read Flash", "Чтение Flash"},
    {1010, "Verify Flash", "Проверка Flash"},
    {1011, "Program Eeprom", "Программир. Eeprom"},
    {1014, "Read Eeprom", "Чтение Eeprom"},
    {1012, "Verify Eeprom", "Проверка Eeprom"},
    {1015, "Autoprogram", "Автопрограммирование"},
    {1103, "Read signature", "Чтение сигнатуры"},
    {1008, "Chip erase", "Стирание микросхемы"},
    {32779, "Blank check", "Проверка на чистоту"},
};

constexpr ControlText kDialog129[] = {
    {2, "Cancel", "Отмена"},
};

constexpr ControlText kDialog140[] = {
    {1114, "Lock Bits", "Биты защиты"},
    {1115, "Fuse Bits", "Fuse биты"},
    {1134, "Boot Lock Bits", "Boot Lock биты"},
    {1132, "Program", "Программировать"},
    {3, "Read", "Прочитать"},
    {4, "Verify", "Проверить"},
    {5, "Chip Erase", "Стереть микросхему"},
    {2, "Close without saving", "Выйти без сохранения"},
    {1160, "Close and save settings", "Сохранить и выйти"},
    {1138, "A button is pressed if the fuse bit is programmed", "Нажатая кнопка обозначает, что fuse бит запрограммирован (0)"},
};

constexpr ControlText kDialog149[] = {
    {2, "Cancel", "Отмена"},
    {1131, "Address", "Адрес"},
    {1129, "Decimal", "Десятичный"},
    {1130, "Hexadecimal", "Шестнадцатиричный"},
};

constexpr ControlText kDialog150[] = {
    {1153, "Settings", "Настройки"},
    {1154, "Current version", "Текущая версия"},
    {1156, "New firmware version", "Новая версия прошивки"},
    {1155, "", ""},
    {1157, "", ""},
    {1158, "Program at normal speed", "Стандартная скорость"},
    {1159, "Program at reduced speed", "Замедленная скорость"},
    {1155, "-", "-"},
    {1157, "-", "-"},
    {1, "Update", "Обновить"},
    {2, "Cancel", "Отмена"},
};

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
    {32784, "&New", "Новый"},
    {32780, "&Open...", "Открыть..."},
    {32783, "&Reload", "Перезагрузить"},
    {32781, "&Save", "Сохранить"},
    {32782, "Save &As...", "Сохранить как..."},
    {32792, "&Close", "Закрыть"},
    {1015, "Auto-&Program", "Автопрограммирование"},
    {32800, "Recent Projects", "Проекты"},
    {1056, "&Exit", "Выход"},
    {1006, "&Load...", "Открыть..."},
    {32908, "Load A&t...", "Открыть по адресу..."},
    {32790, "&Reload...", "Перезагрузить"},
    {32776, "Save", "Сохранить"},
    {32774, "Save &As...", "Сохранить как..."},
    {32771, "Close", "Закрыть"},
    {1009, "&Program", "Программировать"},
    {1010, "&Verify", "Проверить"},
    {1013, "&Read", "Прочитать"},
    {1007, "&Load...", "Открыть..."},
    {32909, "Load &At...", "Открыть по адресу..."},
    {32791, "&Reload...", "Перезагрузить"},
    {32772, "Save", "Сохранить"},
    {32775, "Save &As...", "Сохранить как..."},
    {32773, "Close", "Закрыть"},
    {1011, "&Program", "Программировать"},
    {1012, "&Verify", "Проверить"},
    {1014, "&Read", "Прочитать"},
    {-3, "&Settings", "Настройки"},
    {32795, "&Project Settings...", "Настройки проекта..."},
    {1016, "&Lock&&Fuse Bits...", "Lock/Fuse биты..."},
    {32785, "&Board Settings...", "Настройки платы..."},
    {32907, "Select &Language...", "Язык/Language..."},
    {-4, "&Advanced", "Дополнительно"},
    {32779, "&Empty Check...", "Проверка на чистоту..."},
    {32777, "&Read Signature...", "Чтение сигнатуры..."},
    {32904, "Read &Calibration Bytes...", "Чтение калибровочных байтов..."},
    {32901, "&Volmar Programmer Info...", "Информация о программаторе..."},
    {32910, "&Update firmware version...", "Обновить версию прошивки..."},
    {-5, "&Help", "Помощь"},
    {32789, "&Help", "Помощь"},
    {16, "&About", "О программе..."},
};

std::atomic<int> g_language{static_cast<int>(Language::English)};

const char* Column(const char* english, const char* russian, Language language) {
  return language == Language::Russian ? russian : english;
}

// Appends one printf conversion whose directive was built here from a known
// set of flags and conversions, so the format always matches the value.
template <typename T>
void AppendPrintf(std::string& out, const std::string& directive, T value) {
  const int needed = std::snprintf(nullptr, 0, directive.c_str(), value);
  if (needed <= 0) return;
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(needed) + 1);
  std::snprintf(out.data() + at, static_cast<size_t>(needed) + 1, directive.c_str(), value);
  out.resize(at + static_cast<size_t>(needed));
}

}  // namespace

void SetLanguage(Language language) { g_language.store(static_cast<int>(language)); }

Language CurrentLanguage() { return static_cast<Language>(g_language.load()); }

std::span<const MessageRow> Messages() { return kMessages; }

const MessageRow* FindMessage(int key) {
  for (const MessageRow& row : kMessages) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

std::string Text(int key, Language language) {
  const MessageRow* row = FindMessage(key);
  if (row == nullptr) return kNotTranslated;
  return Column(row->english, row->russian, language);
}

std::string Text(int key) { return Text(key, CurrentLanguage()); }

std::string FormatText(std::string_view format, std::span<const TextArg> args) {
  std::string out;
  out.reserve(format.size() + 16);
  size_t next = 0;  // next argument
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    // %[flags][width][.precision][length]conversion
    size_t j = i + 1;
    std::string flags, size;
    while (j < format.size() && std::string_view("-+ #0").find(format[j]) != std::string_view::npos) flags += format[j++];
    while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) size += format[j++];
    if (j < format.size() && format[j] == '.') {
      size += format[j++];
      while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) size += format[j++];
    }
    while (j < format.size() && std::string_view("hlLqjzt").find(format[j]) != std::string_view::npos) ++j;
    if (j >= format.size()) {  // a '%' at the end stays as written
      out.append(format.substr(i));
      break;
    }
    const char conversion = format[j];
    const std::string_view written = format.substr(i, j + 1 - i);
    i = j + 1;
    if (conversion == '%') {
      out += '%';
      continue;
    }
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
    const TextArg& arg = args[next++];
    if (arg.IsText()) {
      AppendPrintf(out, directive("-", "s"), arg.AsText());  // a text prints as text whatever the directive
    } else if (conversion == 'd' || conversion == 'i' || conversion == 's') {
      AppendPrintf(out, directive("-+ 0", "lld"), arg.AsInteger());  // an integer given to %s prints in decimal
    } else if (conversion == 'c') {
      AppendPrintf(out, directive("-", "c"), static_cast<int>(static_cast<unsigned char>(arg.AsInteger())));
    } else {  // u x X o
      AppendPrintf(out, directive("-#0", std::string("ll") + conversion), arg.AsUnsigned());
    }
  }
  return out;
}

std::span<const DialogRecord> Dialogs() { return kDialogs; }

const DialogRecord* FindDialog(int dialog) {
  for (const DialogRecord& record : kDialogs) {
    if (record.dialog == dialog) return &record;
  }
  return nullptr;
}

std::optional<DialogTexts> DialogTextsOf(int dialog, Language language) {
  const DialogRecord* record = FindDialog(dialog);
  if (record == nullptr) return std::nullopt;
  DialogTexts texts;
  texts.title = Column(record->englishTitle, record->russianTitle, language);
  for (const ControlText& entry : record->entries) {
    std::string text = Column(entry.english, entry.russian, language);
    bool replaced = false;
    for (auto& [control, current] : texts.controls) {
      if (control == entry.control) {
        current = text;
        replaced = true;
        break;
      }
    }
    if (!replaced) texts.controls.emplace_back(entry.control, std::move(text));
  }
  return texts;
}

std::span<const MenuRow> MenuRows() { return kMenu; }

std::optional<std::string> MenuCommandText(int command, Language language) {
  if (command <= 0) return std::nullopt;
  for (const MenuRow& row : kMenu) {
    if (row.item == command) return std::string(Column(row.english, row.russian, language));
  }
  return std::nullopt;
}

std::optional<std::string> TopMenuText(int position, Language language) {
  if (position < 0) return std::nullopt;
  for (const MenuRow& row : kMenu) {
    if (row.item <= 0 && -row.item == position) return std::string(Column(row.english, row.russian, language));
  }
  return std::nullopt;
}

bool TranslateMenu(TranslatableWindow& window) {
  if (!window.HasMenu()) {
    window.ShowError("Cannot translate menu.", "Error");
    return false;
  }
  const Language language = CurrentLanguage();
  for (const MenuRow& row : kMenu) {
    const std::string text = Column(row.english, row.russian, language);
    if (row.item > 0) {
      window.SetMenuCommandText(row.item, text);
    } else {
      window.SetTopMenuText(-row.item, text, -row.item == kHelpMenuPosition);
    }
  }
  window.RedrawMenu();
  return true;
}

void TranslateDialog(TranslatableWindow& window, int dialog) {
  if (dialog == kDialogMain) TranslateMenu(window);
  const DialogRecord* record = FindDialog(dialog);
  if (record == nullptr) return;
  const Language language = CurrentLanguage();
  window.SetTitle(Column(record->englishTitle, record->russianTitle, language));
  for (const ControlText& entry : record->entries) {
    if (window.HasControl(entry.control)) {
      window.SetControlText(entry.control, Column(entry.english, entry.russian, language));
    }
  }
}

}  // namespace volmar
