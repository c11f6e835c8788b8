/*
 * Checks the server's wire messages both ways. Each Msg builder must produce exact bytes, and
 * DecodeServerMessage must turn bytes into a TDecodedMessage holding the three-byte code, a
 * TServerMessage alternative, the count of integer fields read, and any error. A bullet report
 * maps to a record index and owner through Bullet() and BulletOwner(). A "frm:" datagram is split
 * into its messages by ForEachMessage and built by BuildFrame. Each test is a table of cases run
 * through one loop, so a new message needs only a new row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/wire/ServerMessage.h"
#include "protocol/wire/Wire.h"

namespace kv {
namespace {

// Each builder's bytes, exactly, and what the decoder makes of them.
TEST(ServerMessage, BuildersAndDecoderAgreeOnEveryMessage) {
  // built is the builder's output, bytes the literal it must equal, and decoded the alternative
  // the decoder must return for those bytes.
  const struct {
    std::string built, bytes;
    // Fields left out of a braced expected value are zero, so "msc:1|0|0|0|0|" decoding equal to
    // TMscMessage{1} shows that zeros on the wire and defaults compare alike.
    TServerMessage decoded;
  } cases[] = {
      {MsgSrv("192.168.0.10"), "srv:192.168.0.10", TSrvMessage{"192.168.0.10"}},
      {std::string(kSysNickTaken), "sys:Esse nick j\xE1 existe!",
       TSysMessage{"Esse nick j\xE1 existe!"}},
      {MsgOff(), "off:", TOffMessage{}},
      {MsgPng(), "png:", TPngMessage{}},
      {MsgMtl(), "mtl", TEndOfTickMessage{}},
      {MsgMtlJoin(), "mtl:", TEndOfTickMessage{}},
      {MsgFla(12), "fla:12", TFlaMessage{12}},
      {MsgJog(4), "jog:4", TJogMessage{4}},
      {MsgSng(3), "sng:3", TSngMessage{3}},
      {MsgNik(1, "b|o"), "nik:1|b|o", TNikMessage{1, "b|o"}},
      {MsgFot(2, "ana"), "fot:2|ana", TFotMessage{2, "ana"}},
      {MsgTnk(2, 1, 912, 1040, -1, 32, 48, 12), "tnk:2|1|912|1040|-1|32|48|12|...",
       TTnkMessage{2, 1, 912, 1040, -1, 32, 48, 12}},
      {MsgTro(55, -5, 1002, 47), "tro:55|-5|1002|47|...", TTroMessage{55, -5, 1002, 47}},
      {MsgBls({408, 200, 1640, 1840, 800, 1016, 1200, 600, 432, 1504}),
       "bls:408|200|1640|1840|800|1016|1200|600|432|1504|",
       TBlsMessage{{408, 200, 1640, 1840, 800, 1016, 1200, 600, 432, 1504}}},
      {MsgPts(3, 1204, 7, 0), "pts:3|1204|7|0|", TPtsMessage{3, 1204, 7, 0}},
      {MsgPts(1, 2147483647, 0, 12), "pts:1|2147483647|0|12|", TPtsMessage{1, 2147483647, 0, 12}},
      {MsgRnd(2, "ana"), "rnd:2|ana", TRndMessage{2, "ana"}},
      {MsgRnd(4, "Rob\xF4 |4"), "rnd:4|Rob\xF4 |4", TRndMessage{4, "Rob\xF4 |4"}},
      {MsgRnd(1, ""), "rnd:1|", TRndMessage{1, ""}},
      {MsgMch(3, "Rob\xF4 3"), "mch:3|Rob\xF4 3", TMchMessage{3, "Rob\xF4 3"}},
      {MsgMch(1, "a|b"), "mch:1|a|b", TMchMessage{1, "a|b"}},
      {MsgMst(2, 5, 3), "mst:2|5|3|", TMstMessage{2, 5, 3}},
      {MsgMsc(4, 2, 11, 7, 11), "msc:4|2|11|7|11|", TMscMessage{4, 2, 11, 7, 11}},
      {MsgMsc(1, 0, 0, 0, 0), "msc:1|0|0|0|0|", TMscMessage{1}},
  };
  // Each row is checked three ways: the builder against the literal, the decoder's code against
  // the literal's first three bytes, and the decoded value against the expected one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(c.built, c.bytes);
    const TDecodedMessage d = DecodeServerMessage(c.built);
    // The code is only the first three bytes, so "mtl" and "mtl:" both give "mtl" and decode to
    // the same end-of-tick message.
    EXPECT_EQ(d.code, c.bytes.substr(0, 3));
    // The error text is streamed so that a failing row shows which field the decoder refused.
    EXPECT_TRUE(d.Complete()) << d.error;
    EXPECT_EQ(d.message, c.decoded);
  }
}

// The fourth byte is never looked at, a bad field ends the decoding with the fields before it
// kept, and an unknown code (upper case included) is handed on untouched.
TEST(ServerMessage, BadFieldsAndUnknownCodes) {
  const struct {
    std::string bytes;
    TServerMessage decoded;
    // Counts only the integer fields read before the first bad one. "tnk:2|1|700|abc|..." keeps 2,
    // 1 and 700 and gives 3. Text fields never count: "msg:" rows give 0, and "inf:sala
    // 2|2|1|3|6|512|" gives 5, not 6.
    int fields;
    // Quotes the refused field as the decoder saw it. An empty text means the message was read
    // whole; a missing closing bar shows up as the empty field ''.
    std::string error;
  } cases[] = {
      {"tnk:2|1|700|abc|1|64|64|3|...", TTnkMessage{2, 1, 700}, 3,
       "'abc' is not a valid integer value"},
      {"tnk:x2|1|", TTnkMessage{}, 0, "'x2' is not a valid integer value"},
      {"tro:15|800|", TTroMessage{15, 800}, 2, "'' is not a valid integer value"},
      {"bls:408|200|+8|", TBlsMessage{{408, 200}}, 2, "'+8' is not a valid integer value"},
      {"jog:", TJogMessage{}, 0, "'' is not a valid integer value"},
      {"sng:1 ", TSngMessage{}, 0, "'1 ' is not a valid integer value"},
      {"fla:2|", TFlaMessage{}, 0, "'2|' is not a valid integer value"},
      {"nik:one|bob", TNikMessage{}, 0, "'one' is not a valid integer value"},
      {"fot:3", TFotMessage{}, 0, "'' is not a valid integer value"},
      {"tnk:1|1|1|1|1|1|1|1", TTnkMessage{1, 1, 1, 1, 1, 1, 1}, 7,
       "'' is not a valid integer value"},
      {"jogX7", TJogMessage{7}, 1, ""},
      {"sysX:a", TSysMessage{":a"}, 0, ""},
      {"sys", TSysMessage{""}, 0, ""},
      {"mtlgarbage", TEndOfTickMessage{}, 0, ""},
      {"pts:1|2|", TPtsMessage{1, 2}, 2, "'' is not a valid integer value"},
      {"pts:2|10|3|1", TPtsMessage{2, 10, 3}, 3, "'' is not a valid integer value"},
      {"pts:2|10|x|1|", TPtsMessage{2, 10}, 2, "'x' is not a valid integer value"},
      {"pts:-1|-5|0|0|", TPtsMessage{-1, -5, 0, 0}, 4, ""},
      {"pts:1|2|3|4|extra", TPtsMessage{1, 2, 3, 4}, 4, ""},
      {"rnd:ana", TRndMessage{}, 0, "'' is not a valid integer value"},
      {"rnd:2 |ana", TRndMessage{}, 0, "'2 ' is not a valid integer value"},
      // The match's: its winner, its state and a slot's figures over it.
      {"mch:x|ana", TMchMessage{}, 0, "'x' is not a valid integer value"},
      {"mst:2|5|", TMstMessage{2, 5}, 2, "'' is not a valid integer value"},
      {"mst:2|5|3", TMstMessage{2, 5}, 2, "'' is not a valid integer value"},  // no bar: as pts:
      {"msc:1|2|3|4|", TMscMessage{1, 2, 3, 4}, 4, "'' is not a valid integer value"},
      {"msc:1|2|-3|4|5|tail", TMscMessage{1, 2, -3, 4, 5}, 5, ""},
      // The lobby's: a server's answer to "inf:" and a chat line.
      {"inf:sala 2|2|1|3|6|512|", TInfMessage{"sala 2", 2, 1, 3, 6, 512}, 5, ""},
      {"inf:|0|0|0|0|0|", TInfMessage{"", 0, 0, 0, 0, 0}, 5, ""},
      {"inf:Caf\xE9|1|0|0|1|", TInfMessage{"Caf\xE9", 1, 0, 0, 1}, 4,
       "'' is not a valid integer value"},
      {"inf:x|1|b|", TInfMessage{"x", 1}, 1, "'b' is not a valid integer value"},
      {"inf:", TInfMessage{}, 0, "'' is not a valid integer value"},
      {"msg:ana|oi | tudo bem?", TMsgMessage{"ana", "oi | tudo bem?"}, 0, ""},
      {"msg:ana|", TMsgMessage{"ana", ""}, 0, ""},
      {"msg:ana", TMsgMessage{"ana", ""}, 0, ""},
      {"zzz:1|2|", TUnknownMessage{"zzz", "1|2|"}, 0, ""},
      {"TNK:1|1|1|1|1|1|1|1|", TUnknownMessage{"TNK", "1|1|1|1|1|1|1|1|"}, 0, ""},
      {"tn", TUnknownMessage{"tn", ""}, 0, ""},
      {"", TUnknownMessage{}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const TDecodedMessage d = DecodeServerMessage(c.bytes);
    EXPECT_EQ(d.message, c.decoded);
    EXPECT_EQ(d.fields, c.fields);
    EXPECT_EQ(d.error, c.error);
    // Complete() must agree with the error text in every row, including unknown codes, which carry
    // no error.
    EXPECT_EQ(d.Complete(), c.error.empty());
  }
}

// A frame is "frm:" and a tick's messages joined by LF; anything else is one message.
// The one place that says which bullet record a "tro:" names: the mirror, the hit feed, the
// effects and the sound cues all take it from here.
TEST(ServerMessage, ABulletReportNamesItsRecordOrNone) {
  const struct {
    std::string datagram;
    int bullet;
    // Per the rows, only first fields that are multiples of 5 in [0, 200) name a record: 195 gives
    // 195 / 5 = 39, owned by 4. The value 7 and negative values give kNoBullet.
    int owner;
  } cases[] = {
      {"tro:0|1|2|3|...", 0, 1},
      {"tro:5|1|2|3|...", 1, 1},
      {"tro:45|1|2|3|...", 9, 1},
      {"tro:50|1|2|3|...", 10, 2},
      {"tro:195|1|2|3|...", 39, 4},
      {"tro:200|1|2|3|...", kNoBullet, 0},
      {"tro:-5|1|2|3|...", kNoBullet, 0},
      {"tro:7|1|2|3|...", kNoBullet, 0},
      {"tro:-2147483648|1|2|3|...", kNoBullet, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.datagram);
    const TDecodedMessage d = DecodeServerMessage(c.datagram);
    // get_if yields null when the datagram decoded as another alternative, and the ASSERT stops
    // the row before it is dereferenced.
    const auto* tro = std::get_if<TTroMessage>(&d.message);
    ASSERT_NE(tro, nullptr);
    EXPECT_EQ(tro->Bullet(), c.bullet);
    // The owner is asked only for a real record; kNoBullet rows expect owner 0 only as filler.
    if (c.bullet != kNoBullet) {
      EXPECT_EQ(BulletOwner(c.bullet), c.owner);
    }
  }
}

TEST(ServerMessage, AFrameIsItsMessagesInOrder) {
  struct Case {
    std::string datagram;
    std::vector<std::string> messages;
  };
  // The callback fires at least once for every datagram. "frm:" and "" each give one empty
  // message, and a trailing LF gives an empty last message. Only the leading "frm:" is stripped,
  // so "frm:frm:mtl" keeps the inner "frm:" as message text.
  const Case cases[] = {
      {"frm:tnk:1|1|400|200|0|0|0|15|...\nsng:1\ntro:0|1|2|3|...\nmtl",
       {"tnk:1|1|400|200|0|0|0|15|...", "sng:1", "tro:0|1|2|3|...", "mtl"}},
      {"frm:mtl", {"mtl"}},
      {"frm:", {""}},
      {"frm:mtl\n", {"mtl", ""}},
      {"frm:frm:mtl\nmtl", {"frm:mtl", "mtl"}},  // never nested
      {"mtl", {"mtl"}},
      {"tnk:1|1|400|200|0|0|0|15|...", {"tnk:1|1|400|200|0|0|0|15|..."}},
      {"sys:a\nb", {"sys:a\nb"}},  // an LF outside a frame is just a byte
      {"frm", {"frm"}},
      {"", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.datagram);
    std::vector<std::string> got;
    // The string_view is copied at once, since it points into the datagram only for the length of
    // the call.
    ForEachMessage(c.datagram, [&](std::string_view m) { got.emplace_back(m); });
    EXPECT_EQ(got, c.messages);
  }
  // The builder's frame, back into its messages.
  const std::vector<std::string> tick = {MsgTnk(2, 1, 900, 1000, -1, 16, 32, 7), MsgSng(2),
                                         MsgTro(195, -38, 2288, 1), MsgPts(1, 3, 2, 1), MsgMtl()};
  std::string frame;
  // The frame is written into the output argument; the test requires the builder to report success
  // for this tick.
  ASSERT_TRUE(BuildFrame(tick, frame));
  EXPECT_EQ(
      frame,
      "frm:tnk:2|1|900|1000|-1|16|32|7|...\nsng:2\ntro:195|-38|2288|1|...\npts:1|3|2|1|\nmtl");
  std::vector<std::string> back;
  // Splitting the built frame must give back exactly the builder's messages in order, proving that
  // BuildFrame and ForEachMessage are inverses for a real tick.
  ForEachMessage(frame, [&](std::string_view m) { back.emplace_back(m); });
  EXPECT_EQ(back, tick);
}

}  // namespace
}  // namespace kv
