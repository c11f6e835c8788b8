#pragma once
// The picture generator: every picture of the client, drawn from code with fixed seeds, so each
// build produces the same pixels.
#include <QImage>
#include <QString>
#include <cstdint>
#include <map>

namespace kvdraw {

constexpr QRgb kFuchsia = 0xFFFF00FF;

// A small deterministic generator (splitmix64): the same stream on every machine and library.
class TRand {
 public:
  explicit TRand(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Unit() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
  double Range(double lo, double hi) { return lo + (hi - lo) * Unit(); }
  int Below(int k) { return int(Next() % std::uint64_t(k)); }

 private:
  std::uint64_t state_;
};

// Every small picture by its resource name ("tank", "vazio", ...), RGB32.
std::map<QString, QImage> DrawPictures();

// The 2048 x 2048 battlefield, RGB32.
QImage DrawBattlefield();

// The program's icon, size x size pixels with a transparent background, and the same picture as
// a scalable SVG (256 x 256 units).
QImage DrawIcon(int size);
QString IconSvg();

}  // namespace kvdraw
