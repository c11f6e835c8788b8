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
  return image.convertToFormat(format);
}

QImage Sprite(const char* name) {
  return KeyFuchsia(Load(name, QImage::Format_RGB32));
}

TPictures LoadPictures() {
  InitPictureResources();
  TPictures p;
  p.tank = Sprite("tank");
  p.torre = Sprite("torre");
  p.bala = Sprite("bala");
  p.explo = Sprite("explo");
  p.munic = Sprite("munic");
  p.tank1 = Sprite("tank1");
  p.tank2 = Sprite("tank2");
  p.tank3 = Sprite("tank3");
  p.tank4 = Sprite("tank4");
  const QImage::Format rgb = QImage::Format_RGB32;
  p.logo = Load("logo", rgb);
  p.vazio = Load("vazio", rgb);
  p.mane = Load("mane", rgb);
  p.sangue = Load("sangue", rgb);
  p.amo = Load("amo", rgb);
  p.radax = Load("radax", rgb);
  p.btUp = Load("btUp", rgb);
  p.btDw = Load("btDw", rgb);
  p.btUp2 = Load("btUp2", rgb);
  p.btDw2 = Load("btDw2", rgb);
  return p;
}

}  // namespace

const TPictures& Pictures() {
  static const TPictures pictures = LoadPictures();
  return pictures;
}

QImage KeyFuchsia(const QImage& picture) {
  QImage out = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      if ((line[x] & 0x00FFFFFF) == 0x00FF00FF) line[x] = 0;
    }
  }
  return out;
}

}  // namespace kv
