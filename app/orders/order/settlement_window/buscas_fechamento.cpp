// The settlement's searches; the contract is in
// orders/settlement_window/buscas_fechamento.h.
#include "orders/settlement_window/buscas_fechamento.h"

#include <cctype>

#include "components/tables/vortaq_table.h"
#include "shell/module/dm.h"

namespace vortaq::orders {

namespace {

void filtra(components::TVORTAQTable& t, const std::string& filtro) {
  t.Close();
  t.SetFilter(filtro);
  t.SetFiltered(true);
  t.Open();
}

}  // namespace

ControleBuscaForma::ControleBuscaForma(shell::Tdm& dm, shell::Mensagens& mensagens, Bipe* bipe)
    : dm_(dm), mensagens_(mensagens), bipe_(bipe) {}

void ControleBuscaForma::ativa() {
  filtra(*dm_.tblforma, filtro.empty() ? "descricao<>null" : filtro + " and descricao<>null");
}

void ControleBuscaForma::cancela() { filtra(*dm_.tblforma, "codigo=-999"); }

bool ControleBuscaForma::tecla(char caractere) {
  components::TVORTAQTable& formas = *dm_.tblforma;
  const int registro = formas.RecNo();
  const char letra = static_cast<char>(std::toupper(static_cast<unsigned char>(caractere)));
  if (formas.Locate("atalho", db::Variant(std::string(1, letra)), {})) return true;
  if (registro > 0) formas.SetRecNo(registro);
  if (bipe_ != nullptr) bipe_->bipe();
  mensagens_.exibe_mensagem("Sem associação para este atalho !", 0);
  return false;
}

void ControleBuscaPlano::ativa() {
  components::TVORTAQTable& planos = *dm_.tblpgto;
  planos.Close();
  planos.SetFilter("");
  planos.SetFiltered(false);
  planos.Open();
}

void ControleBuscaPlano::cancela() { filtra(*dm_.tblpgto, "codigo=-999999"); }

}  // namespace vortaq::orders
