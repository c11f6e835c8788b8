/*
 * Scales the designed 800 x 600 geometry by the layout's quarters and keeps each placed widget's
 * designed rectangle in a dynamic property, so it can be read back later. SetLayout must come
 * first, since every other method reads layout_. Anchored parts are a separate list that Resized
 * moves when the window's size differs from the screen's.
 */
#include "client/window/Placement.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace kv::cli {

namespace {

constexpr char kDesigned[] = "kvDesigned";

}  // namespace

void TPlacement::SetLayout(const TWindowLayout& layout, QSize screenSize) {
  layout_ = layout;
  screenSize_ = screenSize;
}

int TPlacement::Scaled(int designed) const {
  return ScaledLength(designed, layout_.quarters);
}

QRect TPlacement::Scaled(const QRect& designed) const {
  return {Scaled(designed.x()), Scaled(designed.y()), Scaled(designed.width()),
          Scaled(designed.height())};
}

void TPlacement::Place(QWidget* w, const QRect& designed) const {
  // The designed rectangle is kept unscaled; Designed reads it back.
  w->setProperty(kDesigned, designed);
  w->setGeometry(Scaled(designed));
}

void TPlacement::PlaceAt(QWidget* w, const QPoint& designed) const {
  // A placed control keeps its designed size and only moves. One never placed takes its current
  // size, already in window pixels, as its designed size.
  QRect r = Designed(w);
  if (!r.isValid()) r = QRect(QPoint(), w->size());  // sized by its content (labels)
  r.moveTopLeft(designed);
  w->setProperty(kDesigned, r);
  w->move(Scaled(designed.x()), Scaled(designed.y()));
}

QRect TPlacement::Designed(const QWidget* w) {
  const QVariant v = w->property(kDesigned);
  return v.isValid() ? v.toRect() : QRect();
}

void TPlacement::PlaceSizedLabel(QLabel* label, int x, int y, bool rightAligned) const {
  const QFontMetrics fm(label->font());
  const int w = fm.horizontalAdvance(label->text());
  const int h = fm.height();
  // Width and height come from the label's font, already made at the scaled size, so they are not
  // scaled again; right-aligned, the label ends at Scaled(x).
  label->setGeometry(rightAligned ? Scaled(x) - w : Scaled(x), Scaled(y), w, h);
}

void TPlacement::PlaceCutLabel(QLabel* label, int x, int y, int room, bool rightAligned) const {
  const QFontMetrics fm(label->font());
  const int w = std::min(fm.horizontalAdvance(label->text()), Scaled(room));
  label->setGeometry(rightAligned ? Scaled(x) - w : Scaled(x), Scaled(y), w, fm.height());
}

QFont TPlacement::Font(const char* family, int pixels, bool bold) const {
  QFont f(QString::fromLatin1(family));
  // Rounded to the nearest pixel and never below 1: 13 pixels at 6 quarters give (78 + 2) / 4 =
  // 20.
  f.setPixelSize(std::max(1, (pixels * layout_.quarters + 2) / 4));
  f.setBold(bold);
  return f;
}

QImage TPlacement::ScaledImage(const QImage& image) const {
  // At 4 quarters, or for a null image, the image is returned as it is.
  if (layout_.quarters == 4 || image.isNull()) return image;
  return image.scaled(Scaled(image.width()), Scaled(image.height()), Qt::IgnoreAspectRatio,
                      Qt::SmoothTransformation);
}

QPixmap TPlacement::Picture(const QImage& image) const {
  const QImage scaled = ScaledImage(image);
  return scaled.isNull() ? QPixmap() : QPixmap::fromImage(scaled);
}

void TPlacement::Anchor(QWidget* w, const QRect& place, bool right, bool bottom) {
  anchors_.push_back({w, place, right, bottom});
}

void TPlacement::Resized(QSize window) const {
  // The offset is the window's size minus the screen's: on a screen 1920 wide, a window 1600 wide
  // moves each right-anchored part 320 pixels left.
  for (const TAnchor& a : anchors_)
    a.widget->setGeometry(
        a.place.translated(a.right ? window.width() - screenSize_.width() : 0,
                           a.bottom ? window.height() - screenSize_.height() : 0));
}

}  // namespace kv::cli
