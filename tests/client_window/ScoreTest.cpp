// The score on the real window, with the program's own pictures and battlefield and a clock the
// test moves: the panels' figures, the fading blood, the crates on the radar, the scoreboard
// while Tab is held, the hit feed and the round's banner. With KV_SHOT_DIR set, the window is
// also saved there at each step, to be looked at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/view/Overlay.h"
#include "client/view/SlotColours.h"
#include "client/window/GameWindow.h"
#include "protocol/wire/Wire.h"
#include "tests/common/ClientTestKit.h"

namespace kv::cli {
namespace {

using test::Sent;

// Ana holds slot 2 at (1000, 1000); eva holds slot 1 and a computer-driven tank slot 3, both far
// off the view; slot 4 is free.
constexpr int kAnaX = 1000, kAnaY = 1000;

int IndexOf(int slot, int k = 0) {
  return 5 * (10 * (slot - 1) + k);
}

bool Near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
             std::abs(qBlue(a) - qBlue(b)) <=
         tolerance;
}

int CountNear(const QImage& image, const QRect& rect, QRgb colour, int tolerance = 24) {
  int count = 0;
  const QRect r = rect.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) count += Near(image.pixel(x, y), colour, tolerance);
  return count;
}

int CountDifferent(const QImage& a, const QImage& b, const QRect& rect) {
  int count = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
  return count;
}

// The overlay's parts on the 800 x 400 view (scale 1 on the tests' screen).
const QRect kFeedArea(500, 8, 300, 4 * TOverlayLayout::feedLine);
const QRect kFeedFirstLine(500, 8, 300, TOverlayLayout::feedLine - 1);
const QRect kBannerArea(100, 92, 600, 40);
const QRect kBoardArea(TOverlayLayout::boardLeft, TOverlayLayout::boardTop,
                       TOverlayLayout::boardWidth, TOverlayLayout::boardHeight);
const QRect kBoardHeading(TOverlayLayout::boardLeft,
                          TOverlayLayout::boardTop - TOverlayLayout::boardRow,
                          TOverlayLayout::boardWidth, TOverlayLayout::boardRow);
const QRect kBoardFoot(TOverlayLayout::boardLeft + 10,
                       TOverlayLayout::boardTop + 8 + 5 * TOverlayLayout::boardRow, 400,
                       TOverlayLayout::boardRow);
const QRect kMatchBoard(TOverlayLayout::matchLeft, TOverlayLayout::matchTop,
                        TOverlayLayout::matchWidth, TOverlayLayout::matchHeight);

class ScoreTest : public ::testing::Test {
 protected:
  ScoreTest() {
    TFormOptions o;
    o.exeDir = KV_BIN_DIR "/";  // the build's battlefield; no photos there
    o.netAddress = "127.0.0.1";
    o.seed = 7;
    o.bindUdp = false;
    o.sendHook = [this](const std::string& host, std::string_view bytes) {
      sent_.push_back({host, std::string(bytes)});
    };
    o.quitHook = [] {};
    o.clock = [this] { return now_; };
    o.settingsFile = settings_.filePath(QStringLiteral("korvane.ini"));  // never the user's
    form_ = std::make_unique<TForm1>(std::move(o));
    form_->ShowOnScreen();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }

