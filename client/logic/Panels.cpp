#include "Panels.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cstdint>

#include "Cp1252.h"

namespace kv {
namespace {

constexpr int kMaxPhotoSide = 4096;
constexpr QRgb kFuchsia = 0xFFFF00FF;

bool IsSlot(int n) { return n >= 1 && n <= kSlots; }

// The photo field inside the 80 x 90 frame.
constexpr int kFieldX = 5, kFieldY = 4, kFieldW = 71, kFieldH = 80;

// Scales the photo, proportions kept, until it covers the field, and cuts the middle out; a
// photo of the field's own size is used as it is, pixel for pixel. The part that shows is cut
// before scaling, so a long thin photo never grows into a huge picture on the way.
QImage CoverField(const QImage& photo) {
  const int w = photo.width(), h = photo.height();
  if (w == kFieldW && h == kFieldH) return photo;
  int partW = w, partH = h;
  if (std::int64_t{kFieldW} * h >= std::int64_t{kFieldH} * w)
    partH = std::max(1, static_cast<int>((std::int64_t{kFieldH} * w * 2 + kFieldW) / (2 * kFieldW)));
  else
    partW = std::max(1, static_cast<int>((std::int64_t{kFieldW} * h * 2 + kFieldH) / (2 * kFieldH)));
  partW = std::min(partW, w);
  partH = std::min(partH, h);
  return photo.copy((w - partW) / 2, (h - partH) / 2, partW, partH)
      .scaled(kFieldW, kFieldH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// A nickname is outside input: it may name a file beside the program and nothing else.
bool UsableAsFileName(const QString& nick) {
  for (const QChar c : nick) {
    if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) return false;
  }
  return true;
}

}  // namespace

TPanels::TPanels(const TPictures& pictures, std::mt19937& rng) : pictures_(pictures), rng_(rng) {
  for (int n = 1; n <= kSlots; ++n) panel[n].foto = pictures_.vazio.copy();
  radar = pictures_.radax.copy();
}

void TPanels::ResetPanels() {
  for (int n = 1; n <= kSlots; ++n) panel[n].foto = pictures_.vazio.copy();
  // assign(1, ...) rather than = "0": GCC 12 warns falsely (-Wrestrict) on the literal here.
  for (int n = 1; n <= kSlots; ++n) panel[n].muni.assign(1, '0');
  for (int n = 1; n <= kSlots; ++n) panel[n].nik.clear();
  for (int n = 1; n <= kSlots; ++n) panel[n].amoHeight = 0;
  if (radar.isNull()) radar = pictures_.radax.copy();
  QPainter p(&radar);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QPoint(0, 0), pictures_.radax, QRect(0, 0, 68, 90));
}

void TPanels::SetNick(int n, std::string_view nick) {
  if (IsSlot(n)) panel[n].nik = std::string(nick);
}

void TPanels::LoadPhoto(int n, std::string_view nick) {
  const QString name = FromCp1252(nick);
  const QString path = QString::fromStdString(exeDir) + name + QStringLiteral(".jpg");
  // A name that would leave the folder, or hold what no file name should, never reaches the file
  // system: the player simply has no photo.
  if (!UsableAsFileName(name) || !QFileInfo::exists(path)) {
    if (IsSlot(n)) panel[n].foto = pictures_.mane.copy();
    return;
  }
  auto fail = [&](const QString& text) {
    if (!reportedPhotos_.insert(path).second) return;
    if (onError) onError(text.toStdString(), std::string(nick) + ".jpg");
  };
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    fail(QStringLiteral("Cannot open file %1").arg(path));
    return;
  }
  // The header alone tells the size; a huge picture is refused before anything is decoded.
  QImageReader reader(&file, "jpeg");
  reader.setDecideFormatFromContent(false);
  const QSize size = reader.size();
  if (!size.isValid()) {
    fail(QStringLiteral("JPEG error: %1 is not a valid JPEG image").arg(path));
    return;
  }
  if (size.width() > kMaxPhotoSide || size.height() > kMaxPhotoSide) {
    fail(QStringLiteral("JPEG error: %1 is %2 x %3 pixels, more than %4 on a side")
             .arg(path)
             .arg(size.width())
             .arg(size.height())
             .arg(kMaxPhotoSide));
    return;
  }
  QImage photo;
  if (!reader.read(&photo)) {
    fail(QStringLiteral("JPEG error: %1: %2").arg(path, reader.errorString()));
    return;
  }
  // Read well: should it break later, that is news again.
  reportedPhotos_.erase(path);
  if (!IsSlot(n)) return;
  QImage foto = pictures_.vazio.copy();
  QPainter p(&foto);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QPoint(kFieldX, kFieldY), CoverField(photo.convertToFormat(QImage::Format_RGB32)));
  p.end();
  panel[n].foto = foto;
}

void TPanels::DrawBloodSplat(int n) {
  if (!IsSlot(n)) return;
  const int y = 2 + std::uniform_int_distribution<int>(0, 68)(rng_);
  const int x = 3 + std::uniform_int_distribution<int>(0, 59)(rng_);
  DrawTransparent(panel[n].foto, x, y, pictures_.sangue, 0, 0, 15, 15, kFuchsia);
}

void DrawTransparent(QImage& dest, int x, int y, const QImage& source, int sx, int sy, int w, int h,
                     QRgb transparent) {
  // Only the part of the rectangle that lies inside the source is drawn.
  const QRect wanted(sx, sy, w, h);
  const QRect part = wanted.intersected(source.rect());
  if (part.isEmpty() || dest.isNull()) return;
  const QPoint at(x + part.left() - sx, y + part.top() - sy);
  QImage dark = source.copy(part).convertToFormat(QImage::Format_RGB32);
  QImage light = dark.copy();
  const QRgb key = transparent & 0x00FFFFFF;
  for (int row = 0; row < dark.height(); ++row) {
    QRgb* d = reinterpret_cast<QRgb*>(dark.scanLine(row));
    QRgb* l = reinterpret_cast<QRgb*>(light.scanLine(row));
    for (int col = 0; col < dark.width(); ++col) {
      if ((d[col] & 0x00FFFFFF) != key) continue;
      d[col] = 0xFF000000;
      l[col] = 0xFFFFFFFF;
    }
  }
  // The raster operations are exact on RGB32; any other destination is brought to it first.
  if (dest.format() != QImage::Format_RGB32) dest = dest.convertToFormat(QImage::Format_RGB32);
  QPainter p(&dest);
  p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
  p.drawImage(at, light);
  p.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
  p.drawImage(at, dark);
}

}  // namespace kv
