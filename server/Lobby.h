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

class TLobby {
 public:
  // Chat lines a player may send: one a second on average, up to a burst of this many.
  static constexpr int kChatBurst = 3;
  static constexpr std::int64_t kChatIntervalMs = 1000;

  // name in cp1252 as the operator gave it (cleaned and cut here); empty: this machine's host
  // name.
  explicit TLobby(std::string_view name);

  const std::string& Name() const { return name_; }
  // Whether the player of row may send a chat line at nowMs; a line that may not is dropped.
  bool TakeChatLine(int row, std::int64_t nowMs);

 private:
  struct TBucket {
    int tokens = kChatBurst;
    std::int64_t since = 0;  // when the next token started to come
  };
  std::string name_;
  std::unordered_map<int, TBucket> chat_;  // rows that have chatted
};

}  // namespace kv
