// The filter of Qt's notes (see avisos_qt.h).
#include "program/start/avisos_qt.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>

namespace vortaq::shell {

namespace {

QtMessageHandler anterior = nullptr;

void filtra(QtMsgType tipo, const QMessageLogContext& contexto, const QString& texto) {
  if (tipo == QtWarningMsg &&
      texto.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set")))
    return;
  if (anterior != nullptr) {
    anterior(tipo, contexto, texto);
  } else {
    // Qt's default, as it would write it.
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(tipo, contexto, texto)));
  }
}

}  // namespace

void filtra_avisos_qt() {
  static const bool instalado = [] {
    anterior = qInstallMessageHandler(filtra);
    return true;
  }();
  (void)instalado;
}

}  // namespace vortaq::shell
