// TDBGrid: a scroll area that draws the rows of its data link's window,
// with a header for the column titles (see db_grid.h).
#include "ui/data/db_grid.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <algorithm>

#include "db/fields/numeric_fields.h"
#include "ui/forms/application.h"

namespace vortaq::ui {

namespace db_grid {

// The framework's own display values are English; a field given its own
// keeps them.
std::string TextoDaCelula(const db::TField& f) {
  const auto* logico = dynamic_cast<const db::TBooleanField*>(&f);
  // Only a non-null boolean field that has no OnGetText handler and still has the default pair
  // "True;False" is translated; the rest show their own DisplayText().
  if (logico == nullptr || f.OnGetText || f.IsNull() || logico->DisplayValues() != "True;False") {
    return f.DisplayText();
  }
  return logico->AsBoolean() ? "Sim" : "Não";
}

}  // namespace db_grid

// Passes the data link's notices on to the grid. Active and layout changes rebuild the columns;
// data, scroll and record changes only refresh the scroll bar and repaint.
class TDBGrid::Link : public db::TDataLink {
 public:
  explicit Link(TDBGrid* grid) : grid_(grid) {}

 protected:
  void ActiveChanged() override { grid_->LinkActiveChanged(); }
  void LayoutChanged() override { grid_->LinkActiveChanged(); }
  void DataSetChanged() override { grid_->LinkDataChanged(); }
  void DataSetScrolled(int) override { grid_->LinkDataChanged(); }
  void RecordChanged(db::TField*) override { grid_->LinkDataChanged(); }

 private:
  TDBGrid* grid_;
};

// The Qt side of the grid: it holds the header and the scroll bars and turns input into calls on
// grid_, which draws the rows through Paint(). The horizontal bar scrolls by pixels. The vertical
// bar moves the active record instead, so rows are drawn from the top of the viewport.
class TDBGrid::View : public QAbstractScrollArea {
 public:
  // Runs from TDBGrid's base initialiser, before the grid's own members exist, so grid_ may be
  // stored here but not used.
  explicit View(TDBGrid* grid) : grid_(grid) {
    setFocusPolicy(Qt::StrongFocus);
    // The model never gets rows; it only supplies the header with titles.
    model = new QStandardItemModel(0, 0, this);
    header = new QHeaderView(Qt::Horizontal, this);
    header->setModel(model);
    header->setSectionsMovable(true);
    // Stretching would override the last column's own Width.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setFocusPolicy(Qt::NoFocus);
    QObject::connect(header, &QHeaderView::sectionResized, this,
                     [this](int logical, int, int size) { grid_->HeaderResized(logical, size); });
    // The signal gives the logical index first, then the old and new visual positions; only the
    // positions are needed.
    QObject::connect(header, &QHeaderView::sectionMoved, this,
                     [this](int, int from, int to) { grid_->HeaderMoved(from, to); });
    QObject::connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
      // The header does not follow the scroll bar by itself. Paint() takes the cell positions from
      // the header, so this offset moves the cells as well.
      header->setOffset(v);
      viewport()->update();
    });
    // actionTriggered tells line, page and drag moves apart, which valueChanged would not.
    QObject::connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
                     [this](int action) { ScrollAction(action); });
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    LayOutHeader();
  }

  void LayOutHeader() {
    const int h = header->sizeHint().height();
    setViewportMargins(0, h, 0, 0);
    // Read after the margins are set: the viewport has then moved down by h, and the header fills
    // the strip above it.
    const QRect vg = viewport()->geometry();
    header->setGeometry(vg.left(), vg.top() - h, vg.width(), h);
    const int length = header->length();
    // Columns 900 pixels wide in a viewport of 600 give a range of 0 to 300.
    horizontalScrollBar()->setRange(0, std::max(0, length - vg.width()));
    horizontalScrollBar()->setPageStep(std::max(1, vg.width()));
  }

  QStandardItemModel* model;
  QHeaderView* header;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(viewport());
    grid_->Paint(p, event->rect());
  }
  void resizeEvent(QResizeEvent* event) override {
    QAbstractScrollArea::resizeEvent(event);
    LayOutHeader();
    // A new height changes how many rows fit, and so how many records the link must hold.
    grid_->UpdateBufferCount();
  }
  void keyPressEvent(QKeyEvent* event) override {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
      case Qt::Key_Up:
        grid_->Scroll(-1);
        break;
      case Qt::Key_Down:
        grid_->Scroll(1);
        break;
      case Qt::Key_PageUp:
        grid_->Scroll(-grid_->VisibleRowCount());
        break;
      case Qt::Key_PageDown:
        grid_->Scroll(grid_->VisibleRowCount());
        break;
      case Qt::Key_Home:
        if (db::TDataSet* d = grid_->DataSet(); d != nullptr && d->Active()) d->First();
        break;
      case Qt::Key_End:
        if (db::TDataSet* d = grid_->DataSet(); d != nullptr && d->Active()) d->Last();
        break;
      case Qt::Key_Left:
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (ctrl ? 200 : 20));
        break;
      case Qt::Key_Right:
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + (ctrl ? 200 : 20));
        break;
      default:
        // Keys the grid has no use for are left to the parent widget.
        event->ignore();
        return;
    }
    event->accept();
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    // With rows 20 pixels high, a click at y 45 is row 2. It may lie below the last record;
    // ClickRow() checks that.
    grid_->ClickRow(static_cast<int>(event->position().y()) / grid_->RowHeight());
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) grid_->DblClick();
  }
  void wheelEvent(QWheelEvent* event) override {
    // A usual wheel notch reports 120, which makes 3 rows. Turning away from the user is positive
    // and moves towards the first record, hence the minus below.
    const int steps = event->angleDelta().y() / 40;
    if (steps != 0) grid_->Scroll(-steps);
    event->accept();
  }
  void scrollContentsBy(int, int) override { viewport()->update(); }

 private:
  void ScrollAction(int action) {
    QScrollBar* bar = verticalScrollBar();
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd:
        grid_->Scroll(1);
        break;
      case QAbstractSlider::SliderSingleStepSub:
        grid_->Scroll(-1);
        break;
      case QAbstractSlider::SliderPageStepAdd:
        grid_->Scroll(grid_->VisibleRowCount());
        break;
      case QAbstractSlider::SliderPageStepSub:
        grid_->Scroll(-grid_->VisibleRowCount());
        break;
      case QAbstractSlider::SliderToMinimum:
        grid_->ScrollTo(1);
        break;
      case QAbstractSlider::SliderToMaximum:
        // A negative number stands for the last record, so the record count need not be known.
        grid_->ScrollTo(-1);
        break;
      case QAbstractSlider::SliderMove:
        // The slider counts from 0, records from 1.
        grid_->ScrollTo(bar->sliderPosition() + 1);
        break;
      default:
        break;
    }
    // Qt has already moved the slider when it emits the action and takes that position as the
    // value afterwards. Setting the bar again here makes it end at the record actually reached.
    grid_->UpdateScrollBar();
  }

  TDBGrid* grid_;
};

