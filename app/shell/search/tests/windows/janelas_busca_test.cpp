// The search windows driven by their keys, headless: type-ahead (locate
// first, filter only when no row starts with the text), choosing, and a
// cancel that leaves the caller's key empty and the dataset as it was; a
// choice kept under the dataset's filter; the customer filter
// window; the product note following the current row; the similar product
// that vanished; pictures of each window under the build's artefacts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <filesystem>

#include "shell/module/dm.h"
#include "shell/search/frmavisocli.h"
#include "shell/search/frmbuscacidades.h"
#include "shell/search/frmbuscacli.h"
#include "shell/search/frmbuscacontatos.h"
#include "shell/search/frmbuscafunc.h"
#include "shell/search/frmbuscaobjeto.h"
#include "shell/search/frmbuscaprod.h"
#include "shell/search/frmbuscaserv.h"
#include "shell/search/frmfiltro.h"
#include "shell/search/frmsimilar.h"
#include "shell/search/janelas_busca.h"
#include "shell/search/padrao_busca.h"
#include "rules/sql/sql_lit.h"
#include "support/foto_produto.h"
#include "support/loja_busca.h"
#include "testing/temp_folder.h"
#include "ui/dialogs/alerts.h"

namespace vortaq::shell {
namespace {
namespace janelas_busca_test {

using namespace vortaq::ui;
using testing::Gerada;
using testing::LojaBusca;

// Drives the search windows over the generated shop that LojaBusca provides, checking the tables
// from inside each window and again after it closes. Scripts are queued before the call that opens
// their window, and a script may queue another for a window opened from its own. Expected rows
// come from the generated data, not from a second query, so a wrong filter cannot confirm itself.
// Tests that delete rows or add pictures put the shop back at their end, because later tests count
// on the same data.
class JanelasBuscaTeste : public LojaBusca {
 protected:
  // The next modal window is handed to script as a T.
  template <class T>
  void Espera(std::function<void(T&)> script) {
    // The script is held by value since it runs only when the window opens, after this call has
    // returned.
    janelas->Expect([script](TForm& f) { script(dynamic_cast<T&>(f)); });
  }

  static std::string Atual(db::TDataSet& d, const char* campo) {
    return d.FieldByName(campo)->AsString();
  }

