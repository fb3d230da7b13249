/*
 * Backs the order window's pages in tests: the doubles log calls in one shared record and act out
 * just enough of the camera and the payment-form search, while files go through a real file
 * service on local folders. AbreOs must run before a payment-form search, because it gives the
 * doubles their data module.
 */
#include "support/paginas_os.h"

#include <filesystem>
#include <fstream>

#include "components/tables/vortaq_table.h"
#include "shell/module/dm.h"

namespace vortaq::orders::testing {

void PortasPaginas::captura() {
  registro.push_back("camera");
  if (foto.empty()) return;
  // The name is relative, so the picture lands in the process's current folder.
  std::ofstream("foto.jpg", std::ios::binary) << foto;
}

void PortasPaginas::BuscaForma::abre(const std::string& filtro) {
  p_.registro.push_back("busca forma:" + filtro);
  components::TVORTAQTable& formas = *p_.dm->tblforma;
  formas.Close();
  // The search given up leaves no current row, as the settlement's does.
  formas.SetFilter(p_.forma_escolhida.empty() ? "codigo=-999" : "");
  formas.SetFiltered(p_.forma_escolhida.empty());
  formas.Open();
  if (!p_.forma_escolhida.empty()) formas.Locate("descricao", db::Variant(p_.forma_escolhida), {});
}

void PaginaTeste::SetUp() {
  OrdemTeste::SetUp();
  ambiente.dados_ = loja->DataFolder();
  ambiente.trabalho_ = loja->LocalFolder();
  std::filesystem::create_directories(loja->DataFolder() + "/os");
  // The folders are filled in before the service is built on ambiente.
  servico = std::make_unique<shell::ServicoArquivos>(ambiente);
  arquivos = std::make_unique<ArquivosServico>(*servico);
  principal.quementrou = "1";
}

void PaginaTeste::TearDown() {
  Para();
  // arquivos was built on *servico, so it goes first.
  arquivos.reset();
  servico.reset();
  OrdemTeste::TearDown();
}

shell::Tdm& PaginaTeste::AbreOs(int numero) {
  shell::Tdm& dm = Modulo(numero);
  paginas.dm = &dm;
  return dm;
}

PortasOs PaginaTeste::TodasPortas() {
  PortasOs p = portas.portas();
  p.senha = &paginas;
  p.maquina = &paginas;
  p.arquivos = arquivos.get();
  p.desktop = &paginas;
  p.camera = &paginas;
  p.dialogo = &paginas;
  p.checklist = &paginas;
  p.revisoes = &paginas;
  p.busca_forma = &paginas.busca_forma;
  return p;
}

}  // namespace vortaq::orders::testing
