// The pictures compiled into the client: sizes, the fuchsia key of the sprites, the turret's
// pivot and barrel, the panel frame and the radar.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <vector>

#include "client/view/Pictures.h"

namespace {

using kv::Pictures;

bool Opaque(const QImage& sprite, int x, int y) {
  return qAlpha(sprite.pixel(x, y)) == 255;
}
bool Gray(QRgb c) {
  return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
}

TEST(Pictures, SizesAndFormats) {
  const kv::TPictures& p = Pictures();
  struct TCase {
    const char* name;
    const QImage& image;
    int w, h;
    QImage::Format format;
  };
  const QImage::Format argb = QImage::Format_ARGB32, rgb = QImage::Format_RGB32;
  const TCase cases[] = {
      {"tank", p.tank, 27, 47, argb},           {"torre", p.turret, 19, 52, argb},
      {"bala", p.bullet, 8, 8, argb},           {"explo", p.explosion, 18, 18, argb},
      {"munic", p.crate, 8, 18, argb},          {"logo", p.logo, 281, 91, rgb},
      {"vazio", p.emptyFrame, 80, 90, rgb},     {"mane", p.noPhoto, 80, 90, rgb},
      {"sangue", p.blood, 15, 15, rgb},         {"amo", p.ammoGauge, 6, 80, rgb},
      {"radax", p.cleanRadar, 68, 90, rgb},     {"btUp", p.buttonUp, 32, 14, rgb},
      {"btDw", p.buttonDown, 32, 14, rgb},      {"btUp2", p.wideButtonUp, 51, 14, rgb},
      {"btDw2", p.wideButtonDown, 51, 14, rgb},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.image.width(), c.w);
    EXPECT_EQ(c.image.height(), c.h);
    EXPECT_EQ(c.image.format(), c.format);
  }
}

// Every sprite pixel is either fully transparent (it was fuchsia) or fully opaque, no opaque
// pixel is still fuchsia, and each sprite has both kinds where its shape says so.
TEST(Pictures, SpritesAreKeyedOnFuchsia) {
  const kv::TPictures& p = Pictures();
  struct TCase {
    const char* name;
    const QImage& image;
  };
  for (const TCase& c : {TCase{"tank", p.tank}, TCase{"torre", p.turret}, TCase{"bala", p.bullet},
                         TCase{"explo", p.explosion}, TCase{"munic", p.crate}}) {
    SCOPED_TRACE(c.name);
    const QImage& s = c.image;
    for (int y = 0; y < s.height(); ++y)
      for (int x = 0; x < s.width(); ++x) {
        const QRgb px = s.pixel(x, y);
        ASSERT_TRUE(qAlpha(px) == 0 || qAlpha(px) == 255) << x << "," << y;
        if (qAlpha(px) == 255) {
          ASSERT_NE(px & 0xFFFFFF, 0xFF00FFu) << x << "," << y;
        }
      }
    EXPECT_FALSE(Opaque(s, 0, 0));
    EXPECT_FALSE(Opaque(s, s.width() - 1, s.height() - 1));
    EXPECT_TRUE(Opaque(s, s.width() / 2, s.height() / 2));
  }
  // The blood splash keeps its fuchsia: it is the key of the transparent draw.
  EXPECT_EQ(p.blood.pixel(0, 0), 0xFFFF00FFu);
  const QRgb core = p.blood.pixel(7, 7);
  EXPECT_GT(qRed(core), 2 * qGreen(core));
  EXPECT_GT(qRed(core), 2 * qBlue(core));
}

TEST(Pictures, KeyFuchsiaTakesExactFuchsiaOnly) {
  QImage in(4, 1, QImage::Format_RGB32);
  in.setPixel(0, 0, 0xFFFF00FF);
  in.setPixel(1, 0, 0xFFFE00FF);
  in.setPixel(2, 0, 0xFFFF01FF);
  in.setPixel(3, 0, 0xFF000000);
  const QImage out = kv::KeyFuchsia(in);
  ASSERT_EQ(out.format(), QImage::Format_ARGB32);
  EXPECT_EQ(qAlpha(out.pixel(0, 0)), 0);
  EXPECT_EQ(out.pixel(1, 0), 0xFFFE00FFu);
  EXPECT_EQ(out.pixel(2, 0), 0xFFFF01FFu);
  EXPECT_EQ(out.pixel(3, 0), 0xFF000000u);
}

// The hull: tracks down both long sides, narrow bevelled front at the top.
TEST(Pictures, TankHullFacesUp) {
  const QImage& t = Pictures().tank;
  for (int y = 3; y <= 43; ++y) {
    for (int x : {0, 26}) {
      ASSERT_TRUE(Opaque(t, x, y)) << x << "," << y;
      ASSERT_LT(qGray(t.pixel(x, y)), 0x40) << x << "," << y;  // dark track edge
    }
  }
  EXPECT_FALSE(Opaque(t, 7, 2));  // bevelled front corner
  EXPECT_TRUE(Opaque(t, 13, 2));
  for (int x = 5; x <= 21; ++x) EXPECT_TRUE(Opaque(t, x, 44)) << x;  // square rear
  EXPECT_GT(qGray(t.pixel(13, 23)), 0xA0);                           // light hull in the middle
}

