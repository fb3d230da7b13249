// The look-ups of the order window's header over the demo shop: the
// customer by document or search, the contact, the employee, the city and
// the object under service.
#include <gtest/gtest.h>

#include "components/tables/vortaq_table.h"
#include "orders/order/controle_os.h"
#include "support/oficina_os.h"

namespace vortaq::orders::testing {
namespace {
namespace consultas_os_test {

using Linhas = std::vector<std::string>;

// Exercises the look-ups behind the order window's header. Abre gives a controller, the test types
// into campos and calls the handler of one field, then compares the fields, the focus and
// portas.registro, the log of beeps, messages and search windows in the order they happened.
// Search windows are replaced by callbacks that place the cursor of the module's table on a row
// and return whether one was chosen. The controller then copies the data from that row, so the
// table cursors are state shared by both sides.
class ConsultasOsTeste : public OrdemTeste {};

// Eleven digits are taken as a CPF and fourteen as a CNPJ. Ten or thirteen digits, text, and
// numbers already punctuated come back unchanged.
TEST_F(ConsultasOsTeste, BareDigitsAreShownInCpfOrCnpjForm) {
  struct Caso {
    std::string digitado, mostrado;
  };
  for (const Caso& k : {Caso{"52998224725", "529.982.247-25"},
                        Caso{"11444777000161", "11.444.777/0001-61"},
                        Caso{"529.982.247-25", "529.982.247-25"},
                        Caso{"11.444.777/0001-61", "11.444.777/0001-61"},
                        Caso{"5299822472", "5299822472"}, Caso{"ISENTO", "ISENTO"},
                        Caso{"1144477700016", "1144477700016"}}) {
    EXPECT_EQ(ControleOs::documento_digitado(k.digitado), k.mostrado) << k.digitado;
  }
}

TEST_F(ConsultasOsTeste, ACustomerFoundByDocumentFillsTheCustomerFields) {
  struct Caso {
    std::string digitado, codigo, nome, cnpj;
    Linhas registro;
  };
  // The last case types 8, a customer code rather than a document, and finds customer 8 by it.
  const Caso casos[] = {
      {"05185300787", "1", "FÁBIO SANTOS", "051.853.007-87", {}},
      {"85809281000180", "4", "TRANSPORTADORA SANTOS LTDA", "85.809.281/0001-80",
       {"alerta do cliente"}},
      {"33.229.985/0001-80", "8", "MECÂNICA SANTOS LTDA", "33.229.985/0001-80", {}},
      {"8", "8", "MECÂNICA SANTOS LTDA", "33.229.985/0001-80", {}},
  };
  // One controller serves all the cases, so each look-up must also replace the customer left by
  // the one before.
  ControleOs& c = Abre(true);
  for (const Caso& k : casos) {
    // The log would otherwise carry the entries of the previous case into this comparison.
    portas.registro.clear();
    c.campos.edtcnpj = k.digitado;
    c.cnpj_enter();
    EXPECT_EQ(c.campos.edtcodigo, k.codigo) << k.digitado;
    EXPECT_EQ(c.campos.edtnome, k.nome);
    EXPECT_EQ(c.campos.edtcnpj, k.cnpj);
    EXPECT_EQ(c.foco, "edtnomecontato");
    EXPECT_EQ(portas.registro, k.registro) << k.digitado;
  }
  // The customer table is shared with the rest of the program, so a look-up must not leave it
  // filtered.
  EXPECT_FALSE(modulo->tblcli->Filtered());
}

TEST_F(ConsultasOsTeste, ACustomerNotFoundOrBlockedAsksWhetherToGoOn) {
  const std::string pergunta = "mensagem1:O cadastro solicitado não foi encontrado. Continuar ?";
  const std::string bloqueado = "mensagem0:O cadastro está bloqueado para operacões comerciais !";
  struct Caso {
    std::string digitado;
    bool continua;
    std::string cnpj, foco;
    Linhas registro;
  };
  // Going on keeps the formatted document and moves to edtie; refusing clears it and returns to
  // edtcnpj. A blocked customer gets its own message first and is then treated as not found.
  const Caso casos[] = {
      {"52998224725", true, "529.982.247-25", "edtie", {"bipe", pergunta}},
      {"52998224725", false, "", "edtcnpj", {"bipe", pergunta}},
      // Customer 3 is blocked.
      {"85723397958", false, "", "edtcnpj", {bloqueado, "bipe", pergunta}},
  };
  for (const Caso& k : casos) {
    ControleOs& c = Abre(true);
    // A code already in the window must outlive a look-up that finds nobody.
    c.campos.edtcodigo = "12";
    portas.registro.clear();
    // The answer is set before the look-up, because the question is asked while cnpj_enter runs.
    portas.respostas = {k.continua};
    c.campos.edtcnpj = k.digitado;
    c.cnpj_enter();
    EXPECT_EQ(c.campos.edtcnpj, k.cnpj) << k.digitado;
    EXPECT_EQ(c.campos.edtcodigo, "12");
    EXPECT_EQ(c.campos.edtnome, "");
    EXPECT_EQ(c.foco, k.foco);
    EXPECT_EQ(portas.registro, k.registro) << k.digitado;
  }
}

TEST_F(ConsultasOsTeste, TheCustomerSearchCopiesAChosenCustomerUnlessBlocked) {
  struct Caso {
    int cliente;
    std::string nome;
    Linhas registro;
  };
  // Choosing a blocked customer in the search only beeps and reports it. The question whether to
  // go on belongs to the typed document.
  const Caso casos[] = {
      {4, "TRANSPORTADORA SANTOS LTDA", {"busca cliente", "alerta do cliente"}},
      {3, "", {"busca cliente", "bipe", "mensagem0:O cadastro está bloqueado para operacões comerciais !"}},
  };
  for (const Caso& k : casos) {
    ControleOs& c = Abre(true);
    portas.registro.clear();
    // Takes the place of the search window: choosing means leaving tblcli on the customer and
    // returning true.
    portas.escolhe_cliente = [&] {
      return modulo->tblcli->Locate("codigo", db::Variant(k.cliente), {});
    };
    c.busca_cliente();
    EXPECT_EQ(c.campos.edtnome, k.nome) << k.cliente;
    EXPECT_EQ(portas.registro, k.registro) << k.cliente;
  }
}

TEST_F(ConsultasOsTeste, TheContactSearchIsFilteredByTheCustomer) {
  ControleOs& c = Abre(true);
  c.campos.edtcodigo = "3";
  portas.escolhe_contato = [&] {
    modulo->tblcontatos->Open();
    return modulo->tblcontatos->Locate("codigo", db::Variant(3), {});
  };
  c.busca_contato();
  // The log holds the filter given to the search, made from the customer code in the window.
  EXPECT_EQ(portas.registro.back(), "busca contato:codigo=3");
  EXPECT_FALSE(c.campos.edtnomecontato.empty());
  EXPECT_FALSE(c.campos.edtfonecontato.empty());
}

TEST_F(ConsultasOsTeste, TheEmployeeIsFoundByCodeOrReported) {
  struct Caso {
    std::string codigo, mostrado, nome, foco;
    Linhas registro;
  };
  // The code is read as a number, so 0004 finds employee 4. Eleven nines exceed a 32-bit integer
  // and must end as not found instead of failing. An empty code opens the search first, and no
  // choice there is reported in the same way.
  const Caso casos[] = {
      {"3", "3", "RAIMUNDO NONATO", "cbsit", {}},
      {"0004", "4", "LUCIANA FERRÃO", "cbsit", {}},
      {"99", "", "", "edtfunc", {"bipe", "mensagem0:O cadastro solicitado não foi encontrado !"}},
      {"99999999999", "", "", "edtfunc", {"bipe", "mensagem0:O cadastro solicitado não foi encontrado !"}},
      {"", "", "", "edtfunc",
       {"busca funcionario", "bipe", "mensagem0:O cadastro solicitado não foi encontrado !"}},
  };
  ControleOs& c = Abre(true);
  for (const Caso& k : casos) {
    portas.registro.clear();
    c.campos.edtfunc = k.codigo;
    // An old name in the field shows that a failed look-up clears it instead of leaving the wrong
    // employee beside an empty code.
    c.campos.edtnomefunc = "ANTES";
    c.funcionario_enter();
    EXPECT_EQ(c.campos.edtfunc, k.mostrado) << k.codigo;
    EXPECT_EQ(c.campos.edtnomefunc, k.nome) << k.codigo;
    EXPECT_EQ(c.foco, k.foco) << k.codigo;
    EXPECT_EQ(portas.registro, k.registro) << k.codigo;
  }
}

TEST_F(ConsultasOsTeste, AnAmbiguousCityIsChosenInTheCitySearch) {
  ControleOs& c = Abre(true);
  c.campos.edtcidadecliente = "CURITIBA";
  // One match only: the state is filled in and no search window appears in the log.
  c.cidade_enter();
  EXPECT_EQ(c.campos.edtufcliente, "PR");
  EXPECT_EQ(c.foco, "edtemail");
  EXPECT_TRUE(portas.registro.empty());

  // BOM JESUS exists in more than one state, so the search opens with that name as its filter and
  // the chosen row decides the state.
  portas.escolhe_cidade = [&] { return modulo->tblcidades->Locate("uf", db::Variant(std::string("PI")), {}); };
  c.campos.edtcidadecliente = "BOM JESUS";
  c.cidade_enter();
  EXPECT_EQ(portas.registro, (Linhas{"busca cidade:cidade='BOM JESUS'"}));
  EXPECT_EQ(c.campos.edtufcliente, "PI");
}

TEST_F(ConsultasOsTeste, AnObjectSearchWithOneCandidateOpensNoWindow) {
  struct Caso {
    std::string preparo, id1;
    std::string placa, cliente, nome;
  };
  // The order of the cases matters: the second deletes all objects but one, and the deletion stays
  // for whatever follows.
  const Caso casos[] = {
      // Object 1 is customer 1's; the text is part of its first identifier.
      {"", "VF1Q6", "BVF1Q62", "1", "FÁBIO SANTOS"},
      // Only one object left: an empty identifier takes it.
      {"delete from objeto where codigo<>5", "", "TOI7Z32", "5", "INÊS ROMÃO"},
  };
  for (const Caso& k : casos) {
    if (!k.preparo.empty()) Sql(k.preparo);
    ControleOs& c = Abre(true);
    // Starts on the other object type, so the checks below show that the object found brings back
    // its own type and captions.
    c.tipoobjeto.indice = 1;
    portas.registro.clear();
    c.campos.id[0] = k.id1;
    c.busca_objeto();
    EXPECT_EQ(c.campos.id[0], k.placa) << k.id1;
    EXPECT_EQ(c.campos.edtcodigo, k.cliente);
    EXPECT_EQ(c.campos.edtnome, k.nome);
    EXPECT_EQ(c.tipoobjeto.indice, 0);
    EXPECT_EQ(c.rotulo_id[0], "Placa");
    EXPECT_EQ(c.foco, "edtnomecontato");
    // rfind from position 0 is a test for a prefix: no log entry may start with busca, as the
    // entries of the search windows do.
    for (const std::string& r : portas.registro) EXPECT_EQ(r.rfind("busca", 0), std::string::npos) << r;
  }
}

TEST_F(ConsultasOsTeste, SeveralObjectsOpenTheSearchAndItsChoiceIsTaken) {
  // Object 6 loses its customer and gets a reminder with an apostrophe, which has to come back as
  // stored.
  Sql("update objeto set cliente=null,lembrete='VER D''ÁGUA' where codigo=6");
  ControleOs& c = Abre(true);
  c.campos.id[0] = "";
  portas.escolhe_objeto = [&] { return modulo->tblobjetos->Locate("codigo", db::Variant(6), {}); };
  c.busca_objeto();
  EXPECT_EQ(portas.registro, (Linhas{"busca objeto"}));
  EXPECT_EQ(c.campos.id[0], "ZHB3T15");
  EXPECT_EQ(c.campos.edtlembreteobj, "VER D'ÁGUA");
  EXPECT_EQ(c.campos.edtcodigo, "");
  // An object without a customer sends the clerk to the document field to supply one. In the test
  // above, where the object had a customer, the focus went on to the contact.
  EXPECT_EQ(c.foco, "edtcnpj");

  // A filter with an apostrophe is still a filter.
  c.campos.id[0] = "D'A";
  // The callback still looks for object 6, whose identifier does not hold this text. Nothing is
  // chosen, and the typed text stays.
  c.busca_objeto();
  EXPECT_EQ(c.campos.id[0], "D'A");
}

TEST_F(ConsultasOsTeste, AnInvalidOpeningDateBecomesToday) {
  ControleOs& c = Abre(true);
  // A day that February does not have, an empty date mask and a thirteenth month. Each is replaced
  // by the current date, which in these tests is 02/05/2024.
  for (const char* d : {"31/02/2024", "  /  /    ", "1/13/2024"}) {
    c.campos.edtdata = d;
    c.sai_campo();
    EXPECT_EQ(c.campos.edtdata, "02/05/2024") << d;
  }
  // 2024 is a leap year, so this date exists and must be left alone.
  c.campos.edtdata = "29/02/2024";
  c.sai_campo();
  EXPECT_EQ(c.campos.edtdata, "29/02/2024");
}

}  // namespace consultas_os_test
}  // namespace
}  // namespace vortaq::orders::testing
