// Support of the revision tests: the demo shop's data module with the
// searches of the revision windows as doubles that leave a chosen row
// current (customer, object, employee, product, service by code; 0 chooses
// nothing), each search recorded as "busca <kind>".
#pragma once

#include <memory>
#include <string>

#include "orders/order/controle_osrev.h"
#include "support/oficina_os.h"

namespace vortaq::orders::testing {

struct BuscasRevisao final : BuscasOs {
  bool cliente() override { return escolhe("cliente", "tblcli", cliente_); }
  bool contato(const std::string&) override { return false; }
  bool funcionario() override { return escolhe("funcionario", "tblfunc", funcionario_); }
  bool objeto() override { return escolhe("objeto", "tblobjetos", objeto_); }
  bool cidade(const std::string&) override { return false; }
  bool produto() override { return escolhe("produto", "tblprod", produto_); }
  bool servico() override { return escolhe("servico", "tblservicos", servico_); }

  bool escolhe(const std::string& tipo, const std::string& tabela, int codigo);

  shell::Tdm* dm = nullptr;
  std::vector<std::string>* registro = nullptr;
  int cliente_ = 0, funcionario_ = 0, objeto_ = 0, produto_ = 0, servico_ = 0;
};

class RevisaoTeste : public OrdemTeste {
 protected:
  // The data module on order numero; the searches and the clock set.
  shell::Tdm& Abre(int numero);
  PortasOs PortasRevisao();
  // The revision window's controller in a mode, activated.
  ControleOsrev& Janela(int modo, int nro = 0, int numero = 2);
  void TearDown() override;

  BuscasRevisao buscas;
  std::unique_ptr<ControleOsrev> janela;
};

}  // namespace vortaq::orders::testing
