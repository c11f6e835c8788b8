// The frame renderer, pixel for pixel on the back buffer. Every test picture encodes where each
// of its pixels came from: the battlefield pixel (x, y) is (y << 11) | x, a sprite pixel carries
// its sprite's tag in bits 22..23 (and 20..21) with its source column and row below, so a pixel
// of the back buffer tells which picture and which source pixel produced it.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "client/core/Mirror.h"
#include "client/view/Panels.h"
#include "client/view/Pictures.h"
#include "client/view/Renderer.h"
#include "client/view/SlotColours.h"

namespace kv {
namespace {

constexpr QRgb tagTank = 0x400000, tagTorre = 0x800000, tagBala = 0xC00000, tagExplo = 0xD00000,
               tagMunic = 0xE00000;
constexpr QRgb sentinel = 0xFF123456;  // a colour no test picture holds

QRgb Field(int x, int y) {
  return 0xFF000000u | QRgb(y) << 11 | QRgb(x);
}

QRgb Tag(QRgb p) {
  return p & 0xF00000;
}
int SourceU(QRgb p) {
  return int(p & 0xFF);
}
int SourceV(QRgb p) {
  return int(p >> 8 & 0xFF);
}

// opaque(u, v) says which pixels are drawn; the others are keyed fuchsia, fully transparent.
template <class Opaque>
QImage Sprite(int w, int h, QRgb tag, Opaque opaque) {
  QImage img(w, h, QImage::Format_ARGB32);
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u)
      img.setPixel(
          u, v, opaque(u, v) ? 0xFF000000u | tag | QRgb(v) << 8 | QRgb(u) : qRgba(255, 0, 255, 0));
  return img;
}

TPictures TestPictures() {
  TPictures p;
  // Hull: keyed corners, so the battlefield shows at the four corners of the box.
  p.tank = Sprite(27, 47, tagTank, [](int u, int v) {
    const bool corner = (u < 3 || u > 23) && (v < 3 || v > 43);
    return !corner;
  });
  // Turret: a barrel three wide up the middle and a body across rows 30..50.
  p.turret = Sprite(19, 52, tagTorre,
                    [](int u, int v) { return (u >= 8 && u <= 10) || (v >= 30 && v <= 50); });
  p.bullet = Sprite(8, 8, tagBala, [](int, int) { return true; });
  p.explosion = Sprite(18, 18, tagExplo, [](int u, int v) { return !(u == 0 && v == 0); });
  p.crate = Sprite(8, 18, tagMunic, [](int, int) { return true; });
  p.cleanRadar = QImage(68, 90, QImage::Format_RGB32);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 68; ++x) p.cleanRadar.setPixel(x, y, 0xFF100000u | QRgb(y) << 8 | QRgb(x));
  return p;
}

QImage Battlefield(int w = 2048, int h = 2048) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) line[x] = Field(x, y);
  }
  return img;
}

// Made once: the tests that change it assign another picture.
const QImage& SharedBattlefield() {
  static const QImage field = Battlefield();
  return field;
}

// One sprite draw as the renderer is told to make it, pivot in back buffer coordinates.
struct TLayer {
  const QImage* picture;
  int w, h;
  double cx, cy;
  int angle;
  int x, y;
};

enum class TSample { ambiguous, clear, opaque };

// The exact geometry of a draw at the centre of pixel (px, py): nearest source pixel of the
// picture scaled to w x h, pivot on (x, y), turned clockwise. Ambiguous when the centre lies so
// near a source pixel's edge that any honest rasteriser may pick either side.
TSample SampleLayer(const TLayer& l, double c, double s, int px, int py, QRgb& colour) {
  const double dx = px + 0.5 - l.x, dy = py + 0.5 - l.y;
  const double sx = c * dx + s * dy + l.cx * l.w;
  const double sy = -s * dx + c * dy + l.cy * l.h;
  const double u = sx * l.picture->width() / l.w, v = sy * l.picture->height() / l.h;
  constexpr double eps = 1e-3;
  if (u < -eps || v < -eps || u > l.picture->width() + eps || v > l.picture->height() + eps)
    return TSample::clear;
  auto nearEdge = [](double t) { return std::abs(t - std::round(t)) < eps; };
  if (nearEdge(u) || nearEdge(v)) return TSample::ambiguous;
  const QRgb p = l.picture->pixel(int(u), int(v));
  if (qAlpha(p) == 0) return TSample::clear;
  colour = p;
  return TSample::opaque;
}

