#pragma once
// Draws one frame from the world's state onto the 800 x 400 back buffer (times the view's scale)
// or straight onto the window's surface, the radar dots (the tanks' in their slots' colours, the
// crates' dim) and the panels' ammunition counts and gauges.
// Reads the world and the effects, never changes them; of the panels it writes only the radar
// picture, the counts and the gauges.
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <array>
#include <cstdint>

#include "client/core/Effects.h"
#include "client/core/Mirror.h"
#include "client/core/Motion.h"
#include "client/view/Panels.h"
#include "client/view/Pictures.h"
#include "client/view/SlotColours.h"

namespace kv {

// A sprite scaled to w x h and turned clockwise by angle * 360 / 256 degrees about its point
// (cx * w, cy * h), which sits on (0, 0): image (ARGB32 premultiplied, cropped to what shows;
// null when nothing does) goes at pivot + offset. Nearest-pixel sampling, transparent kept.
struct TTurnedSprite {
  QImage image;
  QPoint offset;
};
// scale enlarges the whole draw about the pivot (the view drawn bigger on a large screen).
TTurnedSprite TurnSprite(const QImage& picture, int w, int h, double cx, double cy,
                         std::uint8_t angle, double scale = 1.0);

// The sprite draw: the turned sprite with its pivot on (x, y); transparent pixels are skipped
// and whatever falls outside dest is clipped away. Turning never depends on where the sprite
// lands, so a turned copy made once blits to exactly these pixels anywhere.
void DrawSprite(QImage& dest, const QImage& picture, int x, int y, int w, int h, double cx,
                double cy, std::uint8_t angle);

// The top-left pixel of a tank's radar dot for world position (x, y) (the own tank's bigger dot
// starts one pixel up and left of it); the window writes each slot's number beside it.
QPoint RadarDotCorner(std::int64_t x, std::int64_t y);

class TRenderer {
 public:
  explicit TRenderer(const TPictures& pictures);

  // Steps 1 to 8 of a frame; the caller shows the back buffer afterwards.
  // backBuffer is 800 x 400 RGB32 times the scale; battlefield may be null (nothing is copied
  // then). effects, when given, are drawn (the caller ages them). The panels take the radar
  // dots and the ammunition counts and gauges. watched: the tank a player without one chose to
  // follow (0 none: slot 1); its radar dot is drawn big like an own tank's. fine, when given,
  // places the tanks' and bullets' sprites and the camera between whole pixels (the motion
  // between ticks); without it they stand on mirror's whole pixels.
  void RenderFrame(const TWorldState& mirror, int ownSlot, bool radarOn, const QImage& battlefield,
                   QImage& backBuffer, TPanels& panels, const TEffects* effects = nullptr,
                   int watched = 0, const TFinePositions* fine = nullptr);

  // RenderFrame in two halves. The panels' half: radar dots, ammunition counts and gauges.
  void UpdatePanels(const TWorldState& mirror, int ownSlot, bool radarOn, TPanels& panels,
                    int watched = 0);
  // The view's half onto any painter whose view-sized area starts at its origin (the window's
  // own surface, so that a frame is not drawn on a buffer first and copied after): the
  // battlefield's block, then crates, tanks, bullets and effects. The same pixels as
  // RenderFrame's back buffer, except that where the battlefield cannot be copied the painter's
  // pixels stay as they were.
  // Whether PaintView copies the battlefield's block for this frame.
  bool BattlefieldShows(const TWorldState& mirror, int ownSlot, const QImage& battlefield,
                        int watched = 0, const TFinePositions* fine = nullptr) const;
  void PaintView(QPainter& painter, const TWorldState& mirror, int ownSlot,
                 const QImage& battlefield, const TEffects* effects = nullptr, int watched = 0,
                 const TFinePositions* fine = nullptr);

  static constexpr int viewWidth = 800;
  static constexpr int viewHeight = 400;

  // The view's scale in quarters (4: one screen pixel per world pixel, 5: 1.25, 7: 1.75). The
  // player still sees the same 800 x 400 world pixels, drawn bigger.
  void SetScaleQuarters(int quarters);
  int ScaleQuarters() const { return quarters_; }
  double Scale() const { return quarters_ / 4.0; }
  // The back buffer's size at this scale.
  QSize ViewSize() const { return {viewWidth * quarters_ / 4, viewHeight * quarters_ / 4}; }
  // Makes the battlefield's copy in the back buffer's format and at the scale now, so that the
  // first frame does not wait for it (scaling a whole battlefield takes a good part of a second).
  void PrepareBattlefield(const QImage& battlefield, QImage::Format format);

 private:
  struct TTurned : TTurnedSprite {
    bool built = false;
  };
  struct TSpriteCache {
    qint64 key = 0;  // cacheKey of the picture the turned copies were made from
    TPalette palette = TPalette::classic;  // the slots' colours they were made in
    QImage picture;                        // that picture, premultiplied
    std::array<TTurned, 256> turned;
  };

  // Where the view's corner lies, from the camera's tank.
  struct TCamera {
    std::int64_t viewLeft = 0, viewTop = 0;  // fine units of the world
    std::int64_t originX = 0, originY = 0;   // screen pixels of the scaled world
    // The battlefield's block the view shows, in the scaled picture's pixels; fits is false
    // when it reaches outside the picture (then nothing is copied).
    bool fits = false;
  };
  TCamera Camera(const TFinePositions& fine, int ownSlot, int watched,
                 const QImage& battlefield) const;
  const TTurned& Turned(int index, std::uint8_t angle);
  // The battlefield in the form its block is copied from: the picture itself at scale 1 when it
  // has format, else the prepared copy.
  const QImage& BattlefieldSource(const QImage& battlefield, QImage::Format format);
  void CopyBattlefield(const QImage& battlefield, const TCamera& camera, QImage& backBuffer);
  void DrawWorld(QPainter& painter, const TWorldState& mirror, const TFinePositions& fine,
                 int ownSlot, const TCamera& camera, const TEffects* effects);
  // World length to screen pixels at the scale, rounding down.
  std::int64_t Scaled(std::int64_t world) const;
  // The same from fine units.
  std::int64_t ScaledFine(std::int64_t fine) const;
  const QImage& OwnRing(int slot);
  TPalette ringPalette_ = TPalette::classic;  // the palette ownRing_ was drawn in
  const QImage& ExplosionStage(int age);
  void DrawEffects(QPainter& painter, const TEffects& effects, std::int64_t originX,
                   std::int64_t originY);

  const TPictures& pictures_;
  std::array<TSpriteCache, 9> sprites_;
  qint64 battlefieldKey_ = 0;
  int battlefieldQuarters_ = 4;
  QImage battlefieldRgb_;  // the battlefield in the back buffer's format (and scale), if need be
  int quarters_ = 4;
  std::array<QImage, kSlots + 1> ownRing_;  // [slot], at the current scale
  qint64 exploKey_ = 0;
  std::array<QImage, TEffects::kExplosionFrames> exploStage_;  // at the current scale
};

}  // namespace kv
