#pragma once
// Every picture the client carries, compiled into the program. Sprites are ARGB32 with their
// fuchsia pixels made fully transparent at load; the other pictures keep their pixels as drawn.
#include <QImage>

namespace kv {

struct TPictures {
  // Sprites of the battlefield view, by index: 0 Tank, 1 Torre, 2 Bala, 3 Explo, 4 Munic.
  QImage tank;   // 27 x 47, front up
  QImage torre;  // 19 x 52, barrel up, pivot at (0.5, 0.8)
  QImage bala;   // 8 x 8
  QImage explo;  // 18 x 18
  QImage munic;  // 8 x 18
  // The hull in each slot's tint, 27 x 47 like tank; a null one draws as tank.
  QImage tank1, tank2, tank3, tank4;
  // The window's pictures (RGB32).
  QImage logo;          // 281 x 91
  QImage vazio;         // 80 x 90 empty photo frame; field 71 x 80 at (5, 4)
  QImage mane;          // 80 x 90 portrait for a player without a photo
  QImage sangue;        // 15 x 15 blood splash on fuchsia (kept opaque: fuchsia is the key)
  QImage amo;           // 6 x 80 ammunition gauge
  QImage radax;         // 68 x 90 clean radar
  QImage btUp, btDw;    // 32 x 14
  QImage btUp2, btDw2;  // 51 x 14
};

// The pictures from the program's resources.
const TPictures& Pictures();

// The sprite's fuchsia (#FF00FF) pixels become fully transparent.
QImage KeyFuchsia(const QImage& picture);

}  // namespace kv
