// What the main window's status line says, kept so that it can be said again
// in another language: a key of the message table with its arguments, or a
// text that no table holds, which stays as it is.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "volmar/texts/texts.h"

namespace volmar {

class StatusText {
 public:
  StatusText() = default;

  // A message of the table with its arguments (integers or texts, as Textf
  // takes them).
  template <typename... Args>
  static StatusText Message(int key, const Args&... args) {
    StatusText status;
    status.key_ = key;
    (status.args_.push_back(Argument::Of(args)), ...);
    return status;
  }
  // A text as a lower layer shows it: when it is, in either language, a
  // message of the table that takes no arguments, it is kept as that
  // message; otherwise as the text itself.
  static StatusText Shown(const std::string& text);

  // The message key, 0 for a text kept as it is.
  int Key() const { return key_; }
  // The status in the current language.
  std::string Render() const;

 private:
  struct Argument {
    bool isText = false;
    std::string text;
    long long integer = 0;
    bool narrow = true;  // an integer of int size or less, which %X wraps to 32 bits

    template <typename T>
    static Argument Of(const T& value) {
      Argument argument;
      if constexpr (std::is_integral_v<T>) {
        argument.integer = static_cast<long long>(value);
        argument.narrow = sizeof(T) <= sizeof(int);
      } else {
        argument.isText = true;
        argument.text = value;
      }
      return argument;
    }
  };

  int key_ = 0;
  std::vector<Argument> args_;
  std::string text_;
};

}  // namespace volmar
