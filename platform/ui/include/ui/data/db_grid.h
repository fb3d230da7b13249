// TDBGrid: the read-only data grid of the program's lists.
//
// It shows the rows of its data source's dataset through a data link whose
// window is the rows that fit: only those records are fetched (the
// dataset's buffer ring), never the whole dataset, so that a list of any
// length opens and scrolls at the cost of one screen. Moving through the
// grid (arrows, pages, Home/End, the scroll bar, a click on a row) moves
// the dataset; the row of the dataset's current record is selected, whole,
// always. Cells show each column's field's display text (display handlers,
// lookup and calculated fields included); a boolean field still on the
// framework's "True;False" shows "Sim" or "Não".
//
// Columns are (field, title, width), in order; with none, the dataset's
// visible fields make them. The user may resize and move columns by their
// titles; SaveLayout / LoadLayout keep them in a ".cnf" file (layouts/),
// where a missing or bad file leaves the columns as they are and, over an
// open dataset, a column of a field the dataset lacks is left out.
//
// OnRowColors lets the window colour a row: it runs for each row drawn,
// with that row's record active in the dataset, and may change the
// background and text colours (the selected row starts with
// SelectedColor / SelectedFontColor, the others with Color and the
// font's colour).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/datasets/data_source.h"
#include "ui/forms/control.h"
#include "ui/layouts/grid_layout.h"

namespace vortaq::ui {

class TDBGrid;

struct TColumn {
  std::string FieldName;
  std::string Title;
  int Width = 64;
  TAlignment Alignment = taLeftJustify;
  // Resolved against the open dataset; nullptr when it has no such field.
  db::TField* Field = nullptr;
};

using TGridRowColorsEvent =
    std::function<void(TDBGrid* sender, bool selected, TColor& background, TColor& fontColor)>;

class TDBGrid : public TControl {
 public:
  explicit TDBGrid(db::TComponent* owner);
  ~TDBGrid() override;
  std::string ClassName() const override { return "TDBGrid"; }

  db::TDataSource* DataSource() const;
  void SetDataSource(db::TDataSource* source);
  db::TDataSet* DataSet() const;

  // Columns.
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  const TColumn& Columns(int index) const { return columns_.at(static_cast<std::size_t>(index)); }
  void AddColumn(const std::string& fieldName, const std::string& title, int width);
  void ClearColumns();
  void SetColumnWidth(int index, int width);
  void SetColumnTitle(int index, const std::string& title);
  void MoveColumn(int from, int to);

  // Layout files.
  TGridLayout Layout() const;
  void ApplyLayout(const TGridLayout& layout);
  void SaveLayout(const std::string& fileName) const;
  // True when the file held a layout (which is then applied).
  bool LoadLayout(const std::string& fileName);

  bool ReadOnly = true;
  TColor SelectedColor = clHighlight;
  TColor SelectedFontColor = clHighlightText;
  TGridRowColorsEvent OnRowColors;

  // What the grid shows: the rows of its window, their cell texts.
  int VisibleRowCount() const;
  int RowCount() const;
  int SelectedRow() const;
  std::string CellText(int row, int column);
  int RowHeight() const;

  bool TakesFocus() const override { return true; }
  bool UsesFocusColors() const override { return true; }
  void SetFont(const TFont& font) override;
  void SetColor(TColor color) override;

  // For the grid's widget and link.
  void LinkActiveChanged();
  void LinkDataChanged();
  void Scroll(int rows);
  void ScrollTo(int recNo);
  void ClickRow(int row);
  void DblClick();
  void Paint(class QPainter& painter, const class QRect& area);
  void SyncHeader();
  void HeaderResized(int logical, int width);
  void HeaderMoved(int fromVisual, int toVisual);

 private:
  class Link;
  class View;
  View* GridView() const;
  void ResolveFields();
  void DefaultColumns();
  void UpdateScrollBar();
  void UpdateBufferCount();

  std::unique_ptr<Link> link_;
  std::vector<TColumn> columns_;
  bool defaultColumns_ = false;
  bool syncing_ = false;
  bool paintErrorShown_ = false;
};

}  // namespace vortaq::ui
