#pragma once
// Draws one frame from the world mirror onto the 800 x 400 back buffer, the radar dots and the
// panels' ammunition counts and gauges. Reads the mirror, never changes it.
#include <QImage>

#include "Mirror.h"
#include "Panels.h"
#include "Pictures.h"

namespace kv {

class TRenderer {
 public:
  explicit TRenderer(const TPictures& pictures);

  // Steps 1 to 8 of a frame; the caller shows the back buffer afterwards.
  // backBuffer is 800 x 400 RGB32; battlefield may be null (nothing is copied then).
  void RenderFrame(const TWorldMirror& mirror, int ownSlot, bool radarOn,
                   const QImage& battlefield, QImage& backBuffer, TPanels& panels);

 private:
  const TPictures& pictures_;
};

}  // namespace kv
