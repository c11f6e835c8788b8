#include <gtest/gtest.h>

#include <string>

#include "protocol/text/Cp1252.h"

namespace kv {
namespace {

TEST(Cp1252, TypedTextToBytesAndBack) {
  struct Case {
    const char16_t* text;
    std::string bytes;
  };
  const Case cases[] = {
      {u"ana|pw", "ana|pw"},
      {u"j\u00E1 \u00E7\u00E3o \u00FF", "j\xE1 \xE7\xE3o \xFF"},  // Latin-1 range
      {u"\u20AC\u201A\u0192\u2026\u0160\u017E\u0178", "\x80\x82\x83\x85\x8A\x9E\x9F"},  // extras
      {u"\u00A0\u00BF", "\xA0\xBF"},
  };
  for (const Case& c : cases) {
    const QString text = QString::fromUtf16(c.text);
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(ToCp1252(text), c.bytes);
    EXPECT_EQ(FromCp1252(c.bytes), text);
  }
}

TEST(Cp1252, WhatCp1252CannotHoldBecomesOneQuestionMarkEach) {
  // A Latin Extended letter, a Cyrillic one, a character beyond the BMP (a surrogate pair) and
  // the C1 control whose number cp1252 gives to the euro sign.
  EXPECT_EQ(ToCp1252(QString::fromUtf16(u"a\u0101\u0416\U0001F600\u0080b")), "a????b");
}

TEST(Cp1252, UnusedBytesComeBackUnchanged) {
  // 0x81, 0x8D, 0x8F, 0x90, 0x9D name no character; no byte is lost on the way through.
  const std::string unused = "\x81\x8D\x8F\x90\x9D";
  const QString shown = FromCp1252(unused);
  ASSERT_EQ(shown.size(), 5);
  EXPECT_EQ(shown.at(0).unicode(), 0x81);
  EXPECT_EQ(ToCp1252(shown), unused);
}

}  // namespace
}  // namespace kv
