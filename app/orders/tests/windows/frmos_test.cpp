// The order window driven by the keyboard, headless, over the demo shop;
// its picture over a demo order is kept under the build's artefacts folder
// for people to look at.
#include "orders/windows/frmos.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QKeySequence>
#include <algorithm>
#include <map>
#include <QTabWidget>
#include <QWidget>
#include <filesystem>

#include "orders/windows/abre_os.h"
#include "orders/windows/paginas_os.h"
#include "shell/peer/ambiente.h"
#include "shell/peer/servico_arquivos.h"
#include "support/oficina_os.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::orders::testing {
namespace {
namespace frmos_test {

using namespace vortaq::ui;

class JanelaOsTeste : public OrdemTeste {
 protected:
  // Shows the window (novo as given) and runs the script on it.
  void Mostra(bool novo, int numero, const std::function<void(Tfrmos&)>& script) {
    shell::Tdm& dm = Modulo(numero);
    ScriptedModalRunner janelas;
    janelas.Expect([&](TForm& f) { script(dynamic_cast<Tfrmos&>(f)); });
    {
      Tfrmos janela(nullptr, dm, portas.portas(), principal);
      janela.controle().novo = novo;
      janela.ShowModal();
    }
    EXPECT_TRUE(janelas.Failures.empty()) << janelas.Failures.front();
    EXPECT_EQ(janelas.Pending(), 0);
  }

