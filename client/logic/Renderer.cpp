#include "Renderer.h"

#include <QPainter>
#include <QRectF>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "SlotColours.h"

namespace kv {

namespace {

// How each sprite is drawn: the member of TPictures, drawn size and pivot fractions.
struct TSpriteForm {
  QImage TPictures::*picture;
  int w, h;
  double cx, cy;
};
enum { sprTank, sprTorre, sprBala, sprExplo, sprMunic, sprTank1 };
constexpr std::array<TSpriteForm, 9> spriteForms{{
    {&TPictures::tank, 25, 45, 0.5, 0.5},
    {&TPictures::torre, 19, 52, 0.5, 0.8},
    {&TPictures::bala, 8, 8, 0.5, 0.5},
    {&TPictures::explo, 18, 18, 0.5, 0.5},
    {&TPictures::munic, 8, 18, 0.5, 0.5},
    {&TPictures::tank1, 25, 45, 0.5, 0.5},
    {&TPictures::tank2, 25, 45, 0.5, 0.5},
    {&TPictures::tank3, 25, 45, 0.5, 0.5},
    {&TPictures::tank4, 25, 45, 0.5, 0.5},
}};

// The hit explosion, frame by frame: its size in world pixels and how opaque it is. It swells
// past the one-frame explosion of the bullet, then fades.
constexpr std::array<int, TEffects::kExplosionFrames> exploSize{26, 34, 42, 48, 50, 50, 48, 44};
constexpr std::array<double, TEffects::kExplosionFrames> exploOpacity{1.0, 1.0, 1.0, 1.0,
                                                                      0.8, 0.6, 0.4, 0.25};
// A crate's radar dot: dim, beside the slots' bright colours and the radar's greens.
constexpr QRgb kCrateDot = 0xFF6A5C3E;
// The own tank's ring: radius and thickness in world pixels.
constexpr double ringRadius = 30.0;
constexpr double ringPen = 2.5;

// Farther than this from the view's corner no sprite can reach into any buffer we draw on; keeps
// the arithmetic of wild mirror values inside int.
constexpr std::int64_t farAway = std::int64_t{1} << 20;

// Maps picture coordinates to the destination with the pivot on (0, 0).
QTransform SpriteTransform(const QImage& picture, int w, int h, double cx, double cy,
                           std::uint8_t angle, double scale) {
  QTransform t;
  t.scale(scale, scale);
  t.rotate(angle * 360.0 / 256.0);
  t.translate(-cx * w, -cy * h);
  t.scale(double(w) / picture.width(), double(h) / picture.height());
  return t;
}

bool IsRgb32Family(QImage::Format f) {
  return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
         f == QImage::Format_ARGB32_Premultiplied;
}

void RestoreRadar(QImage& radar, const QImage& radax) {
  if (radar.isNull() || radax.isNull()) return;
  if (radar.format() == radax.format() && radar.size() == radax.size()) {
    std::memcpy(radar.bits(), radax.constBits(), static_cast<std::size_t>(radax.sizeInBytes()));
    return;
  }
  QPainter p(&radar);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(0, 0, radax);
}

// A 2 x 2 dot in the slot's colour; the own tank's is 4 x 4 about the same place.
void RadarDot(QImage& radar, std::int64_t x, std::int64_t y, QRgb colour, bool own) {
  // Integer division truncates towards zero, as the dots' formula wants.
  std::int64_t left = (x - kMinX) / 20 + 2;
  std::int64_t top = (y - kMinY) / 20 + 3;
  const int side = own ? 4 : 2;
  if (own) {
    --left;
    --top;
  }
  if (left < -side || top < -side || left >= radar.width() || top >= radar.height()) return;
  const QRect dot = QRect(int(left), int(top), side, side).intersected(radar.rect());
  if (IsRgb32Family(radar.format())) {
    for (int row = dot.top(); row <= dot.bottom(); ++row) {
      auto* line = reinterpret_cast<QRgb*>(radar.scanLine(row));
      for (int col = dot.left(); col <= dot.right(); ++col) line[col] = colour;
    }
    return;
  }
  QPainter p(&radar);
  p.fillRect(dot, QColor::fromRgb(colour));
}

// The turned sprite washed towards white: the flash of a hit tank.
QImage Whitened(const QImage& sprite) {
  QImage out = sprite.copy();
  QPainter p(&out);
  p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  p.fillRect(out.rect(), QColor(255, 255, 255, 190));
  return out;
}

std::int64_t FloorDiv4(std::int64_t v) {
  return v >= 0 ? v / 4 : -((-v + 3) / 4);
}

}  // namespace

TTurnedSprite TurnSprite(const QImage& picture, int w, int h, double cx, double cy,
                         std::uint8_t angle, double scale) {
  if (picture.isNull() || w <= 0 || h <= 0) return {};
  const QImage source = picture.format() == QImage::Format_ARGB32_Premultiplied
                            ? picture
                            : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QTransform turn = SpriteTransform(source, w, h, cx, cy, angle, scale);
  const QRectF bounds = turn.mapRect(QRectF(0, 0, source.width(), source.height()));
  // The canvas's corner is a whole pixel away from the pivot and depends on nothing but the
  // sprite and its angle, so the rasteriser meets the same numbers wherever the sprite lands.
  const int left = int(std::floor(bounds.left())) - 1;
  const int top = int(std::floor(bounds.top())) - 1;
  const int right = int(std::ceil(bounds.right())) + 1;
  const int bottom = int(std::ceil(bounds.bottom())) + 1;
  QImage canvas(right - left, bottom - top, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  {
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setTransform(turn * QTransform::fromTranslate(-left, -top));
    p.drawImage(0, 0, source);
  }

  int minX = canvas.width(), minY = canvas.height(), maxX = -1, maxY = -1;
  for (int row = 0; row < canvas.height(); ++row) {
    const auto* line = reinterpret_cast<const QRgb*>(canvas.constScanLine(row));
    for (int col = 0; col < canvas.width(); ++col) {
      if (qAlpha(line[col]) == 0) continue;
      minX = std::min(minX, col);
      maxX = std::max(maxX, col);
      minY = std::min(minY, row);
      maxY = std::max(maxY, row);
    }
  }
  if (maxX < 0) return {};
  return {canvas.copy(minX, minY, maxX - minX + 1, maxY - minY + 1),
          QPoint(left + minX, top + minY)};
}

void DrawSprite(QImage& dest, const QImage& picture, int x, int y, int w, int h, double cx,
                double cy, std::uint8_t angle) {
  // Beyond this no sprite reaches into any picture, and the corner's sum stays inside int.
  if (dest.isNull() || std::abs(std::int64_t{x}) > farAway || std::abs(std::int64_t{y}) > farAway)
    return;
  const TTurnedSprite turned = TurnSprite(picture, w, h, cx, cy, angle);
  if (turned.image.isNull()) return;
  QPainter p(&dest);
  p.drawImage(QPoint(x, y) + turned.offset, turned.image);
}

TRenderer::TRenderer(const TPictures& pictures) : pictures_(pictures) {}

void TRenderer::SetScaleQuarters(int quarters) {
  quarters = std::clamp(quarters, 4, 16);
  if (quarters == quarters_) return;
  quarters_ = quarters;
  // Everything drawn at the old scale is drawn anew when next needed.
  for (TSpriteCache& cache : sprites_) cache.key = 0;
  for (QImage& ring : ownRing_) ring = QImage();
  exploKey_ = 0;
  battlefieldKey_ = 0;
  battlefieldRgb_ = QImage();
}

std::int64_t TRenderer::Scaled(std::int64_t world) const {
  return FloorDiv4(world * quarters_);
}

const TRenderer::TTurned& TRenderer::Turned(int index, std::uint8_t angle) {
  const TSpriteForm& form = spriteForms[static_cast<std::size_t>(index)];
  const QImage& picture = pictures_.*form.picture;
  TSpriteCache& cache = sprites_[static_cast<std::size_t>(index)];
  if (picture.cacheKey() != cache.key) {
    cache.key = picture.cacheKey();
    cache.picture =
        picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);  // once, not per angle
    for (TTurned& t : cache.turned) t = TTurned{};
  }
  TTurned& turned = cache.turned[angle];
  if (!turned.built) {
    static_cast<TTurnedSprite&>(turned) =
        TurnSprite(cache.picture, form.w, form.h, form.cx, form.cy, angle, Scale());
    turned.built = true;
  }
  return turned;
}

void TRenderer::CopyBattlefield(const QImage& battlefield, std::int64_t viewLeft,
                                std::int64_t viewTop, QImage& backBuffer) {
  if (battlefield.isNull() || backBuffer.isNull()) return;
  // The copy is all or nothing: a rectangle reaching outside the picture copies nothing.
  if (viewLeft < 0 || viewTop < 0 || viewLeft + viewWidth > battlefield.width() ||
      viewTop + viewHeight > battlefield.height())
    return;
  const QSize view = ViewSize();
  const int left = int(Scaled(viewLeft)), top = int(Scaled(viewTop));

  const QImage* source = &battlefield;
  if ((battlefield.format() != backBuffer.format() || quarters_ != 4) && backBuffer.depth() == 32) {
    PrepareBattlefield(battlefield, backBuffer.format());
    source = &battlefieldRgb_;
  }
  if (source->format() == backBuffer.format() && backBuffer.depth() == 32) {
    const int rows = std::min(view.height(), backBuffer.height());
    const auto bytes = static_cast<std::size_t>(std::min(view.width(), backBuffer.width())) * 4;
    const qsizetype destStride = backBuffer.bytesPerLine();
    uchar* dest = backBuffer.bits();
    for (int row = 0; row < rows; ++row)
      std::memcpy(dest + row * destStride, source->constScanLine(top + row) + left * 4, bytes);
    return;
  }
  QPainter p(&backBuffer);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QPoint(0, 0), *source, QRect(left, top, view.width(), view.height()));
}

