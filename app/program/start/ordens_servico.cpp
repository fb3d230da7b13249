// The program's start as its executable runs it (see ordens_servico.h).
#include "program/start/ordens_servico.h"

#include <QApplication>
#include <QEventLoop>
#include <QPixmap>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "components/engine/engine_unit.h"
#include "components/sessions/vortaq_session.h"
#include "db/datasets/application.h"
#include "db/datasets/data_set.h"
#include "program/window/frmprinc.h"
#include "shell/module/dm.h"
#include "program/start/avisos_qt.h"
#include "program/start/desatendido.h"
#include "program/start/pasta_ocupada.h"
#include "program/start/programa.h"
#include "rules/system_errors.h"
#include "shell/settings/espera_servidor.h"
#include "shell/settings/servidor_banco.h"
#include "shell/workflow/qt_ports.h"
#include "report/preview.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/forms/application.h"
#include "ui/forms/portuguese.h"

namespace vortaq::shell {

// File-local: the program's sources build in unity batches.
namespace inicio_programa {

namespace fs = std::filesystem;

// Goes to stdout for --help and to stderr after an argument error. The outer brackets around
// --servidor take in the five options that follow it, a dependency Inicia enforces: --banco
// without --servidor is refused.
constexpr const char* kUso =
    "uso: ordens-servico [--pasta <pasta>] [--senhas sim|nao] [--picture <arquivo.png>]\n"
    "                    [--servidor <endereço>[:<porta>] [--banco <nome>] [--usuario <nome>]\n"
    "                     [--senha-arquivo <arquivo>] [--senha-criptografia-arquivo <arquivo>]\n"
    "                     [--criptografia sim|nao]]\n"
    "     ordens-servico --help\n";

// Every variable the program reads, for --help.
constexpr const char* kVariaveis =
    "\n"
    "Variáveis de ambiente:\n"
    "  ORDENS_SERVICO_PASTA               a pasta do programa, quando não há --pasta\n"
    "  XDG_DATA_HOME, HOME                a pasta padrão: $XDG_DATA_HOME/ordens-servico,\n"
    "                                     senão ~/.local/share/ordens-servico\n"
    "  ORDENS_SERVICO_SENHA_BANCO         com --servidor: a senha do usuário no servidor,\n"
    "                                     quando não há --senha-arquivo\n"
    "  ORDENS_SERVICO_SENHA_CRIPTOGRAFIA  com --servidor: a senha de criptografia do servidor,\n"
    "                                     quando não há --senha-criptografia-arquivo\n"
    "  ORDENS_SERVICO_PORTA_ARQUIVOS      a porta do servidor de arquivos na máquina do servidor\n"
    "                                     (12003), quando a porta do seu fileservice.ini é outra;\n"
    "                                     lida a cada início\n"
    "  ORDENS_SERVICO_CACHE_MB            o cache de cada tabela, em MB (64; de 1 a 2047)\n"
    "  ORDENS_SERVICO_ESPERA_SERVIDOR     com --servidor: quantos segundos esperar a resposta\n"
    "                                     do servidor ao conectar (15; de 1 a 300)\n"
    "  TMPDIR                             a pasta temporária (/tmp)\n"
    "As senhas nunca vão na linha de comando; a estação as guarda em servidor.senhas, na sua\n"
    "pasta, para as próximas vezes.\n";

// How long a wait for the server lasts before the start says it connects.
constexpr std::uint32_t kMostraConectandoMs = 700;

// Polls until the first activation has shown the list, then runs acao
// and ends the program with its code.
void AgendaLista(shell::Programa& programa, const shell::AoMostrarLista& acao, int& codigo) {
  // The application owns the timer, so a QApplication must exist by now and the timer outlives
  // this call. Its ticks arrive once executa runs the event loop.
  auto* timer = new QTimer(QCoreApplication::instance());
  timer->setInterval(100);
  // Shared with the handler: a start that ends first never frees it there.
  auto tentativas = std::make_shared<int>(0);
  // programa and codigo are held by reference and must still exist when a tick comes, as Inicia's
  // locals do while executa runs; acao is copied.
  QObject::connect(timer, &QTimer::timeout, [&programa, acao, &codigo, timer, tentativas] {
    shell::Tfrmprinc& p = programa.principal();
    // Not while a window of the start (the password window) is over it.
    const bool pronta = p.entrou && ui::Application().ActiveForm() == &p && shell::dm != nullptr &&
                        shell::dm->qros->Active();
    // A ready tick passes straight through without counting. Otherwise the first 599 ticks return
    // and the 600th goes on, so the list has about 600 x 100 ms = 60 seconds to appear before the
    // run gives up.
    if (!pronta && ++*tentativas < 600) return;
    // Stopped first, since processEvents just below, or an event loop run by acao, could deliver
    // another tick and start acao a second time.
    timer->stop();
    if (pronta) {
      QCoreApplication::processEvents();
      codigo = acao(programa);
    } else {
      // codigo is left alone and keeps the 1 that Inicia gave it, so a list that does not appear
      // ends as a failure.
      std::fprintf(stderr, "a lista de OS não apareceu\n");
    }
    p.Close();
    ui::Application().Terminate();
  });
  timer->start();
}

// The picture run's action: the main window saved to arquivo.
int SalvaRetrato(shell::Programa& programa, const std::string& arquivo) {
  // The window paints itself into the pixmap. Nothing is read off the screen, so another window
  // lying over it does not show in the picture.
  const QPixmap retrato = programa.principal().Widget()->grab();
  // The format is named, so the file is a PNG whatever its extension. A folder that does not exist
  // makes save return false.
  if (!retrato.save(QString::fromStdString(arquivo), "PNG")) {
    std::fprintf(stderr, "não foi possível salvar %s\n", arquivo.c_str());
    return 1;
  }
  std::printf("Retrato da janela principal salvo em %s\n", arquivo.c_str());
  return 0;
}

// Prints what is wrong with the command line and the usage; the exit code.
int ErroArgumentos(const std::string& motivo) {
  std::fprintf(stderr, "ordens-servico: %s\n%s", motivo.c_str(), kUso);
  // 2 sets a bad argument or environment value apart from the 1 of a start that fails later.
  return 2;
}

// Reads a password from the first line of arquivo into senha; what is
// wrong (naming the file and what it should hold), or empty.
// A file other users may read gets one warning, and is still taken.
std::string LeSenha(const std::string& arquivo, const std::string& qual, std::string& senha) {
  std::ifstream in(arquivo, std::ios::binary);
  if (!in || !std::getline(in, senha)) return "não foi possível ler " + arquivo;
  // getline takes off the '\n' alone: a file saved with CRLF line ends yields "abc\r", and the
  // '\r' would become part of the password.
  if (!senha.empty() && senha.back() == '\r') senha.pop_back();
  if (senha.empty()) return arquivo + " não tem " + qual;
  std::error_code erro;
  const fs::perms p = fs::status(arquivo, erro).permissions();
  // One group or others bit is enough: 0640 warns, 0600 does not. When the permissions cannot be
  // read the warning is skipped, since the password itself is already in hand.
  if (!erro && (p & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none)
    std::fprintf(stderr,
                 "ordens-servico (aviso): %s, com %s, pode ser lido por outros usuários; "
                 "deixe-o só para você: chmod 600 %s\n",
                 arquivo.c_str(), qual.c_str(), arquivo.c_str());
  return {};
}

// Checks the arguments and the variables it reads first, so that a mistake ends with code 2 before
// a window or a lock exists. From the lock on, a failure sets codigo instead of returning: the
// later stages (preparing the folder, pointing it at the server, entering it, running the program)
// are skipped and control still reaches the end.
int Inicia(int argc, char** argv, const AoMostrarLista& ao_mostrar) {
  // The default, which --pasta overwrites in the loop below.
  std::string pasta = shell::pasta_do_programa();
  std::string retrato;
  std::string senhas;
  std::string servidor, banco, usuario, arquivo_senha, arquivo_criptografia, criptografia;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUso, stdout);
      std::fputs(kVariaveis, stdout);
      return 0;
    }
    // valor is the string the option fills, so one path serves them all: the next argument becomes
    // the value, and a repeated option keeps the last one. A new option needs a line here and one
    // in kUso.
    std::string* valor = a == "--pasta"                        ? &pasta
                         : a == "--picture"                    ? &retrato
                         : a == "--senhas"                     ? &senhas
                         : a == "--servidor"                   ? &servidor
                         : a == "--banco"                      ? &banco
                         : a == "--usuario"                    ? &usuario
                         : a == "--senha-arquivo"              ? &arquivo_senha
                         : a == "--senha-criptografia-arquivo" ? &arquivo_criptografia
                         : a == "--criptografia"               ? &criptografia
                                                               : nullptr;
    if (valor == nullptr) return ErroArgumentos("argumento desconhecido: " + a);
    // Tested before argv is advanced: with "--pasta" as the last argument there is no value to
    // take.
    if (i + 1 >= argc) return ErroArgumentos(a + " precisa de um valor");
    *valor = argv[++i];
  }
  shell::ServidorBanco remoto;
  // An option left out passes this test and leaves the policy as prepara_pasta finds or makes it.
  if (!senhas.empty() && senhas != "sim" && senhas != "nao")
    return ErroArgumentos("--senhas aceita sim ou nao, não \"" + senhas + "\"");
  if (!servidor.empty() && !shell::le_endereco_servidor(servidor, remoto))
    return ErroArgumentos("endereço de servidor inválido: \"" + servidor + "\"");
  if (servidor.empty()) {
    // Each string is paired with its option so that the message can name the one at fault. The
    // first std::pair fixes the element type of the list, and the other entries are
    // brace-initialised to it.
    for (const auto& [opcao, valor] : {std::pair{"--banco", &banco},
                                       {"--usuario", &usuario},
                                       {"--senha-arquivo", &arquivo_senha},
                                       {"--senha-criptografia-arquivo", &arquivo_criptografia},
                                       {"--criptografia", &criptografia}}) {
      if (!valor->empty()) return ErroArgumentos(std::string(opcao) + " só vale com --servidor");
    }
  }
  if (!criptografia.empty() && criptografia != "sim" && criptografia != "nao")
    return ErroArgumentos("--criptografia aceita sim ou nao, não \"" + criptografia + "\"");
  // The file wins over the variable. With the option given the variable is not looked at, and an
  // unreadable file is an error, not a reason to fall back.
  if (!arquivo_criptografia.empty()) {
    if (const std::string erro =
            LeSenha(arquivo_criptografia, "a senha de criptografia", remoto.senha_criptografia);
        !erro.empty())
      return ErroArgumentos(erro);
  } else if (const char* c = std::getenv("ORDENS_SERVICO_SENHA_CRIPTOGRAFIA"); c != nullptr) {
    remoto.senha_criptografia = c;
  }
  // Without --criptografia the choice follows the password: one from the file or the variable
  // turns encryption on, none leaves it off. An explicit "nao" wins even with a password present.
  // The password must therefore be read before this.
  remoto.criptografar =
      criptografia.empty() ? !remoto.senha_criptografia.empty() : criptografia == "sim";
  if (!banco.empty()) remoto.banco = banco;
  // The file service runs beside the database server.
  remoto.host = remoto.endereco;
  // Copied after --banco was applied; taken earlier, it would miss the name given there.
  remoto.dados = remoto.banco;
  remoto.usuario = usuario;
  shell::OpcoesPrograma opcoes;
  if (const char* porta = std::getenv("ORDENS_SERVICO_PORTA_ARQUIVOS"); porta != nullptr) {
    const int numero = std::atoi(porta);
    // atoi gives 0 for text with no leading number, so "abc" fails the same range test as 0 and
    // 70000. Within the range the cast to 16 bits loses nothing.
    if (numero < 1 || numero > 65535)
      return ErroArgumentos("ORDENS_SERVICO_PORTA_ARQUIVOS inválida: \"" + std::string(porta) + "\"");
    opcoes.portas.arquivos = static_cast<std::uint16_t>(numero);
  }
  // A check alone: a negative answer from le_espera_servidor marks a value it refuses, and the
  // seconds are not kept here.
  if (const char* espera = std::getenv(shell::kVariavelEsperaServidor);
      espera != nullptr && shell::le_espera_servidor(espera) < 0)
    return ErroArgumentos(std::string(shell::kVariavelEsperaServidor) + " inválida: \"" + espera +
                          "\"");
  if (!arquivo_senha.empty()) {
    if (const std::string erro = LeSenha(arquivo_senha, "a senha", remoto.senha); !erro.empty())
      return ErroArgumentos(erro);
  } else if (const char* senha = std::getenv("ORDENS_SERVICO_SENHA_BANCO"); senha != nullptr) {
    remoto.senha = senha;
  }
  AoMostrarLista acao = ao_mostrar;
  if (!retrato.empty()) {
    if (acao) return ErroArgumentos("--picture não vale numa execução com roteiro");
    // Made absolute now because the run later changes into the workstation folder: "--picture
    // tela.png" has to land in the folder the command was typed in.
    acao = [arquivo = fs::absolute(retrato).string()](Programa& p) { return SalvaRetrato(p, arquivo); };
  }