int Differing(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  if (a == b) return 0;
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

// Compares the buffer with the layers drawn in order over `background`, skipping pixels where
// the geometry is ambiguous. Returns how many pixels were left out as ties.
int ExpectLayers(const QImage& buffer, const std::vector<TLayer>& layers,
                 const std::function<QRgb(int, int)>& background) {
  QImage expected(buffer.size(), QImage::Format_RGB32);
  for (int py = 0; py < buffer.height(); ++py)
    for (int px = 0; px < buffer.width(); ++px) expected.setPixel(px, py, background(px, py));
  QImage tie(buffer.size(), QImage::Format_Mono);
  tie.fill(0);
  for (const TLayer& l : layers) {
    const double theta = l.angle * M_PI / 128.0, c = std::cos(theta), s = std::sin(theta);
    const int reach = int(std::hypot(l.w, l.h)) + 2;  // no draw reaches farther from its pivot
    const QRect around = QRect(l.x - reach, l.y - reach, 2 * reach, 2 * reach) & buffer.rect();
    for (int py = around.top(); py <= around.bottom(); ++py)
      for (int px = around.left(); px <= around.right(); ++px) {
        QRgb colour = 0;
        switch (SampleLayer(l, c, s, px, py, colour)) {
          case TSample::ambiguous:
            tie.setPixel(px, py, 1);
            break;
          case TSample::opaque:
            expected.setPixel(px, py, colour);
            tie.setPixel(px, py, 0);
            break;
          case TSample::clear:
            break;
        }
      }
  }
  int ties = 0, wrong = 0;
  for (int py = 0; py < buffer.height(); ++py) {
    const auto* got = reinterpret_cast<const QRgb*>(buffer.constScanLine(py));
    const auto* want = reinterpret_cast<const QRgb*>(expected.constScanLine(py));
    for (int px = 0; px < buffer.width(); ++px) {
      if (tie.pixelIndex(px, py)) {
        ++ties;
        continue;
      }
      if (got[px] != want[px] && ++wrong <= 5)
        ADD_FAILURE() << "pixel (" << px << ", " << py << ") is " << std::hex << got[px]
                      << ", expected " << want[px];
    }
  }
  EXPECT_EQ(wrong, 0);
  return ties;
}

class RendererTest : public ::testing::Test {
 protected:
  RendererTest() : panels(pictures, rng), renderer(pictures) {
    backBuffer.fill(sentinel);
    panels.radar = pictures.cleanRadar.copy();
  }

  void Render(int ownSlot = 0, bool radarOn = true, int watched = 0) {
    renderer.RenderFrame(mirror, ownSlot, radarOn, battlefield, backBuffer, panels, nullptr,
                         watched);
  }
  // Puts slot 1, the camera while ownSlot is 0, where the view's corner is (left, top).
  void ViewAt(int left, int top) {
    mirror.tankViews[1].x = left + 400;
    mirror.tankViews[1].y = top + 200;
  }
  void Tank(int n, int x, int y, int hull, int turret) {
    TTankView& t = mirror.tankViews[static_cast<std::size_t>(n)];
    t.present = 1;
    t.x = x;
    t.y = y;
    t.hullAngle = std::uint8_t(hull);
    t.turretAngle = std::uint8_t(turret);
  }
  TLayer Hull(int x, int y, int angle) const {
    return {&pictures.tank, 25, 45, .5, .5, angle, x, y};
  }
  TLayer Turret(int x, int y, int angle) const {
    return {&pictures.turret, 19, 52, .5, .8, angle, x, y};
  }
  // Bounding box of the back buffer pixels carrying a tag.
  QRect TagBox(QRgb tag) const {
    QRect box;
    for (int y = 0; y < backBuffer.height(); ++y)
      for (int x = 0; x < backBuffer.width(); ++x)
        if (Tag(backBuffer.pixel(x, y)) == tag) box |= QRect(x, y, 1, 1);
    return box;
  }

  TPictures pictures = TestPictures();
  std::mt19937 rng{1};
  TPanels panels;
  TRenderer renderer;
  TWorldState mirror;
  QImage battlefield = SharedBattlefield();
  QImage backBuffer{800, 400, QImage::Format_RGB32};
};

TEST_F(RendererTest, ViewBlockFollowsCameraSlot) {
  struct {
    int ownSlot;
    int cameraSlot;
    int x, y;
    int watched = 0;  // the tank chosen to watch from the line
  } cases[] = {
      {0, 1, 400, 200},    // watching: slot 1, even though it is not present
      {0, 1, 1648, 1848},  // right and bottom edges at 2048
      {3, 3, 1000, 700},    {4, 4, 1648, 200}, {7, 1, 900, 900},  // no such slot: slot 1
      {0, 3, 1200, 800, 3},                                       // the chosen tank
      {2, 2, 1000, 700, 3},                                       // the own tank comes first
      {0, 1, 600, 500, 5},                                        // no such slot: slot 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ownSlot " << c.ownSlot << " watched " << c.watched << " at "
                                    << c.x << "," << c.y);
    mirror = TWorldState{};
    mirror.tankViews[1] = {.x = 77, .y = 99};  // the wrong camera, unless slot 1 is the camera
    mirror.tankViews[static_cast<std::size_t>(c.cameraSlot)].x = c.x;
    mirror.tankViews[static_cast<std::size_t>(c.cameraSlot)].y = c.y;
    backBuffer.fill(sentinel);
    Render(c.ownSlot, true, c.watched);
    int wrong = 0;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 800; ++x)
        wrong += backBuffer.pixel(x, y) != Field(c.x - 400 + x, c.y - 200 + y);
    EXPECT_EQ(wrong, 0);
  }
}

