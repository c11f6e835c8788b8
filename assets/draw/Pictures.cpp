// The small pictures: sprites on fuchsia, the panel frames, the radar, the gauge, the buttons and
// the title banner.
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QRadialGradient>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <tuple>
#include <utility>

#include "assets/draw/Draw.h"

namespace kvdraw {
namespace {

constexpr double kPi = 3.14159265358979323846;

QImage Blank(int w, int h, QRgb colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// Pixel art: one string per row, one character per pixel, looked up in the palette.
QImage PixelArt(std::initializer_list<const char*> rows,
                std::initializer_list<std::pair<char, QRgb>> palette) {
  const int h = int(rows.size());
  const int w = int(std::strlen(*rows.begin()));
  QImage image = Blank(w, h, kFuchsia);
  int y = 0;
  for (const char* row : rows) {
    for (int x = 0; x < w && row[x]; ++x) {
      for (const auto& [c, rgb] : palette) {
        if (c == row[x]) image.setPixel(x, y, rgb);
      }
    }
    ++y;
  }
  return image;
}

// A sprite painted with soft edges onto a transparent canvas becomes opaque pixels on fuchsia:
// half-covered pixels decide by their coverage, so no pink fringe survives the colour key.
QImage OnFuchsia(const QImage& painted) {
  const QImage argb = painted.convertToFormat(QImage::Format_ARGB32);
  QImage out = Blank(argb.width(), argb.height(), kFuchsia);
  for (int y = 0; y < argb.height(); ++y) {
    const QRgb* src = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      if (qAlpha(src[x]) < 128) continue;
      QRgb c = qRgb(qRed(src[x]), qGreen(src[x]), qBlue(src[x]));
      if (c == kFuchsia) c = qRgb(0xFE, 0x00, 0xFE);
      dst[x] = c;
    }
  }
  return out;
}

QImage Transparent(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// ---- sprites ----

// The hull's paint: the body and two camouflage patch colours.
struct THullPaint {
  QColor body, light, dark;
};
const THullPaint kGrayHull{QColor(0xD2, 0xD2, 0xD2), QColor(0xFA, 0xFA, 0xFA),
                           QColor(0xA2, 0xA2, 0xA6)};
// One tint per tank slot, so that players tell their tanks apart at a glance: gold, sky blue,
// orange red and violet, as the slot colours of the client.
const THullPaint kSlotHulls[4] = {
    {QColor(0xD8, 0xB4, 0x28), QColor(0xF8, 0xE6, 0x8C), QColor(0x94, 0x74, 0x0C)},
    {QColor(0x3C, 0xA4, 0xE0), QColor(0xA8, 0xE0, 0xFF), QColor(0x14, 0x68, 0xA8)},
    {QColor(0xE0, 0x54, 0x24), QColor(0xFF, 0xA8, 0x80), QColor(0x98, 0x2C, 0x0C)},
    {QColor(0xAC, 0x5C, 0xE8), QColor(0xE0, 0xB8, 0xFF), QColor(0x6C, 0x2C, 0xA8)},
};

QImage DrawTank(const THullPaint& paint = kGrayHull) {
  QImage image = Blank(27, 47, kFuchsia);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  // Tracks down both long sides, with cleats every third row and rounded ends.
  for (int left : {0, 20}) {
    p.fillRect(left, 1, 7, 45, QColor(0x10, 0x10, 0x10));
    p.fillRect(left + 1, 2, 5, 43, QColor(0x3A, 0x3A, 0x3A));
    for (int y = 3; y < 45; y += 3) p.fillRect(left + 1, y, 5, 1, QColor(0x72, 0x72, 0x72));
    p.fillRect(left + 3, 2, 1, 43, QColor(0x2A, 0x2A, 0x2A));  // guide horn between the cleats
    for (int y : {1, 45}) {
      image.setPixel(left, y, kFuchsia);
      image.setPixel(left + 6, y, kFuchsia);
    }
  }
  // The hull between the tracks, bevelled at the front.
  const QPolygon hull(
      {QPoint(8, 2), QPoint(18, 2), QPoint(21, 5), QPoint(21, 44), QPoint(5, 44), QPoint(5, 5)});
  p.setPen(Qt::NoPen);
  p.setBrush(paint.body);
  p.drawPolygon(hull);
  // Camouflage: irregular white and light-gray patches, kept inside the hull.
  p.save();
  p.setClipRegion(QRegion(hull));
  p.setRenderHint(QPainter::Antialiasing, true);
  TRand rand(0x54616E6BULL);
  struct TPatch {
    double x, y, r;
    QColor colour;
  };
  const QColor white = paint.light, gray = paint.dark;
  for (const TPatch& patch :
       {TPatch{10, 12, 4.2, white}, TPatch{17, 13, 3.4, gray}, TPatch{16, 25, 4.6, white},
        TPatch{8, 24, 3.6, gray}, TPatch{10, 36, 3.8, white}, TPatch{18, 37, 3.0, gray},
        TPatch{12, 4, 2.8, gray}, TPatch{18, 5, 2.4, white}}) {
    // A smooth closed curve through jittered points around the patch centre.
    QPolygonF points;
    for (int i = 0; i < 7; ++i) {
      const double a = 2 * kPi * i / 7;
      const double d = patch.r * rand.Range(0.6, 1.25);
      points << QPointF(patch.x + d * std::cos(a), patch.y + d * std::sin(a) * 1.2);
    }
    QPainterPath blob;
    blob.moveTo((points[6] + points[0]) / 2);
    for (int i = 0; i < 7; ++i) blob.quadTo(points[i], (points[i] + points[(i + 1) % 7]) / 2);
    p.setBrush(patch.colour);
    p.drawPath(blob);
  }
  p.restore();
  p.setBrush(Qt::NoBrush);
  p.setPen(QColor(0, 0, 0));
  p.drawPolygon(hull);
  // Front: glacis line and two headlights; rear: engine deck grille.
  p.drawLine(7, 8, 19, 8);
  image.setPixel(8, 3, qRgb(0xFF, 0xF2, 0xB0));
  image.setPixel(18, 3, qRgb(0xFF, 0xF2, 0xB0));
  for (int y : {38, 40, 42}) p.fillRect(9, y, 9, 1, QColor(0x50, 0x50, 0x50));
  return image;
}

QImage DrawTorre() {
  QImage painted = Transparent(19, 52);
  QPainter p(&painted);
  p.setRenderHint(QPainter::Antialiasing, false);
  // Barrel, 3 pixels wide up to the top edge, 5 at the muzzle.
  p.fillRect(8, 0, 3, 34, QColor(0x44, 0x44, 0x44));
  p.fillRect(9, 4, 1, 30, QColor(0x5C, 0x5C, 0x5C));
  p.fillRect(7, 0, 5, 4, QColor(0x30, 0x30, 0x30));
  p.fillRect(8, 1, 3, 2, QColor(0x4C, 0x4C, 0x4C));
  // Round body in rows 30..50, white lit from the upper left fading to gray.
  p.setRenderHint(QPainter::Antialiasing, true);
  QRadialGradient shade(QPointF(6.5, 35.5), 15.0);
  shade.setColorAt(0.0, QColor(0xFF, 0xFF, 0xFF));
  shade.setColorAt(0.55, QColor(0xE2, 0xE2, 0xE2));
  shade.setColorAt(1.0, QColor(0x98, 0x98, 0x98));
  p.setBrush(shade);
  p.setPen(QPen(QColor(0x18, 0x18, 0x18), 1.0));
  p.setClipRect(0, 30, 19, 21);
  p.drawEllipse(QRectF(0.5, 30.0, 18.0, 21.0));
  p.setClipping(false);
  // Mantlet where the barrel meets the body, and the commander's hatch.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x50, 0x50, 0x50));
  p.drawRoundedRect(QRectF(6.5, 30.0, 6.0, 5.0), 1.5, 1.5);
  p.setBrush(QColor(0x88, 0x88, 0x88));
  p.drawEllipse(QRectF(3.5, 40.0, 5.0, 5.0));
  p.setBrush(QColor(0xB8, 0xB8, 0xB8));
  p.drawEllipse(QRectF(4.5, 41.0, 3.0, 3.0));
  p.end();
  return OnFuchsia(painted);
}

QImage DrawBala() {
  return PixelArt(
      {"..gggg..", ".gkkkkg.", "gkdkkkkg", "gkkkkkkg", "gkkkkkkg", "gkkkkkkg", ".gkkkkg.",
       "..gggg.."},
      {{'g', qRgb(0x80, 0x80, 0x80)}, {'k', qRgb(0, 0, 0)}, {'d', qRgb(0x48, 0x48, 0x48)}});
}

QImage DrawExplo() {
  QImage painted = Transparent(18, 18);
  QPainter p(&painted);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  // Debris flung outwards: small black shards and a few dark gray ones.
  TRand rand(0x4578706C6FULL);
  for (int i = 0; i < 26; ++i) {
    const double a = rand.Range(0.0, 2.0 * kPi);
    const double r = rand.Range(4.5, 8.4);
    const int x = int(std::floor(9.0 + r * std::cos(a)));
    const int y = int(std::floor(9.0 + r * std::sin(a)));
    const int size = rand.Below(3) == 0 ? 2 : 1;
    p.setBrush(i % 5 == 0 ? QColor(0x40, 0x40, 0x40) : QColor(0, 0, 0));
    p.drawRect(QRect(x, y, size, size).intersected(QRect(0, 0, 18, 18)));
  }
  // The fire: red rim, orange, a yellow heart.
  p.setRenderHint(QPainter::Antialiasing, true);
  for (auto [radius, colour] :
       {std::pair{4.6, QColor(0xC0, 0x10, 0x00)}, std::pair{3.4, QColor(0xFF, 0x60, 0x00)},
        std::pair{2.0, QColor(0xFF, 0xE0, 0x20)}, std::pair{0.9, QColor(0xFF, 0xFF, 0xC0)}}) {
    p.setBrush(colour);
    p.drawEllipse(QPointF(9.0, 9.0), radius, radius);
  }
  p.end();
  return OnFuchsia(painted);
}

QImage DrawMunic() {
  return PixelArt({"...oo...", "..ocCo..", "..ocCo..", ".occCCo.", ".occCCo.", ".onnnno.",
                   ".ohbbdo.", ".ohbbdo.", ".ohbbdo.", ".ohbbdo.", ".ohbbdo.", ".ohbbdo.",
                   ".ohbbdo.", ".ohbbdo.", "oorrrroo", "orRRrrro", "orRrrrro", ".oooooo."},
                  {{'o', qRgb(0x2E, 0x1C, 0x0A)},
                   {'c', qRgb(0xF0, 0xA8, 0x68)},
                   {'C', qRgb(0xC0, 0x68, 0x30)},
                   {'n', qRgb(0x8A, 0x66, 0x14)},
                   {'h', qRgb(0xFF, 0xEE, 0x9A)},
                   {'b', qRgb(0xE2, 0xB0, 0x3C)},
                   {'d', qRgb(0xA8, 0x7A, 0x1E)},
                   {'r', qRgb(0x4A, 0x2A, 0x10)},
                   {'R', qRgb(0x70, 0x46, 0x22)}});
}

QImage DrawSangue() {
  QImage painted = Transparent(15, 15);
  QPainter p(&painted);
  p.setRenderHint(QPainter::Antialiasing, true);
  // Spatter first: darker streaks flung out from the centre, each ending in a drop.
  p.setPen(QPen(QColor(0x7A, 0x00, 0x02), 1.1, Qt::SolidLine, Qt::RoundCap));
  for (auto [x, y, r] :
       {std::tuple{2.2, 2.6, 1.1}, std::tuple{12.9, 1.6, 0.8}, std::tuple{13.6, 11.4, 1.2},
        std::tuple{3.4, 13.2, 0.9}, std::tuple{8.8, 0.9, 0.7}, std::tuple{0.9, 8.8, 0.8}}) {
    p.drawLine(QPointF(7.5 + 0.5 * (x - 7.5), 7.5 + 0.5 * (y - 7.5)), QPointF(x, y));
    p.setBrush(QColor(0x6A, 0x00, 0x00));
    p.drawEllipse(QPointF(x, y), r, r);
  }
  // The splash: overlapping drops around a heavy centre, with a wet highlight.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xC4, 0x06, 0x06));
  p.drawEllipse(QPointF(7.3, 7.4), 4.0, 3.6);
  for (auto [x, y, r] :
       {std::tuple{4.6, 5.2, 2.1}, std::tuple{9.9, 5.3, 1.9}, std::tuple{8.7, 10.1, 2.2},
        std::tuple{4.9, 9.7, 1.7}, std::tuple{11.4, 8.4, 1.4}})
    p.drawEllipse(QPointF(x, y), r, r);
  p.setBrush(QColor(0x96, 0x00, 0x04));
  p.drawEllipse(QPointF(8.6, 9.0), 1.8, 1.4);
  p.setBrush(QColor(0xEC, 0x34, 0x2A));
  p.drawEllipse(QPointF(6.0, 5.9), 1.4, 1.0);
  p.end();
  return OnFuchsia(painted);
}

// ---- panel pictures ----

constexpr QRgb kField = 0xFF84ADB5;
const QRect kFieldRect(5, 4, 71, 80);

QImage DrawVazio() {
  QImage image = Blank(80, 90, qRgb(0x80, 0x80, 0x80));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  // Dark teal frame with rounded corners; the gray strip below it is the panel's own gray.
  p.setBrush(QColor(0x0E, 0x4A, 0x4E));
  p.drawRoundedRect(QRectF(0, 0, 80, 86), 5.0, 5.0);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(QRect(2, 2, 76, 84), Qt::white);
  p.fillRect(kFieldRect, QColor::fromRgb(kField));
  p.fillRect(QRect(0, 86, 80, 1), QColor(0x68, 0x68, 0x68));  // the frame's shadow on the strip
  return image;
}

QImage DrawMane(const QImage& vazio) {
  QImage image = vazio.copy();
  QPainter p(&image);
  p.setClipRect(kFieldRect);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  QRadialGradient backdrop(QPointF(40, 40), 50);
  backdrop.setColorAt(0.0, QColor(0xA6, 0xC8, 0xCE));
  backdrop.setColorAt(1.0, QColor(0x5E, 0x86, 0x90));
  p.fillRect(kFieldRect, backdrop);

  // Shoulders in an olive jacket.
  p.setBrush(QColor(0x4E, 0x5C, 0x2C));
  p.drawEllipse(QRectF(8, 70, 64, 34));
  p.setBrush(QColor(0xC8, 0x8C, 0x58));
  p.drawRect(QRectF(34, 60, 12, 14));

  // Wild hair: spikes all around the top and sides of the head.
  TRand rand(0x4D616E65ULL);
  QPolygonF hair;
  const int spikes = 23;
  for (int i = 0; i <= spikes; ++i) {
    const double a = kPi * (0.92 + 1.16 * i / spikes);
    const double r = (i % 2 == 0 ? 31.0 : 20.0) + rand.Range(-2.5, 3.5);
    hair << QPointF(40 + r * std::cos(a) * 0.92, 44 + r * std::sin(a));
  }
  hair << QPointF(60, 58) << QPointF(20, 58);
  p.setBrush(QColor(0x3A, 0x22, 0x0E));
  p.drawPolygon(hair);
  p.setPen(QPen(QColor(0x6A, 0x44, 0x20), 1.2));
  for (int i = 0; i < 9; ++i) {
    const double a = kPi * (1.1 + 0.8 * i / 8);
    p.drawLine(QPointF(40 + 12 * std::cos(a), 40 + 14 * std::sin(a)),
               QPointF(40 + 24 * std::cos(a), 42 + 26 * std::sin(a)));
  }

  // Ears and face.
  QRadialGradient skin(QPointF(36, 40), 24);
  skin.setColorAt(0.0, QColor(0xF6, 0xCC, 0x9C));
  skin.setColorAt(1.0, QColor(0xC8, 0x88, 0x52));
  p.setPen(QPen(QColor(0x5A, 0x30, 0x14), 1.0));
  p.setBrush(skin);
  p.drawEllipse(QPointF(22.5, 47), 3.5, 5);
  p.drawEllipse(QPointF(57.5, 47), 3.5, 5);
  p.drawEllipse(QPointF(40, 46), 17, 21);

  // Staring eyes: wide whites, tiny pupils, raised brows.
  for (double ex : {32.5, 47.5}) {
    p.setPen(QPen(QColor(0x20, 0x10, 0x08), 1.0));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(ex, 40), 5.6, 6.2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2A, 0x5E, 0x2A));
    p.drawEllipse(QPointF(ex, 40.5), 1.9, 1.9);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(ex, 40.5), 1.0, 1.0);
    p.setPen(QPen(QColor(0x2A, 0x16, 0x08), 2.0, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(ex - 6, 29.5, 12, 8), 20 * 16, 140 * 16);
  }