  TForm1& F() { return *form_; }
  void FromServer(const std::string& bytes) { F().client.Datagram(bytes, "127.0.0.1"); }
  // One tick's end: a frame in display mode 1.
  void Frame() { FromServer(MsgMtl()); }
  void After(std::int64_t ms) {
    now_ += ms;
    F().client.Watch();
  }
  // Ana logs in, takes slot 2 and hears who else plays.
  void Join() {
    QTest::keyClicks(F().Nick, "ana");
    QTest::keyClicks(F().Pword, "pw");
    QTest::mouseClick(F().btCon, Qt::LeftButton);
    FromServer("srv:127.0.0.1");
    FromServer(MsgTnk(1, 1, 1600, 1800, 0, 0, 0, 10));
    FromServer(MsgTnk(2, 1, kAnaX, kAnaY, 0, 0, 0, 15));
    FromServer(MsgTnk(3, 1, 450, 1800, 0, 0, 0, 3));
    FromServer(MsgTnk(4, 0, 0, 0, 0, 0, 0, 0));
    FromServer(MsgNik(1, "eva"));
    FromServer(MsgNik(3, "Rob\xF4 3"));
    FromServer("jog:2");
    FromServer(MsgNik(2, "ana"));
    FromServer(MsgMtlJoin());
    Frame();
    sent_.clear();
  }
  // The view as the window shows it.
  QImage View() { return F().DXDraw->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  QImage Photo(int n) {
    return F().Foto[std::size_t(n)]->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
  }
  void Shot(const char* name) {
    const char* dir = std::getenv("KV_SHOT_DIR");
    if (dir == nullptr) return;
    F().grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
  }
  // The photo field's pixels (inside the 80 x 90 frame) that differ from the clean frame.
  int Blood(int n) {
    return CountDifferent(Photo(n), Pictures().emptyFrame.convertToFormat(QImage::Format_RGB32),
                          QRect(5, 4, 71, 80));
  }

  std::vector<Sent> sent_;
  std::int64_t now_ = 100000;
  QTemporaryDir settings_;
  std::unique_ptr<TForm1> form_;
};

// Each panel shows its holder's career points and hits given in its slot's colour, under the
// band and above the count, clear of photo, nickname and count; nothing before the server tells.
TEST_F(ScoreTest, PanelFiguresInTheSlotColour) {
  Join();
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(F().Pontos[std::size_t(n)]->text(), "") << n;
    EXPECT_EQ(F().Acertos[std::size_t(n)]->text(), "") << n;
  }
  FromServer(MsgPts(1, 1, 1, 0));
  FromServer(MsgPts(2, 1204, 7, 3));
  FromServer(MsgPts(3, 0, 0, 0));
  FromServer(MsgPts(4, 2147483647, 2147483647, 0));  // wider than its room: cut, never over
  Frame();
  Shot("score-panels");
  const struct {
    int n;
    const char *points, *given;
  } cases[] = {
      {1, "1 pt", "1 acerto"},
      {2, "1204 pts", "7 acertos"},
      {3, "0 pts", "0 acertos"},
      {4, "2147483647 pts", "2147483647 acertos"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const auto i = std::size_t(c.n);
    QLabel* points = F().Pontos[i];
    QLabel* given = F().Acertos[i];
    EXPECT_EQ(points->text(), c.points);
    EXPECT_EQ(given->text(), c.given);
    const QRect panel(QPoint(), F().Jog[i]->size());
    for (QLabel* figure : {points, given}) {
      EXPECT_EQ(figure->palette().color(QPalette::WindowText).rgb(), SlotColour(c.n));
      EXPECT_TRUE(panel.contains(figure->geometry()));
      for (QWidget* other :
           {static_cast<QWidget*>(F().Foto[i]), static_cast<QWidget*>(F().Nik[i]),
            static_cast<QWidget*>(F().Muni[i]), static_cast<QWidget*>(F().Amo[i]), F().Cor[i]})
        EXPECT_FALSE(figure->geometry().intersects(other->geometry()))
            << figure->objectName().toStdString() << " over " << other->objectName().toStdString();
    }
    EXPECT_FALSE(points->geometry().intersects(given->geometry()));
    // The digits are there on the screen, in the slot's colour.
    const QImage shown = F().Jog[i]->grab().toImage();
    EXPECT_GT(CountNear(shown, points->geometry(), SlotColour(c.n)), 10);
    EXPECT_GT(CountNear(shown, given->geometry(), SlotColour(c.n)), 10);
  }
  // The next figures replace them; leaving the game empties them.
  FromServer(MsgPts(2, 1205, 8, 3));
  EXPECT_EQ(F().Pontos[2]->text(), "1205 pts");
  EXPECT_EQ(F().Acertos[2]->text(), "8 acertos");
  FromServer(MsgOff());
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(F().Pontos[std::size_t(n)]->text(), "") << n;
}

// A splash stays whole for 30 s, then fades out; a photo never turns solid red and a fresh splash
// always shows; a new round (the holder's figures back at 0) takes the blood away.
TEST_F(ScoreTest, SplashesFadeAndANewRoundClearsThem) {
  Join();
  FromServer(MsgSng(2));
  const QImage whole = Photo(2);
  const int splash = Blood(2);
  EXPECT_GT(splash, 60);
  Shot("score-splash");
  After(TPanels::kSplatHoldMs - 250);
  EXPECT_EQ(Photo(2), whole);
  After(250 + TPanels::kSplatFadeMs / 2);  // half way out
  const QImage fading = Photo(2);
  EXPECT_EQ(Blood(2), splash);
  int lighter = 0;
  for (int y = 4; y < 84; ++y)
    for (int x = 5; x < 76; ++x) {
      const QRgb now = fading.pixel(x, y), was = whole.pixel(x, y),
                 clean = Pictures().emptyFrame.pixel(x, y);
      if (was == clean) continue;
      // Between the whole splash and the clean frame, in every channel.
      auto between = [](int v, int a, int b) { return v >= std::min(a, b) && v <= std::max(a, b); };
      lighter += between(qRed(now), qRed(was), qRed(clean)) &&
                 between(qGreen(now), qGreen(was), qGreen(clean)) && now != was;
    }
  EXPECT_GT(lighter, splash / 2);
  Shot("score-splash-fading");
  After(TPanels::kSplatFadeMs / 2);
  EXPECT_EQ(Blood(2), 0);

  // Two hits a second for a minute: a fresh splash always shows, the photo never turns red.
  int most = 0;
  for (int k = 0; k < 120; ++k) {
    const QImage before = Photo(2);
    FromServer(MsgSng(2));
    EXPECT_GT(CountDifferent(before, Photo(2), QRect(5, 4, 71, 80)), 0) << k;
    most = std::max(most, Blood(2));
    After(500);
  }
  Shot("score-splash-many");
  EXPECT_LT(most, 71 * 80 / 2);
  EXPECT_GT(most, 4 * splash);

  // The other photos stay clean; the next round's figures clear this one.
  EXPECT_EQ(Blood(1), 0);
  FromServer(MsgPts(2, 40, 0, 3));  // hits taken: the blood stays
  EXPECT_GT(Blood(2), 0);
  FromServer(MsgPts(2, 40, 0, 0));
  EXPECT_EQ(Blood(2), 0);
}

// Crates are dim dots on the radar, under the tanks' dots; drawing them changes no panel.
TEST_F(ScoreTest, CratesAreDimDotsOnTheRadar) {
  Join();
  // Crate 2 lies under eva's tank: her dot covers it.
  FromServer(MsgBls({800, 400, 1600, 1800, 1204, 1612, 1648, 1848, 0, 0}));
  Frame();
  Shot("score-crates");
  const QImage radar = F().Radar->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb dim = radar.pixel(22, 13);
  EXPECT_NE(dim, Pictures().cleanRadar.pixel(22, 13));
  const struct {
    int x, y;
    QRgb colour;
  } dots[] = {
      {800, 400, dim},
      {1204, 1612, dim},
      {1648, 1848, dim},
      {1600, 1800, SlotColour(1)},  // the tank over crate 2
  };
  for (const auto& d : dots) {
    const int left = (d.x - 400) / 20 + 2, top = (d.y - 200) / 20 + 3;
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx)
        EXPECT_EQ(radar.pixel(left + dx, top + dy), d.colour) << d.x << "," << d.y;
  }
  // Dim: darker than any slot's dot, and not the radar's greens.
  for (int n = 1; n <= 4; ++n) EXPECT_LT(qGray(dim) + 40, qGray(SlotColour(n))) << n;
  EXPECT_FALSE(qGreen(dim) > qRed(dim) + 20);
  // Crate 5 (x 0) has no dot; a crate that moves takes its dot along.
  EXPECT_EQ(radar.pixel(2, 3), Pictures().cleanRadar.pixel(2, 3));
  FromServer(MsgBls({820, 400, 1600, 1800, 1204, 1612, 1648, 1848, 0, 0}));
  Frame();
  const QImage moved = F().Radar->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(moved.pixel(23, 13), dim);
  EXPECT_EQ(moved.pixel(22, 13), Pictures().cleanRadar.pixel(22, 13));
}

