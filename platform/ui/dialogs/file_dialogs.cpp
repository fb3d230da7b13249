// File dialogs over QFileDialog or the test's runner (see file_dialogs.h).
#include "ui/dialogs/file_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QStringList>
#include <filesystem>
#include <system_error>

namespace vortaq::ui {

namespace {

// The dates and sizes of Qt's file list in the program's language: Qt's
// file model writes them in the system's, English under a C locale.
class ArquivosNoIdioma final : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    // In Qt's file model column 1 is the size and column 3 the date modified. Other columns and
    // roles pass through unchanged, and so do a folder's size and the date of a file that no
    // longer exists.
    if (role == Qt::DisplayRole && (index.column() == 1 || index.column() == 3)) {
      const QFileInfo info(QIdentityProxyModel::data(index, QFileSystemModel::FilePathRole).toString());
      // The default locale, which the program can set with QLocale::setDefault.
      const QLocale idioma;
      if (index.column() == 3 && info.exists())
        return idioma.toString(info.lastModified(), QLocale::ShortFormat);
      if (index.column() == 1 && info.isFile()) return idioma.formattedDataSize(info.size());
    }
    return QIdentityProxyModel::data(index, role);
  }
};

}  // namespace

void DialogoNoIdioma(QFileDialog& dialogo) {
  // The proxy model works with Qt's own dialog, not the system's native one, so this option is
  // needed for it.
  dialogo.setOption(QFileDialog::DontUseNativeDialog);
  dialogo.setLocale(QLocale());
  // The dialog is the proxy's parent and deletes it.
  dialogo.setProxyModel(new ArquivosNoIdioma(&dialogo));
}

std::string EscolheArquivo(QWidget* parent, bool salvar, const std::string& titulo,
                           const std::string& inicio, const std::string& filtro) {
  QFileDialog dialogo(parent, QString::fromStdString(titulo), QString::fromStdString(inicio),
                      QString::fromStdString(filtro));
  DialogoNoIdioma(dialogo);
  dialogo.setAcceptMode(salvar ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // AnyFile lets the user type a name that does not exist yet when saving; opening demands an
  // existing file.
  dialogo.setFileMode(salvar ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (dialogo.exec() != QDialog::Accepted || dialogo.selectedFiles().isEmpty()) return {};
  return dialogo.selectedFiles().front().toStdString();
}

TFileDialogRunner& FileDialogRunner() {
  // Returned by reference so that a caller can install a runner. While it is empty, Execute shows
  // the real dialog.
  static TFileDialogRunner runner;
  return runner;
}

std::string QtFilterFromFilter(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    out << parts[i] + " (" + patterns + ")";
  }
  return out.join(";;").toStdString();
}

TOpenDialog::TOpenDialog(db::TComponent* owner, TFileDialogKind kind)
    : TComponent(owner), kind_(kind) {}

bool TOpenDialog::Execute() {
  std::error_code ec;
  // Remembered because choosing a file may change the working directory, on which relative paths
  // elsewhere depend. If it can't be read, cwd is empty and the restore below is skipped.
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  TFileDialogRequest r{kind_, Title, FileName, Filter, InitialDir};
  std::string chosen;
  if (FileDialogRunner()) {
    chosen = FileDialogRunner()(r);
  } else {
    QString dir = QString::fromStdString(InitialDir);
    // A name already set wins over InitialDir as the starting point.
    if (!FileName.empty()) dir = QString::fromStdString(FileName);
    QWidget* parent = QApplication::activeModalWidget();
    if (parent == nullptr) parent = QApplication::activeWindow();
    chosen = EscolheArquivo(parent, kind_ == fdSave, Title, dir.toStdString(),
                            QtFilterFromFilter(Filter));
  }
  if (!cwd.empty()) std::filesystem::current_path(cwd, ec);
  // Cancelling leaves FileName as it was.
  if (chosen.empty()) return false;
  FileName = chosen;
  return true;
}

}  // namespace vortaq::ui
