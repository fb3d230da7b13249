// The closed-orders window's controller; the contract is in
// orders/closed/controle_os_fechadas.h.
#include "orders/closed/controle_os_fechadas.h"

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "library/os/free_memory.h"
#include "library/values/number_text.h"
#include "orders/order/controle_documentos.h"
#include "orders/order/leitura_campos.h"
#include "orders/order/tipos_os.h"
#include "shell/module/dm.h"
#include "rules/money.h"
#include "rules/texts.h"
#include "shell/workflow/customers.h"
#include "shell/workflow/module_oficina.h"

namespace vortaq::orders {

namespace {

constexpr const char* kTudo = "999 Tudo";
// Up to this many lines the double half-page report holds the order.
constexpr int kLinhasRelatorioDuplo = 15;

std::string texto_fechadas(db::TDataSet& d, const char* campo) {
  db::TField* f = d.FindField(campo);
  return f == nullptr ? std::string() : f->AsString();
}

void reabre_fechadas(components::TVORTAQTable& t) {
  t.Close();
  t.Open();
}

void lista(ListaOs& l, std::vector<std::string> itens) {
  itens.push_back(kTudo);
  l.itens = std::move(itens);
  l.indice = static_cast<int>(l.itens.size()) - 1;
}

std::string escolhido(const ListaOs& l) {
  if (l.indice < 0 || l.indice >= static_cast<int>(l.itens.size())) return kTudo;
  return l.itens[static_cast<std::size_t>(l.indice)];
}

bool ultimo(const ListaOs& l) {
  return l.indice < 0 || l.indice >= static_cast<int>(l.itens.size()) - 1;
}

}  // namespace

ControleOsFechadas::ControleOsFechadas(shell::Tdm& dm, const PortasFechadas& portas)
    : dm_(dm), portas_(portas) {}

shell::Data ControleOsFechadas::hoje() const { return portas_.relogio->agora().data; }

void ControleOsFechadas::bipe() {
  if (portas_.bipe != nullptr) portas_.bipe->bipe();
}

void ControleOsFechadas::mensagem(const std::string& t) {
  portas_.mensagens->exibe_mensagem(t, 0);
}

void ControleOsFechadas::cria() {
  // The list's customer and employee look-ups read these.
  if (!dm_.tblcli->Active()) dm_.tblcli->Open();
  if (!dm_.tblfunc->Active()) dm_.tblfunc->Open();
  dm_.tblchklst->Close();
  lista(tipoos, itens_tabela(*dm_.tblchklst, "codigo", "Descricao"));
  components::TVORTAQTable& id = *dm_.tblid;
  id.Close();
  id.SetIndexName("");
  id.SetFilter("");
  id.SetFiltered(false);
  lista(tipoobjeto, itens_tabela(id, "codigo", "descricao"));
  campos.edtdata1 = shell::primeiro_dia_mes(hoje());
  campos.edtdata2 = shell::ultimo_dia_mes(hoje());
  pagina = 0;
}

void ControleOsFechadas::ativa() {
  if (entrou) return;
  entrou = true;
  campos.edtdata1 = "01/01/1800";
  campos.edtdata2 = "31/12/2099";
  campos.edtdata3 = shell::primeiro_dia_mes(hoje());
  campos.edtdata4 = shell::ultimo_dia_mes(hoje());
  aplica();
}

FiltroFechadas ControleOsFechadas::filtro() const {
  FiltroFechadas f;
  f.abertura_inicio = campos.edtdata1;
  f.abertura_fim = campos.edtdata2;
  f.encerramento_inicio = campos.edtdata3;
  f.encerramento_fim = campos.edtdata4;
  f.cliente = shell::Trim(campos.edtcodigo);
  f.contato = campos.edtcontato;
  f.servico = campos.edtservico;
  f.bairro = campos.edtbairro;
  f.cidade = campos.edtcidade;
  f.tipoobjeto = escolhido(tipoobjeto);
  f.tipoobjeto_ultimo = ultimo(tipoobjeto);
  f.id = campos.id;
  f.tipoos = escolhido(tipoos);
  f.tipoos_ultimo = ultimo(tipoos);
  f.idcl = campos.idcl;
  f.funcionario = shell::Trim(campos.edtfunc);
  return f;
}

void ControleOsFechadas::aplica() {
  // Built first: a bad date leaves the list as it was.
  const std::string texto_sql = sql_os_fechadas(filtro());
  components::TVORTAQQuery& os = *dm_.qros;
  os.Close();
  os.SetFiltered(false);
  os.SetSQLText(texto_sql);
  os.Open();
  sql = texto_sql;
  for (auto* t : {dm_.tblos1, dm_.tblos2, dm_.tblos3, dm_.tblos4, dm_.tblos5, dm_.tblos7,
                  dm_.tblos9, dm_.tblos10}) {
    if (leitura::abre_fontes(*t)) t->Close();
    if (!t->Active()) t->Open();
  }
  soma_totais();
  // The first look covers the current month only: an empty list must not
  // read as a shop with no closed orders.
  aviso = os.IsEmpty() ? "Nenhuma OS encerrada de " + campos.edtdata3 + " a " + campos.edtdata4 +
                             " atende ao filtro. Mude as datas na página \"Filtargem\"."
                       : std::string();
  pagina = 0;
  ordenacao = kDataEncerramento;
  os.Last();
  foco = "grade";
}

void ControleOsFechadas::soma_totais() {
  components::TVORTAQQuery& os = *dm_.qros;
  // What the grid shows is what is added up.
  auto exibido = [&os](const char* campo) {
    return shell::valor_de_texto(shell::Trim(os.FieldByName(campo)->DisplayText()));
  };
  double mo = 0, pc = 0, despesas = 0, juro = 0, desconto = 0;
  os.DisableControls();
  try {
    for (os.First(); !os.Eof(); os.Next()) {
      mo += exibido("mo");
      pc += exibido("pc");
      despesas += exibido("despesas");
      juro += exibido("vl_juro");
      desconto += exibido("vl_desconto");
    }
  } catch (...) {
    os.EnableControls();
    throw;
  }
  os.EnableControls();
  campos.edtservicos = shell::formata_valor(mo);
  campos.edtmaterial = shell::formata_valor(pc);
  campos.edtdespesas = shell::formata_valor(despesas);
  campos.edtencargos = shell::formata_valor(juro);
  campos.edtdescontos = shell::formata_valor(desconto);
  campos.edttotal = shell::formata_valor(mo + pc + despesas + juro - desconto);
}

void ControleOsFechadas::sai_filtro() {
  if (!shell::data_valida(campos.edtdata1)) campos.edtdata1 = shell::primeiro_dia_mes(hoje());
  if (!shell::data_valida(campos.edtdata2)) campos.edtdata2 = shell::ultimo_dia_mes(hoje());
}

void ControleOsFechadas::cliente_enter() {
  components::TVORTAQTable& clientes = *dm_.tblcli;
  const std::string codigo = shell::Trim(campos.edtcodigo);
  if (codigo.empty()) {
    foco = "edtcontato";
  } else {
    shell::Oficina oficina = shell::oficina_do_dm(dm_);
    if (shell::localiza_cliente(oficina, codigo)) {
      campos.edtcodigo = texto_fechadas(clientes, "codigo");
      campos.edtnome = texto_fechadas(clientes, "nome");
      foco = "edtcontato";
    } else {
      bipe();
      mensagem("Cliente não encontrado !");
      campos.edtcodigo.clear();
      campos.edtnome.clear();
      foco = "edtcodigo";
    }
  }
  clientes.SetFiltered(false);
}

void ControleOsFechadas::busca_cliente() {
  components::TVORTAQTable& clientes = *dm_.tblcli;
  if (!portas_.buscas->cliente() || clientes.FieldByName("codigo")->IsNull()) return;
  campos.edtcodigo = texto_fechadas(clientes, "codigo");
  campos.edtnome = texto_fechadas(clientes, "nome");
  foco = "edtcontato";
}

void ControleOsFechadas::funcionario_enter() {
  components::TVORTAQTable& func = *dm_.tblfunc;
  const std::string codigo = shell::Trim(campos.edtfunc);
  if (codigo.empty()) return;
  bool achou = false;
  if (codigo == "0") {
    achou = portas_.buscas->funcionario() && !func.FieldByName("codigo")->IsNull();
  } else {
    achou = leitura::acha(func, codigo);
  }
  if (achou) {
    campos.edtfunc = texto_fechadas(func, "codigo");
    campos.edtnomefunc = texto_fechadas(func, "nome");
    foco = "btaplicar";
  } else {
    bipe();
    mensagem("O cadastro solicitado não foi encontrado !");
    campos.edtfunc.clear();
    campos.edtnomefunc.clear();
    foco = "edtfunc";
  }
}

void ControleOsFechadas::busca_funcionario() {
  campos.edtfunc.assign(1, '0');
  funcionario_enter();
}

void ControleOsFechadas::imprime() {
  components::TVORTAQQuery& os = *dm_.qros;
  // Every printout reads the current order.
  if (!os.Active() || os.IsEmpty()) {
    bipe();
    mensagem("Não existe nenhuma OS para imprimir !");
    return;
  }
  reabre_fechadas(*dm_.tblpath);
  std::int32_t modelo = 0;
  // "0" before it, so that an empty column reads 0.
  std::string texto_modelo(1, '0');
  texto_modelo += shell::Trim(dm_.tblpath->FieldByName("OS_Impressora_modelo")->AsString());
  TryStrToInt(texto_modelo, modelo);
  switch (modelo) {
    case 0:
      portas_.impressao->relatorio();
      break;
    case 1:
      portas_.impressao->texto48();
      break;
    case 2:
      portas_.impressao->texto80();
      break;
    case 3:
      portas_.impressao->menu();
      break;
    default:
      break;
  }
}

void ControleOsFechadas::item_menu(int item) {
  switch (item) {
    case 1:
      portas_.impressao->texto48();
      break;
    case 2:
      portas_.impressao->texto80();
      break;
    case 3:
      dm_.qr_descricao = false;
      ReleaseFreeMemory();
      portas_.impressao->relatorio();
      ReleaseFreeMemory();
      break;
    case 4: {
      int linhas = 0;
      for (auto* t : {dm_.tblos1, dm_.tblos2, dm_.tblos5}) {
        reabre_fechadas(*t);
        linhas += t->RecordCount();
      }
      if (linhas > kLinhasRelatorioDuplo) {
        portas_.impressao->relatorio();
      } else {
        portas_.impressao->relatorio_duplo();
      }
      break;
    }
    default:
      break;
  }
}

void ControleOsFechadas::lista_os() {
  reabre_fechadas(*dm_.tblsistema);
  ListaOsFechadas l;
  l.sql = sql;
  l.pc = shell::Trim(campos.edtmaterial);
  l.mo = shell::Trim(campos.edtservicos);
  l.desp = shell::Trim(campos.edtdespesas);
  l.total = shell::Trim(campos.edttotal);
  l.periodo = "Do período de " + campos.edtdata1 + " a " + campos.edtdata2;
  portas_.listagens->lista_os(l);
}

void ControleOsFechadas::servicos() {
  ServicosOsFechadas s;
  s.sql = sql;
  s.encerramento_inicio = campos.edtdata3;
  s.encerramento_fim = campos.edtdata4;
  s.mo = shell::Trim(campos.edtservicos);
  portas_.listagens->servicos(s);
}

void ControleOsFechadas::estorna() {
  components::TVORTAQQuery& os = *dm_.qros;
  ContextoEstorno c(dm_);
  c.mensagens = portas_.mensagens;
  c.bipe = portas_.bipe;
  c.acesso = portas_.acesso;
  c.relogio = portas_.relogio;
  c.turno_numero = portas_.turno_numero;
  const std::string numero = os.Active() && !os.IsEmpty() ? texto_fechadas(os, "numero") : "";
  if (estorna_os(c, numero).estornada) aplica();
}

std::string ControleOsFechadas::nota() {
  components::TVORTAQQuery& os = *dm_.qros;
  if (portas_.notas == nullptr || !os.Active() || os.IsEmpty()) return "";
  return portas_.notas->le_texto(portas_.notas->pasta_dados() + "\\os",
                                 "os_obs_" + texto_fechadas(os, "numero") + ".txt");
}

void ControleOsFechadas::ver_documento() {
  components::TVORTAQTable& os4 = *dm_.tblos4;
  if (!os4.Active()) os4.Open();
  if (os4.IsEmpty()) {
    bipe();
    mensagem("Não há imagem selecionada !");
    return;
  }
  PortasOs p;
  p.mensagens = portas_.mensagens;
  p.bipe = portas_.bipe;
  p.arquivos = portas_.arquivos;
  p.desktop = portas_.desktop;
  p.relogio = portas_.relogio;
  ControleDocumentos documentos(dm_, p);
  documentos.campos.edtdocumento = texto_fechadas(os4, "arquivo_documento");
  documentos.ver_edicao();
}

void ControleOsFechadas::imprime_checklist() {
  if (portas_.checklist != nullptr) portas_.checklist->imprime();
}

}  // namespace vortaq::orders
