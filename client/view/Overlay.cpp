#include "client/view/Overlay.h"

#include <QCoreApplication>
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
  qreal left = alignRight ? x - width : x - width / 2;
  const qreal pad = height / 4;
  p.fillRect(QRectF(left - pad, top, width + 2 * pad, height), kBacking);
  p.setFont(font);
  const qreal baseline = top + (height + fm.ascent() - fm.descent()) / 2;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    p.setPen(pieces[k].colour);
    p.drawText(QPointF(left, baseline), pieces[k].text);
    left += advances[k];
  }
}

// The overlay's words in the language shown now (the program's translator, when one is installed).
QString Tr(const char* source) {
  return QCoreApplication::translate("korvane", source);
}

QString Name(int slot, const std::string& nick) {
  if (nick.empty()) return Tr(QT_TRANSLATE_NOOP("korvane", "tanque %1")).arg(slot);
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
                {Tr(QT_TRANSLATE_NOOP("korvane", " acertou ")), kText},
                {Name(line.victim, line.victimNick), Colour(line.victim)}},
               L::feedRight, top, L::feedLine - 1, true);
    top += L::feedLine;
  }
}

void DrawBanner(QPainter& p, const TRoundBanner& banner) {
  using L = TOverlayLayout;
  DrawPieces(p, OverlayFont(L::bannerFont, true),
             {{Name(banner.slot, banner.nick), Colour(banner.slot)},
              {Tr(QT_TRANSLATE_NOOP("korvane", " venceu a rodada!")), kText}},
             400, L::bannerCentreY - L::bannerHeight / 2.0, L::bannerHeight, false);
}

QString Figure(const TScoreRow& row, std::int32_t value) {
  return row.held && row.score.known ? QString::number(value) : QStringLiteral("-");
}

// A text in a cell of a row: left-aligned from edge (width wide), or right-aligned at edge.
void Cell(QPainter& p, qreal edge, qreal top, qreal height, qreal width, const QString& text,
          const QColor& colour, bool toRight) {
  p.setPen(colour);
  const QRectF r =
      toRight ? QRectF(edge - 120, top, 120, height) : QRectF(edge, top, width, height);
  p.drawText(r, Qt::AlignVCenter | (toRight ? Qt::AlignRight : Qt::AlignLeft), text);
}

void DrawScoreboard(QPainter& p, const std::array<TScoreRow, kSlots>& rows,
                    const TMatchView& match) {
  using L = TOverlayLayout;
  // In a match the heading takes a row above the column names; the rows stay where they are.
  const int heading = match.known ? L::boardRow : 0;
  const QRectF box(L::boardLeft, L::boardTop - heading, L::boardWidth, L::boardHeight + heading);
  p.fillRect(box, kBacking);
  p.setPen(QPen(QColor(255, 255, 255, 110), 1));
  p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
  // Columns: the nickname from the left, the figures right-aligned at these edges (the rounds
  // won first, in a match).
  const qreal nickX = L::boardLeft + 14;
  std::vector<qreal> right = {L::boardLeft + 250.0, L::boardLeft + 330.0, L::boardLeft + 406.0};
  if (match.known)
    right = {L::boardLeft + 180.0, L::boardLeft + 255.0, L::boardLeft + 330.0,
             L::boardLeft + 406.0};
  const qreal nickWidth = right[0] - (match.known ? 60 : 70) - nickX;
  qreal top = L::boardTop + 8;
  if (match.known) {
    p.setFont(OverlayFont(L::boardFont, true));
    p.setPen(kText);
    p.drawText(QRectF(L::boardLeft, L::boardTop - L::boardRow + 3, L::boardWidth, L::boardRow),
               Qt::AlignCenter, QString::fromUtf8(ScoreboardHeading(match).c_str()));
  }
  p.setFont(OverlayFont(L::boardHeaderFont, false));
  Cell(p, nickX, top, L::boardRow, nickWidth, Tr(QT_TRANSLATE_NOOP("korvane", "apelido")), kDim,
       false);
  std::size_t column = 0;
  if (match.known)
    Cell(p, right[column++], top, L::boardRow, 0, Tr(QT_TRANSLATE_NOOP("korvane", "rodadas")), kDim,
         true);
  Cell(p, right[column], top, L::boardRow, 0, Tr(QT_TRANSLATE_NOOP("korvane", "acertos")), kDim,
       true);
  Cell(p, right[column + 1], top, L::boardRow, 0, Tr(QT_TRANSLATE_NOOP("korvane", "sofridos")),
       kDim, true);
  Cell(p, right[column + 2], top, L::boardRow, 0, Tr(QT_TRANSLATE_NOOP("korvane", "pontos")), kDim,
       true);
  p.setFont(OverlayFont(L::boardFont, true));
  for (const TScoreRow& row : rows) {
    top += L::boardRow;
    Cell(p, nickX, top, L::boardRow, nickWidth,
         row.held ? Name(row.slot, row.nick) : QStringLiteral("-"),
         row.held ? Colour(row.slot) : kDim, false);
    column = 0;
    if (match.known)
      Cell(p, right[column++], top, L::boardRow, 0,
           row.held && row.match.known ? QString::number(row.match.rounds) : QStringLiteral("-"),
           kText, true);
    Cell(p, right[column], top, L::boardRow, 0, Figure(row, row.score.given), kText, true);
    Cell(p, right[column + 1], top, L::boardRow, 0, Figure(row, row.score.taken), kText, true);
    // A computer-driven tank's points are marked: they count for this game only.
    const QString points = Figure(row, row.score.points);
    Cell(p, right[column + 2], top, L::boardRow, 0,
         row.bot && row.held && row.score.known ? points + QStringLiteral("*") : points, kText,
         true);
  }
  top += L::boardRow;
  p.setFont(OverlayFont(L::boardFootFont, false));
  Cell(p, nickX, top, L::boardRow, L::boardWidth - 28, Tr(kScoreboardFoot), kDim, false);
}

