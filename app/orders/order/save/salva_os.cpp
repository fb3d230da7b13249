// The save of the order window's header and of the object under service;
// the contract is in orders/order/controle_os.h.
#include <limits>
#include <map>

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "orders/order/comandos_os.h"
#include "orders/order/controle_os.h"
#include "shell/module/dm.h"
#include "rules/texts.h"
#include "shell/scripts/transaction.h"
#include "rules/sql/sql_lit.h"
#include "shell/workflow/order_list.h"
#include "shell/workflow/sequences.h"

namespace vortaq::orders {

namespace {

// The integer a field of digits holds; nothing when it is empty or too long.
std::optional<std::int64_t> inteiro_salva(const std::string& texto) {
  const std::string t = shell::Trim(texto);
  // Nine digits at most keep the result within 32 bits, as the callers cast it to int32:
  // "999999999" passes, "1234567890" gives nothing.
  if (t.empty() || !shell::e_numerico(t) || t.size() > 9) return std::nullopt;
  return std::stoll(t);
}

// "dd/mm/yyyy" as a date; padrao when it is no date.
shell::Data data_de_salva(const std::string& texto, const shell::Data& padrao) {
  if (!shell::data_valida(texto)) return padrao;
  const std::string t = shell::Trim(texto);
  const auto a = t.find('/');
  const auto b = t.find('/', a + 1);
  // The parts are cut at the two slashes and returned year first: "05/03/2024" has them at 2 and 5
  // and gives {2024, 3, 5}.
  return {std::stoi(t.substr(b + 1)), std::stoi(t.substr(a + 1, b - a - 1)), std::stoi(t.substr(0, a))};
}

// "hh:mm[:ss]" as a time; padrao when it is no time.
shell::Hora hora_de(const std::string& texto, const shell::Hora& padrao) {
  const std::string t = shell::Trim(texto);
  if (t.size() != 5 && t.size() != 8) return padrao;
  // Positions 2 and 5 must hold colons and the others digits, so the conversions below cannot
  // fail. "08:30" gives 8, 30 and 0 seconds; "24:00" has the right shape but fails the range test
  // and gives padrao.
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool separador = i == 2 || i == 5;
    if (separador ? t[i] != ':' : !std::isdigit(static_cast<unsigned char>(t[i]))) return padrao;
  }
  shell::Hora h{std::stoi(t.substr(0, 2)), std::stoi(t.substr(3, 2)),
                t.size() == 8 ? std::stoi(t.substr(6, 2)) : 0};
  if (h.hora > 23 || h.minuto > 59 || h.segundo > 59) return padrao;
  return h;
}

// The object record as the look-up of select_objeto reads it.
ObjetoOs objeto_gravado(db::TDataSet& q) {
  ObjetoOs o;
  o.tipo = static_cast<std::int32_t>(q.FieldByName("tipo")->AsInteger());
  for (int i = 0; i < 7; ++i) o.id[i] = q.FieldByName("id" + std::to_string(i + 1))->AsString();
  db::TField* cliente = q.FieldByName("cliente");
  // A null customer leaves the optional unset, which mesmo_objeto can tell from a customer 0.
  if (!cliente->IsNull()) o.cliente = cliente->AsInteger();
  o.lembrete = q.FieldByName("lembrete")->AsString();
  return o;
}

}  // namespace

