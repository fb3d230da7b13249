// The settlement window's controller; the contract is in
// orders/settlement_window/controle_fechamento.h.
#include "orders/settlement_window/controle_fechamento.h"

#include <cctype>
#include <stdexcept>

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "library/values/number_text.h"
#include "orders/order/recusas_baixa.h"
#include "orders/order/retrato_os.h"
#include "orders/settlement_window/credito.h"
#include "orders/settlement_window/desdobramento.h"
#include "orders/settlement_window/pagamentos_venda.h"
#include "shell/module/dm.h"
#include "rules/money.h"
#include "rules/texts.h"
#include "shell/workflow/module_oficina.h"
#include "shell/workflow/order_list.h"
#include "shell/workflow/order_state.h"
#include "shell/workflow/payment_forms.h"

namespace vortaq::orders {

using shell::formata_valor;
using shell::valor_de_texto;

namespace {

constexpr const char* kNaoEOs = "Esta operação não é permitida em item que não é OS !";
constexpr const char* kJaExisteTef = "Já existe um pagamento com TEF !";
constexpr const char* kValorIncorreto = "O valor do pagamento está incorreto !";
constexpr const char* kInferior = "O valor do(s) pagamento(s) é inferior ao total do movimento !";
constexpr const char* kNaoCobre = "O limite de crédito não cobre o valor a prazo !";
constexpr const char* kNaoEncontrado = "O item solicitado não foi encontrado !";
// What the payment-form search offers: every form but the TEF ones.
constexpr const char* kFiltroFormas = "evento<2 or evento>4";

constexpr int kAcessoDesconto = 236;
constexpr int kAcessoLimite = 237;

// A date field's text "dd/mm/yyyy"; none for another text.
std::optional<shell::Data> data_de_fechamento(const std::string& texto) {
  int d = 0, m = 0, a = 0;
  if (std::sscanf(texto.c_str(), "%d/%d/%d", &d, &m, &a) != 3) return std::nullopt;
  return shell::Data{a, m, d};
}

// An amount as the window shows it, read back: what later steps compare.
double valor_fechamento(const std::string& texto) {
  return valor_de_texto(texto);
}

int inteiro_fechamento(const std::string& texto) {
  return StrToInt(shell::Trim(texto));
}

}  // namespace

ControleFechamento::ControleFechamento(shell::Tdm& dm, const PortasFechamento& portas)
    : dm_(dm), portas_(portas) {
  shell::Oficina p;
  p.mensagens = portas.mensagens;
  p.busca_forma = portas.busca_forma;
  p.alerta_cliente = portas.alerta_cliente;
  p.relogio = portas.relogio;
  oficina_ = shell::oficina_do_dm(dm, p);
}

shell::Data ControleFechamento::hoje() const { return portas_.relogio->agora().data; }

void ControleFechamento::bipe() {
  if (portas_.bipe != nullptr) portas_.bipe->bipe();
}

bool ControleFechamento::mensagem(const std::string& texto, int tipo) {
  return portas_.mensagens->exibe_mensagem(texto, tipo);
}

void ControleFechamento::ativa() {
  if (!dm_.tblforma->Active()) dm_.tblforma->Open();
  if (entrou) return;
  entrou = true;
  components::TVORTAQQuery& os = *dm_.qros;
  // A settled order already has its sale: settling it again would post a
  // second one.
  if (os.FieldByName("status")->AsString() == "B") {
    bipe();
    mensagem(kNaoEOs);
    fechar = true;
    return;
  }
  // The list's row may be older than the shop: only an order still in
  // work is settled.
  try {
    shell::confere_estado(*dm_.qru, os.FieldByName("numero")->AsInteger(), 0);
  } catch (const shell::OsMudou& e) {
    bipe();
    mensagem(e.what());
    fechar = true;
    return;
  }
  lido_ = le_retrato_os(dm_, os.FieldByName("numero")->AsInteger());
  esvazia_venda1(dm_);
  for (const AdiantamentoLido& a : lido_->adiantamentos) {
    PagamentoVenda p;
    p.venc = data_de_fechamento(a.data);
    p.valor = a.valor;
    p.forma = a.forma;
    p.pgto = true;
    p.evento = 6;
    p.vlnominal = p.saldo = p.valor;
    p.abatertroco = false;
    p.valortroco = 0.0;
    p.imprimeadicional = p.imprimecarne = false;
    insere_pagamento(dm_, p);
  }
  dm_.tblpath->Close();
  dm_.tblpath->Open();
  // The stored balance may lag behind the advances: both are counted
  // from the advances read, as "venda1" holds them.
  const std::string total = formata_valor(lido_->total);
  campos.edtvenda = campos.edtliquido = campos.edtvltotal = total;
  campos.edtdesconto = campos.edtvldesconto = campos.edtvljuros = campos.edttroco =
      formata_valor(0);
  campos.edtpagamento = formata_valor(lido_->recebido());
  campos.edtpgto = campos.edtsaldo = formata_valor(lido_->saldo());
  campos.edtformapgto.clear();
  campos.edtjuro = formata_valor(0);
  foco = "edtpgto";
}

void ControleFechamento::pgto_enter() {
  if (campos.edtformapgto.empty())
    campos.edtformapgto = shell::busca_forma_pagamento(oficina_, kFiltroFormas);
  const double v = valor_fechamento(campos.edtpgto);
  if (v <= 0) {
    bipe();
    mensagem(kValorIncorreto);
    foco = "edtpgto";
    return;
  }
  if (campos.edtformapgto.empty()) return;
  const int evento = shell::evento_forma_pagamento(oficina_, campos.edtformapgto);
  if (evento == 1) {
    // desdobrarprazo: the panel asks for the rate and the plan.
    painel = true;
    campos.edtjuro = formata_valor(0);
    foco = "edtjuro";
  } else if (evento >= 2 && evento <= 4) {
    if (existe_pagamento_tef(dm_)) {
      bipe();
      mensagem(kJaExisteTef);
      campos.edtformapgto.clear();
      campos.edtpgto = campos.edtsaldo;
      foco = "edtpgto";
      return;
    }
    registra(v, evento, true);
  } else if (evento == 5) {
    portas_.janelas->vale(campos);
    campos.edtpagamento = formata_valor(total_pagamentos(dm_));
    compara(false);
  } else {
    registra(v, evento, false);
  }
}

void ControleFechamento::registra(double v, int evento, bool tef) {
  PagamentoVenda p;
  p.venc = hoje();
  p.valor = v;
  p.forma = campos.edtformapgto;
  p.pgto = true;
  p.saldo = v;
  p.evento = evento;
  insere_pagamento(dm_, p);
  campos.edtpagamento = formata_valor(total_pagamentos(dm_));
  compara(tef);
}

void ControleFechamento::compara(bool tef) {
  const double devido = valor_fechamento(campos.edtvltotal);
  const double pago = valor_fechamento(campos.edtpagamento);
  if (pago >= devido) {
    campos.edtsaldo = campos.edtpgto = formata_valor(0);
    campos.edttroco = formata_valor(pago - devido);
    foco = "btok";
    // The TEF form stays chosen: the card terminal's step reads it.
    if (!tef) campos.edtformapgto.clear();
  } else {
    campos.edtsaldo = formata_valor(devido - pago);
    campos.edtformapgto.clear();
    campos.edtpgto = campos.edtsaldo;
    foco = "edtpgto";
  }
}

std::string ControleFechamento::forma_por_atalho(char letra) {
  components::TVORTAQTable& formas = *dm_.tblforma;
  formas.Close();
  formas.SetFilter("descricao<>null");
  formas.SetFiltered(true);
  formas.Open();
  if (!formas.Locate("atalho", db::Variant(std::string(1, letra)), {})) return {};
  return formas.FieldByName("descricao")->AsString();
}

void ControleFechamento::atalho(char letra) {
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(letra)));
  const std::string forma = forma_por_atalho(c);
  if (forma.empty()) return;
  campos.edtformapgto = forma;
  const double v = valor_fechamento(campos.edtpgto);
  if (v > 0) {
    campos.edtpgto = formata_valor(v);
    pgto_enter();
  }
}

