#pragma once
// Every picture the client carries, compiled into the program. Sprites are ARGB32 with their
// fuchsia pixels made fully transparent at load; the other pictures keep their pixels as drawn.
#include <QImage>

namespace kv {

// Each picture's file (in the resources, ":/pictures/<name>.png") keeps the name the game's
// pictures always had; the comment gives it.
struct TPictures {
  // Sprites of the battlefield view.
  QImage tank;       // tank: 27 x 47, front up
  QImage turret;     // torre: 19 x 52, barrel up, pivot at (0.5, 0.8)
  QImage bullet;     // bala: 8 x 8
  QImage explosion;  // explo: 18 x 18
  QImage crate;      // munic: 8 x 18
  // The hull in each slot's tint, 27 x 47 like tank; a null one draws as tank.
  QImage tank1, tank2, tank3, tank4;
  // The window's pictures (RGB32).
  QImage logo;                          // logo: 281 x 91
  QImage emptyFrame;                    // vazio: 80 x 90 empty photo frame; field 71 x 80 at (5, 4)
  QImage noPhoto;                       // mane: 80 x 90 portrait for a player without a photo
  QImage blood;                         // sangue: 15 x 15 blood splash on fuchsia (kept opaque:
                                        // fuchsia is the key)
  QImage ammoGauge;                     // amo: 6 x 80 ammunition gauge
  QImage cleanRadar;                    // radax: 68 x 90 clean radar
  QImage buttonUp, buttonDown;          // btUp, btDw: 32 x 14
  QImage wideButtonUp, wideButtonDown;  // btUp2, btDw2: 51 x 14
};

// The pictures from the program's resources.
const TPictures& Pictures();

// The sprite's fuchsia (#FF00FF) pixels become fully transparent.
QImage KeyFuchsia(const QImage& picture);

}  // namespace kv
