// The order window's amounts and lines as a clerk meets them, headless:
// the material page of an order shows its products' columns at once; a
// new order, once saved, shows its own amounts (never the list's current
// order's), takes material and payments without being reopened, and every
// total, balance and proposed advance follows its lines as they change.
// Pictures of the Material and Execução pages are kept as artefacts.
#include <gtest/gtest.h>

#include "orders/windows/frmitem.h"
#include "orders/windows/frmos.h"
#include "orders/windows/paginas_os.h"
#include "orders/windows/portas_programa.h"
#include "rules/texts.h"
#include "support/oficina_os.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::orders::testing {
namespace {
namespace frmos_valores_test {

using namespace vortaq::ui;

class ValoresJanelaTeste : public OrdemTeste {
 protected:
  void SetUp() override {
    OrdemTeste::SetUp();
    principal.quementrou = "3";
    Sql("insert into produtos (codigo,ref,descricao,un,marca,linha,venda,custo,qtde,minimo,medio)"
        " values (9001,'PL-1','PASTILHA DIANTEIRA','JG','FREMAX','FREIOS',120,70,50,2,10)");
  }

  // Shows the window over the order list's order numero (0: a new order),
  // the material window opened through the program's port.
  // lista: the order list's text, when not the whole table.
  void Mostra(int numero, const std::function<void(Tfrmos&)>& script,
              const std::vector<ScriptedModalRunner::Script>& depois = {},
              const std::string& lista = "") {
    shell::Tdm& dm = Modulo(numero);
    if (!lista.empty()) {
      dm.qros->Close();
      dm.qros->SetSQLText(lista);
      dm.qros->Open();
    }
    PortasOs p = portas.portas();
    JanelasLinhaForm linhas(dm, p, principal);
    p.linhas = &linhas;
    ScriptedModalRunner janelas;
    janelas.Expect([&](TForm& f) { script(dynamic_cast<Tfrmos&>(f)); });
    for (const auto& s : depois) janelas.Expect(s);
    {
      Tfrmos janela(nullptr, dm, p, principal);
      janela.controle().novo = numero == 0;
      janela.ShowModal();
    }
    EXPECT_TRUE(janelas.Failures.empty()) << janelas.Failures.front();
    EXPECT_EQ(janelas.Pending(), 0);
  }

  // The material window: two of PL-1.
  static void DuasPastilhas(TForm& f) {
    auto& j = dynamic_cast<Tfrmitem&>(f);
    j.SendText("pl-1");
    j.SendKey(VK_RETURN);
    j.SendText("2");
    j.SendKey(VK_RETURN);
    EXPECT_EQ(j.edttotal->Text(), "240,00");
    j.btsalva->Click();
  }

  // A new order typed and saved: it becomes order 41.
  static void SalvaNova(Tfrmos& j) {
    j.edtid[0]->SetFocus();
    j.SendText("xyz9a87");
    j.edtfunc->SetFocus();
    j.SendText("3");
    j.SendKey(VK_RETURN);
    j.SendKey('S', {ssAlt});
    ASSERT_EQ(j.edtnumero->Text(), "41");
  }