// Tab held in a game: the scoreboard over the view, by hits given; it goes on release. Tab
// sends nothing and moves no focus.
TEST_F(ScoreTest, TabHeldShowsTheScoreboard) {
  Join();
  FromServer(MsgPts(1, 30, 2, 5));
  FromServer(MsgPts(2, 127, 5, 1));
  FromServer(MsgPts(3, 0, 0, 1));
  Frame();
  const QImage plain = View();
  QWidget* focus = QApplication::focusWidget();

  QTest::keyPress(form_.get(), Qt::Key_Tab);
  const TOverlay overlay = F().client.Overlay();
  ASSERT_TRUE(overlay.scoreboard);
  const int order[] = {2, 1, 3, 4};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(overlay.rows[std::size_t(k)].slot, order[k]) << k;
  EXPECT_EQ(overlay.rows[0], (TScoreRow{2, true, "ana", {true, 127, 5, 1}, {}, false}));
  EXPECT_EQ(overlay.rows[2].nick, "Rob\xF4 3");
  EXPECT_FALSE(overlay.rows[3].held);
  Frame();
  Shot("score-scoreboard");
  const QImage board = View();
  // Dark behind the rows, the nicknames in their colours in sorted order, the rest untouched.
  EXPECT_GT(CountDifferent(plain, board, kBoardArea), kBoardArea.width() * kBoardArea.height() / 2);
  const int row = TOverlayLayout::boardRow;
  for (int k = 0; k < 3; ++k) {
    const QRect nickCell(kBoardArea.left() + 10, kBoardArea.top() + 8 + (k + 1) * row, 150, row);
    EXPECT_GT(CountNear(board, nickCell, SlotColour(order[k])), 10) << order[k];
  }
  EXPECT_EQ(CountDifferent(plain, board, QRect(0, 300, 800, 100)), 0);
  // Under the rows, in grey, who is counted how; the computer-driven tank's points are marked.
  EXPECT_GT(CountNear(board, kBoardFoot, qRgb(0xC0, 0xC0, 0xC0), 60), 20);
  EXPECT_TRUE(overlay.rows[2].bot);
  EXPECT_FALSE(overlay.rows[0].bot);
  // No match: no heading above the column names.
  EXPECT_EQ(CountDifferent(plain, board, kBoardHeading), 0);
  // Held, the key repeats: nothing changes.
  QTest::keyPress(form_.get(), Qt::Key_Tab, Qt::NoModifier);
  EXPECT_TRUE(F().client.Overlay().scoreboard);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(QApplication::focusWidget(), focus);

  QTest::keyRelease(form_.get(), Qt::Key_Tab);
  EXPECT_FALSE(F().client.Overlay().scoreboard);
  Frame();
  EXPECT_EQ(CountDifferent(plain, View(), kBoardArea), 0);
  EXPECT_TRUE(sent_.empty());
}

