// The preview window: the prepared pages on screen, one at a time, with
// page navigation (buttons, Page Up/Down, Home/End), zoom (a list of
// factors, the page's width, the whole page; + and - keys; it opens at the
// page's width, readable), scrolling (the arrows), "Imprimir"
// (the default printer, no dialog) and "Salvar PDF" (asks for a file name,
// proposing the report's title in the user's documents folder, else the
// home folder; PDF being the only type offered, and adds ".pdf" to a name
// without it).
// Esc or "Fechar" closes it.
//
// Two ways to show it: PreviewModal blocks the program's other windows
// until it closes; Preview leaves them usable, returns when the window
// closes and then calls onClosed, where the window that asked for it runs
// its activation again (a modal preview never does). Either takes its
// owner from the windows open when it opens, as Qt's own dialogs do: the
// modal window on top when there is one, else the window that asked (the
// parent given), else the active window. Under a modal window other than
// the one that asked, Preview shows it modally (and calls no onClosed):
// Qt gives no input to a window beside a modal one, so every preview
// takes input whoever asks for it.
//
// A failure of printing or saving shows an error box and leaves the window
// usable. Without a printer on the computer, "Imprimir" says so in
// Portuguese and points at "Salvar PDF": a report opens here when there is
// no printer to send it to.
#pragma once

#include <QDialog>
#include <QImage>
#include <functional>
#include <string>

#include "report/page_model.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace vortaq::report {

class TReportPreview : public QDialog {
 public:
  explicit TReportPreview(TPageModel model, QWidget* parent = nullptr);

  const TPageModel& Model() const { return model_; }
  int PageCount() const { return static_cast<int>(model_.Pages.size()); }
  int PageIndex() const { return page_; }  // 0-based
  void ShowPage(int index);                // clamped to the pages

  // Zoom: a factor of the page's size at the screen's resolution (1.0 is
  // 100%), or a fit that follows the window's size.
  enum class TFit { None, Width, WholePage };
  double Zoom() const { return zoom_; }
  TFit Fit() const { return fit_; }
  void SetZoom(double factor);
  void SetFit(TFit fit);
  // The current page as drawn in the window.
  const QImage& PageImage() const { return image_; }
  const QLabel* PageLabel() const { return pageLabel_; }

  // The buttons' actions, replaceable (tests, or a caller with its own).
  std::function<void(const TPageModel&)> PrintAction;
  // The PDF file name for a proposed one (a full path); empty cancels.
  std::function<std::string(const std::string& proposed)> AskPdfFileName;
  std::function<void(const std::string& message)> ShowError;

  QPushButton* FirstButton = nullptr;
  QPushButton* PriorButton = nullptr;
  QPushButton* NextButton = nullptr;
  QPushButton* LastButton = nullptr;
  QPushButton* PrintButton = nullptr;
  QPushButton* SaveButton = nullptr;
  QPushButton* CloseButton = nullptr;
  QComboBox* ZoomBox = nullptr;

  // Called with every window PreviewModal and Preview open, once it is up
  // (tests drive the window from here).
  static std::function<void(TReportPreview&)> Opened;
  // The save dialog "Salvar PDF" opens over the preview for a proposed
  // name (the program gives its own, in its language); empty: Qt's.
  static std::function<std::string(QWidget* parent, const std::string& proposed)> SaveDialog;

  // What "Imprimir" says on a computer without a printer.
  static constexpr const char* kNoPrinterText =
      "Não há impressora neste computador: use \"Salvar PDF\" para guardar o relatório.";

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Guarded(const std::function<void()>& action);
  void Render();
  void ZoomChosen(int index);
  void SavePdf();

  TPageModel model_;
  int page_ = 0;
  double zoom_ = 1.0;
  TFit fit_ = TFit::Width;
  QImage image_;
  QScrollArea* scroll_ = nullptr;
  QLabel* canvas_ = nullptr;
  QLabel* pageLabel_ = nullptr;
};

// Shows model in a modal preview and returns when it closes.
void PreviewModal(const TPageModel& model, QWidget* parent = nullptr);
// Shows model in a preview that leaves the other windows usable; returns
// when it closes, after calling onClosed (when assigned).
void Preview(const TPageModel& model, const std::function<void()>& onClosed,
             QWidget* parent = nullptr);

}  // namespace vortaq::report
