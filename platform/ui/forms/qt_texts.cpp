// Qt's texts missing from its Brazilian translation (see qt_texts.h).
#include "ui/forms/qt_texts.h"

#include <cstring>

namespace vortaq::ui {

namespace {

struct Texto {
  const char* contexto;
  const char* ingles;
  const char* portugues;
};

// What the file dialogs the program opens show and Debian's qtbase_pt_BR
// does not translate (Qt 6.4).
constexpr Texto kTextos[] = {
    {"QAbstractFileIconProvider", "Folder", "Pasta"},
    {"QAbstractFileIconProvider", "File Folder", "Pasta"},
    {"QAbstractFileIconProvider", "Drive", "Unidade"},
    {"QAbstractFileIconProvider", "File", "Arquivo"},
    {"QAbstractFileIconProvider", "%1 File", "Arquivo %1"},
    {"QAbstractFileIconProvider", "Shortcut", "Atalho"},
    {"QAbstractFileIconProvider", "Alias", "Atalho"},
    {"QAbstractFileIconProvider", "Unknown", "Desconhecido"},
    {"QFileDialog", "All Files (*.*)", "Todos os arquivos (*.*)"},
};

}  // namespace

QString TextosQt::translate(const char* context, const char* source, const char*, int) const {
  if (context == nullptr || source == nullptr) return {};
  for (const Texto& t : kTextos)
    if (std::strcmp(context, t.contexto) == 0 && std::strcmp(source, t.ingles) == 0)
      return QString::fromUtf8(t.portugues);
  return {};
}

}  // namespace vortaq::ui
