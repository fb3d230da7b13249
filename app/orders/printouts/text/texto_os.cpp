// The lines of the text printouts; the contract is in
// orders/printouts/texto_os.h. The fixed texts are the printers' forms as
// the shops know them, spelling included.
#include "orders/printouts/texto_os.h"

#include "library/text/code_page.h"
#include "rules/money.h"
#include "rules/texts.h"

namespace vortaq::orders {

namespace {

using shell::alinha_esquerda;
using shell::centraliza;
using shell::espacos;
using Linhas = std::vector<std::string>;

const std::string SO(1, kSO), SI(1, kSI), DC2(1, kDC2), FF(1, kFF);

std::string repete(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

std::string condensada(const std::string& s) { return SI + s + DC2; }
std::string dupla(const std::string& s) { return SO + s + DC2; }

// The received amount as the block's condition reads it: its display text
// taken back as a number; a text that does not read as one counts as 0.
bool recebeu(const std::string& vl_recebido) {
  try {
    return shell::valor_de_texto(vl_recebido) > 0;
  } catch (const std::exception&) {
    return false;
  }
}

std::string minusculas(const std::string& s) {
  std::string ansi = Utf8ToAnsi(s);
  AnsiLowerInPlace(ansi);
  return AnsiToUtf8(ansi);
}

const std::string& descricao_material(const MaterialTextoOs& m, CopiaTexto copia) {
  return copia != CopiaTexto::encerramento && !m.obs_pc.empty() ? m.obs_pc : m.descricao;
}

std::string serie(const MaterialTextoOs& m) { return "   **>> Nro. Serie.:" + m.serie; }

// The totals' lines, shared by both forms.
void totais(Linhas& l, const OrdemTextoOs& o) {
  l.push_back("       Material      ---> " + o.pc);
  l.push_back("       Servicos      ---> " + o.mo);
  l.push_back("       Despesas      ---> " + o.despesas);
  l.push_back("       Total         ---> " + o.total);
}

void pagamentos(Linhas& l, const DadosTextoOs& d, const std::string& regua) {
  for (const PagamentoTextoOs& p : d.pagamentos) l.push_back(p.data + " " + p.valor + " " + p.forma);
  l.push_back(regua);
  l.push_back("       Pagamentos    ---> " + d.ordem.vl_recebido);
  l.push_back("       Saldo         ---> " + d.ordem.vl_saldo);
  l.push_back(regua);
}

Linhas texto48(const DadosTextoOs& d, CopiaTexto copia) {
  const std::string D = repete('-', 48), E = repete('=', 48);
  const LojaTextoOs& s = d.loja;
  const OrdemTextoOs& o = d.ordem;
  const ClienteTextoOs& c = d.cliente;
  Linhas l;
  for (const std::string& x : {s.fantasia, s.razao, s.endereco, s.bairro, s.cidade + " " + s.uf,
                               s.telefone, s.email, "CNPJ.:" + s.cnpj + " I.E. " + s.ie})
    l.push_back(centraliza(x, 48));
  l.push_back(E);
  l.push_back("* * *   O R D E M   D E   S E R V I C O   * * *");
  l.push_back(E);
  l.push_back("Numero......:" + o.numero);
  l.push_back("Aberta em...:" + o.data);
  if (copia == CopiaTexto::principal && !o.dtbaixa.empty()) l.push_back("Encerrada em:" + o.dtbaixa);
  l.push_back(D);
  l.push_back("Cliente...:" + o.codigo + " - " + c.nome);
  l.push_back("Endereco..:" + c.endereco);
  l.push_back("Bairro....:" + c.bairro);
  l.push_back("Cidade....:" + c.cidade + " " + c.uf);
  l.push_back("Telefone..:" + c.telefone);
  l.push_back("CNPJ / CPF:" + c.cnpj);
  l.push_back("I.E. / RG.:" + c.ie);
  l.push_back(D);
  l.push_back("             O B J E T O   D A   O S            ");
  l.push_back(D);
  l.push_back(o.desctipoobjeto);
  for (int i = 0; i < 5; ++i) l.push_back(o.descid[i] + " " + o.id[i]);
  l.push_back(D);
  l.push_back("               T I P O   D E   O S              ");
  l.push_back(D);
  l.push_back(o.desctipoos);
  for (int i = 0; i < 3; ++i) l.push_back(o.descidcl[i] + " " + o.idcl[i]);
  l.push_back("Servico solicitado");
  l.push_back(o.obs);
  l.push_back(D);
  l.push_back("            Relacao do Material da OS           ");
  l.push_back(D);
  for (const MaterialTextoOs& m : d.materiais) {
    // Started with the quantity, not "*" + it: GCC 12 misreads a literal
    // before a temporary string (-Wstringop-overflow).
    std::string linha(1, '*');
    linha +=
        quantidade_texto(m.qtde, 7) + " x " + alinha_esquerda(descricao_material(m, copia), 36);
    l.push_back(linha);
    l.push_back("      R$ " + m.valor + " ==> " + m.total);
    if (!m.serie.empty()) l.push_back(serie(m));
  }
  auto itens = [&](const std::vector<ItemTextoOs>& linhas) {
    for (const ItemTextoOs& i : linhas) {
      std::string linha(1, '*');
      linha += quantidade_texto(i.qtde, 5) + "x " + alinha_esquerda(i.descricao, 34) + " " +
               alinha_esquerda(i.un, 2);
      l.push_back(linha);
      l.push_back("     " + i.valor + " = " + i.total);
    }
  };
  l.push_back(D);
  l.push_back("                 Servicos da OS                 ");
  l.push_back(D);
  itens(d.servicos);
  l.push_back(D);
  l.push_back("              DESPESAS ADICIONAIS               ");
  l.push_back(D);
  itens(d.despesas);
  l.push_back(D);
  l.push_back("    * * *>>>      TOTAIS DA OS      <<<* * *    ");
  l.push_back(D);
  totais(l, o);
  l.push_back(D);
  if (recebeu(o.vl_recebido)) {
    l.push_back("   * * *>>>   PAGAMENTOS EFETUADOS   <<<* * *   ");
    l.push_back(D);
    pagamentos(l, d, D);
  }
  if (copia == CopiaTexto::principal && !d.nota.empty()) {
    l.push_back(D);
    l.push_back(centraliza("OBSERVACOES COMPLEMENTARTES", 48));
    l.push_back(D);
    for (const std::string& x : d.nota) l.push_back(x);
    l.push_back(D);
  }
  for (int i = 0; i < 9; ++i) l.push_back(espacos(6));
  return l;
}

Linhas texto80(const DadosTextoOs& d, CopiaTexto copia) {
  const std::string D = repete('-', 80), E = repete('=', 80);
  const std::string valores = repete('=', 14) + " " + repete('=', 14) + " " + repete('=', 14);
  const std::string regua_material =
      condensada(repete('=', 20) + " " + repete('=', 50) + " == " + valores);
  const std::string regua_servico = condensada(repete('=', 6) + " " + repete('=', 40) + " == " + valores);
  const std::string regua_despesa = condensada(repete('=', 40) + " == " + valores);
  const LojaTextoOs& s = d.loja;
  const OrdemTextoOs& o = d.ordem;
  const ClienteTextoOs& c = d.cliente;
  auto colunas = [](const std::string& un, const std::string& qtde, const std::string& valor,
                    const std::string& total) {
    return alinha_esquerda(un, 2) + " " + qtde + " " + valor + " " + total;
  };
  Linhas l;
  l.push_back(dupla(centraliza(s.fantasia, 40)));
  l.push_back(centraliza(s.razao, 78));
  l.push_back("Endereco.:" + s.endereco);
  l.push_back("Bairro...:" + s.bairro);
  l.push_back("Cidade...:" + s.cidade + " " + s.uf);
  l.push_back("CNPJ.....:" + s.cnpj + " I.E.:" + s.ie);
  l.push_back(condensada("Telefone.:" + alinha_esquerda(s.telefone, 40) + " E-mail.:" +
                         alinha_esquerda(s.email, 40)));
  l.push_back(E);
  l.push_back(dupla("     * * *   ORDEM DE SERVICO * * *"));
  l.push_back(E);
  l.push_back("Numero......:" + o.numero + "     Aberta em...:" + o.data);
  if (copia == CopiaTexto::principal && !o.dtbaixa.empty()) l.push_back("Encerrada em:" + o.dtbaixa);
  l.push_back(condensada("Cliente...:" + o.codigo + " - " + c.nome));
  l.push_back(condensada("Endereco..:" + c.endereco + "  Bairro:" + c.bairro));
  l.push_back(condensada("Cidade....:" + c.cidade + " " + c.uf));
  l.push_back(condensada("Telefone..:" + c.telefone + " Email.:" + minusculas(c.email)));
  l.push_back(condensada("CNPJ / CPF:" + c.cnpj + "     I.E. / RG.:" + c.ie));
  l.push_back(D);
  l.push_back(dupla("         O B J E T O   D A   O S     "));
  l.push_back(D);
  l.push_back(o.desctipoobjeto);
  l.push_back(condensada(o.descid[0] + " " + o.id[0] + "  " + o.descid[1] + " " + o.id[1]));
  l.push_back(condensada(o.descid[2] + " " + o.id[2] + "  " + o.descid[3] + " " + o.id[3] + "  " +
                         o.descid[4] + " " + o.id[4]));
  l.push_back(D);
  l.push_back("Tipo de OS.:" + o.desctipoos);
  l.push_back(condensada(o.descidcl[0] + " " + o.idcl[0] + " " + o.descidcl[1] + " " + o.idcl[1] +
                         " " + o.descidcl[2] + " " + o.idcl[2]));
  l.push_back(condensada(o.obs));
  l.push_back(D);
  l.push_back(dupla("             MATERIAL DA OS           "));
  l.push_back(regua_material);
  l.push_back(condensada("     Referencia                    Descricao do material                "
                         "UN   Qtde.          Valor          Total    "));
  l.push_back(regua_material);
  for (const MaterialTextoOs& m : d.materiais) {
    l.push_back(condensada(alinha_esquerda(m.ref, 20) + " " +
                           alinha_esquerda(descricao_material(m, copia), 50) + " " +
                           colunas(m.un, m.qtde, m.valor, m.total)));
    if (!m.serie.empty()) l.push_back(serie(m));
  }
  l.push_back(regua_material);
  l.push_back(dupla("             SERVICOS DA OS       "));
  l.push_back(regua_servico);
  l.push_back(condensada("Codigo      Descricao do servico executado      "
                         "UN      Qtde.          Valor          Total    "));
  l.push_back(regua_servico);
  for (const ItemTextoOs& i : d.servicos)
    l.push_back(condensada(alinha_esquerda(i.codigomo, 6) + " " + alinha_esquerda(i.descricao, 40) +
                           " " + colunas(i.un, i.qtde, i.valor, i.total)));
  l.push_back(dupla("           DESPESAS ADICIONAIS       "));
  l.push_back(regua_despesa);
  l.push_back(condensada("               Descricao                 "
                         "UN      Qtde.          Valor          Total    "));
  l.push_back(regua_despesa);
  for (const ItemTextoOs& i : d.despesas)
    l.push_back(condensada(alinha_esquerda(i.descricao, 40) + " " +
                           colunas(i.un, i.qtde, i.valor, i.total)));
  l.push_back(D);
  l.push_back(dupla("  * * *>>>    TOTAIS DA OS    <<<* * *"));
  l.push_back(D);
  totais(l, o);
  l.push_back(D);
  if (recebeu(o.vl_recebido)) {
    l.push_back(dupla(" * * *>>> PAGAMENTOS EFETUADOS <<<* * *"));
    l.push_back(D);
    pagamentos(l, d, D);
  }
  l.push_back(espacos(6) + FF);
  return l;
}

}  // namespace

std::string quantidade_texto(const std::string& valor, int n) {
  const std::string q = espacos(n == 7 ? 6 : 5) + shell::Trim(valor);
  return shell::alinha_direita(q, n);
}

std::vector<std::string> linhas_texto_os(const DadosTextoOs& dados, CopiaTexto copia,
                                         LarguraTexto largura) {
  return largura == LarguraTexto::colunas48 ? texto48(dados, copia) : texto80(dados, copia);
}

}  // namespace vortaq::orders
