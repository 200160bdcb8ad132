// Message-table texts used by the link, by key, in the current language.
#pragma once

#include <string>

namespace volmar::link_texts {

std::string Msg(int key);
// printf with the key's format.
std::string Msgf(int key, ...);

}  // namespace volmar::link_texts