  static void Salva(Tfrmos& j, const std::string& nome) {
    const std::filesystem::path pasta = ORDERS_ARTEFACTS;
    std::filesystem::create_directories(pasta);
    const QImage imagem = j.Widget()->grab().toImage();
    EXPECT_EQ(imagem.width(), j.ClientWidth());
    EXPECT_TRUE(imagem.save(QString::fromStdString((pasta / nome).string()), "PNG"));
  }
};

TEST_F(JanelaOsTeste, ANewOrderIsTypedChangedAndSavedByKeys) {
  Mostra(true, 0, [&](Tfrmos& j) {
    EXPECT_EQ(j.Caption(), "Ordem de Serviço");
    EXPECT_EQ(j.ActiveControl(), j.edtdata);
    EXPECT_EQ(j.edtdata->Text(), "02/05/2024");
    EXPECT_EQ(j.lblid[0]->Caption(), "Placa");
    // Enter from the date goes to the first identifier (an object type is chosen).
    j.SendKey(VK_RETURN);
    ASSERT_EQ(j.ActiveControl(), j.edtid[0]);
    j.SendText("abc1d23");
    j.SendKey(VK_RETURN);
    EXPECT_EQ(j.ActiveControl(), j.edtid[1]);
    j.SendText("gol \"g5\"");
    // The page cannot be changed by the user while the order is new.
    dynamic_cast<QTabWidget*>(j.pgcos->Widget())->setCurrentIndex(2);
    EXPECT_EQ(j.pgcos->ActivePageIndex(), 0);

    j.edtfunc->SetFocus();
    j.SendText("9x9");
    EXPECT_EQ(j.edtfunc->Text(), "99");
    j.SendKey(VK_RETURN);
    EXPECT_EQ(j.edtfunc->Text(), "");
    EXPECT_EQ(j.ActiveControl(), j.edtfunc);
    j.SendText("3");
    j.SendKey(VK_RETURN);
    EXPECT_EQ(j.edtnomefunc->Text(), "RAIMUNDO NONATO");
    EXPECT_EQ(j.ActiveControl(), j.cbsit);

    // A change of type: the captions follow it.
    j.cbtipoos->SetFocus();
    j.SendText("x");
    EXPECT_EQ(j.cbtipoos->ItemIndex(), 0);
    j.SendKey(VK_DOWN);
    ASSERT_EQ(j.cbtipoos->ItemIndex(), 1);
    j.edtidcl[0]->SetFocus();
    j.SendText("12000");
    j.edtobs->SetFocus();
    j.SendText("revisar freios");
    j.SendKey('S', {ssAlt});
    EXPECT_EQ(j.edtnumero->Text(), "41");
    EXPECT_EQ(j.pgcos->ActivePageIndex(), 1);
    EXPECT_EQ(j.pgcos->ActivePage()->Caption(), "&2 - Execução");
    j.btvolta->Click();
  });
  EXPECT_EQ(portas.registro, (std::vector<std::string>{
                                 "bipe", "mensagem0:O cadastro solicitado não foi encontrado !",
                                 "aviso:Calculando OS.../Aguarde...", "aviso fechado"}));
  EXPECT_EQ(Consulta("select id1,id2,funcion,tipoos,id1cl,obs from os where numero=41"),
            "ABC1D23|GOL G5|3|2|12000|REVISAR FREIOS\n");
  EXPECT_EQ(Consulta("select count(*) from os7 where numero=41"), "4\n");
}

// Each page of the order is reached by an Alt shortcut of its own: two
// pages sharing one would leave the second to a second press.
TEST_F(JanelaOsTeste, EachPageHasAShortcutOfItsOwn) {
  Mostra(false, 1, [&](Tfrmos& j) {
    const auto* abas = dynamic_cast<QTabWidget*>(j.pgcos->Widget());
    ASSERT_NE(abas, nullptr);
    EXPECT_EQ(abas->count(), 6);
    std::map<int, QString> atalhos;
    for (int i = 0; i < abas->count(); ++i) {
      const QString texto = abas->tabText(i);
      const QKeySequence atalho = QKeySequence::mnemonic(texto);
      ASSERT_FALSE(atalho.isEmpty()) << texto.toStdString();
      const auto [onde, novo] = atalhos.emplace(atalho[0].toCombined(), texto);
      EXPECT_TRUE(novo) << texto.toStdString() << " shares " << atalho.toString().toStdString()
                        << " with " << onde->second.toStdString();
    }
    Salva(j, "frmos_paginas.png");
    j.btvolta->Click();
  });
}

TEST_F(JanelaOsTeste, TheContactsTelephoneKeepsEveryCharacterTyped) {
  Mostra(false, 1, [&](Tfrmos& j) {
    j.edtfonecontato->SetFocus();
    j.edtfonecontato->SetText("");
    const std::string email = j.edtemailcontato->Text();
    j.SendText("(48) 3333-4444");  // "(" is not Down
    EXPECT_EQ(j.edtfonecontato->Text(), "(48) 3333-4444");
    EXPECT_EQ(j.ActiveControl(), j.edtfonecontato);
    EXPECT_EQ(j.edtemailcontato->Text(), email);
    j.SendKey(VK_DOWN);
    EXPECT_EQ(j.ActiveControl(), j.edtemailcontato);
    // The edit is left unsaved: Esc asks, and the clerk leaves.
    portas.respostas = {true};
    j.SendKey(VK_ESCAPE);
    EXPECT_EQ(j.ModalResult(), mrCancel);
  });
}

TEST_F(JanelaOsTeste, EscapeFromAFieldClosesAndRecalculates) {
  Mostra(false, 1, [&](Tfrmos& j) {
    EXPECT_EQ(j.edtnumero->Text(), "1");
    j.edtobs->SetFocus();
    j.SendKey(VK_ESCAPE);
    EXPECT_EQ(j.ModalResult(), mrCancel);
  });
  EXPECT_EQ(portas.registro,
            (std::vector<std::string>{"aviso:Calculando OS.../Aguarde...", "aviso fechado"}));
}

// Esc over a header typed and not saved asks first: no keeps the window
// and the text, yes leaves without writing. After a save Esc asks nothing.
TEST_F(JanelaOsTeste, EscapeAsksBeforeThrowingAwayUnsavedEdits) {
  const std::string pergunta =
      "mensagem1:As alterações desta OS não foram salvas. Sair sem salvar ?";
  const std::string antes = Consulta("select obs,id2 from os where numero=1");
  portas.respostas = {false, true};
  Mostra(false, 1, [&](Tfrmos& j) {
    j.edtobs->SetFocus();
    j.SendText("x");
    j.SendKey(VK_ESCAPE);
    EXPECT_EQ(j.ModalResult(), mrNone);
    EXPECT_EQ(portas.registro.back(), pergunta);
    EXPECT_EQ(j.edtobs->Text().back(), 'X');
    // "ESC - Voltar" asks alike.
    j.btvolta->Click();
    EXPECT_EQ(j.ModalResult(), mrCancel);
  });
  EXPECT_EQ(Consulta("select obs,id2 from os where numero=1"), antes);
  EXPECT_EQ(std::count(portas.registro.begin(), portas.registro.end(), pergunta), 2);

  // Saved, then Esc: nothing to ask.
  portas.registro.clear();
  Mostra(false, 1, [&](Tfrmos& j) {
    j.edtid[1]->SetFocus();
    j.SendText("z");
    j.btsalva->Click();
    j.btvolta->Click();
    EXPECT_EQ(j.ModalResult(), mrCancel);
  });
  EXPECT_EQ(std::count(portas.registro.begin(), portas.registro.end(), pergunta), 0);
}

struct PastaLocal final : shell::AmbienteArquivos {
  std::string pasta;
  bool sessao_remota() const override { return false; }
  std::string hostserver() const override { return "127.0.0.1"; }
  std::string dados() const override { return pasta; }
  std::string pasta_dbdados() const override { return pasta; }
  std::string pasta_dados_padrao() const override { return pasta; }
  std::string pasta_trabalho() const override { return pasta; }
};

// What the main window's "INS - Novo" does: the window opens on a new
// order, which is saved, and the order list is left on it.
TEST_F(JanelaOsTeste, TheMainWindowOpensANewOrderThatIsSavedIntoTheList) {
  PastaLocal ambiente;
  ambiente.pasta = loja->DataFolder();
  std::filesystem::create_directories(loja->DataFolder() + "/os");
  shell::ServicoArquivos arquivos(ambiente);
  shell::Tdm& dm = Modulo();
  ScriptedModalRunner janelas;
  janelas.Expect([&](TForm& f) {
    auto& j = dynamic_cast<Tfrmos&>(f);
    j.edtid[0]->SetFocus();
    j.SendText("xyz9a87");
    j.edtfunc->SetFocus();
    j.SendText("5");
    j.SendKey(VK_RETURN);
    j.edtobs_complementar->SetFocus();
    j.SendText("Trazer a chave reserva.");
    j.SendKey('S', {ssAlt});
    j.btvolta->Click();
  });
  abre_os(dm, arquivos, portas, portas, principal, true);
  EXPECT_TRUE(janelas.Failures.empty()) << janelas.Failures.front();
  EXPECT_EQ(dm.qros->FieldByName("numero")->AsInteger(), 41);
  EXPECT_EQ(dm.qros->FieldByName("id1")->AsString(), "XYZ9A87");
  std::string nota;
  arquivos.le_texto_servidor(arquivos.pasta_dados() + "\\os", "os_obs_41.txt", nota);
  EXPECT_EQ(nota, "Trazer a chave reserva.\n");
}

// The advance's form, typed on the payments page of the window the main
// window opens, is chosen in the payment forms' search.
TEST_F(JanelaOsTeste, TheAdvancesFormIsChosenInTheFormsSearch) {
  PastaLocal ambiente;
  ambiente.pasta = loja->DataFolder();
  std::filesystem::create_directories(loja->DataFolder() + "/os");
  shell::ServicoArquivos arquivos(ambiente);
  shell::Tdm& dm = Modulo(2);
  ScriptedModalRunner janelas;
  janelas.Expect([&](TForm& f) {
    auto& j = dynamic_cast<Tfrmos&>(f);
    PaginaPagamentos& p = j.paginas().pagamentos;
    dynamic_cast<QTabWidget*>(j.pgcos->Widget())->setCurrentIndex(j.tabpagamentos->PageIndex());
    j.SendKey(VK_INSERT);
    p.edtforma->SetFocus();
    j.SendText("x");  // the search (below)
    EXPECT_EQ(p.edtforma->Text(), "PIX");
    j.btvolta->Click();
  });
  janelas.Expect([&](TForm& f) { f.SendText("p"); });
  abre_os(dm, arquivos, portas, portas, principal, false);
  EXPECT_TRUE(janelas.Failures.empty()) << janelas.Failures.front();
  EXPECT_EQ(janelas.Pending(), 0);
}

// The six grids' column widths outlive the window, each in its own file
// of the working folder.
TEST_F(JanelaOsTeste, TheSixGridLayoutsAreSavedOnCloseAndLoadedAtCreation) {
  struct Grade {
    const char* arquivo;
    TDBGrid* (*de)(Tfrmos&);
  };
  const Grade grades[] = {
      {"gridmo.cnf", [](Tfrmos& j) { return j.gridmo; }},
      {"gridpc.cnf", [](Tfrmos& j) { return j.gridpc; }},
      {"griddesp.cnf", [](Tfrmos& j) { return j.griddesp; }},
      {"gridhistorico.cnf", [](Tfrmos& j) { return j.gridhistorico; }},
      {"gridchklst.cnf", [](Tfrmos& j) { return j.paginas().checklist.gradechk; }},
      {"gridpgto.cnf", [](Tfrmos& j) { return j.paginas().pagamentos.gradepgto; }},
  };
  for (const Grade& g : grades) ASSERT_FALSE(std::filesystem::exists(g.arquivo)) << g.arquivo;
  Mostra(false, 1, [&](Tfrmos& j) {
    int largura = 101;
    for (const Grade& g : grades) g.de(j)->SetColumnWidth(1, largura++);
    j.btvolta->Click();
  });
  for (const Grade& g : grades) EXPECT_TRUE(std::filesystem::exists(g.arquivo)) << g.arquivo;
  Mostra(false, 1, [&](Tfrmos& j) {
    int largura = 101;
    for (const Grade& g : grades) EXPECT_EQ(g.de(j)->Columns(1).Width, largura++) << g.arquivo;
    j.btvolta->Click();
  });
}

TEST_F(JanelaOsTeste, APictureOfTheWindowOverADemoOrderIsKept) {
  portas.notas["C:\\dados\\os|os_obs_2.txt"] = "Cliente pede orçamento antes de trocar peças.\n";
  Mostra(false, 2, [&](Tfrmos& j) {
    j.edtobs->SetFocus();
    Salva(j, "frmos.png");
    j.pgcos->SetActivePageIndex(1);
    Salva(j, "frmos_execucao.png");
    j.btvolta->Click();
  });
}

}  // namespace frmos_test
}  // namespace
}  // namespace vortaq::orders::testing
