/*
 * Keeps the English and Russian format of each notice in one fixed table and looks a notice up by
 * scanning it, giving kNotTranslated when no row matches.
 */
#include "volmar/texts/notices.h"

namespace volmar {
namespace {

// Each Russian format keeps the English one's conversions in the same order, because Noticef
// passes the same arguments to either language.
constexpr NoticeRow kNotices[] = {
    {Notice::PortMissing, "Device %s does not exist: the board is unplugged, or the port names another device.",
     "Устройство %s не существует: программатор отключён, или порт указывает на другое устройство."},
    {Notice::PortDenied,
     "No permission to open %s: add your user to the group \"%s\" that owns it, then log in again.",
     "Нет прав на открытие %s: добавьте пользователя в группу \"%s\", которой принадлежит устройство, "
     "и войдите в систему заново."},
    {Notice::PortDeniedNoGroup, "No permission to open %s.", "Нет прав на открытие %s."},
    {Notice::PortInUse, "%s is in use by another program.", "%s занят другой программой."},
    {Notice::PortFailed, "%s: %s", "%s: %s"},
    {Notice::ImageCut,
     "%s: only the first %d bytes were loaded; the %d bytes from address 0x%X on were left out.",
     "%s: загружены только первые %d байт; %d байт, начиная с адреса 0x%X, не загружены."},
};

}  // namespace

std::span<const NoticeRow> NoticeRows() { return kNotices; }

std::string NoticeText(Notice notice, Language language) {
  for (const NoticeRow& row : kNotices) {
    // Any language other than Russian gets the English text, and the first matching row wins.
    if (row.notice == notice) return language == Language::Russian ? row.russian : row.english;
  }
  return kNotTranslated;
}

}  // namespace volmar
