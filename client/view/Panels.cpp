#include "client/view/Panels.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cstdint>

#include "protocol/text/Cp1252.h"

namespace kv {
namespace {

constexpr int kMaxPhotoSide = 4096;
constexpr QRgb kFuchsia = 0xFFFF00FF;

bool IsSlot(int n) {
  return n >= 1 && n <= kSlots;
}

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
    partH =
        std::max(1, static_cast<int>((std::int64_t{kFieldH} * w * 2 + kFieldW) / (2 * kFieldW)));
  else
    partW =
        std::max(1, static_cast<int>((std::int64_t{kFieldW} * h * 2 + kFieldH) / (2 * kFieldH)));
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
  for (int n = 1; n <= kSlots; ++n) SetPicture(n, pictures_.emptyFrame);
  radar = pictures_.cleanRadar.copy();
  bloodKeyed_ = pictures_.blood.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < bloodKeyed_.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(bloodKeyed_.scanLine(y));
    for (int x = 0; x < bloodKeyed_.width(); ++x)
      if ((line[x] & 0x00FFFFFF) == (kFuchsia & 0x00FFFFFF)) line[x] = 0;
  }
}

void TPanels::SetPicture(int n, const QImage& picture) {
  TPanel& p = panel[static_cast<std::size_t>(n)];
  p.foto = picture.copy();
  p.clean = p.foto;  // shared until the first splash changes foto
  p.splats.clear();
}

void TPanels::ResetPanels() {
  for (QString& w : wanted_) w.clear();
  for (int n = 1; n <= kSlots; ++n) SetPicture(n, pictures_.emptyFrame);
  // assign(1, ...) rather than = "0": GCC 12 warns falsely (-Wrestrict) on the literal here.
  for (int n = 1; n <= kSlots; ++n) panel[n].muni.assign(1, '0');
  for (int n = 1; n <= kSlots; ++n) panel[n].nik.clear();
  for (int n = 1; n <= kSlots; ++n) panel[n].amoHeight = 0;
  if (radar.isNull()) radar = pictures_.cleanRadar.copy();
  QPainter p(&radar);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QPoint(0, 0), pictures_.cleanRadar, QRect(0, 0, 68, 90));
}

void TPanels::SetNick(int n, std::string_view nick) {
  if (IsSlot(n)) panel[n].nik = std::string(nick);
}

namespace {

// The photo at path as the picture of the photo field, or the report of why not. Runs on any
// thread.
TPanels::TPhotoResult DecodePhoto(const QString& path) {
  TPanels::TPhotoResult r;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    r.error = QStringLiteral("Cannot open file %1").arg(path);
    return r;
  }
  // The header alone tells the size; a huge picture is refused before anything is decoded.
  QImageReader reader(&file, "jpeg");
  reader.setDecideFormatFromContent(false);
  const QSize size = reader.size();
  if (!size.isValid()) {
    r.error = QStringLiteral("JPEG error: %1 is not a valid JPEG image").arg(path);
    return r;
  }
  if (size.width() > kMaxPhotoSide || size.height() > kMaxPhotoSide) {
    r.error = QStringLiteral("JPEG error: %1 is %2 x %3 pixels, more than %4 on a side")
                  .arg(path)
                  .arg(size.width())
                  .arg(size.height())
                  .arg(kMaxPhotoSide);
    return r;
  }
  // A photo from a camera or phone stands as its orientation tag says.
  reader.setAutoTransform(true);
  QImage photo;
  if (!reader.read(&photo)) {
    r.error = QStringLiteral("JPEG error: %1: %2").arg(path, reader.errorString());
    return r;
  }
  r.field = CoverField(photo.convertToFormat(QImage::Format_RGB32));
  return r;
}

// What tells one content of a file from the next without reading it.
QString FileVersion(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return QStringLiteral("%1:%2.%3:%4.%5:%6")
      .arg(st.st_size)
      .arg(st.st_mtim.tv_sec)
      .arg(st.st_mtim.tv_nsec)
      .arg(st.st_ctim.tv_sec)
      .arg(st.st_ctim.tv_nsec)
      .arg(st.st_ino);
}

}  // namespace

void TPanels::Fail(const QString& path, const QString& text, const std::string& fileName) {
  if (!reportedPhotos_.insert(path).second) return;
  if (onError) onError(text.toStdString(), fileName);
}

void TPanels::ShowField(int n, const QImage& field) {
  QImage foto = pictures_.emptyFrame.copy();
  QPainter p(&foto);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QPoint(kFieldX, kFieldY), field);
  p.end();
  SetPicture(n, foto);
}