void TRenderer::PrepareBattlefield(const QImage& battlefield, QImage::Format format) {
  if (battlefield.isNull()) return;
  // Converted (and scaled, smoothly) once per picture and scale, not per frame.
  if (battlefield.cacheKey() == battlefieldKey_ && battlefieldQuarters_ == quarters_ &&
      battlefieldRgb_.format() == format)
    return;
  const QImage sized =
      quarters_ == 4
          ? battlefield
          : battlefield.scaled(int(Scaled(battlefield.width())), int(Scaled(battlefield.height())),
                               Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  battlefieldRgb_ = sized.convertToFormat(format);
  battlefieldKey_ = battlefield.cacheKey();
  battlefieldQuarters_ = quarters_;
}

const QImage& TRenderer::OwnRing(int slot) {
  QImage& ring = ownRing_[static_cast<std::size_t>(slot)];
  if (!ring.isNull()) return ring;
  const double s = Scale();
  const double r = ringRadius * s;
  const int side = int(std::ceil(2 * (r + 2 * ringPen * s))) + 2;
  ring = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
  ring.fill(Qt::transparent);
  QPainter p(&ring);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::NoBrush);
  const QPointF centre(side / 2.0, side / 2.0);
  // A dark rim around the colour keeps the ring readable on any ground.
  p.setPen(QPen(QColor(0, 0, 0, 170), 2 * ringPen * s));
  p.drawEllipse(centre, r, r);
  p.setPen(QPen(QColor::fromRgb(SlotColour(slot)), ringPen * s));
  p.drawEllipse(centre, r, r);
  return ring;
}