void DrawMatchBoard(QPainter& p, const TMatchBoard& board) {
  using L = TOverlayLayout;
  const QRectF box(L::matchLeft, L::matchTop, L::matchWidth, L::matchHeight);
  p.fillRect(box, QColor(0, 0, 0, 225));
  p.setPen(QPen(Colour(board.winner), 2));
  p.drawRect(box.adjusted(1, 1, -1, -1));
  qreal top = L::matchTop + 10;
  DrawPieces(p, OverlayFont(L::matchTitleFont, true),
             {{Name(board.winner, board.winnerNick), Colour(board.winner)},
              {Tr(QT_TRANSLATE_NOOP("korvane", " venceu a partida!")), kText}},
             L::matchLeft + L::matchWidth / 2.0, top, L::matchRow, false);
  top += L::matchRow;
  const qreal nickX = L::matchLeft + 16;
  const qreal right[4] = {L::matchLeft + 230.0, L::matchLeft + 300.0, L::matchLeft + 370.0,
                          L::matchLeft + 484.0};
  p.setFont(OverlayFont(L::matchHeaderFont, false));
  Cell(p, nickX, top, L::matchRow, right[0] - 70 - nickX,
       Tr(QT_TRANSLATE_NOOP("korvane", "apelido")), kDim, false);
  const char* heads[4] = {
      QT_TRANSLATE_NOOP("korvane", "rodadas"), QT_TRANSLATE_NOOP("korvane", "acertos"),
      QT_TRANSLATE_NOOP("korvane", "sofridos"), QT_TRANSLATE_NOOP("korvane", "pontos ganhos")};
  for (int k = 0; k < 4; ++k) Cell(p, right[k], top, L::matchRow, 0, Tr(heads[k]), kDim, true);
  p.setFont(OverlayFont(L::matchFont, true));
  for (const TBoardRow& row : board.rows) {
    top += L::matchRow;
    Cell(p, nickX, top, L::matchRow, right[0] - 70 - nickX, Name(row.slot, row.nick),
         Colour(row.slot), false);
    const std::int32_t figures[4] = {row.figures.rounds, row.figures.given, row.figures.taken,
                                     row.figures.gained};
    for (int k = 0; k < 4; ++k)
      Cell(p, right[k], top, L::matchRow, 0,
           row.figures.known ? QString::number(figures[k]) : QStringLiteral("-"), kText, true);
  }
}

void DrawChat(QPainter& p, const TOverlay& overlay) {
  using L = TOverlayLayout;
  const QFont font = OverlayFont(L::chatFont, true);
  const QFontMetricsF fm(font);
  qreal top = L::chatBottom - L::chatLine;
  if (overlay.chatOpen) {
    const QString text = QStringLiteral("> ") + FromCp1252(overlay.chatText) + QStringLiteral("_");
    DrawPieces(p, font, {{text, kText}}, L::chatLeft + 4 + fm.horizontalAdvance(text), top,
               L::chatLine - 1, true);
    top -= L::chatLine;
  }
  for (auto it = overlay.chat.rbegin(); it != overlay.chat.rend(); ++it) {
    const QString nick = FromCp1252(it->nick), text = QStringLiteral(": ") + FromCp1252(it->text);
    const qreal width = fm.horizontalAdvance(nick) + fm.horizontalAdvance(text);
    DrawPieces(p, font, {{nick, it->slot != 0 ? Colour(it->slot) : kDim}, {text, kText}},
               L::chatLeft + 4 + width, top, L::chatLine - 1, true);
    top -= L::chatLine;
  }
}

