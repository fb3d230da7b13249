// The discount window's controller; the contract is in
// orders/settlement_window/controle_desconto.h.
#include "orders/settlement_window/controle_desconto.h"

#include "orders/settlement_window/controle_fechamento.h"
#include "rules/money.h"

namespace vortaq::orders {

using shell::formata_texto_valor;
using shell::formata_valor;
using shell::valor_de_texto;

void ControleDesconto::ativa() {
  edtvenda = fechamento_.edtvenda;
  edtdesconto = fechamento_.edtdesconto.empty() ? formata_valor(0) : fechamento_.edtdesconto;
  edtvldesconto = fechamento_.edtvldesconto;
  edtliquido = formata_valor(valor_de_texto(edtvenda) - valor_de_texto(edtvldesconto));
  foco = "edtdesconto";
}

void ControleDesconto::percentual_do_valor() {
  const double bruto = valor_de_texto(edtvenda);
  edtdesconto =
      formata_valor(bruto > 0 ? valor_de_texto(edtvldesconto) / bruto * 100 : 0.0);
}

void ControleDesconto::sai_desconto() {
  edtdesconto = formata_texto_valor(edtdesconto);
  const double bruto = valor_de_texto(edtvenda);
  const double percentual = valor_de_texto(edtdesconto);
  if (percentual == 0) {
    edtvldesconto = formata_valor(0);
    edtliquido = edtvenda;
    return;
  }
  edtvldesconto = formata_valor(bruto * percentual / 100);
  edtliquido = formata_valor(bruto - valor_de_texto(edtvldesconto));
}

void ControleDesconto::sai_vldesconto() {
  edtvldesconto = formata_texto_valor(edtvldesconto);
  percentual_do_valor();
  edtliquido = formata_valor(valor_de_texto(edtvenda) - valor_de_texto(edtvldesconto));
}

void ControleDesconto::sai_liquido() {
  edtliquido = formata_texto_valor(edtliquido);
  edtvldesconto = formata_valor(valor_de_texto(edtvenda) - valor_de_texto(edtliquido));
  percentual_do_valor();
}

void ControleDesconto::ok() {
  sai_liquido();
  fechamento_.edtdesconto = edtdesconto;
  fechamento_.edtvldesconto = edtvldesconto;
  fechamento_.edtliquido =
      formata_valor(valor_de_texto(edtliquido) + valor_de_texto(fechamento_.edtvljuros));
}

}  // namespace vortaq::orders
