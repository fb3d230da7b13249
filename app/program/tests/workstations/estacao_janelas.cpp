// A workstation of the shop in a process of its own, for the tests of the
// shop over its programs: the program started as its executable starts it
// (its command line, the same start and windows, offscreen), which then
// does through its windows what a clerk does, and prints what it saw.
//
//   estacao_janelas <the program's command line>
//
// with, in the environment:
//   ESTACAO_ROTULO   this workstation's label ("A", "B")
//   ESTACAO_OUTRA    the other workstation's label
//   ESTACAO_TROCA    a folder both workstations write to: each leaves
//                    "gravou_<label>" there once its order is saved
//   ESTACAO_ESPERA   (optional) a label whose save this one waits for
//                    before saving: both would listen on the one upload
//                    port of this machine, which two machines would not
//                    share
//
// Once the order list is shown: "INS - Nova OS" on the main window; in the
// order window a new customer ("..." beside the code, INS in the search)
// with a picture loaded in the camera window, the note typed, the order
// saved, a document attached from the file dialog on the documents page.
// Then, after the other workstation saved, its order found by the main
// window's search and opened; its note read, its document fetched by
// "Ver documento", its customer's picture opened from the register.
// Prints "OS <number>", "FOTO <file>", then "NOTA <text>", "DOC <bytes>",
// "IMAGEM <width>x<height>", one "ALERTA <text>" for each message window
// and one "FALHA <what>" for each step that went wrong. Pictures of the
// windows go to the folder "retratos" of the working folder. The exit code
// is 0 when every step ran and no window went unanswered.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTabWidget>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orders/windows/frmos.h"
#include "orders/windows/paginas_os.h"
#include "program/start/ordens_servico.h"
#include "program/start/programa.h"
#include "program/window/frmprinc.h"
#include "shell/customers/frmcadcli.h"
#include "shell/images/frmcaptura.h"
#include "shell/images/frmedtfoto.h"
#include "shell/images/frmimagem.h"
#include "shell/module/dm.h"
#include "shell/search/frmbuscacli.h"
#include "ui/dialogs/alerts.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/forms/application.h"
#include "ui/forms/keys.h"
#include "ui/forms/scripted_runner.h"

// The sanitized build's leak check at exit. The runtime's watch on
// __tls_get_addr takes a block of thread-local storage that a library
// loaded late (a plugin of Qt's) gets from the heap for a block of an old
// C library whenever it starts 16 bytes into a page, reads a made-up range
// from the heap's own bytes before it, and the leak check then dies
// scanning that range ("Tracer caught signal 11"), now and then. Without
// the watch the leak check still runs and hides nothing: the watch only
// adds those blocks as roots.
extern "C" const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}

