// Controls that only draw: a shape (a filled background or a coloured
// plate) and an image (stretched, proportional, centred, transparent).
#pragma once

#include <QImage>
#include <string>

#include "ui/forms/control.h"

namespace vortaq::ui {

enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };
enum TBrushStyle { bsSolid, bsClear };

class TShape : public TControl {
 public:
  explicit TShape(TComponent* owner);
  std::string ClassName() const override { return "TShape"; }

  TShapeType Shape() const { return shape_; }
  void SetShape(TShapeType shape);
  TColor BrushColor() const { return brushColor_; }
  void SetBrushColor(TColor color);
  void SetBrushStyle(TBrushStyle style);
  TColor PenColor() const { return penColor_; }
  void SetPenColor(TColor color);
  void SetPenWidth(int width);

  // For drawing.
  TBrushStyle BrushStyle() const { return brushStyle_; }
  int PenWidth() const { return penWidth_; }

 private:
  TShapeType shape_ = stRectangle;
  TColor brushColor_ = clWhite;
  TBrushStyle brushStyle_ = bsSolid;
  TColor penColor_ = clBlack;
  int penWidth_ = 1;
};

class TImage : public TControl {
 public:
  explicit TImage(TComponent* owner);
  std::string ClassName() const override { return "TImage"; }

  // Raises EInvalidGraphic's message when the file is not a picture.
  void LoadFromFile(const std::string& fileName);
  void SetPicture(const QImage& image);
  void Clear();
  bool Empty() const { return picture_.isNull(); }
  const QImage& Picture() const { return picture_; }

  bool Stretch = false;
  bool Proportional = false;
  bool Center = false;
  bool Transparent = false;
  // Where the picture is drawn in the control, as those four say.
  QRect DrawRect() const;
  void Invalidate();

 private:
  QImage picture_;
};

// A picture that cannot be read (the framework's EInvalidGraphic).
class EInvalidGraphic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vortaq::ui
