#pragma once
// Small controls of the korvane window: the image buttons, the connection indicator and the
// drawing view (800 x 400, times the view's own scale on a large screen).
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include "client/view/View.h"

namespace kv {

// A picture that reports press and release of any mouse button. The release comes to the image
// the press was on, wherever the pointer is by then (Qt grabs the mouse on press).
class TImageButton : public QLabel {
  Q_OBJECT
 public:
  explicit TImageButton(QWidget* parent = nullptr);
  void SetPicture(const QImage& picture);  // a null picture draws nothing

 signals:
  void pressed();
  void released();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// The connection indicator: a small filled circle with a thin black outline.
class TLed : public QWidget {
  Q_OBJECT
 public:
  explicit TLed(QWidget* parent = nullptr);
  void SetFill(const QColor& colour);
  QColor Fill() const { return fill_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_ = Qt::red;
};

// The battlefield view: shows the view's last frame (the flip). The view paints that frame
// straight onto the control's surface: no buffer of its own in between to be copied again. A
// view of another size than the control is centred in it, the rest grey.
class TDXDraw : public QWidget {
  Q_OBJECT
 public:
  explicit TDXDraw(QWidget* parent = nullptr);
  // The view whose frames are shown from now on (kept by reference: it must outlive this
  // control); repaints.
  void Show(const TView& view);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const TView* view_ = nullptr;
};

}  // namespace kv
