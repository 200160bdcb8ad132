// A text as a value inside a statement for the MariaDB server: every quote,
// backslash and control byte escaped for the connection's character set.
// Only for the two server back ends, which include the client library.
#pragma once

#include <mysql.h>

#include <string>
#include <string_view>

namespace fwdesk {

inline std::string EscapeForServer(MYSQL* connection, std::string_view text) {
  std::string escaped(text.size() * 2 + 1, '\0');
  escaped.resize(mysql_real_escape_string(connection, escaped.data(), text.data(), text.size()));
  return escaped;
}

}  // namespace fwdesk