TDBGrid::TDBGrid(db::TComponent* owner)
    : TControl(owner, new View(this)), link_(std::make_unique<Link>(this)) {
  SetColor(clWindow);
  link_->SetReadOnly(true);
}

TDBGrid::~TDBGrid() {
  // Detached while the view still exists, because the link's notices reach into it.
  link_->SetDataSource(nullptr);
}

TDBGrid::View* TDBGrid::GridView() const {
  return static_cast<View*>(Widget());
}

db::TDataSource* TDBGrid::DataSource() const {
  return link_->DataSource();
}

void TDBGrid::SetDataSource(db::TDataSource* source) {
  link_->SetDataSource(source);
  // Called directly so that columns, buffer and scroll bar fit the new source even if the link
  // reports no change.
  LinkActiveChanged();
}

db::TDataSet* TDBGrid::DataSet() const {
  return link_->DataSet();
}

// ---- columns

void TDBGrid::AddColumn(const std::string& fieldName, const std::string& title, int width) {
  // The first column added by hand replaces the automatic ones instead of joining them.
  if (defaultColumns_) {
    columns_.clear();
    defaultColumns_ = false;
  }
  TColumn c;
  c.FieldName = fieldName;
  c.Title = title;
  c.Width = std::max(0, width);
  columns_.push_back(c);
  ResolveFields();
  SyncHeader();
}

void TDBGrid::ClearColumns() {
  columns_.clear();
  // The grid stays empty only until the link next reports an active or layout change: with no
  // columns and an open data set, LinkActiveChanged() builds the defaults again.
  defaultColumns_ = false;
  SyncHeader();
}

void TDBGrid::SetColumnWidth(int index, int width) {
  // at() throws std::out_of_range for a bad index, whereas MoveColumn() ignores one.
  columns_.at(static_cast<std::size_t>(index)).Width = std::max(0, width);
  SyncHeader();
}

void TDBGrid::SetColumnTitle(int index, const std::string& title) {
  columns_.at(static_cast<std::size_t>(index)).Title = title;
  SyncHeader();
}

