// The technical sheet, check-list, payments receipt and list layouts; the
// contract is in orders/reports/layouts_listas.h.
#include "orders/reports/layouts_listas.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "layouts/blocos.h"
#include "shell/module/dm.h"

namespace vortaq::orders {

using namespace report;
using namespace blocos;

namespace {

std::unique_ptr<TReport> nova_listagem(TPaperSize papel, TOrientation orientacao,
                                       const std::string& titulo) {
  auto r = std::make_unique<TReport>();
  r->Page.Size = papel;
  r->Page.Orientation = orientacao;
  r->Page.LeftMargin = r->Page.RightMargin = r->Page.TopMargin = r->Page.BottomMargin = 10;
  r->ReportTitle = titulo;
  r->PrintIfEmpty = true;
  return r;
}

double largura(const TReport& r) { return r.Page.PrintableWidth(); }

// A field of any dataset of the module.
TReportDBText* campo(Banda& b, db::TDataSet* d, const std::string& nome_campo, double x, double y,
                     double w, TReportFont f, TAlignment a = TAlignment::Left) {
  auto* e = b.banda().Add<TReportDBText>("");
  e->DataSet = d;
  e->DataField = nome_campo;
  e->SetBounds(x, y, w, LineHeight(f));
  e->Font = f;
  e->Alignment = a;
  return e;
}

TReportSysData* sistema(Banda& b, TSysData dado, const std::string& legenda, double x, double y,
                        double w, TReportFont f, TAlignment a) {
  auto* e = b.banda().Add<TReportSysData>("");
  e->Data = dado;
  e->Caption = legenda;
  e->Font = f;
  e->Alignment = a;
  e->SetBounds(x, y, w, LineHeight(f));
  return e;
}

// Boxed column headings side by side from x, each of its width.
struct Coluna {
  const char* titulo;
  double largura;
  const char* nome = "";
};
double cabecalhos(Banda& b, double y, double x, const std::vector<Coluna>& colunas,
                  TReportFont f) {
  const double h = LineHeight(f) + 1.0;
  for (const Coluna& c : colunas) {
    b.caixa(x, y, c.largura, h);
    b.rotulo(c.titulo, x, y + 0.5, c.largura, f, TAlignment::Center, c.nome);
    x += c.largura;
  }
  return y + h;
}

// The logo box and the shop's box of the listings, across w millimetres:
// fantasia and razao centred, then the address rows with bold captions.
struct Loja {
  double fantasia;
  double razao = 10;
  bool completa = false;  // CNPJ, Insc. Estadual and E-Mail too
  double reserva = 0;     // room kept at the box's right for the page number
};
double loja(Banda& b, double y, double w, const Loja& l) {
  const TReportFont legenda = arial(10, true);
  const TReportFont valor = arial(10);
  const double x = 46, caixa = w - x;
  double ry = y + 0.8;
  b.loja("fantasia", x, ry, caixa - l.reserva, arial(l.fantasia, true), TAlignment::Center);
  ry += passo(l.fantasia);
  b.loja("razao", x, ry, caixa, arial(l.razao, true), TAlignment::Center);
  ry += passo(l.razao);
  const double p = passo(10);
  const double meio = x + caixa / 2;
  b.rotulo("Endereço", x + 1, ry, 20, legenda, TAlignment::Right);
  b.loja(l.completa ? "endereco_completo" : "endereco", x + 22, ry, caixa / 2 - 23, valor);
  b.rotulo("Bairro", meio, ry, 18, legenda, TAlignment::Right);
  b.loja("bairro", meio + 19, ry, caixa / 2 - 20, valor);
  ry += p;
  b.rotulo("Cidade", x + 1, ry, 20, legenda, TAlignment::Right);
  b.loja("cidade", x + 22, ry, caixa / 2 - 36, valor);
  b.rotulo("UF", x + caixa / 2 - 14, ry, 6, legenda, TAlignment::Right);
  b.loja("uf", x + caixa / 2 - 7, ry, 7, valor);
  b.rotulo("Fone(s)", meio, ry, 18, legenda, TAlignment::Right);
  b.loja("telefone", meio + 19, ry, caixa / 2 - 20, valor);
  ry += p;
  if (l.completa) {
    b.rotulo("CNPJ.:", x + 1, ry, 20, legenda, TAlignment::Right);
    b.loja("cnpj", x + 22, ry, 40, valor);
    b.rotulo("Insc. Estadual:", x + 63, ry, 28, legenda, TAlignment::Right);
    b.loja("ie", x + 92, ry, 30, valor);
    b.rotulo("E-Mail.:", meio, ry, 18, legenda, TAlignment::Right);
    cabe_na_largura(b.loja("email", meio + 19, ry, caixa / 2 - 20, valor));
    ry += p;
  }
  const double altura = ry - y + 0.6;
  b.caixa(0, y, 44, altura);
  auto* logo = b.banda().Add<TReportImage>("qrlogo");
  logo->SetBounds(1, y + 1, 42, altura - 2);
  b.caixa(x, y, caixa, altura);
  return y + altura;
}

}  // namespace

std::unique_ptr<TReport> cria_qrfichatecnica(shell::Tdm& dm) {
  auto r = nova_listagem(TPaperSize::Letter, TOrientation::Portrait, "");
  const double w = largura(*r);

  Banda h = banda(*r, dm, TBandType::PageHeader, 17.5);
  h.loja("fantasia", 0, 0.5, w, arial(15), TAlignment::Center);
  h.linha(0, 7.4, w);
  h.rotulo("Ordem de Serviços Nro:", 1, 9, 52, arial(12), TAlignment::Left, "titulo");
  h.os("numero", 54, 9, 40, arial(12, true));
  h.os("data", w - 45, 9, 44, arial(12, true), TAlignment::Right);
  h.linha(0, 15.8, w);

  Banda t = banda(*r, dm, TBandType::Title, 89.4);
  double y = bloco_objeto(t, 0.5);
  // The sheet names no responsible employee.
  if (auto* f = t.banda().Find("funcion")) f->Enabled = false;
  t.linha(0, y + 1, w);
  y += 1.8;
  t.rotulo("Serviço solicitado", 1, y, 60, arial(8));
  y += passo(8);
  t.os("obs", 1, y, w - 2, arial(10));
  y += passo(10) + 0.4;
  t.linha(0, y, w);
  y += 0.8;
  t.rotulo("Cliente....:", 1, y, 22, arial(10, true));
  t.os("nome", 24, y, w - 25, arial(10));
  y += passo(10) + 0.4;
  t.linha(0, y, w);
  y += 0.8;
  t.rotulo("Informações diversas", 1, y, 80, arial(10, true));
  y += passo(10);
  t.memo("obs_os", 1, y, w - 2, 89.4 - y - 11.5, arial(8));
  t.memo("obs_padrao", 1, 89.4 - 11, w - 2, 9.5, arial(9, true), TAlignment::Center);
  t.linha(0, 88.8, w);

  Banda d = banda(*r, dm, TBandType::Detail, 6.6);
  const double qtde = 30;
  cabecalhos(d, 0.6, 0,
             {{"Descrição do material aplicado para execução do(s) serviços(s)", w - qtde},
              {"Qtde.", qtde}},
             arial(10, true));

  TReportBand* itens = r->AddBand(TBandType::SubDetail, 4.5);
  itens->DataSet = dm.tblos1;
  Banda s(*itens, dm);
  campo(s, dm.tblos1, "descricao", 1, 0.6, w - qtde - 2, arial(7));
  campo(s, dm.tblos1, "qtde", w - qtde, 0.6, qtde - 1, arial(7), TAlignment::Right);
  return r;
}

std::unique_ptr<TReport> cria_qrchklst(shell::Tdm& dm) {
  auto r = nova_listagem(TPaperSize::A4, TOrientation::Portrait, "");
  const double w = largura(*r);

  Banda h = banda(*r, dm, TBandType::PageHeader, 41.3);
  Cabecalho c;
  c.fantasia = 15;
  c.razao = 10;
  c.pagina = false;
  double y = cabecalho_loja(h, 0, c) + 1;
  const TReportFont f12 = arial(12, true);
  h.caixa(0, y, w, 7);
  h.rotulo("Ficha técnica - Check-List - OS Nr.", 2, y + 1, 86, f12, TAlignment::Left, "titulo");
  h.os("numero", 89, y + 1, 30, f12);
  h.os("data", 140, y + 1, 48, f12, TAlignment::Center);

  Banda t = banda(*r, dm, TBandType::Title, 54.5);
  const TReportFont n10 = arial(10, true), v10 = arial(10);
  const double p = passo(10);
  // The object and its identifiers.
  y = 0.6;
  t.os("desctipoobjeto", 2, y, 100, f12);
  y += passo(12);
  for (int i = 1; i <= 5; ++i) {
    const bool esquerda = i <= 2;
    const double x = esquerda ? 1 : 96;
    const double ry = y + (esquerda ? i - 1 : i - 3) * p;
    t.os("descid" + std::to_string(i), x, ry, 30, n10, TAlignment::Right);
    t.os("id" + std::to_string(i), x + 31, ry, 62, v10);
  }
  y += 3 * p + 0.4;
  t.caixa(0, 0, w, y);
  // The customer.
  const double topo = y + 0.4;
  y = topo + 0.4;
  auto dupla = [&](const char* l1, const char* v1, const char* l2, const char* v2) {
    t.par(l1, v1, 1, y, 26, 90, n10, v10);
    if (l2 != nullptr) t.par(l2, v2, 118, y, 26, 45, n10, v10);
    y += p;
  };
  dupla("Cliente....:", "nome", nullptr, nullptr);
  dupla("Endereço:", "endereco_completo", "Bairro.:", "bairro");
  dupla("CEP.........:", "cep", "Cidade....:", "cidade");
  dupla("Fone........:", "telefone", "E-mail..:", "email");
  dupla("CPF/CNPJ.:", "cnpj", "RG/Insc.Est.:", "ie");
  t.caixa(0, topo, w, y - topo + 0.2);
  y += 0.6;
  t.caixa(0, y, w, 5.6);
  t.rotulo("CHECK-LIST", 0, y + 0.5, w, f12, TAlignment::Center);
  y += 5.6;
  cabecalhos(t, y, 0,
             {{"Descrição", 90}, {"Data", 22}, {"Hora", 18}, {"Observações", w - 130}},
             arial(8, true));

  TReportBand* linhas = r->AddBand(TBandType::SubDetail, 5.8);
  linhas->DataSet = dm.tblos7;
  linhas->FrameTop = linhas->FrameBottom = true;
  Banda s(*linhas, dm);
  const TReportFont v7 = arial(7);
  campo(s, dm.tblos7, "descricao", 1, 1.6, 88, v7);
  campo(s, dm.tblos7, "data", 90, 1.6, 22, v7, TAlignment::Center);
  campo(s, dm.tblos7, "hora", 112, 1.6, 18, v7, TAlignment::Center);
  return r;
}

std::unique_ptr<TReport> cria_qros1(shell::Tdm& dm) {
  auto r = nova_listagem(TPaperSize::A4, TOrientation::Portrait, "");
  const double w = largura(*r);

  Banda h = banda(*r, dm, TBandType::PageHeader, 39.7);
  Cabecalho c;
  c.fantasia = 15;
  c.razao = 10;
  c.pagina = false;
  double y = cabecalho_loja(h, 0, c);
  sistema(h, TSysData::PageNumber, "Página.:", w - 30, 0.3, 29.5, arial(10), TAlignment::Right);
  y += 1;
  const TReportFont f8 = arial(8, true);
  h.caixa(0, y, w, passo(8) + 1.6);
  h.rotulo("Ordem de Serviço número", 1, y + 0.8, 44, f8);
  h.os("numero", 46, y + 0.8, 20, f8);
  h.rotulo("Dt.Abertura:", 72, y + 0.8, 22, f8, TAlignment::Right);
  h.os("data", 95, y + 0.8, 22, f8);
  h.rotulo("Encerrada em", 120, y + 0.8, 24, f8, TAlignment::Right);
  h.os("dtbaixa", 145, y + 0.8, 30, f8);

  Banda t = banda(*r, dm, TBandType::Title, 77.8);
  y = bloco_cliente(t, 0, true);
  for (const auto& e : t.banda().Elements())
    if (auto* l = dynamic_cast<TReportLabel*>(e.get()); l && l->Caption == "Dados do Cliente")
      l->Caption = "Dados do CLiente";
  y += 0.6;
  t.caixa(0, y, w, 5.2);
  t.rotulo("Objeto da OS / Tipo de OS", 0, y + 0.5, w, arial(10, true), TAlignment::Center);
  y += 5.2;
  const double topo = y;
  const TReportFont fl = arial(8, true), fv = arial(8);
  const double p = passo(8);
  double ry = y + 0.6;
  t.par("Tipo de Objeto", "desctipoobjeto", 1, ry, 24, 66, fl, fv);
  ry += p;
  t.par("Tipo de OS", "desctipoos", 1, ry, 24, 66, fl, fv);
  ry += p;
  for (int i = 1; i <= 3; ++i) {
    const std::string n = std::to_string(i);
    t.os("descid" + n + "cl", 1, ry, 24, fl, TAlignment::Right);
    t.os("id" + n + "cl", 26, ry, 66, fv);
    ry += p;
  }
  double dy = y + 0.6;
  for (int i = 1; i <= 7; ++i) {
    const std::string n = std::to_string(i);
    t.os("descid" + n, 96, dy, 30, fl, TAlignment::Right);
    t.os("id" + n, 127, dy, 62, fv);
    dy += p;
  }
  t.caixa(0, topo, w, std::max(ry, dy) - topo + 0.4);

  TReportBand* pagamentos = r->AddBand(TBandType::SubDetail, 26.5);
  pagamentos->DataSet = dm.tblos10;
  Banda s(*pagamentos, dm);
  s.caixa(0, 0.5, w, 5.2);
  s.rotulo("Pagamento", 0, 1, w, arial(10, true), TAlignment::Center);
  y = 6.6;
  auto linha = [&](const char* legenda, const char* nome, double x, double wv) {
    s.rotulo(legenda, x, y, 28, fl, TAlignment::Right);
    campo(s, dm.tblos10, nome, x + 29, y, wv, fv);
  };
  linha("Data.:", "data", 0, 30);
  linha("Documento.:", "documento", 70, 60);
  y += 4;
  linha("Obs.:", "descricao", 0, w - 30);
  y += 4;
  s.rotulo("Valor R$", 0, y, 28, fl, TAlignment::Right);
  campo(s, dm.tblos10, "valor", 29, y, 30, fv, TAlignment::Right);
  campo(s, dm.tblos10, "valor_extenso", 62, y + 0.3, w - 62, arial(7));
  y += 4;
  linha("Forma / Moeda.:", "forma", 0, 80);

  TReportBand* resumo = r->AddBand(TBandType::Summary, 6.9);
  resumo->FrameTop = true;
  Banda rs(*resumo, dm);
  rs.rotulo("Total dos pagamentos R$", 70, 1, 70, arial(12, true), TAlignment::Right);
  rs.os("vl_recebido", 142, 1, 47, arial(12), TAlignment::Right);
  return r;
}

std::unique_ptr<TReport> cria_qrlistaos(shell::Tdm& dm) {
  auto r = nova_listagem(TPaperSize::A4, TOrientation::Landscape, "");
  const double w = largura(*r);

  Banda h = banda(*r, dm, TBandType::PageHeader, 46.3);
  double y = loja(h, 0, w, {12, 10, true, 30});
  sistema(h, TSysData::PageNumber, "Pg.", w - 30, 0.5, 29.5, arial(7), TAlignment::Right);
  y += 1;
  h.caixa(0, y, w, 6);
  h.rotulo("Relação de ordens de serviços", 2, y + 1, 120, arial(10, true));
  sistema(h, TSysData::DateTime, "Emitido em ", w - 70, y + 1.6, 68, arial(7), TAlignment::Right);
  y += 6.6;
  h.rotulo("", 2, y, w - 4, arial(10, true), TAlignment::Left, "periodo");

  // Columns: number, date, customer, object, then the four amounts.
  const double numero = 18, data = 20, cliente = 75, valor = 26;
  const double objeto = w - numero - data - cliente - 4 * valor;
  Banda t = banda(*r, dm, TBandType::Title, 5.8);
  cabecalhos(t, 0.2, 0,
             {{"Número", numero},
              {"Data", data},
              {"Cliente", cliente},
              {"Objeto da OS", objeto},
              {"Serviços R$", valor},
              {"Material R$", valor},
              {"Despesas R$", valor},
              {"Total R$", valor}},
             arial(8));

  TReportBand* ordens = r->AddBand(TBandType::SubDetail, 4.8);
  ordens->DataSet = dm.qros;
  Banda s(*ordens, dm);
  const TReportFont f8 = arial(8), b8 = arial(8, true);
  double x = 0;
  s.os("numero", x + 1, 0.8, numero - 2, f8);
  x += numero;
  s.os("data", x + 1, 0.8, data - 2, f8);
  x += data;
  s.os("codigo", x + 1, 0.8, 12, f8);
  s.os("nome", x + 14, 0.8, cliente - 15, f8);
  x += cliente;
  const double metade = objeto / 2;
  s.os("descid1", x, 0.8, 16, b8, TAlignment::Right);
  s.os("id1", x + 17, 0.8, metade - 17, f8);
  s.os("descid2", x + metade, 0.8, 16, b8, TAlignment::Right);
  s.os("id2", x + metade + 17, 0.8, metade - 17, f8);
  x += objeto;
  for (const char* c : {"mo", "pc", "despesas", "total"}) {
    s.os(c, x, 0.8, valor - 1, f8, TAlignment::Right);
    x += valor;
  }

  TReportBand* resumo = r->AddBand(TBandType::Summary, 18.5);
  resumo->FrameTop = resumo->FrameBottom = true;
  Banda rs(*resumo, dm);
  y = 1;
  for (const auto& [legenda, nome] : std::vector<std::pair<const char*, const char*>>{
           {"Material R$", "pc"}, {"Serviços R$", "mo"}, {"Despesas R$", "desp"},
           {"Total R$", "total"}}) {
    rs.rotulo(legenda, w - 80, y, 40, b8, TAlignment::Right);
    rs.rotulo("0,00", w - 38, y, 37, b8, TAlignment::Right, nome);
    y += 4.2;
  }
  return r;
}

std::unique_ptr<TReport> cria_qrlistamo(shell::Tdm& dm) {
  auto r = nova_listagem(TPaperSize::A4, TOrientation::Landscape, "Listagem de Serviços");
  const double w = largura(*r);

  Banda t = banda(*r, dm, TBandType::Title, 47.4);
  double y = loja(t, 0, w, {20});
  y += 1;
  t.caixa(0, y, w, 6.4);
  t.rotulo("Listagem de Serviços", 2, y + 0.8, 60, arial(12, true));
  t.rotulo("", 70, y + 1.2, 140, arial(10), TAlignment::Left, "QRLabel9");
  sistema(t, TSysData::Date, "Data: ", w - 50, y + 1.2, 48, arial(10), TAlignment::Right);
  y += 7;
  // os, data, descricao, qtde, valor, tempo, executor, id1..id3.
  const double cols[] = {16, 20, 70, 18, 22, 16, 55, 22, 22};
  const double resto = w - (16 + 20 + 70 + 18 + 22 + 16 + 55 + 22 + 22);
  cabecalhos(t, y, 0,
             {{"O.S.", cols[0]},
              {"Data", cols[1]},
              {"Descrição do Serviço", cols[2]},
              {"Qtde.", cols[3]},
              {"Valor", cols[4]},
              {"Tempo H", cols[5]},
              {"Executor", cols[6]},
              {"Identificador", cols[7], "id"},
              {"Descrição", cols[8], "objeto"},
              {"* * *", resto}},
             arial(7));

  TReportBand* linhas = r->AddBand(TBandType::SubDetail, 4.8);
  linhas->DataSet = dm.tbllistaserv;
  Banda s(*linhas, dm);
  db::TDataSet* d = dm.tbllistaserv;
  const TReportFont f7 = arial(7);
  double x = 0;
  auto col = [&](const char* nome, double wc, TAlignment a = TAlignment::Left) {
    campo(s, d, nome, x + 0.5, 0.8, wc - 1, f7, a);
    x += wc;
  };
  col("os", cols[0], TAlignment::Right);
  col("data", cols[1], TAlignment::Center);
  col("descricao", cols[2]);
  col("qtde", cols[3], TAlignment::Right);
  col("valor", cols[4], TAlignment::Right);
  col("tempo", cols[5], TAlignment::Right);
  // The executor: his code, then his name.
  campo(s, d, "codigo_func", x + 0.5, 0.8, 8, f7, TAlignment::Right);
  campo(s, d, "nome_func", x + 10, 0.8, cols[6] - 10.5, f7);
  x += cols[6];
  col("id1", cols[7]);
  col("id2", cols[8]);
  col("id3", resto);

  TReportBand* resumo = r->AddBand(TBandType::Summary, 5.8);
  resumo->FrameTop = true;
  Banda rs(*resumo, dm);
  rs.rotulo("Total R$", w - 90, 1, 40, arial(10, true), TAlignment::Right);
  rs.rotulo("0,00", w - 48, 1, 47, arial(10, true), TAlignment::Right, "total");
  return r;
}

std::unique_ptr<TReport> cria_qrresumofunc(shell::Tdm& dm) {
  auto r = nova_listagem(TPaperSize::Letter, TOrientation::Portrait, "");
  const double w = largura(*r);

  Banda h = banda(*r, dm, TBandType::PageHeader, 48.4);
  double y = loja(h, 0, w, {18, 10, false, 24});
  sistema(h, TSysData::PageNumber, "Pg.: ", w - 24, 0.6, 23.5, arial(10, true), TAlignment::Right);
  y += 1;
  h.caixa(0, y, w, 6.4);
  h.rotulo("Resumo de serviços por funcionários", 2, y + 0.8, 82, arial(12, true));
  h.rotulo("", 86, y + 1.2, 80, arial(10), TAlignment::Left, "QRLabel3");
  sistema(h, TSysData::Date, "", w - 30, y + 1.2, 28, arial(10), TAlignment::Right);
  y += 7;
  const double codigo = 22, total = 36, tempo = 30;
  const double nome = w - codigo - total - tempo;
  cabecalhos(h, y, 0,
             {{"Código", codigo}, {"Nome do Funcionário", nome}, {"Total R$", total},
              {"Tempo (h)", tempo}},
             arial(10, true));

  TReportBand* linhas = r->AddBand(TBandType::SubDetail, 5.8);
  linhas->DataSet = dm.tbllistaservfunc;
  Banda s(*linhas, dm);
  db::TDataSet* d = dm.tbllistaservfunc;
  const TReportFont f10 = arial(10);
  campo(s, d, "codigo", 0, 0.8, codigo, f10, TAlignment::Center);
  campo(s, d, "nome", codigo + 1, 0.8, nome - 2, f10);
  campo(s, d, "valor", codigo + nome, 0.8, total - 1, f10, TAlignment::Right);
  campo(s, d, "tempo", codigo + nome + total, 0.8, tempo - 1, f10, TAlignment::Right);

  TReportBand* resumo = r->AddBand(TBandType::Summary, 7.9);
  resumo->FrameTop = true;
  Banda rs(*resumo, dm);
  rs.rotulo("Total R$", codigo + nome - 42, 1.5, 40, arial(10, true), TAlignment::Right);
  rs.rotulo("0,00", codigo + nome, 1.5, total - 1, arial(10, true), TAlignment::Right, "total");
  return r;
}

}  // namespace vortaq::orders