  // Nose and a gaping mouth with teeth.
  p.setPen(QPen(QColor(0x8A, 0x50, 0x28), 1.2, Qt::SolidLine, Qt::RoundCap));
  p.drawPolyline(QPolygonF({QPointF(40, 43), QPointF(37.5, 51), QPointF(41, 52)}));
  p.setPen(QPen(QColor(0x40, 0x08, 0x08), 1.0));
  p.setBrush(QColor(0x46, 0x18, 0x14));
  p.drawEllipse(QPointF(40, 58.5), 7.5, 4.2);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xF4, 0xF0, 0xE0));
  p.drawRect(QRectF(34.5, 55.2, 11, 2.0));
  p.setPen(QPen(QColor(0x90, 0x80, 0x70), 0.5));
  for (double tx : {37.0, 39.5, 42.0, 44.0}) p.drawLine(QPointF(tx, 55.2), QPointF(tx, 57.2));

  p.end();
  return image;
}

QImage DrawAmo() {
  QImage image = Blank(6, 80, qRgb(0x80, 0x80, 0x80));
  static const char* const cell[6] = {".gggg.", "gwwwwg", "gwwwwg", "gwwwwg", "gwwwwg", ".gggg."};
  for (int k = 0; k < 10; ++k)
    for (int r = 0; r < 6; ++r)
      for (int x = 0; x < 6; ++x) {
        if (cell[r][x] == 'g') image.setPixel(x, 8 * k + 1 + r, qRgb(0xC8, 0xC8, 0xC8));
        if (cell[r][x] == 'w') image.setPixel(x, 8 * k + 1 + r, qRgb(0xFF, 0xFF, 0xFF));
      }
  return image;
}

