#include "Renderer.h"

#include <QPainter>
#include <QRectF>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace kv {

namespace {

// How each sprite is drawn: the member of TPictures, drawn size and pivot fractions.
struct TSpriteForm {
  QImage TPictures::*picture;
  int w, h;
  double cx, cy;
};
enum { sprTank, sprTorre, sprBala, sprExplo, sprMunic };
constexpr std::array<TSpriteForm, 5> spriteForms{{
    {&TPictures::tank, 25, 45, 0.5, 0.5},
    {&TPictures::torre, 19, 52, 0.5, 0.8},
    {&TPictures::bala, 8, 8, 0.5, 0.5},
    {&TPictures::explo, 18, 18, 0.5, 0.5},
    {&TPictures::munic, 8, 18, 0.5, 0.5},
}};

// Farther than this from the view's corner no sprite can reach into any buffer we draw on; keeps
// the arithmetic of wild mirror values inside int.
constexpr std::int64_t farAway = std::int64_t{1} << 20;

constexpr QRgb lime = 0xFF00FF00;

// Maps picture coordinates to the destination with the pivot on (0, 0).
QTransform SpriteTransform(const QImage& picture, int w, int h, double cx, double cy,
                           std::uint8_t angle) {
  QTransform t;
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

void RadarDot(QImage& radar, std::int64_t x, std::int64_t y) {
  // Integer division truncates towards zero, as the dots' formula wants.
  const std::int64_t left = (x - 400) / 20 + 2;
  const std::int64_t top = (y - 200) / 20 + 3;
  if (left < -2 || top < -2 || left >= radar.width() || top >= radar.height()) return;
  const QRect dot = QRect(int(left), int(top), 2, 2).intersected(radar.rect());
  if (IsRgb32Family(radar.format())) {
    for (int row = dot.top(); row <= dot.bottom(); ++row) {
      auto* line = reinterpret_cast<QRgb*>(radar.scanLine(row));
      for (int col = dot.left(); col <= dot.right(); ++col) line[col] = lime;
    }
    return;
  }
  QPainter p(&radar);
  p.fillRect(dot, QColor(0, 255, 0));
}

}  // namespace

TTurnedSprite TurnSprite(const QImage& picture, int w, int h, double cx, double cy,
                         std::uint8_t angle) {
  if (picture.isNull() || w <= 0 || h <= 0) return {};
  const QImage source = picture.format() == QImage::Format_ARGB32_Premultiplied
                            ? picture
                            : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QTransform turn = SpriteTransform(source, w, h, cx, cy, angle);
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
        TurnSprite(cache.picture, form.w, form.h, form.cx, form.cy, angle);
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
  const int left = int(viewLeft), top = int(viewTop);

  const QImage* source = &battlefield;
  if (battlefield.format() != backBuffer.format() && backBuffer.depth() == 32) {
    // Converted once per picture, not per frame.
    if (battlefield.cacheKey() != battlefieldKey_ ||
        battlefieldRgb_.format() != backBuffer.format()) {
      battlefieldRgb_ = battlefield.convertToFormat(backBuffer.format());
      battlefieldKey_ = battlefield.cacheKey();
    }
    source = &battlefieldRgb_;
  }
  if (source->format() == backBuffer.format() && backBuffer.depth() == 32) {
    const int rows = std::min(viewHeight, backBuffer.height());
    const auto bytes = static_cast<std::size_t>(std::min(viewWidth, backBuffer.width())) * 4;
    const qsizetype destStride = backBuffer.bytesPerLine();
    uchar* dest = backBuffer.bits();
    for (int row = 0; row < rows; ++row)
      std::memcpy(dest + row * destStride, source->constScanLine(top + row) + left * 4, bytes);
    return;
  }
  QPainter p(&backBuffer);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QPoint(0, 0), battlefield, QRect(left, top, viewWidth, viewHeight));
}

void TRenderer::RenderFrame(const TWorldMirror& mirror, int ownSlot, bool radarOn,
                            const QImage& battlefield, QImage& backBuffer, TPanels& panels) {
  // 1. Camera: the own tank, or slot 1 while watching; its present flag does not matter.
  const int camera = ownSlot >= 1 && ownSlot <= 4 ? ownSlot : 1;
  const TTankView& cam = mirror.tankViews[static_cast<std::size_t>(camera)];
  const std::int64_t viewLeft = std::int64_t{cam.x} - viewWidth / 2;
  const std::int64_t viewTop = std::int64_t{cam.y} - viewHeight / 2;

  // 2. Battlefield.
  CopyBattlefield(battlefield, viewLeft, viewTop, backBuffer);

  // 3. Radar restore; without it the dots of earlier frames stay as trails.
  if (radarOn) RestoreRadar(panels.radar, pictures_.radax);

  QPainter painter;
  if (!backBuffer.isNull()) painter.begin(&backBuffer);
  auto blit = [&](int index, std::int64_t worldX, std::int64_t worldY, std::uint8_t angle) {
    const std::int64_t x = worldX - viewLeft, y = worldY - viewTop;
    if (!painter.isActive() || x < -farAway || x > farAway || y < -farAway || y > farAway) return;
    const TTurned& turned = Turned(index, angle);
    if (!turned.image.isNull())
      painter.drawImage(QPoint(int(x), int(y)) + turned.offset, turned.image);
  };

  // 4. Crates.
  for (const TCratePosition& crate : mirror.cratePositions)
    if (crate.x > 0) blit(sprMunic, crate.x, crate.y, 0);

  // 5. Tanks: radar dot, hull, turret; a higher slot covers the lower ones.
  for (std::size_t n = 1; n <= 4; ++n) {
    const TTankView& tank = mirror.tankViews[n];
    if (tank.present == 0) continue;
    if (!panels.radar.isNull()) RadarDot(panels.radar, tank.x, tank.y);
    blit(sprTank, tank.x, tank.y, tank.hullAngle);
    blit(sprTorre, tank.x, tank.y, tank.turretAngle);
  }

  // 6. Bullets above everything else.
  for (const TBulletView& bullet : mirror.bulletViews) {
    if (bullet.life > 1)
      blit(sprBala, bullet.x, bullet.y, 0);
    else if (bullet.life == 1)
      blit(sprExplo, bullet.x, bullet.y, 0);
  }
  if (painter.isActive()) painter.end();

  // 7 and 8. Every panel shows its tank view's ammunition, present or not.
  for (std::size_t n = 1; n <= 4; ++n) {
    const std::int32_t ammo = mirror.tankViews[n].ammo;
    TPanel& panel = panels.panel[n];
    panel.muni = std::to_string(ammo);
    // A negative count (never sent) shows an empty gauge rather than a negative height.
    panel.amoHeight = ammo >= 10 ? 80 : ammo > 0 ? 8 * ammo : 0;
    panel.amoTop = 92 - panel.amoHeight;
  }
}

}  // namespace kv
