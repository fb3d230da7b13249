// The e-mail copy of an order; the contract is in
// orders/reports/impressao_os.h.
#include <filesystem>

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "orders/reports/impressao_os.h"
#include "orders/reports/layouts_os.h"
#include "orders/reports/linhas_os8.h"
#include "printing/preparacao.h"
#include "shell/module/dm.h"

namespace vortaq::orders {

using namespace preparacao;

void envia_email_os(shell::Tdm& dm, const PortasImpressao& p) {
  reconstroi_os8(dm, VarianteOs8::Email);
  abre_loja(dm);
  auto r = cria_qros(dm);
  if (const auto termo = garantia(dm)) memo(*r, "termo_de_garantia", linhas_de(*termo));
  orcamento(*r, dm);
  funcionario(*r, dm);
  identificadores(*r, dm, 7, true);
  // The delivery as the other copies show it.
  if (const auto texto = entrega(dm, *p.relogio)) rotulo(*r, "QRLabel4", *texto);
  const Notas n = notas_disco(dm);
  memo(*r, "obs_os", linhas_de(n.obs_os));
  memo(*r, "obs_padrao", linhas_de(n.obs_padrao));
  logo(*r, p.pasta_trabalho, {"qrlogo"});
  memo(*r, "qr_formas", plano(dm, 15, "  "));

  const std::string numero_os = numero(dm);
  const std::filesystem::path pasta =
      p.pasta_trabalho.empty() ? std::filesystem::current_path() : std::filesystem::path(p.pasta_trabalho);
  const std::string pdf = (pasta / ("PDF-" + numero_os + ".pdf")).string();
  r->ExportToPdf(pdf);
  r.reset();

  EmailOs email;
  email.cliente = dm.qros->FieldByName("codigo")->AsString();
  email.tipo_de_email = 3;
  email.anexos = {pdf};
  email.corpo = {"OS Nr. :" + numero_os, " Data.: " + dm.qros->FieldByName("data")->AsString()};
  if (email.cliente != "1") email.corpo.push_back(" Nome.: " + dm.qros->FieldByName("nome")->AsString());
  email.assunto = "OS " + numero_os + " " + dm.tblsistema->FieldByName("fantasia")->AsString();
  p.email->mostra(email);
}

}  // namespace vortaq::orders
