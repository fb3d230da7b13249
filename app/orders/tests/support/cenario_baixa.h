// Support of the settlement tests: a rich order written into the demo
// shop, its payments in "venda1", the posting's context as the windows
// fill it, the shop's tables as JSON for the Python model, and a hook that
// makes one statement of a script fail.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "orders/order/baixa_os.h"
#include "support/oficina_os.h"
#include "support/tabelas_json.h"

namespace vortaq::components {
class TVORTAQQuery;
}

namespace vortaq::orders::testing {

// One settlement to post: the shop's settings and what the window hands
// over.
struct CasoBaixa {
  const char* nome;
  bool convenio;    // a convênio payment is present
  bool linha;       // the main window posts the convênio line by line
  bool pdv;         // the shop works with cash shifts
  double desconto;  // amount
  double percentual;
  double juros;
};

inline void PrintTo(const CasoBaixa& c, std::ostream* o) { *o << c.nome; }

// The rich order, in work: two materials (one with an apostrophe in its product),
// two labour lines (one without employee), an expense, an advance with its
// own cash row, a customer "JOANA D'ARC". Returns its number. The data
// module must be stopped; the fixture's databases are closed after.
int CriaOsRica(shop::testing::ShopFixture& loja);

// The shop's cash-shift option for the case, and "venda1": the advance, a
// voucher, a plan of three instalments and one of a single instalment,
// the convênio when asked, and a cash payment that leaves change; the
// voucher (90000001) unspent.
void PreparaCaso(shop::testing::ShopFixture& loja, const CasoBaixa& caso);

// The context the windows give, on the module, the test's ports and clock,
// with the window's reading of the order (le_retrato_os, qros on it).
ContextoBaixa Contexto(shell::Tdm& dm, Portas& portas, const CasoBaixa& caso, const RetratoOs& lido);

// Every table of the shop, and "venda1", as a JSON object of table ->
// rows; the fixture's databases are opened for it and closed after.
std::string TabelasJson(shop::testing::ShopFixture& loja);

// Runs the model over antes and depois (JSON of TabelasJson) for the
// case's order; its output, and whether it matched.
ResultadoModelo RodaModelo(const std::string& antes, const std::string& depois, int numero,
                           const CasoBaixa& caso, const Portas& portas, bool ou_ausente = false);

// While alive, the kth statement (from 1) run by the query from the first
// one that begins with inicio raises before it runs.
class FalhaNaInstrucao {
 public:
  FalhaNaInstrucao(components::TVORTAQQuery& q, std::string inicio, int k);
  ~FalhaNaInstrucao();
  bool disparou() const { return disparou_; }

 private:
  components::TVORTAQQuery& q_;
  bool contando_ = false, disparou_ = false;
  int vistas_ = 0;
};

inline constexpr const char* kTerminal = "OFICINA-02";
inline constexpr const char* kIp = "192.168.0.10";
inline constexpr int kTurno = 7;

}  // namespace vortaq::orders::testing