void ControleFechamento::sai_pgto() { campos.edtpgto = shell::formata_texto_valor(campos.edtpgto); }

void ControleFechamento::mostra_detalhes() {
  detalhes = valor_fechamento(campos.edtvldesconto) > 0 || valor_fechamento(campos.edtvljuros) > 0;
}

void ControleFechamento::descontos() {
  if (!portas_.acessos->verifica_acesso(kAcessoDesconto)) return;
  // Left with Esc the window wrote nothing back, and the amounts stand as
  // they were (the net it keeps lacks the interest of later instalments).
  if (!portas_.janelas->desconto(campos)) return;
  campos.edtvltotal = campos.edtliquido;
  const double saldo = valor_fechamento(campos.edtliquido) - valor_fechamento(campos.edtpagamento);
  campos.edtsaldo = formata_valor(saldo);
  mostra_detalhes();
  if (valor_fechamento(campos.edtsaldo) > 0) {
    campos.edtpgto = campos.edtsaldo;
    foco = "edtpgto";
  }
}

void ControleFechamento::encerra() {
  components::TVORTAQQuery& os = *dm_.qros;
  const std::string numero = os.FieldByName("numero")->AsString();
  if (valor_fechamento(campos.edtpagamento) < valor_fechamento(campos.edtvltotal)) {
    bipe();
    mensagem(kInferior);
    foco = "edtpgto";
    return;
  }
  const std::int32_t cliente = os.FieldByName("codigo")->AsInteger();
  const double a_prazo = total_a_prazo(dm_);
  bool liberado = a_prazo <= 0 || limite_cobre_valor(dm_, oficina_, cliente, a_prazo);
  if (!liberado) {
    const double disponivel = credito_disponivel(dm_, oficina_, cliente) - a_prazo;
    bipe();
    if (disponivel < 0 &&
        mensagem("O limite de crédito será excedido em R$ " + shell::Trim(formata_valor(-disponivel)) +
                     ". Liberar ?!",
                 1))
      liberado = portas_.acessos->pede_senha(kAcessoLimite);
  }
  if (liberado) {
    try {
      if (!lido_) throw std::logic_error("fechamento sem leitura da OS");
      portas_.postagem->baixa_os(valor_fechamento(campos.edtvldesconto),
                                 valor_fechamento(campos.edtdesconto),
                                 valor_fechamento(campos.edtvljuros), *lido_);
    } catch (const OsAlteradaNoFechamento& e) {
      // The amount due, the payments and the discount stood on what
      // changed: the window starts again from the order as it is now.
      bipe();
      mensagem(e.what());
      reabre();
      return;
    } catch (const ValeIndisponivel& e) {
      // Left among the payments, the voucher would be refused at every
      // finish: it leaves them, and the balance is due by another form.
      retira_vale(dm_, e.numero);
      bipe();
      mensagem(std::string(e.what()) + " O vale foi retirado dos pagamentos.");
      campos.edtpagamento = formata_valor(total_pagamentos(dm_));
      campos.edttroco = formata_valor(0);
      compara(false);
      return;
    } catch (const shell::OsMudou& e) {
      // Settled, deleted, concluded or budgeted elsewhere meanwhile.
      bipe();
      mensagem(e.what());
      cancela();
      return;
    }
  } else {
    bipe();
    mensagem(kNaoCobre);
  }
  if (mensagem("Imprimir a OS ?!", 1)) imprime(numero);
  cancela();
}