  // Keeps a picture of the window for people to look at.
  static void Retrato(TForm& janela, const std::string& arquivo) {
    const std::filesystem::path pasta = SHELL_SEARCH_ARTEFACTS;
    std::filesystem::create_directories(pasta);
    const QImage imagem = janela.Widget()->grab().toImage();
    // The grab must be exactly as wide as the client area, which holds when one logical pixel is
    // one picture pixel.
    EXPECT_EQ(imagem.width(), janela.ClientWidth());
    EXPECT_TRUE(imagem.save(QString::fromStdString((pasta / arquivo).string()), "PNG"));
  }
};

TEST_F(JanelasBuscaTeste, CustomerSearchLocatesFirstThenFilters) {
  JanelasBusca busca(*modulo);
  std::string escolhido;
  Espera<Tfrmbuscacli>([&](Tfrmbuscacli& j) {
    auto* t = modulo->tblcli;
    EXPECT_EQ(j.Caption(), "Pesquisa no Cadastro de Clientes");
    EXPECT_EQ(t->IndexName(), "nome");
    EXPECT_FALSE(t->Filtered());
    EXPECT_TRUE(j.grade->Focused());
    j.SendText("maria");
    EXPECT_EQ(j.texto(), "MARIA");
    EXPECT_FALSE(t->Filtered());
    // rfind from position 0 means "starts with": the current row's name must begin with the typed
    // text.
    EXPECT_EQ(Atual(*t, "nome").rfind("MARIA", 0), 0u) << Atual(*t, "nome");
    // No name starts with "MARIA XYZ": the seven columns are searched.
    j.SendText(" xyz");
    EXPECT_TRUE(t->Filtered());
    // Each typed word gets its own star, so "maria xyz" becomes "MARIA* XYZ*".
    EXPECT_EQ(t->Filter(), filtro_busca_clientes("MARIA* XYZ*"));
    EXPECT_TRUE(t->IsEmpty());
    // Four steps back take off the blank and the three letters of " XYZ".
    for (int i = 0; i < 4; ++i) j.SendKey(VK_BACK);
    EXPECT_EQ(j.texto(), "MARIA");
    // "SILVA JOÃO": no name starts with it, both words of one column do.
    j.SendKey(VK_F12);
    EXPECT_EQ(j.texto(), "");
    EXPECT_FALSE(t->Filtered());
    j.SendText("silva joão");
    EXPECT_EQ(j.texto(), "SILVA JOÃO");
    EXPECT_EQ(t->Filter(), filtro_busca_clientes("SILVA* JOÃO*"));
    // The expected codes are worked out from the generated names alone, so the equality below also
    // shows that no row came in through another column only.
    std::set<std::string> esperadas;
    for (const auto& c : Gerada().clientes) {
      if (testing::casa_palavras("SILVA* JOÃO*", c.nome))
        esperadas.insert(std::to_string(c.codigo));
    }
    // Guards the comparison: two empty sets would be equal and prove nothing.
    ASSERT_FALSE(esperadas.empty());
    EXPECT_EQ(Linhas(*t), esperadas);
    // Steps off the row the filter put first, so that the returned key shows the current row is
    // used.
    t->Next();
    escolhido = Atual(*t, "codigo");
    j.SendKey(VK_RETURN);
  });
  EXPECT_EQ(busca.cliente(), escolhido);
  EXPECT_FALSE(escolhido.empty());
}

// The data module's tables are what the order list's look-ups, the
// documents and the e-mail read: a cancelled search must not empty them.
TEST_F(JanelasBuscaTeste, CancellingAWindowLeavesItsDatasetAsItWas) {
  JanelasBusca busca(*modulo);
  // One row per window: its form name, the call that opens it, the table it works on and the field
  // that identifies a row. For cities that field is the name, not a number.
  const struct {
    const char* janela;
    std::function<std::string()> abre;
    components::TVORTAQTable* dados;
    const char* chave;
  } casos[] = {
      {"frmbuscacli", [&] { return busca.cliente(); }, modulo->tblcli, "codigo"},
      {"frmbuscacontatos", [&] { return busca.contato("codigo=7"); }, modulo->tblcontatos,
       "codigo"},
      {"frmbuscaprod", [&] { return busca.produto(); }, modulo->tblprod, "codigo"},
      {"frmbuscafunc", [&] { return busca.funcionario(); }, modulo->tblfunc, "codigo"},
      {"frmbuscaserv", [&] { return busca.servico(); }, modulo->tblservicos, "codigo"},
      {"frmbuscacidades", [&] { return busca.cidade(""); }, modulo->tblcidades, "cidade"},
      {"frmbuscaobjeto", [&] { return busca.objeto(); }, modulo->tblobjetos, "codigo"},
  };
  for (const auto& c : casos) {
    // Esc, or the window closed by its frame after a search that found a row.
    for (const bool esc : {true, false}) {
      SCOPED_TRACE(std::string(c.janela) + (esc ? " Esc" : " closed"));
      c.dados->Open();
      // Starts from the last row, since a window that merely reopened its table would stand on the
      // first and could pass by chance.
      c.dados->Last();
      const std::string antes = Atual(*c.dados, c.chave);
      const int linhas = c.dados->RecordCount();
      // Capturing by reference works here because c.abre() below runs the script within the same
      // pass of the loop.
      janelas->Expect([&](TForm& f) {
        EXPECT_EQ(f.Name(), c.janela);
        // The window must open with rows to choose from, whatever the search does afterwards.
        EXPECT_FALSE(dynamic_cast<TJanelaBusca&>(f).grade->DataSet()->IsEmpty());
        if (esc) Retrato(f, std::string(c.janela) + ".png");
        f.SendText(esc ? "zqx" : "a");
        if (esc) {
          EXPECT_TRUE(c.dados->Filtered());
          f.SendKey(VK_ESCAPE);
        } else {
          f.Close();
        }
      });
      // An empty key is how the caller learns that nothing was chosen. The checks after it compare
      // filter, row count and position with those noted before.
      EXPECT_EQ(c.abre(), "");
      EXPECT_FALSE(c.dados->Filtered());
      EXPECT_EQ(c.dados->Filter(), "");
      EXPECT_EQ(c.dados->RecordCount(), linhas);
      EXPECT_EQ(Atual(*c.dados, c.chave), antes);
    }
  }
}

TEST_F(JanelasBuscaTeste, AChoiceStaysCurrentUnderTheFilterTheDatasetHadBefore) {
  JanelasBusca busca(*modulo);
  auto* t = modulo->tblcli;
  t->Open();
  // A filter of the caller's own, which the window has to set aside for its search and put back
  // afterwards.
  t->SetFilter("codigo<=4000");
  t->SetFiltered(true);
  const int linhas = t->RecordCount();
  std::string escolhido;
  Espera<Tfrmbuscacli>([&](Tfrmbuscacli& j) {
    j.SendText("silva joão");
    EXPECT_EQ(t->Filter(), filtro_busca_clientes("SILVA* JOÃO*"));
    // Not the first row, and one the earlier filter lets through.
    t->Next();
    while (!t->Eof() && t->FieldByName("codigo")->AsInteger() > 4000) t->Next();
    // The loop above passes over codes over 4000, as such a row would be hidden once the old
    // filter returns. Reaching the end would mean there was no usable row.
    EXPECT_FALSE(t->Eof());
    escolhido = Atual(*t, "codigo");
    j.SendKey(VK_RETURN);
  });
  EXPECT_EQ(busca.cliente(), escolhido);
  // The choice has to survive the filter change: the dataset stands on the chosen row, not just
  // the returned key.
  EXPECT_EQ(Atual(*t, "codigo"), escolhido);
  EXPECT_TRUE(t->Filtered());
  EXPECT_EQ(t->Filter(), "codigo<=4000");
  EXPECT_EQ(t->RecordCount(), linhas);

  // Cancelled, the row current before stands again under that filter.
  t->Locate("codigo", db::Variant(17), {});
  Espera<Tfrmbuscacli>([&](Tfrmbuscacli& j) {
    j.SendText("zqx");
    j.SendKey(VK_ESCAPE);
  });
  EXPECT_EQ(busca.cliente(), "");
  // The search moved the dataset and filtered away every row, yet row 17 is current again.
  EXPECT_EQ(Atual(*t, "codigo"), "17");
  EXPECT_EQ(t->Filter(), "codigo<=4000");
  // Leaves the customer table unfiltered again once the checks are done.
  t->SetFiltered(false);
  t->SetFilter("");
}

TEST_F(JanelasBuscaTeste, TheCustomerFilterWindowNarrowsAndClears) {
  // The window is made directly, not through JanelasBusca, so that the test can set its
  // novo_cliente callback.
  Tfrmbuscacli janela(nullptr, *modulo);
  int novos = 0;
  janela.novo_cliente = [&] { ++novos; };
  Espera<Tfrmbuscacli>([&](Tfrmbuscacli& j) {
    // Queued from within the running script: the F10 below opens the filter window, which takes
    // this script and closes before SendKey returns.
    Espera<Tfrmfiltro>([&](Tfrmfiltro& f) {
      EXPECT_EQ(f.Caption(), "Filtragem de Cadastros");
      EXPECT_TRUE(f.edtnome->Focused());
      f.SendText("maria");
      // Enter goes on to the next field and Up goes back, so the typed name stays as it was.
      f.SendKey(VK_RETURN);
      EXPECT_TRUE(f.edtfantasia->Focused());
      f.SendKey(VK_UP);
      EXPECT_TRUE(f.edtnome->Focused());
      // F2 and F6 choose the first item of the customer and supplier groups, the index 0 that the
      // expected conditions use below.
      f.SendKey(VK_F2);
      f.SendKey(VK_F6);
      EXPECT_EQ(f.rgcli->ItemIndex(), 0);
      EXPECT_EQ(f.rgforn->ItemIndex(), 0);
      Retrato(f, "frmfiltro.png");
      f.btaplicar->Click();
    });
    j.SendKey(VK_F10);
    auto* t = modulo->tblcli;
    CondicoesCadastro c;
    // Typed as "maria", but the filter holds it in capitals.
    c.nome = "MARIA";
    c.cliente = 0;
    c.fornecedor = 0;
    EXPECT_EQ(t->Filter(), filtro_cadastro(c));
    EXPECT_TRUE(t->Filtered());
    for (const std::string& codigo : Linhas(*t)) {
      // Generated customers are numbered from 1 in list order, so code 17 is element 16.
      const auto& g = Gerada().clientes.at(std::stoul(codigo) - 1);
      // With the first item chosen in both groups, a row has to be customer and supplier at once,
      // besides having a name that starts with MARIA.
      EXPECT_TRUE(g.cliente && g.fornecedor && g.nome.rfind("MARIA", 0) == 0) << g.nome;
    }
    // "&Limpar" clears it; Esc in the window changes nothing.
    Espera<Tfrmfiltro>([](Tfrmfiltro& f) { f.btlimpar->Click(); });
    // This F10 runs the script that presses the clear button; the next one runs the script that
    // types and then leaves by Esc.
    j.SendKey(VK_F10);
    EXPECT_FALSE(t->Filtered());
    Espera<Tfrmfiltro>([](Tfrmfiltro& f) {
      f.SendText("x");
      f.SendKey(VK_ESCAPE);
    });
    j.SendKey(VK_F10);
    EXPECT_FALSE(t->Filtered());
    // F11 clears a search filter; Ins opens the register.
    j.SendText("zzz");
    // No row fits "zzz" as the start of a name, so the search sets a filter that F11 can then
    // remove.
    EXPECT_TRUE(t->Filtered());
    j.SendKey(VK_F11);
    EXPECT_FALSE(t->Filtered());
    j.SendKey(VK_INSERT);
    EXPECT_EQ(novos, 1);
    // F9 orders by the document.
    j.SendKey(VK_F9);
    EXPECT_EQ(t->IndexName(), "cnpj");
    j.btok->Click();
  });
  janela.ShowModal();
}

TEST_F(JanelasBuscaTeste, ContactSearchNeverLeavesItsCustomer) {
  JanelasBusca busca(*modulo);
  // A name of another customer's contact.
  std::string alheio;
  // The loop goes on after a match, so the last contact of customer 9 is the one used.
  for (const auto& c : Gerada().contatos) {
    if (c.codigo == 9) alheio = c.nome;
  }
  Espera<Tfrmbuscacontatos>([&](Tfrmbuscacontatos& j) {
    auto* t = modulo->tblcontatos;
    // The caller's condition is in force from the opening, before anything is typed.
    EXPECT_EQ(t->Filter(), "codigo=7");
    // Tries a foreign name, a common word and a single accented letter, because a search that
    // replaced the caller's filter would bring in other customers. Finding no rows at all is
    // accepted.
    for (const std::string& texto : {alheio, std::string("SETOR"), std::string("Á")}) {
      j.SendKey(VK_F12);
      j.SendText(texto);
      for (const std::string& codigo : Linhas(*t)) EXPECT_EQ(codigo, "7") << texto;
    }
    // Accented letters are typed here too, as every letter of the code page.
    EXPECT_EQ(j.texto(), "Á");
    j.SendKey(VK_F12);
    j.SendText("ma ri");
    EXPECT_EQ(j.texto(), "MA RI");
    // Clears "MA RI" before choosing, so that Enter acts on the customer's own list and not on
    // what that search left.
    j.SendKey(VK_F12);
    j.SendKey(VK_RETURN);
  });
  // The key handed back is the contact's codigo, which is the customer's code.
  EXPECT_EQ(busca.contato("codigo=7"), "7");
}

TEST_F(JanelasBuscaTeste, ProductSearchShowsTheNoteOfTheCurrentProduct) {
  std::filesystem::create_directories(testing::PastaDados() + "/documentos");
  // The note's file name carries the product code, here 2. Product 3 is used below for the case
  // with an empty note.
  vortaq::testing::WriteSystemFile(testing::PastaDados() + "/documentos/obsprod_2.txt",
                                   "Serve no motor AP 1.6");
  // Removed beforehand so that finding it at the end shows this window wrote it.
  std::filesystem::remove(Tfrmbuscaprod::kLayoutProdutos);
  JanelasBusca busca(*modulo);
  Espera<Tfrmbuscaprod>([&](Tfrmbuscaprod& j) {
    auto* t = modulo->tblprod;
    // The flag is set while the window is open and must be off again after the choice, as checked
    // at the end.
    EXPECT_TRUE(modulo->pesquisa_prod);
    EXPECT_EQ(t->IndexName(), "descricao");
    ASSERT_TRUE(t->Locate("codigo", db::Variant(2), {}));
    // Only the current row was changed, without a key press, so the note must follow the dataset
    // itself.
    EXPECT_EQ(j.aplicacao->Text(), "Serve no motor AP 1.6");
    ASSERT_TRUE(t->Locate("codigo", db::Variant(3), {}));
    EXPECT_EQ(j.aplicacao->Text(), "");
    j.SendText("parafuso sext");
    EXPECT_FALSE(t->Filtered());
    EXPECT_EQ(Atual(*t, "descricao").rfind("PARAFUSO SEXT", 0), 0u);
    j.SendKey(VK_F12);
    j.SendText("bosch d'água");
    // The apostrophe separates words just as a blank does: "bosch d'água" gives BOSCH*, D* and
    // ÁGUA*, and no quote from the text reaches the SQL literal.
    EXPECT_EQ(t->Filter(), "TEXTSEARCH('BOSCH* D* ÁGUA*' in produto)");
    EXPECT_FALSE(t->IsEmpty());
    // F7 orders by reference and searches again.
    j.SendKey(VK_F7);
    EXPECT_EQ(t->IndexName(), "ref");
    EXPECT_EQ(j.rgordem->ItemIndex(), 1);
    j.SendKey(VK_F12);
    j.SendText("R1");
    EXPECT_FALSE(t->Filtered());
    EXPECT_EQ(Atual(*t, "ref").rfind("R1", 0), 0u);
    // F6 goes to the similar grid; Esc there comes back.
    j.SendKey(VK_F6);
    EXPECT_TRUE(j.gradesimilar->Focused());
    // Esc leaves only the similar grid here. Closing the window would make the rest of the script
    // fail.
    j.SendKey(VK_ESCAPE);
    EXPECT_TRUE(j.grade->Focused());
    j.SendText("\"");
    // A double quote is refused, so the text stays at "R1".
    EXPECT_EQ(j.texto(), "R1");
    ASSERT_TRUE(t->Locate("codigo", db::Variant(50), {}));
    j.SendKey(VK_RETURN);
  });
  EXPECT_EQ(busca.produto(), "50");
  EXPECT_FALSE(modulo->pesquisa_prod);
  EXPECT_TRUE(std::filesystem::exists(Tfrmbuscaprod::kLayoutProdutos));
  EXPECT_TRUE(std::filesystem::exists(Tfrmbuscaprod::kLayoutSimilares));
}

TEST_F(JanelasBuscaTeste, TheSimilarWindowGivesNoChoiceForAVanishedProduct) {
  JanelasBusca busca(*modulo);
  modulo->tblprod->Open();
  ASSERT_TRUE(modulo->tblprod->Locate("codigo", db::Variant(100), {}));
  Espera<Tfrmsimilar>([&](Tfrmsimilar& j) {
    // The group holds the product itself as well as its similar one.
    EXPECT_EQ(Linhas(*modulo->tblsimilar), (std::set<std::string>{"100", "101"}));
    Retrato(j, "frmsimilar.png");
    ASSERT_TRUE(modulo->tblsimilar->Locate("codigo", db::Variant(101), {}));
    j.SendKey(VK_RETURN);
  });
  EXPECT_EQ(busca.similar(), "101");
  // Choosing also moves the product table to row 101, so a caller reading tblprod sees the chosen
  // product.
  EXPECT_EQ(Atual(*modulo->tblprod, "codigo"), "101");

  modulo->tblprod->Locate("codigo", db::Variant(150), {});
  Espera<Tfrmsimilar>([&](Tfrmsimilar& j) {
    ASSERT_TRUE(modulo->tblsimilar->Locate("codigo", db::Variant(151), {}));
    // Another workstation deletes it meanwhile.
    modulo->qru->SQL()->SetText("delete from produtos where codigo=151");
    // The row goes from the database while the open window still stands on it, so Enter chooses a
    // product that can no longer be found.
    modulo->qru->ExecSQL();
    j.SendKey(VK_RETURN);
  });
  EXPECT_EQ(busca.similar(), "");
  // The group's filter must come off even when the choice fails.
  EXPECT_FALSE(modulo->tblsimilar->Filtered());
  // The shop is shared by the program's tests.
  const auto& p = Gerada().produtos.at(150);
  // The row is rebuilt from element 150 of the generated list, which is code 151 as the list
  // counts from zero.
  modulo->qru->SQL()->SetText(
      "INSERT INTO produtos (codigo, ref, descricao, marca, produto, similar, venda, qtde) "
      "VALUES (151," +
      SqlLit::text(p.ref) + "," + SqlLit::text(p.descricao) + "," + SqlLit::text(p.marca) + "," +
      SqlLit::text(p.produto) + "," + SqlLit::text(p.similar) + ", 12.5, 3)");
  modulo->qru->ExecSQL();
}

TEST_F(JanelasBuscaTeste, TheSimilarWindowHandsTheShownPictureToTheViewer) {
  JanelasBusca busca(*modulo);
  // Two plain colours, one per product, so that the pictures reaching the viewer show which row
  // was current.
  const QImage verde = FotoDoProduto(*modulo, 101, Qt::green);
  const QImage azul = FotoDoProduto(*modulo, 100, Qt::blue);
  std::vector<QImage> vistas;
  busca.amplia_imagem = [&](const QImage& imagem) {
    // QImage compares formats as well as pixels, so the pictures are brought to one format first.
    vistas.push_back(imagem.convertToFormat(QImage::Format_RGB32));
  };
  Espera<Tfrmsimilar>([&](Tfrmsimilar& j) {
    EXPECT_EQ(j.btampliar->Caption(), "F3 - Ampliar Imagem");
    // F3 in the grid, on the second product of the group.
    ASSERT_TRUE(modulo->tblsimilar->Locate("codigo", db::Variant(101), {}));
    j.SendKey(VK_F3);
    // The button and a double click on the picture, on the first.
    ASSERT_TRUE(modulo->tblsimilar->Locate("codigo", db::Variant(100), {}));
    j.btampliar->Click();
    QWidget* w = j.foto->Widget();
    const QPointF meio(w->width() / 2.0, w->height() / 2.0);
    // The double click is built by hand at the centre of the picture. sendEvent delivers it at
    // once, so the viewer has been called before Esc is sent.
    QMouseEvent duplo(QEvent::MouseButtonDblClick, meio, w->mapToGlobal(meio), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &duplo);
    j.SendKey(VK_ESCAPE);
  });
  EXPECT_EQ(busca.similar(), "");
  // Stops here on a wrong count, as the lines below index three pictures.
  ASSERT_EQ(vistas.size(), 3u);
  EXPECT_EQ(vistas[0], verde);
  EXPECT_EQ(vistas[1], azul);
  EXPECT_EQ(vistas[2], azul);
  // The shop is shared by the program's tests.
  FotoDoProduto(*modulo, 100, QColor());
  FotoDoProduto(*modulo, 101, QColor());
}

TEST_F(JanelasBuscaTeste, DeletingAnObjectAsksFirst) {
  JanelasBusca busca(*modulo);
  modulo->tblobjetos->Open();
  ASSERT_TRUE(modulo->tblobjetos->Locate("codigo", db::Variant(2000), {}));
  std::vector<std::string> perguntas;
  Espera<Tfrmbuscaobjeto>([&](Tfrmbuscaobjeto& j) {
    // Answers no first and yes second, so one object serves to show both that a refusal keeps the
    // row and that a confirmation deletes it.
    for (bool sim : {false, true}) {
      Espera<Tfrmalerta>([&, sim](Tfrmalerta& a) {
        perguntas.push_back(a.alerta1->Caption());
        (sim ? a.btok : a.btcancela)->Click();
      });
      // The question is modal, so Click returns only after it has been answered.
      j.btdeletar->Click();
      if (!sim) {
        EXPECT_EQ(Atual(*modulo->tblobjetos, "codigo"), "2000");
      }
    }
    j.SendKey(VK_ESCAPE);
  });
  busca.objeto();
  // Two identical entries: the question was asked once for each press of the button.
  EXPECT_EQ(perguntas, std::vector<std::string>(2, "O item selecionado será excluído ?!"));
  const auto& o = Gerada().objetos.back();
  // Asks the database through a separate query, so that the proof does not rest on what the grid's
  // table shows.
  modulo->qru->SQL()->SetText("SELECT codigo FROM objeto WHERE codigo=2000");
  modulo->qru->Open();
  EXPECT_TRUE(modulo->qru->IsEmpty());
  // The same query object runs the INSERT below, so its result is closed first.
  modulo->qru->Close();
  modulo->qru->SQL()->SetText(
      "INSERT INTO objeto (codigo, tipo, id1, id2, id3, id4, id5, cliente) VALUES (2000, 1," +
      SqlLit::text(o.id[0]) + "," + SqlLit::text(o.id[1]) + "," + SqlLit::text(o.id[2]) + "," +
      SqlLit::text(o.id[3]) + "," + SqlLit::text(o.id[4]) + ", 1)");
  modulo->qru->ExecSQL();
}

TEST_F(JanelasBuscaTeste, EmployeeServiceCityAndObjectSearches) {
  JanelasBusca busca(*modulo);
  Espera<Tfrmbuscafunc>([&](Tfrmbuscafunc& j) {
    j.SendText("jo si");
    // Blanks become wildcards: "jo si" finds names with JO and, anywhere after it, SI.
    EXPECT_EQ(modulo->tblfunc->Filter(), "nome like '%JO%SI%'");
    // Five steps back empty "JO SI", and the empty text takes the filter off.
    for (int i = 0; i < 5; ++i) j.SendKey(VK_BACK);
    EXPECT_FALSE(modulo->tblfunc->Filtered());
    j.SendText("{100%");
    // The brace is refused while digits and the percent sign are kept, so "{100%" arrives as
    // "100%".
    EXPECT_EQ(j.texto(), "100%");
    EXPECT_EQ(Linhas(*modulo->tblfunc), std::set<std::string>{"150"});
    j.SendKey(VK_RETURN);
  });
  EXPECT_EQ(busca.funcionario(), "150");

  Espera<Tfrmbuscaserv>([&](Tfrmbuscaserv& j) {
    auto* t = modulo->tblservicos;
    EXPECT_EQ(t->IndexName(), "descricao");
    j.SendText("troca de f");
    EXPECT_FALSE(t->Filtered());
    j.SendKey(VK_F12);
    j.SendText("bosch centro");
    // No description starts with these two words, so the search falls back to the filter.
    EXPECT_EQ(t->Filter(), filtro_busca_servicos("BOSCH* CENTRO*"));
    j.SendKey(VK_F9);
    EXPECT_EQ(t->IndexName(), "grupo");
    j.SendKey(VK_F12);
    EXPECT_FALSE(t->Filtered());
    ASSERT_TRUE(t->Locate("codigo", db::Variant(12), {}));
    j.SendKey(VK_RETURN);
  });
  EXPECT_EQ(busca.servico(), "12");

  Espera<Tfrmbuscacidades>([&](Tfrmbuscacidades& j) {
    auto* t = modulo->tblcidades;
    // The window opens on the caller's condition, which lets one city through.
    EXPECT_EQ(Linhas(*t, "cidade"), std::set<std::string>{"SANTA RITA"});
    // Located within the caller's filter, "S" stays; "SÃO" is searched.
    j.SendText("são 1");
    // The digit is refused and the blank before it kept. "S" still fits SANTA RITA, but "SÃO" fits
    // nothing under the caller's filter, which is then replaced.
    EXPECT_EQ(j.texto(), "SÃO ");
    EXPECT_EQ(t->Filter(), "textsearch('SÃO' in cidade)");
    EXPECT_EQ(Atual(*t, "cidade").rfind("SÃO ", 0), 0u);
    j.SendKey(VK_BACK);
    j.SendKey(VK_BACK);
    j.SendKey(VK_BACK);
    j.SendKey(VK_BACK);
    j.SendText("paulo");
    // No city starts with PAULO, so the word is looked for inside the names, and SÃO PAULO is
    // found although the caller asked for another city.
    EXPECT_EQ(t->Filter(), "textsearch('PAULO' in cidade)");
    EXPECT_EQ(Linhas(*t, "cidade"), std::set<std::string>{"SÃO PAULO"});
    j.SendKey(VK_RETURN);
  });
  EXPECT_EQ(busca.cidade("cidade='SANTA RITA'"), "SÃO PAULO");

  // The object window keeps the filter its table already has, unlike the customer window, which
  // starts with none.
  modulo->tblobjetos->SetFilter("cliente=2");
  modulo->tblobjetos->SetFiltered(true);
  modulo->tblobjetos->Open();
  Espera<Tfrmbuscaobjeto>([&](Tfrmbuscaobjeto& j) {
    auto* t = modulo->tblobjetos;
    EXPECT_EQ(t->Filter(), "cliente=2");
    j.SendText("abc1001");
    EXPECT_EQ(j.texto(), "ABC1001");
    EXPECT_TRUE(j.grade->Focused());
    EXPECT_EQ(t->Filter(), filtro_busca_objetos("ABC1001*"));
    EXPECT_EQ(Linhas(*t), std::set<std::string>{"1"});
    // The list of orders follows the current object.
    EXPECT_EQ(Linhas(*modulo->tblosobjeto, "numero"), std::set<std::string>{"1"});
    Retrato(j, "frmbuscaobjeto_ordens.png");
    for (int i = 0; i < 7; ++i) j.SendKey(VK_BACK);
    // An emptied text keeps the last filter, the one of "A".
    EXPECT_EQ(t->Filter(), filtro_busca_objetos("A*"));
    ASSERT_TRUE(t->Locate("codigo", db::Variant(1), {}));
    // A double click on the grid chooses the row as Enter does.
    j.grade->DblClick();
  });
  EXPECT_EQ(busca.objeto(), "1");
}

TEST_F(JanelasBuscaTeste, TheAlertWindowShowsTheCustomersNote) {
  std::filesystem::create_directories(testing::PastaDados() + "/documentos");
  vortaq::testing::WriteSystemFile(testing::PastaDados() + "/documentos/obscli_3.txt",
                                   "Só atende com hora marcada.");
  modulo->tblcli->Open();
  // One customer with a note and one without, where the memo has to be empty.
  for (const auto& [codigo, nota] :
       {std::pair<int, std::string>{3, "Só atende com hora marcada."}, {4, ""}}) {
    ASSERT_TRUE(modulo->tblcli->Locate("codigo", db::Variant(codigo), {}));
    // The names are captured anew because a lambda cannot capture structured bindings directly in
    // C++17.
    Espera<Tfrmavisocli>([&, codigo = codigo, nota = nota](Tfrmavisocli& j) {
      EXPECT_EQ(j.lbltitulo->Caption(), "A T E N Ç Ã O");
      EXPECT_EQ(j.dbcodigo->Text(), std::to_string(codigo));
      EXPECT_EQ(j.memo->Text(), nota);
      if (codigo == 3) Retrato(j, "frmavisocli.png");
      j.SendKey(VK_ESCAPE);
    });
    JanelaAlertaClienteQt(*modulo).mostra();
  }
}

}  // namespace janelas_busca_test
}  // namespace
}  // namespace vortaq::shell