// Between ticks sprites and the camera are placed from positions finer than a world pixel
// (256ths): each lands on the screen pixel its position falls in at the view's scale, so that at
// 2.5 screen pixels to the world pixel a bullet moves by single screen pixels; the view's corner
// follows the camera's position the same way and the battlefield scrolls with it.
TEST_F(RendererTest, FinePositionsPlaceSpritesAndTheCameraOnScreenPixels) {
  struct {
    int quarters;
    std::int64_t camera, bulletX, bulletY;  // 256ths of a pixel past (1000, 1000)
    int moveX, moveY;  // the bullet on the screen against the whole-pixel frame
    int scroll;        // the view's corner on the scaled battlefield, the same way
  } cases[] = {
      {4, 0, 128, 0, 0, 0, 0},     // half a pixel at scale 1: the same pixel
      {4, 0, 255, 0, 0, 0, 0},     //
      {4, 0, 256, 0, 1, 0, 0},     //
      {4, 0, -1, 0, -1, 0, 0},     // just left of the pixel: the one before
      {4, 128, 0, 0, 0, 0, 0},     // the camera half a pixel on: the same corner
      {4, 256, 0, 0, -1, 0, 1},    //
      {8, 0, 128, 0, 1, 0, 0},     // scale 2: half a world pixel is a screen pixel
      {8, 0, 127, 0, 0, 0, 0},     //
      {10, 0, 64, 0, 0, 0, 0},     // scale 2.5: 0.625 screen pixels
      {10, 0, 102, 0, 0, 0, 0},    // 0.996
      {10, 0, 103, 0, 1, 0, 0},    // 1.006
      {10, 0, 896, 0, 8, 0, 0},    // 3.5 world pixels: 8.75
      {10, 0, 0, -102, 0, -1, 0},  // up: -0.996
      {10, 0, 0, -103, 0, -2, 0},  // -1.006
      {10, 128, 0, 0, -1, 0, 1},   // the camera 1.25 screen pixels on
      {10, 205, 205, 0, 0, 0, 2},  // both 2.002 on: the bullet stays put on the screen
      {10, 307, 0, 0, -2, 0, 2},   // 2.998
      {10, 1024, 1024, 0, 0, 0, 10},
  };
  mirror.tankViews[1].x = 1000;  // the camera, not drawn
  mirror.tankViews[1].y = 1000;
  mirror.bulletViews[0] = {.x = 1000, .y = 1000, .life = 5};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.quarters << " camera +" << c.camera
                                    << " bullet +" << c.bulletX << ", +" << c.bulletY);
    renderer.SetScaleQuarters(c.quarters);
    backBuffer = QImage(renderer.ViewSize(), QImage::Format_RGB32);
    TFinePositions fine = WholePositions(mirror);
    renderer.RenderFrame(mirror, 0, true, battlefield, backBuffer, panels, nullptr, 0, &fine);
    const QImage whole = backBuffer.copy();
    const QRect wholeBox = TagBox(tagBala);
    ASSERT_FALSE(wholeBox.isEmpty());
    fine.tanks[1].x += c.camera;
    fine.bullets[0].x += c.bulletX;
    fine.bullets[0].y += c.bulletY;
    renderer.RenderFrame(mirror, 0, true, battlefield, backBuffer, panels, nullptr, 0, &fine);
    EXPECT_EQ(TagBox(tagBala), wholeBox.translated(c.moveX, c.moveY));
    // A band of battlefield above the bullet, scrolled by whole screen pixels.
    int wrong = 0, moved = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x + c.scroll < backBuffer.width(); ++x) {
        wrong += backBuffer.pixel(x, y) != whole.pixel(x + c.scroll, y);
        moved += backBuffer.pixel(x, y) != whole.pixel(x, y);
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(moved > 0, c.scroll != 0);
  }
}

