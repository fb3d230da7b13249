// The voucher window's controller; the contract is in
// orders/settlement_window/controle_vale.h.
#include "orders/settlement_window/controle_vale.h"

#include "components/tables/vortaq_table.h"
#include "orders/settlement_window/controle_fechamento.h"
#include "orders/settlement_window/pagamentos_venda.h"
#include "shell/module/dm.h"
#include "rules/money.h"
#include "rules/texts.h"

namespace vortaq::orders {

using shell::formata_valor;

ControleVale::ControleVale(shell::Tdm& dm, const PortasFechamento& portas,
                           CamposFechamento& fechamento)
    : dm_(dm), portas_(portas), fechamento_(fechamento) {}

void ControleVale::bipe() {
  if (portas_.bipe != nullptr) portas_.bipe->bipe();
}

void ControleVale::ativa() {
  edtforma = fechamento_.edtformapgto;
  foco = "edtvale";
}

void ControleVale::vale_enter() {
  edtcodigo.clear();
  edtnome.clear();
  edtdata.clear();
  edtvalor.clear();
  achado_.clear();
  bool achou = false;
  if (!edtvale.empty() && !vale_lancado(dm_, edtvale)) {
    if (!dm_.tblcli->Active()) dm_.tblcli->Open();
    components::TVORTAQTable& vales = *dm_.tblcp;
    vales.Close();
    vales.SetFilter("tipo=3 and baixado<>true");
    vales.SetFiltered(true);
    vales.SetIndexName("documento");
    vales.Open();
    achou = vales.FindKey({db::Variant(edtvale)});
    if (achou) {
      edtvale = vales.FieldByName("documento")->AsString();
      edtcodigo = vales.FieldByName("codigo")->AsString();
      edtnome = vales.FieldByName("nome")->AsString();
      edtdata = vales.FieldByName("data")->AsString();
      edtvalor = formata_valor(vales.FieldByName("valor")->AsFloat());
      achado_ = edtvale;
    }
  }
  if (achou) {
    foco = "btsalva";
  } else {
    bipe();
    portas_.mensagens->exibe_mensagem("Documento não encontrado !!", 0);
    foco = "edtvale";
  }
}

bool ControleVale::ok() {
  const double valor = edtvalor.empty() ? 0.0 : shell::valor_de_texto(edtvalor);
  // The voucher found pays, whatever was typed over its number since.
  if (valor <= 0 || shell::Trim(edtcodigo).empty() || achado_.empty() ||
      vale_lancado(dm_, achado_)) {
    bipe();
    portas_.mensagens->exibe_mensagem("Falta dados para realizar a operação !!", 0);
    return false;
  }
  PagamentoVenda p;
  p.venc = portas_.relogio->agora().data;
  p.valor = valor;
  p.forma = edtforma;
  p.pgto = false;
  p.evento = 5;
  p.numero = achado_;
  insere_pagamento(dm_, p);
  fechamento_.edtformapgto.clear();
  fechamento_.edtpgto = formata_valor(0);
  return true;
}

}  // namespace vortaq::orders
