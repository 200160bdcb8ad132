// The notices beside the message table: one row for every notice, and the
// Russian text takes the same arguments in the same order as the English.
#include "volmar/texts/notices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace volmar {
namespace {

// The conversions of a printf-style format, in order ("%%" is none).
std::vector<char> Conversions(const std::string& format) {
  std::vector<char> found;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    ++i;
    while (i < format.size() && std::string("-+ #0123456789.lhjzt").find(format[i]) != std::string::npos) ++i;
    if (i < format.size() && format[i] != '%') found.push_back(format[i]);
  }
  return found;
}

TEST(Notices, EveryNoticeHasBothLanguagesWithTheSameArguments) {
  const Notice all[] = {Notice::PortMissing, Notice::PortDenied, Notice::PortDeniedNoGroup,
                        Notice::PortInUse, Notice::PortFailed, Notice::ImageCut};
  EXPECT_EQ(NoticeRows().size(), std::size(all));
  for (Notice n : all) {
    SCOPED_TRACE(static_cast<int>(n));
    const std::string english = NoticeText(n, Language::English);
    const std::string russian = NoticeText(n, Language::Russian);
    EXPECT_NE(english, kNotTranslated);
    EXPECT_NE(russian, kNotTranslated);
    EXPECT_EQ(Conversions(english), Conversions(russian));
  }
}

TEST(Notices, FollowTheLanguageFlag) {
  SetLanguage(Language::Russian);
  EXPECT_EQ(Noticef(Notice::PortInUse, "/dev/ttyUSB0"), "/dev/ttyUSB0 занят другой программой.");
  SetLanguage(Language::English);
  EXPECT_EQ(Noticef(Notice::PortInUse, "/dev/ttyUSB0"), "/dev/ttyUSB0 is in use by another program.");
}

}  // namespace
}  // namespace volmar