TEST_F(RendererTest, ViewNotInsideBattlefieldCopiesNothingAndSpritesGoOverLastFrame) {
  struct {
    const char* what;
    int x, y;
    QImage field;
  } cases[] = {
      {"start-up position (0, 0)", 0, 0, SharedBattlefield()},
      {"one pixel too far right", 1649, 1848, SharedBattlefield()},
      {"one pixel too far down", 1648, 1849, SharedBattlefield()},
      {"one pixel too far left", 399, 200, SharedBattlefield()},
      {"one pixel too far up", 400, 199, SharedBattlefield()},
      {"battlefield narrower than 2048", 1648, 1848, Battlefield(2047, 2048)},
      {"no battlefield", 400, 200, QImage()},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    mirror = TWorldState{};
    mirror.tankViews[1].x = c.x;
    mirror.tankViews[1].y = c.y;
    mirror.cratePositions[0] = {c.x + 100, c.y + 50};  // at (500, 250) of the view
    battlefield = c.field;
    backBuffer.fill(sentinel);
    Render();
    EXPECT_EQ(Tag(backBuffer.pixel(500, 250)), tagMunic);
    EXPECT_EQ(TagBox(tagMunic), QRect(496, 241, 8, 18));
    int changed = 0;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 800; ++x) changed += backBuffer.pixel(x, y) != sentinel;
    EXPECT_EQ(changed, 8 * 18);
  }
}

TEST_F(RendererTest, HullAtAngles0And64) {
  ViewAt(0, 0);
  Tank(2, 400, 200, 0, 0);
  pictures.turret = QImage();  // no turret: the hull is seen whole

  Render();
  EXPECT_EQ(TagBox(tagTank).size(), QSize(25, 45)) << "scaled from 27 x 47";
  EXPECT_EQ(SourceV(backBuffer.pixel(400, 178)), 1) << "front at the top";
  EXPECT_EQ(SourceV(backBuffer.pixel(400, 221)), 45);
  EXPECT_EQ(SourceU(backBuffer.pixel(389, 200)), 2);
  EXPECT_EQ(backBuffer.pixel(389, 179), Field(389, 179)) << "keyed corner";
  ExpectLayers(backBuffer, {Hull(400, 200, 0)}, Field);

  mirror.tankViews[2].hullAngle = 64;
  Render();
  EXPECT_EQ(TagBox(tagTank).size(), QSize(45, 25));
  EXPECT_EQ(SourceV(backBuffer.pixel(421, 200)), 1) << "a quarter turn clockwise: front right";
  EXPECT_EQ(SourceV(backBuffer.pixel(378, 200)), 45);
  EXPECT_EQ(SourceU(backBuffer.pixel(400, 188)), 1) << "left side at the top";
  EXPECT_EQ(backBuffer.pixel(421, 189), Field(421, 189)) << "keyed corner";
  ExpectLayers(backBuffer, {Hull(400, 200, 64)}, Field);
}