  // Comes before QApplication so that it is in place when Qt starts.
  filtra_avisos_qt();
  QApplication app(argc, argv);
  QApplication::setApplicationName("Ordens de Serviço");
  ui::UsePortuguese(app);
  report::TReportPreview::SaveDialog = [](QWidget* pai, const std::string& proposto) {
    return ui::EscolheArquivo(pai, true, "Salvar PDF", proposto, "Arquivos PDF (*.pdf *.PDF)");
  };
  // Paired with FinalizeComponentsUnit at the end. No return stands between them, and feito is
  // scoped to its block so that the program is destroyed before the unit is finalized.
  components::InitializeComponentsUnit();
  int codigo = 0;
  // Nobody answers the windows of a picture run: they go to stderr.
  std::optional<shell::Desatendido> desatendido;
  if (acao) desatendido.emplace();
  // Taken before the folder is touched: a second copy would share the
  // first one's scratch tables.
  shell::MensagensQt mensagens;
  // Held until Inicia returns, so the lock spans the whole run. When it is null, ocupa_pasta has
  // already told the user why, and just the code is left to set.
  const std::unique_ptr<shell::PastaOcupada> ocupada = shell::ocupa_pasta(pasta, mensagens);
  if (!ocupada) {
    codigo = 1;
  } else {
    // Over a server the shop is the server's: no demo shop of its own. A
    // folder whose "dados" holds a shop keeps it, and is not told otherwise.
    try {
      bool lojaNova = false;
      shell::prepara_pasta(pasta, servidor.empty(), &lojaNova);
      if (lojaNova) std::printf("Loja de demonstração criada em %s\n", fs::absolute(pasta).c_str());
      // Has to follow prepara_pasta, which makes the workstation's tables in a fresh folder and
      // writes the policy as off. The other way round, "--senhas sim" would be undone there.
      if (!senhas.empty()) shell::define_senhas(pasta, senhas == "sim");
    } catch (const shell::PastaInutilizavel& e) {
      // Said once, as for the folder's lock.
      mensagens.exibe_mensagem(e.what(), 0);
      codigo = 1;
    } catch (const std::exception& e) {
      // The workstation's own tables, when --senhas writes them.
      mensagens.exibe_mensagem(ui::ClerkText(e), 0);
      codigo = 1;
    }
    if (codigo == 0 && !servidor.empty()) {
      try {
        shell::aponta_servidor(fs::absolute(pasta).string(), remoto);
        std::printf("Estação usando o banco %s do servidor %s:%d\n", remoto.banco.c_str(),
                    remoto.endereco.c_str(), remoto.porta);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "ordens-servico: %s\n", e.what());
        codigo = 1;
      }
    }
  }
  std::error_code erro;
  if (ocupada && codigo == 0) {
    // The program is made and run with its folder as the current directory. A relative pasta must
    // not be resolved after this change: "os" would then mean os/os.
    fs::current_path(pasta, erro);
    if (erro) {
      mensagens.exibe_mensagem("Não foi possível entrar na pasta " + fs::absolute(pasta).string() +
                                   ": " + texto_erro_sistema(erro.value()) + ".",
                               0);
      codigo = 1;
    }
  }
  if (ocupada && codigo == 0) {
    // The data module connects while it is made: a wait for the server
    // that lasts shows the clerk that the program is connecting.
    std::unique_ptr<shell::JanelaAvisoQt> conectando;
    // Called during a connection with the wait so far, and with fim true when it ends. With the
    // limit at 700, a call at 500 ms does nothing, one at 800 opens the window and later ones keep
    // it painted.
    db::Application().RemoteConnectWait = [&conectando](db::TComponent* s, std::uint32_t ms,
                                                        bool fim) {
      if (fim) {
        // A quick connection ends without a window ever opened, hence the test.
        if (conectando) conectando->fecha();
        conectando.reset();
        return;
      }
      if (ms < kMostraConectandoMs) return;
      if (!conectando) {
        std::string onde;
        // A session is named by its host or, lacking one, by its address, with the port after it.
        // For another kind of component the text goes without a name.
        if (const auto* sessao = dynamic_cast<const components::TVORTAQSession*>(s))
          onde = (sessao->RemoteHost().empty() ? sessao->RemoteAddress() : sessao->RemoteHost()) +
                 ":" + std::to_string(sessao->RemotePort()) + " ";
        conectando = std::make_unique<shell::JanelaAvisoQt>();
        conectando->abre("Conectando ao servidor " + onde + "…", "Aguarde.");
      }
      // This thread is busy connecting, so the window gets painted from here. User input is left
      // out: a click could otherwise reach a program that is still half made.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    // An optional lets the construction happen inside the try while the program lives on after it.
    std::optional<shell::Programa> feito;
    try {
      feito.emplace(opcoes);
    } catch (...) {
      // The hook outlives this block but refers to the local conectando; left set, a later
      // connection would use a variable that is gone.
      db::Application().RemoteConnectWait = nullptr;
      throw;
    }
    db::Application().RemoteConnectWait = nullptr;
    conectando.reset();
    shell::Programa& programa = *feito;
    if (acao) {
      // Set before the program runs, so that one ending before acao had its turn reports failure.
      // The timer replaces it with acao's own result.
      codigo = 1;
      AgendaLista(programa, acao, codigo);
    }
    // Does not return until the program ends, so the timer has to be set before it. With an acao
    // its result is dropped, because codigo already holds the answer.
    const int fim = programa.executa();
    if (!acao) codigo = fim;
  }
  components::FinalizeComponentsUnit();
  return codigo;
}

}  // namespace inicio_programa

int ordens_servico(int argc, char** argv, const AoMostrarLista& ao_mostrar) {
  return inicio_programa::Inicia(argc, argv, ao_mostrar);
}

}  // namespace vortaq::shell
