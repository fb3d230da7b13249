// The blocks of the order layouts; the contract is in blocos.h.
#include "layouts/blocos.h"

#include <algorithm>

#include "components/tables/vortaq_table.h"
#include "report/fonts.h"
#include "shell/module/dm.h"

namespace vortaq::orders::blocos {

using namespace report;

double passo(double pontos) { return pontos * 25.4 / 72.0 * 1.2; }

Banda banda(TReport& r, shell::Tdm& dm, TBandType tipo, double altura) {
  return Banda(*r.AddBand(tipo, altura), dm);
}

TReportFont arial(double tamanho, bool negrito) { return {"Arial", tamanho, negrito, false}; }
TReportFont courier(double tamanho, bool negrito) {
  return {"Courier New", tamanho, negrito, false};
}

TReportLabel* Banda::rotulo(const std::string& texto, double x, double y, double w, TReportFont f,
                            TAlignment a, const std::string& nome) {
  auto* e = banda_.Add<TReportLabel>(nome);
  e->Caption = texto;
  e->SetBounds(x, y, w, LineHeight(f));
  e->Font = f;
  e->Alignment = a;
  return e;
}

namespace {

TReportDBText* campo(TReportBand& banda, db::TDataSet* d, const std::string& nome_campo, double x,
                     double y, double w, TReportFont f, TAlignment a, const std::string& nome) {
  auto* e = banda.Add<TReportDBText>(nome);
  e->DataSet = d;
  e->DataField = nome_campo;
  e->SetBounds(x, y, w, LineHeight(f));
  e->Font = f;
  e->Alignment = a;
  return e;
}

}  // namespace

TReportDBText* Banda::os(const std::string& c, double x, double y, double w, TReportFont f,
                         TAlignment a) {
  return campo(banda_, dm_.qros, c, x, y, w, f, a, "");
}

TReportDBText* Banda::loja(const std::string& c, double x, double y, double w, TReportFont f,
                           TAlignment a) {
  return campo(banda_, dm_.tblsistema, c, x, y, w, f, a, "");
}

TReportDBText* Banda::item(const std::string& c, double x, double y, double w, TReportFont f,
                           const std::string& nome) {
  return campo(banda_, dm_.tblos8, c, x, y, w, f, TAlignment::Left, nome);
}

TReportMemo* Banda::memo(const std::string& nome, double x, double y, double w, double h,
                         TReportFont f, TAlignment a, bool quebra) {
  auto* e = banda_.Add<TReportMemo>(nome);
  e->SetBounds(x, y, w, h);
  e->Font = f;
  e->Alignment = a;
  e->WordWrap = quebra;
  return e;
}

void Banda::caixa(double x, double y, double w, double h) {
  auto* e = banda_.Add<TReportShape>("");
  e->Shape = TShapeType::Rectangle;
  e->SetBounds(x, y, w, h);
}

void Banda::linha(double x, double y, double w) {
  auto* e = banda_.Add<TReportShape>("");
  e->Shape = TShapeType::HorizontalLine;
  e->SetBounds(x, y, w, 0.5);
}

void Banda::par(const std::string& legenda, const std::string& c, double x, double y, double wc,
                double wv, TReportFont fl, TReportFont fv, TAlignment av,
                const std::string& nome_legenda, const std::string& nome_valor) {
  rotulo(legenda, x, y, wc, fl, TAlignment::Right, nome_legenda);
  campo(banda_, dm_.qros, c, x + wc + 1, y, wv, fv, av, nome_valor);
}

void cabe_na_largura(TReportDBText* t) {
  if (t->DataSet == nullptr || !t->DataSet->Active() || t->DataSet->IsEmpty()) return;
  const QString texto = QString::fromStdString(t->Text({}));
  while (t->Font.Size > 5 && TextWidth(t->Font, texto) > t->Width) t->Font.Size -= 0.5;
}

double cabecalho_loja(Banda& b, double y, const Cabecalho& c) {
  const TReportFont legenda = arial(c.linhas, true);
  const TReportFont valor = arial(c.linhas);
  double ry = y + 0.8;
  b.loja("fantasia", 46, ry, 144, arial(c.fantasia, true), TAlignment::Center);
  ry += passo(c.fantasia);
  b.loja("razao", 46, ry, 144, arial(c.razao, true), TAlignment::Center);
  ry += passo(c.razao);
  const double p = passo(c.linhas);
  auto linha_loja = [&](const char* l1, const char* v1, const char* l2, const char* v2) {
    b.rotulo(l1, 47, ry, 20, legenda, TAlignment::Right);
    b.loja(v1, 68, ry, 56, valor);
    if (l2 != nullptr) {
      b.rotulo(l2, 124, ry, 26, legenda, TAlignment::Right);
      cabe_na_largura(b.loja(v2, 151, ry, 39, valor));
    }
    ry += p;
  };
  linha_loja("Endereço", "endereco_completo", "CNPJ.:", "cnpj");
  linha_loja("Bairro", "bairro", nullptr, nullptr);
  // The city shares its row with the state.
  b.rotulo("Cidade", 47, ry, 20, legenda, TAlignment::Right);
  b.loja("cidade", 68, ry, 34, valor);
  b.rotulo("UF", 102, ry, 6, legenda, TAlignment::Right);
  b.loja("uf", 109, ry, 10, valor);
  b.rotulo("Insc. Estadual:", 124, ry, 26, legenda, TAlignment::Right);
  b.loja("ie", 151, ry, 39, valor);
  ry += p;
  linha_loja("Fone(s)", "telefone", "E-Mail.:", "email");
  const double altura = ry - y + 0.6;
  b.caixa(0, y, 44, altura);
  auto* logo = b.banda().Add<TReportImage>(c.logo);
  logo->SetBounds(1, y + 1, 42, altura - 2);
  b.caixa(46, y, 144, altura);
  if (c.pagina) {
    auto* pg = b.banda().Add<TReportSysData>("");
    pg->Data = TSysData::PageNumber;
    pg->Caption = "Pg.";
    pg->Font = arial(7);
    pg->Alignment = TAlignment::Right;
    pg->SetBounds(160, y + 0.5, 29.5, LineHeight(pg->Font));
  }
  return y + altura;
}

double faixa_os(Banda& b, double y, const std::string& nome_descricao, const std::string& entrega,
                double tamanho) {
  const TReportFont f = arial(tamanho, true);
  const double h = passo(tamanho) + 1.6;
  b.caixa(0, y, kLargura, h);
  const double ty = y + 0.8;
  b.rotulo("Ordem de Serviço número", 1, ty, 44, f, TAlignment::Left, nome_descricao);
  b.os("numero", 46, ty, 20, f);
  b.rotulo("Dt.Abertura:", 72, ty, 22, f, TAlignment::Right);
  b.os("data", 95, ty, 22, f);
  b.rotulo("Encerrada em", 120, ty, 69, f, TAlignment::Left, entrega);
  return y + h;
}

double bloco_cliente(Banda& b, double y, bool contatos) {
  const TReportFont fl = arial(8, true);
  const TReportFont fv = arial(8);
  const double p = passo(8);
  b.caixa(0, y, kLargura, 5.2);
  b.rotulo("Dados do Cliente", 0, y + 0.5, kLargura, arial(10, true), TAlignment::Center);
  double ry = y + 6;
  const double topo = y + 5.2;
  b.rotulo("Cliente:", 1, ry, 28, fl, TAlignment::Right);
  b.os("codigo", 30, ry, 12, fv);
  b.os("nome", 43, ry, 146, fv);
  ry += p;
  auto dupla = [&](const char* l1, const char* v1, const char* l2, const char* v2) {
    b.par(l1, v1, 1, ry, 28, 95, fl, fv);
    b.par(l2, v2, 126, ry, 20, 42, fl, fv);
    ry += p;
  };
  dupla("Endereço:", "endereco_completo", "Bairro:", "bairro");
  dupla("CEP:", "cep", "Cidade:", "cidade");
  dupla("Fone:", "telefone", "E-mail:", "email");
  dupla("CPF/CNPJ:", "cnpj", "RG/Insc.Est.:", "ie");
  b.caixa(0, topo, kLargura, ry - topo + 0.4);
  const double topo2 = ry + 1;
  ry = topo2 + 0.8;
  if (contatos) {
    dupla("Contato.:", "nomecontato", "Telefone(s):", "fonecontato");
    b.par("Email.:", "emailcontato", 1, ry, 28, 150, fl, fv);
    ry += p;
  }
  b.par("Serviço solicitado:", "obs", 1, ry, 28, 158, fl, fv);
  ry += p;
  b.caixa(0, topo2, kLargura, ry - topo2 + 0.4);
  return ry + 0.4;
}

double bloco_objeto(Banda& b, double y) {
  const TReportFont f8 = arial(8, true);
  const TReportFont d7 = arial(7, true);
  const TReportFont v7 = arial(7);
  double ry = y + 0.8;
  b.rotulo("Tipo de Objeto", 1, ry, 24, f8, TAlignment::Right);
  b.rotulo("", 26, ry, 66, arial(8), TAlignment::Left, "lbtipoobj");
  ry += passo(8);
  b.rotulo("Tipo de OS", 1, ry, 24, f8, TAlignment::Right);
  b.rotulo("", 26, ry, 66, arial(8), TAlignment::Left, "lbtipoos");
  ry += passo(8);
  for (int i = 1; i <= 3; ++i) {
    const std::string n = std::to_string(i);
    b.os("descid" + n + "cl", 1, ry, 24, d7, TAlignment::Right);
    b.os("id" + n + "cl", 26, ry, 66, v7);
    ry += passo(7);
  }
  ry += 0.6;
  b.rotulo("", 1, ry, 92, f8, TAlignment::Left, "funcion");
  const double esquerda = ry + passo(8);
  double dy = y + 0.8;
  for (int i = 1; i <= 7; ++i) {
    const std::string n = std::to_string(i);
    b.rotulo("", 96, dy, 30, d7, TAlignment::Right, "id" + n);
    b.os("id" + n, 127, dy, 62, v7);
    dy += passo(7);
  }
  const double fim = std::max(esquerda, dy) + 0.4;
  b.caixa(0, y, kLargura, fim - y);
  return fim;
}

double bloco_objeto_resumido(Banda& b, double y) {
  const TReportFont d = arial(8, true);
  const TReportFont v = arial(8);
  double ry = y + 0.8;
  for (int i = 1; i <= 5; i += 2) {
    const std::string e = std::to_string(i), dir = std::to_string(i + 1);
    b.rotulo("", 1, ry, 30, d, TAlignment::Right, "id" + e);
    b.os("id" + e, 32, ry, 60, v);
    b.rotulo("", 96, ry, 30, d, TAlignment::Right, "id" + dir);
    b.os("id" + dir, 127, ry, 62, v);
    ry += passo(8);
  }
  b.rotulo("", 48, ry, 30, d, TAlignment::Right, "id7");
  b.os("id7", 79, ry, 62, v);
  ry += passo(8) + 0.4;
  b.caixa(0, y, kLargura, ry - y);
  return ry;
}

void bloco_totais(Banda& b) {
  b.banda().FrameTop = true;
  const TReportFont fl = arial(8, true);
  const TReportFont fv = arial(8);
  const double p = passo(8);
  double ry = 1;
  struct Linha {
    const char* legenda;
    const char* campo;
    const char* nome_legenda;
    const char* nome_valor;
  };
  const Linha linhas[] = {{"Total de Material R$", "pc", "", ""},
                          {"Total de Serviços R$", "mo", "", ""},
                          {"Total de Despesas R$", "despesas", "", ""},
                          {"Descontos R$", "vl_desconto", "descontos", "vldescontos"},
                          {"Total R$", "vl_total", "", ""},
                          {"Pagamentos R$", "vl_recebido", "pagamentos", "vlpgto"},
                          {"Saldo a pagar R$", "vl_saldo", "saldo", "vlsaldo"}};
  for (const Linha& l : linhas) {
    b.par(l.legenda, l.campo, 112, ry, 48, 28, fl, fv, TAlignment::Right, l.nome_legenda,
          l.nome_valor);
    ry += p;
  }
  b.memo("qr_formas", 112, ry + 0.6, 78, 41.5 - ry, courier(7), TAlignment::Left, false);
  b.memo("obs_os", 0, 1, 110, 12, arial(8));
  b.memo("termo_de_garantia", 0, 13.5, 110, 14, arial(8));
  b.memo("obs_padrao", 0, 28, 110, 13.5, arial(9, true), TAlignment::Center);
}

void banda_itens(TReport& r, shell::Tdm& dm) {
  TReportBand* band = r.AddBand(TBandType::SubDetail, 4.0);
  band->DataSet = dm.tblos8;
  Banda b(*band, dm);
  b.item("descricao_impresso", 0, 0.4, kLargura, courier(7, true), "descricao_impresso");
  b.item("descricao_impresso_complemento", 37, 4.1, kLargura - 37, courier(7, true),
         "descricao_impresso_complemento");
  db::TDataSet* os8 = dm.tblos8;
  band->BeforePrint = [os8](TReportBand& banda, bool&) {
    const bool segunda =
        !os8->FieldByName("descricao_impresso_complemento")->DisplayText().empty();
    banda.Height = segunda ? 7.9 : 4.0;
  };
}

double corpo_simples(Banda& b, double y, const Copia& c) {
  const TReportFont fl = arial(7, true);
  const TReportFont fv = arial(7);
  const double p = passo(7);
  // Customer.
  double ry = y + 0.8;
  b.rotulo("Cliente:", 1, ry, 14, fl, TAlignment::Right);
  b.os("codigo", 16, ry, 10, fv);
  b.os("nome", 27, ry, 70, fv);
  b.par("CPF/CNPJ:", "cnpj", 97, ry, 16, 38, fl, fv);
  b.par("RG/I.E.:", "ie", 153, ry, 13, 23, fl, fv);
  ry += p;
  b.par("Endereço:", "endereco_completo", 1, ry, 14, 80, fl, fv);
  b.par("Bairro:", "bairro", 97, ry, 16, 38, fl, fv);
  b.par("CEP:", "cep", 153, ry, 13, 23, fl, fv);
  ry += p;
  b.par("Fone:", "telefone", 1, ry, 14, 80, fl, fv);
  b.par("Contato.:", "nomecontato", 97, ry, 16, 38, fl, fv);
  b.par("Cidade:", "cidade", 153, ry, 13, 23, fl, fv);
  ry += p;
  b.caixa(0, y, kLargura, ry - y + 0.4);
  ry += 1.2;
  b.par("Serviço solicitado:", "obs", 1, ry, 24, 164, fl, fv);
  ry += p + 0.6;

  // Object.
  const double topo_objeto = ry;
  ry += 0.8;
  const double po = passo(8);
  double dy = ry;
  if (c.objeto_do_pedido) {
    b.rotulo("Tipo de Objeto", 1, ry, 24, fl, TAlignment::Right);
    b.os("desctipoobjeto", 26, ry, 66, fv);
    ry += po;
    b.rotulo("Tipo de OS", 1, ry, 24, fl, TAlignment::Right);
    b.os("desctipoos", 26, ry, 66, fv);
  } else {
    b.rotulo("Tipo de Objeto", 1, ry, 24, fl, TAlignment::Right);
    b.rotulo("", 26, ry, 66, fv, TAlignment::Left, "lbtipoobj");
    ry += po;
    b.rotulo("Tipo de OS", 1, ry, 24, fl, TAlignment::Right);
    b.rotulo("", 26, ry, 66, fv, TAlignment::Left, "lbtipoos");
  }
  ry += po;
  for (int i = 1; i <= 3; ++i) {
    const std::string n = std::to_string(i);
    b.os("descid" + n + "cl", 1, ry, 24, fl, TAlignment::Right);
    b.os("id" + n + "cl", 26, ry, 66, fv);
    ry += po;
  }
  for (int i = 1; i <= 5; ++i) {
    const std::string n = std::to_string(i);
    if (c.objeto_do_pedido) {
      b.os("descid" + n, 96, dy, 30, arial(8, true), TAlignment::Right);
    } else {
      b.rotulo("", 96, dy, 30, fl, TAlignment::Right, "id" + n);
    }
    b.os("id" + n, 127, dy, 62, fv);
    dy += po;
  }
  ry = std::max(ry, dy) + 0.4;
  b.caixa(0, topo_objeto, kLargura, ry - topo_objeto);
  ry += 0.8;

  // Items.
  const double altura_itens = c.linhas_itens * LineHeight(courier(7)) + 0.3;
  b.caixa(0, ry, kLargura, altura_itens + 1.2);
  b.memo(c.itens, 0.6, ry + 0.6, kLargura - 1.2, altura_itens, courier(7), TAlignment::Left, false);
  ry += altura_itens + 2.0;

  // Closing box.
  const double topo = ry;
  b.memo(c.obs_os, 1, ry + 0.6, 88, 6.2, arial(7));
  b.memo(c.termo, 1, ry + 7.0, 88, 6.2, arial(7));
  b.memo(c.obs_padrao, 1, ry + 13.4, 88, 3.8, arial(8, true), TAlignment::Center);
  double my = ry + 0.8;
  b.par("Material R$", "pc", 90, my, 22, 22, fl, fv, TAlignment::Right);
  my += p;
  b.par("Serviços R$", "mo", 90, my, 22, 22, fl, fv, TAlignment::Right);
  my += p;
  b.par("Despesas R$", "despesas", 90, my, 22, 22, fl, fv, TAlignment::Right);
  double vy = ry + 0.8;
  b.par("Descontos R$", "vl_desconto", 137, vy, 26, 25, fl, fv, TAlignment::Right, c.descontos,
        c.vl_descontos);
  vy += p;
  b.par("Total R$", "vl_total", 137, vy, 26, 25, fl, fv, TAlignment::Right);
  vy += p;
  b.par("Adiantamentos R$", "vl_recebido", 137, vy, 26, 25, fl, fv, TAlignment::Right,
        c.pagamentos, c.vlpgto);
  vy += p;
  b.par("Saldo pagar R$", "vl_saldo", 137, vy, 26, 25, fl, fv, TAlignment::Right, c.saldo,
        c.vlsaldo);
  const double fim = ry + 17.8;
  b.caixa(0, topo, kLargura, fim - topo);
  return fim;
}

}  // namespace vortaq::orders::blocos
