// A small shop database for the routines' tests: the tables they read and
// write (only the columns they use), in a scratch folder, with the data
// module's components on it, the windows replaced by recording doubles and
// a fixed clock. A child process opens its own over the same folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "components/databases/vortaq_database.h"
#include "components/engine/engine_unit.h"
#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "shell/workflow/oficina.h"

namespace vortaq::shell::testing {

class RelogioFixo final : public Relogio {
 public:
  Instante agora() const override { return instante; }
  Instante instante{{2024, 5, 2}, {14, 3, 9}, 125};
};

// Every window opened, in order, as "kind:text".
struct Janelas final : JanelaAviso,
                       Mensagens,
                       JanelaAlertaCliente,
                       JanelaAniversario,
                       BuscaFormaPagamento,
                       Teclado {
  void abre(const std::string& aviso, const std::string& linha2) override {
    registro.push_back("aviso:" + aviso + "/" + linha2);
  }
  void fecha() override { registro.push_back("aviso fechado"); }
  bool exibe_mensagem(const std::string& texto, int tipo) override {
    registro.push_back("mensagem" + std::to_string(tipo) + ":" + texto);
    return false;
  }
  void mostra() override { registro.push_back("alerta do cliente"); }
  void mostra(const std::string& texto) override { registro.push_back("aniversario:" + texto); }
  void abre(const std::string& filtro) override;
  void pressiona(char32_t c) override { teclas.push_back(c); }

  std::vector<std::string> registro;
  std::u32string teclas;
  // The payment form the search leaves current (its code; 0 none).
  int escolha_forma = 0;
  components::TVORTAQTable* formas = nullptr;
};

class ShopDb {
 public:
  // Opens the database in folder, creating its tables first when asked.
  ShopDb(const std::string& folder, const std::string& privateFolder, bool criar);
  ~ShopDb();

  // Runs a statement (or script) through a query of its own.
  void Sql(const std::string& texto);
  // The first column of a read as text per row.
  std::vector<std::string> Coluna(const std::string& select);

  components::TVORTAQDatabase banco{nullptr};
  components::TVORTAQQuery qru{nullptr};
  components::TVORTAQQuery qros{nullptr};
  components::TVORTAQQuery qrachacli{nullptr};
  components::TVORTAQTable tblprod{nullptr};
  components::TVORTAQTable tblfunc{nullptr};
  components::TVORTAQTable tblforma{nullptr};
  components::TVORTAQTable tblcli{nullptr};
  components::TVORTAQTable tblcidades{nullptr};
  components::TVORTAQTable tblpath{nullptr};
  Janelas janelas;
  RelogioFixo relogio;
  Oficina oficina;
};

}  // namespace vortaq::shell::testing
