#include "View.h"

#include <QFile>
#include <QImageReader>

#include "Cp1252.h"

namespace kv {

TView::TView(const TPictures& pictures, std::mt19937& rng, std::string exeDir)
    : exeDir_(std::move(exeDir)),
      panels_(pictures, rng),
      renderer_(pictures),
      backBuffer_(TRenderer::viewWidth, TRenderer::viewHeight, QImage::Format_RGB32) {
  panels_.exeDir = exeDir_;
  // The view starts in the window's gray until a frame is drawn.
  backBuffer_.fill(QColor(0x80, 0x80, 0x80));
}

void TView::Draw(const TWorldState& world, int ownSlot, const TOverlay& overlay, int watched) {
  renderer_.RenderFrame(world, ownSlot, radarOn_, battlefield_, backBuffer_, panels_, &effects_,
                        watched);
  DrawOverlay(backBuffer_, renderer_.ScaleQuarters(), overlay);
  effects_.Advance();
}

std::optional<TView::TLoadError> TView::LoadBattlefield() {
  battlefield_ = QImage();
  const QString path = QString::fromLocal8Bit(exeDir_ + "mapa.bmp");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return TLoadError{"Cannot open file " + ToCp1252(path), "mapa.bmp n\xE3o abre"};
  // Only a Windows bitmap counts, whatever else the file might decode as.
  QImageReader reader(&file, "bmp");
  reader.setAutoDetectImageFormat(false);
  QImage picture = reader.read();
  if (picture.isNull()) return TLoadError{"Bitmap image is not valid", "mapa.bmp ileg\xEDvel"};
  SetBattlefield(picture.convertToFormat(QImage::Format_RGB32));
  return std::nullopt;
}

void TView::SetBattlefield(QImage battlefield) {
  battlefield_ = std::move(battlefield);
  PrepareScaledBattlefield();
}

void TView::PrepareScaledBattlefield() {
  // Only a scaled view needs a copy of its own; at scale 1 the picture is copied from directly.
  if (renderer_.ScaleQuarters() != 4)
    renderer_.PrepareBattlefield(battlefield_, backBuffer_.format());
}

void TView::SetScaleQuarters(int quarters) {
  renderer_.SetScaleQuarters(quarters);
  const QSize size = renderer_.ViewSize();
  if (backBuffer_.size() == size) return;
  backBuffer_ = QImage(size, QImage::Format_RGB32);
  backBuffer_.fill(QColor(0x80, 0x80, 0x80));
}

}  // namespace kv
