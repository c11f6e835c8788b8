#pragma once
// What the player sees of the battle: the panels, the renderer, the hit effects, the battlefield
// picture and the back buffer a frame can be drawn on, with the view's own options (radar on or
// off, the scale). Drawing reads the world's state, the effects and the overlay (feed, banner,
// scoreboard); only then do the effects age.
//
// A frame is kept as what it shows, not as pixels: the window paints it straight onto its own
// surface (Paint), so that the view's pixels are written once per frame rather than drawn on a
// buffer and copied again. The back buffer holds the same pixels, drawn when asked for.
#include <QImage>
#include <optional>
#include <random>
#include <string>

#include "client/core/Effects.h"
#include "client/core/Mirror.h"
#include "client/view/Overlay.h"
#include "client/view/Panels.h"
#include "client/view/Pictures.h"
#include "client/view/Renderer.h"

namespace kv {

// What the view's last frame shows. (Outside the view: an optional of a nested class with member
// initialisers cannot be emplaced while its enclosing class is incomplete.)
struct TViewFrame {
  TWorldState world;
  TFinePositions fine;
  bool hasFine = false;
  int ownSlot = 0, watched = 0;
  TOverlay overlay;
  TEffects effects;  // as they were drawn, before ageing
};

class TView {
 public:
  TView(const TPictures& pictures, std::mt19937& rng, std::string exeDir);

  // One frame of world, seen from ownSlot's tank (while watching: the watched one, slot 1 when
  // none was chosen), with overlay over it: the panels take it now, the view's pixels are drawn
  // when painted (Paint) or asked for (BackBuffer); the effects are kept as drawn and age by
  // one frame. fine, when given, places tanks, bullets and the camera between whole pixels.
  void Draw(const TWorldState& world, int ownSlot, const TOverlay& overlay = {}, int watched = 0,
            const TFinePositions* fine = nullptr);
  // The last frame onto painter, the view's top-left corner on the painter's origin (the window's
  // surface): the back buffer's pixels, or the grey of a view that has drawn no frame yet.
  void Paint(QPainter& painter) const;

  // Loads "mapa.bmp" from the player's folder, or else from the program's, and prepares it for
  // the view's scale. On failure the battlefield is null and the result holds the error text and
  // the player's notice.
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

  // The player's own folder for the battlefield and the photos (ending with '/'; empty: none),
  // looked in before the program's.
  void SetPlayerFolder(std::string dir);

  bool RadarOn() const { return radarOn_; }
  void SetRadarOn(bool on) { radarOn_ = on; }

  TPanels& Panels() { return panels_; }
  const TPanels& Panels() const { return panels_; }
  TEffects& Effects() { return effects_; }
  const TEffects& Effects() const { return effects_; }
  const QImage& Battlefield() const { return battlefield_; }
  // The view's size: 800 x 400 times its scale.
  QSize Size() const { return backBuffer_.size(); }
  // The last frame's pixels, 800 x 400 RGB32 times the view's scale (drawn now if not yet).
  const QImage& BackBuffer() const;

 private:
  std::string exeDir_;
  std::string playerDir_;
  TPanels panels_;
  using TFrame = TViewFrame;

  // The last frame drawn straight onto painter.
  void PaintFrame(QPainter& painter) const;

  mutable TRenderer renderer_;           // its caches of turned sprites fill as frames are painted
  TEffects effects_;                     // hit explosions and flashes, drawn over the world
  QImage battlefield_;                   // "mapa.bmp"; null when loading failed
  std::optional<TFrame> frame_;          // none before the first frame
  mutable QImage backBuffer_;            // 800 x 400 RGB32, times the view's scale
  mutable bool backBufferDrawn_ = true;  // backBuffer_ shows frame_ (or the grey before it)
  bool radarOn_ = true;
};

}  // namespace kv
