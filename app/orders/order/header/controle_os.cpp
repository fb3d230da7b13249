// The order window's controller: its lists, its opening and its closing;
// the contract is in orders/order/controle_os.h. The save and the look-ups
// are in their own files.
#include "orders/order/controle_os.h"

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "orders/order/leitura_campos.h"
#include "orders/order/tipos_os.h"
#include "shell/module/dm.h"
#include "rules/money.h"
#include "rules/texts.h"
#include "shell/workflow/module_oficina.h"
#include "shell/workflow/order_list.h"
#include "shell/workflow/order_totals.h"

namespace vortaq::orders {

namespace {

// Fills the order form's fields, lists and captions from the data module's tables and decides what
// happens when the form closes. cria runs first, because it fills the three lists in which the
// loading code then selects items. ativa loads a blank order, a revision or the current row of
// qros into campos, then adds the configured employee and the amounts. marca_lido keeps a copy of
// the fields and choices, which sair compares with the present ones. The type tables are shared:
// reading one type reopens its table and moves its current row.
std::string texto_os(db::TDataSet& d, const std::string& campo) {
  db::TField* f = d.FindField(campo);
  return f == nullptr ? std::string() : f->AsString();
}

std::string dois(int n) { return shell::zeros_esquerda(n, 2); }

}  // namespace

// Compares the first three characters of each item, so "007" finds "007 Moto". Without a match
// indice keeps its old value, and a caller that wants a fallback sets it itself.
bool ListaOs::seleciona(const std::string& codigo) {
  for (std::size_t i = 0; i < itens.size(); ++i) {
    if (itens[i].substr(0, 3) == codigo) {
      indice = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

// An index outside the list, such as -1 for no choice, gives the first item's code, and an empty
// list gives 0. A caller that must recognise "nothing chosen" has to test indice first.
int ListaOs::codigo() const {
  if (itens.empty()) return 0;
  return codigo_item(itens[indice >= 0 && indice < static_cast<int>(itens.size()) ? indice : 0]);
}

ControleOs::ControleOs(shell::Tdm& dm, const PortasOs& portas, PrincipalOs principal)
    : dm_(dm), portas_(portas), principal_(std::move(principal)) {
  shell::Oficina ports;
  ports.aviso = portas.aviso;
  ports.mensagens = portas.mensagens;
  ports.alerta_cliente = portas.alerta_cliente;
  ports.aniversario = portas.aniversario;
  ports.relogio = portas.relogio;
  oficina_ = shell::oficina_do_dm(dm, ports);
  rotulo_id.fill("* * *");
  rotulo_idcl.fill("* * *");
}

std::string ControleOs::hoje() const { return shell::texto_data(portas_.relogio->agora().data); }

std::string ControleOs::agora() const {
  const shell::Hora h = portas_.relogio->agora().hora;
  // Each part is padded to two digits, so 9:05:07 gives "09:05:07".
  return dois(h.hora) + ":" + dois(h.minuto) + ":" + dois(h.segundo);
}

void ControleOs::bipe() {
  if (portas_.bipe != nullptr) portas_.bipe->bipe();
}

bool ControleOs::mensagem(const std::string& texto, int tipo) {
  return portas_.mensagens->exibe_mensagem(texto, tipo);
}

std::string ControleOs::pasta_notas() const { return portas_.notas->pasta_dados() + "\\os"; }

std::string ControleOs::arquivo_nota(const std::string& numero) const {
  return "os_obs_" + numero + ".txt";
}

void ControleOs::cria() {
  // The detail tables follow qros; their looked-up columns need their
  // sources open before the rows are read.
  for (auto* t : {dm_.tblos1, dm_.tblos2, dm_.tblos5, dm_.tblos9, dm_.tblos10}) {
    if (leitura::abre_fontes(*t)) t->Close();
    t->Open();
  }
  // The order list's customer and employee fields are looked up in these;
  // opened after the list, they reach it only once it is read again.
  if (!dm_.tblcli->Active() || !dm_.tblfunc->Active()) {
    dm_.tblcli->Open();
    dm_.tblfunc->Open();
    if (dm_.qros->Active()) shell::reposiciona_qros(*dm_.qros);
  }
  pagina = 0;
  // itens_tabela opens a table only when it is closed, so closing it here makes the list come from
  // freshly read rows.
  dm_.tblsituacao->Close();
  sit.itens = itens_tabela(*dm_.tblsituacao, "codigo", "descricao");
  dm_.tblchklst->Close();
  tipoos.itens = itens_tabela(*dm_.tblchklst, "codigo", "Descricao");
  dm_.tblid->Close();
  // An index or filter left by an earlier use would reorder the object types or hide some of them
  // from the list.
  dm_.tblid->SetIndexName("");
  dm_.tblid->SetFilter("");
  dm_.tblid->SetFiltered(false);
  tipoobjeto.itens = itens_tabela(*dm_.tblid, "codigo", "descricao");
}

void ControleOs::tipo_objeto_configurado() {
  // The result holds the code at 0, the description at 1 and the captions from 2 on, so
  // rotulo_id[0] takes id1 and rotulo_id[6] takes id7. A configured 0 means the table's first
  // type.
  const auto tipo = le_tipo_objeto(*dm_.tblid, dm_.tblconfigos->FieldByName("tipo_objeto")->AsInteger());
  tipoobjeto.seleciona(tipo[0]);
  for (int i = 0; i < 7; ++i) rotulo_id[i] = tipo[i + 2];
}

void ControleOs::tipo_os_configurado() {
  const auto tipo = le_tipo_os(*dm_.tblchklst, dm_.tblconfigos->FieldByName("tipo_os")->AsInteger());
  tipoos.seleciona(tipo[4]);
  for (int i = 0; i < 3; ++i) rotulo_idcl[i] = tipo[i];
}

// With nothing chosen it passes 0, which le_tipo_objeto takes as the first type in the table. Only
// the captions change; the identifiers already in campos.id stay.
void ControleOs::muda_tipo_objeto() {
  const auto tipo = le_tipo_objeto(*dm_.tblid, tipoobjeto.indice >= 0 ? tipoobjeto.codigo() : 0);
  for (int i = 0; i < 7; ++i) rotulo_id[i] = tipo[i + 2];
}

void ControleOs::muda_tipo_os() {
  if (tipoos.indice < 0) return;
  const int codigo = tipoos.codigo();
  if (codigo <= 0) return;
  const auto tipo = le_tipo_os(*dm_.tblchklst, codigo);
  // The captions change only when the record read is the item chosen: for an item starting "012"
  // the code read must be "012". A type no longer in the table comes back as "000" and leaves them
  // alone.
  if (tipo[4] != tipoos.itens[tipoos.indice].substr(0, 3)) return;
  for (int i = 0; i < 3; ++i) rotulo_idcl[i] = tipo[i];
}

void ControleOs::limpa_cliente() {
  for (std::string* c : {&campos.edtcnpj, &campos.edtie, &campos.edtnome, &campos.edtcep,
                         &campos.edtendereco, &campos.edtnro, &campos.edtcomplemento,
                         &campos.edtbairro, &campos.edtcidadecliente, &campos.edtufcliente,
                         &campos.edtemail, &campos.edtfone})
    c->clear();
}

// Starts a new order from the osrev row numbered revisaonro: the number stays empty and the date
// is today, while employee, object and customer come from that row. tblconfigos is reopened before
// the two configured types are read from it, so they follow the current settings.
void ControleOs::carrega_revisao() {
  campos.edtnumero.clear();
  campos.edtdata = hoje();
  shell::reposiciona_qros(*dm_.qros);
  for (auto* d : std::initializer_list<db::TDataSet*>{dm_.tblconfigos, dm_.tblos2, dm_.tblos3}) {
    d->Close();
    d->Open();
  }
  // All four are closed before the statement changes, then opened again with the query first,
  // ahead of the three tables.
  for (auto* d : std::initializer_list<db::TDataSet*>{dm_.qrosrev, dm_.tblosrev1, dm_.tblosrev2,
                                                       dm_.tblosrev3})
    d->Close();
  dm_.qrosrev->SetSQLText("select * from osrev where nro=" + std::to_string(principal_.revisaonro));
  for (auto* d : std::initializer_list<db::TDataSet*>{dm_.qrosrev, dm_.tblosrev1, dm_.tblosrev2,
                                                       dm_.tblosrev3})
    d->Open();
  db::TDataSet& rev = *dm_.qrosrev;
  if (!rev.FieldByName("funcionario")->IsNull())
    campos.edtfunc = rev.FieldByName("funcionario")->AsString();
  tipo_objeto_configurado();
  components::TVORTAQTable& objetos = *dm_.tblobjetos;
  objetos.Close();
  objetos.SetFilter("");
  objetos.SetFiltered(false);
  objetos.Open();
  if (objetos.Locate("codigo", db::Variant(rev.FieldByName("objeto")->AsInteger()), {})) {
    for (int i = 0; i < 7; ++i) campos.id[i] = texto_os(objetos, "id" + std::to_string(i + 1));
  }
  components::TVORTAQTable& clientes = *dm_.tblcli;
  clientes.SetFiltered(false);
  if (!clientes.Active()) clientes.Open();
  campos.edtcodigo = rev.FieldByName("codigo")->AsString();
  if (clientes.Locate("codigo", db::Variant(rev.FieldByName("codigo")->AsInteger()), {})) {
    campos.edtcnpj = texto_os(clientes, "cnpj");
    campos.edtie = texto_os(clientes, "ie");
    campos.edtnome = texto_os(clientes, "nome");
    campos.edtcep = texto_os(clientes, "cep");
    campos.edtendereco = texto_os(clientes, "endereco");
    campos.edtnro = texto_os(clientes, "numero");
    campos.edtcomplemento = texto_os(clientes, "complemento");
    campos.edtbairro = texto_os(clientes, "bairro");
    campos.edtcidadecliente = texto_os(clientes, "cidade");
    campos.edtufcliente = texto_os(clientes, "uf");
    campos.edtemail = texto_os(clientes, "email");
    campos.edtfone = texto_os(clientes, "fone");
  }
  campos.edtobs.clear();
  tipo_os_configurado();
}

// Needs qros open and on the wanted order, since everything starts from its current row. The
// customer's fields are read through that row too, where carrega_revisao searches tblcli for them.
void ControleOs::carrega_existente() {
  db::TDataSet& os = *dm_.qros;
  campos.edtnumero = texto_os(os, "numero");
  const db::TField* data = os.FieldByName("data");
  campos.edtdata = data->IsNull() ? std::string() : data->AsString();
  const auto tipo = le_tipo_objeto(*dm_.tblid, os.FieldByName("tipoobjeto")->AsInteger());
  tipoobjeto.seleciona(tipo[0]);
  for (int i = 0; i < 7; ++i) {
    rotulo_id[i] = tipo[i + 2];
    campos.id[i] = texto_os(os, "id" + std::to_string(i + 1));
  }
  campos.edtlembreteobj = texto_os(os, "lembreteobj");
  campos.edtcodigo = texto_os(os, "codigo");
  campos.edtcnpj = texto_os(os, "cnpj");
  campos.edtie = texto_os(os, "ie");
  campos.edtnome = texto_os(os, "nome");
  campos.edtfantasia = texto_os(os, "fantasia");
  campos.edtcep = texto_os(os, "cep");
  campos.edtendereco = texto_os(os, "endereco");
  campos.edtnro = texto_os(os, "nro");
  campos.edtcomplemento = texto_os(os, "complemento");
  campos.edtbairro = texto_os(os, "bairro");
  campos.edtcidadecliente = texto_os(os, "cidade");
  campos.edtufcliente = texto_os(os, "uf");
  campos.edtemail = texto_os(os, "email");
  campos.edtfone = texto_os(os, "telefone");
  campos.data_entrega = texto_os(os, "data_entrega");
  if (campos.data_entrega.empty()) campos.data_entrega = hoje();
  campos.hora_entrega = texto_os(os, "hora_entrega");
  if (campos.hora_entrega.empty()) campos.hora_entrega = agora();
  campos.edtnomecontato = texto_os(os, "nomecontato");
  campos.edtfonecontato = texto_os(os, "fonecontato");
  campos.edtemailcontato = texto_os(os, "emailcontato");
  // List items begin with the code padded to three digits, so 7 must become "007" to be found.
  // When no item matches, the first one is chosen, or -1 is set if the list is empty.
  const std::string tipoos_codigo = shell::zeros_esquerda(os.FieldByName("tipoos")->AsInteger(), 3);
  if (!tipoos.seleciona(tipoos_codigo)) tipoos.indice = tipoos.itens.empty() ? -1 : 0;
  // The order's stored captions; an order saved here has none stored, so
  // they come from its type then.
  const auto tipo_os = le_tipo_os(*dm_.tblchklst, os.FieldByName("tipoos")->AsInteger());
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    rotulo_idcl[i] = texto_os(os, "descid" + n + "cl");
    if (rotulo_idcl[i].empty()) rotulo_idcl[i] = tipo_os[i];
    campos.idcl[i] = texto_os(os, "id" + n + "cl");
  }
  campos.edtobs = texto_os(os, "obs");
  const std::string sit_codigo = shell::zeros_esquerda(os.FieldByName("situacao")->AsInteger(), 3);
  if (!sit.seleciona(sit_codigo)) sit.indice = sit.itens.empty() ? -1 : 0;
  campos.edtfunc = texto_os(os, "funcion");
  campos.edtnomefunc = texto_os(os, "nomefunc");
  if (campos.edtnomefunc.empty()) campos.edtnomefunc = texto_os(os, "nome_funcion");
  // Depends on edtnumero being loaded above: order 123 reads os_obs_123.txt from the os folder
  // under the data folder.
  campos.edtobs_complementar =
      portas_.notas->le_texto(pasta_notas(), arquivo_nota(campos.edtnumero));
  le_leitura();
  for (auto* d : std::initializer_list<db::TDataSet*>{dm_.qrosrev, dm_.tblosrev1, dm_.tblosrev2,
                                                       dm_.tblosrev3})
    d->Close();
  // An empty code would leave the statement ending at "codigo=", which is not valid SQL. This
  // selects the customer's osrev rows, where carrega_revisao selects by nro.
  const std::string cliente = campos.edtcodigo.empty() ? "0" : campos.edtcodigo;
  dm_.qrosrev->SetSQLText("select * from osrev where codigo=" + cliente);
  for (auto* d : std::initializer_list<db::TDataSet*>{dm_.qrosrev, dm_.tblosrev1, dm_.tblosrev2,
                                                       dm_.tblosrev3})
    d->Open();
}

// Every run loads the fields again, from one of three sources. A revision number counts only while
// novo is set; otherwise the current row of qros is used.
void ControleOs::ativa() {
  if (!dm_.tblconfigos->Active()) dm_.tblconfigos->Open();
  if (novo && principal_.revisaonro != 0) {
    carrega_revisao();
  } else if (novo) {
    campos.edtnumero.clear();
    campos.edtdata = hoje();
    dm_.tblconfigos->Close();
    dm_.tblconfigos->Open();
    tipo_objeto_configurado();
    for (std::string& id : campos.id) id.clear();
    limpa_cliente();
    campos.edtobs.clear();
    tipo_os_configurado();
    campos.data_entrega = hoje();
    campos.hora_entrega = agora();
  } else {
    carrega_existente();
  }
  // Looking up an object type leaves tblid on the type found, so it is reopened and put back on
  // its first row.
  dm_.tblid->Close();
  dm_.tblid->Open();
  dm_.tblid->First();
  dm_.tblos4->Open();
  // Only the first activation sets the page and the focus; later ones leave both as they are.
  if (!entrou) {
    pagina = 0;
    foco = "edtdata";
    entrou = true;
  }
  // Both calls must follow the loading: a revision or a stored order sets edtfunc itself and would
  // overwrite the configured employee, and the amounts are looked up by the edtnumero just loaded.
  mostra_funcionario_auto();
  mostra_valores();
  relido = true;
}

// Changes nothing unless funcionario_auto is on and the configured employee is found. The filter
// is turned off first, since it could hide that employee from Locate.
void ControleOs::mostra_funcionario_auto() {
  db::TDataSet& config = *dm_.tblconfigos;
  if (!config.FieldByName("funcionario_auto")->AsBoolean()) return;
  components::TVORTAQTable& func = *dm_.tblfunc;
  func.SetFiltered(false);
  if (!func.Active()) func.Open();
  if (func.Locate("codigo", db::Variant(config.FieldByName("funcion_responsavel")->AsInteger()),
                  {})) {
    campos.edtfunc = texto_os(func, "codigo");
    campos.edtnomefunc = texto_os(func, "nome");
  }
}

void ControleOs::mostra_valores() {
  db::TDataSet& config = *dm_.tblconfigos;
  valores.visiveis = config.FieldByName("valores_no_edt")->AsBoolean();
  if (!valores.visiveis) return;
  // Read now from the order's lines: the list's row is as old as the list,
  // and a new order has no amounts until it is saved.
  const std::string numero = shell::Trim(campos.edtnumero);
  // A new order has an empty number and so shows blank amounts. The numeric test and the limit of
  // nine digits also keep std::stoll within range: 999999999 is looked up, while a ten-digit text
  // is not.
  if (numero.empty() || !shell::e_numerico(numero) || numero.size() > 9) {
    valores.servicos.clear();
    valores.material.clear();
    valores.despesas.clear();
    valores.total.clear();
    return;
  }
  const shell::SomasOs s = shell::le_totais_os(*dm_.qru, std::stoll(numero));
  valores.servicos = shell::formata_valor(s.mo);
  valores.material = shell::formata_valor(s.pc);
  valores.despesas = shell::formata_valor(s.despesas);
  valores.total = shell::formata_valor(s.total);
}

void ControleOs::sai_campo() {
  if (!shell::data_valida(campos.edtdata)) campos.edtdata = hoje();
}

// The totals are recalculated at every close. The rest runs only when lista_do_filtro_ holds a
// list position to return to.
void ControleOs::fecha() {
  shell::calcula_totais_os(oficina_);
  if (!lista_do_filtro_) return;
  // The list the clerk had, on the order he was on; the saved order is
  // not in it, and he is told so rather than left wondering.
  const shell::PosicaoQros lista = *lista_do_filtro_;
  // The position was copied above because it is still needed after this reset. Clearing it before
  // the list is restored keeps a later close from restoring it and showing the message again.
  lista_do_filtro_.reset();
  shell::reposiciona_qros(*dm_.qros, lista, lista.texto);
  mensagem("A OS " + shell::Trim(campos.edtnumero) +
               " foi salva, mas o filtro da lista não a mostra. Limpe a busca para vê-la.",
           0);
}

// Records the state that sair treats as unchanged, so it belongs after the loaded values have
// reached the fields. It also clears the relido flag that ativa raises.
void ControleOs::marca_lido() {
  relido = false;
  marcado_ = campos;
  indices_marcados_ = {tipoobjeto.indice, tipoos.indice, sit.indice};
}

// Returns true when the window may close: at once if the fields and the three list choices equal
// those kept by marca_lido, otherwise according to the clerk's answer. The choices are compared
// separately because they are held in the lists, not in campos.
bool ControleOs::sair() {
  const std::array<int, 3> indices{tipoobjeto.indice, tipoos.indice, sit.indice};
  if (campos == marcado_ && indices == indices_marcados_) return true;
  return mensagem("As alterações desta OS não foram salvas. Sair sem salvar ?", 1);
}

}  // namespace vortaq::orders