// Checks the window, writes the order through salva_nova or salva_existente, moves the list to it
// and then saves the object. It returns false when a check fails or the stored order refuses the
// save; a database failure leaves as an exception.
bool ControleOs::salva() {
  components::TVORTAQTable& sistema = *dm_.tblsistema;
  // Closed and reopened so that the branch and user come from a fresh read of the table.
  sistema.Close();
  sistema.Open();
  // The checks add up instead of stopping at the first, so the clerk sees everything that is
  // missing in one go.
  bool falhou = false;
  if (tipoobjeto.itens.empty()) {
    bipe();
    mensagem("Nenhum tipo de objeto cadastrado ! Acesse utilitários.", 0);
    falhou = true;
  }
  if (tipoos.itens.empty()) {
    bipe();
    mensagem("Nenhum tipo de OS cadastrado ! Acesse utilitários.", 0);
    falhou = true;
  }
  if (shell::Trim(campos.edtfunc).empty()) {
    bipe();
    mensagem("Falta informar o funcionário responsável !", 0);
    falhou = true;
  }
  // With no situation chosen the first one is taken, before registro reads sit.codigo().
  if (sit.indice < 0 && !sit.itens.empty()) sit.indice = 0;
  if (falhou) {
    bipe();
    mensagem("A Ordem de Serviço não foi salva !", 0);
    return false;
  }

  // No row and a null code both give an unset user; only a stored code is passed on.
  const std::optional<std::int64_t> usuario =
      sistema.IsEmpty() || sistema.FieldByName("codigo")->IsNull()
          ? std::nullopt
          : std::optional<std::int64_t>(sistema.FieldByName("codigo")->AsInteger());
  RegistroOs os =
      registro(sistema.IsEmpty() ? 0 : sistema.FieldByName("filial")->AsInteger(), usuario);
  // Decided before the save, because salva_nova fills edtnumero and the field could no longer tell
  // a new order from an existing one.
  const bool nova = shell::Trim(campos.edtnumero).empty();
  if (!(nova ? salva_nova(os) : salva_existente(os))) return false;
  os.numero = static_cast<std::int32_t>(std::stol(shell::Trim(campos.edtnumero)));
  dm_.qru->SetSQLText("");
  components::TVORTAQQuery& lista = *dm_.qros;
  shell::PosicaoQros posicao = shell::posicao_qros(lista);
  // Kept aside before posicao takes the saved order's number, so that the position stored in
  // lista_do_filtro_ still names the order the clerk was on.
  const std::int32_t numero_antes = posicao.numero;
  posicao.numero = os.numero;
  shell::reposiciona_qros(lista, posicao, posicao.texto);
  db::TField* numero_lista = lista.FindField("numero");
  if (numero_lista == nullptr || lista.IsEmpty() || numero_lista->AsInteger() != os.numero) {
    // The list's filter leaves the order out; the pages and line windows
    // work on the list's current order, which must be this one. The
    // clerk's list comes back at the close.
    if (!lista_do_filtro_) {
      // Only the first position is kept: at a second save the list may already be the one-order
      // query below, and storing that would lose the clerk's filter.
      lista_do_filtro_ = posicao;
      lista_do_filtro_->numero = numero_antes;
    }
    lista.Close();
    lista.SetSQLText("select * from os where numero=" + std::to_string(os.numero));
    lista.Open();
  }
  // From now on the window edits the saved order: its pages open, its
  // lines and payments taken, its header read back at each activation.
  novo = false;
  relido = true;
  if (!nova && principal_.numero_da_os_em_edicao)
    principal_.numero_da_os_em_edicao(campos.edtnumero);
  if (nova && principal_.os_nova_gravada) principal_.os_nova_gravada(campos.edtnumero);
  // Runs after the order's own transaction, in another one, and only when the first identifier is
  // filled; a failure here does not undo the saved order.
  if (!shell::Trim(campos.id[0]).empty()) grava_objeto(os.tipoobjeto);
  mostra_valores();
  pagina = 1;
  return true;
}

RegistroOs ControleOs::registro(std::int32_t filial,
                                std::optional<std::int64_t> codigo_usuario) const {
  // The clock is read once, so the defaults for an invalid opening date, delivery date and
  // delivery time all belong to the same instant.
  const shell::Instante agora = portas_.relogio->agora();
  RegistroOs os;
  os.data = data_de_salva(campos.edtdata, agora.data);
  os.data_entrega = data_de_salva(campos.data_entrega, agora.data);
  os.hora_entrega = hora_de(campos.hora_entrega, agora.hora);
  os.filial = filial;
  os.codigo_usuario = codigo_usuario;
  os.tipoobjeto = tipoobjeto.codigo();
  os.situacao = sit.codigo();
  os.tipoos = tipoos.codigo();
  os.id = campos.id;
  // An empty or unreadable customer becomes 0, while an employee that is empty or 0 stays unset.
  os.cliente = static_cast<std::int32_t>(inteiro_salva(campos.edtcodigo).value_or(0));
  const auto funcion = inteiro_salva(campos.edtfunc);
  if (funcion && *funcion > 0) os.funcion = funcion;
  os.nomecontato = campos.edtnomecontato;
  os.fonecontato = campos.edtfonecontato;
  os.emailcontato = campos.edtemailcontato;
  os.idcl = campos.idcl;
  os.obs = campos.edtobs;
  os.nome = campos.edtnome;
  os.fantasia = campos.edtfantasia;
  os.lembreteobj = campos.edtlembreteobj;
  // A new order keeps the record's default number here; salva_nova puts the drawn one in its copy.
  if (!shell::Trim(campos.edtnumero).empty())
    os.numero = static_cast<std::int32_t>(inteiro_salva(campos.edtnumero).value_or(0));
  return os;
}