TEST_F(RendererTest, TurretPivotSitsOnTankCentre) {
  ViewAt(0, 0);
  Tank(1, 400, 200, 128, 0);  // turret as stored over a hull turned half a turn
  Render();
  // Pivot row 0.8 * 52 = 41.6 of the turret lies on the centre row.
  EXPECT_EQ(backBuffer.pixel(400, 200), pictures.turret.pixel(9, 42));
  EXPECT_EQ(TagBox(tagTorre), QRect(391, 158, 19, 52));
  EXPECT_EQ(Tag(backBuffer.pixel(400, 158)), tagTorre);  // muzzle up
  EXPECT_EQ(SourceV(backBuffer.pixel(400, 221)), 1);     // hull front now at the bottom
  EXPECT_EQ(Tag(backBuffer.pixel(395, 185)), tagTank);   // hull beside the barrel
  ExpectLayers(backBuffer, {Hull(400, 200, 128), Turret(400, 200, 0)}, Field);
}

// A scene with every kind of sprite, overlapping, at every angle the server sends and a few it
// does not, compared with the exact geometry wherever it is not a tie.
TEST_F(RendererTest, SceneMatchesExactGeometry) {
  ViewAt(300, 500);
  std::vector<int> angles = {5, 69, 133, 197};
  for (int a = 0; a < 256; a += 16) angles.push_back(a);
  for (int a : angles) {
    SCOPED_TRACE(testing::Message() << "angle " << a);
    Tank(1, 700, 700, a, 255 - a);
    Tank(2, 712, 690, a * 3, a);            // overlaps tank 1 and covers it
    Tank(3, 302, 505, a, a);                // clipped at the view's top left
    Tank(4, 1095, 895, 128 + a, a);         // clipped at the bottom right
    mirror.cratePositions[0] = {705, 720};  // under tank 1
    mirror.cratePositions[1] = {1000, 600};
    mirror.bulletViews[3] = {.x = 700, .y = 690, .life = 5};  // over tank 1's turret
    mirror.bulletViews[17] = {.x = 690, .y = 700, .life = 1};
    Render();
    const std::vector<TLayer> layers = {
        {&pictures.crate, 8, 18, .5, .5, 0, 405, 220},
        {&pictures.crate, 8, 18, .5, .5, 0, 700, 100},
        Hull(400, 200, a),
        Turret(400, 200, 255 - a),
        Hull(412, 190, (a * 3) & 255),
        Turret(412, 190, a),
        Hull(2, 5, a),
        Turret(2, 5, a),
        Hull(795, 395, (128 + a) & 255),
        Turret(795, 395, a),
        {&pictures.bullet, 8, 8, .5, .5, 0, 400, 190},
        {&pictures.explosion, 18, 18, .5, .5, 0, 390, 200},
    };
    const int ties =
        ExpectLayers(backBuffer, layers, [](int x, int y) { return Field(x + 300, y + 500); });
    // Ties are few: at most the turrets' columns while turned by whole quarter turns.
    EXPECT_LT(ties, a % 64 == 0 ? 3000 : 100);
  }
}

// Turned copies made once must give exactly the pixels of a rotated draw made directly.
TEST_F(RendererTest, CachedTurnsEqualDirectDraw) {
  ViewAt(0, 0);
  const QImage field = battlefield.copy(0, 0, 800, 400);
  QImage expected = field.copy();
  const QPoint places[] = {{400, 200}, {3, 4}, {797, 415}};
  for (int angle = 0; angle < 256; ++angle) {
    for (QPoint at : places) {
      Tank(2, at.x(), at.y(), angle, (angle * 7 + 3) & 255);
      Render();
      std::memcpy(expected.bits(), field.constBits(), std::size_t(field.sizeInBytes()));
      DrawSprite(expected, pictures.tank, at.x(), at.y(), 25, 45, .5, .5, std::uint8_t(angle));
      DrawSprite(expected, pictures.turret, at.x(), at.y(), 19, 52, .5, .8,
                 std::uint8_t((angle * 7 + 3) & 255));
      ASSERT_EQ(Differing(backBuffer, expected), 0)
          << "angle " << angle << " at " << at.x() << "," << at.y();
    }
  }
  // A changed picture is turned anew, not taken from the copies of the old one.
  pictures.tank.fill(qRgba(255, 0, 255, 0));
  Render();
  EXPECT_TRUE(TagBox(tagTank).isNull());
  EXPECT_FALSE(TagBox(tagTorre).isNull());
}

