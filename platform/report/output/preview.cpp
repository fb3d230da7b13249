// The preview draws the current page at the screen's resolution times the
// zoom, through the same painter as the PDF and printer outputs.
#include "report/preview.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <system_error>

#include "db/classes/exceptions.h"
#include "report/page_painter.h"
#include "report/pdf_output.h"
#include "report/printer_output.h"

namespace vortaq::report {

std::function<void(TReportPreview&)> TReportPreview::Opened;
std::function<std::string(QWidget*, const std::string&)> TReportPreview::SaveDialog;

namespace {

constexpr std::array<double, 5> kZoomSteps = {0.5, 0.75, 1.0, 1.5, 2.0};
constexpr int kFitWidthItem = 5;
constexpr int kWholePageItem = 6;
constexpr int kCanvasMargin = 24;  // pixels around the page

QPushButton* Button(const QString& caption, QWidget* parent, QHBoxLayout* row) {
  auto* b = new QPushButton(caption, parent);
  b->setFocusPolicy(Qt::NoFocus);
  row->addWidget(b);
  return b;
}

}  // namespace

TReportPreview::TReportPreview(TPageModel model, QWidget* parent)
    : QDialog(parent), model_(std::move(model)) {
  setWindowTitle(model_.Title.empty()
                     ? QStringLiteral("Visualização de impressão")
                     : QStringLiteral("Visualização de impressão - ") +
                           QString::fromStdString(model_.Title));
  setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
  PrintAction = [](const TPageModel& m) {
    if (!DefaultPrinterAvailable()) throw db::Exception(kNoPrinterText);
    PrintPages(m);
  };
  AskPdfFileName = [this](const std::string& proposed) {
    if (SaveDialog) return SaveDialog(this, proposed);
    return QFileDialog::getSaveFileName(this, QStringLiteral("Salvar PDF"),
                                        QString::fromStdString(proposed),
                                        QStringLiteral("Arquivos PDF (*.pdf *.PDF)"))
        .toStdString();
  };
  ShowError = [this](const std::string& message) {
    QMessageBox::critical(this, windowTitle(), QString::fromStdString(message));
  };

  auto* bar = new QHBoxLayout;
  FirstButton = Button(QStringLiteral("|<"), this, bar);
  PriorButton = Button(QStringLiteral("<"), this, bar);
  pageLabel_ = new QLabel(this);
  pageLabel_->setMinimumWidth(110);
  pageLabel_->setAlignment(Qt::AlignCenter);
  bar->addWidget(pageLabel_);
  NextButton = Button(QStringLiteral(">"), this, bar);
  LastButton = Button(QStringLiteral(">|"), this, bar);
  ZoomBox = new QComboBox(this);
  ZoomBox->setFocusPolicy(Qt::NoFocus);
  for (double z : kZoomSteps) ZoomBox->addItem(QString::number(z * 100) + QLatin1Char('%'));
  ZoomBox->addItem(QStringLiteral("Largura da página"));
  ZoomBox->addItem(QStringLiteral("Página inteira"));
  bar->addWidget(ZoomBox);
  bar->addStretch(1);
  PrintButton = Button(QStringLiteral("Imprimir"), this, bar);
  SaveButton = Button(QStringLiteral("Salvar PDF"), this, bar);
  CloseButton = Button(QStringLiteral("Fechar"), this, bar);

  scroll_ = new QScrollArea(this);
  scroll_->setAlignment(Qt::AlignCenter);
  scroll_->setBackgroundRole(QPalette::Dark);
  // The window's keys page through the report; the scroll area would take
  // Page Up and Page Down for itself.
  scroll_->setFocusPolicy(Qt::NoFocus);
  canvas_ = new QLabel;
  canvas_->setAlignment(Qt::AlignCenter);
  scroll_->setWidget(canvas_);
  scroll_->setWidgetResizable(true);
  // A fit follows the scroll area's size, which is final only once the
  // window is laid out on screen (not when it is made, nor when the window
  // itself is resized).
  scroll_->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(scroll_, 1);

  connect(FirstButton, &QPushButton::clicked, this, [this] { ShowPage(0); });
  connect(PriorButton, &QPushButton::clicked, this, [this] { ShowPage(page_ - 1); });
  connect(NextButton, &QPushButton::clicked, this, [this] { ShowPage(page_ + 1); });
  connect(LastButton, &QPushButton::clicked, this, [this] { ShowPage(PageCount() - 1); });
  connect(ZoomBox, &QComboBox::activated, this, [this](int index) { ZoomChosen(index); });
  connect(PrintButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { PrintAction(model_); }); });
  connect(SaveButton, &QPushButton::clicked, this, [this] { Guarded([this] { SavePdf(); }); });
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);

  resize(900, 720);
  ZoomBox->setCurrentIndex(kFitWidthItem);
  Render();
}

void TReportPreview::ShowPage(int index) {
  page_ = std::clamp(index, 0, std::max(0, PageCount() - 1));
  Render();
}

void TReportPreview::SetZoom(double factor) {
  fit_ = TFit::None;
  zoom_ = std::clamp(factor, 0.1, 8.0);
  const auto* step = std::find(kZoomSteps.begin(), kZoomSteps.end(), zoom_);
  ZoomBox->setCurrentIndex(step != kZoomSteps.end() ? static_cast<int>(step - kZoomSteps.begin())
                                                    : -1);
  Render();
}

