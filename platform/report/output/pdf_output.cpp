/*
 * Writes the page model to a PDF file through the shared painter, after a trial opening that turns
 * an unusable path into an exception with the system's reason.
 */
#include "report/pdf_output.h"

#include <QFile>
#include <QPdfWriter>

#include "db/classes/exceptions.h"
#include "db/classes/messages.h"
#include "report/page_painter.h"

namespace vortaq::report {

void ExportPdf(const TPageModel& model, const std::string& path) {
  const QString file = QString::fromStdString(path);
  {
    // The writer says nothing about why it failed; open first to know.
    QFile probe(file);
    // Truncate empties an existing file here, before any page is painted.
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      throw db::EFCreateError(db::Fmt(db::msg::kFCreateError, {path, probe.errorString().toStdString()}));
    }
  }
  QPdfWriter writer(file);
  writer.setResolution(300);
  writer.setTitle(QString::fromStdString(model.Title));
  writer.setCreator(QStringLiteral("Ordem de Serviço"));
  PaintDocument(writer, model, path);
}

}  // namespace vortaq::report
