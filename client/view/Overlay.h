#pragma once
// What is drawn over the battlefield view after the world: the hit feed in the top right
// corner, the round's banner across the middle, and the scoreboard while Tab is held. Each names
// a slot in its colour. The conductor describes it (TOverlay) from the feed, the mirror's figures
// and the panels' nicknames; drawing only reads that description.
//
//   +------------------------------------------------------------+
//   |                                        ana acertou bob      |  feed: newest on top, four
//   |                                        eva acertou ana      |  lines at most
//   |                 ana venceu a rodada!                        |  banner
//   |         apelido          acertos  sofridos  pontos          |
//   |         ana                    5         1     127          |  scoreboard: by hits given
//   |         ...                                                 |
//   | ana: oi                                                     |  chat: the last five, 10 s
//   | > digitando_                                                |  the line being typed
//   +------------------------------------------------------------+
#include <QImage>
#include <QPainter>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "client/core/ChatFeed.h"
#include "client/core/HitFeed.h"
#include "client/core/Mirror.h"
#include "protocol/wire/GameRules.h"

namespace kv {

// The overlay's own text colours (the nicknames take their slots'); every line stands on black
// at kOverlayBackingAlpha (client/view/SlotColours.h) over the battlefield.
inline constexpr QRgb kOverlayText = 0xFFFFFFFF;
inline constexpr QRgb kOverlayDim = 0xFFC0C0C0;

struct TScoreRow {
  int slot = 0;
  bool held = false;  // a tank is in play in the slot
  std::string nick;   // cp1252
  TSlotScore score;
  bool operator==(const TScoreRow&) const = default;
};

struct TOverlay {
  std::vector<TFeedLine> feed;  // newest first
  std::optional<TRoundBanner> banner;
  bool scoreboard = false;
  std::array<TScoreRow, kSlots> rows{};  // the scoreboard's order
  bool keys = false;                     // F1: the keys and what they do, over everything
  std::vector<TChatLine> chat;           // bottom left, oldest first
  bool chatOpen = false;                 // the chat line being typed, at the bottom
  std::string chatText;                  // cp1252

  bool Empty() const {
    return feed.empty() && !banner && !scoreboard && !keys && chat.empty() && !chatOpen;
  }
};

// The lines of the keys' box: the key, and what it does.
struct TKeyHelp {
  const char* key;   // UTF-8
  const char* does;  // UTF-8
};
inline constexpr int kKeyHelpLines = 9;
extern const std::array<TKeyHelp, kKeyHelpLines> kKeyHelp;

// The four slots as the scoreboard lists them: held slots first, by hits given (most first),
// then by slot; a slot without figures counts as none given.
std::array<TScoreRow, kSlots> ScoreRows(const TWorldState& world,
                                        const std::array<std::string, kSlots + 1>& nicks);

// Where each part lands on the 800 x 400 view (before the view's scale).
struct TOverlayLayout {
  static constexpr int feedRight = 792, feedTop = 8, feedLine = 18, feedFont = 13;
  static constexpr int bannerCentreY = 112, bannerFont = 26, bannerHeight = 40;
  static constexpr int boardLeft = 190, boardTop = 148, boardWidth = 420, boardRow = 22,
                       boardFont = 14, boardHeaderFont = 12;
  static constexpr int boardHeight = 2 * 8 + (kSlots + 1) * boardRow;
  static constexpr int keysLeft = 170, keysTop = 60, keysWidth = 460, keysRow = 22, keysFont = 14,
                       keysKeyWidth = 170;
  static constexpr int chatLeft = 8, chatBottom = 392, chatLine = 18, chatFont = 13;
  static constexpr int keysHeight = 2 * 8 + (kKeyHelpLines + 1) * keysRow;
};

// Draws overlay onto the view's back buffer, scaled by quarters / 4 like the view.
void DrawOverlay(QImage& backBuffer, int quarters, const TOverlay& overlay);
// The same onto a painter whose view starts at its origin (its state is kept).
void DrawOverlay(QPainter& painter, int quarters, const TOverlay& overlay);

}  // namespace kv