void TDBGrid::MoveColumn(int from, int to) {
  const int n = ColumnCount();
  if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
  TColumn c = columns_[static_cast<std::size_t>(from)];
  columns_.erase(columns_.begin() + from);
  // to is the position after the removal: moving 0 to 2 in A B C D leaves B C D, then gives B C A
  // D. The header counts its moves the same way.
  columns_.insert(columns_.begin() + to, c);
  // Once rearranged, the columns count as chosen, so closing the data set no longer drops them.
  defaultColumns_ = false;
  SyncHeader();
}

void TDBGrid::ResolveFields() {
  db::TDataSet* d = DataSet();
  const bool open = d != nullptr && d->Active();
  for (TColumn& c : columns_) {
    // Field pointers belong to the data set and are dropped while it is closed; the columns
    // themselves stay.
    c.Field = open ? d->FindField(c.FieldName) : nullptr;
    // A left-justified field leaves the column's own alignment as it is.
    if (c.Field != nullptr && c.Field->Alignment() != db::taLeftJustify) {
      c.Alignment = c.Field->Alignment() == db::taRightJustify ? taRightJustify : taCenter;
    }
  }
}

void TDBGrid::DefaultColumns() {
  columns_.clear();
  db::TDataSet* d = DataSet();
  if (d == nullptr || !d->Active()) return;
  const QFontMetrics fm(GridView()->font());
  for (int i = 0; i < d->Fields().Count(); ++i) {
    db::TField* f = d->Fields()[i];
    if (!f->Visible) continue;
    TColumn c;
    c.FieldName = f->FieldName();
    c.Title = f->DisplayLabel();
    const int chars = std::max(f->DisplayWidth(), static_cast<int>(c.Title.size()));
    // The wider of field and title counts, up to 64 characters. With 7 pixels a character, 11
    // characters give 11 * 7 + 4 = 81; the 4 are the 2 pixels Paint() leaves free on each side.
    c.Width = std::min(chars, 64) * fm.averageCharWidth() + 4;
    columns_.push_back(c);
  }
  defaultColumns_ = true;
}

void TDBGrid::SyncHeader() {
  View* v = GridView();
  // The calls below raise the header's own moved and resized signals; syncing_ keeps them from
  // being taken for the user's and written back into columns_.
  syncing_ = true;
  const int n = ColumnCount();
  v->model->setColumnCount(n);
  for (int i = 0; i < n; ++i) {
    // Our list is kept in the order shown: the header's order is reset.
    const int visual = v->header->visualIndex(i);
    if (visual != i) v->header->moveSection(visual, i);
    v->model->setHeaderData(i, Qt::Horizontal,
                            QString::fromStdString(columns_[static_cast<std::size_t>(i)].Title));
    v->header->resizeSection(i, columns_[static_cast<std::size_t>(i)].Width);
  }
  syncing_ = false;
  // Changed widths change the header's length, and with it the horizontal range.
  v->LayOutHeader();
  v->viewport()->update();
}

void TDBGrid::HeaderResized(int logical, int width) {
  if (syncing_ || logical < 0 || logical >= ColumnCount()) return;
  // The logical index can serve as the column index because SyncHeader() keeps logical and visual
  // order the same.
  columns_[static_cast<std::size_t>(logical)].Width = width;
  GridView()->LayOutHeader();
  GridView()->viewport()->update();
}

void TDBGrid::HeaderMoved(int fromVisual, int toVisual) {
  if (syncing_) return;
  // The user's drag is taken over into columns_. SyncHeader() then undoes it in the header and
  // sets titles and widths anew, so the order is held in columns_ alone.
  MoveColumn(fromVisual, toVisual);
}

// ---- layouts

TGridLayout TDBGrid::Layout() const {
  TGridLayout layout;
  for (const TColumn& c : columns_) layout.push_back({c.FieldName, c.Title, c.Width});
  return layout;
}

void TDBGrid::ApplyLayout(const TGridLayout& layout) {
  db::TDataSet* d = DataSet();
  const bool open = d != nullptr && d->Active();
  std::vector<TColumn> columns;
  for (const TGridColumnLayout& l : layout) {
    // While the data set is closed the names cannot be checked, so every column of the layout is
    // kept.
    if (open && d->FindField(l.FieldName) == nullptr) continue;
    TColumn c;
    c.FieldName = l.FieldName;
    c.Title = l.Title;
    c.Width = l.Width;
    columns.push_back(c);
  }
  if (columns.empty()) return;  // nothing usable: keep the columns as they are
  columns_ = std::move(columns);
  defaultColumns_ = false;
  ResolveFields();
  SyncHeader();
}