void ControleFechamento::reabre() {
  entrou = false;
  painel = false;
  detalhes = false;
  campos = CamposFechamento{};
  ativa();
}

void ControleFechamento::imprime(const std::string& numero) {
  components::TVORTAQQuery& os = *dm_.qros;
  dm_.qr_descricao = false;
  const bool filtrada = os.Filtered();
  os.SetFiltered(false);
  // Settled, the order may have left the list the posting reopened: the
  // list then holds it alone while it prints, so that no other order is
  // printed in its place.
  const shell::PosicaoQros antes = shell::posicao_qros(os);
  const bool na_lista = os.Locate("numero", db::Variant(inteiro_fechamento(numero)), {});
  if (!na_lista) {
    os.Close();
    os.SetSQLText("select * from os where numero=" + std::to_string(inteiro_fechamento(numero)));
    os.Open();
  }
  int modelo = 0;
  // "0" before it, so that an empty column reads 0.
  std::string texto_modelo(1, '0');
  texto_modelo += shell::Trim(dm_.tblpath->FieldByName("OS_Impressora_modelo")->AsString());
  TryStrToInt(texto_modelo, modelo);
  switch (modelo) {
    case 0:
    case 3:
    case 4:
      portas_.impressao->relatorio(numero);
      break;
    case 1:
      portas_.impressao->texto48();
      break;
    case 2:
      portas_.impressao->texto80();
      break;
    default:
      break;
  }
  // The printouts may hold the order alone too: the list comes back as
  // the posting left it.
  if (os.SQL()->Text() != antes.texto) shell::reposiciona_qros(os, antes, antes.texto);
  os.SetFiltered(filtrada);
}

void ControleFechamento::cancela() {
  fechar = true;
  if (portas_.recarrega_lista) portas_.recarrega_lista();
}

