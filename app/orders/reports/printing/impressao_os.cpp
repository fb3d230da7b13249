// The printing routines of one order; the contract is in
// orders/reports/impressao_os.h.
#include "orders/reports/impressao_os.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "orders/reports/layouts_os.h"
#include "orders/reports/linhas_os8.h"
#include "printing/preparacao.h"
#include "shell/module/dm.h"
#include "rules/texts.h"

namespace vortaq::orders {

using namespace preparacao;
using report::TReport;

namespace {

// Which steps of the preparation a routine runs, and into which of its
// layout's elements (see the table in impressao_os.h). The steps run in
// their numbered order; the routine adds its own tail (payments, discount,
// plan, items) and the output.
enum class Responsavel { Passo, Fora, Nada };
struct Rotina {
  std::optional<VarianteOs8> linhas;                    // R; none: os8 stays
  std::unique_ptr<TReport> (*layout)(shell::Tdm&);      // 1
  std::vector<std::string> garantia;                    // 2
  bool orcamento = false;                               // 3
  Responsavel funcionario = Responsavel::Nada;          // 4 (Fora: label left out)
  std::vector<std::pair<std::string, std::string>> notas;  // 5: obs_os, obs_padrao
  std::vector<std::string> logos;                       // 6
  std::vector<std::string> entrega;                     // 7
  std::vector<std::string> encerrada;                   // in place of 7
  int ids = 7;                                          // 8
  bool tipos = true;
};

const Rotina kCupomw{.linhas = VarianteOs8::Completa,
                     .layout = cria_qros,
                     .garantia = {"termo_de_garantia"},
                     .orcamento = true,
                     .funcionario = Responsavel::Passo,
                     .notas = {{"obs_os", "obs_padrao"}},
                     .logos = {"qrlogo"},
                     .entrega = {"QRLabel4"}};

Rotina resumida() {
  Rotina r = kCupomw;
  r.layout = cria_qrosresumida;
  r.tipos = false;
  return r;
}

const Rotina kSimples{.linhas = VarianteOs8::Completa,
                      .layout = cria_qrossimples,
                      .garantia = {"termo_de_garantia_01"},
                      .notas = {{"obs_os", "obs_padrao"}},
                      .logos = {"qrlogo"},
                      .entrega = {"QRLabel12"},
                      .ids = 5};

const Rotina kA5{.linhas = VarianteOs8::Completa,
                 .layout = cria_qrosa5,
                 .garantia = {"termo_de_garantia_01", "termo_de_garantia_02"},
                 .notas = {{"obs_os", "obs_padrao"}, {"obs_os_2", "obs_padrao2"}},
                 .logos = {"qrlogo", "qrlogo2"},
                 .entrega = {"QRLabel12", "QRLabel27"},
                 .ids = 5};

const Rotina kRecibo{.layout = cria_qrrecibo,
                     .funcionario = Responsavel::Passo,
                     .notas = {{"obs_os", "obs_padrao"}},
                     .logos = {"qrlogo"},
                     .entrega = {"QRLabel3"}};

const Rotina kFechada{.linhas = VarianteOs8::Fechada,
                      .layout = cria_qros,
                      .garantia = {"termo_de_garantia"},
                      .funcionario = Responsavel::Passo,
                      .notas = {{"obs_os", "obs_padrao"}},
                      .logos = {"qrlogo"},
                      .encerrada = {"QRLabel4"}};

// The settlement's copy does not ask for the employee line.
const Rotina kAposBaixa{.linhas = VarianteOs8::Completa,
                        .layout = cria_qros,
                        .funcionario = Responsavel::Fora,
                        .notas = {{"obs_os", "obs_padrao"}},
                        .logos = {"qrlogo"},
                        .encerrada = {"QRLabel4"}};

// R and the steps 1 to 8 a routine names, on its new layout.
std::unique_ptr<TReport> prepara(shell::Tdm& dm, const PortasImpressao& p, const Rotina& rotina) {
  if (rotina.linhas) reconstroi_os8(dm, *rotina.linhas);
  abre_loja(dm);
  auto r = rotina.layout(dm);
  if (!rotina.garantia.empty())
    if (const auto termo = garantia(dm))
      for (const auto& nome : rotina.garantia) memo(*r, nome, linhas_de(*termo));
  if (rotina.orcamento) orcamento(*r, dm);
  if (rotina.funcionario == Responsavel::Passo) funcionario(*r, dm);
  if (rotina.funcionario == Responsavel::Fora)
    if (auto* f = r->FindElement("funcion")) f->Enabled = false;
  const Notas n = notas_servico(dm, p.notas);
  for (const auto& [obs_os, obs_padrao] : rotina.notas) {
    memo(*r, obs_os, linhas_de(n.obs_os));
    memo(*r, obs_padrao, linhas_de(n.obs_padrao));
  }
  logo(*r, p.pasta_trabalho, rotina.logos);
  // A settled order's delivery label tells when it was closed: its design
  // text "Encerrada em" would stand there without the date.
  const std::optional<std::string> texto_entrega =
      encerrada_em(dm) ? encerrada(dm) : entrega(dm, *p.relogio);
  if (texto_entrega)
    for (const auto& nome : rotina.entrega) rotulo(*r, nome, *texto_entrega);
  for (const auto& nome : rotina.encerrada) rotulo(*r, nome, encerrada(dm));
  identificadores(*r, dm, rotina.ids, rotina.tipos);
  return r;
}

void esconde_todos(TReport& r, const std::vector<std::string>& nomes) {
  for (const auto& nome : nomes) esconde(r, nome);
}

std::vector<std::string> nomes_pagamento(const std::string& s) {
  return {"pagamentos" + s, "vlpgto" + s, "saldo" + s, "vlsaldo" + s};
}

// 9 and 10 of the full-page reports.
void pagamentos_e_plano(TReport& r, shell::Tdm& dm) {
  if (!recebeu(dm)) esconde_todos(r, nomes_pagamento(""));
  memo(r, "qr_formas", plano(dm, 16, " "));
}

}  // namespace

std::string nome_pdf(const std::string& escolhido) {
  auto maiusculas = [](std::string t) {
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::toupper(c); });
    return t;
  };
  const std::string m = maiusculas(escolhido);
  if (m.size() > 8 && m.compare(m.size() - 8, 8, ".PDF.PDF") == 0)
    return escolhido.substr(0, escolhido.size() - 4);
  return escolhido;
}

