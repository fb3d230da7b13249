/*
 * Puts a revision window's controller on an order, with searches that reopen a table unfiltered
 * and move it to a preset code. Janela goes through Abre first, so the searches have their data
 * module before the controller is activated.
 */
#include "support/revisoes_teste.h"

#include "components/tables/vortaq_table.h"
#include "shell/module/dm.h"

namespace vortaq::orders::testing {

bool BuscasRevisao::escolhe(const std::string& tipo, const std::string& tabela, int codigo) {
  if (registro != nullptr) registro->push_back("busca " + tipo);
  auto* t = dynamic_cast<components::TVORTAQTable*>(dm->FindComponent(tabela));
  t->Close();
  t->SetFilter("");
  t->SetFiltered(false);
  t->Open();
  // Code 0 still leaves the table open and unfiltered.
  if (codigo == 0) return false;
  return t->Locate("codigo", db::Variant(codigo), {});
}

shell::Tdm& RevisaoTeste::Abre(int numero) {
  shell::Tdm& dm = Modulo(numero);
  buscas.dm = &dm;
  buscas.registro = &portas.registro;
  return dm;
}

PortasOs RevisaoTeste::PortasRevisao() {
  PortasOs p = portas.portas();
  p.buscas = &buscas;
  return p;
}

ControleOsrev& RevisaoTeste::Janela(int modo, int nro, int numero) {
  shell::Tdm& dm = Abre(numero);
  janela = std::make_unique<ControleOsrev>(dm, PortasRevisao());
  janela->tipoabertura = modo;
  janela->revisaonro = nro;
  janela->ativa();
  return *janela;
}

void RevisaoTeste::TearDown() {
  // The controller works on the data module, so it goes before the base tears down.
  janela.reset();
  OrdemTeste::TearDown();
}

}  // namespace vortaq::orders::testing