// A hit: "eva acertou ana" in the top right corner for 3 s, the newest on top, four at most.
TEST_F(ScoreTest, TheHitFeedNamesWhoHitWhom) {
  Join();
  Frame();
  const QImage plain = View();
  FromServer(MsgSng(2));
  FromServer(MsgTro(IndexOf(1, 4), kAnaX, kAnaY, 1));
  Frame();
  Shot("score-feed-one");
  QImage shown = View();
  ASSERT_EQ(F().client.Overlay().feed.size(), 1u);
  EXPECT_EQ(THitFeed::LineText(F().client.Overlay().feed[0]), "eva acertou ana");
  EXPECT_GT(CountNear(shown, kFeedFirstLine, SlotColour(1)), 10);
  EXPECT_GT(CountNear(shown, kFeedFirstLine, SlotColour(2)), 10);
  EXPECT_GT(CountNear(shown, kFeedFirstLine, qRgb(255, 255, 255)), 10);  // " acertou "

  // Four more hits a second apart: the newest on top, the first one gone.
  const int shooters[] = {3, 2, 2, 1}, victims[] = {1, 3, 1, 3};
  for (int k = 0; k < 4; ++k) {
    After(400);
    FromServer(MsgSng(victims[k]));
    FromServer(MsgTro(IndexOf(shooters[k]), 900, 900, 1));
  }
  Frame();
  Shot("score-feed-four");
  const std::vector<TFeedLine> feed = F().client.Overlay().feed;
  ASSERT_EQ(feed.size(), 4u);
  EXPECT_EQ(THitFeed::LineText(feed[0]), "eva acertou Rob\xF4 3");
  EXPECT_EQ(THitFeed::LineText(feed[3]), "Rob\xF4 3 acertou eva");
  shown = View();
  // The top line in its shooter's colour, the fourth line's in its own.
  EXPECT_GT(CountNear(shown, kFeedFirstLine, SlotColour(1)), 10);
  EXPECT_GT(
      CountNear(shown, kFeedFirstLine.translated(0, 3 * TOverlayLayout::feedLine), SlotColour(3)),
      10);
  // Below it (clear of the hits' explosions) the view is as it was.
  EXPECT_EQ(CountDifferent(plain, shown, QRect(0, 300, 800, 100)), 0);
  // 3 s after the last hit every line is gone.
  After(3000);
  Frame();
  EXPECT_TRUE(F().client.Overlay().feed.empty());
  EXPECT_EQ(CountDifferent(plain, View(), kFeedArea), 0);
}

