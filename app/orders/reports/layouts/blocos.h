// The blocks the order layouts are made of (shop header, order strip,
// customer, object, totals, item band, the simplified body), placed in a
// band from a given height down; each gives the height where it ends.
// Positions are in millimetres inside the band (190 mm wide); they are the
// designer's, the captions, fonts and names are the layouts' (layouts_os.h).
#pragma once

#include <string>

#include "report/report.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders::blocos {

using report::TAlignment;
using report::TReportFont;

inline constexpr double kLargura = 190.0;

TReportFont arial(double tamanho, bool negrito = false);
TReportFont courier(double tamanho, bool negrito = false);

// Adds elements to one band.
class Banda {
 public:
  Banda(report::TReportBand& banda, shell::Tdm& dm) : banda_(banda), dm_(dm) {}

  report::TReportLabel* rotulo(const std::string& texto, double x, double y, double w,
                               TReportFont f, TAlignment a = TAlignment::Left,
                               const std::string& nome = "");
  // A field of the order (qros), of the shop (tblsistema) or of the print
  // line (tblos8).
  report::TReportDBText* os(const std::string& campo, double x, double y, double w, TReportFont f,
                            TAlignment a = TAlignment::Left);
  report::TReportDBText* loja(const std::string& campo, double x, double y, double w,
                              TReportFont f, TAlignment a = TAlignment::Left);
  report::TReportDBText* item(const std::string& campo, double x, double y, double w,
                              TReportFont f, const std::string& nome);
  report::TReportMemo* memo(const std::string& nome, double x, double y, double w, double h,
                            TReportFont f, TAlignment a = TAlignment::Left, bool quebra = true);
  void caixa(double x, double y, double w, double h);
  void linha(double x, double y, double w);
  // A caption right-aligned in [x, x+wc) and its order field after it.
  void par(const std::string& legenda, const std::string& campo, double x, double y, double wc,
           double wv, TReportFont fl, TReportFont fv, TAlignment av = TAlignment::Left,
           const std::string& nome_legenda = "", const std::string& nome_valor = "");

  report::TReportBand& banda() { return banda_; }
  shell::Tdm& dm() { return dm_; }

 private:
  report::TReportBand& banda_;
  shell::Tdm& dm_;
};

// The distance between two rows of text of a size, in mm.
double passo(double pontos);

// A new band of the report, of the type and height (mm), over the module.
Banda banda(report::TReport& r, shell::Tdm& dm, report::TBandType tipo, double altura);

struct Cabecalho {
  double fantasia = 12;  // points, bold
  double razao = 10;     // points, bold
  double linhas = 10;    // the captioned rows
  bool pagina = true;    // "Pg." and the page number
  std::string logo = "qrlogo";
};
// Block H: the logo box and the shop's box.
double cabecalho_loja(Banda& b, double y, const Cabecalho& c);

// A text of the shop wider than its place (a long e-mail) is drawn in a
// smaller size, down to 5 points, so that it stays inside the header's box;
// measured on the shop's row as the layout is made (the printouts open it
// first).
void cabe_na_largura(report::TReportDBText* t);

// Block N: the caption (named qrdescos when nome_descricao says so), the
// number, the opening date and the delivery label named entrega.
double faixa_os(Banda& b, double y, const std::string& nome_descricao, const std::string& entrega,
                double tamanho = 8);

// Block C: "Dados do Cliente" and its rows; contatos adds the contact rows
// (without them the second box holds only the requested service).
double bloco_cliente(Banda& b, double y, bool contatos);

// Block J: the type labels, the customer identifiers and the seven object
// identifiers, with the responsible employee (funcion) at the bottom.
double bloco_objeto(Banda& b, double y);
// The summary report's: the seven identifiers in two columns, id7 centred.
double bloco_objeto_resumido(Banda& b, double y);

// Block T: the summary band's totals, notes, warranty and payment plan.
void bloco_totais(Banda& b);

// Block I: the item band over tblos8, its height set per line.
void banda_itens(report::TReport& r, shell::Tdm& dm);

// The names one copy of the simplified body fills.
struct Copia {
  std::string itens, obs_os, termo, obs_padrao, descontos, vl_descontos, pagamentos, vlpgto, saldo,
      vlsaldo;
  int linhas_itens = 16;
  // The object box from the order's own captions (the double report), or
  // from the labels id1 to id5, lbtipoobj and lbtipoos the preparation fills.
  bool objeto_do_pedido = false;
};
// The simplified body under the header: compact customer box, requested
// service, object box, item memo and closing box.
double corpo_simples(Banda& b, double y, const Copia& c);

}  // namespace vortaq::orders::blocos
