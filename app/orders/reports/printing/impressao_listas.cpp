// The printing routines of the sheet, check-list, receipt and list
// layouts; the contract is in orders/reports/impressao_listas.h.
#include "orders/reports/impressao_listas.h"

#include <QDateTime>

#include "components/tables/vortaq_table.h"
#include "orders/reports/layouts_listas.h"
#include "printing/preparacao.h"
#include "shell/module/dm.h"

namespace vortaq::orders {

using namespace preparacao;
using report::TReport;

namespace {

void reabre_tabela(db::TDataSet& d) {
  d.Close();
  d.Open();
}

// The shop record, the order's look-ups and the logo.
std::unique_ptr<TReport> prepara_listagem(shell::Tdm& dm, const PortasImpressao& p,
                                          std::unique_ptr<TReport> (*cria)(shell::Tdm&)) {
  abre_loja(dm);
  auto r = cria(dm);
  logo(*r, p.pasta_trabalho, {"qrlogo"});
  // The dates printed are the workstation clock's.
  if (const shell::Relogio* relogio = p.relogio) {
    r->Clock = [relogio] {
      const shell::Instante i = relogio->agora();
      return QDateTime(QDate(i.data.ano, i.data.mes, i.data.dia),
                       QTime(i.hora.hora, i.hora.minuto, i.hora.segundo));
    };
  }
  return r;
}

}  // namespace

void imprime_ficha_tecnica(shell::Tdm& dm, const PortasImpressao& p, const FichaTecnicaOs& ficha,
                           bool visualizar) {
  // The material lines print their product's description.
  if (!dm.tblprod->Active()) dm.tblprod->Open();
  reabre_tabela(*dm.tblos1);
  auto r = prepara_listagem(dm, p, cria_qrfichatecnica);
  memo(*r, "obs_os", linhas_de(ficha.obs_os));
  memo(*r, "obs_padrao", linhas_de(ficha.obs_padrao));
  for (int i = 0; i < 7; ++i) rotulo(*r, "id" + std::to_string(i + 1), ficha.id[i]);
  rotulo(*r, "lbtipoobj", ficha.tipoobjeto);
  rotulo(*r, "lbtipoos", ficha.tipoos);
  if (visualizar || !p.saida->ha_impressora()) {
    p.saida->visualiza(*r, false);
  } else {
    p.saida->imprime(*r);
  }
}

void imprime_checklist(shell::Tdm& dm, const PortasImpressao& p) {
  reabre_tabela(*dm.tblos7);
  auto r = prepara_listagem(dm, p, cria_qrchklst);
  saida(*r, dm, p, false);
}

void imprime_recibo_pagamentos(shell::Tdm& dm, const PortasImpressao& p) {
  reabre_tabela(*dm.tblos10);
  auto r = prepara_listagem(dm, p, cria_qros1);
  saida(*r, dm, p, true);
}

void imprime_lista_os(shell::Tdm& dm, const PortasImpressao& p, const TotaisListaOs& totais,
                      const std::string& periodo) {
  auto r = prepara_listagem(dm, p, cria_qrlistaos);
  rotulo(*r, "pc", totais.pc);
  rotulo(*r, "mo", totais.mo);
  rotulo(*r, "desp", totais.desp);
  rotulo(*r, "total", totais.total);
  rotulo(*r, "periodo", periodo);
  saida(*r, dm, p, true);
}

void imprime_listagem_servicos(shell::Tdm& dm, const PortasImpressao& p, const std::string& total,
                               const std::string& periodo) {
  auto r = prepara_listagem(dm, p, cria_qrlistamo);
  rotulo(*r, "total", total);
  rotulo(*r, "QRLabel9", periodo);
  saida(*r, dm, p, true);
}

void imprime_resumo_funcionarios(shell::Tdm& dm, const PortasImpressao& p,
                                 const std::string& total, const std::string& periodo) {
  auto r = prepara_listagem(dm, p, cria_qrresumofunc);
  rotulo(*r, "total", total);
  rotulo(*r, "QRLabel3", periodo);
  saida(*r, dm, p, true);
}

}  // namespace vortaq::orders
