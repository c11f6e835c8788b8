// The default battlefield: grass with dirt patches, ponds with sandy shores, dirt roads with
// wheel ruts, craters, rocks and woods. Everything comes from fixed seeds.
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "assets/draw/Draw.h"

namespace kvdraw {
namespace {

// The side length in pixels of the square image; the ground grid, the road mask and every noise
// lattice are sized from it.
constexpr int kSize = 2048;
constexpr double kPi = 3.14159265358979323846;

// Value noise: a lattice of random values per octave, smoothly interpolated.
class TNoise {
 public:
  // Each octave halves the cell size and the weight of the one before. For example, tone(11, 512,
  // 5) gets cells 512, 256, 128, 64 and 32, with weights 1 to 0.0625 and a total of 1.9375. All
  // lattices draw from one TRand in order, so the seed and parameters fix every value.
  TNoise(std::uint64_t seed, int cell, int octaves) {
    TRand rand(seed);
    for (int o = 0; o < octaves; ++o) {
      TOctave oct;
      oct.cell = std::max(2, cell >> o);
      // Since cx = x / cell ≤ (kSize - 1) / cell, the extra two lattice points keep cx + 1 and cy
      // + 1 inside the row for any 0 ≤ x, y < kSize.
      oct.n = kSize / oct.cell + 2;
      oct.v.resize(std::size_t(oct.n) * std::size_t(oct.n));
      for (float& v : oct.v) v = float(rand.Unit());
      oct.weight = std::pow(0.5, o);
      total_ += oct.weight;
      octaves_.push_back(std::move(oct));
    }
  }
  // 0..1, mostly near the middle.
  double At(int x, int y) const {
    double sum = 0.0;
    for (const TOctave& o : octaves_) {
      const int cx = x / o.cell, cy = y / o.cell;
      // The smoothstep weight maps 0 to 0, 0.5 to 0.5 and 1 to 1 with zero slope at both ends, so
      // the cell borders of the lattice do not show as creases.
      const double fx = Smooth(double(x % o.cell) / o.cell);
      const double fy = Smooth(double(y % o.cell) / o.cell);
      const float* row0 = &o.v[std::size_t(cy) * std::size_t(o.n)];
      const float* row1 = row0 + o.n;
      const double top = row0[cx] + (row0[cx + 1] - row0[cx]) * fx;
      const double bottom = row1[cx] + (row1[cx + 1] - row1[cx]) * fx;
      sum += o.weight * (top + (bottom - top) * fy);
    }
    return sum / total_;
  }