void TDBGrid::SaveLayout(const std::string& fileName) const {
  SaveGridLayout(fileName, Layout());
}

bool TDBGrid::LoadLayout(const std::string& fileName) {
  const auto layout = LoadGridLayout(fileName);
  if (!layout) return false;
  ApplyLayout(*layout);
  // True means that a layout was loaded, even if ApplyLayout() found no usable column in it.
  return true;
}

// ---- the link

void TDBGrid::LinkActiveChanged() {
  if (link_->Active()) {
    // Columns set by hand survive closing and reopening; automatic ones are built anew, since the
    // fields may differ.
    if (columns_.empty() || defaultColumns_) DefaultColumns();
  } else if (defaultColumns_) {
    // defaultColumns_ stays true, so the next opening builds them again.
    columns_.clear();
  }
  ResolveFields();
  SyncHeader();
  UpdateBufferCount();
  UpdateScrollBar();
}

void TDBGrid::LinkDataChanged() {
  // Changed data may paint without failing, so a new error may be shown again.
  paintErrorShown_ = false;
  UpdateScrollBar();
  GridView()->viewport()->update();
}

int TDBGrid::RowHeight() const {
  return QFontMetrics(GridView()->font()).height() + 4;
}

int TDBGrid::VisibleRowCount() const {
  // A row cut off at the bottom does not count: 310 pixels at 20 a row give 15. The minimum of 1
  // keeps Page Up and Page Down moving in a very low grid.
  return std::max(1, GridView()->viewport()->height() / RowHeight());
}

void TDBGrid::UpdateBufferCount() {
  // The link's window holds as many records as fit on screen; rows in this class are indexes into
  // that window, not record numbers.
  if (link_->DataSource() != nullptr) link_->SetBufferCount(VisibleRowCount());
}

int TDBGrid::RowCount() const {
  return link_->Active() ? link_->RecordCount() : 0;
}

int TDBGrid::SelectedRow() const {
  return link_->Active() ? link_->ActiveRecord() : -1;
}

void TDBGrid::UpdateScrollBar() {
  QScrollBar* bar = GridView()->verticalScrollBar();
  // Setting the bar from the data must not set off slots as though the user had scrolled.
  const QSignalBlocker block(bar);
  db::TDataSet* d = DataSet();
  if (!link_->Active() || d == nullptr || d->IsEmpty()) {
    bar->setRange(0, 0);
    return;
  }
  const int count = d->IsSequenced() ? d->RecordCount() : -1;
  const int recNo = d->RecNo();
  // With 500 records and record 120 active the range is 0 to 499 and the value 119. A data set
  // that is not sequenced has count -1 and goes to the other branch.
  if (count > 0 && recNo > 0) {
    bar->setRange(0, count - 1);
    bar->setPageStep(VisibleRowCount());
    bar->setValue(recNo - 1);
    bar->setSliderPosition(recNo - 1);
  } else {
    // Position unknown: top, middle or bottom.
    bar->setRange(0, 4);
    bar->setPageStep(1);
    const int at = d->Bof() ? 0 : (d->Eof() ? 4 : 2);
    bar->setValue(at);
    bar->setSliderPosition(at);
  }
}

void TDBGrid::Scroll(int rows) {
  db::TDataSet* d = DataSet();
  if (!link_->Active() || d == nullptr || rows == 0) return;
  // Moves the active record, not just the view; the link's notices then bring the scroll bar and
  // the rows up to date.
  Application().Guard([&] { d->MoveBy(rows); });
}

void TDBGrid::ScrollTo(int recNo) {
  db::TDataSet* d = DataSet();
  if (!link_->Active() || d == nullptr) return;
  Application().Guard([&] {
    if (recNo == 1) {
      d->First();
    } else if (recNo < 0) {
      d->Last();
    } else if (d->IsSequenced()) {
      d->SetRecNo(recNo);
    }
  });
}

void TDBGrid::ClickRow(int row) {
  if (link_->Active() && row >= 0 && row < link_->RecordCount()) {
    // Both are rows of the window: with row 3 active, a click on row 5 moves by 2.
    const int distance = row - link_->ActiveRecord();
    if (distance != 0) Application().Guard([&] { link_->MoveBy(distance); });
  }
  // Fired after the move, so a handler finds the clicked record active. It also fires for a click
  // below the last row.
  Fire(OnClick);
}

void TDBGrid::DblClick() {
  Fire(OnDblClick);
}

