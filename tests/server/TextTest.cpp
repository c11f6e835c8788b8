// The shared pieces of text handling: letter case as nicknames compare, and bounded numbers as
// options, control commands and files take them.
#include <gtest/gtest.h>

#include <cstdint>

#include "server/base/Text.h"

namespace kv::test {
namespace {

TEST(TextTest, UpperAsciiFoldsOnlyTheAsciiLetters) {
  EXPECT_EQ(UpperAscii("ana-Bia_z09"), "ANA-BIA_Z09");
  // cp1252 accented letters and every other byte stay as they are.
  EXPECT_EQ(UpperAscii("jos\xE9 \xE1{`}\x7F"), "JOS\xE9 \xE1{`}\x7F");
  EXPECT_EQ(UpperAscii(std::string_view("a\0b", 3)), std::string("A\0B", 3));
  EXPECT_EQ(UpperAscii(""), "");
}

TEST(TextTest, TakeNumberTakesOnlyAWholeNumberInBounds) {
  const struct {
    std::string_view text;
    bool taken;
    int value;  // out afterwards: 7 when not taken
  } cases[] = {
      {"0", true, 0},    {"42", true, 42},          {"-3", true, -3}, {"100", true, 100},
      {"101", false, 7}, {"-4", false, 7},          {"", false, 7},   {"+5", false, 7},
      {" 5", false, 7},  {"5 ", false, 7},          {"5x", false, 7}, {"0x10", false, 7},
      {"1e2", false, 7}, {"99999999999", false, 7}, {"-", false, 7},  {"007", true, 7},
  };
  for (const auto& c : cases) {
    int out = 7;
    EXPECT_EQ(TakeNumber(c.text, -3, 100, out), c.taken) << c.text;
    EXPECT_EQ(out, c.value) << c.text;
  }
  // Other widths: the bounds of the type itself.
  std::int64_t big = 0;
  EXPECT_TRUE(TakeNumber<std::int64_t>("9000000000", 0, INT64_MAX, big));
  EXPECT_EQ(big, 9000000000);
  unsigned u = 1;
  EXPECT_FALSE(TakeNumber<unsigned>("-1", 0u, 10u, u));
  EXPECT_EQ(u, 1u);
}

}  // namespace
}  // namespace kv::test
