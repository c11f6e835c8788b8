#pragma once
// Where the window's controls stand: each is placed by hand at its rectangle in the designed
// 800 x 600 window, kept in a property, and stands at it times the window's scale (the
// layout's, Layout.h); fonts are made at the scaled size and pictures scaled smoothly. Parts of
// the window anchored right or bottom keep their distance to its edges when it is of another
// size than the screen the layout was made for.
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

#include "client/window/Layout.h"

class QLabel;
class QWidget;

namespace kv::cli {

class TPlacement {
 public:
  // The layout of a screen of screenSize (the window covers it).
  void SetLayout(const TWindowLayout& layout, QSize screenSize);
  const TWindowLayout& Layout() const { return layout_; }
  int Quarters() const { return layout_.quarters; }

  // A designed length or rectangle at the window's scale; a rectangle's place and size are each
  // scaled alone, so that a control keeps the size of its scaled picture.
  int Scaled(int designed) const;
  QRect Scaled(const QRect& designed) const;
  // w at its designed rectangle.
  void Place(QWidget* w, const QRect& designed) const;
  // w, sized by its content (a label), with its top-left corner at a designed point.
  void PlaceAt(QWidget* w, const QPoint& designed) const;
  // The designed rectangle of a placed control; invalid when it was never placed.
  static QRect Designed(const QWidget* w);
  // A label as wide and high as its text needs, its top-left (or, rightAligned, top-right)
  // corner at a designed point.
  void PlaceSizedLabel(QLabel* label, int x, int y, bool rightAligned) const;
  // A label at most room designed pixels wide (a longer text is cut, never laid over its
  // neighbours), from x on or, rightAligned, up to x.
  void PlaceCutLabel(QLabel* label, int x, int y, int room, bool rightAligned) const;

  // A font drawn at the scaled size, so text stays sharp.
  QFont Font(const char* family, int pixels, bool bold) const;
  QImage ScaledImage(const QImage& image) const;
  QPixmap Picture(const QImage& image) const;

  // w stands at place (the window's pixels, on the screen of the layout); right and bottom say
  // which of the window's edges it keeps its distance to.
  void Anchor(QWidget* w, const QRect& place, bool right, bool bottom);
  // The window is now of size window: every anchored part follows its edges, to the pixel.
  void Resized(QSize window) const;

 private:
  struct TAnchor {
    QWidget* widget;
    QRect place;
    bool right, bottom;
  };
  TWindowLayout layout_;
  QSize screenSize_;
  std::vector<TAnchor> anchors_;
};

}  // namespace kv::cli