std::string TDBGrid::CellText(int row, int column) {
  if (!link_->Active() || row < 0 || row >= link_->RecordCount() || column < 0 ||
      column >= ColumnCount()) {
    return {};
  }
  db::TField* f = columns_[static_cast<std::size_t>(column)].Field;
  if (f == nullptr) return {};
  const int active = link_->ActiveRecord();
  // The field gives the value of the link's active record, so the link is pointed at the wanted
  // row for the reading. It has to be set back on both ways out, or the grid would take another
  // row for the current one.
  link_->SetActiveRecord(row);
  std::string text;
  try {
    text = db_grid::TextoDaCelula(*f);
  } catch (...) {
    link_->SetActiveRecord(active);
    throw;
  }
  link_->SetActiveRecord(active);
  return text;
}

void TDBGrid::SetFont(const TFont& font) {
  TControl::SetFont(font);
  // Paint() draws with the viewport's font while RowHeight() measures the view's; the two must
  // agree.
  GridView()->viewport()->setFont(GridView()->font());
  // Another font height changes the number of rows that fit.
  UpdateBufferCount();
}

void TDBGrid::SetColor(TColor color) {
  TControl::SetColor(color);
  if (Widget() != nullptr) GridView()->viewport()->update();
}

void TDBGrid::Paint(QPainter& p, const QRect& area) {
  p.fillRect(area, ToQColor(Color()));
  if (!link_->Active()) return;
  View* v = GridView();
  const int rowHeight = RowHeight();
  const int rows = link_->RecordCount();
  // Remembered before the loop, which moves the link's active record from row to row. It marks the
  // selected row and is restored at the end.
  const int active = link_->ActiveRecord();
  const QColor lines(212, 208, 200);
  bool failed = false;
  for (int r = 0; r < rows && !failed; ++r) {
    const int y = r * rowHeight;
    if (y > area.bottom()) break;
    // Rows wholly above the area to repaint are skipped, and the loop stops at the first one below
    // it.
    if (y + rowHeight < area.top()) continue;
    link_->SetActiveRecord(r);
    const bool selected = r == active;
    TColor background = selected ? SelectedColor : Color();
    TColor fontColor = selected ? SelectedFontColor : Font().Color;
    try {
      // The handler runs before anything of the row is drawn and may replace both colours, for the
      // selected row too.
      if (OnRowColors) OnRowColors(this, selected, background, fontColor);
      p.fillRect(QRect(0, y, v->viewport()->width(), rowHeight), ToQColor(background));
      p.setPen(ToQColor(fontColor));
      for (int c = 0; c < ColumnCount(); ++c) {
        const TColumn& col = columns_[static_cast<std::size_t>(c)];
        // The header's position includes its scroll offset, which keeps cells and titles aligned.
        const int x = v->header->sectionViewportPosition(c);
        const int w = v->header->sectionSize(c);
        if (w <= 0 || x > area.right() || x + w < area.left()) continue;
        const QRect cell(x + 2, y, w - 4, rowHeight);
        const Qt::Alignment align =
            Qt::AlignVCenter |
            (col.Alignment == taRightJustify
                 ? Qt::AlignRight
                 : (col.Alignment == taCenter ? Qt::AlignHCenter : Qt::AlignLeft));
        if (col.Field != nullptr) {
          p.drawText(cell, static_cast<int>(align),
                     QString::fromStdString(db_grid::TextoDaCelula(*col.Field)));
        }
        p.setPen(lines);
        p.drawLine(x + w - 1, y, x + w - 1, y + rowHeight - 1);
        // The grid line changed the pen; the next cell's text needs the font colour again.
        p.setPen(ToQColor(fontColor));
      }
      p.setPen(lines);
      p.drawLine(0, y + rowHeight - 1, v->viewport()->width(), y + rowHeight - 1);
    } catch (...) {
      // Shown once, after the paint (a box inside a paint would nest a loop
      // there); painting again would only repeat it until the data change.
      failed = true;
      if (!paintErrorShown_) {
        paintErrorShown_ = true;
        // The exception_ptr keeps the exception alive until the queued call runs, after this catch
        // block has ended. With v as the context, the call is dropped if the view is destroyed
        // first.
        std::exception_ptr error = std::current_exception();
        QMetaObject::invokeMethod(
            v, [error] { Application().HandleException(error); }, Qt::QueuedConnection);
      }
    }
  }
  // Reached after a failed row as well, because the loop catches the exception instead of letting
  // it leave the method.
  link_->SetActiveRecord(active);
}

}  // namespace vortaq::ui
