// Shape and image controls (see graphic.h).
#include "ui/controls/graphic.h"

#include <QImageReader>
#include <QPainter>
#include <QWidget>

namespace vortaq::ui {

namespace {

// Paints a TShape from its current properties at each paint event and holds no copy of them. A
// setter therefore only has to store its value and request an update.
class ShapeWidget : public QWidget {
 public:
  explicit ShapeWidget(const TShape* shape) : shape_(shape) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Relies on the declaration order of TShapeType: stRoundRect and the values after it are
    // smoothed, those before it keep hard edges.
    p.setRenderHint(QPainter::Antialiasing, shape_->Shape() >= stRoundRect);
    const int pw = shape_->PenWidth();
    // Width 0 needs Qt::NoPen, as a QPen of width 0 would still draw a one pixel line.
    p.setPen(pw > 0 ? QPen(ToQColor(shape_->PenColor()), pw) : QPen(Qt::NoPen));
    p.setBrush(shape_->BrushStyle() == bsClear ? QBrush(Qt::NoBrush)
                                               : QBrush(ToQColor(shape_->BrushColor())));
    // The pen straddles the outline, so the rectangle is inset to keep the stroke inside the
    // widget. With pen width 3 and a 40 pixel wide widget, left loses 1 and right 2, giving 37,
    // and 37 plus the pen makes 40.
    QRect r = rect().adjusted(pw / 2, pw / 2, -(pw + 1) / 2, -(pw + 1) / 2);
    const TShapeType s = shape_->Shape();
    if (s == stSquare || s == stRoundSquare || s == stCircle) {
      // The shorter side decides, and the rest is split evenly: 37 by 21 becomes a 21 pixel square
      // moved right by 8.
      const int side = std::min(r.width(), r.height());
      r = QRect(r.x() + (r.width() - side) / 2, r.y() + (r.height() - side) / 2, side, side);
    }
    switch (s) {
      case stRectangle:
      case stSquare:
        p.drawRect(r);
        break;
      case stRoundRect:
      case stRoundSquare: {
        // An eighth of the shorter side, so 80 by 40 gets a radius of 5.
        const int radius = std::min(r.width(), r.height()) / 8;
        p.drawRoundedRect(r, radius, radius);
        break;
      }
      case stEllipse:
      case stCircle:
        p.drawEllipse(r);
        break;
    }
  }

 private:
  // Not owned. The constructor of TShape passes itself here while still being built, so the
  // pointer may only be stored at that point.
  const TShape* shape_;
};

// Paints the picture of a TImage and leaves all placement and scaling to TImage::DrawRect.
class ImageWidget : public QWidget {
 public:
  explicit ImageWidget(const TImage* image) : image_(image) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (image_->Empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // drawImage scales the picture to the target rectangle, so stretching needs no extra step.
    p.drawImage(image_->DrawRect(), image_->Picture());
  }

 private:
  const TImage* image_;
};

}  // namespace

// ---- TShape

TShape::TShape(TComponent* owner) : TControl(owner, new ShapeWidget(this)) {}

void TShape::SetShape(TShapeType shape) {
  shape_ = shape;
  Widget()->update();
}
void TShape::SetBrushColor(TColor color) {
  brushColor_ = color;
  Widget()->update();
}
void TShape::SetBrushStyle(TBrushStyle style) {
  brushStyle_ = style;
  Widget()->update();
}
void TShape::SetPenColor(TColor color) {
  penColor_ = color;
  Widget()->update();
}
void TShape::SetPenWidth(int width) {
  // Negative widths become 0, which the painter treats as no outline.
  penWidth_ = width < 0 ? 0 : width;
  Widget()->update();
}

// ---- TImage

TImage::TImage(TComponent* owner) : TControl(owner, new ImageWidget(this)) {}

void TImage::LoadFromFile(const std::string& fileName) {
  QImageReader reader(QString::fromStdString(fileName));
  // Must be set before read() so that the orientation stored in the file is applied.
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull()) {
    // Thrown before SetPicture, so a failed load leaves the previous picture in place.
    throw EInvalidGraphic("Cannot open picture file " + fileName + ": " +
                          reader.errorString().toStdString());
  }
  SetPicture(image);
}

void TImage::SetPicture(const QImage& image) {
  picture_ = image;
  Invalidate();
}

void TImage::Clear() {
  SetPicture(QImage());
}

void TImage::Invalidate() {
  Widget()->update();
}

// Computes the size first, then the position. A 200 by 100 picture in a 100 by 100 control with
// Stretch, Proportional and Center becomes 100 by 50 at y 25.
QRect TImage::DrawRect() const {
  const QSize area(Width(), Height());
  QSize size = picture_.size();
  if (Stretch) {
    if (Proportional) {
      // Unlike the branch without Stretch, this also enlarges: 50 by 25 grows to 100 by 50 in the
      // same control.
      size.scale(area, Qt::KeepAspectRatio);
    } else {
      size = area;
    }
  } else if (Proportional && (size.width() > area.width() || size.height() > area.height())) {
    // Proportional shrinks a picture that does not fit, never enlarges it.
    size.scale(area, Qt::KeepAspectRatio);
  }
  if (Center) {
    // A picture larger than the control gets a negative offset and is cropped evenly: 300 wide in
    // 100 starts at -100.
    return QRect((area.width() - size.width()) / 2, (area.height() - size.height()) / 2,
                 size.width(), size.height());
  }
  return QRect(QPoint(0, 0), size);
}

}  // namespace vortaq::ui
