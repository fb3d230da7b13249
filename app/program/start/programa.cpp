// The program's folder, its first start and its start-up (see programa.h).
#include "program/start/programa.h"

#include <cstdlib>
#include <filesystem>

#include "shell/integration/dmacbr.h"
#include "program/window/frmprinc.h"
#include "db/datasets/application.h"
#include "program/window/janelas_programa.h"
#include "shell/module/dm.h"
#include "program/start/falha_servidor.h"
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

bool prepara_pasta(const std::string& pasta, bool loja_local) {
  const fs::path raiz = fs::absolute(pasta);
  fs::create_directories(raiz);
  for (const auto& e : fs::directory_iterator(raiz)) {
    const std::string nome = e.path().stem().string();
    if (nome == "path" || nome == "PATH") return false;
  }
  const std::string dados = (raiz / "dados").string();
  // Over a server the shop, its notes and its pictures are the server's:
  // nothing of them is made here.
  if (loja_local && (!fs::exists(dados) || fs::is_empty(dados))) {
    // The tables with the folders of the notes and pictures kept beside
    // them.
    shop::CreateShopDatabase(dados);
    shop::ShopDatabase loja(dados);
    shop::FillDemoShop(loja, {});
  }
  shop::CreateLocalTables(raiz.string(), dados);
  define_senhas(raiz.string(), false);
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
  mostra();
  ui::Application().Run();
  return principal_->codigo_saida;
}

}  // namespace vortaq::shell