void TPanels::LoadPhoto(int n, std::string_view nick) {
  const QString name = FromCp1252(nick);
  const std::string fileName = std::string(nick) + ".jpg";
  if (IsSlot(n)) wanted_[n].clear();
  // A name that would leave the folder, or hold what no file name should, never reaches the file
  // system: the player simply has no photo. The player's own folder first.
  QString path;
  if (UsableAsFileName(name)) {
    path = QString::fromStdString(playerDir) + name + QStringLiteral(".jpg");
    if (playerDir.empty() || !QFileInfo::exists(path))
      path = QString::fromStdString(exeDir) + name + QStringLiteral(".jpg");
  }
  if (path.isEmpty() || !QFileInfo::exists(path)) {
    if (IsSlot(n)) SetPicture(n, pictures_.noPhoto);
    return;
  }
  if (!decodeAsync) {
    const TPhotoResult r = DecodePhoto(path);
    if (r.field.isNull()) {
      Fail(path, r.error, fileName);
      return;
    }
    // Read well: should it break later, that is news again.
    reportedPhotos_.erase(path);
    if (IsSlot(n)) ShowField(n, r.field);
    return;
  }

  const QString key = path + QLatin1Char('\n') + FileVersion(path);
  if (const auto it = decoded_.find(key); it != decoded_.end()) {
    if (IsSlot(n) && !it->second.field.isNull()) ShowField(n, it->second.field);
    return;
  }
  if (IsSlot(n)) {
    SetPicture(n, pictures_.noPhoto);
    wanted_[n] = key;
  }
  if (!decoding_.insert(key).second) return;  // already under way
  decodeAsync(
      [path] { return DecodePhoto(path); },
      [this, key, path, fileName](TPhotoResult r) { PhotoDecoded(key, path, fileName, r); });
}

void TPanels::PhotoDecoded(const QString& key, const QString& path, const std::string& fileName,
                           const TPhotoResult& result) {
  decoding_.erase(key);
  if (decoded_.size() >= 64) decoded_.clear();  // a bound, whatever the players' names
  decoded_[key] = result;
  if (result.field.isNull()) {
    Fail(path, result.error, fileName);
  } else {
    reportedPhotos_.erase(path);
  }
  for (int n = 1; n <= 4; ++n) {
    if (wanted_[n] != key) continue;
    wanted_[n].clear();
    if (!result.field.isNull()) ShowField(n, result.field);
  }
}

void TPanels::DrawBloodSplat(int n, std::int64_t nowMs) {
  if (!IsSlot(n)) return;
  const int y = 2 + std::uniform_int_distribution<int>(0, 68)(rng_);
  const int x = 3 + std::uniform_int_distribution<int>(0, 59)(rng_);
  TPanel& p = panel[static_cast<std::size_t>(n)];
  // Drawn last and whole, it covers the others as the picture made anew would.
  DrawTransparent(p.foto, x, y, pictures_.blood, 0, 0, 15, 15, kFuchsia);
  p.splats.push_back({x, y, nowMs + kSplatHoldMs, kSplatLevels});
  // Beyond the newest kSplatsShown, the older whole ones start to fade now.
  std::size_t holding = 0;
  for (auto s = p.splats.rbegin(); s != p.splats.rend(); ++s) {
    if (s->fadeFromMs <= nowMs) continue;
    if (++holding > kSplatsShown) s->fadeFromMs = nowMs;
  }
  // A bound for a clock that never moves on; what goes here has long begun to fade.
  constexpr std::size_t kKept = 64;
  if (p.splats.size() > kKept)
    p.splats.erase(p.splats.begin(), p.splats.end() - static_cast<std::ptrdiff_t>(kKept));
}

void TPanels::ClearSplats(int n) {
  if (!IsSlot(n)) return;
  TPanel& p = panel[static_cast<std::size_t>(n)];
  if (p.splats.empty()) return;
  p.splats.clear();
  p.foto = p.clean;
}

namespace {

int SplatLevel(const TSplat& s, std::int64_t nowMs) {
  if (nowMs < s.fadeFromMs) return TPanels::kSplatLevels;
  const std::int64_t gone = nowMs - s.fadeFromMs;
  if (gone >= TPanels::kSplatFadeMs) return 0;
  return TPanels::kSplatLevels -
         static_cast<int>(gone * TPanels::kSplatLevels / TPanels::kSplatFadeMs);
}

}  // namespace

bool TPanels::FadeSplats(std::int64_t nowMs) {
  bool any = false;
  for (int n = 1; n <= kSlots; ++n) {
    TPanel& p = panel[static_cast<std::size_t>(n)];
    bool changed = false;
    for (TSplat& s : p.splats) {
      const int level = SplatLevel(s, nowMs);
      changed = changed || level != s.level;
      s.level = level;
    }
    if (!changed) continue;
    std::erase_if(p.splats, [](const TSplat& s) { return s.level <= 0; });
    Recompose(n);
    any = true;
  }
  return any;
}

void TPanels::Recompose(int n) {
  TPanel& p = panel[static_cast<std::size_t>(n)];
  QImage foto = p.clean.copy();
  for (const TSplat& s : p.splats) {
    if (s.level >= kSplatLevels) {
      DrawTransparent(foto, s.x, s.y, pictures_.blood, 0, 0, 15, 15, kFuchsia);
      continue;
    }
    QPainter painter(&foto);
    painter.setOpacity(static_cast<double>(s.level) / kSplatLevels);
    painter.drawImage(QPoint(s.x, s.y), bloodKeyed_, QRect(0, 0, 15, 15));
  }
  p.foto = foto;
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
