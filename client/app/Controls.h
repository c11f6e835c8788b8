#pragma once
// Small controls of the korvane window: the image buttons, the connection indicator and the
// drawing view (800 x 400, times the view's own scale on a large screen).
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QWidget>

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

// The battlefield view: shows the last frame it was given (the flip). It paints straight from the
// logic's back buffer, which lives as long as the window: keeping a share of it would make every
// next frame copy the whole buffer before drawing into it. A frame of another size than the
// control is centred in it.
class TDXDraw : public QWidget {
  Q_OBJECT
 public:
  explicit TDXDraw(QWidget* parent = nullptr);
  // The frame to show from now on (kept by reference: it must outlive this control); repaints.
  void Show(const QImage& frame);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const QImage* frame_ = nullptr;
};

}  // namespace kv
