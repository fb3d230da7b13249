// The order window's controller over the demo shop: the three openings,
// the save's checks and statements (the rows they leave compared with a
// snapshot of the tables), the object record, the note file and closing.
#include "orders/order/controle_os.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "components/queries/vortaq_query.h"
#include "orders/order/tipos_os.h"
#include "shell/scripts/transaction.h"
#include "support/oficina_os.h"

namespace vortaq::orders::testing {
namespace {
namespace controle_os_test {

using Linhas = std::vector<std::string>;

// Drives the order window's controller from opening to closing and checks the rows it leaves in
// the database. Abre opens a new order, or an existing one when given its number; a test then
// changes campos and the combo indexes and calls salva or fecha. Foto takes a snapshot of tables
// and Diferenca turns two snapshots into lines marked + for an added row and - for a removed one.
// The controller remembers what it read, so a save depends on the reading before it: it writes
// only the differences and refuses when the stored order has changed meanwhile. Messages, answers
// and note files pass through portas.
class ControleOsTeste : public OrdemTeste {};

// Drops the line break that the query's text list adds after its last line, so that statements can
// be compared with plain literals.
std::string Texto(const components::TVORTAQQuery& q) {
  std::string t = q.SQL()->Text();
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return t;
}

// The demo's configured types: object type 1 (VEÍCULO), order type 1.
TEST_F(ControleOsTeste, ANewOrderStartsEmptyOnTheConfiguredTypes) {
  ControleOs& c = Abre(true);
  EXPECT_EQ(c.campos.edtnumero, "");
  EXPECT_EQ(c.campos.edtdata, "02/05/2024");
  // Each item starts with its code in three digits, while indice is the position in the list
  // counted from zero. Type 1 is therefore index 0.
  EXPECT_EQ(c.tipoobjeto.itens, (Linhas{"001 VEÍCULO", "002 ELETRÔNICO"}));
  EXPECT_EQ(c.tipoobjeto.indice, 0);
  EXPECT_EQ(c.rotulo_id, (std::array<std::string, 7>{"Placa", "Modelo", "Ano", "Cor", "KM", "", ""}));
  EXPECT_EQ(c.tipoos.itens, (Linhas{"001 REVISÃO PREVENTIVA", "002 CONSERTO", "003 ELÉTRICA"}));
  EXPECT_EQ(c.tipoos.indice, 0);
  EXPECT_EQ(c.rotulo_idcl, (std::array<std::string, 3>{"KM entrada", "Combustível", "Defeito"}));
  EXPECT_EQ(c.sit.itens,
            (Linhas{"001 AGUARDANDO PEÇAS", "002 EM EXECUÇÃO", "003 PRONTO", "004 ENTREGUE"}));
  // The delivery date and time start from the clock of the tests: the same 02/05/2024 as the
  // opening date.
  EXPECT_EQ(c.campos.data_entrega, "02/05/2024");
  EXPECT_EQ(c.campos.hora_entrega, "14:03:09");
  EXPECT_EQ(c.campos.edtcnpj, "");
  EXPECT_EQ(c.pagina, 0);
  EXPECT_EQ(c.foco, "edtdata");
  EXPECT_TRUE(c.entrou);
}

TEST_F(ControleOsTeste, AnExistingOrderIsReadFromTheOrderList) {
  // Notes are kept under a folder and a file name that carries the order's number.
  portas.notas["C:\\dados\\os|os_obs_1.txt"] = "Cliente pede orçamento antes.\n";
  ControleOs& c = Abre(false, 1);
  EXPECT_EQ(c.campos.edtnumero, "1");
  EXPECT_EQ(c.campos.edtdata, "01/01/2024");
  EXPECT_EQ(c.campos.edtcodigo, "8");
  EXPECT_EQ(c.campos.edtnome, "MECÂNICA SANTOS LTDA");
  EXPECT_EQ(c.campos.edtcnpj, "33.229.985/0001-80");
  EXPECT_EQ(c.campos.id[0], "DDI5T71");
  // The combo has to stand on the order's own type, here 3, and not on the configured one.
  EXPECT_EQ(c.tipoos.itens[c.tipoos.indice], "003 ELÉTRICA");
  EXPECT_EQ(c.rotulo_idcl[0], "KM entrada");
  EXPECT_EQ(c.sit.itens[c.sit.indice], "002 EM EXECUÇÃO");
  EXPECT_EQ(c.campos.edtfunc, "2");
  EXPECT_EQ(c.campos.edtnomefunc, "CARLOS ALBERTO PEÇANHA");
  EXPECT_EQ(c.campos.data_entrega, "04/01/2024");
  EXPECT_EQ(c.campos.hora_entrega, "17:30:00");
  EXPECT_EQ(c.campos.edtobs_complementar, "Cliente pede orçamento antes.\n");
  // The revisions are asked for by customer. An order born from a revision asks for that revision
  // by its number instead.
  EXPECT_EQ(Texto(*modulo->qrosrev), "select * from osrev where codigo=8");
  // The amounts are shown while the order is edited (valores_no_edt).
  EXPECT_TRUE(c.valores.visiveis);
  EXPECT_FALSE(c.valores.total.empty());

  // Typing not saved is replaced at the next activation.
  c.campos.edtobs = "ALTERADO";
  // Activation reads the order again from the database, so whatever was typed and not saved is
  // lost.
  c.ativa();
  EXPECT_NE(c.campos.edtobs, "ALTERADO");
  EXPECT_EQ(c.foco, "edtdata");
}

TEST_F(ControleOsTeste, ANewOrderFromARevisionTakesItsCustomerObjectAndEmployee) {
  // Must be set before Abre, since the revision is read while the order opens.
  principal.revisaonro = 2;  // customer 3, object 3, employee 2
  ControleOs& c = Abre(true);
  EXPECT_EQ(c.campos.edtnumero, "");
  EXPECT_EQ(c.campos.edtdata, "02/05/2024");
  EXPECT_EQ(c.campos.edtcodigo, "3");
  EXPECT_EQ(c.campos.edtnome, "MÁRCIA GONÇALVES");
  EXPECT_EQ(c.campos.edtcnpj, "857.233.979-58");
  EXPECT_EQ(c.campos.id[0], "XZI0Z02");
  EXPECT_EQ(c.campos.id[1], "FIESTA");
  EXPECT_EQ(c.campos.edtfunc, "2");
  EXPECT_EQ(c.tipoos.indice, 0);
  EXPECT_EQ(Texto(*modulo->qrosrev), "select * from osrev where nro=2");
}

TEST_F(ControleOsTeste, TheConfiguredEmployeeOverridesTheOrdersOwnAndIsSaved) {
  Sql("update configos set funcionario_auto=true,funcion_responsavel=4");
  ControleOs& c = Abre(false, 1);
  EXPECT_EQ(c.campos.edtfunc, "4");
  EXPECT_EQ(c.campos.edtnomefunc, "LUCIANA FERRÃO");
  ASSERT_TRUE(c.salva());
  // The configured employee differs from the stored one, so the save treats it as a change
  // although the clerk typed nothing.
  EXPECT_EQ(Consulta("select funcion from os where numero=1"), "4\n");
}

TEST_F(ControleOsTeste, TypesAreReadByCodeWithTheirDefaults) {
  // Called for its effects alone: the checks below read the types directly from the module's
  // tables.
  Abre(true);
  struct Caso {
    int codigo;
    std::string codigo_lido, descricao, id1, id6;
  };
  // Code 0 stands for no type and falls back to type 1. An unknown code, 9, gives 000, an empty
  // description and asterisks as captions.
  for (const Caso& k : {Caso{1, "001", "VEÍCULO", "Placa", ""}, Caso{2, "002", "ELETRÔNICO", "Nº de série", ""},
                        Caso{0, "001", "VEÍCULO", "Placa", ""}, Caso{9, "000", "", "* * *", "* * *"}}) {
    const auto tipo = le_tipo_objeto(*modulo->tblid, k.codigo);
    EXPECT_EQ(tipo[0], k.codigo_lido) << k.codigo;
    EXPECT_EQ(tipo[1], k.descricao) << k.codigo;
    EXPECT_EQ(tipo[2], k.id1) << k.codigo;
    // The array holds the code, the description and then the seven captions, so index 7 is the
    // sixth caption. le_tipo_os arranges its array differently: three captions, then the
    // description and the code.
    EXPECT_EQ(tipo[7], k.id6) << k.codigo;
  }
  EXPECT_EQ(le_tipo_os(*modulo->tblchklst, 3),
            (std::array<std::string, 5>{"KM entrada", "Combustível", "Defeito", "ELÉTRICA", "003"}));
  EXPECT_EQ(le_tipo_os(*modulo->tblchklst, 7),
            (std::array<std::string, 5>{"* * *", "* * *", "* * *", "", "000"}));
}

TEST_F(ControleOsTeste, ChangingATypeChangesTheCaptions) {
  ControleOs& c = Abre(true);
  c.tipoobjeto.indice = 1;
  c.muda_tipo_objeto();
  // All seven captions are replaced: ELETRÔNICO has three, and the remaining ones must not keep
  // the words of VEÍCULO.
  EXPECT_EQ(c.rotulo_id, (std::array<std::string, 7>{"Nº de série", "Marca", "Modelo", "", "", "", ""}));
  Sql("update chklst set id1='HORÍMETRO' where codigo=2");
  // Opened again after the table was changed, so that the new caption is there to be read when the
  // type changes.
  ControleOs& d = Abre(true);
  d.tipoos.indice = 1;
  d.muda_tipo_os();
  EXPECT_EQ(d.rotulo_idcl[0], "HORÍMETRO");
}

TEST_F(ControleOsTeste, TheSaveChecksWriteNothing) {
  struct Caso {
    std::string preparo;
    std::string funcionario;
    Linhas registro;
  };
  const std::string naoSalva = "mensagem0:A Ordem de Serviço não foi salva !";
  const std::string falta = "mensagem0:Falta informar o funcionário responsável !";
  // The checks do not stop at the first problem: without any types both messages appear, and the
  // notice that nothing was saved comes last.
  const Caso casos[] = {
      {"", "", {"bipe", falta, "bipe", naoSalva}},
      {"delete from id;\ndelete from chklst;",
       "2",
       {"bipe", "mensagem0:Nenhum tipo de objeto cadastrado ! Acesse utilitários.", "bipe",
        "mensagem0:Nenhum tipo de OS cadastrado ! Acesse utilitários.", "bipe", naoSalva}},
  };
  for (const Caso& k : casos) {
    if (!k.preparo.empty()) Sql(k.preparo);
    // sistema holds the order number sequence, so the snapshot also shows that a refused save uses
    // up no number.
    const std::string antes = Foto({"os", "os7", "objeto", "sistema"});
    ControleOs& c = Abre(true);
    c.campos.id[0] = "ABC1234";
    c.campos.edtfunc = k.funcionario;
    // Removes what the opening itself logged, leaving only the messages of the save.
    portas.registro.clear();
    EXPECT_FALSE(c.salva());
    EXPECT_EQ(portas.registro, k.registro) << k.preparo;
    EXPECT_TRUE(portas.notas.empty());
    EXPECT_EQ(Foto({"os", "os7", "objeto", "sistema"}), antes);
  }
}

// Every text holds an apostrophe: the new order's texts lose their accents
// and apostrophes as the shop keeps them; the object keeps them as typed.
TEST_F(ControleOsTeste, ANewOrderIsWrittenWithItsCheckListObjectAndNote) {
  const std::string antes = Foto({"os", "os7", "objeto"});
  ControleOs& c = Abre(true);
  // Empty identifiers are mixed with filled ones to show where each of the seven ends up and that
  // the empty ones are stored as null.
  c.campos.id = {"D'ARC 1", "MODÊLO'2", "", "COR'", "", "SEIS'", "SETE"};
  c.campos.edtcodigo = "7";
  c.campos.edtnome = "INÊS D'ÁVILA";
  c.campos.edtnomecontato = "JOANA D'ARC";
  c.campos.edtfonecontato = "(48) 9'999";
  c.campos.edtemailcontato = "jo'ana@x.com";
  c.campos.idcl = {"12'000", "MEIO'", "BARULHO D'ÁGUA"};
  c.campos.edtobs = "TROCAR O ÓLEO D'AGORA";
  c.campos.edtfunc = "3";
  c.campos.edtlembreteobj = "LEMBRAR D'ISSO";
  c.campos.edtobs_complementar = "nota d'ela\nsegunda linha";
  // Index 1 is type 2, different from the configured type 1, so the check-list has to come from
  // the type chosen in the window.
  c.tipoos.indice = 1;  // CONSERTO: four check-list items
  ASSERT_TRUE(c.salva());
  EXPECT_EQ(c.campos.edtnumero, "41");
  EXPECT_EQ(c.pagina, 1);
  // After the save the shared order list stands on the new order.
  EXPECT_EQ(modulo->qros->FieldByName("numero")->AsInteger(), 41);
  EXPECT_EQ(portas.notas["C:\\dados\\os|os_obs_41.txt"], "nota d'ela\nsegunda linha");

  // In the order each apostrophe becomes a blank and a blank left at the end is cut, so COR' is
  // stored as COR. The joined text keeps that blank: COR, its own blank, the separator, an empty
  // identifier and another separator give three blanks before SEIS. The object, in the first line,
  // keeps its texts as typed.
  Linhas esperadas = {
      "+31|1|D'ARC 1|MODÊLO'2|NULL|COR'|NULL|SEIS'|SETE|NULL|NULL|NULL|7|LEMBRAR D'ISSO",
      "+41|1|1|02/05/2024|7|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|"
      "JOANA D ARC|(48) 9 999|jo ana@x.com|1|D ARC 1|MODELO 2|NULL|COR|NULL|SEIS|SETE|"
      "TROCAR O OLEO D AGORA|O|41|0|0|0|0|NULL|NULL|NULL|NULL|NULL|NULL|"
      "D ARC 1 MODELO 2  COR   SEIS  SETE INES D AVILA |3|NULL|1|2|12 000|MEIO|BARULHO D AGUA|"
      "NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|"
      "14:03:09|02/05/2024|LEMBRAR D ISSO|NULL",
      "+41|PAINEL|False|NULL|NULL|NULL|NULL",
      "+41|RUÍDOS|False|NULL|NULL|NULL|NULL",
      "+41|TESTE DE RODAGEM|False|NULL|NULL|NULL|NULL",
      "+41|VAZAMENTOS|False|NULL|NULL|NULL|NULL",
  };
  EXPECT_EQ(Diferenca(antes, Foto({"os", "os7", "objeto"})), esperadas);

  // Reopened for editing, the order shows what was saved, its note too.
  ControleOs& d = Abre(false, 41);
  EXPECT_EQ(d.campos.edtnomecontato, "JOANA D ARC");
  EXPECT_EQ(d.tipoos.itens[d.tipoos.indice], "002 CONSERTO");
  EXPECT_EQ(d.campos.edtobs_complementar, "nota d'ela\nsegunda linha");
}

TEST_F(ControleOsTeste, ANewOrderWithoutCustomerOrEmployeeCodeStoresZeroAndNull) {
  Sql("delete from chklst1 where codigo=3");
  ControleOs& d = Abre(true);
  // Employee 0 means none and is stored as null, while a customer left empty is stored as 0.
  d.campos.edtfunc = "0";
  d.tipoos.indice = 2;  // a type without check-list items
  ASSERT_TRUE(d.salva());
  EXPECT_EQ(Consulta("select codigo,funcion,tipoos,id1 from os where numero=41"), "0|NULL|3|NULL\n");
  EXPECT_EQ(Consulta("select count(*) from os7 where numero=41"), "0\n");
  // The object table keeps its 30 rows: without a first identifier no object record is added.
  EXPECT_EQ(Consulta("select count(*) from objeto"), "30\n");
}

// An existing order's texts are written as typed, apostrophes included;
// its check-list is replaced only when its type changed.
TEST_F(ControleOsTeste, AnExistingOrderIsUpdatedAndItsCheckListFollowsItsType) {
  struct Caso {
    int tipo;  // index of the order type chosen
    Linhas os7;
  };
  // Index 0 is the type the order already has, so no check-list row may change. Index 2 is type 3:
  // the four old items go out, the ticked one included, and the four of the new type come in.
  const Caso casos[] = {
      {0, {}},
      {2,
       {"-2|FREIOS|True|NULL|NULL|NULL|NULL", "-2|LUZES|False|NULL|NULL|NULL|NULL",
        "-2|NÍVEL DO ÓLEO|False|NULL|NULL|NULL|NULL", "-2|PNEUS E ESTEPE|False|NULL|NULL|NULL|NULL",
        "+2|ALTERNADOR|False|NULL|NULL|NULL|NULL", "+2|BATERIA|False|NULL|NULL|NULL|NULL",
        "+2|CHICOTE|False|NULL|NULL|NULL|NULL", "+2|MOTOR DE PARTIDA|False|NULL|NULL|NULL|NULL"}},
  };
  for (const Caso& k : casos) {
    // Puts the order back on type 1 with a fresh list and one item ticked. The tick is what tells
    // a list left alone from one deleted and built again, which would have every item unticked.
    Sql("delete from os7 where numero=2;\n"
        "insert into os7 (numero,descricao,status) select 2,descricao,false from chklst1 where codigo=1;\n"
        "update os7 set status=true where numero=2 and descricao='FREIOS';\n"
        "update os set tipoos=1 where numero=2;");
    const std::string antes = Foto({"os7"});
    int chamadas = 0;
    std::string numero;
    // The main window learns through this callback which order is being edited; it must be told
    // once per save.
    principal.numero_da_os_em_edicao = [&](const std::string& n) {
      ++chamadas;
      numero = n;
    };
    ControleOs& c = Abre(false, 2);
    c.campos.edtnomecontato = "JOANA D'ARC";
    c.campos.idcl[2] = "BARULHO D'ÁGUA";
    c.campos.id[1] = "GOL D'OURO";
    c.campos.edtobs = "100% \"ALINHADO\"";
    c.campos.edtlembreteobj = "LEMBRAR D'ISSO";
    // Index 3 is the fourth situation, stored below as 4.
    c.sit.indice = 3;
    c.tipoos.indice = k.tipo;
    ASSERT_TRUE(c.salva());
    EXPECT_EQ(chamadas, 1);
    EXPECT_EQ(numero, "2");
    EXPECT_EQ(c.pagina, 1);
    // The per cent sign and the double quotes are stored as typed. The reminder is the exception
    // among the texts: its apostrophe becomes a blank.
    EXPECT_EQ(Consulta("select nomecontato,id3cl,id2,obs,lembreteobj,situacao,status from os where numero=2"),
              "JOANA D'ARC|BARULHO D'ÁGUA|GOL D'OURO|100% \"ALINHADO\"|LEMBRAR D ISSO|4|O\n");
    EXPECT_EQ(Diferenca(antes, Foto({"os7"})), k.os7) << k.tipo;
  }
}

// Stored values read back as the window shows them: a save without a
// change writes nothing, and a change writes its own columns alone.
TEST_F(ControleOsTeste, ASaveWritesOnlyWhatTheWindowChanged) {
  Sql("update os set codigo_usuario=1 where numero=1");  // the shop's user, as a save stamps it
  ControleOs& c = Abre(false, 1);
  std::vector<std::string> escritas;
  // Runs before each statement of the shared query and keeps only those that update os or touch
  // os7. Other work done through the same query does not disturb the comparison.
  modulo->qru->BeforeExecute = [&](db::TObject*) {
    const std::string t = Texto(*modulo->qru);
    if (t.rfind("update os ", 0) == 0 || t.find("os7") != std::string::npos) escritas.push_back(t);
  };
  ASSERT_TRUE(c.salva());
  // Dates, times and nulls must come back from the window exactly as they were read; a difference
  // in form alone would show up here as a written column.
  EXPECT_EQ(escritas, Linhas{});
  c.campos.edtobs = "TROCA DE OLEO";
  c.campos.idcl[2] = "NAO LIGA";
  ASSERT_TRUE(c.salva());
  // The columns follow the fixed order of colunas_os, not the order in which they were changed:
  // id3cl comes before obs.
  EXPECT_EQ(escritas, Linhas{"update os set id3cl='NAO LIGA',obs='TROCA DE OLEO' where numero=1;"});
  // The same window again: what it wrote is what it read now.
  escritas.clear();
  c.campos.edtobs = "ALINHAMENTO";
  c.campos.data_entrega = "05/01/2024";
  c.campos.hora_entrega = "18:00:00";
  ASSERT_TRUE(c.salva());
  // id3cl, saved a moment ago, is not repeated: each save makes what it wrote the new basis for
  // comparison.
  EXPECT_EQ(escritas, Linhas{"update os set obs='ALINHAMENTO',data_entrega='2024-01-05',"
                             "hora_entrega='18:00:00' where numero=1;"});
  EXPECT_EQ(Consulta("select obs,id3cl,data_entrega,hora_entrega from os where numero=1"),
            "ALINHAMENTO|NAO LIGA|05/01/2024|18:00:00\n");
}

// Another workstation changed the field this window changed: nothing is
// written, the clerk is told what changed and may read the order again.
TEST_F(ControleOsTeste, ASaveOverAnotherWorkstationsChangeIsRefused) {
  portas.notas["C:\\dados\\os|os_obs_1.txt"] = "NOTA LIDA";
  // The same conflict twice, first refusing and then accepting to read the order again.
  for (const bool recarrega : {false, true}) {
    ControleOs& c = Abre(false, 1);
    const std::string lido = c.campos.edtobs;
    // Committed in a transaction of its own after the window has read the order, which is how the
    // change of another workstation arrives.
    shell::em_transacao(*modulo->dbdados, [&] {
      modulo->qru->SetSQLText("update os set obs='DE OUTRA ESTACAO' where numero=1");
      modulo->qru->ExecSQL();
    });
    modulo->qru->SetSQLText("");
    c.campos.edtobs = "DESTA ESTACAO";
    c.campos.edtobs_complementar = "NOTA NOVA";
    // Nobody else touched this field, yet it must not be written either: a conflict in one column
    // stops the whole save.
    c.campos.idcl[2] = "NAO LIGA";
    portas.registro.clear();
    portas.respostas = {recarrega};
    EXPECT_FALSE(c.salva());
    // The message names the field in conflict by its caption, not by its column.
    EXPECT_EQ(portas.registro,
              (Linhas{"bipe",
                      "mensagem1:A OS 1 foi alterada em outra estação depois que esta janela a leu "
                      "(Serviço solicitado). Nada foi gravado.\nRecarregar a OS com o que está "
                      "gravado ?!"}));
    // Accepting replaces everything typed, the note included, with what is stored. Refusing leaves
    // the window as the clerk had it, so the text can still be copied.
    EXPECT_EQ(c.campos.edtobs, recarrega ? "DE OUTRA ESTACAO" : "DESTA ESTACAO");
    EXPECT_EQ(c.campos.edtobs_complementar, recarrega ? "NOTA LIDA" : "NOTA NOVA");
    EXPECT_EQ(portas.notas["C:\\dados\\os|os_obs_1.txt"], "NOTA LIDA");
    EXPECT_NE(Consulta("select id3cl from os where numero=1"), "NAO LIGA\n");
    // Gives obs another value for the next pass. If it still held the other workstation's text,
    // that update would change nothing and there would be no conflict to find.
    Sql("update os set obs='ANTES' where numero=1");
  }
}

TEST_F(ControleOsTeste, SavingASettledOrderKeepsItSettled) {
  // Status B marks a closed order, where a new one gets O. The test relies on order 4 being closed
  // in the demo shop.
  ASSERT_EQ(Consulta("select status from os where numero=4"), "B\n");
  ControleOs& c = Abre(false, 4);
  c.campos.edtobs = "SÓ UMA NOTA";
  ASSERT_TRUE(c.salva());
  EXPECT_EQ(Consulta("select status,obs from os where numero=4"), "B|SÓ UMA NOTA\n");
}

TEST_F(ControleOsTeste, TheObjectIsUpdatedForItsCustomerAndAddedForAnother) {
  struct Caso {
    std::string cliente;
    std::string objetos;
  };
  // Object 1 (BVF1Q62) is customer 1's.
  const Caso casos[] = {
      {"1", "1|1|BVF1Q62|NOVO MODELO|1|LEMBRETE NOVO\n"},
      {"2",
       "1|1|BVF1Q62|SANDERO|1|NULL\n"
       "31|1|BVF1Q62|NOVO MODELO|2|LEMBRETE NOVO\n"},
  };
  for (const Caso& k : casos) {
    // The demo shop has 30 objects, so this removes only what an earlier pass added.
    Sql("delete from objeto where codigo>30");
    Sql("update objeto set id2='SANDERO',lembrete=null where codigo=1");
    ControleOs& c = Abre(true);
    c.campos.edtfunc = "1";
    c.campos.edtcodigo = k.cliente;
    c.campos.id[0] = "BVF1Q62";
    c.campos.id[1] = "NOVO MODELO";
    c.campos.edtlembreteobj = "LEMBRETE NOVO";
    ASSERT_TRUE(c.salva());
    EXPECT_EQ(Consulta("select codigo,tipo,id1,id2,cliente,lembrete from objeto where id1='BVF1Q62'"),
              k.objetos)
        << k.cliente;
  }
}

// The object record is written only when the save changes it: an
// unchanged one keeps its table file untouched.
TEST_F(ControleOsTeste, TheObjectIsWrittenOnlyWhenTheOrderChangesIt) {
  struct Caso {
    const char* nome;
    const char* guardado;  // the stored reminder
    const char* digitado;  // the reminder typed
    bool escreve;
    const char* objeto;
  };
  // In the second case the typed reminder has an accent and the stored one has not. An update
  // would remove the accent, leaving the same text, so there is nothing to write.
  const Caso casos[] = {
      {"as stored", "null", "", false, "1|BVF1Q62|SANDERO|1|NULL\n"},
      {"stored without its accents", "'TROCAR OLEO'", "TROCAR ÓLEO", false,
       "1|BVF1Q62|SANDERO|1|TROCAR OLEO\n"},
      {"a new reminder", "'TROCAR OLEO'", "ALINHAR", true, "1|BVF1Q62|SANDERO|1|ALINHAR\n"},
  };
  // Collects the modification times of the files whose names begin with objeto. The result of a
  // query could not tell an unchanged table from one rewritten with equal values.
  auto carimbos = [&] {
    std::vector<std::filesystem::file_time_type> t;
    for (const auto& e : std::filesystem::directory_iterator(loja->DataFolder())) {
      if (e.path().filename().string().rfind("objeto", 0) == 0) t.push_back(e.last_write_time());
    }
    return t;
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    Sql("delete from objeto where codigo>30");
    // Sets every column the save may compare, so that the reminder is the only possible
    // difference.
    Sql(std::string("update objeto set tipo=1,cliente=1,id2='SANDERO',id3=null,id4=null,id5=null,"
                    "id6=null,id7=null,lembrete=") +
        k.guardado + " where codigo=1");
    ControleOs& c = Abre(true);
    c.campos.edtfunc = "1";
    c.campos.edtcodigo = "1";
    c.campos.id[0] = "BVF1Q62";
    c.campos.id[1] = "SANDERO";
    c.campos.edtlembreteobj = k.digitado;
    const auto antes = carimbos();
    // Two empty lists would be equal and make an untouched table appear proven, so at least one
    // file has to be found.
    ASSERT_FALSE(antes.empty());
    ASSERT_TRUE(c.salva());
    Para();
    EXPECT_EQ(carimbos() != antes, k.escreve);
    EXPECT_EQ(Consulta("select codigo,id1,id2,cliente,lembrete from objeto where id1='BVF1Q62'"),
              k.objeto);
  }
}

// A saved order the list's filter leaves out is read alone while the
// window works on it; at the close the clerk's list comes back with its
// filter, on the order he had selected, and he is told where the saved
// order went. An order the filter shows changes nothing.
TEST_F(ControleOsTeste, AtTheCloseTheListKeepsItsFilterAndSaysWhereTheSavedOrderWent) {
  const std::string filtro = "select * from os where numero in (1,2,3) order by numero";
  struct Caso {
    const char* nome;
    bool novo;
    Linhas mensagens;
    int numero;  // current at the close
  };
  const Caso casos[] = {
      {"a new order",
       true,
       {"mensagem0:A OS 41 foi salva, mas o filtro da lista não a mostra. Limpe a busca para "
        "vê-la."},
       2},
      {"an order the filter shows", false, {}, 3},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    // The number 0 goes with a new order; the other case opens order 3, which the filter includes.
    ControleOs& c = Abre(k.novo, k.novo ? 0 : 3);
    shell::Tdm& m = *modulo;
    m.qros->Close();
    m.qros->SetSQLText(filtro);
    m.qros->Open();
    // The row the clerk had selected. For the new order it is 2, and the close must return to it
    // although the saved order is 41.
    m.qros->Locate("numero", db::Variant(k.novo ? 2 : 3), {});
    c.campos.edtfunc = "1";
    ASSERT_TRUE(c.salva());
    const int salva = std::stoi(c.campos.edtnumero);
    // While the window is open the list stands on the saved order, even when the clerk's filter
    // does not include it.
    EXPECT_EQ(m.qros->FieldByName("numero")->AsInteger(), salva);
    portas.registro.clear();
    c.fecha();
    Linhas mensagens;
    // Closing also logs the notice of the recalculation; only the messages to the clerk are
    // compared here.
    for (const std::string& r : portas.registro)
      if (r.rfind("mensagem", 0) == 0) mensagens.push_back(r);
    EXPECT_EQ(mensagens, k.mensagens);
    // The statement, the number of rows and the current order are checked separately, because a
    // list opened again with the right filter could still stand on the wrong row.
    EXPECT_EQ(Texto(*m.qros), filtro);
    EXPECT_EQ(m.qros->RecordCount(), 3);
    EXPECT_EQ(m.qros->FieldByName("numero")->AsInteger(), k.numero);
  }
}

TEST_F(ControleOsTeste, ClosingRecalculatesTheOrderTotals) {
  // Clears the stored amounts, so that any other total after the close can only come from the
  // recalculation.
  Sql("update os set total=0,mo=0 where numero=1");
  ControleOs& c = Abre(false, 1);
  portas.registro.clear();
  c.fecha();
  // The notice must also be closed again, and no message to the clerk may appear.
  EXPECT_EQ(portas.registro, (Linhas{"aviso:Calculando OS.../Aguarde...", "aviso fechado"}));
  EXPECT_NE(Consulta("select total from os where numero=1"), "0\n");
}

// A save the engine refuses leaves nothing behind and no transaction open:
// the next save goes through.
TEST_F(ControleOsTeste, AFailedSaveIsRolledBackAndTheNextOneSaves) {
  Sql("update sistema set OS_Numero_sequencial=39");  // the next number, 40, is taken
  const std::string antes = Foto({"os", "os7", "objeto"});
  ControleOs& c = Abre(true);
  c.campos.edtfunc = "2";
  c.campos.id[0] = "QQQ0A00";
  c.campos.edtobs_complementar = "nota nova";
  // The failing save would use the number 40. The note that order already has shows whether the
  // file is touched before the database accepts the order.
  portas.notas["C:\\dados\\os|os_obs_40.txt"] = "nota da ordem 40";
  EXPECT_ANY_THROW(c.salva());
  // The number stays empty after the failure, so the window still holds a new order and the next
  // save inserts it.
  EXPECT_EQ(c.campos.edtnumero, "");
  EXPECT_EQ(portas.notas["C:\\dados\\os|os_obs_40.txt"], "nota da ordem 40");
  ASSERT_TRUE(c.salva());
  // The second attempt takes 41 instead of running into the occupied number again.
  EXPECT_EQ(c.campos.edtnumero, "41");
  const auto dif = Diferenca(antes, Foto({"os", "os7", "objeto"}));
  // Exactly the rows of one save: anything left by the failed attempt would add to the count, and
  // a changed or deleted row would bring a line that starts with a minus sign.
  ASSERT_EQ(dif.size(), 6u);  // order 41, its four check-list items, the object
  for (const std::string& l : dif) EXPECT_EQ(l.rfind("+", 0), 0u) << l;
}

}  // namespace controle_os_test
}  // namespace
}  // namespace vortaq::orders::testing
