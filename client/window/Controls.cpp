/*
 * Qt widgets for the window. The image button accepts mouse presses and releases and turns them
 * into signals. The LED repaints only when its colour changes. TDXDraw hands painting to the view
 * it shows, centring it in grey when the widget is larger.
 */
#include "client/window/Controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace kv {

TImageButton::TImageButton(QWidget* parent) : QLabel(parent) {
  setCursor(Qt::DragMoveCursor);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TImageButton::SetPicture(const QImage& picture) {
  setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
}

void TImageButton::mousePressEvent(QMouseEvent* event) {
  event->accept();
  emit pressed();
}

void TImageButton::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  emit released();
}

TLed::TLed(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::DragMoveCursor);
}

void TLed::SetFill(const QColor& colour) {
  // An equal colour schedules no repaint.
  if (colour == fill_) return;
  fill_ = colour;
  update();
}

void TLed::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(fill_);
  // Inset by half a pixel and one pixel smaller, so the one-pixel antialiased outline stays inside
  // the widget.
  p.drawEllipse(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0));
}

TDXDraw::TDXDraw(QWidget* parent) : QWidget(parent) {
  // Qt does not erase before painting, so paintEvent's pixels are all that shows.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TDXDraw::Show(const TView& view) {
  view_ = &view;
  update();
}

void TDXDraw::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!view_) {
    p.fillRect(rect(), QColor(0x80, 0x80, 0x80));
    return;
  }
  const QSize size = view_->Size();
  // Example: widget 1000 x 500 and view 800 x 400 give (100, 50). When the view is larger the
  // corner goes negative; then there is no grey and no clip, and the widget cuts the view.
  const QPoint at((width() - size.width()) / 2, (height() - size.height()) / 2);
  if (at.x() > 0 || at.y() > 0) {
    p.fillRect(rect(), QColor(0x80, 0x80, 0x80));
    // Sprites near the view's edge stop at it, as on the back buffer.
    p.setClipRect(QRect(at, size));
  }
  p.translate(at);
  view_->Paint(p);
}

}  // namespace kv