TEST_F(RendererTest, CratesDrawnOnlyRightOfZero) {
  struct {
    int x;
    bool drawn;
  } cases[] = {{0, false}, {-5, false}, {1, true}, {500, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "crate x " << c.x);
    mirror = TWorldState{};
    ViewAt(0, 0);
    mirror.cratePositions[2] = {c.x, 300};
    Render();
    const QRect box = c.drawn ? QRect(c.x - 4, 291, 8, 18).intersected(backBuffer.rect()) : QRect();
    EXPECT_EQ(TagBox(tagMunic), box);
  }
}

TEST_F(RendererTest, BulletLifeChoosesBulletExplosionOrNothing) {
  struct {
    int life;
    QRgb tag;
    QRect box;
  } cases[] = {
      {2, tagBala, QRect(96, 46, 8, 8)},
      {9, tagBala, QRect(96, 46, 8, 8)},
      {1, tagExplo, QRect(91, 41, 18, 18)},
      {0, 0, QRect()},
      {-1, 0, QRect()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "life " << c.life);
    mirror = TWorldState{};
    ViewAt(1000, 1000);
    mirror.bulletViews[39] = {.x = 1100, .y = 1050, .life = c.life};
    Render();
    EXPECT_EQ(TagBox(tagBala), c.tag == tagBala ? c.box : QRect());
    EXPECT_EQ(TagBox(tagExplo), c.tag == tagExplo ? c.box : QRect());
    if (c.tag == tagExplo) {  // its keyed corner pixel lets the battlefield through
      EXPECT_EQ(backBuffer.pixel(91, 41), Field(1091, 1041));
    }
  }
}

TEST_F(RendererTest, RadarDotsUseTruncatingDivision) {
  struct {
    int x, y;
    QPoint dot;
  } cases[] = {
      {400, 200, {2, 3}}, {1648, 1848, {64, 85}}, {419, 219, {2, 3}},
      {420, 240, {3, 5}}, {390, 181, {2, 3}},  // (-10) div 20 is 0, not -1
      {370, 170, {1, 2}}, {1000, 1000, {32, 43}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "tank at " << c.x << "," << c.y);
    mirror = TWorldState{};
    Tank(2, c.x, c.y, 0, 0);
    Render();
    const QRect dot(c.dot, QSize(2, 2));
    int wrong = 0;
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 68; ++x)
        wrong += panels.radar.pixel(x, y) !=
                 (dot.contains(x, y) ? SlotColour(2) : pictures.cleanRadar.pixel(x, y));
    EXPECT_EQ(wrong, 0);
  }
}

// Crates are dim 2 x 2 dots at the tanks' places on the radar, under the tanks' dots; a crate at
// x 0 or less has none.
TEST_F(RendererTest, CratesAreDimDotsUnderTheTanks) {
  mirror.cratePositions = {{{400, 200}, {1000, 1000}, {0, 600}, {1648, 1848}, {-20, 900}}};
  Tank(3, 1000, 1000, 0, 0);  // over crate 2
  Render();
  const QRect tank(32, 43, 2, 2);
  const QRect crates[] = {QRect(2, 3, 2, 2), QRect(64, 85, 2, 2)};
  int wrong = 0;
  QRgb dim = 0;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 68; ++x) {
      const QRgb got = panels.radar.pixel(x, y);
      if (tank.contains(x, y)) {
        wrong += got != SlotColour(3);
      } else if (crates[0].contains(x, y) || crates[1].contains(x, y)) {
        if (dim == 0) dim = got;
        wrong += got != dim;
      } else {
        wrong += got != pictures.cleanRadar.pixel(x, y);
      }
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_LT(qGray(dim) + 40, qGray(SlotColour(1)));
  for (int n = 1; n <= 4; ++n) EXPECT_NE(dim, SlotColour(n));
  EXPECT_NE(dim, pictures.cleanRadar.pixel(2, 3));
}