 private:
  struct TOctave {
    int cell = 0, n = 0;
    double weight = 0.0;
    std::vector<float> v;
  };
  static double Smooth(double t) { return t * t * (3.0 - 2.0 * t); }
  std::vector<TOctave> octaves_;
  double total_ = 0.0;
};

// t is clamped, so callers may pass unbounded weights such as (t - 0.3) * 2.4. Channels are
// truncated toward zero.
QRgb Mix(QRgb a, QRgb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return qRgb(int(qRed(a) + (qRed(b) - qRed(a)) * t), int(qGreen(a) + (qGreen(b) - qGreen(a)) * t),
              int(qBlue(a) + (qBlue(b) - qBlue(a)) * t));
}

// Adds d to each channel, saturating at 0 and 255.
QRgb Shift(QRgb c, int d) {
  return qRgb(std::clamp(qRed(c) + d, 0, 255), std::clamp(qGreen(c) + d, 0, 255),
              std::clamp(qBlue(c) + d, 0, 255));
}

// A stateless hash of the pixel position, so the grain depends on coordinates only and not on how
// many random draws came before.
std::uint32_t Hash(std::uint32_t x, std::uint32_t y) {
  std::uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u;
  h ^= h >> 13;
  h *= 0x85EBCA6Bu;
  h ^= h >> 16;
  return h;
}

enum TGround : std::uint8_t { groundGrass, groundDirt, groundShore, groundWater };

// The ground, pixel by pixel; returns what each pixel is for placing things later.
std::vector<std::uint8_t> PaintGround(QImage& image) {
  // Four independent fields, one per seed. The 16-pixel clump field adds fine texture to colours
  // chosen by the coarse fields.
  const TNoise tone(11, 512, 5), dirt(23, 256, 5), water(37, 512, 4), clump(41, 16, 2);
  std::vector<std::uint8_t> ground(std::size_t(kSize) * kSize);
  const QRgb grassDark = qRgb(0x3A, 0x62, 0x26), grassLight = qRgb(0x74, 0x9C, 0x3E);
  const QRgb dirtDark = qRgb(0x7C, 0x5E, 0x3A), dirtLight = qRgb(0xA8, 0x88, 0x5C);
  const QRgb sand = qRgb(0xC9, 0xB4, 0x7E), shallow = qRgb(0x3E, 0x80, 0xA4),
             deep = qRgb(0x1A, 0x44, 0x6E);
  for (int y = 0; y < kSize; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < kSize; ++x) {
      const double w = water.At(x, y);
      const double t = tone.At(x, y);
      const double c = clump.At(x, y);
      // For example, tone 0.3 with clump 0.5 gives weight 0 and pure grassDark. Tone 0.717 reaches
      // weight 1 and grassLight; anything beyond is clamped.
      QRgb colour = Mix(grassDark, grassLight, (t - 0.3) * 2.4 + (c - 0.5) * 0.5);
      TGround kind = groundGrass;
      const double d = dirt.At(x, y);
      // Dirt colour fades in over d from 0.60 to 0.65, but a pixel only counts as dirt above 0.62,
      // so the faint edge still counts as grass for placement.
      if (d > 0.60) {
        colour = Mix(colour, Mix(dirtDark, dirtLight, (c - 0.2) * 1.4), (d - 0.60) / 0.05);
        if (d > 0.62) kind = groundDirt;
      }
      // Sand fades in over w from 0.335 down to 0.325. Every pixel below 0.335 counts as shore,
      // even where the sand is faint.
      if (w < 0.335) {
        colour = Mix(colour, sand, (0.335 - w) / 0.01);
        kind = groundShore;
      }
      // Water replaces the colour outright rather than blending it, and because it is tested last
      // it overrides dirt and shore. Depth runs over 0.08; for example, w = 0.275 gives weight 0.5
      // plus the clump jitter.
      if (w < 0.315) {
        colour = Mix(shallow, deep, (0.315 - w) / 0.08 + (c - 0.5) * 0.2);
        kind = groundWater;
      }
      line[x] = colour;
      // Row-major, the same layout TPlaces::Dry reads.
      ground[std::size_t(y) * kSize + std::size_t(x)] = kind;
    }
  }
  return ground;
}

// Roads crossing the field; returns their centre lines.
std::vector<QPainterPath> RoadLines() {
  // The ends lie at -40 or 2090, so round caps fall outside the image and roads run off the edges.
  // Road 3 starts at (1300, 760), where road 0's two curves join, so it branches from it.
  std::vector<QPainterPath> roads(4);
  roads[0].moveTo(-40, 380);
  roads[0].cubicTo(500, 250, 800, 900, 1300, 760);
  roads[0].cubicTo(1650, 660, 1850, 420, 2090, 520);
  roads[1].moveTo(620, -40);
  roads[1].cubicTo(520, 500, 980, 900, 860, 1400);
  roads[1].cubicTo(780, 1750, 1000, 1900, 940, 2090);
  roads[2].moveTo(-40, 1580);
  roads[2].cubicTo(400, 1500, 700, 1700, 1100, 1540);
  roads[2].cubicTo(1500, 1380, 1700, 1650, 2090, 1560);
  roads[3].moveTo(1300, 760);
  roads[3].cubicTo(1500, 1000, 1350, 1250, 1560, 1460);
  return roads;
}

void PaintRoads(QPainter& p, const std::vector<QPainterPath>& roads) {
  p.setBrush(Qt::NoBrush);
  for (const QPainterPath& road : roads) {
    // Three passes over each road, each narrower than the last. This leaves a translucent dark
    // edge 4 px wide, a 7 px band of road colour, and a 16 px light centre.
    p.setPen(QPen(QColor(0x6A, 0x52, 0x34, 160), 38, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(road);
    p.setPen(QPen(QColor(0x94, 0x7A, 0x56), 30, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(road);
    p.setPen(QPen(QColor(0xAE, 0x94, 0x6C), 16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(road);
  }
  // Wheel ruts: the outline of a narrower stroke gives two lines parallel to the centre.
  QPainterPathStroker ruts;
  ruts.setWidth(14);
  ruts.setCapStyle(Qt::FlatCap);
  p.setPen(QPen(QColor(0x6E, 0x56, 0x38), 2.2));
  // createStroke returns a closed outline 7 px either side of the centre. Drawing it with the pen
  // alone (the brush was cleared above) shows the two rut lines rather than a filled band.
  for (const QPainterPath& road : roads) p.drawPath(ruts.createStroke(road));
}

// A Grayscale8 mask filled with 0, where non-zero means road. The 64 px pen is wider than the 38
// px painted road, so anything placed through Dry keeps about 13 px clear of the road's outer
// edge.
QImage RoadMask(const std::vector<QPainterPath>& roads) {
  QImage mask(kSize, kSize, QImage::Format_Grayscale8);
  mask.fill(0);
  QPainter p(&mask);
  p.setPen(QPen(QColor(255, 255, 255), 64, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  for (const QPainterPath& road : roads) p.drawPath(road);
  return mask;
}

class TPlaces {
 public:
  // Holds references only: ground and the road mask must outlive the object, as the locals in
  // DrawBattlefield do.
  TPlaces(const std::vector<std::uint8_t>& ground, const QImage& roads)
      : ground_(ground), roads_(roads) {}
  // True when a disc of radius r at (x, y) lies on dry land away from roads.
  bool Dry(double x, double y, double r, bool dirtOk = true) const {
    // Samples the centre and eight rim points at 45° steps. A sample outside the image rejects the
    // disc, so nothing is placed across an edge.
    for (double a = 0; a < 2 * kPi; a += kPi / 4) {
      for (double f : {0.0, 1.0}) {
        const int px = int(x + f * r * std::cos(a)), py = int(y + f * r * std::sin(a));
        if (px < 0 || py < 0 || px >= kSize || py >= kSize) return false;
        const std::uint8_t g = ground_[std::size_t(py) * kSize + std::size_t(px)];
        if (g == groundWater || g == groundShore || (!dirtOk && g == groundDirt)) return false;
        // Grayscale8 rows hold one byte per pixel, so px indexes the byte directly.
        if (roads_.constScanLine(py)[px] != 0) return false;
      }
    }
    return true;
  }

 private:
  const std::vector<std::uint8_t>& ground_;
  const QImage& roads_;
};

// Rejection sampling: at most 46 craters in 2000 tries. Position and radius are drawn before the
// Dry check, so rejected tries still advance the shared stream. The scorch reaches 2r, beyond the
// r + 6 checked disc.
void PaintCraters(QPainter& p, const TPlaces& places, TRand& rand) {
  p.setPen(Qt::NoPen);
  for (int placed = 0, tries = 0; placed < 46 && tries < 2000; ++tries) {
    const double x = rand.Range(40, kSize - 40), y = rand.Range(40, kSize - 40);
    const double r = rand.Range(9, 22);
    if (!places.Dry(x, y, r + 6)) continue;
    ++placed;
    QRadialGradient scorch(QPointF(x, y), r * 2.0);
    scorch.setColorAt(0.0, QColor(0x20, 0x18, 0x10, 150));
    scorch.setColorAt(1.0, QColor(0x20, 0x18, 0x10, 0));
    p.setBrush(scorch);
    p.drawEllipse(QPointF(x, y), r * 2.0, r * 2.0);
    p.setBrush(QColor(0x9A, 0x80, 0x5C));  // thrown-up rim
    p.drawEllipse(QPointF(x, y), r * 1.15, r * 1.1);
    // The pit's gradient centre is offset down-right, so the lighter edge sits toward the upper
    // left.
    QRadialGradient pit(QPointF(x + r * 0.2, y + r * 0.25), r);
    pit.setColorAt(0.0, QColor(0x2E, 0x22, 0x16));
    pit.setColorAt(1.0, QColor(0x5E, 0x48, 0x30));
    p.setBrush(pit);
    p.drawEllipse(QPointF(x, y), r, r * 0.95);
  }
}

// Corners are evenly spaced with up to ±0.3 of a step of angular jitter, at 0.7 to 1.1 of r, with
// y squashed to 0.8. Each corner consumes two random draws.
QPolygonF Blob(double x, double y, double r, TRand& rand, int corners) {
  QPolygonF poly;
  for (int i = 0; i < corners; ++i) {
    const double a = 2 * kPi * (i + rand.Range(-0.3, 0.3)) / corners;
    const double d = r * rand.Range(0.7, 1.1);
    poly << QPointF(x + d * std::cos(a), y + d * std::sin(a) * 0.8);
  }
  return poly;
}

void PaintRocks(QPainter& p, const TPlaces& places, TRand& rand) {
  p.setPen(Qt::NoPen);
  for (int placed = 0, tries = 0; placed < 150 && tries < 4000; ++tries) {
    const double cx = rand.Range(30, kSize - 30), cy = rand.Range(30, kSize - 30);
    // A radius of 22 covers the stone offsets: 12 of horizontal offset plus up to 9 of stone
    // radius is 21.
    if (!places.Dry(cx, cy, 22)) continue;
    ++placed;
    const int stones = 1 + rand.Below(4);
    for (int s = 0; s < stones; ++s) {
      const double x = cx + rand.Range(-12, 12), y = cy + rand.Range(-10, 10);
      const double r = rand.Range(3, 9);
      const QPolygonF rock = Blob(x, y, r, rand, 7);
      // A translucent copy offset 2.5 px down-right, drawn first, serves as the stone's shadow.
      p.setBrush(QColor(0, 0, 0, 80));
      p.drawPolygon(rock.translated(2.5, 2.5));
      QLinearGradient face(x - r, y - r, x + r, y + r);
      // g ranges from 0x80 to 0xA7, so the gradient ends span 0x4C to 0xD7 and stay within a byte.
      const int g = 0x80 + rand.Below(0x28);
      face.setColorAt(0.0, QColor(g + 0x30, g + 0x30, g + 0x28));
      face.setColorAt(1.0, QColor(g - 0x30, g - 0x30, g - 0x34));
      p.setBrush(face);
      p.drawPolygon(rock);
    }
  }
}

// Draws the shadow first, then 4 to 6 lobes on a ring at 0.45 r, then a lighter central crown. All
// parts share one of three palette pairs.
void PaintTree(QPainter& p, double x, double y, double r, TRand& rand) {
  p.setBrush(QColor(0, 0, 0, 70));
  p.drawEllipse(QPointF(x + r * 0.45, y + r * 0.5), r * 1.05, r * 0.95);
  const int green = rand.Below(3);
  const QColor dark[3] = {QColor(0x16, 0x3A, 0x12), QColor(0x1E, 0x44, 0x16),
                          QColor(0x24, 0x3E, 0x10)};
  const QColor light[3] = {QColor(0x4E, 0x86, 0x30), QColor(0x5C, 0x8E, 0x2E),
                           QColor(0x6A, 0x8A, 0x2A)};
  const int lobes = 4 + rand.Below(3);
  for (int i = 0; i < lobes; ++i) {
    const double a = 2 * kPi * i / lobes + rand.Range(0, 1);
    const double lx = x + r * 0.45 * std::cos(a), ly = y + r * 0.45 * std::sin(a);
    const double lr = r * rand.Range(0.5, 0.7);
    QRadialGradient leaf(QPointF(lx - lr * 0.35, ly - lr * 0.35), lr * 1.3);
    leaf.setColorAt(0.0, light[green]);
    leaf.setColorAt(1.0, dark[green]);
    p.setBrush(leaf);
    p.drawEllipse(QPointF(lx, ly), lr, lr);
  }
  QRadialGradient crown(QPointF(x - r * 0.3, y - r * 0.3), r * 1.1);
  crown.setColorAt(0.0, light[green].lighter(115));
  crown.setColorAt(1.0, dark[green]);
  p.setBrush(crown);
  p.drawEllipse(QPointF(x, y), r * 0.6, r * 0.6);
}

void PaintWoods(QPainter& p, const TPlaces& places, TRand& rand) {
  const TNoise forest(53, 256, 3);
  p.setPen(Qt::NoPen);
  // Small bushes everywhere dry, then trees, thick where the forest field is high.
  for (int i = 0; i < 2600; ++i) {
    const double x = rand.Range(4, kSize - 4), y = rand.Range(4, kSize - 4);
    if (!places.Dry(x, y, 4)) continue;
    p.setBrush(QColor(0x2A, 0x50, 0x1C, 200));
    p.drawEllipse(QPointF(x, y), rand.Range(1.5, 3.5), rand.Range(1.5, 3.0));
  }
  for (int i = 0; i < 9000; ++i) {
    const double x = rand.Range(10, kSize - 10), y = rand.Range(10, kSize - 10);
    const double density = forest.At(int(x), int(y));
    // A tree is kept when the first Unit() ≤ (density - 0.52) * 4, or else when the second is ≤
    // 0.03. At density 0.52 or less only that 3 % passes; from 0.77 up every tree passes. The
    // second draw happens only when the first test fails.
    if (rand.Unit() > (density - 0.52) * 4.0 && rand.Unit() > 0.03) continue;
    const double r = rand.Range(7, 15);
    // Passing dirtOk = false keeps trees off dirt patches, while bushes and rocks may sit on them.
    if (!places.Dry(x, y, r, false)) continue;
    PaintTree(p, x, y, r, rand);
  }
}

// A last grain over everything so that no surface looks flat.
void Grain(QImage& image) {
  for (int y = 0; y < kSize; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    // The hash taken modulo 11 minus 5 shifts each pixel by -5 to +5 on all channels alike.
    for (int x = 0; x < kSize; ++x) line[x] = Shift(line[x], int(Hash(x, y) % 11) - 5);
  }
}

}  // namespace

// The ground is painted first, as it supplies the placement grid. One TRand then flows through
// craters, rocks and woods in that order, so changing the draws of one step alters everything
// placed after it.
QImage DrawBattlefield() {
  // The RGB32 format makes the QRgb* scanline casts in PaintGround and Grain valid. PaintGround
  // writes every pixel before anything reads it.
  QImage image(kSize, kSize, QImage::Format_RGB32);
  const std::vector<std::uint8_t> ground = PaintGround(image);
  const std::vector<QPainterPath> roads = RoadLines();
  const QImage mask = RoadMask(roads);
  const TPlaces places(ground, mask);
  TRand rand(0x6B6F7276616E65ULL);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    PaintCraters(p, places, rand);
    // Roads are painted after the craters, so they cover any scorch that spills onto them.
    PaintRoads(p, roads);
    PaintRocks(p, places, rand);
    PaintWoods(p, places, rand);
  }
  Grain(image);
  return image;
}

}  // namespace kvdraw
