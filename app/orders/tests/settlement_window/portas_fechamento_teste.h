// Recording doubles of the settlement's ports, over the order tests'
// Portas (messages, beep, transcript): the searches run their real
// controllers and choose what the test set (nothing: they are
// cancelled), the discount and voucher windows run their controllers
// through the test's functions, rights are granted unless refused, and
// the posting keeps its arguments with the rows of "venda1" it would
// read.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "orders/order/baixa_os.h"
#include "orders/settlement_window/buscas_fechamento.h"
#include "orders/settlement_window/controle_desconto.h"
#include "orders/settlement_window/controle_fechamento.h"
#include "orders/settlement_window/controle_vale.h"
#include "shell/module/dm.h"
#include "rules/money.h"
#include "rules/texts.h"
#include "support/oficina_os.h"

namespace vortaq::orders::testing {

// The rows of "venda1" as "venc|valor|pgto|forma|evento|numero|vlnominal|saldo".
inline std::vector<std::string> LinhasVenda1(shell::Tdm& dm) {
  components::TVORTAQQuery& q = *dm.qrul;
  q.Close();
  q.SetSQLText("select venc,valor,pgto,forma,evento,numero,vlnominal,saldo from venda1");
  q.Open();
  std::vector<std::string> linhas;
  auto t = [&q](const char* campo) {
    db::TField* f = q.FieldByName(campo);
    return f->IsNull() ? std::string("-") : f->AsString();
  };
  auto v = [&q](const char* campo) {
    db::TField* f = q.FieldByName(campo);
    return f->IsNull() ? std::string("-") : shell::Trim(shell::formata_valor(f->AsFloat()));
  };
  for (q.First(); !q.Eof(); q.Next())
    linhas.push_back(q.FieldByName("venc")->AsString() + "|" + v("valor") + "|" +
                     (q.FieldByName("pgto")->AsBoolean() ? "T" : "F") + "|" +
                     q.FieldByName("forma")->AsString() + "|" + q.FieldByName("evento")->AsString() +
                     "|" + t("numero") + "|" + v("vlnominal") + "|" +
                     v("saldo"));
  q.Close();
  return linhas;
}

struct PortasFechamentoTeste final : shell::BuscaFormaPagamento,
                                     JanelasFechamento,
                                     AcessosFechamento,
                                     PostagemBaixa,
                                     ImpressaoFechamento {
  explicit PortasFechamentoTeste(Portas& b) : base(b) {}

  void abre(const std::string& filtro) override {
    base.registro.push_back("busca forma:" + filtro);
    ControleBuscaForma c(*dm, base, &base);
    c.filtro = filtro;
    c.ativa();
    if (forma.empty() || !dm->tblforma->Locate("descricao", db::Variant(forma), {})) c.cancela();
  }
  bool plano() override {
    base.registro.push_back("busca plano");
    ControleBuscaPlano c(*dm);
    c.ativa();
    if (plano_escolhido == 0 ||
        !dm->tblpgto->Locate("codigo", db::Variant(plano_escolhido), {})) {
      c.cancela();
      return false;
    }
    return true;
  }
  bool desconto(CamposFechamento& campos) override {
    base.registro.push_back("descontos");
    ControleDesconto d(campos);
    d.ativa();
    return janela_desconto ? janela_desconto(d) : false;
  }
  void vale(CamposFechamento& campos) override {
    base.registro.push_back("vale:" + campos.edtformapgto);
    ControleVale v(*dm, portas(), campos);
    v.ativa();
    if (janela_vale) janela_vale(v);
  }
  bool verifica_acesso(int acesso) override {
    base.registro.push_back("acesso " + std::to_string(acesso));
    return negados.count(acesso) == 0;
  }
  bool pede_senha(int acesso) override {
    base.registro.push_back("senha " + std::to_string(acesso));
    return senha_certa;
  }
  void baixa_os(double desconto, double percentual, double juros, const RetratoOs& l) override {
    lido = l;
    base.registro.push_back("baixa_os " + shell::Trim(shell::formata_valor(desconto)) + " " +
                            shell::Trim(shell::formata_valor(percentual)) + " " +
                            shell::Trim(shell::formata_valor(juros)));
    venda1_postada = LinhasVenda1(*dm);
    if (apos_baixa) apos_baixa();
  }
  // Each print with the order current in qros.
  std::string atual() const { return dm->qros->FieldByName("numero")->AsString(); }
  void relatorio(const std::string& numero) override {
    base.registro.push_back("relatorio " + numero + " " + atual());
  }
  void texto48() override { base.registro.push_back("texto48 " + atual()); }
  void texto80() override { base.registro.push_back("texto80 " + atual()); }

  PortasFechamento portas() {
    PortasFechamento p;
    p.mensagens = &base;
    p.bipe = &base;
    p.busca_forma = this;
    p.alerta_cliente = &base;
    p.janelas = this;
    p.acessos = this;
    p.postagem = this;
    p.impressao = this;
    p.relogio = &base.relogio;
    p.recarrega_lista = [this] { base.registro.push_back("recarrega"); };
    return p;
  }

  Portas& base;
  shell::Tdm* dm = nullptr;
  std::string forma;  // the form the search chooses
  int plano_escolhido = 0;
  std::function<bool(ControleDesconto&)> janela_desconto;
  std::function<void(ControleVale&)> janela_vale;
  std::set<int> negados;
  bool senha_certa = true;
  std::vector<std::string> venda1_postada;
  // What the window read of the order, as handed to the last posting.
  RetratoOs lido;
  // Runs after each posting, as the program's does its own work.
  std::function<void()> apos_baixa;

  // The posting goes on to the real one on dm, held to what the window
  // read.
  void baixa_real() {
    apos_baixa = [this] {
      ContextoBaixa c(*dm, lido);
      c.relogio = &base.relogio;
      orders::baixa_os(c, 0, 0, 0);
    };
  }
};

}  // namespace vortaq::orders::testing
