#include "client/view/Renderer.h"

#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "client/view/SlotColours.h"

namespace kv {

namespace {

// How each sprite is drawn: the member of TPictures, drawn size and pivot fractions.
struct TSpriteForm {
  QImage TPictures::*picture;
  int w, h;
  double cx, cy;
};
// Indexes into spriteForms; the tinted hulls follow the tank at kSpriteTank1 + slot - 1.
constexpr int kSpriteTank = 0, kSpriteTurret = 1, kSpriteBullet = 2, kSpriteExplosion = 3,
              kSpriteCrate = 4, kSpriteTank1 = 5;
constexpr std::array<TSpriteForm, 9> spriteForms{{
    {&TPictures::tank, 25, 45, 0.5, 0.5},
    {&TPictures::turret, 19, 52, 0.5, 0.8},
    {&TPictures::bullet, 8, 8, 0.5, 0.5},
    {&TPictures::explosion, 18, 18, 0.5, 0.5},
    {&TPictures::crate, 8, 18, 0.5, 0.5},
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
// The number on the own tank's ring: a disc of this radius, a digit of this height.
constexpr double badgeRadius = 8.0;
constexpr double badgeFont = 12.0;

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

}  // namespace

QPoint RadarDotCorner(std::int64_t x, std::int64_t y) {
  // Integer division truncates towards zero, as the dots' formula wants.
  return {int((x - kMinX) / 20 + 2), int((y - kMinY) / 20 + 3)};
}

namespace {

// The tinted parts of a hull (its colourful pixels; gray tracks, outline and the transparent
// key stay) take colour's hue and saturation, each keeping its own lightness: the camouflage's
// light and dark patches stay light and dark.
void Retint(QImage& premultiplied, QRgb colour) {
  const QColor target = QColor::fromRgb(colour);
  for (int y = 0; y < premultiplied.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(premultiplied.scanLine(y));
    for (int x = 0; x < premultiplied.width(); ++x) {
      const QColor c = QColor::fromRgba(qUnpremultiply(line[x]));
      if (c.alpha() == 0 || c.hslSaturation() < 60) continue;
      const QColor moved =
          QColor::fromHsl(target.hslHue(), target.hslSaturation(), c.lightness(), c.alpha());
      line[x] = qPremultiply(moved.rgba());
    }
  }
}

// A 2 x 2 dot in the slot's colour; the own tank's is 4 x 4 about the same place.
void RadarDot(QImage& radar, std::int64_t x, std::int64_t y, QRgb colour, bool own) {
  const QPoint corner = RadarDotCorner(x, y);
  std::int64_t left = corner.x();
  std::int64_t top = corner.y();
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

// a / b rounded down, for b > 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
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
  return FloorDiv(world * quarters_, 4);
}

const TRenderer::TTurned& TRenderer::Turned(int index, std::uint8_t angle) {
  const TSpriteForm& form = spriteForms[static_cast<std::size_t>(index)];
  const QImage& picture = pictures_.*form.picture;
  TSpriteCache& cache = sprites_[static_cast<std::size_t>(index)];
  if (picture.cacheKey() != cache.key || cache.palette != CurrentPalette()) {
    cache.key = picture.cacheKey();
    cache.palette = CurrentPalette();
    cache.picture =
        picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);  // once, not per angle
    // A slot's hull in another palette: its tint moved to the palette's colour.
    const int slot = index - kSpriteTank1 + 1;
    if (slot >= 1 && slot <= kSlots && cache.palette != TPalette::classic)
      Retint(cache.picture, SlotColour(slot));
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

std::int64_t TRenderer::ScaledFine(std::int64_t fine) const {
  return FloorDiv(fine * quarters_, 4 * kFine);
}

TRenderer::TCamera TRenderer::Camera(const TFinePositions& fine, int ownSlot, int watched,
                                     const QImage& battlefield) const {
  const TFinePoint& cam = fine.tanks[static_cast<std::size_t>(CameraSlot(ownSlot, watched))];
  TCamera c;
  c.viewLeft = cam.x - std::int64_t{viewWidth / 2} * kFine;
  c.viewTop = cam.y - std::int64_t{viewHeight / 2} * kFine;
  c.originX = ScaledFine(c.viewLeft);
  c.originY = ScaledFine(c.viewTop);
  // On whole pixels this is the view's rectangle inside the picture; between them, its block of
  // screen pixels inside the scaled picture.
  const QSize view = ViewSize();
  c.fits = !battlefield.isNull() && c.originX >= 0 && c.originY >= 0 &&
           c.originX + view.width() <= Scaled(battlefield.width()) &&
           c.originY + view.height() <= Scaled(battlefield.height());
  return c;
}

const QImage& TRenderer::BattlefieldSource(const QImage& battlefield, QImage::Format format) {
  if (battlefield.format() == format && quarters_ == 4) return battlefield;
  PrepareBattlefield(battlefield, format);
  return battlefieldRgb_;
}

void TRenderer::CopyBattlefield(const QImage& battlefield, const TCamera& camera,
                                QImage& backBuffer) {
  // The copy is all or nothing: a block reaching outside the picture copies nothing.
  if (!camera.fits || backBuffer.isNull()) return;
  const QSize view = ViewSize();
  const int left = int(camera.originX), top = int(camera.originY);
  const QImage& source =
      backBuffer.depth() == 32 ? BattlefieldSource(battlefield, backBuffer.format()) : battlefield;
  if (source.format() == backBuffer.format() && backBuffer.depth() == 32) {
    const int rows = std::min(view.height(), backBuffer.height());
    const auto bytes = static_cast<std::size_t>(std::min(view.width(), backBuffer.width())) * 4;
    const qsizetype destStride = backBuffer.bytesPerLine();
    uchar* dest = backBuffer.bits();
    for (int row = 0; row < rows; ++row)
      std::memcpy(dest + row * destStride, source.constScanLine(top + row) + left * 4, bytes);
    return;
  }
  QPainter p(&backBuffer);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QPoint(0, 0), source, QRect(left, top, view.width(), view.height()));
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
  // The palette may have changed since the rings were drawn.
  if (ringPalette_ != CurrentPalette()) {
    for (QImage& drawn : ownRing_) drawn = QImage();
    ringPalette_ = CurrentPalette();
  }
  QImage& ring = ownRing_[static_cast<std::size_t>(slot)];
  if (!ring.isNull()) return ring;
  const double s = Scale();
  const double r = ringRadius * s;
  // Room for the slot's number on the ring, down and to the right.
  const int side = int(std::ceil(2 * (r + badgeRadius * s))) + 2;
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
  // The slot's number in its colour on a dark disc on the ring: the tank is told by more than
  // its colour.
  const QPointF badge = centre + QPointF(r, r) * std::sqrt(0.5);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgb(kTextPlate));
  p.drawEllipse(badge, badgeRadius * s, badgeRadius * s);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(std::max(1, int(std::lround(badgeFont * s))));
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor::fromRgb(SlotColour(slot)));
  const double b = badgeRadius * s;
  p.drawText(QRectF(badge.x() - b, badge.y() - b, 2 * b, 2 * b), Qt::AlignCenter,
             QString::number(slot));
  return ring;
}

const QImage& TRenderer::ExplosionStage(int age) {
  if (pictures_.explosion.cacheKey() != exploKey_) {
    exploKey_ = pictures_.explosion.cacheKey();
    const QImage explo = pictures_.explosion.convertToFormat(QImage::Format_ARGB32_Premultiplied);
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
                            const TEffects* effects, int watched, const TFinePositions* fine) {
  const TFinePositions whole = fine != nullptr ? TFinePositions{} : WholePositions(mirror);
  const TFinePositions& at = fine != nullptr ? *fine : whole;
  // 1. Camera: the own tank, or the watched one (slot 1 unless chosen) while watching.
  const TCamera camera = Camera(at, ownSlot, watched, battlefield);
  // 2. Battlefield.
  CopyBattlefield(battlefield, camera, backBuffer);
  // 3, 7 and 8: radar, ammunition.
  UpdatePanels(mirror, ownSlot, radarOn, panels, watched);
  // 4 to 6: crates, tanks, bullets, effects.
  if (backBuffer.isNull()) return;
  QPainter painter(&backBuffer);
  DrawWorld(painter, mirror, at, ownSlot, camera, effects);
}

bool TRenderer::BattlefieldShows(const TWorldState& mirror, int ownSlot, const QImage& battlefield,
                                 int watched, const TFinePositions* fine) const {
  if (fine != nullptr) return Camera(*fine, ownSlot, watched, battlefield).fits;
  return Camera(WholePositions(mirror), ownSlot, watched, battlefield).fits;
}

void TRenderer::PaintView(QPainter& painter, const TWorldState& mirror, int ownSlot,
                          const QImage& battlefield, const TEffects* effects, int watched,
                          const TFinePositions* fine) {
  const TFinePositions whole = fine != nullptr ? TFinePositions{} : WholePositions(mirror);
  const TFinePositions& at = fine != nullptr ? *fine : whole;
  const TCamera camera = Camera(at, ownSlot, watched, battlefield);
  if (camera.fits) {
    // The battlefield in the back buffer's form, so that both ways share one prepared copy.
    const QImage& source = BattlefieldSource(battlefield, QImage::Format_RGB32);
    const QSize view = ViewSize();
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), source,
                      QRect(int(camera.originX), int(camera.originY), view.width(), view.height()));
    painter.restore();
  }
  DrawWorld(painter, mirror, at, ownSlot, camera, effects);
}

void TRenderer::UpdatePanels(const TWorldState& mirror, int ownSlot, bool radarOn, TPanels& panels,
                             int watched) {
  const int bigDot = ownSlot >= 1 && ownSlot <= kSlots ? ownSlot : watched;
  // Radar restore; without it the dots of earlier frames stay as trails.
  if (radarOn) RestoreRadar(panels.radar, pictures_.cleanRadar);
  if (!panels.radar.isNull()) {
    // The crates as dim dots, beneath the tanks' dots in their slots' colours.
    for (const TCratePosition& crate : mirror.cratePositions)
      if (crate.x > 0) RadarDot(panels.radar, crate.x, crate.y, kCrateDot, false);
    for (std::size_t n = 1; n <= kSlots; ++n) {
      const TTankView& tank = mirror.tankViews[n];
      if (tank.present == 0) continue;
      RadarDot(panels.radar, tank.x, tank.y, SlotColour(int(n)), int(n) == bigDot);
    }
  }
  // Every panel shows its tank view's ammunition, present or not.
  for (std::size_t n = 1; n <= kSlots; ++n) {
    const std::int32_t ammo = mirror.tankViews[n].ammo;
    TPanel& panel = panels.panel[n];
    panel.muni = std::to_string(ammo);
    // A negative count (never sent) shows an empty gauge rather than a negative height.
    panel.amoHeight = ammo >= 10 ? 80 : ammo > 0 ? 8 * ammo : 0;
    panel.amoTop = 92 - panel.amoHeight;
  }
}

void TRenderer::DrawWorld(QPainter& painter, const TWorldState& mirror, const TFinePositions& fine,
                          int ownSlot, const TCamera& camera, const TEffects* effects) {
  if (!painter.isActive()) return;
  constexpr std::int64_t farFine = farAway * kFine;
  // Where a sprite's pivot lands on the view, at the screen pixel its fine position falls in;
  // false when too far away to draw at all.
  auto place = [&](const TFinePoint& p, QPoint& at) {
    const std::int64_t x = p.x - camera.viewLeft, y = p.y - camera.viewTop;
    if (x < -farFine || x > farFine || y < -farFine || y > farFine) return false;
    at = QPoint(int(ScaledFine(p.x) - camera.originX), int(ScaledFine(p.y) - camera.originY));
    return true;
  };
  auto blit = [&](int index, const TFinePoint& p, std::uint8_t angle, bool white) {
    QPoint at;
    if (!place(p, at)) return;
    const TTurned& turned = Turned(index, angle);
    if (turned.image.isNull()) return;
    if (white)
      painter.drawImage(at + turned.offset, Whitened(turned.image));
    else
      painter.drawImage(at + turned.offset, turned.image);
  };

  // 4. Crates.
  for (const TCratePosition& crate : mirror.cratePositions)
    if (crate.x > 0) blit(kSpriteCrate, {crate.x * kFine, crate.y * kFine}, 0, false);

  // 5. Tanks: hull and turret; a higher slot covers the lower ones. Each slot has its colour;
  // the own tank has a ring beneath it.
  for (std::size_t n = 1; n <= kSlots; ++n) {
    const TTankView& tank = mirror.tankViews[n];
    if (tank.present == 0) continue;
    const int slot = int(n);
    const TFinePoint& p = fine.tanks[n];
    QPoint at;
    if (slot == ownSlot && place(p, at)) {
      const QImage& ring = OwnRing(slot);
      painter.drawImage(at - QPoint(ring.width() / 2, ring.height() / 2), ring);
    }
    const int hull = (pictures_.*spriteForms[kSpriteTank1 + n - 1].picture).isNull()
                         ? kSpriteTank
                         : kSpriteTank1 + slot - 1;
    blit(hull, p, tank.hullAngle, false);
    blit(kSpriteTurret, p, tank.turretAngle, false);
    // A hit tank flashes on every other frame for a moment.
    if (effects != nullptr && effects->Flash(slot) % 2 == 1) {
      blit(hull, p, tank.hullAngle, true);
      blit(kSpriteTurret, p, tank.turretAngle, true);
    }
  }

  // 6. Bullets above everything else.
  for (std::size_t k = 0; k < mirror.bulletViews.size(); ++k) {
    const TBulletView& bullet = mirror.bulletViews[k];
    if (bullet.life > 1)
      blit(kSpriteBullet, fine.bullets[k], 0, false);
    else if (bullet.life == 1)
      blit(kSpriteExplosion, fine.bullets[k], 0, false);
  }
  // The hits' explosions over it all, for several frames.
  if (effects != nullptr) DrawEffects(painter, *effects, camera.originX, camera.originY);
}

}  // namespace kv