namespace {

using namespace vortaq;
using namespace vortaq::ui;
namespace fs = std::filesystem;

std::string Ambiente(const char* nome) {
  const char* v = std::getenv(nome);
  return v != nullptr ? v : "";
}

void Falha(const std::string& o_que) { std::printf("FALHA %s\n", o_que.c_str()); }

// The scripts of the windows; a message window is answered here (Ok, or
// "no" to a question) and its text printed, so that each script holds the
// windows of its own step only.
class Roteiro : public ScriptedModalRunner {
 public:
  void Wait(TForm& form) override {
    if (auto* a = dynamic_cast<Tfrmalerta*>(&form)) {
      std::printf("ALERTA %s\n", a->alerta1->Caption().c_str());
      (a->tipo == 0 ? a->btok : a->btcancela)->Click();
      return;
    }
    if (auto* a = dynamic_cast<Tfrmalerta2*>(&form)) {
      std::printf("ALERTA %s %s\n", a->alerta1->Caption().c_str(), a->alerta2->Caption().c_str());
      a->btcancela->Click();
      return;
    }
    ScriptedModalRunner::Wait(form);
  }
  // Every script ran and no window went unexpected; true when so.
  bool Confere(const std::string& passo) {
    for (const std::string& f : Failures) Falha(passo + ": " + f);
    if (Pending() != 0) Falha(passo + ": " + std::to_string(Pending()) + " janela(s) não apareceram");
    const bool ok = Failures.empty() && Pending() == 0;
    Failures.clear();
    return ok;
  }
};

void Aba(TPageControl* p, int indice) {
  dynamic_cast<QTabWidget*>(p->Widget())->setCurrentIndex(indice);
}

void Retrato(TForm& janela, const std::string& nome) {
  fs::create_directories("retratos");
  if (!janela.Widget()->grab().toImage().save(QString::fromStdString("retratos/" + nome), "PNG"))
    Falha("retrato " + nome);
}

void Escreve(const std::string& arquivo, const std::string& bytes) {
  std::ofstream(arquivo, std::ios::binary) << bytes;
}

// Waits (the windows kept alive) for the file; its lines, none past 150 s.
std::vector<std::string> EsperaArquivo(const std::string& arquivo) {
  QElapsedTimer relogio;
  relogio.start();
  while (!fs::exists(arquivo) && relogio.elapsed() < 150000) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::vector<std::string> linhas;
  std::ifstream f(arquivo);
  for (std::string l; std::getline(f, l);) linhas.push_back(l);
  return linhas;
}

// What a workstation leaves for the other once its order is saved.
struct Gravado {
  std::string numero, cpf, cliente;
};

std::string Cpf(const std::string& rotulo) { return rotulo == "A" ? "52998224725" : "11144477735"; }
std::string Cliente(const std::string& rotulo) { return "CLIENTE DA ESTAÇÃO " + rotulo; }
std::string Nota(const std::string& rotulo) { return "Nota da estação " + rotulo; }

// The new order, its customer with a picture, its note and document.
bool Grava(shell::Programa& programa, const std::string& rotulo, Gravado& g) {
  Roteiro roteiro;
  // The document and the picture this clerk picks in the file dialogs.
  const std::string documento = fs::absolute("orcamento-" + rotulo + ".pdf").string();
  Escreve(documento, "%PDF-1.4 orçamento da estação " + rotulo);
  const std::string imagem = fs::absolute("cliente-" + rotulo + ".png").string();
  QImage foto(rotulo == "A" ? 64 : 48, 32, QImage::Format_RGB32);
  foto.fill(rotulo == "A" ? Qt::red : Qt::blue);
  foto.save(QString::fromStdString(imagem), "PNG");
  std::deque<std::string> escolhas{imagem, documento};
  FileDialogRunner() = [&](const TFileDialogRequest&) {
    if (escolhas.empty()) return std::string();
    const std::string e = escolhas.front();
    escolhas.pop_front();
    return e;
  };
  g.cpf = Cpf(rotulo);
  g.cliente = Cliente(rotulo);
  std::string arquivo_foto;

  roteiro.Expect([&](TForm& f) {
    auto& j = dynamic_cast<orders::Tfrmos&>(f);
    j.btcliente->Click();
    if (j.edtnome->Text() != g.cliente) Falha("o cliente da OS é \"" + j.edtnome->Text() + "\"");
    j.edtfunc->SetFocus();
    j.SendText("2");
    j.SendKey(VK_RETURN);
    j.edtobs->SetFocus();
    j.SendText("troca da tela");
    j.edtobs_complementar->SetFocus();
    j.SendText(Nota(rotulo));
    j.SendKey('S', {ssAlt});
    g.numero = j.edtnumero->Text();
    if (g.numero.empty()) Falha("a OS não foi gravada");
    Aba(j.pgcos, j.tabdados->PageIndex());
    Retrato(j, "os_gravada_dados.png");
    orders::PaginaDocumentos& d = j.paginas().documentos;
    Aba(j.pgcos, j.tabdocumentos->PageIndex());
    d.gradedoc->SetFocus();
    j.SendKey(VK_INSERT);
    d.edtdescricao->SetFocus();
    j.SendText("orçamento assinado");
    d.btseleciona->Click();
    if (d.gradedoc->RowCount() != 1) Falha("a lista de documentos tem " + std::to_string(d.gradedoc->RowCount()));
    Retrato(j, "os_gravada_documentos.png");
    j.btvolta->Click();
  });
  roteiro.Expect([&](TForm& f) {
    auto& b = dynamic_cast<shell::Tfrmbuscacli&>(f);
    b.SendKey(VK_INSERT);
    // The search stands on the customer just registered: chosen.
    b.btok->Click();
  });
  roteiro.Expect([&](TForm& f) {
    auto& c = dynamic_cast<shell::Tfrmcadcli&>(f);
    c.SendText(g.cpf);
    c.SendKey(VK_RETURN);
    c.edtnome->SetFocus();
    c.SendText(g.cliente);
    c.btsalva->Click();
    if (!c.salvou) Falha("o cliente não foi gravado");
    Aba(c.pgc, c.tabimagens->PageIndex());
    c.btnovaimagem->Click();
    arquivo_foto = c.dbgridimagens->RowCount() == 1 ? c.dbgridimagens->CellText(0, 1) : "";
    Retrato(c, "cliente_gravado.png");
    c.btsalva->Click();
  });
  roteiro.Expect([&](TForm& f) {
    auto& c = dynamic_cast<shell::Tfrmcaptura&>(f);
    c.SendKey(VK_F3);  // a picture file in place of the camera
    c.btok->Click();
  });
  roteiro.Expect([&](TForm& f) {
    auto& d = dynamic_cast<shell::Tfrmedtfoto&>(f);
    d.edtdescricao->SetFocus();
    d.SendKey(VK_RETURN);
  });
  programa.principal().btnovo->Click();
  FileDialogRunner() = nullptr;
  std::printf("OS %s\nFOTO %s\n", g.numero.c_str(), arquivo_foto.c_str());
  return roteiro.Confere("gravação") && !g.numero.empty() && !arquivo_foto.empty();
}

// The other's order opened from the list, its note, document and picture.
bool Le(shell::Programa& programa, const Gravado& outro) {
  Roteiro roteiro;
  shell::Tfrmprinc& p = programa.principal();
  // The main window's search by the customer's name.
  p.edtbusca->SetFocus();
  p.SendText(outro.cliente);
  p.SendKey(VK_RETURN);
  shell::Tdm& dm = programa.modulo();
  if (dm.qros->RecordCount() != 1 || dm.qros->FieldByName("numero")->AsString() != outro.numero) {
    Falha("a busca não achou a OS " + outro.numero);
    return false;
  }
  std::string documento;
  roteiro.Expect([&](TForm& f) {
    auto& j = dynamic_cast<orders::Tfrmos&>(f);
    if (j.edtnumero->Text() != outro.numero) Falha("a janela abriu a OS " + j.edtnumero->Text());
    std::printf("NOTA %s\n", j.edtobs_complementar->Text().c_str());
    Retrato(j, "os_da_outra_dados.png");
    orders::PaginaDocumentos& d = j.paginas().documentos;
    Aba(j.pgcos, j.tabdocumentos->PageIndex());
    if (d.gradedoc->RowCount() != 1) {
      Falha("a lista de documentos tem " + std::to_string(d.gradedoc->RowCount()));
    } else {
      documento = d.gradedoc->CellText(0, 1);
      d.gradedoc->SetFocus();
      d.btver->Click();
    }
    Retrato(j, "os_da_outra_documentos.png");
    j.btcliente->Click();
    j.btvolta->Click();
  });
  roteiro.Expect([&](TForm& f) {
    auto& b = dynamic_cast<shell::Tfrmbuscacli&>(f);
    b.SendKey(VK_INSERT);
    b.btvoltar->Click();
  });
  roteiro.Expect([&](TForm& f) {
    // The register finds the other's customer by its CPF.
    auto& c = dynamic_cast<shell::Tfrmcadcli&>(f);
    c.SendText(outro.cpf);
    c.SendKey(VK_RETURN);
    if (c.edtnome->Text() != outro.cliente) Falha("o cadastro mostra \"" + c.edtnome->Text() + "\"");
    Aba(c.pgc, c.tabimagens->PageIndex());
    c.dbgridimagens->SetFocus();
    c.btverimagem->Click();
    c.btcancela->Click();
  });
  roteiro.Expect([&](TForm& f) {
    auto& v = dynamic_cast<shell::Tfrmimagem&>(f);
    const QImage imagem = v.foto->Picture();
    std::printf("IMAGEM %dx%d\n", imagem.width(), imagem.height());
    Retrato(v, "imagem_da_outra.png");
    v.SendKey(VK_ESCAPE);
  });
  p.btalterar->Click();
  // "Ver documento" fetched the file into temp under its own name.
  std::error_code erro;
  const auto tamanho = fs::file_size("temp/" + documento, erro);
  std::printf("DOC %s\n", erro ? "" : std::to_string(tamanho).c_str());
  return roteiro.Confere("leitura") && !erro;
}

int Estacao(shell::Programa& programa) {
  const std::string rotulo = Ambiente("ESTACAO_ROTULO"), outra = Ambiente("ESTACAO_OUTRA");
  const std::string troca = Ambiente("ESTACAO_TROCA"), espera = Ambiente("ESTACAO_ESPERA");
  // The error box of a failed command is a failure of the step.
  Application().ErrorBox = [](const std::string& m) { Falha("erro: " + m); };
  if (!espera.empty() && EsperaArquivo(troca + "/gravou_" + espera).empty()) {
    Falha("a estação " + espera + " não gravou");
    return 1;
  }
  Gravado meu;
  const bool gravou = Grava(programa, rotulo, meu);
  {
    std::ofstream f(troca + "/.gravou_" + rotulo);
    f << meu.numero << "\n" << meu.cpf << "\n" << meu.cliente << "\n";
  }
  // Whole, or not there: the other reads it as soon as it is.
  fs::rename(troca + "/.gravou_" + rotulo, troca + "/gravou_" + rotulo);
  if (!gravou) return 1;
  const std::vector<std::string> linhas = EsperaArquivo(troca + "/gravou_" + outra);
  if (linhas.size() < 3 || linhas[0].empty()) {
    Falha("a estação " + outra + " não gravou");
    return 1;
  }
  return Le(programa, Gravado{linhas[0], linhas[1], linhas[2]}) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Line by line: what a step printed survives a crash after it.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int codigo = vortaq::shell::ordens_servico(argc, argv, Estacao);
  std::fflush(stdout);
  return codigo;
}
