// The five layouts of one order; the contract is in
// orders/reports/layouts_os.h.
#include "orders/reports/layouts_os.h"

#include "layouts/blocos.h"
#include "shell/module/dm.h"

namespace vortaq::orders {

using namespace report;
using namespace blocos;

namespace {

std::unique_ptr<TReport> novo(double topo, const std::string& titulo) {
  auto r = std::make_unique<TReport>();
  r->Page.Size = TPaperSize::A4;
  r->Page.Orientation = TOrientation::Portrait;
  r->Page.LeftMargin = 10;
  r->Page.RightMargin = 10;
  r->Page.BottomMargin = 10;
  r->Page.TopMargin = topo;
  r->ReportTitle = titulo;
  r->PrintIfEmpty = true;
  return r;
}

// Header and order strip of the service-order and summary reports.
void cabecalho_os(TReport& r, shell::Tdm& dm) {
  Banda h = banda(r, dm, TBandType::PageHeader, 39.7);
  const double y = cabecalho_loja(h, 0, {});
  faixa_os(h, y + 1, "qrdescos", "QRLabel4");
}

// The simplified body's names for one copy; sufixo "_01" or "_02".
Copia copia(const std::string& sufixo, bool primeira, int linhas, bool objeto_do_pedido) {
  Copia c;
  c.itens = "itens" + sufixo;
  c.obs_os = primeira ? "obs_os" : "obs_os_2";
  c.termo = "termo_de_garantia" + sufixo;
  c.obs_padrao = primeira ? "obs_padrao" : "obs_padrao2";
  c.descontos = "descontos" + sufixo;
  c.vl_descontos = "vl_descontos" + sufixo;
  c.pagamentos = "pagamentos" + sufixo;
  c.vlpgto = "vlpgto" + sufixo;
  c.saldo = "saldo" + sufixo;
  c.vlsaldo = "vlsaldo" + sufixo;
  c.linhas_itens = linhas;
  c.objeto_do_pedido = objeto_do_pedido;
  return c;
}

Cabecalho cabecalho_simples(const std::string& logo) {
  Cabecalho c;
  c.fantasia = 12;
  c.razao = 8;
  c.linhas = 8;
  c.pagina = false;
  c.logo = logo;
  return c;
}

}  // namespace

std::unique_ptr<TReport> cria_qros(shell::Tdm& dm) {
  auto r = novo(15, "Ordem de Serviço");
  cabecalho_os(*r, dm);
  Banda t = banda(*r, dm, TBandType::Title, 71.7);
  bloco_objeto(t, bloco_cliente(t, 0, true) + 0.8);
  banda_itens(*r, dm);
  Banda s = banda(*r, dm, TBandType::Summary, 42.1);
  bloco_totais(s);
  return r;
}

std::unique_ptr<TReport> cria_qrosresumida(shell::Tdm& dm) {
  auto r = novo(15, "Ordem de Serviço");
  cabecalho_os(*r, dm);
  Banda t = banda(*r, dm, TBandType::Title, 54.5);
  bloco_objeto_resumido(t, bloco_cliente(t, 0, false) + 0.8);
  banda_itens(*r, dm);
  Banda s = banda(*r, dm, TBandType::Summary, 42.1);
  bloco_totais(s);
  return r;
}

std::unique_ptr<TReport> cria_qrossimples(shell::Tdm& dm) {
  auto r = novo(10, "");
  Banda h = banda(*r, dm, TBandType::PageHeader, 33.6);
  faixa_os(h, cabecalho_loja(h, 0, cabecalho_simples("qrlogo")) + 1, "", "QRLabel12");
  Banda t = banda(*r, dm, TBandType::Title, 240.5);
  corpo_simples(t, 0, copia("_01", true, kLinhasItensSimples, false));
  return r;
}

std::unique_ptr<TReport> cria_qrosa5(shell::Tdm& dm) {
  auto r = novo(10, "");
  Banda h = banda(*r, dm, TBandType::PageHeader, 33.6);
  faixa_os(h, cabecalho_loja(h, 0, cabecalho_simples("qrlogo")) + 1, "", "QRLabel12");
  Banda t = banda(*r, dm, TBandType::Title, 244.5);
  corpo_simples(t, 0, copia("_01", true, kLinhasItensSimples, true));
  // The second copy begins half-way down the sheet, under a cutting line.
  const double meio = 148.5 - 10 - 33.6;
  t.linha(0, meio - 1.5, kLargura);
  const double y = faixa_os(t, cabecalho_loja(t, meio, cabecalho_simples("qrlogo2")) + 1, "",
                            "QRLabel27");
  corpo_simples(t, y + 1, copia("_02", false, kLinhasItensSegundaCopia, true));
  return r;
}

std::unique_ptr<TReport> cria_qrrecibo(shell::Tdm& dm) {
  auto r = novo(15, "");
  Banda h = banda(*r, dm, TBandType::PageHeader, 41.0);
  Cabecalho c;
  c.fantasia = 15;
  c.pagina = false;
  double y = cabecalho_loja(h, 0, c) + 1;
  const TReportFont f = arial(12, true);
  h.caixa(0, y, kLargura, 7);
  h.rotulo("RECIBO DE ABERTURA DE OS - Nr.", 2, y + 1, 80, f);
  h.os("numero", 83, y + 1, 30, f);
  h.os("data", 140, y + 1, 48, f, TAlignment::Center);

  Banda t = banda(*r, dm, TBandType::Title, 72.0);
  bloco_objeto(t, bloco_cliente(t, 0, true) + 0.8);

  TReportBand* resumo = r->AddBand(TBandType::Summary, 50.8);
  resumo->FrameBottom = true;
  Banda s(*resumo, dm);
  s.memo("obs_os", 0, 1, kLargura, 12, arial(8));
  s.linha(8, 27, 78);
  s.linha(104, 27, 78);
  s.rotulo("Assinatura do Responsável", 8, 28, 78, arial(9, true), TAlignment::Center);
  s.rotulo("Assinatura do Cliente", 104, 28, 78, arial(9, true), TAlignment::Center);
  s.memo("obs_padrao", 0, 33, kLargura, 8, arial(9, true), TAlignment::Center);
  s.rotulo("", 0, 43, kLargura, arial(11, true), TAlignment::Center, "QRLabel3");
  return r;
}

}  // namespace vortaq::orders