void TReportPreview::SetFit(TFit fit) {
  fit_ = fit;
  if (fit == TFit::Width) ZoomBox->setCurrentIndex(kFitWidthItem);
  if (fit == TFit::WholePage) ZoomBox->setCurrentIndex(kWholePageItem);
  Render();
}

void TReportPreview::ZoomChosen(int index) {
  if (index == kFitWidthItem) {
    SetFit(TFit::Width);
  } else if (index == kWholePageItem) {
    SetFit(TFit::WholePage);
  } else if (index >= 0 && index < static_cast<int>(kZoomSteps.size())) {
    SetZoom(kZoomSteps[static_cast<std::size_t>(index)]);
  }
}

void TReportPreview::Render() {
  const double screenDpi = logicalDpiX();
  const double pageWidth = model_.Paper.Width() / 25.4 * screenDpi;
  const double pageHeight = model_.Paper.Height() / 25.4 * screenDpi;
  // The room without scroll bars, so that a fit does not change with them.
  const int frame = 2 * scroll_->frameWidth();
  const QSize room = scroll_->size() - QSize(frame + kCanvasMargin, frame + kCanvasMargin);
  if (fit_ == TFit::Width) {
    zoom_ = std::max(0.1, (room.width() - scroll_->verticalScrollBar()->sizeHint().width()) /
                              pageWidth);
  } else if (fit_ == TFit::WholePage) {
    zoom_ = std::max(0.1, std::min(room.width() / pageWidth, room.height() / pageHeight));
  }
  image_ = RenderPage(model_, page_, screenDpi * zoom_);
  canvas_->setPixmap(QPixmap::fromImage(image_));
  pageLabel_->setText(QStringLiteral("Página %1 de %2").arg(PageCount() == 0 ? 0 : page_ + 1).arg(PageCount()));
  FirstButton->setEnabled(page_ > 0);
  PriorButton->setEnabled(page_ > 0);
  NextButton->setEnabled(page_ + 1 < PageCount());
  LastButton->setEnabled(page_ + 1 < PageCount());
}

namespace {

// Where a PDF is proposed: the user's documents folder when it is there,
// else the home folder; never the program's working folder, which holds
// its tables and scratch files.
std::filesystem::path PdfFolder() {
  std::error_code error;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && std::filesystem::is_directory(documents.toStdString(), error))
    return documents.toStdString();
  const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
  return home.isEmpty() ? std::filesystem::path("/") : std::filesystem::path(home.toStdString());
}

}  // namespace

void TReportPreview::SavePdf() {
  const std::string proposed =
      (PdfFolder() / ((model_.Title.empty() ? std::string("Relatorio") : model_.Title) + ".pdf"))
          .string();
  std::string path = AskPdfFileName(proposed);
  if (path.empty()) return;
  if (!QString::fromStdString(path).endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
    path += ".pdf";
  }
  ExportPdf(model_, path);
}

void TReportPreview::Guarded(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    if (ShowError) ShowError(e.what());
  }
}

void TReportPreview::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_PageDown:
      ShowPage(page_ + 1);
      return;
    case Qt::Key_PageUp:
      ShowPage(page_ - 1);
      return;
    case Qt::Key_Home:
      ShowPage(0);
      return;
    case Qt::Key_End:
      ShowPage(PageCount() - 1);
      return;
    case Qt::Key_Plus:
      SetZoom(zoom_ * 1.25);
      return;
    case Qt::Key_Minus:
      SetZoom(zoom_ / 1.25);
      return;
    case Qt::Key_Down:
    case Qt::Key_Up: {
      QScrollBar* bar = scroll_->verticalScrollBar();
      bar->setValue(bar->value() + (event->key() == Qt::Key_Down ? 1 : -1) * bar->singleStep() * 3);
      return;
    }
    default:
      QDialog::keyPressEvent(event);
  }
}

bool TReportPreview::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_ && event->type() == QEvent::Resize && fit_ != TFit::None) Render();
  return QDialog::eventFilter(watched, event);
}

namespace {

// The window a preview opened now belongs to, found as Qt's own dialogs
// find theirs: the modal window on top when there is one (any other
// window is blocked while it stands), else the window that asked, else
// the active one.
QWidget* Owner(QWidget* parent) {
  if (QWidget* top = QApplication::activeModalWidget()) return top;
  return parent != nullptr ? parent->window() : QApplication::activeWindow();
}

}  // namespace

void PreviewModal(const TPageModel& model, QWidget* parent) {
  TReportPreview window(model, Owner(parent));
  window.setWindowModality(Qt::ApplicationModal);
  QTimer::singleShot(0, &window, [&window] {
    if (TReportPreview::Opened) TReportPreview::Opened(window);
  });
  window.exec();
}

void Preview(const TPageModel& model, const std::function<void()>& onClosed, QWidget* parent) {
  // Under a modal window other than the one that asked, a preview without
  // modality would take no input at all: it opens modally over that
  // window, which does not run its activation again when a modal window
  // it is under closes.
  QWidget* const top = QApplication::activeModalWidget();
  if (top != nullptr && (parent == nullptr || parent->window() != top)) {
    PreviewModal(model, top);
    return;
  }
  {
    // A child of the window that asked (a modal one among them) takes
    // input beside it.
    TReportPreview window(model, Owner(parent));
    window.setWindowModality(Qt::NonModal);
    QEventLoop loop;
    QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
    window.show();
    QTimer::singleShot(0, &window, [&window] {
      if (TReportPreview::Opened) TReportPreview::Opened(window);
    });
    loop.exec();
  }
  if (onClosed) onClosed();
}

}  // namespace vortaq::report