void ControleOs::le_leitura() {
  // Two snapshots are taken: lido_ as the row holds the values and mostrado_ as the window's
  // fields give them back. They can differ for an untouched field, for example when an unreadable
  // date was replaced by today, and comparing against mostrado_ keeps that from counting as the
  // clerk's change.
  lido_ = literais_gravados(*dm_.qros);
  mostrado_ = literais(colunas_os(registro(0, std::nullopt)));
  // The shop's branch and user are no field of the window: shown as read.
  mostrado_["filial"] = lido_["filial"];
  // Registro was called with branch 0 and no user, so without these two lines both columns would
  // look changed at each save.
  mostrado_["codigo_usuario"] = lido_["codigo_usuario"];
  nota_lida_ = campos.edtobs_complementar;
}

bool ControleOs::salva_nova(const RegistroOs& dados) {
  RegistroOs os = dados;
  // The number is drawn before the transaction opens and goes into both the order and its
  // checklist.
  os.numero = shell::proximo_numero_os(oficina_);
  components::TVORTAQQuery& qru = *dm_.qru;
  LiteraisOs gravado;
  try {
    shell::em_transacao(*dm_.dbdados, [&] {
      qru.SetSQLText(insert_os(os) + "\n" + insert_checklist(os.numero, os.tipoos));
      qru.ExecSQL();
      // The header is read back inside the same transaction, so lido_ starts from what the
      // database stored and not from what the window sent.
      qru.SetSQLText(select_cabecalho(os.numero));
      qru.Open();
      gravado = literais_gravados(qru);
      qru.Close();
    });
  } catch (...) {
    // The statement text is cleared and the error passed on. The number field is still empty at
    // this point, so the next try is again treated as a new order.
    qru.SetSQLText("");
    throw;
  }
  // Only once the order exists: a refused order must not leave a note
  // under a number that may be another order's.
  const bool nota = portas_.notas->grava_texto(campos.edtobs_complementar, pasta_notas(),
                                               arquivo_nota(std::to_string(os.numero)));
  campos.edtnumero = std::to_string(os.numero);
  lido_ = gravado;
  mostrado_ = literais(colunas_os(os));
  // A note that could not be written is remembered as empty, so a later save still finds the
  // window's text changed and tries again.
  nota_lida_ = nota ? campos.edtobs_complementar : std::string();
  return true;
}

