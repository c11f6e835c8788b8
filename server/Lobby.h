#pragma once
// The lobby: the answer to a probe ("inf:"), which lists this server on the players' screens
// before they log in, and the chat between the players online ("msg:"). docs/protocol.md has
// both messages.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kv {

// The whole datagram of a probe (no envelope).
inline constexpr std::string_view kProbe = "inf:";
inline constexpr std::size_t kServerNameMax = 32;  // bytes of cp1252
inline constexpr std::size_t kChatMax = 80;        // bytes of cp1252

// text without control characters (codes below 32, 127, and 128..159 of cp1252) and, when
// noBar, without "|"; then cut to at most max bytes.
std::string CleanLobbyText(std::string_view text, std::size_t max, bool noBar);

// "inf:name|people|bots|waiting|online|max|"
std::string MsgInf(std::string_view name, int people, int bots, int waiting, std::size_t online,
                   std::size_t maxOnline);
// "msg:nick|text"
std::string MsgChat(std::string_view nick, std::string_view text);

// What the sender of a chat line hears when some online player did not get it (the line was
// beyond what that player's screen takes in a moment).
inline constexpr std::string_view kSysChatFull = "sys:Chat cheio, mensagem n\xE3o entregue";

class TLobby {
 public:
  // Chat lines a player may send: one a second on average, up to a burst of this many.
  static constexpr int kChatBurst = 3;
  static constexpr std::int64_t kChatIntervalMs = 1000;
  // Chat lines a player is sent, whoever sends them: three a second, up to a burst of five. A
  // client shows five lines; any number of senders together never scroll them faster than this.
  static constexpr int kReadPerSecond = 3;
  static constexpr int kReadBurst = 5;
  // A sender hears at most once in this long that lines of hers were not delivered.
  static constexpr std::int64_t kChatNoticeIntervalMs = 5000;

  // name in cp1252 as the operator gave it (cleaned and cut here); empty: this machine's host
  // name.
  explicit TLobby(std::string_view name);

  const std::string& Name() const { return name_; }
  // Whether the player of row may send a chat line at nowMs; a line that may not is dropped.
  bool TakeChatLine(int row, std::int64_t nowMs);
  // Whether the player of row may be sent one more chat line at nowMs.
  bool TakeReadLine(int row, std::int64_t nowMs);
  // Whether the player of row, whose line was not delivered to everybody, is to hear of it now.
  bool TakeChatNotice(int row, std::int64_t nowMs);

 private:
  // Credit in thousandths of a line: a second brings kReadPerSecond lines' worth.
  struct TReadBucket {
    std::int64_t credit = kReadBurst * 1000;
    std::int64_t at = 0;  // when credit was last brought up to date
  };
  struct TBucket {
    int tokens = kChatBurst;
    std::int64_t since = 0;  // when the next token started to come
  };
  std::string name_;
  std::unordered_map<int, TBucket> chat_;       // rows that have chatted
  std::unordered_map<int, TReadBucket> read_;   // rows that have been sent a line
  std::unordered_map<int, std::int64_t> told_;  // rows -> when they last heard kSysChatFull
};

}  // namespace kv