QImage DrawRadax() {
  QImage image = Blank(68, 90, qRgb(0, 0, 0));
  for (int y = 3; y <= 87; y += 3)
    for (int x = 1; x <= 66; ++x) image.setPixel(x, y, qRgb(0x01, 0x65, 0x01));
  for (int x = 0; x < 68; ++x) {
    image.setPixel(x, 0, qRgb(0, 0xFF, 0));
    image.setPixel(x, 89, qRgb(0, 0xFF, 0));
  }
  for (int y = 0; y < 90; ++y) {
    image.setPixel(0, y, qRgb(0, 0xFF, 0));
    image.setPixel(67, y, qRgb(0, 0xFF, 0));
  }
  return image;
}

// A red pill-shaped button on #848484: raised (glossy, lit from above) or pressed (flat).
QImage DrawButton(int w, bool raised) {
  QImage image = Blank(w, 14, qRgb(0x84, 0x84, 0x84));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRectF pill(0.5, 0.5, w - 1.0, 13.0);
  p.setPen(QPen(QColor(0x5A, 0x00, 0x00), 1.0));
  if (raised) {
    QLinearGradient body(0, 0, 0, 14);
    body.setColorAt(0.0, QColor(0xFF, 0x5A, 0x4A));
    body.setColorAt(0.5, QColor(0xE0, 0x10, 0x08));
    body.setColorAt(1.0, QColor(0x90, 0x00, 0x00));
    p.setBrush(body);
  } else {
    p.setBrush(QColor(0xFF, 0x10, 0x10));
  }
  p.drawRoundedRect(pill, 6.5, 6.5);
  if (raised) {
    QLinearGradient gloss(0, 1.5, 0, 6.5);
    gloss.setColorAt(0.0, QColor(255, 255, 255, 230));
    gloss.setColorAt(1.0, QColor(255, 255, 255, 40));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawRoundedRect(QRectF(4.0, 1.8, w - 8.0, 4.6), 2.3, 2.3);
  }
  p.end();
  return image;
}

