// The printable elements of a band: static label, data text, memo, image,
// shape (box or line) and system data (page number, date, date and time,
// the report title). Positions and sizes are in millimetres inside the
// band; the band's code (its "before print" hook, or whoever prepares the
// report) may change any property between band instances, and the change
// holds for the instances that follow.
//
// An element prints nothing while it is disabled or its width is 0 (the
// layouts hide captions and amounts that way); a vertical line is the one
// shape measured by its height alone.
//
// Text elements print one line from the top of their box, placed by their
// alignment inside the box; a text wider than its box runs past it (it is
// never cut), and a text that would run past the printable width is drawn
// in a smaller size of its font that just fits, never clipped.
#pragma once

#include <QDateTime>
#include <QImage>
#include <string>
#include <vector>

#include "report/fonts.h"
#include "report/page_model.h"

namespace vortaq::db {
class TDataSet;
}

namespace vortaq::report {

enum class TAlignment { Left, Right, Center };

// What an element needs to know about the place and moment it prints in.
struct TPrintContext {
  double BandLeft = 0;        // the band's left edge on the sheet (mm)
  double BandTop = 0;         // the band's top edge on the sheet (mm)
  double PrintableWidth = 0;  // the band's width (mm)
  int PageNumber = 1;
  QDateTime PrintedAt;
  std::string ReportTitle;
};

class TReportElement {
 public:
  explicit TReportElement(std::string name) : name_(std::move(name)) {}
  virtual ~TReportElement() = default;
  TReportElement(const TReportElement&) = delete;
  TReportElement& operator=(const TReportElement&) = delete;

  const std::string& Name() const { return name_; }
  void SetBounds(double left, double top, double width, double height);
  virtual bool Shown() const { return Enabled && Width > 0; }
  // Appends what the element draws in this instance to page.
  virtual void Print(const TPrintContext& context, TPage& page) const = 0;

  double Left = 0, Top = 0, Width = 0, Height = 0;
  bool Enabled = true;

 private:
  std::string name_;
};

// A one-line text element; Text() is what it prints.
class TReportTextElement : public TReportElement {
 public:
  using TReportElement::TReportElement;
  void Print(const TPrintContext& context, TPage& page) const override;
  virtual std::string Text(const TPrintContext& context) const = 0;

  TReportFont Font;
  TAlignment Alignment = TAlignment::Left;
};

class TReportLabel : public TReportTextElement {
 public:
  using TReportTextElement::TReportTextElement;
  std::string Text(const TPrintContext&) const override { return Caption; }
  std::string Caption;
};

// The display text of a field of the dataset's current record, so that the
// field's own text rules (display formats, OnGetText) apply.
class TReportDBText : public TReportTextElement {
 public:
  using TReportTextElement::TReportTextElement;
  std::string Text(const TPrintContext&) const override;
  db::TDataSet* DataSet = nullptr;
  std::string DataField;
};

enum class TSysData { PageNumber, Date, DateTime, Time, ReportTitle };

// Text (a caption before the value, may be empty) followed by the datum:
// the page number, the print date "dd/mm/yyyy", date and time
// "dd/mm/yyyy hh:mm:ss", the time "hh:mm:ss", or the report title.
class TReportSysData : public TReportTextElement {
 public:
  using TReportTextElement::TReportTextElement;
  std::string Text(const TPrintContext& context) const override;
  TSysData Data = TSysData::PageNumber;
  std::string Caption;
};

// Lines set by code in a fixed box. With WordWrap each line breaks at
// blanks to the box's width (a word longer than the width breaks where it
// must); lines that do not fit whole in the box's height are not printed.
class TReportMemo : public TReportElement {
 public:
  using TReportElement::TReportElement;
  void Print(const TPrintContext& context, TPage& page) const override;
  // The lines as printed, after wrapping and before the height cut.
  std::vector<std::string> WrappedLines() const;

  std::vector<std::string> Lines;
  TReportFont Font;
  TAlignment Alignment = TAlignment::Left;
  bool WordWrap = true;
};

// A picture in its box: stretched to it, or (by default) as large as fits
// with its proportions kept, centred. An empty picture prints nothing.
class TReportImage : public TReportElement {
 public:
  using TReportElement::TReportElement;
  void Print(const TPrintContext& context, TPage& page) const override;
  // Loads any format Qt reads (BMP, PNG, JPEG...); false leaves it empty.
  bool LoadFromFile(const std::string& path);

  QImage Picture;
  bool Stretch = false;
};

enum class TShapeType { Rectangle, HorizontalLine, VerticalLine };

// A box outline, or a line along the top of the box (horizontal) or its
// left side (vertical).
class TReportShape : public TReportElement {
 public:
  using TReportElement::TReportElement;
  bool Shown() const override;
  void Print(const TPrintContext& context, TPage& page) const override;

  TShapeType Shape = TShapeType::Rectangle;
  double PenWidth = 0.25;  // mm
};

}  // namespace vortaq::report