// --- The instalment panel ----------------------------------------------------

void ControleFechamento::preenche_plano() {
  components::TVORTAQTable& planos = *dm_.tblpgto;
  campos.edtdesdobra = planos.FieldByName("codigo")->AsString();
  campos.edtqtde = planos.FieldByName("parcelas")->AsString();
  campos.edtpartida = planos.FieldByName("partida")->AsString();
  campos.edtperiodo = planos.FieldByName("periodo")->AsString();
}

void ControleFechamento::desdobra_enter() {
  components::TVORTAQTable& planos = *dm_.tblpgto;
  bool achou = false;
  if (!shell::Trim(campos.edtdesdobra).empty()) {
    planos.Close();
    planos.SetIndexName("");
    planos.SetFilter("");
    planos.SetFiltered(false);
    planos.Open();
    std::int32_t codigo = 0;
    achou = TryStrToInt(shell::Trim(campos.edtdesdobra), codigo) &&
            planos.FindKey({db::Variant(codigo)});
  } else {
    achou = portas_.janelas->plano() && planos.Active() && !planos.IsEmpty() &&
            !planos.FieldByName("codigo")->IsNull();
  }
  if (achou) {
    preenche_plano();
    foco = "edtpartida";
  } else {
    bipe();
    mensagem(kNaoEncontrado);
    foco = "edtdesdobra";
  }
}

void ControleFechamento::busca_plano() {
  components::TVORTAQTable& planos = *dm_.tblpgto;
  if (!portas_.janelas->plano() || !planos.Active() || planos.IsEmpty() ||
      planos.FieldByName("codigo")->IsNull())
    return;
  preenche_plano();
  grava_venda2(dm_,
               desdobrar(valor_fechamento(campos.edtpgto), valor_fechamento(campos.edtjuro),
                         inteiro_fechamento(campos.edtqtde), inteiro_fechamento(campos.edtpartida),
                         inteiro_fechamento(campos.edtperiodo), hoje()),
               campos.edtformapgto);
}

void ControleFechamento::partida_enter() {
  const double pagamento = valor_fechamento(campos.edtpgto);
  // Computed whole before anything is written: an empty or zero count
  // raises here and adds nothing.
  const std::vector<Parcela> parcelas = desdobrar(
      pagamento, valor_fechamento(campos.edtjuro), inteiro_fechamento(campos.edtqtde),
      inteiro_fechamento(campos.edtpartida), inteiro_fechamento(campos.edtperiodo), hoje());
  grava_venda2(dm_, parcelas, campos.edtformapgto);
  double soma = 0;
  for (const Parcela& p : parcelas) {
    PagamentoVenda v;
    v.venc = p.vencimento;
    v.valor = p.valor;
    v.vlnominal = p.vlnominal;
    v.forma = campos.edtformapgto;
    v.pgto = false;
    v.evento = 1;
    insere_pagamento(dm_, v);
    soma += p.valor;
  }
  // A later plan adds its interest to an earlier one's: both are among the
  // payments, so both belong to the amount due.
  campos.edtvljuros = formata_valor(valor_fechamento(campos.edtvljuros) + (soma - pagamento));
  mostra_detalhes();
  reseta_painel();
  campos.edtformapgto.clear();
  campos.edtpgto = formata_valor(0);
  campos.edtpagamento = formata_valor(total_pagamentos(dm_));
  campos.edtvltotal =
      formata_valor(valor_fechamento(campos.edtvenda) + valor_fechamento(campos.edtvljuros) -
                    valor_fechamento(campos.edtvldesconto));
  const double devido = valor_fechamento(campos.edtvltotal);
  const double pago = valor_fechamento(campos.edtpagamento);
  campos.edtsaldo = formata_valor(devido - pago);
  if (devido > pago) {
    campos.edtpgto = campos.edtsaldo;
    campos.edtformapgto.clear();
    foco = "edtpgto";
  } else {
    foco = "btok";
  }
}

void ControleFechamento::reseta_painel() {
  campos.edtjuro = formata_valor(0);
  campos.edtdesdobra.clear();
  const std::string zero(1, '0');
  campos.edtqtde = campos.edtperiodo = campos.edtpartida = zero;
  painel = false;
}

void ControleFechamento::painel_esc() {
  campos.edtformapgto.clear();
  reseta_painel();
  foco = "edtpgto";
}

void ControleFechamento::sai_painel() { campos.edtjuro = shell::formata_texto_valor(campos.edtjuro); }

}  // namespace vortaq::orders
