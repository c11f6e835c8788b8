#include "client/view/View.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include "protocol/text/Cp1252.h"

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

void TView::Draw(const TWorldState& world, int ownSlot, const TOverlay& overlay, int watched,
                 const TFinePositions* fine) {
  renderer_.UpdatePanels(world, ownSlot, radarOn_, panels_, watched);
  TFrame& frame = frame_ ? *frame_ : frame_.emplace();
  frame.world = world;
  frame.hasFine = fine != nullptr;
  if (fine != nullptr) frame.fine = *fine;
  frame.ownSlot = ownSlot;
  frame.watched = watched;
  frame.overlay = overlay;
  frame.effects = effects_;
  backBufferDrawn_ = false;
  effects_.Advance();
}

void TView::PaintFrame(QPainter& painter) const {
  const TFrame& f = *frame_;
  const TFinePositions* fine = f.hasFine ? &f.fine : nullptr;
  renderer_.PaintView(painter, f.world, f.ownSlot, battlefield_, &f.effects, f.watched, fine);
  DrawOverlay(painter, renderer_.ScaleQuarters(), f.overlay);
}

void TView::Paint(QPainter& painter) const {
  const TFrame* f = frame_ ? &*frame_ : nullptr;
  // A view whose battlefield block cannot be copied shows the pixels before it underneath, as
  // the back buffer keeps them.
  if (backBufferDrawn_ || f == nullptr ||
      !renderer_.BattlefieldShows(f->world, f->ownSlot, battlefield_, f->watched,
                                  f->hasFine ? &f->fine : nullptr)) {
    painter.drawImage(QPoint(0, 0), BackBuffer());
    return;
  }
  PaintFrame(painter);
}

const QImage& TView::BackBuffer() const {
  if (!backBufferDrawn_ && frame_) {
    QPainter painter(&backBuffer_);
    PaintFrame(painter);
    backBufferDrawn_ = true;
  }
  return backBuffer_;
}

std::optional<TView::TLoadError> TView::LoadBattlefield() {
  battlefield_ = QImage();
  const QString own = QString::fromLocal8Bit(playerDir_ + "mapa.bmp");
  const QString path = !playerDir_.empty() && QFileInfo::exists(own)
                           ? own
                           : QString::fromLocal8Bit(exeDir_ + "mapa.bmp");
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

void TView::SetPlayerFolder(std::string dir) {
  playerDir_ = dir;
  panels_.playerDir = std::move(dir);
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
  // The last frame was for the old size: the grey until the next one.
  frame_.reset();
  backBufferDrawn_ = true;
}

}  // namespace kv
