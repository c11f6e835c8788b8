#pragma once
// What the player sees of the battle: the panels, the renderer, the hit effects, the battlefield
// picture and the back buffer a frame is drawn on, with the view's own options (radar on or off,
// the scale). Drawing reads the world's state, the effects and the overlay (feed, banner,
// scoreboard); only then do the effects age.
#include <QImage>
#include <optional>
#include <random>
#include <string>

#include "Effects.h"
#include "Mirror.h"
#include "Overlay.h"
#include "Panels.h"
#include "Pictures.h"
#include "Renderer.h"

namespace kv {

class TView {
 public:
  TView(const TPictures& pictures, std::mt19937& rng, std::string exeDir);

  // One frame of world onto the back buffer, seen from ownSlot's tank (while watching: the
  // watched one, slot 1 when none was chosen), with overlay over it; the effects are drawn and
  // then one frame older.
  void Draw(const TWorldState& world, int ownSlot, const TOverlay& overlay = {}, int watched = 0);

  // Loads "mapa.bmp" from the program's folder and prepares it for the view's scale. On failure
  // the battlefield is null and the result holds the error text and the player's notice.
  struct TLoadError {
    std::string text, notice;
  };
  std::optional<TLoadError> LoadBattlefield();
  void SetBattlefield(QImage battlefield);
  // The battlefield view drawn at quarters / 4 (4: as designed); the back buffer takes the
  // scaled size, the world seen stays 800 x 400.
  void SetScaleQuarters(int quarters);
  int ScaleQuarters() const { return renderer_.ScaleQuarters(); }
  // Scales the battlefield for the view ahead of the first frame (LoadBattlefield calls it).
  void PrepareScaledBattlefield();

  bool RadarOn() const { return radarOn_; }
  void SetRadarOn(bool on) { radarOn_ = on; }

  TPanels& Panels() { return panels_; }
  const TPanels& Panels() const { return panels_; }
  TEffects& Effects() { return effects_; }
  const TEffects& Effects() const { return effects_; }
  const QImage& Battlefield() const { return battlefield_; }
  const QImage& BackBuffer() const { return backBuffer_; }

 private:
  std::string exeDir_;
  TPanels panels_;
  TRenderer renderer_;
  TEffects effects_;    // hit explosions and flashes, drawn over the world
  QImage battlefield_;  // "mapa.bmp"; null when loading failed
  QImage backBuffer_;   // 800 x 400 RGB32, times the view's scale
  bool radarOn_ = true;
};

}  // namespace kv