// The turret turns about (0.5, 0.8) of 19 x 52, the pixel (9, 41): inside the round body of rows
// 30..50, with the barrel running from the body up to the top edge.
TEST(Pictures, TurretPivotAndBarrel) {
  const QImage& t = Pictures().turret;
  ASSERT_TRUE(Opaque(t, 9, 41));
  EXPECT_GT(qGray(t.pixel(9, 41)), 0xC0);
  for (int x = 0; x < 19; ++x) EXPECT_TRUE(Opaque(t, x, 41)) << x;  // body spans the width
  int top = 52, bottom = -1;
  for (int y = 0; y < 52; ++y)
    for (int x = 0; x < 19; ++x) {
      if (!Opaque(t, x, y) || (x >= 7 && x <= 11)) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  EXPECT_EQ(top, 30);
  EXPECT_EQ(bottom, 50);
  for (int y = 0; y <= 50; ++y) EXPECT_TRUE(Opaque(t, 9, y)) << y;
  EXPECT_FALSE(Opaque(t, 9, 51));
  // 5 pixels at the muzzle, 3 below it down to the body; dark gray throughout.
  for (int y = 0; y <= 29; ++y) {
    const int half = y <= 3 ? 2 : 1;
    for (int x = 0; x < 19; ++x) {
      const bool barrel = x >= 9 - half && x <= 9 + half;
      ASSERT_EQ(Opaque(t, x, y), barrel) << x << "," << y;
      if (barrel) {
        ASSERT_TRUE(Gray(t.pixel(x, y))) << x << "," << y;
        ASSERT_LT(qRed(t.pixel(x, y)), 0x70) << x << "," << y;
      }
    }
  }
}

// The empty frame: field 71 x 80 at (5, 4), white border out to x 2..77 and y 2..85, dark rim
// outside it, a gray strip in rows 86..89.
TEST(Pictures, EmptyFrameGeometry) {
  const QImage& v = Pictures().emptyFrame;
  const QRect field(5, 4, 71, 80), border(2, 2, 76, 84);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 80; ++x) {
      const QRgb px = v.pixel(x, y);
      if (field.contains(x, y)) {
        ASSERT_EQ(px, 0xFF84ADB5u) << x << "," << y;
      } else if (border.contains(x, y)) {
        ASSERT_EQ(px, 0xFFFFFFFFu) << x << "," << y;
      } else if (y >= 86) {
        ASSERT_TRUE(Gray(px)) << x << "," << y;
        ASSERT_NE(px, 0xFFFFFFFFu) << x << "," << y;
      } else if (y > 6 && y < 80) {
        ASSERT_LT(qRed(px), 0x40) << x << "," << y;  // dark teal sides
        ASSERT_GT(qGreen(px), qRed(px)) << x << "," << y;
      }
    }
}

// The portrait sits in the same frame and fills the field with something other than the empty
// field colour.
TEST(Pictures, PortraitKeepsTheFrame) {
  const QImage& v = Pictures().emptyFrame;
  const QImage& m = Pictures().noPhoto;
  const QRect field(5, 4, 71, 80);
  int drawn = 0;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 80; ++x) {
      if (!field.contains(x, y)) {
        ASSERT_EQ(m.pixel(x, y), v.pixel(x, y)) << x << "," << y;
      } else if (m.pixel(x, y) != v.pixel(x, y)) {
        ++drawn;
      }
    }
  EXPECT_GT(drawn, 71 * 80 / 2);
}

// The portrait is drawn clean: no pixel of it is blood red, so a splash on it stands out.
TEST(Pictures, PortraitHasNoBlood) {
  const QImage& m = Pictures().noPhoto;
  int red = 0;
  for (int y = 0; y < m.height(); ++y)
    for (int x = 0; x < m.width(); ++x) {
      const QRgb c = m.pixel(x, y);
      red += qRed(c) >= 90 && qRed(c) > 2 * qGreen(c) + 20 && qRed(c) > 2 * qBlue(c) + 20;
    }
  EXPECT_EQ(red, 0);
}

// The four hulls: the hull's shape in four clearly different hues.
TEST(Pictures, FourTintedHulls) {
  const kv::TPictures& p = Pictures();
  const QImage* tints[] = {&p.tank1, &p.tank2, &p.tank3, &p.tank4};
  std::vector<int> hues;
  for (const QImage* t : tints) {
    ASSERT_EQ(t->size(), p.tank.size());
    ASSERT_EQ(t->format(), QImage::Format_ARGB32);
    for (int y = 0; y < t->height(); ++y)
      for (int x = 0; x < t->width(); ++x)
        ASSERT_EQ(qAlpha(t->pixel(x, y)), qAlpha(p.tank.pixel(x, y))) << x << "," << y;
    hues.push_back(QColor::fromRgb(t->pixel(13, 23)).hsvHue());
  }
  for (std::size_t i = 0; i < hues.size(); ++i)
    for (std::size_t j = i + 1; j < hues.size(); ++j) {
      const int d = std::abs(hues[i] - hues[j]);
      EXPECT_GE(std::min(d, 360 - d), 25) << i + 1 << " and " << j + 1;
    }
}

