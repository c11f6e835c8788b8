/*
 * Loads every picture from the resources compiled into the program, once, on the first call to
 * Pictures(). Sprites go through RGB32 and then KeyFuchsia, ending as ARGB32 with fuchsia made
 * transparent; the window's pictures stay RGB32.
 */
#include "client/view/Pictures.h"

#include <QString>

// The pictures live in the static library kvassets; its resources must be registered by hand.
static void InitPictureResources() {
  Q_INIT_RESOURCE(pictures);
}

namespace kv {
namespace {

QImage Load(const char* name, QImage::Format format) {
  const QImage image(QStringLiteral(":/pictures/%1.png").arg(QLatin1String(name)));
  // A missing file gives a null image, and converting it keeps it null.
  return image.convertToFormat(format);
}

QImage Sprite(const char* name) {
  return KeyFuchsia(Load(name, QImage::Format_RGB32));
}

TPictures LoadPictures() {
  // Registering must come before the first Load, or every path yields a null image.
  InitPictureResources();
  TPictures p;
  p.tank = Sprite("tank");
  p.turret = Sprite("torre");
  p.bullet = Sprite("bala");
  p.explosion = Sprite("explo");
  p.crate = Sprite("munic");
  p.tank1 = Sprite("tank1");
  p.tank2 = Sprite("tank2");
  p.tank3 = Sprite("tank3");
  p.tank4 = Sprite("tank4");
  const QImage::Format rgb = QImage::Format_RGB32;
  p.logo = Load("logo", rgb);
  p.emptyFrame = Load("vazio", rgb);
  p.noPhoto = Load("mane", rgb);
  p.blood = Load("sangue", rgb);
  p.ammoGauge = Load("amo", rgb);
  p.cleanRadar = Load("radax", rgb);
  p.buttonUp = Load("btUp", rgb);
  p.buttonDown = Load("btDw", rgb);
  p.wideButtonUp = Load("btUp2", rgb);
  p.wideButtonDown = Load("btDw2", rgb);
  return p;
}

}  // namespace

const TPictures& Pictures() {
  // A function-local static: filled on the first call only; later calls return the same object.
  static const TPictures pictures = LoadPictures();
  return pictures;
}

QImage KeyFuchsia(const QImage& picture) {
  QImage out = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      // Only the colour bits are compared, so fuchsia of any alpha matches and becomes 0, fully
      // transparent.
      if ((line[x] & 0x00FFFFFF) == 0x00FF00FF) line[x] = 0;
    }
  }
  return out;
}

}  // namespace kv
