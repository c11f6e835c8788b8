#pragma once
// The score's news, shown over the view for a moment: the hit feed ("ana acertou bob", newest
// first, at most four lines, 3 s each) and the round's banner ("ana venceu a rodada!", 3 s).
// Both come from messages the client already gets. A tick sends "sng:" for each tank a bullet
// hits and then that bullet's "tro:" with life 1, and the bullet's index names the tank that
// fired it (record index / 10 + 1, the record being the "tro:" index / 5); a won round sends
// "rnd:". Nicknames are taken as the panels show them at the hit. No Qt.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/wire/GameRules.h"
#include "protocol/wire/ServerMessage.h"

namespace kv {

struct TFeedLine {
  int shooter = 0, victim = 0;          // slots
  std::string shooterNick, victimNick;  // cp1252
  std::int64_t atMs = 0;
  bool operator==(const TFeedLine&) const = default;
};

struct TRoundBanner {
  int slot = 0;
  std::string nick;  // the winner's, as "rnd:" names it
  std::int64_t atMs = 0;
  bool operator==(const TRoundBanner&) const = default;
};

class THitFeed {
 public:
  static constexpr std::int64_t kLineMs = 3000;
  static constexpr std::int64_t kBannerMs = 3000;
  static constexpr std::size_t kMaxLines = 4;

  // One decoded server message. nowMs is read only when a line or the banner starts; nickOf(n)
  // is the nickname panel n shows ("" when none).
  void Note(const TDecodedMessage& decoded, const std::function<std::int64_t()>& nowMs,
            const std::function<std::string(int)>& nickOf);
  // The lines still shown at nowMs, newest first.
  std::vector<TFeedLine> Lines(std::int64_t nowMs) const;
  // The banner shown at nowMs, if any.
  std::optional<TRoundBanner> Banner(std::int64_t nowMs) const;
  // Nothing to show, whatever the time.
  bool Empty() const { return lines_.empty() && !banner_; }
  // The game is over for this client: nothing is shown and no hit is waiting for its bullet.
  void Clear();

  // The texts as the player reads them (cp1252).
  static std::string LineText(const TFeedLine& line);
  static std::string BannerText(const TRoundBanner& banner);
  // A slot's name in the news: its nickname, or "tanque n" while it has none.
  static std::string Name(int slot, const std::string& nick);

 private:
  std::vector<int> pending_;     // slots hit by the bullet whose "tro:" comes next
  std::deque<TFeedLine> lines_;  // newest first, at most kMaxLines
  std::optional<TRoundBanner> banner_;
};

}  // namespace kv
