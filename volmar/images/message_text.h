// The message-table texts the image and project code shows, in the current
// language.
#pragma once

#include <string>

namespace volmar {

// The caption of file and project message boxes (the program title).
inline constexpr int kFileMessageCaption = 1016;

std::string MessageText(int key);
// printf with the key's format.
std::string MessageTextf(int key, ...);

}  // namespace volmar