// A won round: "eva venceu a rodada!" over the view for 3 s; the next round's figures take the
// blood off every photo.
TEST_F(ScoreTest, TheRoundBannerAndTheNextRound) {
  Join();
  Frame();
  const QImage plain = View();
  FromServer(MsgSng(2));
  FromServer(MsgTro(IndexOf(1), kAnaX, kAnaY, 1));
  FromServer(MsgSng(3));
  FromServer(MsgTro(IndexOf(1), 500, 1800, 1));
  FromServer(MsgPts(1, 31, 3, 0));
  FromServer(MsgRnd(1, "eva"));
  Frame();
  Shot("score-banner");
  QImage shown = View();
  ASSERT_TRUE(F().client.Overlay().banner);
  EXPECT_EQ(THitFeed::BannerText(*F().client.Overlay().banner), "eva venceu a rodada!");
  EXPECT_GT(CountNear(shown, kBannerArea, SlotColour(1)), 40);
  EXPECT_GT(CountNear(shown, kBannerArea, qRgb(255, 255, 255)), 40);
  EXPECT_GT(Blood(2), 0);
  EXPECT_GT(Blood(3), 0);

  After(2900);
  Frame();
  EXPECT_GT(CountDifferent(plain, View(), kBannerArea), 100);
  // The new round: the tanks placed anew, then every held slot's figures at 0.
  After(100);
  for (int n = 1; n <= 3; ++n) FromServer(MsgPts(n, n == 1 ? 31 : 0, 0, 0));
  Frame();
  Shot("score-new-round");
  EXPECT_FALSE(F().client.Overlay().banner);
  EXPECT_EQ(CountDifferent(plain, View(), kBannerArea), 0);
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(Blood(n), 0) << n;
  EXPECT_EQ(F().Acertos[1]->text(), "0 acertos");
  EXPECT_EQ(F().Pontos[1]->text(), "31 pts");
}

