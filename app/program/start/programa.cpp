// The program's folder, its first start and its start-up (see programa.h).
#include "program/start/programa.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "shell/integration/dmacbr.h"
#include "program/window/frmprinc.h"
#include "db/datasets/application.h"
#include "program/window/janelas_programa.h"
#include "shell/module/dm.h"
#include "program/start/falha_servidor.h"
#include "rules/system_errors.h"
#include "shell/settings/workstation.h"
#include "shop/demo/demo_shop.h"
#include "shop/schema/create_shop.h"
#include "shop/schema/shop_database.h"
#include "ui/forms/application.h"

namespace vortaq::shell {

namespace fs = std::filesystem;

std::string pasta_do_programa() {
  if (const char* p = std::getenv("ORDENS_SERVICO_PASTA"); p != nullptr && *p != '\0') return p;
  return fs::path(pasta_dados_padrao()).parent_path().string();
}

namespace {

const char* const kOQueFazer =
    " Dê a este usuário permissão de leitura e gravação nela ou use outra pasta com --pasta.";

[[noreturn]] void pasta_ilegivel(const fs::path& pasta, const std::error_code& erro) {
  throw PastaInutilizavel(texto_pasta_ilegivel(pasta.string(), erro));
}

// Whether pasta is missing or holds nothing; one that cannot be read is
// not taken for empty: the shop it may hold would be made over.
bool ausente_ou_vazia(const fs::path& pasta) {
  std::error_code erro;
  if (!fs::exists(pasta, erro)) {
    if (erro) pasta_ilegivel(pasta, erro);
    return true;
  }
  const bool vazia = fs::is_empty(pasta, erro);
  if (erro) pasta_ilegivel(pasta, erro);
  return vazia;
}

// Runs faz; an engine or system failure in it becomes the clerk's message
// about what was being made in pasta.
template <class F>
void cria_em(const std::string& oque, const std::string& pasta, F faz) {
  try {
    faz();
  } catch (const PastaInutilizavel&) {
    throw;
  } catch (const std::exception& e) {
    throw PastaInutilizavel("Não foi possível criar " + oque + " em " + pasta + "." + kOQueFazer +
                            "\n\nPara o suporte: " + e.what());
  }
}

}  // namespace

std::string texto_pasta_ilegivel(const std::string& pasta, const std::error_code& erro) {
  return "Não foi possível ler a pasta " + pasta + ": " + texto_erro_sistema(erro.value()) + "." +
         kOQueFazer;
}

std::string texto_arquivo_ilegivel(const std::string& arquivo, const std::error_code& erro) {
  return "Não foi possível ler o arquivo " + arquivo + ": " + texto_erro_sistema(erro.value()) +
         ". Dê a este usuário permissão de leitura e gravação nele ou use outra pasta com --pasta.";
}

bool prepara_pasta(const std::string& pasta, bool loja_local, bool* loja_criada) {
  if (loja_criada != nullptr) *loja_criada = false;
  const fs::path raiz = fs::absolute(pasta);
  std::error_code erro;
  fs::create_directories(raiz, erro);
  if (erro) pasta_ilegivel(raiz, erro);
  fs::directory_iterator e(raiz, erro);
  for (; !erro && e != fs::directory_iterator(); e.increment(erro)) {
    const std::string nome = e->path().stem().string();
    if (nome == "path" || nome == "PATH") return false;
  }
  if (erro) pasta_ilegivel(raiz, erro);
  const std::string dados = (raiz / "dados").string();
  // Over a server the shop, its notes and its pictures are the server's:
  // nothing of them is made here.
  if (loja_local && ausente_ou_vazia(dados)) {
    // The tables with the folders of the notes and pictures kept beside
    // them.
    cria_em("a loja de demonstração", dados, [&] {
      shop::CreateShopDatabase(dados);
      shop::ShopDatabase loja(dados);
      shop::FillDemoShop(loja, {});
    });
    if (loja_criada != nullptr) *loja_criada = true;
  }
  cria_em("as tabelas da estação", raiz.string(), [&] {
    shop::CreateLocalTables(raiz.string(), dados);
    define_senhas(raiz.string(), false);
  });
  return true;
}

void define_senhas(const std::string& pasta, bool pedir) {
  shop::ShopDatabase local(pasta);
  local.Run("DELETE FROM configs WHERE programa='OS';");
  local.Run(std::string("INSERT INTO configs (programa, senha) VALUES ('OS', ") +
            (pedir ? "TRUE" : "FALSE") + ");");
}

Programa::Programa(const OpcoesPrograma& opcoes) {
  ui::Application().Title = "Ordens de Serviço";
  principal_ = std::make_unique<Tfrmprinc>(nullptr, opcoes.janelas, opcoes.portas);
  ui::Application().SetMainForm(principal_.get());
  // A server out of reach is named by the first activation in the
  // clerk's words, alone; the engine's box would come first, in English.
  modulo_ = std::make_unique<Tdm>(nullptr, [](std::exception_ptr e) {
    if (dm == nullptr || mensagem_falha_servidor(*dm).vazia())
      db::Application().ShowException(dm, e);
  });
  integracao_ = std::make_unique<Tdmacbr>(nullptr, *modulo_);
  janelas_ = std::make_unique<JanelasPrograma>(*principal_, *modulo_, *integracao_,
                                               opcoes.consulta_cnpj, opcoes.portas);
  if (opcoes.janelas == nullptr) principal_->define_janelas(janelas_.get());
}

Programa::~Programa() {
  principal_.reset();
  janelas_.reset();
  integracao_.reset();
  modulo_.reset();
}

void Programa::mostra() { principal_->Show(); }

int Programa::executa() {
  // Steps 1 to 4 of the module failed: nothing the main window shows or
  // checks can be read without the workstation's "path".
  if (modulo_->falha_inicio && !modulo_->tblpath->Active()) return 1;
  mostra();
  ui::Application().Run();
  return principal_->codigo_saida;
}

}  // namespace vortaq::shell
