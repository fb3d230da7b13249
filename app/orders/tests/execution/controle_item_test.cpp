// The material line window's product look-up over the demo shop: the order
// of the keys searched, the similarity group of a ".42" reference, the
// product search window, and the low-stock notices in their two number
// forms.
#include "orders/order/controle_item.h"

#include <gtest/gtest.h>

#include "components/tables/vortaq_table.h"
#include "shell/module/dm.h"
#include "rules/texts.h"
#include "support/oficina_os.h"

namespace vortaq::orders::testing {
namespace {
namespace controle_item_test {

// The product search leaves the product of escolha current; the similar
// products window is recorded with its group and chooses like it.
struct BuscasProduto final : BuscasOs {
  shell::Tdm* dm = nullptr;
  std::vector<std::string>* registro = nullptr;
  int escolha = 0;
  bool cliente() override { return false; }
  bool contato(const std::string&) override { return false; }
  bool funcionario() override { return false; }
  bool objeto() override { return false; }
  bool cidade(const std::string&) override { return false; }
  bool produto() override {
    registro->push_back("busca produto");
    return escolhe();
  }
  bool similar(const std::string& grupo) override {
    registro->push_back("busca similar:" + grupo);
    return escolhe();
  }

 private:
  bool escolhe() {
    if (escolha == 0) return false;
    // As the windows do, over the products opened.
    if (!dm->tblprod->Active()) dm->tblprod->Open();
    dm->tblprod->SetIndexName("");
    return dm->tblprod->Locate("codigo", db::Variant(escolha), {});
  }
};

class ProdutoTeste : public OrdemTeste {
 protected:
  void SetUp() override {
    OrdemTeste::SetUp();
    // 9201 and 9202 share texts on different keys: the barcode comes first.
    Sql("insert into produtos (codigo,ref,barra,ref1,ref4,similar,descricao,venda,qtde,minimo,medio) "
        "values (9201,'X-1','7890001','R1A',null,'000042','FILTRO AR',30,2,5,12)");
    Sql("insert into produtos (codigo,ref,barra,ref1,ref4,similar,descricao,venda,qtde,minimo,medio) "
        "values (9202,'7890001','7890002','X-1','R4Z','000042','FILTRO OLEO',20,10,5,12)");
    Sql("insert into produtos (codigo,ref,descricao,venda,qtde,minimo,medio) "
        "values (9203,'NULO','PARAFUSO',1,null,3,null)");
  }

  ControleItem& Item() {
    shell::Tdm& m = Modulo(1);
    buscas.dm = &m;
    buscas.registro = &portas.registro;
    PortasOs p = portas.portas();
    p.buscas = &buscas;
    item = std::make_unique<ControleItem>(m, p, principal);
    item->novo = true;
    item->ativa();
    return *item;
  }

  BuscasProduto buscas;
  std::unique_ptr<ControleItem> item;
};

TEST_F(ProdutoTeste, TheReferenceIsSoughtOnEachKeyInOrder) {
  struct Caso {
    const char* texto;
    int escolha;  // of the similar or search window
    const char* codigo;
    std::vector<std::string> registro;
  } casos[] = {
      {"7890001", 0, "9201", {"bipe", "mensagem0:Estoque baixo - Sugestão de compra: 10 unidades !"}},
      {"X-1", 0, "9201", {"bipe", "mensagem0:Estoque baixo - Sugestão de compra: 10 unidades !"}},
      {"R4Z", 0, "9202", {}},
      {".42", 9202, "9202", {"busca similar:000042"}},
      {".42", 0, "", {"busca similar:000042", "mensagem0:O item solicitado não foi encontrado ?"}},
      {"NADA", 0, "", {"mensagem0:O item solicitado não foi encontrado ?"}},
      {"NULO", 0, "9203", {"bipe", "mensagem0:O produto selecionado esta com estoque baixo !"}},
      {"", 9202, "9202", {"busca produto"}},
      {"", 9201, "9201",
       {"busca produto", "mensagem0:Estoque baixo - Sugestão de compra:          10,00 unidades !"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.texto) + " / " + std::to_string(c.escolha));
    ControleItem& i = Item();
    buscas.escolha = c.escolha;
    portas.registro.clear();
    i.campos.edtref = c.texto;
    i.referencia_enter();
    EXPECT_EQ(i.campos.edtcodigo, c.codigo);
    EXPECT_EQ(portas.registro, c.registro);
    if (*c.codigo != 0) {
      EXPECT_EQ(shell::Trim(i.campos.edtqtde), "1,00");
      EXPECT_EQ(i.foco, "edtqtde");
    } else {
      EXPECT_EQ(i.foco, "edtref");
    }
  }
}

}  // namespace controle_item_test
}  // namespace
}  // namespace vortaq::orders::testing
