// File dialogs: open, save and picture-open, with the framework's filter
// form ("Arquivos XML|*.XML|Todos|*.*"), title, file name and initial
// folder. Execute runs the dialog through the application's dialog runner
// (the real QFileDialog, or a scripted one in tests) and sets FileName;
// the working directory is the same after it as before. Settings stay as
// the last user left them, as the shared dialogs of the program expect.
#pragma once

#include <functional>
#include <string>

#include "db/classes/component.h"

class QFileDialog;
class QWidget;

namespace vortaq::ui {

enum TFileDialogKind { fdOpen, fdSave, fdOpenPicture };

struct TFileDialogRequest {
  TFileDialogKind kind = fdOpen;
  std::string title;
  std::string fileName;
  std::string filter;  // the framework's form
  std::string initialDir;
};

// Returns the chosen file name, or "" when none was chosen.
using TFileDialogRunner = std::function<std::string(const TFileDialogRequest& request)>;

// The runner every dialog uses; empty: the real dialog. Tests set it.
TFileDialogRunner& FileDialogRunner();

// Qt's own file dialog (never the desktop's) in the program's language:
// its texts, and the dates and sizes of its list, which Qt would write in
// the system's language.
void DialogoNoIdioma(QFileDialog& dialogo);
// A file chosen in such a dialog over parent (saving or opening; inicio a
// folder or a file name; filtro in Qt's form); "" when none was.
std::string EscolheArquivo(QWidget* parent, bool salvar, const std::string& titulo,
                           const std::string& inicio, const std::string& filtro);

// "Arquivos CSV|*.CSV" as Qt writes filters ("Arquivos CSV (*.CSV)").
std::string QtFilterFromFilter(const std::string& filter);

class TOpenDialog : public db::TComponent {
 public:
  explicit TOpenDialog(db::TComponent* owner, TFileDialogKind kind = fdOpen);
  std::string ClassName() const override { return "TOpenDialog"; }

  std::string Title;
  std::string FileName;
  std::string Filter;
  std::string InitialDir;

  // True when a file was chosen (then in FileName).
  bool Execute();

 private:
  TFileDialogKind kind_;
};

class TSaveDialog : public TOpenDialog {
 public:
  explicit TSaveDialog(db::TComponent* owner) : TOpenDialog(owner, fdSave) {}
  std::string ClassName() const override { return "TSaveDialog"; }
};

class TOpenPictureDialog : public TOpenDialog {
 public:
  explicit TOpenPictureDialog(db::TComponent* owner) : TOpenDialog(owner, fdOpenPicture) {}
  std::string ClassName() const override { return "TOpenPictureDialog"; }
};

}  // namespace vortaq::ui
