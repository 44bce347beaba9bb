// SPDX-License-Identifier: MIT
#include "lineinput.h"

#include <gtest/gtest.h>

#include "text.h"

namespace morv {
namespace {

TEST(ConvertLineTest, ValueOfTheAcceptedLine) {
  const struct {
    std::string line;
    std::optional<std::string> value;
  } cases[] = {
      {"", ""},
      {"    ", ""},
      {" y ", "y"},
      {"Y", "Y"},
      {"  \"y\"  ", "y"},
      {"\" y", " y"},      // no closing quote: to the end of the line
      {"\" y \"", " y "},  // blanks inside the quotes belong to the value
      {"y x", "y x"},
      {"y,", std::nullopt},
      {"y,x", std::nullopt},
      {"y,  ", std::nullopt},
      {",", std::nullopt},
      {"\"y\" x", std::nullopt},  // text after the closing quote
      {"\"y\",", std::nullopt},
      {"\"a,b\"", "a,b"},    // a comma inside quotes is text
      {"\t\n y", "y"},       // tabs and line feeds lead like blanks
      {"y\t", "y\t"},        // only spaces trail away
      {"a\"b\"", "a\"b\""},  // quotes inside an unquoted value are text
      {std::string(255, 'z') + " ", std::string(255, 'z')},
      {std::string(254, 'z') + ",", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertLine(c.line), c.value) << c.line;
}

TEST(UpperCaseTest, OnlyLettersAToZChange) {
  EXPECT_EQ(UpperCase(""), "");
  EXPECT_EQ(UpperCase("yes, No 9 z"), "YES, NO 9 Z");
  std::string high;
  for (int code = 128; code < 256; ++code) high += static_cast<char>(code);
  EXPECT_EQ(UpperCase(high), high);
  EXPECT_EQ(UpperCase("`a{z@"), "`A{Z@");  // the neighbours of a and z stay
}

}  // namespace
}  // namespace morv
