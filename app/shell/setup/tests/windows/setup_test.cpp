// The setup windows over the demo shop: what each save leaves on disk, the
// refusals and confirmations, and a save that fails half-way.
#include <gtest/gtest.h>

#include <fstream>

#include "components/tables/vortaq_table.h"
#include "shell/settings/workstation.h"
#include "shell/setup/frm_obs.h"
#include "shell/setup/frmcadsit.h"
#include "shell/setup/frmconfichklst.h"
#include "shell/setup/frmconfigos.h"
#include "shell/setup/frmid.h"
#include "shell/setup/frmutil.h"
#include "support/loja.h"

namespace vortaq::shell {
namespace {
namespace setup_test {

using testing::LojaTeste;

// Gives the windows a real file service and a recorder for the main window's flag. The other ports
// stay empty, which the utilities test relies on to get the notice.
class Setup : public LojaTeste {
 protected:
  PortasSetup Portas() {
    PortasSetup p;
    p.arquivos = arquivos.get();
    p.lancar_os_completa_convenio = [this](bool v) { flags.push_back(v); };
    return p;
  }
  // Holds the values passed to the flag port in call order, so a test can tell "not called" from
  // "called with false".
  std::vector<bool> flags;
};

TEST(ItemTipo, CodeInThreeDigitsAndReadBack) {
  // The item carries three digits: 1 is padded to "001" and reads back as 1, while 1234 keeps its
  // last three digits and reads back as 234.
  struct Caso {
    std::int64_t codigo;
    const char* item;
    int lido;
  } casos[] = {{1, "001 VEÍCULO", 1}, {42, "042 VEÍCULO", 42}, {1234, "234 VEÍCULO", 234}};
  for (const Caso& c : casos) {
    EXPECT_EQ(item_tipo(c.codigo, "VEÍCULO"), c.item);
    EXPECT_EQ(codigo_item(c.item), c.lido);
  }
  EXPECT_EQ(codigo_item(""), 0);
}

TEST_F(Setup, OrderSettingsSaveTheTwelveFieldsThePrintKindAndThePreview) {
  // The starting preview setting is read rather than assumed. The test saves its opposite, so it
  // works from either value.
  const bool visualizava = visualizar_impressao(*modulo);
  Tfrmconfigos janela(nullptr, *modulo, Portas());
  Mostra<Tfrmconfigos>(janela, [&](Tfrmconfigos& j) {
    ASSERT_EQ(j.cbtipoobjeto->Items().Count(), 2);
    EXPECT_EQ(j.cbtipoobjeto->Text(), "001 VEÍCULO");
    EXPECT_EQ(j.cbtipoos->Text().substr(0, 4), "001 ");
    EXPECT_EQ(j.edtfuncionario->Text(), "1");
    EXPECT_EQ(j.cbvisualizar->Checked(), visualizava);
    EXPECT_EQ(j.cbalerta->Text(), "Nunca");
    SaveImage(j, "frmconfigos.png");
    j.cbtipoobjeto->SetItemIndex(1);
    // With no order type chosen the stored code is 0, the second value of the row expected below.
    j.cbtipoos->SetItemIndex(-1);
    j.cblancar_convenio->SetChecked(false);
    j.cbpdv->SetChecked(true);
    j.cbsemref->SetChecked(true);
    j.cbfuncionario_auto->SetChecked(true);
    j.cbvalores_no_edt->SetChecked(false);
    j.cbconcluidas_ta->SetChecked(true);
    j.cbimprime_funcion->SetChecked(false);
    j.cbosrev_sempre->SetChecked(true);
    j.cbalerta->SetItemIndex(3);
    j.edtfuncionario->SetText("2");
    j.rgimpressora->SetItemIndex(2);
    j.cbvisualizar->SetChecked(!visualizava);
    j.btsalvar->Click();
  });
  EXPECT_TRUE(gravador->erros.empty());
  // Consulta gives the columns separated by "|" and ends each row with a newline. The values
  // follow the select list, not the order in which the controls were set: the employee code 2, for
  // example, comes seventh.
  EXPECT_EQ(Consulta("select tipo_objeto, tipo_os, lancar_os_completa_convenio, pdv, semref, "
                     "funcionario_auto, funcion_responsavel, valores_no_edt, concluidas_TA, "
                     "imprime_funcion, osrev_sempre, alerta_revisao from configos"),
            "2|0|False|True|True|True|2|False|True|False|True|3\n");
  // One call only, carrying the value just stored in lancar_os_completa_convenio.
  EXPECT_EQ(flags, std::vector<bool>{false});
  // Reopened so that the checks see the stored row and not what the open dataset still held.
  modulo->tblpath->Close();
  modulo->tblpath->Open();
  EXPECT_EQ(modulo->tblpath->FieldByName("OS_Impressora_modelo")->AsInteger(), 2);
  EXPECT_EQ(visualizar_impressao(*modulo), !visualizava);
}

// A period no reminder knows reminds never, and is shown so.
TEST_F(Setup, OrderSettingsShowAnUnknownReminderPeriodAsNever) {
  components::TVORTAQTable& c = *modulo->tblconfigos;
  if (!c.Active()) c.Open();
  // 180 and 5 lie above the list and -1 below it. The last matters because -1 used directly as an
  // item index would leave the combo with nothing selected, while item 0 is expected. The values
  // go straight into the table, and a new window is made for each.
  for (const std::int64_t periodo : {std::int64_t{180}, std::int64_t{-1}, std::int64_t{5}}) {
    c.Edit();
    c.FieldByName("alerta_revisao")->SetAsInteger(periodo);
    c.Post();
    Tfrmconfigos janela(nullptr, *modulo, Portas());
    Mostra<Tfrmconfigos>(janela, [&](Tfrmconfigos& j) {
      EXPECT_EQ(j.cbalerta->ItemIndex(), 0) << periodo;
      EXPECT_EQ(j.cbalerta->Text(), "Nunca") << periodo;
      j.btvoltar->Click();
    });
  }
}

TEST_F(Setup, OrderSettingsFailingHalfWayWriteNothing) {
  const std::string antes = Consulta("select * from configos");
  Tfrmconfigos janela(nullptr, *modulo, Portas());
  Mostra<Tfrmconfigos>(janela, [&](Tfrmconfigos& j) {
    // Two valid changes go along with the bad employee code, so a partial write would show when
    // the whole row is compared afterwards.
    j.cbtipoobjeto->SetItemIndex(1);
    j.cblancar_convenio->SetChecked(false);
    j.edtfuncionario->SetText("1A");
    j.btsalvar->Click();
    // The failure reaches the error recorder instead of leaving Click, and the window stays open
    // with the save undone.
    EXPECT_EQ(gravador->erros.size(), 1u);
    EXPECT_TRUE(j.Visible());
    j.btvoltar->Click();
  });
  EXPECT_EQ(Consulta("select * from configos"), antes);
  // The flag port comes after a successful save, so a failed one must leave it uncalled.
  EXPECT_TRUE(flags.empty());
  // The module still saves: no transaction was left open.
  Tfrmconfigos outra(nullptr, *modulo, Portas());
  Mostra<Tfrmconfigos>(outra, [&](Tfrmconfigos& j) {
    j.cbtipoobjeto->SetItemIndex(1);
    j.btsalvar->Click();
  });
  EXPECT_EQ(Consulta("select tipo_objeto from configos"), "2\n");
}

TEST_F(Setup, DefaultNoteIsReadAndWrittenThroughThePeerService) {
  {
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the window reads it.
    std::ofstream(Dados() + "/os/os_obs_padrao.txt") << "GARANTIA DE 90 DIAS";
  }
  Tfrm_obs janela(nullptr, arquivos.get());
  Mostra<Tfrm_obs>(janela, [&](Tfrm_obs& j) {
    // Only the 19 characters of the text itself are compared, so a line break added after it would
    // not matter. The 17 characters checked in the file at the end follow the same idea.
    EXPECT_EQ(j.memoobs->Text().substr(0, 19), "GARANTIA DE 90 DIAS");
    EXPECT_EQ(j.lblaviso->Caption(),
              "Máximo de 62 caracteres, os demais serão  cortados nas impressões");
    SaveImage(j, "frm_obs.png");
    j.memoobs->SetText("VOLTAR EM 30 DIAS");
    j.btsalvar->Click();
  });
  std::ifstream f(Dados() + "/os/os_obs_padrao.txt");
  std::string texto((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(texto.substr(0, 17), "VOLTAR EM 30 DIAS");
}

TEST_F(Setup, OrderTypeWithItsCheckListIsSavedAndDeletedTogether) {
  Tfrmconfichklst janela(nullptr, *modulo);
  Mostra<Tfrmconfichklst>(janela, [&](Tfrmconfichklst& j) {
    SaveImage(j, "frmconfichklst.png");
    j.btnovo->Click();
    EXPECT_EQ(j.pgc->ActivePage(), j.tabedicao);
    EXPECT_EQ(j.edtdescricao->Text(), "");
    j.edtdescricao->SetText("FUNILARIA");
    j.edtid1->SetText("Placa");
    j.btsalvar->Click();
    // Saving a new type leads on to its check-list, so items can be added at once.
    EXPECT_EQ(j.pgcedicao->ActivePage(), j.tabchk);
    j.btnovoitem->Click();
    j.edtitem->SetText("PARA-CHOQUE");
    j.btsalvaritem->Click();
    j.btnovoitem->Click();
    j.edtitem->SetText("FAROL");
    j.btsalvaritem->Click();
    SaveImage(j, "frmconfichklst_itens.png");
    j.Close();
  });
  const std::string codigo = Consulta("select codigo from chklst where Descricao='FUNILARIA'");
  ASSERT_FALSE(codigo.empty());
  // Drops the newline that ends the query's row, leaving the bare code for the conditions below
  // and for stoi.
  const std::string n = codigo.substr(0, codigo.size() - 1);
  EXPECT_EQ(Consulta("select id1 from chklst where codigo=" + n), "Placa\n");
  EXPECT_EQ(Consulta("select count(*) from chklst1 where codigo=" + n), "2\n");
  // Counts the items of all types. A drop of exactly two after the deletion shows that the other
  // types kept theirs.
  const std::string outros = Consulta("select count(*) from chklst1");

  Tfrmconfichklst apaga(nullptr, *modulo);
  // The list after the lambda answers the message windows in turn: false refuses the first
  // deletion, true confirms the second.
  Mostra<Tfrmconfichklst>(
      apaga,
      [&](Tfrmconfichklst& j) {
        // The delete button acts on the module's current row, so the cursor is placed on the new
        // type first.
        ASSERT_TRUE(modulo->tblchklst->Locate("codigo", db::Variant(std::stoi(n)), {}));
        j.btapaga->Click();  // refused
        j.btapaga->Click();
        j.Close();
      },
      {false, true});
  // Both clicks ask the same question, so it is recorded twice although only one deletion took
  // place.
  EXPECT_EQ(alertas, (std::vector<std::string>{"O item selecionado será excluído ?!",
                                               "O item selecionado será excluído ?!"}));
  EXPECT_EQ(Consulta("select count(*) from chklst where codigo=" + n), "0\n");
  EXPECT_EQ(Consulta("select count(*) from chklst1 where codigo=" + n), "0\n");
  EXPECT_EQ(std::stoi(Consulta("select count(*) from chklst1")), std::stoi(outros) - 2);
}

TEST_F(Setup, TextsRefuseApostropheAndDoubleQuote) {
  Tfrmconfichklst janela(nullptr, *modulo);
  Mostra<Tfrmconfichklst>(janela, [&](Tfrmconfichklst& j) {
    j.btnovo->Click();
    // Imitates typing: a character passes through OnKeyPress and then FilterChar, and either stage
    // drops it by setting it to 0. Of the five sent, both quotes disappear and a, b and c end up
    // as "ABC".
    for (ui::TKeyChar c : {'a', '\'', 'b', '"', 'c'}) {
      ui::TKeyChar ch = c;
      if (j.edtdescricao->OnKeyPress) j.edtdescricao->OnKeyPress(j.edtdescricao, ch);
      // Without this a character already refused would go on to the filter as 0.
      if (ch == 0) continue;
      j.edtdescricao->FilterChar(ch);
      if (ch != 0) j.edtdescricao->SetText(j.edtdescricao->Text() + static_cast<char>(ch));
    }
    EXPECT_EQ(j.edtdescricao->Text(), "ABC");
    j.btcancela->Click();
    j.btvoltar->Click();
  });
}

TEST_F(Setup, SituationsRefuseAnEmptyDescriptionAndSaveNewAndChanged) {
  Tfrmcadsit janela(nullptr, *modulo);
  Mostra<Tfrmcadsit>(janela, [&](Tfrmcadsit& j) {
    SaveImage(j, "frmcadsit.png");
    j.Novo();
    // Nothing was typed, so Salvar stops at the warning before any transaction starts. The single
    // true in the answer list is for this message.
    j.btsalvar->Click();
    j.Novo();
    j.edtdescricao->SetText("ORÇAMENTO");
    j.btsalvar->Click();
    // Altera copies the current row into the edits, so the cursor must be on code 3 first.
    ASSERT_TRUE(modulo->tblsituacao->Locate("codigo", db::Variant(3), {}));
    j.Altera();
    EXPECT_EQ(j.edtdescricao->Text(), "PRONTO");
    j.edtdescricao->SetText("PRONTA");
    j.btsalvar->Click();
    j.Close();
  }, {true});
  EXPECT_EQ(alertas, std::vector<std::string>{"Não há dados suficientes para salvar o registro !"});
  // Row 3 is changed in place. The new row has code 5 although Salvar writes only the description,
  // so the code comes from the table.
  EXPECT_EQ(Consulta("select codigo, descricao from situacao order by codigo"),
            "1|AGUARDANDO PEÇAS\n2|EM EXECUÇÃO\n3|PRONTA\n4|ENTREGUE\n5|ORÇAMENTO\n");
}

TEST_F(Setup, ObjectTypeOneIsNeverDeletedOthersAfterConfirmation) {
  Tfrmid janela(nullptr, *modulo);
  Mostra<Tfrmid>(janela, [&](Tfrmid& j) {
    SaveImage(j, "frmid.png");
    ASSERT_TRUE(modulo->tblid->Locate("codigo", db::Variant(1), {}));
    j.btapaga->Click();
    ASSERT_TRUE(modulo->tblid->Locate("codigo", db::Variant(2), {}));
    j.btapaga->Click();
    j.Close();
  }, {true, true});
  // Both messages are answered true, yet code 1 survives: the first is a notice whose answer
  // changes nothing, the second a real question.
  EXPECT_EQ(alertas, (std::vector<std::string>{"O cadastro selecionado não pode ser excluído !",
                                               "O identificador selecionado será excluído ?!"}));
  EXPECT_EQ(Consulta("select codigo from id"), "1\n");
}

TEST_F(Setup, IdentifiersSavedFromTheEditPageAndAlterOnAnEmptyListAddsOne) {
  Tfrmid janela(nullptr, *modulo);
  Mostra<Tfrmid>(janela, [&](Tfrmid& j) {
    ASSERT_TRUE(modulo->tblid->Locate("codigo", db::Variant(2), {}));
    j.btaltera->Click();
    EXPECT_EQ(j.edtcodigo->Text(), "2");
    // The array counts from 0 and the fields from 1: edtid[1] is id2, and edtid[6], set below, is
    // id7.
    EXPECT_EQ(j.edtid[1]->Text(), "Marca");
    SaveImage(j, "frmid_edicao.png");
    j.edtid[6]->SetText("Cor");
    j.btsalvar->Click();
    EXPECT_EQ(j.pgc->ActivePage(), j.tablista);
    j.Close();
  });
  EXPECT_EQ(Consulta("select id2, id7 from id where codigo=2"), "Marca|Cor\n");

  // A condition none of the stored codes meets makes the list empty for the window while the rows
  // stay in the table.
  modulo->tblid->SetFilter("codigo<0");
  modulo->tblid->SetFiltered(true);
  Tfrmid vazia(nullptr, *modulo);
  Mostra<Tfrmid>(vazia, [&](Tfrmid& j) {
    j.btaltera->Click();
    EXPECT_TRUE(j.novo);
    EXPECT_EQ(j.edtcodigo->Text(), "");
    j.btsalvar->Click();
    j.Close();
  });
  // The query does not go through the dataset's filter: it counts the two rows that were there and
  // the one just added.
  EXPECT_EQ(Consulta("select count(*) from id"), "3\n");
}

TEST_F(Setup, UtilitiesKeysOpenTheirWindowsAndMissingPortsSaySo) {
  Tfrmutil janela(nullptr, *modulo, Portas());
  std::vector<std::string> abertas;
  Mostra<Tfrmutil>(janela, [&](Tfrmutil& j) {
    SaveImage(j, "frmutil.png");
    struct Caso {
      ui::Word tecla;
      const char* janela;
    } casos[] = {{'A', "Tfrmid"}, {'B', "Tfrmcadsit"}, {'C', "Tfrmconfichklst"},
                 {'H', "Tfrmconfigos"}};
    for (const Caso& c : casos) {
      // Registered before the key is sent, so it is ready when the window shows. It notes the
      // class name and closes the window, and the check after SendKey relies on that having
      // happened.
      janelas->Expect([&](ui::TForm& f) {
        abertas.push_back(f.ClassName());
        f.Close();
      });
      j.SendKey(c.tecla);
      EXPECT_EQ(abertas.back(), c.janela);
    }
    // Portas leaves the function behind 'G' empty, so that key brings up the notice, answered
    // here, instead of a window.
    Alerta(true);
    j.SendKey('G');
    EXPECT_EQ(alertas, std::vector<std::string>{kFuncaoIndisponivel});
    j.SendKey(ui::VK_ESCAPE);
  });
  // Four keys, one window each.
  EXPECT_EQ(abertas.size(), 4u);
}

}  // namespace setup_test
}  // namespace
}  // namespace vortaq::shell