TEST(Pictures, RadarLines) {
  const QImage& r = Pictures().cleanRadar;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 68; ++x) {
      QRgb want = 0xFF000000;
      if (x == 0 || x == 67 || y == 0 || y == 89)
        want = 0xFF00FF00;
      else if (y % 3 == 0)
        want = 0xFF016501;
      ASSERT_EQ(r.pixel(x, y), want) << x << "," << y;
    }
}

// Ten cartridge heads in cells of 8 rows: a white dot with a light rim in rows 1..6 of each cell,
// the window's gray between them.
TEST(Pictures, GaugeCells) {
  const QImage& a = Pictures().ammoGauge;
  for (int k = 0; k < 10; ++k) {
    SCOPED_TRACE(k);
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ(a.pixel(x, 8 * k), 0xFF808080u);
      EXPECT_EQ(a.pixel(x, 8 * k + 7), 0xFF808080u);
    }
    for (int y = 8 * k + 2; y <= 8 * k + 5; ++y)
      for (int x = 1; x <= 4; ++x) EXPECT_EQ(a.pixel(x, y), 0xFFFFFFFFu);
    for (int y : {8 * k + 1, 8 * k + 6}) {
      const QRgb rim = a.pixel(2, y);
      EXPECT_TRUE(Gray(rim));
      EXPECT_GT(qRed(rim), 0x80);
      EXPECT_LT(qRed(rim), 0xFF);
    }
  }
}

// Red pills on #848484 corners; the raised look is lit along its top, the pressed one flat.
TEST(Pictures, Buttons) {
  const kv::TPictures& p = Pictures();
  struct TCase {
    const char* name;
    const QImage& up;
    const QImage& down;
  };
  for (const TCase& c : {TCase{"small", p.buttonUp, p.buttonDown},
                         TCase{"wide", p.wideButtonUp, p.wideButtonDown}}) {
    SCOPED_TRACE(c.name);
    for (const QImage* b : {&c.up, &c.down}) {
      const int w = b->width();
      for (QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, 13), QPoint(w - 1, 13)})
        EXPECT_EQ(b->pixel(corner), 0xFF848484u);
      const QRgb mid = b->pixel(w / 2, 8);
      EXPECT_GT(qRed(mid), 0xA0);
      EXPECT_LT(qGreen(mid), 0x40);
    }
    const int w = c.up.width();
    EXPECT_GT(qGreen(c.up.pixel(w / 2, 3)), 0x80);  // the highlight
    EXPECT_EQ(c.down.pixel(w / 2, 3), c.down.pixel(w / 2, 8));
  }
}

TEST(Pictures, LogoOnWindowGray) {
  const QImage& l = Pictures().logo;
  int red = 0, yellow = 0;
  for (int y = 0; y < l.height(); ++y)
    for (int x = 0; x < l.width(); ++x) {
      const QRgb c = l.pixel(x, y);
      if (qRed(c) > 0xD0 && qGreen(c) < 0x50 && qBlue(c) < 0x50) ++red;
      if (qRed(c) > 0xE0 && qGreen(c) > 0xD0 && qBlue(c) < 0x60) ++yellow;
    }
  EXPECT_EQ(l.pixel(0, 0), 0xFF808080u);
  EXPECT_EQ(l.pixel(280, 90), 0xFF808080u);
  EXPECT_GT(red, 1000);
  EXPECT_GT(yellow, 100);
}

}  // namespace

// The build leaves a real battlefield beside the programs: a Windows bitmap of 2048 x 2048 with
// terrain on it, not a flat fill.
TEST(Pictures, DefaultBattlefieldBesideThePrograms) {
  QImageReader reader(QStringLiteral(KV_BIN_DIR "/mapa.bmp"));
  EXPECT_EQ(reader.format(), "bmp");
  const QImage mapa = reader.read();
  ASSERT_EQ(mapa.size(), QSize(2048, 2048));
  int green = 0, blue = 0;
  for (int y = 0; y < 2048; y += 16)
    for (int x = 0; x < 2048; x += 16) {
      const QRgb c = mapa.pixel(x, y);
      if (qGreen(c) > qRed(c) + 20 && qGreen(c) > qBlue(c) + 20) ++green;
      if (qBlue(c) > qRed(c) + 40) ++blue;
    }
  EXPECT_GT(green, 128 * 128 / 2);  // mostly grass and woods
  EXPECT_GT(blue, 100);             // and some water
}
