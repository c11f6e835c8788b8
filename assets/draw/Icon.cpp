// The program's icon: a tank seen from above on a round patch of grass, turned a little as if
// driving out of the picture. One list of shapes, painted at each pixel size and written as SVG,
// so that the bitmaps and the scalable icon are the same picture.
#include <QPainter>
#include <QPainterPath>
#include <vector>

#include "assets/draw/Draw.h"

namespace kvdraw {

namespace {

// Coordinates on a 256 x 256 canvas.
struct TShape {
  enum TKind { kRect, kCircle } kind;
  double x, y, w, h;  // a rect's corner and size, or a circle's centre and radius in w
  double corner;      // a rect's corner radius
  QRgb fill;
  QRgb stroke;  // 0: none
  double strokeWidth;
  bool turned;  // inside the tank's turn
};

constexpr double kTurn = -30;  // degrees, about the centre
constexpr QRgb kInk = 0xFF1C1C1C;

std::vector<TShape> Shapes() {
  std::vector<TShape> s;
  // The ground, and a lighter ring on it.
  s.push_back({TShape::kCircle, 128, 128, 120, 0, 0, 0xFF4E7A32, 0xFF2E4A1C, 6, false});
  s.push_back({TShape::kCircle, 128, 128, 96, 0, 0, 0xFF5E8C3C, 0, 0, false});
  // Tracks with their cleats.
  for (double left : {62.0, 162.0}) {
    s.push_back({TShape::kRect, left, 40, 32, 176, 10, 0xFF2A2A2A, kInk, 4, true});
    for (double y = 52; y < 208; y += 16)
      s.push_back({TShape::kRect, left + 5, y, 22, 5, 1, 0xFF6E6E6E, 0, 0, true});
  }
  // The hull in the first slot's gold, with the engine deck at the back.
  s.push_back({TShape::kRect, 84, 56, 88, 148, 12, 0xFFD8B428, kInk, 5, true});
  for (double y : {178.0, 188.0})
    s.push_back({TShape::kRect, 100, y, 56, 4, 2, 0xFF94740C, 0, 0, true});
  // Barrel, turret and hatch.
  s.push_back({TShape::kRect, 121, 12, 14, 110, 3, 0xFF444444, kInk, 4, true});
  s.push_back({TShape::kRect, 116, 8, 24, 16, 4, 0xFF303030, kInk, 3, true});
  s.push_back({TShape::kCircle, 128, 132, 40, 0, 0, 0xFFE2E2E2, kInk, 5, true});
  s.push_back({TShape::kCircle, 116, 142, 11, 0, 0, 0xFF888888, kInk, 2, true});
  return s;
}

QString Colour(QRgb c) {
  return QColor(c).name();
}

}  // namespace

QImage DrawIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.scale(size / 256.0, size / 256.0);
  for (const TShape& shape : Shapes()) {
    p.save();
    if (shape.turned) {
      p.translate(128, 128);
      p.rotate(kTurn);
      p.translate(-128, -128);
    }
    p.setBrush(QColor(shape.fill));
    p.setPen(shape.stroke ? QPen(QColor(shape.stroke), shape.strokeWidth) : QPen(Qt::NoPen));
    if (shape.kind == TShape::kCircle) {
      p.drawEllipse(QPointF(shape.x, shape.y), shape.w, shape.w);
    } else {
      p.drawRoundedRect(QRectF(shape.x, shape.y, shape.w, shape.h), shape.corner, shape.corner);
    }
    p.restore();
  }
  return image;
}

QString IconSvg() {
  QString text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
      "viewBox=\"0 0 256 256\">\n";
  bool inTurn = false;
  for (const TShape& s : Shapes()) {
    if (s.turned != inTurn) {
      text += s.turned ? QString("  <g transform=\"rotate(%1 128 128)\">\n").arg(kTurn)
                       : QString("  </g>\n");
      inTurn = s.turned;
    }
    const QString indent = inTurn ? "    " : "  ";
    const QString paint = QString("fill=\"%1\"").arg(Colour(s.fill)) +
                          (s.stroke ? QString(" stroke=\"%1\" stroke-width=\"%2\"")
                                          .arg(Colour(s.stroke))
                                          .arg(s.strokeWidth)
                                    : QString());
    if (s.kind == TShape::kCircle) {
      text += indent + QString("<circle cx=\"%1\" cy=\"%2\" r=\"%3\" %4/>\n")
                           .arg(s.x)
                           .arg(s.y)
                           .arg(s.w)
                           .arg(paint);
    } else {
      text +=
          indent + QString("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" %6/>\n")
                       .arg(s.x)
                       .arg(s.y)
                       .arg(s.w)
                       .arg(s.h)
                       .arg(s.corner)
                       .arg(paint);
    }
  }
  if (inTurn) text += "  </g>\n";
  return text + "</svg>\n";
}

}  // namespace kvdraw
