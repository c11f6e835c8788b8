/*
 * Cleans lobby text, builds the probe answer and the chat message, and rate-limits chat per
 * registry row through three maps keyed by row. A sender's lines draw whole tokens refilled once
 * per interval. A receiver's lines draw credit kept in thousandths of a line, so three lines a
 * second accrue without rounding. Notices of undelivered lines are spaced by a fixed interval. A
 * row's entry is created full on its first call and is never removed here.
 */
#include "server/Lobby.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

namespace kv {

std::string CleanLobbyText(std::string_view text, std::size_t max, bool noBar) {
  std::string out;
  out.reserve(std::min(text.size(), max));
  for (const char c : text) {
    // Checked before each push, so the result never exceeds max bytes; max counts kept bytes,
    // after the filtering below.
    if (out.size() == max) break;
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F)) continue;
    if (noBar && c == '|') continue;
    out.push_back(c);
  }
  return out;
}

std::string MsgInf(std::string_view name, int people, int bots, int waiting, std::size_t online,
                   std::size_t maxOnline) {
  std::string out = "inf:";
  out.append(name);
  for (const std::string& field :
       {std::to_string(people), std::to_string(bots), std::to_string(waiting),
        std::to_string(online), std::to_string(maxOnline)}) {
    out.push_back('|');
    out.append(field);
  }
  out.push_back('|');
  return out;
}

std::string MsgChat(std::string_view nick, std::string_view text) {
  std::string out = "msg:";
  out.append(nick);
  out.push_back('|');
  out.append(text);
  return out;
}

TLobby::TLobby(std::string_view name) {
  if (name.empty()) {
    char host[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the buffer keeps its last byte zero, so a cut host name is still
    // terminated; on failure name_ stays empty.
    if (::gethostname(host, sizeof host - 1) == 0)
      name_ = CleanLobbyText(host, kServerNameMax, true);
  } else {
    name_ = CleanLobbyText(name, kServerNameMax, true);
  }
}

bool TLobby::TakeChatLine(int row, std::int64_t nowMs) {
  auto [it, fresh] = chat_.try_emplace(row, TBucket{kChatBurst, nowMs});
  TBucket& b = it->second;
  if (b.tokens < kChatBurst && nowMs > b.since) {
    // Example: tokens 0, since 1000, now 3500: gained 2, tokens 2, since 3000, so the 500 ms
    // already waited count toward the next token.
    const std::int64_t gained = (nowMs - b.since) / kChatIntervalMs;
    b.tokens = static_cast<int>(std::min<std::int64_t>(kChatBurst, b.tokens + gained));
    b.since += gained * kChatIntervalMs;
  }
  if (b.tokens == 0) return false;
  // A full bucket has no partial refill to carry over.
  if (b.tokens == kChatBurst) b.since = nowMs;  // the first token spent starts the refill
  --b.tokens;
  return true;
}

bool TLobby::TakeReadLine(int row, std::int64_t nowMs) {
  constexpr std::int64_t kFull = std::int64_t{kReadBurst} * 1000;
  auto [it, fresh] = read_.try_emplace(row, TReadBucket{kFull, nowMs});
  TReadBucket& b = it->second;
  if (nowMs > b.at) {
    // Example: credit 0, then 400 ms later 400 * 3 = 1200, enough for one line, leaving 200.
    b.credit = std::min(kFull, b.credit + (nowMs - b.at) * kReadPerSecond);
    b.at = nowMs;
  }
  if (b.credit < 1000) return false;
  b.credit -= 1000;
  return true;
}

bool TLobby::TakeChatNotice(int row, std::int64_t nowMs) {
  auto [it, fresh] = told_.try_emplace(row, nowMs);
  // A row's first notice is always allowed.
  if (!fresh && nowMs - it->second < kChatNoticeIntervalMs) return false;
  it->second = nowMs;
  return true;
}

}  // namespace kv
