// The commands of the main window on the current order (see frmprinc.h).
#include <filesystem>

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "db/values/variant.h"
#include "program/window/frmprinc.h"
#include "shell/module/dm.h"
#include "shell/peer/arquivos_texto.h"
#include "shell/peer/servico_arquivos.h"
#include "rules/dates.h"
#include "rules/money.h"
#include "rules/texts.h"
#include "shell/scripts/script_file.h"
#include "shell/scripts/transaction.h"
#include "shell/settings/workstation.h"
#include "rules/sql/sql_lit.h"
#include "shell/workflow/kit_stock.h"
#include "shell/workflow/module_oficina.h"
#include "shell/workflow/order_list.h"
#include "shell/workflow/order_state.h"
#include "ui/data/db_grid.h"
#include "ui/dialogs/alerts.h"

namespace vortaq::shell {

using namespace ui;

namespace {

// Carries out the main window's commands on the order that is current in qros. A command typically
// checks that a row is there, that its state allows the operation and that the user may do it,
// then asks, writes and rereads the list at the position saved before the write. Two fields give
// the state: status_baixar is 0 for an open order, 1 for a concluded one and 2 for a budget, while
// status "B" marks a settled one. Writes that depend on the state shown go through decide_gravada,
// which turns an OsMudou into a message and a fresh list.
constexpr const char* kNaoEOs = "Esta operação não é permitida em item que não é OS !";
constexpr const char* kNaoAutorizadoRealizar = "Usuário não autorizado a realizar a operação !";
constexpr const char* kNaoAutorizadoEfetuar = "Usuário não autorizado a efetuar a opração !!";

// Runs one statement that returns no rows. Several commands share the same query object, so it is
// closed before its text is replaced and unprepared at the end, ready for the next statement.
void executa(components::TVORTAQQuery& q, const std::string& sql) {
  q.Close();
  q.SetSQLText(sql);
  q.Prepare();
  q.ExecSQL();
  q.UnPrepare();
}

}  // namespace

// Gives 0 when the list is closed or empty. The commands test the list themselves before they use
// the number, so 0 never reaches their statements.
int Tfrmprinc::numero_atual() const {
  if (!dm->qros->Active() || dm->qros->IsEmpty()) return 0;
  return dm->qros->FieldByName("numero")->AsInteger();
}

// The 0 given for a closed or empty list is also the value of an open order, so a caller must test
// for an empty list first and not read 0 as "an open order is selected".
int Tfrmprinc::status_baixar_atual() const {
  if (!dm->qros->Active() || dm->qros->IsEmpty()) return 0;
  return static_cast<int>(valor_de_texto(dm->qros->FieldByName("status_baixar")->AsString()));
}

// Settlement is kept in status, apart from status_baixar: a command that must spare settled orders
// has to ask this as well as status_baixar_atual.
bool Tfrmprinc::liquidada_atual() const {
  if (!dm->qros->Active() || dm->qros->IsEmpty()) return false;
  return dm->qros->FieldByName("status")->AsString() == "B";
}

void Tfrmprinc::recusa(const std::string& mensagem) {
  Application().Beep();
  exibe_mensagem(mensagem, 0);
}

// Rebuilds the list from the filters as they stand now, through texto_lista, and uses the saved
// position to place the cursor. The position has to be taken before the command changes or closes
// qros.
void Tfrmprinc::rele_lista(const PosicaoQros& antes) {
  reposiciona_qros(*dm->qros, antes, texto_lista());
}

// Runs a command that may find the stored order different from the row on screen. Only OsMudou is
// handled here: its text is shown, the list is reread and false tells the caller to stop. Other
// exceptions pass through to the caller.
bool Tfrmprinc::decide_gravada(const PosicaoQros& antes, const std::function<void()>& comando) {
  try {
    comando();
    return true;
  } catch (const OsMudou& e) {
    recusa(e.what());
    rele_lista(antes);
    return false;
  }
}

// The search text is cleared and the list reread before the window opens, so an earlier search
// does not narrow the list behind it. novo is true only around the window's call, which is how the
// rest of the form can tell a new order from an edited one.
void Tfrmprinc::btnovoClick(db::TObject*) {
  edtbusca->Clear();
  cbtipoosChange(this);
  novo = true;
  janelas_->os(true);
  novo = false;
}

void Tfrmprinc::btalterarClick(db::TObject*) {
  Tdm& m = *dm;
  const bool vazia = !m.qros->Active() || m.qros->IsEmpty();
  // Kept as text, with empty meaning that no order is selected; the number is needed again after
  // the window closes, when the current row may be another.
  numero_da_os_em_edicao = vazia ? "" : m.qros->FieldByName("numero")->AsString();
  if (!vazia && status_baixar_atual() == 1) {
    recusa("A OS selecionada já foi concluída !!");
  } else if (!vazia && liquidada_atual()) {
    // A settled order is seen among the closed orders, never edited again.
    recusa(kNaoEOs);
  } else if (!vazia) {
    novo = false;
    janelas_->os(false);
  } else {
    recusa("Não há OS selecionada !");
  }
  // Puts the cursor back on the order that was edited, or refused, since the list may have moved
  // in the meantime.
  if (!numero_da_os_em_edicao.empty() && m.qros->Active())
    m.qros->Locate("numero", db::Variant(std::atoi(numero_da_os_em_edicao.c_str())), {});
}

void Tfrmprinc::btapagarClick(db::TObject*) {
  Tdm& m = *dm;
  if (!verifica_acesso(m, usuarios, 710)) return recusa(kNaoAutorizadoRealizar);
  if (!m.qros->Active() || m.qros->IsEmpty()) return recusa("Não existe registro para excluir !");
  // A settled order keeps its sale: its cash, receivable and coupon rows
  // point at it.
  if (liquidada_atual()) return recusa(kNaoEOs);
  // Asked first: a delete given up leaves no empty script behind.
  if (!exibe_mensagem("O item selecionado será excluído ?!", 1)) return;
  const ScriptFile script = ScriptFile::cria("apaga_os_");
  // The material goes back through the kits' expansion, the way it was
  // taken, when the stored order is no budget.
  const int n = numero_atual();
  // Taken while the row still exists; after the delete there would be no current order to
  // remember.
  const PosicaoQros antes = posicao_qros(*m.qros);
  if (!decide_gravada(antes, [&] { apaga_os(script, *m.dbdados, *m.qru, n); })) return;
  rele_lista(antes);
  dbgridos->SetFocus();
}

// Opens the closing window for an open order only: a concluded order, a budget and a settled order
// are all refused. The stored state is then compared with the 0 seen on screen, and the user's
// right is asked before the shift is looked at.
void Tfrmprinc::btencerrarClick(db::TObject*) {
  Tdm& m = *dm;
  if (!m.qros->Active() || m.qros->IsEmpty()) return recusa("Não há OS selecionada !");
  if (status_baixar_atual() != 0 || liquidada_atual()) return recusa(kNaoEOs);
  const int n = numero_atual();
  // Nothing is written here. The check stops the command when another workstation has changed the
  // order since the list was read, before the closing window works on it.
  if (!decide_gravada(posicao_qros(*m.qros), [&] { confere_estado(*m.qru, n, 0); })) return;
  if (!verifica_acesso(m, usuarios, 720)) return recusa(kNaoAutorizadoEfetuar);
  // Reopened so that the pdv setting is the stored one and not the one read when the program
  // started.
  m.tblconfigos->Close();
  m.tblconfigos->Open();
  if (texto_para_booleano(m.tblconfigos->FieldByName("pdv")->AsString())) {
    // With pdv on, an order is closed only within an open shift; without one the main window
    // itself closes after the message.
    turno_informacoes();
    if (!turno_aberto) {
      exibe_mensagem("Turno está fechado, favor abrir o Vendas e o Turno.", 0);
      Close();
      return;
    }
  }
  janelas_->encerramento();
}

// Switches an order between in process and concluded. Any payment already entered stops it, in
// both directions, because the total of tblos10 is tested before the state is looked at.
void Tfrmprinc::btconcluirClick(db::TObject*) {
  Tdm& m = *dm;
  if (!m.qros->Active() || m.qros->IsEmpty()) return recusa("Não há OS selecionada !");
  if (liquidada_atual()) return recusa(kNaoEOs);
  double pagos = 0;
  // Reopened so the sum covers the payments stored now. For example, payments of 100 and 50 give
  // pagos = 150 and the command is refused; no rows give 0 and it goes on.
  m.tblos10->Close();
  m.tblos10->Open();
  for (m.tblos10->First(); !m.tblos10->Eof(); m.tblos10->Next())
    pagos += valor_de_texto(m.tblos10->FieldByName("valor")->DisplayText());
  if (pagos != 0)
    return recusa("Não é possível encerrar a OS por T.A. Pagamentos já realizados !!");
  if (!verifica_acesso(m, usuarios, 721)) return recusa(kNaoAutorizadoEfetuar);
  const int estado = status_baixar_atual();
  // Chooses both the question and the value written: state 1 asks to return to process and writes
  // 0, another state asks to conclude and writes 1.
  const bool concluida = estado == 1;
  Application().Beep();
  if (!exibe_mensagem(concluida ? "A OS selecionada retornará ao estado de em processamento ?!"
                                : "A OS selecionada será preparada para encerramento por T.A. ?!",
                      1))
    return;
  const int n = numero_atual();
  const PosicaoQros antes = posicao_qros(*m.qros);
  // The question asked was about the row's state: the stored one must
  // still be it.
  if (!decide_gravada(antes, [&] {
        // The check and the update share one transaction, so the state cannot be confirmed in one
        // and changed in another. An exception from the check skips the update.
        em_transacao(*m.dbdados, [&] {
          confere_estado(*m.qru, n, estado);
          executa(*m.qru, "update os set status_baixar=" + std::string(concluida ? "0" : "1") +
                              " where numero=" + std::to_string(n) + ";");
        });
      }))
    return;
  rele_lista(antes);
}

// Turns an open order into a budget and a budget back into an order. State 0 gives orcamento =
// true, state 2 gives false, state 1 is refused with its own message, and another value ends the
// command without a word.
void Tfrmprinc::btorcarClick(db::TObject*) {
  Tdm& m = *dm;
  if (!m.qros->Active() || m.qros->IsEmpty()) return;
  if (liquidada_atual()) return recusa(kNaoEOs);
  const int estado = status_baixar_atual();
  const int n = numero_atual();
  bool orcamento = false;
  if (estado == 0) {
    Application().Beep();
    if (!exibe_mensagem("A OS selecionada será transformada em orçamento ?!", 1)) return;
    orcamento = true;
  } else if (estado == 2) {
    Application().Beep();
    if (!exibe_mensagem("O orçamento selecionado será transformado em OS ?!", 1)) return;
    orcamento = false;
  } else if (estado == 1) {
    return recusa("A Ordem de serviço já foi concluído !");
  } else {
    return;
  }
  // Stock moves through the kits' expansion, as the order's lines took it.
  const PosicaoQros antes = posicao_qros(*m.qros);
  if (!decide_gravada(antes, [&] { muda_orcamento(*m.dbdados, *m.qru, n, orcamento); })) return;
  rele_lista(antes);
}

// Gathers in one FichaTecnica what the receipt window needs: the order's notes and the standard
// notes from the file service, the labels of its object type and the name of its order type. The
// window receives the gathered data and does not have to look them up.
void Tfrmprinc::btfichaClick(db::TObject*) {
  Tdm& m = *dm;
  if (!m.qros->Active() || m.qros->IsEmpty()) return recusa("Não há OS selecionada !");
  FichaTecnica ficha;
  ficha.numero = numero_atual();
  m.tblos1->Close();
  m.tblos1->Open();
  m.tblos2->Close();
  m.tblos2->Open();
  const std::string pasta = arquivos().pasta_dados() + "\\os";
  arquivos().le_texto_servidor(pasta, "os_obs_" + std::to_string(ficha.numero) + ".txt",
                               ficha.obs_os);
  arquivos().le_texto_servidor(pasta, "os_obs_padrao.txt", ficha.obs_padrao);
  m.tblid->Close();
  m.tblid->Open();
  // When the type is not found the labels and the description keep the values a new FichaTecnica
  // starts with, and the receipt is still opened.
  if (m.tblid->Locate("codigo", db::Variant(m.qros->FieldByName("tipoobjeto")->AsInteger()), {})) {
    // The array counts from 0 and the fields from 1: ficha.id[0] takes id1 and ficha.id[6] takes
    // id7.
    for (int i = 0; i < 7; ++i)
      ficha.id[i] = m.tblid->FieldByName("id" + std::to_string(i + 1))->AsString();
    ficha.tipoobjeto = m.tblid->FieldByName("descricao")->AsString();
  }
  m.tblchklst->Close();
  m.tblchklst->Open();
  if (m.tblchklst->Locate("codigo", db::Variant(m.qros->FieldByName("tipoos")->AsInteger()), {}))
    ficha.tipoos = m.tblchklst->FieldByName("descricao")->AsString();
  janelas_->ficha_tecnica(ficha, visualizar_impressao(m));
}

void Tfrmprinc::btetiquetaClick(db::TObject*) {
  Tdm& m = *dm;
  if (!m.qros->Active() || m.qros->IsEmpty()) return recusa("Não há OS selecionada !");
  m.tblsistema->Close();
  m.tblsistema->Open();
  m.tblpath->Close();
  m.tblpath->Open();
  EtiquetaOs e;
  e.porta = m.tblpath->FieldByName("porta_etiquetadora")->AsString();
  e.velocidade = 9600;
  e.modelo = le_inteiro_path(m, "modelo_etiquetadora");
  e.titulo = m.tblsistema->FieldByName("fantasia")->AsString();
  // The bar code and the printed reference are the same text, the order number filled with zeros
  // to six places: order 123 gives 000123.
  e.barra = e.referencia = zeros_esquerda(numero_atual(), 6);
  e.descricao = m.qros->FieldByName("id1")->AsString();
  janelas_->etiqueta(e);
}

void Tfrmprinc::btfechadasClick(db::TObject*) {
  // The closed orders are listed through qros too: the main list comes
  // back on its own order.
  const PosicaoQros antes = posicao_qros(*dm->qros);
  janelas_->os_fechadas();
  rele_lista(antes);
  if (dbgridos->CanFocus()) dbgridos->SetFocus();
}

void Tfrmprinc::btutilitariosClick(db::TObject*) { janelas_->utilitarios(); }

// Common gate of the two conversions: it checks the list and the user's right, puts the number of
// orders into the question and returns the clerk's answer. An empty list gives false without a
// message.
bool Tfrmprinc::confirma_conversao(const std::string& pergunta) {
  Tdm& m = *dm;
  if (!m.qros->Active() || m.qros->IsEmpty()) return false;
  if (!verifica_acesso(m, usuarios, kAcessoConversoes)) {
    recusa(kNaoAutorizadoRealizar);
    return false;
  }
  const int n = m.qros->RecordCount();
  std::string texto = pergunta;
  // The mark is three characters long and is replaced once. With 12 orders "{n} OS listadas"
  // becomes "12 OS listadas"; with one, the eight letters of "listadas" are then cut to "listada".
  const std::size_t marca = texto.find("{n}");
  if (marca != std::string::npos) texto.replace(marca, 3, std::to_string(n));
  // One order listed: "1 OS listada".
  if (n == 1) {
    const std::size_t plural = texto.find("listadas");
    if (plural != std::string::npos) texto.replace(plural, 8, "listada");
  }
  Application().Beep();
  return exibe_mensagem(texto, 1);
}

// Works in two passes over the orders listed: first each note goes to a file and its order number
// is collected, then the collected orders are emptied. Only orders that the current filters show
// are touched.
void Tfrmprinc::btconverte_obsClick(db::TObject*) {
  Tdm& m = *dm;
  if (!confirma_conversao("Passar para arquivos as observações de {n} OS listadas e esvaziá-las?"))
    return;
  const PosicaoQros antes = posicao_qros(*m.qros);
  const std::string pasta = arquivos().pasta_dados() + "/os";
  std::vector<int> esvaziar;
  try {
    for (m.qros->First(); !m.qros->Eof(); m.qros->Next()) {
      const std::string n = m.qros->FieldByName("numero")->AsString();
      const std::string obs = m.qros->FieldByName("obs")->AsString();
      if (obs.empty()) continue;
      // A note of one or two bytes gets no file, yet its order is still collected below and its
      // note emptied.
      if (obs.size() >= 3) {
        const std::string local =
            m.tblpath->FieldByName("dados")->AsString() + "/os/os_obs_" + n + ".txt";
        // An order that already has a notes file keeps it: for order 57 the note goes to
        // os_obs_57(2).txt instead of os_obs_57.txt.
        const bool existe = std::filesystem::exists(caminho_local(local));
        arquivos().grava_texto_servidor(obs, pasta,
                                        "os_obs_" + n + (existe ? "(2)" : "") + ".txt");
      }
      esvaziar.push_back(std::atoi(n.c_str()));
    }
    // The list is a read-only result: the notes are emptied by statements,
    // each once its file is written.
    for (int n : esvaziar)
      em_transacao(*m.dbdados, [&] {
        executa(*m.qru, "update os set obs=null where numero=" + std::to_string(n));
      });
  } catch (...) {
    // A note that cannot be written stops the conversion before any note
    // is emptied; the list stays on the clerk's order.
    rele_lista(antes);
    throw;
  }
  rele_lista(antes);
}

// Numbers the lines of each listed order again from 1, in the order tblos1 gives them, and sets
// the order's next number to match. Each order has its own transaction, so a failure leaves the
// orders already done as they are.
void Tfrmprinc::btrenumeraClick(db::TObject*) {
  Tdm& m = *dm;
  if (!confirma_conversao("Renumerar os itens de {n} OS listadas?")) return;
  const PosicaoQros antes = posicao_qros(*m.qros);
  for (m.qros->First(); !m.qros->Eof(); m.qros->Next()) {
    const std::string n = m.qros->FieldByName("numero")->AsString();
    // Reopened after qros moves, so that the loop below works on the lines of the order that is
    // now current.
    m.tblos1->Close();
    m.tblos1->Open();
    // One order's lines and its next number together, through the
    // program's transaction and its short wait for another workstation.
    try {
      em_transacao(*m.dbdados, [&] {
        // Starts again for each order and inside the transaction's body, so the count belongs to
        // one run of it.
        int ordem = 0;
        for (m.tblos1->First(); !m.tblos1->Eof(); m.tblos1->Next()) {
          m.tblos1->Edit();
          m.tblos1->FieldByName("ordem")->SetAsInteger(++ordem);
          m.tblos1->Post();
        }
        // ordem holds the last number given: three lines get 1, 2 and 3 and ordem_prod becomes 4;
        // an order without lines gets 1.
        executa(*m.qrosrev,
                "Update os set ordem_prod=" + std::to_string(ordem + 1) + " where numero=" + n);
      });
    } catch (...) {
      // A line left in edit would still hold its unposted number, so the edit is dropped before
      // the list is reread and the error goes on to the caller.
      if (m.tblos1->State() == db::dsEdit) m.tblos1->Cancel();
      rele_lista(antes);
      throw;
    }
  }
  rele_lista(antes);
}

}  // namespace vortaq::shell
