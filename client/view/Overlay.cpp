/*
 * Draws the overlay description over the battlefield view, laid out on the 800 x 400 view and
 * scaled by quarters / 4. DrawOverlay draws nothing for an empty overlay or an inactive painter.
 * Otherwise it draws the scoreboard, banner, feed, chat and key box in that order, so the key box
 * covers everything. The feed, banner and chat go through DrawPieces, which measures coloured
 * pieces, lays a translucent backing and writes them on one baseline; the scoreboard and key box
 * draw their own framed boxes. ScoreRows builds the scoreboard order that the conductor stores in
 * TOverlay.rows.
 */
#include "client/view/Overlay.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

#include "client/view/SlotColours.h"
#include "protocol/text/Cp1252.h"

namespace kv {

namespace {

const QColor kText = QColor::fromRgb(kOverlayText);
const QColor kDim = QColor::fromRgb(kOverlayDim);
// Every backing in the overlay uses this colour: black, so the battlefield shows through at
// kOverlayBackingAlpha.
const QColor kBacking(0, 0, 0, kOverlayBackingAlpha);

QFont OverlayFont(int pixels, bool bold) {
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

struct TPiece {
  QString text;
  QColor colour;
};

// Pieces of text side by side on a dark backing, their run ending at right (alignRight) or
// centred on it, its top at top.
void DrawPieces(QPainter& p, const QFont& font, const std::vector<TPiece>& pieces, qreal x,
                qreal top, qreal height, bool alignRight) {
  const QFontMetricsF fm(font);
  // Each piece is measured once (shaping text is a good part of drawing it).
  std::vector<qreal> advances;
  advances.reserve(pieces.size());
  qreal width = 0;
  for (const TPiece& piece : pieces) {
    advances.push_back(fm.horizontalAdvance(piece.text));
    width += advances.back();
  }
  // A right-aligned run ends at x; a centred run of width 200 at x = 400 starts at 300.
  qreal left = alignRight ? x - width : x - width / 2;
  // The backing reaches a quarter of the height beyond the text on each side; a 40-pixel banner
  // gets 10 on each side.
  const qreal pad = height / 4;
  p.fillRect(QRectF(left - pad, top, width + 2 * pad, height), kBacking);
  p.setFont(font);
  // This centres the glyphs vertically in the band: with height 17, ascent 12 and descent 3 the
  // baseline lands at top + 13.
  const qreal baseline = top + (height + fm.ascent() - fm.descent()) / 2;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    p.setPen(pieces[k].colour);
    p.drawText(QPointF(left, baseline), pieces[k].text);
    left += advances[k];
  }
}

// The hit feed's name for the slot and nickname is cp1252 bytes, so it is converted before Qt can
// draw it.
QString Name(int slot, const std::string& nick) {
  return FromCp1252(THitFeed::Name(slot, nick));
}

QColor Colour(int slot) {
  return QColor::fromRgb(SlotColour(slot));
}

void DrawFeed(QPainter& p, const std::vector<TFeedLine>& feed) {
  using L = TOverlayLayout;
  const QFont font = OverlayFont(L::feedFont, true);
  int top = L::feedTop;
  for (const TFeedLine& line : feed) {
    DrawPieces(p, font,
               {{Name(line.shooter, line.shooterNick), Colour(line.shooter)},
                {QStringLiteral(" acertou "), kText},
                {Name(line.victim, line.victimNick), Colour(line.victim)}},
               L::feedRight, top, L::feedLine - 1, true);
    top += L::feedLine;
  }
}

void DrawBanner(QPainter& p, const TRoundBanner& banner) {
  using L = TOverlayLayout;
  DrawPieces(p, OverlayFont(L::bannerFont, true),
             {{Name(banner.slot, banner.nick), Colour(banner.slot)},
              {QStringLiteral(" venceu a rodada!"), kText}},
             400, L::bannerCentreY - L::bannerHeight / 2.0, L::bannerHeight, false);
}

QString Figure(const TScoreRow& row, std::int32_t value) {
  // A dash stands in the figure whenever the slot holds no tank or the score is not known.
  return row.held && row.score.known ? QString::number(value) : QStringLiteral("-");
}

void DrawScoreboard(QPainter& p, const std::array<TScoreRow, kSlots>& rows) {
  using L = TOverlayLayout;
  const QRectF box(L::boardLeft, L::boardTop, L::boardWidth, L::boardHeight);
  p.fillRect(box, kBacking);
  p.setPen(QPen(QColor(255, 255, 255, 110), 1));
  p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
  // Columns: the nickname from the left, the figures right-aligned at these edges.
  const qreal nickX = L::boardLeft + 14;
  const qreal right[3] = {L::boardLeft + 250.0, L::boardLeft + 330.0, L::boardLeft + 406.0};
  auto cell = [&](qreal edge, qreal top, const QString& text, const QColor& colour, bool toRight) {
    p.setPen(colour);
    const QRectF r = toRight ? QRectF(edge - 120, top, 120, L::boardRow)
                             : QRectF(edge, top, right[0] - 70 - edge, L::boardRow);
    p.drawText(r, Qt::AlignVCenter | (toRight ? Qt::AlignRight : Qt::AlignLeft), text);
  };
  qreal top = L::boardTop + 8;
  p.setFont(OverlayFont(L::boardHeaderFont, false));
  cell(nickX, top, QStringLiteral("apelido"), kDim, false);
  cell(right[0], top, QStringLiteral("acertos"), kDim, true);
  cell(right[1], top, QStringLiteral("sofridos"), kDim, true);
  cell(right[2], top, QStringLiteral("pontos"), kDim, true);
  p.setFont(OverlayFont(L::boardFont, true));
  for (const TScoreRow& row : rows) {
    // The row advances before it is drawn, so the header takes the first of the kSlots + 1 rows
    // that boardHeight allows for.
    top += L::boardRow;
    cell(nickX, top, row.held ? Name(row.slot, row.nick) : QStringLiteral("-"),
         row.held ? Colour(row.slot) : kDim, false);
    cell(right[0], top, Figure(row, row.score.given), kText, true);
    cell(right[1], top, Figure(row, row.score.taken), kText, true);
    cell(right[2], top, Figure(row, row.score.points), kText, true);
  }
}

void DrawChat(QPainter& p, const TOverlay& overlay) {
  using L = TOverlayLayout;
  const QFont font = OverlayFont(L::chatFont, true);
  const QFontMetricsF fm(font);
  // Chat is drawn upward from the bottom. The first line, the typed one if open, sits at 392 - 18
  // = 374.
  qreal top = L::chatBottom - L::chatLine;
  if (overlay.chatOpen) {
    const QString text = QStringLiteral("> ") + FromCp1252(overlay.chatText) + QStringLiteral("_");
    // Setting the right edge to the left margin plus the text's width makes the right-aligned run
    // start at chatLeft + 4.
    DrawPieces(p, font, {{text, kText}}, L::chatLeft + 4 + fm.horizontalAdvance(text), top,
               L::chatLine - 1, true);
    top -= L::chatLine;
  }
  // The chat is stored oldest first, so walking it backwards puts the newest line lowest, just
  // above the typed line.
  for (auto it = overlay.chat.rbegin(); it != overlay.chat.rend(); ++it) {
    const QString nick = FromCp1252(it->nick), text = QStringLiteral(": ") + FromCp1252(it->text);
    const qreal width = fm.horizontalAdvance(nick) + fm.horizontalAdvance(text);
    // A line with slot 0 belongs to no slot, so its nickname is dimmed rather than given a slot
    // colour.
    DrawPieces(p, font, {{nick, it->slot != 0 ? Colour(it->slot) : kDim}, {text, kText}},
               L::chatLeft + 4 + width, top, L::chatLine - 1, true);
    top -= L::chatLine;
  }
}

void DrawKeys(QPainter& p) {
  using L = TOverlayLayout;
  const QRectF box(L::keysLeft, L::keysTop, L::keysWidth, L::keysHeight);
  p.fillRect(box, QColor(0, 0, 0, 220));
  p.setPen(QPen(QColor(255, 255, 255, 110), 1));
  p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
  qreal top = L::keysTop + 8;
  p.setFont(OverlayFont(L::keysFont, true));
  p.setPen(kText);
  p.drawText(QRectF(L::keysLeft, top, L::keysWidth, L::keysRow), Qt::AlignCenter,
             QStringLiteral("Teclas (F1 fecha)"));
  const qreal keyX = L::keysLeft + 14, doesX = keyX + L::keysKeyWidth;
  for (const TKeyHelp& line : kKeyHelp) {
    top += L::keysRow;
    // The font is reset on every line because the description on the previous line switched to
    // non-bold.
    p.setFont(OverlayFont(L::keysFont, true));
    p.setPen(kText);
    p.drawText(QRectF(keyX, top, L::keysKeyWidth - 8, L::keysRow), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromUtf8(line.key));
    p.setFont(OverlayFont(L::keysFont, false));
    p.setPen(kDim);
    p.drawText(QRectF(doesX, top, L::keysLeft + L::keysWidth - 10 - doesX, L::keysRow),
               Qt::AlignVCenter | Qt::AlignLeft, QString::fromUtf8(line.does));
  }
}

}  // namespace

const std::array<TKeyHelp, kKeyHelpLines> kKeyHelp = {{
    {"\u2191 / \u2193", "acelerar / recuar (um passo)"},
    {"\u2190 / \u2192", "virar o tanque"},
    {"Ctrl + \u2190 / \u2192", "virar s\u00F3 a torre"},
    {"Espa\u00E7o", "atirar"},
    {"Tab (segurar)", "placar"},
    {"1 a 4, \u2190 / \u2192", "na fila: escolher quem assistir"},
    {"M, - / +", "som: mudo, volume"},
    {"Enter", "entrar (nos campos); no jogo: conversar"},
    {"F1", "mostrar / esconder as teclas"},
}};

std::array<TScoreRow, kSlots> ScoreRows(const TWorldState& world,
                                        const std::array<std::string, kSlots + 1>& nicks) {
  std::array<TScoreRow, kSlots> rows{};
  for (int n = 1; n <= kSlots; ++n) {
    const auto i = static_cast<std::size_t>(n);
    // The world's arrays and the nicknames are indexed by slot from 1, while the rows are indexed
    // from 0.
    rows[i - 1] = {n, world.tankViews[i].present != 0, nicks[i], world.scores[i]};
  }
  // A slot with unknown figures sorts as if it had given no hits.
  auto given = [](const TScoreRow& r) { return r.score.known ? r.score.given : 0; };
  // The sort is stable, so ties keep slot order: if slots 2 and 3 both gave 4 hits, slot 2 stays
  // first.
  std::stable_sort(rows.begin(), rows.end(), [&](const TScoreRow& a, const TScoreRow& b) {
    if (a.held != b.held) return a.held;
    return given(a) > given(b);
  });
  return rows;
}

void DrawOverlay(QImage& backBuffer, int quarters, const TOverlay& overlay) {
  // No painter is opened on the buffer when there is nothing to draw.
  if (overlay.Empty() || backBuffer.isNull()) return;
  QPainter p(&backBuffer);
  DrawOverlay(p, quarters, overlay);
}

void DrawOverlay(QPainter& p, int quarters, const TOverlay& overlay) {
  if (overlay.Empty() || !p.isActive()) return;
  // The caller's painter state is saved here and restored at the end, so the scale and hints do
  // not leak out.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // Laid out on the 800 x 400 view, drawn at its scale.
  p.scale(quarters / 4.0, quarters / 4.0);
  if (overlay.scoreboard) DrawScoreboard(p, overlay.rows);
  if (overlay.banner) DrawBanner(p, *overlay.banner);
  DrawFeed(p, overlay.feed);
  DrawChat(p, overlay);
  if (overlay.keys) DrawKeys(p);
  p.restore();
}

}  // namespace kv
