// The clerk's Portuguese: the framework's and the engine's English texts
// turned into Portuguese (the engine's own text kept after them for
// support), the program's texts left alone, the error box showing the
// Portuguese, and Qt's file dialog in Portuguese once the translations are
// installed.
#include "ui/dialogs/file_dialogs.h"
#include "ui/forms/portuguese.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QDateTime>
#include <QAbstractProxyModel>
#include <QFileSystemModel>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTranslator>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/engine_error.h"
#include "library/values/rtl_errors.h"
#include "support/ui_test_app.h"
#include "ui/forms/application.h"
#include "ui/testing/qt_app.h"

namespace vortaq::ui {
namespace {
namespace portuguese_test {

namespace fs = std::filesystem;

// Checks the Portuguese a user reads, first as strings returned by ClerkText, then where it is
// shown: the application's exception handler, a message box and Qt's file dialogs. The two
// table-driven tests call ClerkText directly; the others start with test::EnsureApp because they
// use the application object or widgets. The UsePortuguese tests change state shared by the whole
// process (the default QLocale, the installed translators and, in the last one, LC_NUMERIC), so
// they note the old values first and put them back at the end. Windows are also grabbed to PNG
// files under VORTAQ_UI_ARTEFACTS.
TEST(ClerkText, FrameworkTextsBecomePortugueseAndTheProgramsOwnStay) {
  const struct {
    std::string ingles;
    std::string portugues;
  } casos[] = {
      {"'01012020' is not a valid date", "'01012020' não é uma data válida"},
      {"'' is not a valid date", "'' não é uma data válida"},
      {"'1a' is not a valid integer value", "'1a' não é um número inteiro válido"},
      {"'12:61' is not a valid time", "'12:61' não é uma hora válida"},
      {"There is no default printer currently selected",
       "Não há impressora padrão neste computador."},
      {"Field 'nome' must have a value", "O campo 'nome' precisa ser preenchido"},
      {"'x' is not a valid boolean value for field 'pago'",
       "'x' não é um valor válido para o campo 'pago'"},
      {"Cannot open file \"/tmp/a b.txt\". No such file",
       "Não foi possível abrir o arquivo \"/tmp/a b.txt\". No such file"},
      {"I/O error 5", "Erro de entrada e saída: permissão negada"},
      {"I/O error 101", "Erro de entrada e saída: não há espaço no disco"},
      {"I/O error 32", "Erro de entrada e saída 32"},
      // The program's own messages, and texts that only look like the
      // framework's, are shown as they are.
      {"Falta dados para salvar o registro !!", "Falta dados para salvar o registro !!"},
      {"'x' is not a valid dates", "'x' is not a valid dates"},
      {"Key violations", "Key violations"},
  };
  // Each text goes in under two exception types and must come out the same, so the wording alone
  // decides the translation, not the class that carried it.
  for (const auto& c : casos) {
    EXPECT_EQ(ClerkText(std::runtime_error(c.ingles)), c.portugues) << c.ingles;
    EXPECT_EQ(ClerkText(EConvertError(c.ingles)), c.portugues) << c.ingles;
  }
}

// Only the two ends of the result are compared: the Portuguese sentence it starts with and the
// engine's text it closes with. What stands between them may vary.
TEST(ClerkText, EngineErrorsSayWhatHappenedThenTheEnginesTextForSupport) {
  TErrorNames temporario;
  temporario.TableName = "/tmp/vortaq-4242/t17.tmp";
  // A full disk reaches ClerkText in two ways: as system code 112, or, as here, as a message under
  // VORTAQ_WRITEERR with system code 0. The same code without the message (tabela) gives the
  // general "could not write" sentence.
  TErrorNames cheio;
  cheio.TableName = "os";
  cheio.Message = "the disk is full";
  TErrorNames tabela;
  tabela.TableName = "os";
  TErrorNames pasta;
  // The folder is named with backslashes here, while the expected sentence writes it as /tmp/.
  pasta.TableName = "\\tmp\\";
  pasta.Message = "The temporary folder /tmp/vortaq-1000 belongs to another user (uid 0); remove it";
  // Same folder name but no message, which shows that the name alone does not select the temporary
  // folder sentence: VORTAQ_OSEACCES then falls back to the plain lack of permission.
  TErrorNames semMotivo = pasta;
  semMotivo.Message.clear();
  // The engine code alone does not settle the sentence. VORTAQ_OSUNKNOWN means a full disk with
  // system code 112 but gets the general sentence with 1117, and VORTAQ_REMOTEWORKLOST speaks of
  // the server without a table name and of the table "os" with one.
  const struct {
    std::uint16_t codigo;
    TErrorNames nomes;
    std::int32_t so;
    std::string comeco;
  } casos[] = {
      {VORTAQ_OSUNKNOWN, temporario, 112, "O disco está cheio: nada foi salvo."},
      {VORTAQ_WRITEERR, cheio, 0, "O disco está cheio: nada foi salvo."},
      {VORTAQ_WRITEERR, tabela, 0, "Não foi possível gravar no disco: nada foi salvo."},
      {VORTAQ_TRANSLOCK, tabela, 0, "Outra estação está usando estes dados: nada foi salvo."},
      {VORTAQ_RECLOCKFAILED, tabela, 0, "Outra estação está usando estes dados"},
      {VORTAQ_KEYVIOL, tabela, 0, "Já existe um registro com esta mesma chave"},
      {VORTAQ_KEYORRECDELETED, tabela, 0, "O registro foi alterado ou excluído em outra estação"},
      {VORTAQ_REMOTECONNECT, {}, 0, "Não foi possível falar com o servidor de dados."},
      {VORTAQ_REMOTEINVLOGIN, {}, 0, "O servidor de dados recusou o usuário ou a senha."},
      {VORTAQ_REMOTEWORKLOST, {}, 0, "O servidor de dados foi reiniciado e a estação entrou de novo"},
      {VORTAQ_REMOTEWORKLOST, tabela, 0, "A tabela \"os\" não pôde ser reaberta"},
      {VORTAQ_OSEACCES, pasta, 0,
       "A pasta de arquivos temporários /tmp/ não pode ser usada com segurança"},
      {VORTAQ_OSEACCES, semMotivo, 0, "Sem permissão para usar os arquivos de dados."},
      {VORTAQ_OSEACCES, tabela, 0, "Sem permissão para usar os arquivos de dados."},
      {VORTAQ_OSUNKNOWN, tabela, 1117, "O banco de dados não pôde fazer esta operação."},
      {VORTAQ_OLDVERSION, tabela, 0, "O banco de dados não pôde fazer esta operação."},
  };
  for (const auto& c : casos) {
    const EVORTAQEngineError erro(c.codigo, c.nomes, c.so, 0);
    SCOPED_TRACE(erro.what());
    const std::string texto = ClerkText(erro);
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins with
    // comeco".
    EXPECT_EQ(texto.rfind(c.comeco, 0), 0u) << texto;
    const std::string suporte = std::string("\n\nPara o suporte: ") + erro.what();
    // Has to stop the test on failure: with a shorter texto the unsigned subtraction below would
    // wrap round and substr would throw.
    ASSERT_GE(texto.size(), suporte.size());
    EXPECT_EQ(texto.substr(texto.size() - suporte.size()), suporte);
  }
}

TEST(ClerkText, TheErrorBoxShowsThePortuguese) {
  test::EnsureApp();
  test::UiRecorder gravador;
  Application().HandleException(
      std::make_exception_ptr(EConvertError("'01012020' is not a valid date")));
  // An int is not a std::exception and has no what() to translate, so the fixed "Erro
  // desconhecido" is expected.
  Application().HandleException(std::make_exception_ptr(42));
  EXPECT_EQ(gravador.errors,
            (std::vector<std::string>{"'01012020' não é uma data válida", "Erro desconhecido"}));
  // A full disk while saving, as the box shows it, for people to look at.
  TErrorNames temporario;
  temporario.TableName = "/tmp/vortaq-4242/t17.tmp";
  const EVORTAQEngineError cheio(VORTAQ_OSUNKNOWN, temporario, 112, 0);
  // The box is built here from ClerkText's result, not through HandleException, so that there is a
  // real widget to grab.
  QMessageBox caixa(QMessageBox::Critical, "Ordens de Serviço",
                    QString::fromStdString(ClerkText(cheio)), QMessageBox::Ok);
  caixa.setProperty(vortaq::testing::kShownOnPurpose, true);
  // show() returns at once, where exec() would wait for someone to press Ok.
  caixa.show();
  QApplication::processEvents();
  // QPixmap::save does not create missing folders; create_directories accepts one that already
  // exists.
  fs::create_directories(VORTAQ_UI_ARTEFACTS);
  caixa.grab().save(
      QString::fromStdString((fs::path(VORTAQ_UI_ARTEFACTS) / "error_box_disco_cheio.png").string()),
      "PNG");
}

// Drops the mark of the shortcut letter so that captions compare by their words: "&Salvar" becomes
// "Salvar". The argument is a copy, so the widget's own text is untouched.
QString SemAtalho(QString texto) { return texto.remove('&'); }

TEST(UsePortuguese, QtsFileDialogReadsInPortuguese) {
  test::EnsureApp();
  QCoreApplication& app = *QCoreApplication::instance();
  // A default-constructed QLocale takes the current default, so this must come before
  // UsePortuguese replaces it.
  const QLocale antes;
  ASSERT_TRUE(UsePortuguese(app)) << "Qt's Brazilian translations are not installed";
  EXPECT_EQ(QLocale().name(), "pt_BR");
  {
    QFileDialog dialogo(nullptr, "Salvar arquivo...", QDir::tempPath(), "Arquivos PDF (*.PDF)");
    // The labels and buttons looked up below are child widgets of Qt's own dialog; a native one
    // would not provide them.
    dialogo.setOption(QFileDialog::DontUseNativeDialog);
    dialogo.setAcceptMode(QFileDialog::AcceptSave);
    dialogo.resize(720, 420);
    dialogo.show();
    QApplication::processEvents();
    const auto* procurar = dialogo.findChild<QLabel*>("lookInLabel");
    const auto* nome = dialogo.findChild<QLabel*>("fileNameLabel");
    const auto* botoes = dialogo.findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_NE(procurar, nullptr);
    ASSERT_NE(nome, nullptr);
    ASSERT_NE(botoes, nullptr);
    EXPECT_EQ(procurar->text(), "Procurar em:");
    EXPECT_EQ(SemAtalho(nome->text()), "Nome do arquivo:");
    // If the box has no button under the standard Save role, its first button is read instead.
    EXPECT_EQ(SemAtalho(botoes->button(QDialogButtonBox::Save) != nullptr
                            ? botoes->button(QDialogButtonBox::Save)->text()
                            : botoes->buttons().value(0)->text()),
              "Salvar");
    EXPECT_EQ(SemAtalho(botoes->button(QDialogButtonBox::Cancel)->text()), "Cancelar");
    fs::create_directories(VORTAQ_UI_ARTEFACTS);
    dialogo.grab().save(QString::fromStdString(
                            (fs::path(VORTAQ_UI_ARTEFACTS) / "file_dialog_pt.png").string()),
                        "PNG");
  }
  {
    // The type column of the detail view: a folder reads "Pasta", which
    // Debian's translation of Qt lacks and the program's own supplies.
    const fs::path pasta = fs::temp_directory_path() / ("dialogo_pt_" + std::to_string(getpid()));
    // Creates the parent folder too. The process id in its name keeps simultaneous runs apart, and
    // the wait below counts on exactly two entries: Fotos and nota.txt.
    fs::create_directories(pasta / "Fotos");
    { std::ofstream(pasta / "nota.txt") << "x"; }
    QFileDialog dialogo(nullptr, "Abrir arquivo...", QString::fromStdString(pasta.string()),
                        "Todos os arquivos (*)");
    dialogo.setOption(QFileDialog::DontUseNativeDialog);
    dialogo.setViewMode(QFileDialog::Detail);
    dialogo.resize(720, 420);
    dialogo.show();
    auto* modelo = dialogo.findChild<QFileSystemModel*>();
    ASSERT_NE(modelo, nullptr);
    QModelIndex fotos;
    // QFileSystemModel lists folders in a background thread and delivers the results through the
    // event loop, so events must run while waiting. 500 rounds of up to 10 ms of events and a 10
    // ms sleep give up after roughly 10 seconds.
    for (int i = 0; i < 500 && !fotos.isValid(); ++i) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      fotos = modelo->index(QString::fromStdString((pasta / "Fotos").string()));
      // A valid index for Fotos is not enough: with fewer than two rows nota.txt may still be
      // absent, so the index is dropped and the loop goes on.
      if (fotos.isValid() && modelo->rowCount(fotos.parent()) < 2) fotos = {};
      if (!fotos.isValid()) QThread::msleep(10);
    }
    ASSERT_TRUE(fotos.isValid()) << "the folder was not listed";
    EXPECT_EQ(modelo->headerData(2, Qt::Horizontal).toString(), "Tipo");
    // Same row and parent as Fotos, but column 2, the type; column 3, used below, is the
    // modification date.
    EXPECT_EQ(modelo->index(fotos.row(), 2, fotos.parent()).data().toString(), "Pasta");
    // The program's dialog writes the list's dates and sizes in Portuguese
    // whatever the system's language (Qt's model writes them in that one).
    DialogoNoIdioma(dialogo);
    const QString nota = QString::fromStdString((pasta / "nota.txt").string());
    // The date is read through the dialog's proxy, since the source model would give its own
    // formatting; the source index therefore has to be mapped first.
    const QModelIndex data = dialogo.proxyModel()->mapFromSource(modelo->index(nota, 3));
    ASSERT_TRUE(data.isValid());
    const QDateTime quando = QFileInfo(nota).lastModified();
    EXPECT_EQ(data.data().toString(),
              QLocale(QLocale::Portuguese, QLocale::Brazil).toString(quando, QLocale::ShortFormat));

    dialogo.grab().save(QString::fromStdString(
                            (fs::path(VORTAQ_UI_ARTEFACTS) / "file_dialog_pt_detalhes.png").string()),
                        "PNG");
    fs::remove_all(pasta);
  }
  // The other tests of this program read Qt's English texts.
  for (QTranslator* t : app.findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(t);
    delete t;
  }
  QLocale::setDefault(antes);
}

// A workstation whose session is pt_BR: Qt hands the session's locale to the
// C library at start, and the program's printf and strtod, which write and
// read statements, would then use a comma.
TEST(UsePortuguese, TheCLibrarysNumbersStayWithAPoint) {
  test::EnsureApp();
  QCoreApplication& app = *QCoreApplication::instance();
  // A null locale only asks for the current one. The name is copied because later setlocale calls
  // may overwrite the returned string.
  const std::string antes = std::setlocale(LC_NUMERIC, nullptr);
  if (std::setlocale(LC_NUMERIC, "pt_BR.UTF-8") == nullptr)
    GTEST_SKIP() << "the pt_BR.UTF-8 locale is not generated on this machine";
  char texto[32];
  std::snprintf(texto, sizeof texto, "%.2f", 1.5);
  // Proves the comma is in force beforehand; otherwise the "1.50" below would pass even if
  // UsePortuguese did nothing.
  ASSERT_STREQ(texto, "1,50") << "the session's locale did not take";
  const QLocale qt;
  UsePortuguese(app);
  std::snprintf(texto, sizeof texto, "%.2f", 1.5);
  EXPECT_STREQ(texto, "1.50");
  // Under a comma locale strtod would stop at the point and return 87.
  EXPECT_EQ(std::strtod("87.82", nullptr), 87.82);
  // Qt's formatting keeps the Brazilian comma while the C library uses the point: the two settings
  // are independent.
  EXPECT_EQ(QLocale().toString(1.5, 'f', 2), "1,50");
  for (QTranslator* t : app.findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(t);
    delete t;
  }
  QLocale::setDefault(qt);
  std::setlocale(LC_NUMERIC, antes.c_str());
}

}  // namespace portuguese_test
}  // namespace
}  // namespace vortaq::ui
