// The printing routines of one order; the contract is in
// orders/reports/impressao_os.h.
#include "orders/reports/impressao_os.h"

#include <algorithm>
#include <cctype>

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "orders/reports/layouts_os.h"
#include "orders/reports/linhas_os8.h"
#include "printing/preparacao.h"
#include "shell/module/dm.h"
#include "shell/rules/texts.h"

namespace vortaq::orders {

using namespace preparacao;
using report::TReport;

namespace {

// Steps 7 to the label: the delivery text, when there is one.
void entrega_em(TReport& r, shell::Tdm& dm, const PortasImpressao& p,
                const std::vector<std::string>& nomes) {
  if (const auto texto = entrega(dm, *p.relogio))
    for (const auto& nome : nomes) rotulo(r, nome, *texto);
}

void pagamentos_de(TReport& r, const std::vector<std::string>& nomes) {
  for (const auto& nome : nomes) esconde(r, nome);
}

std::vector<std::string> nomes_pagamento(const std::string& s) {
  return {"pagamentos" + s, "vlpgto" + s, "saldo" + s, "vlsaldo" + s};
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
  reconstroi_os8(dm, VarianteOs8::Completa);
  abre_loja(dm);
  auto r = cria_qros(dm);
  if (const auto termo = garantia(dm)) memo(*r, "termo_de_garantia", linhas_de(*termo));
  orcamento(*r, dm);
  funcionario(*r, dm);
  const Notas n = notas_servico(dm, p.notas);
  memo(*r, "obs_os", linhas_de(n.obs_os));
  memo(*r, "obs_padrao", linhas_de(n.obs_padrao));
  logo(*r, p.pasta_trabalho, {"qrlogo"});
  entrega_em(*r, dm, p, {"QRLabel4"});
  identificadores(*r, dm, 7, true);
  if (!recebeu(dm)) pagamentos_de(*r, nomes_pagamento(""));
  memo(*r, "qr_formas", plano(dm, 16, " "));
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
  reconstroi_os8(dm, VarianteOs8::Completa);
  abre_loja(dm);
  auto r = cria_qrosresumida(dm);
  if (const auto termo = garantia(dm)) memo(*r, "termo_de_garantia", linhas_de(*termo));
  orcamento(*r, dm);
  funcionario(*r, dm);
  const Notas n = notas_servico(dm, p.notas);
  memo(*r, "obs_os", linhas_de(n.obs_os));
  memo(*r, "obs_padrao", linhas_de(n.obs_padrao));
  logo(*r, p.pasta_trabalho, {"qrlogo"});
  entrega_em(*r, dm, p, {"QRLabel4"});
  identificadores(*r, dm, 7, false);
  if (!recebeu(dm)) pagamentos_de(*r, nomes_pagamento(""));
  memo(*r, "qr_formas", plano(dm, 16, " "));
  saida(*r, dm, p, true);
}

namespace {

// The simplified and the double report: copias is 1 or 2.
void simples(shell::Tdm& dm, const PortasImpressao& p, bool pagamentos, int copias) {
  reconstroi_os8(dm, VarianteOs8::Completa);
  abre_loja(dm);
  auto r = copias == 1 ? cria_qrossimples(dm) : cria_qrosa5(dm);
  const std::vector<std::string> sufixos =
      copias == 1 ? std::vector<std::string>{"_01"} : std::vector<std::string>{"_01", "_02"};
  if (const auto termo = garantia(dm))
    for (const auto& s : sufixos) memo(*r, "termo_de_garantia" + s, linhas_de(*termo));
  const Notas n = notas_servico(dm, p.notas);
  memo(*r, "obs_os", linhas_de(n.obs_os));
  memo(*r, "obs_padrao", linhas_de(n.obs_padrao));
  if (copias == 2) {
    memo(*r, "obs_os_2", linhas_de(n.obs_os));
    memo(*r, "obs_padrao2", linhas_de(n.obs_padrao));
  }
  logo(*r, p.pasta_trabalho, {"qrlogo", "qrlogo2"});
  entrega_em(*r, dm, p, {"QRLabel12", "QRLabel27"});
  identificadores(*r, dm, 5, true);
  const std::vector<std::string> linhas = itens(dm);
  for (const auto& s : sufixos) {
    memo(*r, "itens" + s, linhas);
    if (!recebeu(dm) || !pagamentos) pagamentos_de(*r, nomes_pagamento(s));
    if (!tem_desconto(dm)) pagamentos_de(*r, {"descontos" + s, "vl_descontos" + s});
  }
  saida(*r, dm, p, false);
}

}  // namespace

void cupomwsimples(shell::Tdm& dm, const PortasImpressao& p, bool pagamentos) {
  simples(dm, p, pagamentos, 1);
}

void imprime_os_a5(shell::Tdm& dm, const PortasImpressao& p, bool pagamentos) {
  simples(dm, p, pagamentos, 2);
}

void recibo_cliente(shell::Tdm& dm, const PortasImpressao& p) {
  abre_loja(dm);
  auto r = cria_qrrecibo(dm);
  funcionario(*r, dm);
  const Notas n = notas_servico(dm, p.notas);
  memo(*r, "obs_os", linhas_de(n.obs_os));
  memo(*r, "obs_padrao", linhas_de(n.obs_padrao));
  logo(*r, p.pasta_trabalho, {"qrlogo"});
  entrega_em(*r, dm, p, {"QRLabel3"});
  identificadores(*r, dm, 7, true);
  saida(*r, dm, p, false);
}

void cupomw_fechada(shell::Tdm& dm, const PortasImpressao& p) {
  reconstroi_os8(dm, VarianteOs8::Fechada);
  abre_loja(dm);
  auto r = cria_qros(dm);
  if (const auto termo = garantia(dm)) memo(*r, "termo_de_garantia", linhas_de(*termo));
  funcionario(*r, dm);
  const Notas n = notas_servico(dm, p.notas);
  memo(*r, "obs_os", linhas_de(n.obs_os));
  memo(*r, "obs_padrao", linhas_de(n.obs_padrao));
  logo(*r, p.pasta_trabalho, {"qrlogo"});
  rotulo(*r, "QRLabel4", encerrada(dm));
  identificadores(*r, dm, 7, true);
  if (!tem_desconto(dm)) pagamentos_de(*r, {"descontos", "vldescontos"});
  pagamentos_de(*r, nomes_pagamento(""));
  memo(*r, "qr_formas", plano(dm, 16, " "));
  saida(*r, dm, p, false);
}

void cupomw_os(shell::Tdm& dm, const PortasImpressao& p, bool imprimir, const std::string& numero) {
  dm.qros->Close();
  // Only the number's figures reach the statement.
  dm.qros->SetSQLText("Select * from os where numero=" + std::to_string(std::stoll("0" + numero)));
  dm.qros->Open();
  reconstroi_os8(dm, VarianteOs8::Completa);
  abre_loja(dm);
  auto r = cria_qros(dm);
  // The report leaves the employee line out unless asked for; the
  // settlement's copy does not ask.
  if (auto* f = r->FindElement("funcion")) f->Enabled = false;
  const Notas n = notas_servico(dm, p.notas);
  memo(*r, "obs_os", linhas_de(n.obs_os));
  memo(*r, "obs_padrao", linhas_de(n.obs_padrao));
  logo(*r, p.pasta_trabalho, {"qrlogo"});
  rotulo(*r, "QRLabel4", encerrada(dm));
  identificadores(*r, dm, 7, true);
  if (!recebeu(dm)) pagamentos_de(*r, nomes_pagamento(""));
  memo(*r, "qr_formas", plano(dm, 16, " "));
  if (imprimir) saida(*r, dm, p, false);
}

}  // namespace vortaq::orders
