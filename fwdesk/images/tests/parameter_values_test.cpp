// The number fields of the parameters form: what their texts are worth.
#include "fwdesk/images/parameter_values.h"

#include <gtest/gtest.h>

#include <string>

namespace fwdesk {
namespace {

TEST(FieldNumber, EmptyIsZeroAndNumbersKeepWithinTheRange) {
  const struct {
    std::string text;
    int value;
  } cases[] = {
      {"", 0},
      {"   ", 0},
      {"8080", 8080},
      {"007", 7},
      {"65535", 65535},
      {"65536", 65535},
      {"99999", 65535},
      {"-5", 0},
      {"-0", 0},
      {" 12\t", 12},
      {"+12", 12},
      {"+", 0},
      {"+-3", 0},
      {"4x2", 0},
      {"1 2", 0},
      {"1,234", 0},
      {"0x10", 0},
      {"2147483648", 0},  // beyond a whole number of the machine
  };
  for (const auto& c : cases) EXPECT_EQ(FieldNumber(c.text), c.value) << "'" << c.text << "'";
}

}  // namespace
}  // namespace fwdesk
