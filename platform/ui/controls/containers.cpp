// Panel, group box, page control and tab sheets (see containers.h).
#include "ui/controls/containers.h"

#include <QFrame>
#include <QGroupBox>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>

#include "ui/forms/application.h"

namespace vortaq::ui {

namespace {

// A frame that draws its caption in the middle, as a panel does.
class PanelWidget : public QFrame {
 public:
  // TPanel::SetCaption writes this field directly, so each write must be followed by update() to
  // become visible.
  QString caption;

 protected:
  void paintEvent(QPaintEvent* event) override {
    // The frame is drawn first so that the caption lies on top of it. An empty caption leaves just
    // the frame.
    QFrame::paintEvent(event);
    if (caption.isEmpty()) return;
    QPainter p(this);
    p.drawText(rect(), Qt::AlignCenter, caption);
  }
};

}  // namespace

// ---- TPanel

TPanel::TPanel(TComponent* owner) : TWinControl(owner, new PanelWidget) {
  SetColor(clBtnFace);
  SetBevelOuter(bvRaised);
}

void TPanel::SetCaption(const std::string& caption) {
  // caption_ keeps the text as given, while the painted copy goes through StripAccelerator.
  caption_ = caption;
  // The cast holds because the constructor installs a PanelWidget as the control's widget.
  static_cast<PanelWidget*>(Widget())->caption = QString::fromStdString(StripAccelerator(caption));
  Widget()->update();
}

// Maps the bevel onto a Qt frame style. bvSpace is drawn like bvNone, with no frame at all.
void TPanel::SetBevelOuter(TBevelCut bevel) {
  auto* f = static_cast<QFrame*>(Widget());
  switch (bevel) {
    case bvNone:
    case bvSpace:
      f->setFrameStyle(QFrame::NoFrame);
      break;
    case bvLowered:
      f->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      break;
    case bvRaised:
      f->setFrameStyle(QFrame::Panel | QFrame::Raised);
      break;
  }
}

// ---- TGroupBox

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner, new QGroupBox) {}

void TGroupBox::SetCaption(const std::string& caption) {
  // The text is passed on unstripped, so QGroupBox itself treats an ampersand as a mnemonic mark.
  static_cast<QGroupBox*>(Widget())->setTitle(QString::fromStdString(caption));
}

// ---- TTabSheet

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner, new QWidget) {}

TTabSheet::~TTabSheet() {
  // Takes the sheet out of pages_ before it dies, so the page control keeps no dangling pointer.
  if (pageControl_ != nullptr) pageControl_->RemovePage(this);
}

void TTabSheet::SetPageControl(TPageControl* pageControl) {
  // Setting the same page control again changes nothing, which keeps the tab's position and avoids
  // a second entry in pages_.
  if (pageControl_ == pageControl) return;
  // The old control must let go first, as RemovePage leaves pageControl_ alone and relies on the
  // line below to overwrite it. Passing null just detaches the sheet.
  if (pageControl_ != nullptr) pageControl_->RemovePage(this);
  pageControl_ = pageControl;
  if (pageControl != nullptr) pageControl->AddPage(this);
}

void TTabSheet::SetCaption(const std::string& caption) {
  // The caption is stored even without a page control, since AddPage reads it when it creates the
  // tab.
  caption_ = caption;
  if (pageControl_ != nullptr) {
    const int i = pageControl_->Tabs()->indexOf(Widget());
    if (i >= 0) pageControl_->Tabs()->setTabText(i, QString::fromStdString(caption));
  }
}

void TTabSheet::SetTabVisible(bool visible) {
  // Remembered for AddPage in the same way. A hidden sheet stays in pages_ and keeps its index.
  tabVisible_ = visible;
  if (pageControl_ != nullptr) {
    const int i = pageControl_->Tabs()->indexOf(Widget());
    if (i >= 0) pageControl_->Tabs()->setTabVisible(i, visible);
  }
}

// Position in pages_, counting hidden sheets: with three sheets and the second hidden, the third
// still returns 2. A sheet without a page control returns -1.
int TTabSheet::PageIndex() const {
  if (pageControl_ == nullptr) return -1;
  const auto& pages = pageControl_->pages_;
  const auto it = std::find(pages.begin(), pages.end(), this);
  return it == pages.end() ? -1 : static_cast<int>(it - pages.begin());
}

// ---- TPageControl

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner, new QTabWidget) {
  // Qt emits currentChanged for changes made by code too, so switching_ masks those made in
  // AddPage, RemovePage and SetActivePage.
  QObject::connect(Tabs(), &QTabWidget::currentChanged, Tabs(), [this](int) {
    if (!switching_) Fire(OnChange);
  });
}

TPageControl::~TPageControl() {
  // Clears the back pointers so that sheets outliving this control don't call RemovePage on it
  // from their destructors.
  for (TTabSheet* p : pages_) p->pageControl_ = nullptr;
}

QTabWidget* TPageControl::Tabs() const {
  return static_cast<QTabWidget*>(Widget());
}

void TPageControl::AddPage(TTabSheet* page) {
  pages_.push_back(page);
  // The first tab added becomes current at once, and this must not reach OnChange.
  switching_ = true;
  Tabs()->addTab(page->Widget(), QString::fromStdString(page->Caption()));
  // Visibility belongs to an existing tab, so it can be applied only after addTab.
  Tabs()->setTabVisible(Tabs()->indexOf(page->Widget()), page->TabVisible());
  switching_ = false;
}

void TPageControl::RemovePage(TTabSheet* page) {
  pages_.erase(std::remove(pages_.begin(), pages_.end(), page), pages_.end());
  if (page->Widget() != nullptr) {
    const int i = Tabs()->indexOf(page->Widget());
    switching_ = true;
    // removeTab detaches the widget without deleting it, so the sheet can move to another page
    // control.
    if (i >= 0) Tabs()->removeTab(i);
    switching_ = false;
  }
}

TTabSheet* TPageControl::Pages(int index) const {
  return index >= 0 && index < PageCount() ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

// Finds the sheet by comparing widgets, because the tab widget knows nothing of TTabSheet.
TTabSheet* TPageControl::ActivePage() const {
  QWidget* w = Tabs()->currentWidget();
  for (TTabSheet* p : pages_) {
    if (p->Widget() == w) return p;
  }
  return nullptr;
}

void TPageControl::SetActivePage(TTabSheet* page) {
  // Null and sheets of another page control are ignored, leaving the current page as it is.
  if (page == nullptr || page->PageControl() != this) return;
  switching_ = true;
  Tabs()->setCurrentWidget(page->Widget());
  switching_ = false;
}

int TPageControl::ActivePageIndex() const {
  const TTabSheet* p = ActivePage();
  return p == nullptr ? -1 : p->PageIndex();
}

void TPageControl::SetActivePageIndex(int index) {
  // Pages returns null for an index out of range, so -1 or a too large value changes nothing.
  SetActivePage(Pages(index));
}

}  // namespace vortaq::ui
