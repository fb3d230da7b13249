// File dialogs over QFileDialog or the test's runner (see file_dialogs.h).
#include "ui/dialogs/file_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>
#include <filesystem>
#include <system_error>

namespace vortaq::ui {

TFileDialogRunner& FileDialogRunner() {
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
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  TFileDialogRequest r{kind_, Title, FileName, Filter, InitialDir};
  std::string chosen;
  if (FileDialogRunner()) {
    chosen = FileDialogRunner()(r);
  } else {
    QString dir = QString::fromStdString(InitialDir);
    if (!FileName.empty()) dir = QString::fromStdString(FileName);
    const QString filter = QString::fromStdString(QtFilterFromFilter(Filter));
    const QString title = QString::fromStdString(Title);
    QWidget* parent = QApplication::activeWindow();
    chosen = (kind_ == fdSave ? QFileDialog::getSaveFileName(parent, title, dir, filter)
                              : QFileDialog::getOpenFileName(parent, title, dir, filter))
                 .toStdString();
  }
  if (!cwd.empty()) std::filesystem::current_path(cwd, ec);
  if (chosen.empty()) return false;
  FileName = chosen;
  return true;
}

}  // namespace vortaq::ui