void cupomw(shell::Tdm& dm, const PortasImpressao& p, bool imprimir) {
  auto r = prepara(dm, p, kCupomw);
  pagamentos_e_plano(*r, dm);
  if (imprimir) return saida(*r, dm, p, true);

  const std::string proposto =
      "OS-" + shell::zeros_esquerda(std::stoll("0" + numero(dm)), 6) + ".PDF";
  const std::string escolhido = p.dialogo->seleciona_arquivo_salvar(proposto, "Arquivos PDF|*.PDF");
  if (escolhido.empty()) return;
  r->ExportToPdf(nome_pdf(escolhido));
  if (p.bipe != nullptr) p.bipe->bipe();
  p.mensagens->exibe_mensagem("O arquivo foi exportado !", 0);
}

void cupomwred(shell::Tdm& dm, const PortasImpressao& p) {
  auto r = prepara(dm, p, resumida());
  pagamentos_e_plano(*r, dm);
  saida(*r, dm, p, true);
}

namespace {

// The simplified and the double report: the item memo, payments and
// discount on every copy.
void simples(shell::Tdm& dm, const PortasImpressao& p, bool pagamentos, const Rotina& rotina,
             const std::vector<std::string>& copias) {
  auto r = prepara(dm, p, rotina);
  const std::vector<std::string> linhas = itens(dm);
  for (const auto& s : copias) {
    memo(*r, "itens" + s, linhas);
    if (!recebeu(dm) || !pagamentos) esconde_todos(*r, nomes_pagamento(s));
    if (!tem_desconto(dm)) esconde_todos(*r, {"descontos" + s, "vl_descontos" + s});
  }
  saida(*r, dm, p, false);
}

}  // namespace

void cupomwsimples(shell::Tdm& dm, const PortasImpressao& p, bool pagamentos) {
  simples(dm, p, pagamentos, kSimples, {"_01"});
}

void imprime_os_a5(shell::Tdm& dm, const PortasImpressao& p, bool pagamentos) {
  simples(dm, p, pagamentos, kA5, {"_01", "_02"});
}

void recibo_cliente(shell::Tdm& dm, const PortasImpressao& p) {
  auto r = prepara(dm, p, kRecibo);
  saida(*r, dm, p, false);
}

void cupomw_fechada(shell::Tdm& dm, const PortasImpressao& p) {
  auto r = prepara(dm, p, kFechada);
  if (!tem_desconto(dm)) esconde_todos(*r, {"descontos", "vldescontos"});
  esconde_todos(*r, nomes_pagamento(""));
  memo(*r, "qr_formas", plano(dm, 16, " "));
  saida(*r, dm, p, false);
}

void cupomw_os(shell::Tdm& dm, const PortasImpressao& p, bool imprimir, const std::string& numero) {
  dm.qros->Close();
  // Only the number's figures reach the statement.
  dm.qros->SetSQLText("Select * from os where numero=" + std::to_string(std::stoll("0" + numero)));
  dm.qros->Open();
  auto r = prepara(dm, p, kAposBaixa);
  pagamentos_e_plano(*r, dm);
  if (imprimir) saida(*r, dm, p, false);
}

}  // namespace vortaq::orders
