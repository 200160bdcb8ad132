/*
 * Turns a status line into a table key or plain text, then renders it in the current language;
 * narrow integer arguments go out as int, or as unsigned when above INT_MAX (an unsigned
 * 0xFFFFFFFF), so %X sees 32 bits.
 */
#include "volmar/forms/status_text.h"

#include <climits>

namespace volmar {

StatusText StatusText::Shown(const std::string& text) {
  StatusText status;
  for (const MessageRow& row : Messages()) {
    // The first row matching either language wins, so the key renders in whichever language is
    // current.
    if (text == row.english || text == row.russian) {
      status.key_ = row.key;
      return status;
    }
  }
  status.text_ = text;
  return status;
}

std::string StatusText::Render() const {
  if (key_ == 0) return text_;
  // A message without arguments is its text as the table has it, "%%" and all.
  if (args_.empty()) return Text(key_);
  std::vector<TextArg> args;
  args.reserve(args_.size());
  for (const Argument& a : args_) {
    if (a.isText) args.emplace_back(a.text);
    else if (!a.narrow) args.emplace_back(a.integer);
    else if (a.integer >= INT_MIN && a.integer <= INT_MAX) args.emplace_back(static_cast<int>(a.integer));
    else args.emplace_back(static_cast<unsigned>(a.integer));
  }
  return FormatText(Text(key_), std::span<const TextArg>(args));
}

}  // namespace volmar