  static std::vector<std::string> Valores(Tfrmos& j) {
    std::vector<std::string> v;
    for (TEdit* e : j.edtvalores) v.push_back(e->Text());
    return v;
  }
};

TEST_F(ValoresJanelaTeste, TheMaterialPageShowsTheProductsColumnsAtOnce) {
  Sql("delete from os1 where numero=2");
  Sql("insert into os1 (numero,codigo,qtde,valor,total,serie,funcion) values "
      "(2,9001,1,120,120,'SN-1',3)");
  Mostra(2, [&](Tfrmos& j) {
    Aba(j.pgcos, 1);
    Aba(j.pgcexecucao, 1);
    ASSERT_EQ(j.gridpc->RowCount(), 1);
    const char* esperado[] = {"PL-1", "PASTILHA DIANTEIRA", "", "JG", "1,00", "120,00",
                              "120,00", "FREMAX", "FREIOS", "SN-1", "3"};
    for (int c = 0; c < 11; ++c) EXPECT_EQ(shell::Trim(j.gridpc->CellText(0, c)), esperado[c]) << c;
    GuardaImagem(j, "frmos_material.png");
    j.btvolta->Click();
  });
}

TEST_F(ValoresJanelaTeste, ANewOrderShowsItsOwnAmountsAndTakesMaterialAndPayments) {
  Mostra(0, [&](Tfrmos& j) {
    SalvaNova(j);
    ASSERT_EQ(j.pgcos->ActivePage(), j.tabexecucao);
    // The new order's amounts, not those of the list's order 1.
    const std::vector<std::string> zeros(4, "0,00");
    EXPECT_EQ(Valores(j), zeros);

    // The material page recalculates the totals; the order stays the new one.
    Aba(j.pgcexecucao, 1);
    EXPECT_EQ(j.edtnumero->Text(), "41");
    EXPECT_EQ(Valores(j), zeros);
    ASSERT_EQ(j.ActiveControl(), j.gridpc);
    j.SendKey(VK_INSERT);  // the material window (below)
    ASSERT_EQ(j.gridpc->RowCount(), 1);
    EXPECT_EQ(j.gridpc->CellText(0, 1), "PASTILHA DIANTEIRA");
    EXPECT_EQ(Valores(j), (std::vector<std::string>{"0,00", "240,00", "0,00", "240,00"}));
    GuardaImagem(j, "frmos_execucao_nova.png");

    // The payments page proposes the open balance as it stands now.
    PaginaPagamentos& p = j.paginas().pagamentos;
    Aba(j.pgcos, j.tabpagamentos->PageIndex());
    EXPECT_EQ(p.edtnumero->Text(), "41");
    EXPECT_EQ(shell::Trim(p.edttotal->Text()), "240,00");
    j.SendKey(VK_INSERT);
    EXPECT_EQ(shell::Trim(p.edtsaldo->Text()), "240,00");
    EXPECT_EQ(shell::Trim(p.edtvalor->Text()), "240,00");
    p.edtvalor->SetFocus();
    j.SendText("100");
    j.SendKey(VK_RETURN);
    p.edtforma->SetText("PIX");
    j.SendKey(VK_RETURN);
    ASSERT_EQ(p.pgcpgto->ActivePage(), p.tablista);
    j.SendKey(VK_INSERT);
    EXPECT_EQ(shell::Trim(p.edtpagamentos->Text()), "100,00");
    EXPECT_EQ(shell::Trim(p.edtsaldo->Text()), "140,00");
    EXPECT_EQ(shell::Trim(p.edtvalor->Text()), "140,00");
    j.btvolta->Click();
  }, {DuasPastilhas});
  EXPECT_EQ(Consulta("select numero,codigo,qtde,total from os1 where numero=41"), "41|9001|2|240\n");
  EXPECT_EQ(Consulta("select count(*) from os1 where numero=1 and codigo=9001"), "0\n");
  EXPECT_EQ(Consulta("select valor,forma from os10 where numero=41"), "100|PIX\n");
  EXPECT_EQ(Consulta("select pc,total,vl_recebido,vl_saldo from os where numero=41"),
            "240|240|100|140\n");
}

// The list's filter may leave the new order out (the list shows budgets
// only): the window reads it alone rather than working on another order;
// once it closes the list is the budgets again, and the clerk is told.
TEST_F(ValoresJanelaTeste, ANewOrderLeftOutOfTheListIsStillTheOneEdited) {
  const std::string orcamentos = "select * from os where status_baixar=2";
  Mostra(0, [&](Tfrmos& j) {
    SalvaNova(j);
    Aba(j.pgcexecucao, 1);
    EXPECT_EQ(j.edtnumero->Text(), "41");
    j.SendKey(VK_INSERT);
    j.btvolta->Click();
  }, {DuasPastilhas}, orcamentos);
  EXPECT_EQ(shell::Trim(modulo->qros->SQL()->Text()), orcamentos);
  const int listadas = modulo->qros->RecordCount();
  EXPECT_EQ(listadas, std::stoi(Consulta("select count(*) from os where status_baixar=2")));
  EXPECT_EQ(portas.registro.back(),
            "mensagem0:A OS 41 foi salva, mas o filtro da lista não a mostra. Limpe a busca para "
            "vê-la.");
  EXPECT_EQ(Consulta("select numero from os1 where codigo=9001"), "41\n");
}

}  // namespace frmos_valores_test
}  // namespace
}  // namespace vortaq::orders::testing
