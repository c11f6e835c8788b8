#pragma once
// The chat: the lines "msg:nick|text" brings, shown over the bottom left of the view (the last
// five, 10 s each), and the line the player types. Each line keeps the slot its nickname held
// when it came (0 for a player who holds no tank: drawn grey). No Qt.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace kv {

struct TChatLine {
  int slot = 0;      // the slot the nickname held, 0 none
  std::string nick;  // cp1252
  std::string text;  // cp1252
  std::int64_t atMs = 0;
  bool operator==(const TChatLine&) const = default;
};

class TChatFeed {
 public:
  static constexpr std::int64_t kLineMs = 10000;
  static constexpr std::size_t kMaxLines = 5;
  // The longest line the player may type (the server cuts longer ones there too).
  static constexpr std::size_t kMaxTyped = 80;

  void Note(TChatLine line);
  // The lines still shown at nowMs, oldest first (the newest at the bottom).
  std::vector<TChatLine> Lines(std::int64_t nowMs) const;
  void Clear() { lines_.clear(); }

 private:
  std::deque<TChatLine> lines_;  // oldest first, at most kMaxLines
};

}  // namespace kv