void DrawKeys(QPainter& p, const std::array<QString, kKeyHelpLines>& keyNames) {
  using L = TOverlayLayout;
  const QRectF box(L::keysLeft, L::keysTop, L::keysWidth, L::keysHeight);
  p.fillRect(box, QColor(0, 0, 0, 220));
  p.setPen(QPen(QColor(255, 255, 255, 110), 1));
  p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
  qreal top = L::keysTop + 8;
  p.setFont(OverlayFont(L::keysFont, true));
  p.setPen(kText);
  p.drawText(QRectF(L::keysLeft, top, L::keysWidth, L::keysRow), Qt::AlignCenter,
             Tr(QT_TRANSLATE_NOOP("korvane", "Teclas (%1 fecha)"))
                 .arg(keyNames[kKeyHelpLines - 1].isEmpty()
                          ? QString::fromUtf8(kKeyHelp[kKeyHelpLines - 1].key)
                          : keyNames[kKeyHelpLines - 1]));
  const qreal keyX = L::keysLeft + 14, doesX = keyX + L::keysKeyWidth;
  for (std::size_t k = 0; k < kKeyHelp.size(); ++k) {
    const TKeyHelp& line = kKeyHelp[k];
    top += L::keysRow;
    p.setFont(OverlayFont(L::keysFont, true));
    p.setPen(kText);
    p.drawText(QRectF(keyX, top, L::keysKeyWidth - 8, L::keysRow), Qt::AlignVCenter | Qt::AlignLeft,
               keyNames[k].isEmpty() ? QString::fromUtf8(line.key) : keyNames[k]);
    p.setFont(OverlayFont(L::keysFont, false));
    p.setPen(kDim);
    p.drawText(QRectF(doesX, top, L::keysLeft + L::keysWidth - 10 - doesX, L::keysRow),
               Qt::AlignVCenter | Qt::AlignLeft, Tr(line.does));
  }
}

}  // namespace

const std::array<TKeyHelp, kKeyHelpLines> kKeyHelp = {{
    {"\u2191 / \u2193", QT_TRANSLATE_NOOP("korvane", "acelerar / recuar (um passo)")},
    {"\u2190 / \u2192", QT_TRANSLATE_NOOP("korvane", "virar o tanque")},
    {"Ctrl + \u2190 / \u2192", QT_TRANSLATE_NOOP("korvane", "virar s\u00F3 a torre")},
    {"Espa\u00E7o", QT_TRANSLATE_NOOP("korvane", "atirar")},
    {"Tab (segurar)", QT_TRANSLATE_NOOP("korvane", "placar")},
    {"1 a 4, \u2190 / \u2192", QT_TRANSLATE_NOOP("korvane", "na fila: escolher quem assistir")},
    {"M, - / +", QT_TRANSLATE_NOOP("korvane", "som: mudo, volume")},
    {"Enter", QT_TRANSLATE_NOOP("korvane", "entrar (nos campos); no jogo: conversar")},
    {"F1", QT_TRANSLATE_NOOP("korvane", "mostrar / esconder as teclas")},
}};

const char* const kScoreboardFoot = QT_TRANSLATE_NOOP(
    "korvane", "pontos: pessoas, de carreira (guardados); rob\u00F4s (*), s\u00F3 deste jogo");

std::string ScoreboardHeading(const TMatchView& match) {
  return "Rodada " + std::to_string(match.round) + " (at\u00E9 " + std::to_string(match.hits) +
         (match.hits == 1 ? " acerto" : " acertos") + ") \u00B7 partida at\u00E9 " +
         std::to_string(match.rounds) + (match.rounds == 1 ? " rodada" : " rodadas");
}

std::array<TScoreRow, kSlots> ScoreRows(const TWorldState& world,
                                        const std::array<std::string, kSlots + 1>& nicks) {
  std::array<TScoreRow, kSlots> rows{};
  for (int n = 1; n <= kSlots; ++n) {
    const auto i = static_cast<std::size_t>(n);
    rows[i - 1] = {n,
                   world.tankViews[i].present != 0,
                   nicks[i],
                   world.scores[i],
                   world.match.known ? world.matchScores[i] : TSlotMatch{},
                   IsBotSlot(n, nicks[i])};
  }
  auto given = [](const TScoreRow& r) { return r.score.known ? r.score.given : 0; };
  auto won = [](const TScoreRow& r) { return r.match.known ? r.match.rounds : 0; };
  std::stable_sort(rows.begin(), rows.end(), [&](const TScoreRow& a, const TScoreRow& b) {
    if (a.held != b.held) return a.held;
    if (won(a) != won(b)) return won(a) > won(b);
    return given(a) > given(b);
  });
  return rows;
}

void DrawOverlay(QImage& backBuffer, int quarters, const TOverlay& overlay) {
  if (overlay.Empty() || backBuffer.isNull()) return;
  QPainter p(&backBuffer);
  DrawOverlay(p, quarters, overlay);
}

void DrawOverlay(QPainter& p, int quarters, const TOverlay& overlay) {
  if (overlay.Empty() || !p.isActive()) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // Laid out on the 800 x 400 view, drawn at its scale.
  p.scale(quarters / 4.0, quarters / 4.0);
  if (overlay.scoreboard) DrawScoreboard(p, overlay.rows, overlay.match);
  // The board of a match just won says who won it: the last round's banner gives way.
  if (overlay.board)
    DrawMatchBoard(p, *overlay.board);
  else if (overlay.banner)
    DrawBanner(p, *overlay.banner);
  DrawFeed(p, overlay.feed);
  DrawChat(p, overlay);
  if (overlay.keys) DrawKeys(p, overlay.keyNames);
  p.restore();
}

}  // namespace kv