// ---- the title banner ----

QImage DrawLogo() {
  QImage image = Blank(281, 91, qRgb(0x80, 0x80, 0x80));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QTransform italic(1.0, 0.0, -0.28, 1.0, 0.0, 0.0);

  QFont title("DejaVu Sans");
  title.setPixelSize(60);
  title.setWeight(QFont::Black);
  QPainterPath word;
  word.addText(0, 0, title, QStringLiteral("korvane"));
  word = italic.map(word);
  const QRectF box = word.boundingRect();
  word.translate((281 - box.width()) / 2 - box.left(), 58 - box.bottom());

  // Underline strokes: two tapering swooshes under the word.
  QPainterPath swoosh;
  swoosh.moveTo(20, 66);
  swoosh.cubicTo(90, 58, 190, 58, 262, 62);
  swoosh.cubicTo(190, 62, 100, 64, 20, 66);
  swoosh.moveTo(48, 72);
  swoosh.cubicTo(110, 66, 180, 66, 236, 68);
  swoosh.cubicTo(180, 69, 110, 70, 48, 72);

  const QColor dark(0x2A, 0x06, 0x06);
  QPainterPathStroker outline;
  outline.setWidth(5.0);
  outline.setJoinStyle(Qt::RoundJoin);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 90));  // a soft drop shadow
  p.drawPath(outline.createStroke(word).united(word).translated(3, 3));
  p.setBrush(dark);
  p.drawPath(outline.createStroke(word).united(word));
  p.drawPath(outline.createStroke(swoosh).united(swoosh));
  QLinearGradient red(0, 8, 0, 72);
  red.setColorAt(0.0, QColor(0xFF, 0x6A, 0x50));
  red.setColorAt(0.45, QColor(0xF0, 0x14, 0x0C));
  red.setColorAt(1.0, QColor(0xA0, 0x00, 0x00));
  p.setBrush(red);
  p.drawPath(word);
  p.drawPath(swoosh);

  QFont sub("DejaVu Sans");
  sub.setPixelSize(14);
  sub.setWeight(QFont::Bold);
  QPainterPath line;
  line.addText(0, 0, sub, QStringLiteral("batalha de tanques em rede"));
  line = italic.map(line);
  const QRectF lineBox = line.boundingRect();
  line.translate((281 - lineBox.width()) / 2 - lineBox.left(), 87 - lineBox.bottom());
  QPainterPathStroker thin;
  thin.setWidth(2.5);
  thin.setJoinStyle(Qt::RoundJoin);
  p.setBrush(QColor(0x30, 0x24, 0x00));
  p.drawPath(thin.createStroke(line).united(line));
  p.setBrush(QColor(0xFF, 0xF0, 0x20));
  p.drawPath(line);
  p.end();
  return image;
}

}  // namespace

std::map<QString, QImage> DrawPictures() {
  std::map<QString, QImage> pictures;
  pictures["tank"] = DrawTank();
  for (int n = 1; n <= 4; ++n)
    pictures[QStringLiteral("tank%1").arg(n)] = DrawTank(kSlotHulls[n - 1]);
  pictures["torre"] = DrawTorre();
  pictures["bala"] = DrawBala();
  pictures["explo"] = DrawExplo();
  pictures["munic"] = DrawMunic();
  pictures["logo"] = DrawLogo();
  pictures["vazio"] = DrawVazio();
  pictures["mane"] = DrawMane(pictures["vazio"]);
  pictures["sangue"] = DrawSangue();
  pictures["amo"] = DrawAmo();
  pictures["radax"] = DrawRadax();
  pictures["btUp"] = DrawButton(32, true);
  pictures["btDw"] = DrawButton(32, false);
  pictures["btUp2"] = DrawButton(51, true);
  pictures["btDw2"] = DrawButton(51, false);
  for (auto& [name, image] : pictures) image = image.convertToFormat(QImage::Format_RGB32);
  return pictures;
}

}  // namespace kvdraw
