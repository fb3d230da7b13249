// The main window's print commands: Ctrl+P refusing an empty list and
// dispatching by the workstation's printer model, the print menu of model
// 3 at its place with the extended-line flag each item leaves, item 4's
// limit of 15 lines for the double report, and the PDF and e-mail buttons.
#include <gtest/gtest.h>

#include <QMenu>
#include <QPoint>
#include <QWidget>

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "program/window/frmprinc.h"
#include "shell/module/dm.h"
#include "support/programa_teste.h"
#include "ui/controls/menus.h"
#include "ui/forms/keys.h"

namespace vortaq::shell::testing {
namespace {
namespace print_commands_test {

using shop::testing::OrderSpec;
using V = std::vector<std::string>;

class ComandosImpressao : public ProgramaTest {
 protected:
  void SetUp() override {
    ProgramaTest::SetUp();
    loja->ShopRow();
    loja->Shop().Run("INSERT INTO configos (tipo_objeto,pdv) VALUES (1,FALSE);");
    cliente = loja->Customer();
    define_senhas(loja->LocalFolder(), false);
  }
  Tfrmprinc& p() { return programa->principal(); }
  Tdm& m() { return programa->modulo(); }
  // The workstation's printer model, as another program would save it.
  void Modelo(const std::string& modelo) {
    m().tblpath->Close();
    m().tblpath->Open();
    m().tblpath->Edit();
    m().tblpath->FieldByName("OS_Impressora_modelo")->SetAsString(modelo);
    m().tblpath->Post();
    m().tblpath->Close();
  }
  void CtrlP() {
    p().dbgridos->SetFocus();
    p().SendKey('P', {ui::ssCtrl});
  }
  int cliente = 0;
};

TEST_F(ComandosImpressao, CtrlPPrintsByThePrinterModel) {
  OrderSpec o;
  o.Customer = cliente;
  loja->Order(o);
  Inicia();
  const struct {
    std::string modelo;
    V abertas;
    V mensagens;
    bool erro;  // a text that is no number reaches the error box
  } casos[] = {
      {"", {"relatorio_os"}, {}, false},
      {"0", {"relatorio_os"}, {}, false},
      {"1", {"cupom40"}, {}, false},
      {"2", {"cupom80"}, {}, false},
      {"4", {"recibo"}, {}, false},
      {"5", {}, {"A impressão não foi configurada !"}, false},
      {"99", {}, {"A impressão não foi configurada !"}, false},
      {"100", {}, {}, false},
      {"-1", {}, {}, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE("modelo '" + c.modelo + "'");
    Modelo(c.modelo);
    gravadas.abertas.clear();
    roteiro->mensagens.clear();
    erros.clear();
    CtrlP();
    EXPECT_EQ(gravadas.abertas, c.abertas);
    EXPECT_EQ(roteiro->mensagens, c.mensagens);
    EXPECT_EQ(erros.size(), c.erro ? 1u : 0u);
    EXPECT_FALSE(p().menuimpressao->Popped());
  }
  erros.clear();
  // The button runs the same dispatch.
  Modelo("4");
  gravadas.abertas.clear();
  p().btimprimir->Click();
  EXPECT_EQ(gravadas.abertas, V{"recibo"});
  EXPECT_TRUE(erros.empty());
}

TEST_F(ComandosImpressao, AnEmptyListHasNothingToPrint) {
  Inicia();
  Modelo("0");
  const int antes = bipes;
  CtrlP();
  EXPECT_TRUE(gravadas.abertas.empty());
  EXPECT_EQ(roteiro->mensagens, V{"Não existe nenhuma OS para imprimir !"});
  EXPECT_EQ(bipes, antes + 1);
}

TEST_F(ComandosImpressao, TheMenuOpensAtItsPlaceAndItsItemsSetTheExtendedLines) {
  OrderSpec o;
  o.Customer = cliente;
  loja->Order(o);
  Inicia();
  Modelo("3");
  CtrlP();
  ui::TPopupMenu& menu = *p().menuimpressao;
  ASSERT_TRUE(menu.Popped());
  const QPoint canto = p().Widget()->pos();
  EXPECT_EQ(menu.PopupPoint(), QPoint(canto.x() + 750, canto.y() + 200));
  // Closed without a choice: nothing printed.
  menu.Menu()->hide();
  EXPECT_TRUE(gravadas.abertas.empty());
  ASSERT_EQ(menu.Count(), 8);
  const struct {
    const char* item;
    bool antes;
    bool depois;
    const char* aberta;
  } casos[] = {
      {"&1 - Mini Impressora 40 colunas", true, false, "cupom40"},
      {"&2 - Impressora matricial 80 colunas", true, false, "cupom80"},
      {"&3 - Impressão pelo WINDOWS", true, false, "relatorio_os"},
      {"&4 - Impressão pelo WINDOWS (Dupla)", true, false, "duplo com pagamentos"},
      {"&5 - Recibo do cliente", true, false, "recibo"},
      {"&6 - Impressão Simplificada", true, false, "simplificado com pagamentos"},
      {"&7 - Impressão Descrição de itens extendida", false, true, "relatorio_os"},
      {"&8 - Impressão Resumida", true, true, "resumido"},
      {"&8 - Impressão Resumida", false, false, "resumido"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.item);
    m().qr_descricao = c.antes;
    gravadas.abertas.clear();
    ui::TMenuItem* item = menu.Find(c.item);
    ASSERT_NE(item, nullptr);
    item->Click();
    EXPECT_EQ(gravadas.abertas, V{c.aberta});
    EXPECT_EQ(m().qr_descricao, c.depois);
  }
  EXPECT_TRUE(erros.empty());
}

TEST_F(ComandosImpressao, TheDoubleReportTakesFifteenLinesAtMost) {
  for (const auto& [linhas, aberta] : {std::pair{15, "duplo com pagamentos"},
                                       std::pair{16, "relatorio_os"}}) {
    SCOPED_TRACE(linhas);
    // Material, labour and expense lines count; payments do not.
    OrderSpec o;
    o.Customer = cliente;
    o.Advances = {10, 20};
    const int produto = loja->Product();
    for (int i = 0; i < linhas / 3; ++i) {
      o.Materials.push_back({produto, 1, 10});
      o.Services.push_back({"MÃO DE OBRA", 1, 10});
      o.Expenses.push_back({"FRETE", 5});
    }
    for (int i = 0; i < linhas % 3; ++i) o.Expenses.push_back({"TAXA", 1});
    Para();
    const int numero = loja->Order(o);
    loja->Close();
    Inicia();
    ASSERT_TRUE(m().qros->Locate("numero", db::Variant(numero), {}));
    gravadas.abertas.clear();
    p().N4ImpressopeloWINDOWSDupla1->Click();
    EXPECT_EQ(gravadas.abertas, V{aberta});
  }
}

TEST_F(ComandosImpressao, ThePdfAndEmailButtons) {
  OrderSpec o;
  o.Customer = cliente;
  loja->Order(o);
  Inicia();
  p().btpdf->Click();
  p().btemail->Click();
  EXPECT_EQ(gravadas.abertas, (V{"relatorio_os pdf", "email"}));
  EXPECT_EQ(p().btimprimir->Hint(), "Imprimir a Ordem de Serviço para o cliente");
}

}  // namespace print_commands_test
}  // namespace
}  // namespace vortaq::shell::testing
