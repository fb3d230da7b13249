// The check-list page over the demo shop: marking records who and when,
// unmarking clears the three, each in a transaction; an order with no item
// refuses the keys.
#include "orders/order/controle_checklist.h"

#include <gtest/gtest.h>

#include "components/databases/vortaq_database.h"
#include "support/paginas_os.h"
#include "ui/forms/graphics.h"

namespace vortaq::orders::testing {
namespace {
namespace checklist_test {

// Drives the check-list page for one order of the demo shop and judges it by what it leaves in os7
// and by the lines logged in portas.registro. Pagina opens the order, builds the page on the
// module AbreOs returns and enters it. The fixture owns the page, and TearDown drops it before the
// base class takes down its own part.
class ChecklistTeste : public PaginaTeste {
 protected:
  ControleChecklist& Pagina(int numero) {
    shell::Tdm& dm = AbreOs(numero);
    pagina = std::make_unique<ControleChecklist>(dm, TodasPortas(), principal);
    pagina->entra();
    return *pagina;
  }
  void TearDown() override {
    pagina.reset();
    PaginaTeste::TearDown();
  }
  std::unique_ptr<ControleChecklist> pagina;
};

TEST_F(ChecklistTeste, MarkingRecordsWhoAndWhenAndUnmarkingClearsTheThree) {
  // Blanking the row first gives unmarking an exact state to return to.
  Sql("update os7 set status=false,funcion=null,data=null,hora=null where numero=2");
  const std::string antes = Foto({"os7"});
  ControleChecklist& p = Pagina(2);
  EXPECT_FALSE(p.marcada());
  p.marca();
  EXPECT_TRUE(p.marcada());
  // marca has to end its own transaction before it returns.
  EXPECT_FALSE(modulo->dbdados->InTransaction());
  pagina.reset();
  // A single row differs, and its field that is NULL on both lines is one marking leaves alone.
  EXPECT_EQ(Diferenca(antes, Foto({"os7"})),
            (std::vector<std::string>{"-2|NÍVEL DO ÓLEO|False|NULL|NULL|NULL|NULL",
                                      "+2|NÍVEL DO ÓLEO|True|NULL|02/05/2024|14:03:09|1"}));

  const std::string marcado = Foto({"os7"});
  // A second page must find the mark in the table, not in the first page's memory.
  ControleChecklist& q = Pagina(2);
  ASSERT_TRUE(q.marcada());
  q.marca();
  EXPECT_FALSE(q.marcada());
  pagina.reset();
  EXPECT_EQ(Foto({"os7"}), antes);
  EXPECT_NE(marcado, antes);
  EXPECT_EQ(portas.registro, (std::vector<std::string>{}));
}

TEST_F(ChecklistTeste, AnOrderWithNoItemRefusesMarkingAndTyping) {
  Sql("delete from os7 where numero=2");
  ControleChecklist& p = Pagina(2);
  p.marca();
  p.tecla();
  const std::vector<std::string> recusa = {"bipe", "mensagem0:Não é possível realizar a operação !!"};
  EXPECT_EQ(portas.registro, (std::vector<std::string>{recusa[0], recusa[1], recusa[0], recusa[1]}));
  // On an order with items a typed character does nothing.
  portas.registro.clear();
  // This replaces the page of order 2, so p must not be used from here on.
  Pagina(3).tecla();
  EXPECT_EQ(portas.registro, (std::vector<std::string>{}));
}

TEST_F(ChecklistTeste, PrintingGoesToTheChecklistPrint) {
  Pagina(2).imprime();
  EXPECT_EQ(portas.registro, (std::vector<std::string>{"imprime checklist"}));
}

TEST(ChecklistCor, MarkedRowsArePaintedRed166Green202Blue240) {
  EXPECT_EQ(ControleChecklist::kCorMarcada, ui::FromRGB(166, 202, 240));
}

}  // namespace checklist_test
}  // namespace
}  // namespace vortaq::orders::testing
