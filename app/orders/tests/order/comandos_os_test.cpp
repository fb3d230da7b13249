// The statements of the order's save as texts: the columns in their order,
// the literals and where accents are removed.
#include "orders/order/comandos_os.h"

#include <gtest/gtest.h>

namespace vortaq::orders::testing {
namespace {
namespace comandos_os_test {

// Checks the SQL texts of an order's save without a database, by comparing whole statements. One
// filled record feeds both the insert of a new order and the update of an existing one, and its
// accents and apostrophes show how differently the two treat the same text. The remaining checks
// cover the check-list and the object under service.
RegistroOs Exemplo() {
  RegistroOs os;
  os.numero = 42;
  os.data = {2024, 5, 2};
  os.filial = 1;
  os.codigo_usuario = 1;
  os.tipoobjeto = 1;
  os.id = {"ABC1D23", "GOL", "", "", "", "SEIS", "SETE"};
  os.cliente = 7;
  os.situacao = 2;
  os.funcion = 3;
  os.nomecontato = "JOANA D'ARC";
  os.fonecontato = "9999";
  os.emailcontato = "j@x";
  os.tipoos = 2;
  os.idcl = {"12000", "", "FREIO"};
  os.obs = "ÓLEO";
  os.nome = "INÊS D'ÁVILA";
  os.fantasia = "";
  os.data_entrega = {2024, 5, 3};
  os.hora_entrega = {9, 5, 0};
  os.lembreteobj = "TROCAR ÓLEO";
  return os;
}

TEST(ComandosOs, TheNewOrdersInsertNamesItsColumnsInOrder) {
  // In a new order accents are dropped and apostrophes become blanks, in the dados column too.
  // That column joins the seven identifiers, the name and the trade name with one blank each.
  // Empty parts keep their separator, hence four blanks between GOL and SEIS and one at the end.
  EXPECT_EQ(insert_os(Exemplo()),
            "insert into os (numero,data,filial,codigo_usuario,status,tipoobjeto,id1,id2,id3,id4,"
            "id5,id6,id7,codigo,situacao,funcion,nomecontato,fonecontato,emailcontato,tipoos,"
            "id1cl,id2cl,id3cl,obs,despesas,mo,pc,total,dados,data_entrega,hora_entrega,"
            "lembreteobj,movimento) values(42,'2024-05-02',1,1,'O',1,'ABC1D23','GOL','','','',"
            "'SEIS','SETE',7,2,3,'JOANA D ARC','9999','j@x',2,'12000','','FREIO','OLEO',0,0,0,0,"
            "'ABC1D23 GOL    SEIS SETE INES D AVILA ','2024-05-03','09:05:00','TROCAR OLEO',42);");
}

TEST(ComandosOs, TheExistingOrdersColumnsKeepTextsAsTyped) {
  RegistroOs os = Exemplo();
  // An order without an employee must write null, not 0.
  os.funcion.reset();
  // Here an apostrophe is doubled and accents stay; lembreteobj alone still loses both. Number,
  // status, amounts, dados and movimento are not among the columns, so an update leaves them as
  // stored.
  EXPECT_EQ(update_os(42, colunas_os(os)),
            "update os set data='2024-05-02',filial=1,codigo_usuario=1,tipoobjeto=1,"
            "id1='ABC1D23',id2='GOL',id3='',id4='',id5='',id6='SEIS',id7='SETE',codigo=7,"
            "situacao=2,funcion=null,nomecontato='JOANA D''ARC',fonecontato='9999',"
            "emailcontato='j@x',tipoos=2,id1cl='12000',id2cl='',id3cl='FREIO',obs='ÓLEO',"
            "data_entrega='2024-05-03',lembreteobj='TROCAR OLEO',hora_entrega='09:05:00' "
            "where numero=42;");
  EXPECT_EQ(dados_os(os, false), "ABC1D23 GOL    SEIS SETE INÊS D'ÁVILA ");
  // The pairs hold finished SQL literals, quotes included: update_os joins them without quoting
  // again.
  EXPECT_EQ(update_os(42, {{"obs", "'X'"}, {"id3cl", "''"}}), "update os set obs='X',id3cl='' where numero=42;");
  // No columns give no statement, since an update with an empty set list would not be valid SQL.
  EXPECT_EQ(update_os(42, {}), "");
}

TEST(ComandosOs, TheCheckListAndObjectStatements) {
  // The items are copied from the order type's template, here type 2, each one unticked.
  EXPECT_EQ(insert_checklist(42, 2),
            "insert into os7 (numero,descricao,status) select 42,descricao,false from chklst1 "
            "where codigo=2;");
  EXPECT_EQ(delete_checklist(42), "delete from os7 where numero=42;");
  ObjetoOs objeto;
  objeto.tipo = 1;
  objeto.id = {"D'ARC", "", "", "", "", "", ""};
  objeto.lembrete = "ÓLEO D'ÁGUA";
  const std::string colunas =
      "select codigo,tipo,id1,id2,id3,id4,id5,id6,id7,cliente,lembrete from objeto ";
  // Only identifiers that are filled in enter the condition, and the customer only when there is
  // one.
  EXPECT_EQ(select_objeto(objeto), colunas + "where id1='D''ARC'");
  EXPECT_EQ(insert_objeto(objeto),
            "insert into objeto (tipo,id1,id2,id3,id4,id5,id6,id7,cliente,lembrete) values "
            "(1,'D''ARC','','','','','','',null,'ÓLEO D''ÁGUA');");
  objeto.cliente = 7;
  EXPECT_EQ(select_objeto(objeto), colunas + "where id1='D''ARC' and cliente=7");
  // On update the reminder loses accents and apostrophes while the identifiers keep theirs; the
  // insert above keeps both as typed.
  EXPECT_EQ(update_objeto(objeto, 5),
            "update objeto set tipo=1,id1='D''ARC',id2='',id3='',id4='',id5='',id6='',id7='',"
            "cliente=7,lembrete='OLEO D AGUA' where codigo=5");
}

}  // namespace comandos_os_test
}  // namespace
}  // namespace vortaq::orders::testing