// Compares the window with the stored row column by column and writes only what this window
// changed. All or nothing: one conflict, in a column or in the note, stops every write. The
// outcome is kept in variables outside the transaction body, so messages are shown only after it
// has ended.
bool ControleOs::salva_existente(const RegistroOs& os) {
  const std::string n = std::to_string(os.numero);
  const std::vector<ColunaOs> meu = colunas_os(os);
  components::TVORTAQQuery& qru = *dm_.qru;
  bool existe = true;
  GravacaoOs g;
  Mudanca nota = Mudanca::nenhuma;
  bool nota_gravada = false;
  try {
    shell::em_transacao(*dm_.dbdados, [&] {
      // The stored order and note, read under the transaction lock: no
      // other save of this order runs until the commit.
      qru.Close();
      qru.SetSQLText(select_cabecalho(os.numero));
      qru.Open();
      existe = !qru.IsEmpty();
      // The order was deleted meanwhile; the body ends without writing and the refusal follows
      // after the transaction.
      if (!existe) {
        qru.Close();
        return;
      }
      g = compara_cabecalho(meu, mostrado_, lido_, literais_gravados(qru));
      RegistroOs juntos = os;  // the identifiers and customer after this save
      // The merge starts from the stored identifiers and takes over only those this save writes.
      // If another workstation changed id2 and this window changed id1, the dados text is built
      // with both new values.
      for (int i = 0; i < 7; ++i)
        juntos.id[i] = qru.FieldByName("id" + std::to_string(i + 1))->AsString();
      juntos.cliente = qru.FieldByName("codigo")->AsInteger();
      const std::string dados_antes = qru.FieldByName("dados")->AsString();
      qru.Close();
      // The note has a single reading, so it stands for both the read and the shown value.
      nota = compara_valor(nota_lida_, nota_lida_, campos.edtobs_complementar,
                           portas_.notas->le_texto(pasta_notas(), arquivo_nota(n)));
      if (nota == Mudanca::conflito) g.conflitos.push_back("nota");
      // Leaves before the first write, so a conflict keeps the stored order and note as they are.
      if (!g.conflitos.empty()) return;

      std::vector<ColunaOs> escreve = g.escreve;
      bool dados_mudam = false, tipo_muda = false;
      for (const ColunaOs& c : escreve) {
        // Only the three-letter names id1 to id7 match; id1cl has five letters and does not enter
        // dados. The digit gives the index: "id4" is element 3.
        if (c.nome.size() == 3 && c.nome.starts_with("id")) {
          juntos.id[c.nome[2] - '1'] = os.id[c.nome[2] - '1'];
          dados_mudam = true;
        } else if (c.nome == "codigo") {
          juntos.cliente = os.cliente;
          dados_mudam = true;
        } else if (c.nome == "tipoos") {
          tipo_muda = true;
        }
      }
      // Dados is a text derived from the identifiers and the customer, so it is rebuilt only when
      // one of those is written.
      if (dados_mudam) {
        // The customer's names are the window's while its customer is the
        // order's; another customer's are read.
        if (juntos.cliente != os.cliente) {
          qru.SetSQLText("select nome,fantasia from cliente where codigo=" +
                         std::to_string(juntos.cliente));
          qru.Open();
          juntos.nome = qru.IsEmpty() ? std::string() : qru.FieldByName("nome")->AsString();
          juntos.fantasia = qru.IsEmpty() ? std::string() : qru.FieldByName("fantasia")->AsString();
          qru.Close();
        }
        const std::string dados = dados_os(juntos, false);
        // Written along with the other columns, and only if the rebuilt text differs from the
        // stored one.
        if (dados != dados_antes) escreve.push_back({"dados", shell::SqlLit::text(dados)});
      }
      std::string sql = update_os(os.numero, escreve);
      // A new order type brings another checklist: the old rows are deleted before the new type's
      // are inserted, in the same run as the update.
      if (tipo_muda) {
        // Appended piece by piece: GCC 12 misreads "\n" + a temporary
        // string (-Wstringop-overflow).
        sql += '\n';
        sql += delete_checklist(os.numero);
        sql += '\n';
        sql += insert_checklist(os.numero, os.tipoos);
      }
      if (!sql.empty()) {
        qru.SetSQLText(sql);
        qru.ExecSQL();
      }
      // Comes after the statements, so that a refused one leaves the stored note untouched.
      if (nota == Mudanca::grava)
        nota_gravada = portas_.notas->grava_texto(campos.edtobs_complementar, pasta_notas(),
                                                  arquivo_nota(n));
    });
  } catch (...) {
    qru.SetSQLText("");
    throw;
  }
  qru.SetSQLText("");
  if (!existe) {
    recusa("A OS " + n + " foi excluída em outra estação. Nada foi gravado.", false);
    return false;
  }
  if (!g.conflitos.empty()) {
    std::string quais;
    for (const std::string& c : g.conflitos) quais += (quais.empty() ? "" : ", ") + rotulo_coluna(c);
    recusa("A OS " + n + " foi alterada em outra estação depois que esta janela a leu (" + quais +
               "). Nada foi gravado.\nRecarregar a OS com o que está gravado ?!",
           true);
    return false;
  }
  mostrado_ = literais(meu);
  // Only columns this save changed or found already equal get a new reading. A column altered
  // elsewhere and untouched here keeps its old one, so the foreign value does not pass for
  // something this window has read.
  for (const std::string& c : g.mudadas) lido_[c] = mostrado_[c];
  if (nota == Mudanca::ja_gravada || nota_gravada) nota_lida_ = campos.edtobs_complementar;
  return true;
}