// In a match, Tab's scoreboard has a heading above the column names (the round and its target)
// and the rounds won in a column of their own; its rows stay where they are, by rounds won.
TEST_F(ScoreTest, TabInAMatchShowsTheRoundAndTheRoundsWon) {
  Join();
  FromServer(MsgPts(1, 30, 2, 5));
  FromServer(MsgPts(2, 127, 5, 1));
  FromServer(MsgPts(3, 0, 0, 1));
  Frame();
  const QImage plain = View();
  FromServer(MsgMst(2, 5, 3));
  FromServer(MsgMsc(1, 1, 7, 3, 7));
  FromServer(MsgMsc(2, 0, 5, 1, 5));
  FromServer(MsgMsc(3, 0, 0, 9, 0));
  QTest::keyPress(form_.get(), Qt::Key_Tab);
  const TOverlay overlay = F().client.Overlay();
  ASSERT_TRUE(overlay.scoreboard);
  EXPECT_EQ(overlay.match, (TMatchView{true, 2, 5, 3}));
  const int order[] = {1, 2, 3};  // eva's round won first
  for (int k = 0; k < 3; ++k) EXPECT_EQ(overlay.rows[std::size_t(k)].slot, order[k]) << k;
  Frame();
  Shot("score-scoreboard-match");
  const QImage board = View();
  // The heading: white text on the dark backing, above the rows.
  EXPECT_GT(CountNear(board, kBoardHeading, qRgb(255, 255, 255), 60), 40);
  const int row = TOverlayLayout::boardRow;
  for (int k = 0; k < 3; ++k) {
    const QRect nickCell(kBoardArea.left() + 10, kBoardArea.top() + 8 + (k + 1) * row, 100, row);
    EXPECT_GT(CountNear(board, nickCell, SlotColour(order[k])), 10) << order[k];
  }
  // The rounds won: white digits in their column (between the nicknames and the hits).
  const QRect rounds(kBoardArea.left() + 130, kBoardArea.top() + 8 + row, 52, row);
  EXPECT_GT(CountNear(board, rounds, qRgb(255, 255, 255), 60), 5);
  EXPECT_EQ(CountDifferent(plain, board, QRect(0, 300, 800, 100)), 0);
  QTest::keyRelease(form_.get(), Qt::Key_Tab);
}

// A match won: for ten seconds its board over the view, the winner named in its colour, every
// player's row in its own; then the view as it was.
TEST_F(ScoreTest, AMatchWonShowsItsBoardForTenSeconds) {
  Join();
  FromServer(MsgMst(3, 5, 2));
  Frame();
  const QImage plain = View();
  FromServer(MsgPts(1, 35, 5, 2));
  FromServer(MsgRnd(1, "eva"));
  FromServer(MsgMsc(1, 2, 14, 6, 14));
  FromServer(MsgMsc(2, 1, 9, 8, 9));
  FromServer(MsgMsc(3, 0, 3, 12, 3));
  FromServer(MsgMch(1, "eva"));
  Frame();
  Shot("score-match-board");
  const std::optional<TMatchBoard> shown = F().client.Overlay().board;
  ASSERT_TRUE(shown);
  EXPECT_EQ(TMatchEnd::TitleText(*shown), "eva venceu a partida!");
  QImage view = View();
  EXPECT_GT(CountDifferent(plain, view, kMatchBoard),
            kMatchBoard.width() * kMatchBoard.height() / 2);
  using L = TOverlayLayout;
  const QRect title(L::matchLeft, L::matchTop + 10, L::matchWidth, L::matchRow);
  EXPECT_GT(CountNear(view, title, SlotColour(1)), 40);
  EXPECT_GT(CountNear(view, title, qRgb(255, 255, 255)), 40);  // " venceu a partida!"
  const int order[] = {1, 2, 3};
  for (int k = 0; k < 3; ++k) {
    const QRect nickCell(L::matchLeft + 12, L::matchTop + 10 + (k + 2) * L::matchRow, 160,
                         L::matchRow);
    EXPECT_GT(CountNear(view, nickCell, SlotColour(order[k])), 10) << order[k];
  }

  After(TMatchEnd::kBoardMs - 1);
  Frame();
  EXPECT_GT(CountDifferent(plain, View(), kMatchBoard), 1000);
  After(1);
  Frame();
  EXPECT_FALSE(F().client.Overlay().board);
  EXPECT_EQ(CountDifferent(plain, View(), kMatchBoard), 0);
}

}  // namespace
}  // namespace kv::cli