const QImage& TRenderer::ExplosionStage(int age) {
  if (pictures_.explo.cacheKey() != exploKey_) {
    exploKey_ = pictures_.explo.cacheKey();
    const QImage explo = pictures_.explo.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (std::size_t k = 0; k < exploStage_.size(); ++k) {
      if (explo.isNull()) {
        exploStage_[k] = QImage();
        continue;
      }
      const int side = int(std::lround(exploSize[k] * Scale()));
      QImage stage(side, side, QImage::Format_ARGB32_Premultiplied);
      stage.fill(Qt::transparent);
      QPainter p(&stage);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.setOpacity(exploOpacity[k]);
      p.drawImage(QRect(0, 0, side, side), explo);
      p.end();
      exploStage_[k] = stage;
    }
  }
  return exploStage_[static_cast<std::size_t>(age)];
}

void TRenderer::DrawEffects(QPainter& painter, const TEffects& effects, std::int64_t originX,
                            std::int64_t originY) {
  for (const TExplosion& e : effects.Explosions()) {
    if (e.age < 0 || e.age >= TEffects::kExplosionFrames) continue;
    const std::int64_t x = Scaled(e.x) - originX, y = Scaled(e.y) - originY;
    if (x < -farAway || x > farAway || y < -farAway || y > farAway) continue;
    const QImage& stage = ExplosionStage(e.age);
    if (stage.isNull()) continue;
    painter.drawImage(QPoint(int(x) - stage.width() / 2, int(y) - stage.height() / 2), stage);
  }
}

