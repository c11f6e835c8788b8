/*
 * Tests the wire helpers against exact bytes. ParseEnvelope splits a datagram into nick, password,
 * code and argument, and BuildEnvelope joins them back. TakeField and SplitMessage cut out fields
 * and codes. StrToInt reads only strict decimal ints. The Msg builders and kSys constants give the
 * server's message text.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/wire/Wire.h"

namespace kv {
namespace {

// One datagram and whether ParseEnvelope should accept it; the four fields are checked only when
// it does.
struct EnvelopeCase {
  std::string datagram;
  bool isEnvelope;
  std::string nick, password, code, argument;
};

TEST(ParseEnvelope, TableOfEnvelopes) {
  // After the three-byte prefix, "#-/a|na|pw|srv:" gives nick "a" and password "na". The code is
  // the next three bytes, "pw|". One byte, "s", is skipped, and the argument is the rest, "rv:".
  const EnvelopeCase cases[] = {
      {"#-/ana|pw|kdr:2", true, "ana", "pw", "kdr", "2"},
      {"#x/ana|pw|kdr:2", true, "ana", "pw", "kdr", "2"},  // second byte never looked at
      {"#-/||x", true, "", "", "x", ""},                   // six bytes: an envelope
      {"#-/||", false, "", "", "", ""},                    // five bytes: dropped
      {"", false, "", "", "", ""},
      {"--/ana|pw|srv:", false, "", "", "", ""},
      {"#--ana|pw|srv:", false, "", "", "", ""},
      {"#-/srv:", true, "", "", "srv", ""},                // no bars: empty nick and password
      {"#-/ana|srv:", true, "ana", "", "srv", ""},         // one bar: empty password
      {"#-/ana|pw|kdrX2", true, "ana", "pw", "kdr", "2"},  // the colon is never checked
      {"#-/a|na|pw|srv:", true, "a", "na", "pw|", "rv:"},  // a bar in the nick shifts fields
      {"#-/ana|pw|sr", true, "ana", "pw", "sr", ""},
      {"#-/ana|pw|srv", true, "ana", "pw", "srv", ""},
      {"#-/ana|pw|srv:", true, "ana", "pw", "srv", ""},
      {"#-/ana|pw|ksp:12|junk", true, "ana", "pw", "ksp", "12|junk"},
      {std::string("#-/a\xE1|p\0w|png:", 14), true, "a\xE1", std::string("p\0w", 3), "png", ""},
  };
  for (const auto& c : cases) {
    // Names the failing datagram in any assertion message from this pass.
    SCOPED_TRACE(c.datagram);
    const auto env = ParseEnvelope(c.datagram);
    // ASSERT ends the test on a mismatch, so an empty optional is never dereferenced below.
    ASSERT_EQ(env.has_value(), c.isEnvelope);
    if (!env) continue;
    EXPECT_EQ(env->nick, c.nick);
    EXPECT_EQ(env->password, c.password);
    EXPECT_EQ(env->code, c.code);
    EXPECT_EQ(env->argument, c.argument);
  }
}

TEST(BuildEnvelope, KeyCommandBytes) {
  EXPECT_EQ(BuildEnvelope("ana", "s3nh\xE1", "kdr:2"), "#-/ana|s3nh\xE1|kdr:2");
  EXPECT_EQ(BuildEnvelope("", "", "srv:"), "#-/||srv:");
}

// TakeField returns the text before the first bar and drops it and the bar from the view. With no
// bar it returns empty and leaves the view as it was.
TEST(TakeField, BarsAndNoBars) {
  std::string_view p = "12|x|";
  EXPECT_EQ(TakeField(p), "12");
  EXPECT_EQ(p, "x|");
  EXPECT_EQ(TakeField(p), "x");
  EXPECT_EQ(p, "");
  std::string_view none = "abc";
  EXPECT_EQ(TakeField(none), "");
  EXPECT_EQ(none, "abc");  // without a bar the payload stays
  std::string_view lead = "|abc";
  EXPECT_EQ(TakeField(lead), "");
  EXPECT_EQ(lead, "abc");
}

// The code is up to three bytes. The next byte is skipped whatever it is, so "sysX:a" gives code
// "sys" and payload ":a".
TEST(SplitMessage, CodesAndPayloads) {
  EXPECT_FALSE(SplitMessage("").has_value());
  const struct {
    std::string text, code, payload;
  } cases[] = {
      {"mtl", "mtl", ""},    {"mtl:", "mtl", ""},
      {"jog:3", "jog", "3"}, {"nik:3|a|b", "nik", "3|a|b"},
      {"sy", "sy", ""},      {"sysX:a", "sys", ":a"},
  };
  for (const auto& c : cases) {
    const auto m = SplitMessage(c.text);
    ASSERT_TRUE(m.has_value()) << c.text;
    EXPECT_EQ(m->code, c.code) << c.text;
    EXPECT_EQ(m->payload, c.payload) << c.text;
  }
}

// Only an optional minus and digits within int range are accepted, leading zeros included. The
// error message quotes the rejected text.
TEST(StrToInt, StrictDecimal) {
  const struct {
    std::string text;
    int value;
  } good[] = {{"0", 0},
              {"-0", 0},
              {"42", 42},
              {"-17", -17},
              {"007", 7},
              {"2147483647", 2147483647},
              {"-2147483648", -2147483647 - 1}};
  for (const auto& g : good) EXPECT_EQ(StrToInt(g.text), g.value) << g.text;
  for (std::string bad : {"", "-", "+1", " 1", "1 ", "1a", "0x10", "$10", "2147483648",
                          "-2147483649", "99999999999999999999", "--1", "1.0"}) {
    try {
      StrToInt(bad);
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const KvError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + bad + "' is not a valid integer value");
    }
  }
}

TEST(ServerMessages, ExactBytes) {
  EXPECT_EQ(MsgSrv("192.168.0.10"), "srv:192.168.0.10");
  EXPECT_EQ(MsgNik(1, "bob"), "nik:1|bob");
  EXPECT_EQ(MsgFot(1, "b|o"), "fot:1|b|o");
  // Eight numbers joined by bars, then a fixed "|..." tail.
  EXPECT_EQ(MsgTnk(2, 1, 912, 1040, 0, 32, 48, 12), "tnk:2|1|912|1040|0|32|48|12|...");
  EXPECT_EQ(MsgTnk(1, 0, 400, 200, -1, 0, 240, 0), "tnk:1|0|400|200|-1|0|240|0|...");
  EXPECT_EQ(MsgTro(55, 930, 1002, 47), "tro:55|930|1002|47|...");
  EXPECT_EQ(MsgTro(0, -5, -16, 0), "tro:0|-5|-16|0|...");
  // Every number, the last included, is followed by a bar.
  EXPECT_EQ(MsgBls({408, 200, 1640, 1840, 800, 1016, 1200, 600, 432, 1504}),
            "bls:408|200|1640|1840|800|1016|1200|600|432|1504|");
  EXPECT_EQ(MsgFla(1), "fla:1");
  EXPECT_EQ(MsgJog(4), "jog:4");
  EXPECT_EQ(MsgSng(3), "sng:3");
  EXPECT_EQ(MsgOff(), "off:");
  EXPECT_EQ(MsgPng(), "png:");
  // The bare "mtl" and "mtl:" from MsgMtlJoin are different messages.
  EXPECT_EQ(MsgMtl(), "mtl");
  EXPECT_EQ(MsgMtlJoin(), "mtl:");
  EXPECT_EQ(std::string(kSysNickTaken), "sys:Esse nick j\xE1 existe!");
  EXPECT_EQ(std::string(kSysBadChars), "sys:Apelido ou senha com caractere inv\xE1lido");
}

}  // namespace
}  // namespace kv