void ControleOs::recusa(const std::string& texto, bool recarrega) {
  bipe();
  // With recarrega the message is a question, and only a yes goes on to reload; otherwise it is a
  // plain notice and the window stays as it is.
  if (!mensagem(texto, recarrega ? 1 : 0) || !recarrega) return;
  const std::int32_t numero =
      static_cast<std::int32_t>(inteiro_salva(campos.edtnumero).value_or(0));
  components::TVORTAQQuery& lista = *dm_.qros;
  shell::PosicaoQros posicao = shell::posicao_qros(lista);
  posicao.numero = numero;
  shell::reposiciona_qros(lista, posicao, posicao.texto);
  db::TField* numero_lista = lista.FindField("numero");
  // The window is reloaded only if the list really stands on this order; a filter may leave it
  // out, and the list's current row would then be another order.
  if (numero_lista != nullptr && !lista.IsEmpty() && numero_lista->AsInteger() == numero) {
    carrega_existente();
    relido = true;
  }
}

std::string ControleOs::rotulo_coluna(const std::string& c) const {
  static const std::map<std::string, std::string> rotulos = {
      {"data", "Dt Abertura"},
      {"filial", "Filial"},
      {"codigo_usuario", "Usuário"},
      {"tipoobjeto", "Tipo de objeto da OS"},
      {"codigo", "Cliente"},
      {"situacao", "Situação da OS"},
      {"funcion", "Funcionário responsável pela OS"},
      {"nomecontato", "Nome de Contato"},
      {"fonecontato", "Telefone de contato"},
      {"emailcontato", "Email de contato"},
      {"tipoos", "Tipo de OS - Objetivo"},
      {"obs", "Serviço solicitado"},
      {"data_entrega", "Entrega prevista"},
      {"hora_entrega", "Hora da entrega"},
      {"lembreteobj", "Lembrete de Objeto"},
      {"nota", "Informações complementares"}};
  if (const auto r = rotulos.find(c); r != rotulos.end()) return r->second;
  // id1..id7 and id1cl..id3cl by the captions the window shows.
  const std::size_t i = static_cast<std::size_t>(c[2] - '1');
  const std::string& rotulo = c.size() == 3 ? rotulo_id.at(i) : rotulo_idcl.at(i);
  // A blank or "* * *" caption tells the clerk nothing, so the column name is shown instead.
  return shell::Trim(rotulo).empty() || rotulo == "* * *" ? c : rotulo;
}

// Looks the object up, compares it and then updates or inserts it, all in one transaction, so the
// choice still holds when the statement runs.
void ControleOs::grava_objeto(int tipo) {
  ObjetoOs objeto;
  objeto.tipo = tipo;
  objeto.id = campos.id;
  objeto.cliente = inteiro_salva(campos.edtcodigo);
  objeto.lembrete = campos.edtlembreteobj;
  components::TVORTAQQuery& qru = *dm_.qru;
  try {
    shell::em_transacao(*dm_.dbdados, [&] {
      qru.Close();
      qru.SetSQLText(select_objeto(objeto));
      qru.Open();
      std::int64_t codigo = 0;
      bool igual = false;
      if (!qru.IsEmpty()) {
        // When several records match, the last one is compared and updated.
        qru.Last();
        if (!qru.FieldByName("codigo")->IsNull()) {
          codigo = qru.FieldByName("codigo")->AsInteger();
          igual = mesmo_objeto(objeto_gravado(qru), objeto);
        }
      }
      qru.Close();
      // An unchanged object is not written again: every save of its orders
      // would otherwise rewrite it and take its lock.
      if (igual) return;
      // A codigo of 0 means that no usable record was found, so the object is inserted.
      qru.SetSQLText(codigo != 0 ? update_objeto(objeto, codigo) : insert_objeto(objeto));
      qru.ExecSQL();
    });
  } catch (...) {
    qru.SetSQLText("");
    throw;
  }
  qru.SetSQLText("");
}

}  // namespace vortaq::orders