void TRenderer::RenderFrame(const TWorldState& mirror, int ownSlot, bool radarOn,
                            const QImage& battlefield, QImage& backBuffer, TPanels& panels,
                            const TEffects* effects, int watched) {
  // 1. Camera: the own tank, or the watched one (slot 1 unless chosen) while watching.
  const int camera = CameraSlot(ownSlot, watched);
  const int bigDot = ownSlot >= 1 && ownSlot <= kSlots ? ownSlot : watched;
  const TTankView& cam = mirror.tankViews[static_cast<std::size_t>(camera)];
  const std::int64_t viewLeft = std::int64_t{cam.x} - viewWidth / 2;
  const std::int64_t viewTop = std::int64_t{cam.y} - viewHeight / 2;
  // The view's corner in screen pixels of the scaled world.
  const std::int64_t originX = Scaled(viewLeft), originY = Scaled(viewTop);

  // 2. Battlefield.
  CopyBattlefield(battlefield, viewLeft, viewTop, backBuffer);

  // 3. Radar restore; without it the dots of earlier frames stay as trails.
  if (radarOn) RestoreRadar(panels.radar, pictures_.radax);

  QPainter painter;
  if (!backBuffer.isNull()) painter.begin(&backBuffer);
  // Where a sprite's pivot lands on the back buffer; false when too far away to draw at all.
  auto place = [&](std::int64_t worldX, std::int64_t worldY, QPoint& at) {
    const std::int64_t x = worldX - viewLeft, y = worldY - viewTop;
    if (!painter.isActive() || x < -farAway || x > farAway || y < -farAway || y > farAway)
      return false;
    at = QPoint(int(Scaled(worldX) - originX), int(Scaled(worldY) - originY));
    return true;
  };
  auto blit = [&](int index, std::int64_t worldX, std::int64_t worldY, std::uint8_t angle) {
    QPoint at;
    if (!place(worldX, worldY, at)) return;
    const TTurned& turned = Turned(index, angle);
    if (!turned.image.isNull()) painter.drawImage(at + turned.offset, turned.image);
  };
  auto flash = [&](int index, std::int64_t worldX, std::int64_t worldY, std::uint8_t angle) {
    QPoint at;
    if (!place(worldX, worldY, at)) return;
    const TTurned& turned = Turned(index, angle);
    if (!turned.image.isNull()) painter.drawImage(at + turned.offset, Whitened(turned.image));
  };

  // 4. Crates.
  for (const TCratePosition& crate : mirror.cratePositions)
    if (crate.x > 0) blit(sprMunic, crate.x, crate.y, 0);

  // The crates as dim dots on the radar, beneath the tanks' dots.
  if (!panels.radar.isNull())
    for (const TCratePosition& crate : mirror.cratePositions)
      if (crate.x > 0) RadarDot(panels.radar, crate.x, crate.y, kCrateDot, false);

  // 5. Tanks: radar dot, hull, turret; a higher slot covers the lower ones. Each slot has its
  // colour; the own tank has a ring beneath it and a bigger dot.
  for (std::size_t n = 1; n <= kSlots; ++n) {
    const TTankView& tank = mirror.tankViews[n];
    if (tank.present == 0) continue;
    const int slot = int(n);
    const bool own = slot == ownSlot;
    if (!panels.radar.isNull())
      RadarDot(panels.radar, tank.x, tank.y, SlotColour(slot), slot == bigDot);
    QPoint at;
    if (own && place(tank.x, tank.y, at)) {
      const QImage& ring = OwnRing(slot);
      painter.drawImage(at - QPoint(ring.width() / 2, ring.height() / 2), ring);
    }
    const int hull =
        (pictures_.*spriteForms[sprTank1 + n - 1].picture).isNull() ? sprTank : sprTank1 + slot - 1;
    blit(hull, tank.x, tank.y, tank.hullAngle);
    blit(sprTorre, tank.x, tank.y, tank.turretAngle);
    // A hit tank flashes on every other frame for a moment.
    if (effects != nullptr && effects->Flash(slot) % 2 == 1) {
      flash(hull, tank.x, tank.y, tank.hullAngle);
      flash(sprTorre, tank.x, tank.y, tank.turretAngle);
    }
  }

  // 6. Bullets above everything else.
  for (const TBulletView& bullet : mirror.bulletViews) {
    if (bullet.life > 1)
      blit(sprBala, bullet.x, bullet.y, 0);
    else if (bullet.life == 1)
      blit(sprExplo, bullet.x, bullet.y, 0);
  }
  // The hits' explosions over it all, for several frames.
  if (effects != nullptr && painter.isActive()) DrawEffects(painter, *effects, originX, originY);
  if (painter.isActive()) painter.end();

  // 7 and 8. Every panel shows its tank view's ammunition, present or not.
  for (std::size_t n = 1; n <= kSlots; ++n) {
    const std::int32_t ammo = mirror.tankViews[n].ammo;
    TPanel& panel = panels.panel[n];
    panel.muni = std::to_string(ammo);
    // A negative count (never sent) shows an empty gauge rather than a negative height.
    panel.amoHeight = ammo >= 10 ? 80 : ammo > 0 ? 8 * ammo : 0;
    panel.amoTop = 92 - panel.amoHeight;
  }
}

}  // namespace kv