// The radar marks the tank the view follows with the big dot: the own one, else the one chosen
// to watch; nobody's while slot 1 is followed by default.
TEST_F(RendererTest, TheFollowedTanksRadarDotIsTheBigOne) {
  struct {
    int ownSlot, watched;
    int big;  // the slot whose dot is 4 x 4, 0 none
  } cases[] = {{0, 0, 0}, {0, 3, 3}, {2, 3, 2}, {0, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "own " << c.ownSlot << " watched " << c.watched);
    mirror = TWorldState{};
    Tank(1, 400, 200, 0, 0);    // dot at (2, 3)
    Tank(2, 1000, 1000, 0, 0);  // (32, 43)
    Tank(3, 1648, 1848, 0, 0);  // (64, 85)
    Render(c.ownSlot, true, c.watched);
    const QPoint dots[] = {{}, {2, 3}, {32, 43}, {64, 85}};
    for (int n = 1; n <= 3; ++n) {
      // The corner one up and left of the small dot belongs to the big one alone.
      const QPoint corner = dots[n] - QPoint(1, 1);
      EXPECT_EQ(panels.radar.pixel(corner) == SlotColour(n), n == c.big) << n;
      EXPECT_EQ(panels.radar.pixel(dots[n]), SlotColour(n)) << n;
    }
  }
}

TEST_F(RendererTest, RadarTrailsStayWhileRadarIsOff) {
  Tank(1, 400, 200, 0, 0);
  mirror.tankViews[3] = {.present = 0, .x = 1000, .y = 1000};  // absent: no dot
  Render(0, true);
  mirror.tankViews[1].x = 1000;
  Render(0, false);
  EXPECT_EQ(panels.radar.pixel(2, 3), SlotColour(1)) << "the earlier dot stays";
  EXPECT_EQ(panels.radar.pixel(32, 3), SlotColour(1));
  EXPECT_EQ(panels.radar.pixel(32, 43), pictures.cleanRadar.pixel(32, 43));
  mirror.tankViews[1].x = 1400;
  Render(0, true);
  EXPECT_EQ(panels.radar.pixel(2, 3), pictures.cleanRadar.pixel(2, 3)) << "restored";
  EXPECT_EQ(panels.radar.pixel(32, 3), pictures.cleanRadar.pixel(32, 3));
  EXPECT_EQ(panels.radar.pixel(52, 3), SlotColour(1));
}

TEST_F(RendererTest, AmmunitionCaptionsAndGauges) {
  struct {
    int ammo;
    const char* caption;
    int height, top;
  } cases[] = {
      {0, "0", 0, 92},    {1, "1", 8, 84},    {9, "9", 72, 20},
      {10, "10", 80, 12}, {25, "25", 80, 12}, {-3, "-3", 0, 92},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ammo " << c.ammo);
    for (int n = 1; n <= 4; ++n) {
      mirror = TWorldState{};
      TTankView& t = mirror.tankViews[static_cast<std::size_t>(n)];
      t.ammo = c.ammo;
      t.present = n % 2;  // an empty slot shows its ammunition too
      Render();
      const TPanel& panel = panels.panel[static_cast<std::size_t>(n)];
      EXPECT_EQ(panel.muni, c.caption) << "panel " << n;
      EXPECT_EQ(panel.amoHeight, c.height) << "panel " << n;
      EXPECT_EQ(panel.amoTop, c.top) << "panel " << n;
      EXPECT_EQ(panels.panel[static_cast<std::size_t>(n % 4 + 1)].muni, "0") << "other panels";
    }
  }
}

// Values the server never sends stay harmless: nothing far away is drawn, no arithmetic
// overflows, nothing is written outside the pictures.
TEST_F(RendererTest, WildPositionsDrawNothing) {
  const int wild[] = {INT32_MIN, -1000000, 1000000, INT32_MAX};
  const QImage field = battlefield.copy(0, 0, 800, 400);
  for (int x : wild)
    for (int y : wild) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      mirror = TWorldState{};
      ViewAt(0, 0);
      Tank(2, x, y, 200, 13);
      mirror.cratePositions[4] = {INT32_MAX, y};
      mirror.bulletViews[0] = {.x = x, .y = INT32_MIN, .life = 1};
      Render();
      EXPECT_EQ(Differing(backBuffer, field), 0);
      EXPECT_EQ(Differing(panels.radar, pictures.cleanRadar), 0);

      mirror = TWorldState{};
      mirror.tankViews[1] = {.x = x, .y = y};  // the camera itself far away: nothing to copy
      backBuffer.fill(sentinel);
      Render();
      QImage untouched(800, 400, QImage::Format_RGB32);
      untouched.fill(sentinel);
      EXPECT_EQ(Differing(backBuffer, untouched), 0);
    }
}

}  // namespace
}  // namespace kv
