// The demo shop, made fresh by the schema tool, searched as a clerk types:
// "jose" finds JOSÉ, words typed without accents or with them find the
// same rows, "Ó" can be typed into every search, and the customers are
// listed in the order of ICU's pt_BR collation.
#include <gtest/gtest.h>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <QImage>
#include <QPixmap>
#include <filesystem>
#include <memory>

#include "components/engine/engine_unit.h"
#include "shell/module/dm.h"
#include "shell/search/frmbuscacli.h"
#include "shell/search/frmbuscaprod.h"
#include "shell/search/frmbuscaserv.h"
#include "shell/search/janelas_busca.h"
#include "shop/demo/demo_shop.h"
#include "shop/schema/create_shop.h"
#include "shop/schema/shop_database.h"
#include "support/loja_busca.h"
#include "testing/temp_folder.h"
#include "ui/forms/application.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::shell {
namespace {
namespace acentos_demo_test {

using namespace vortaq::ui;

// Gives each test a newly created small demo shop in its own temporary folder, then drives the
// real search windows against it. A test first queues a script with Espera and then makes the
// JanelasBusca call that opens the window, and the script runs while that window is modal. Inside
// it the typed text acts on the data module's tables, which the script reads back through modulo.
// TearDown fails the test if a script failed, was never used, or an error message was raised on
// the way.
class AcentosDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::GaranteAplicacao();
    components::InitializeComponentsUnit();
    ASSERT_TRUE(pasta.ok());
    {
      // The inner block ends the ShopDatabase before the local tables are made and the data module
      // starts on the same folder.
      shop::CreateShopDatabase(pasta.System("dados"));
      shop::ShopDatabase loja(pasta.System("dados"));
      shop::FillDemoShop(loja, {shop::DemoSize::Small, 1});
    }
    shop::CreateLocalTables(pasta.System(), pasta.System("dados"));
    // The working directory belongs to the whole process, so the old one is kept for TearDown to
    // put back.
    antes = std::filesystem::current_path();
    std::filesystem::current_path(pasta.System());
    // Messages are collected instead of shown, since a real message box would wait for a person.
    // TearDown reports the first one.
    Application().ErrorBox = [this](const std::string& m) { erros.push_back(m); };
    janelas = std::make_unique<ScriptedModalRunner>();
    // The handler rethrows, so an exception given to the module surfaces in the test instead of
    // being swallowed.
    modulo =
        std::make_unique<Tdm>(nullptr, [](std::exception_ptr e) { std::rethrow_exception(e); });
  }

  // The data module goes first, while the error collector and the window runner still stand, so
  // that a message raised as it closes is still counted.
  void TearDown() override {
    modulo.reset();
    // The text after << is evaluated only when the check fails, so front() is never called on an
    // empty list. The same holds for erros below.
    EXPECT_TRUE(janelas->Failures.empty()) << janelas->Failures.front();
    EXPECT_EQ(janelas->Pending(), 0);
    janelas.reset();
    Application().ErrorBox = nullptr;
    EXPECT_TRUE(erros.empty()) << erros.front();
    std::filesystem::current_path(antes);
    components::FinalizeComponentsUnit();
  }

  template <class T>
  void Espera(std::function<void(T&)> script) {
    // The script is copied because it runs after Espera has returned. The cast is to a reference,
    // so a window of another type throws std::bad_cast rather than passing unnoticed.
    janelas->Expect([script](TForm& f) { script(dynamic_cast<T&>(f)); });
  }

  // Walks the whole dataset under its present filter and index and leaves it at the end, so a
  // caller that needs a row must move again.
  static std::vector<std::string> Coluna(db::TDataSet& d, const char* campo) {
    std::vector<std::string> valores;
    for (d.First(); !d.Eof(); d.Next()) valores.push_back(d.FieldByName(campo)->AsString());
    return valores;
  }

  // The rows of t for each text typed afresh into the window.
  static std::vector<std::vector<std::string>> Achados(TJanelaBusca& j, db::TDataSet& t,
                                                       std::initializer_list<const char*> textos,
                                                       const char* campo) {
    std::vector<std::vector<std::string>> achados;
    for (const char* texto : textos) {
      // F12 empties the text first; otherwise the second word would be appended to the first. The
      // last text and its filter stay in force on return.
      j.SendKey(VK_F12);
      j.SendText(texto);
      achados.push_back(Coluna(t, campo));
    }
    return achados;
  }

  static void Retrato(TForm& janela, const std::string& arquivo) {
    const std::filesystem::path destino = SHELL_SEARCH_ARTEFACTS;
    std::filesystem::create_directories(destino);
    const QImage imagem = janela.Widget()->grab().toImage();
    EXPECT_TRUE(imagem.save(QString::fromStdString((destino / arquivo).string()), "PNG"));
  }

  vortaq::testing::TempFolder pasta;
  std::filesystem::path antes;
  std::unique_ptr<ScriptedModalRunner> janelas;
  std::unique_ptr<Tdm> modulo;
  std::vector<std::string> erros;
};

TEST_F(AcentosDemo, AClerkFindsJoseTypingItWithoutTheAccent) {
  JanelasBusca busca(*modulo);
  std::string escolhido;
  Espera<Tfrmbuscacli>([&](Tfrmbuscacli& j) {
    auto* t = modulo->tblcli;
    j.SendText("jose");
    EXPECT_EQ(j.texto(), "JOSE");
    // Located on the name, no filter needed.
    EXPECT_FALSE(t->Filtered());
    const std::string nome = t->FieldByName("nome")->AsString();
    // rfind from position 0 tests for a prefix. The comparison is by bytes, so the row must really
    // hold the É that was not typed.
    EXPECT_EQ(nome.rfind("JOSÉ", 0), 0u) << nome;
    Retrato(j, "frmbuscacli_jose.png");
    // Read before Enter, to be compared with the key that cliente() returns once the window has
    // closed.
    escolhido = t->FieldByName("codigo")->AsString();
    j.SendKey(VK_RETURN);
  });
  EXPECT_EQ(busca.cliente(), escolhido);
  EXPECT_FALSE(escolhido.empty());
}

TEST_F(AcentosDemo, WordsFindTheSameRowsWithAndWithoutAccents) {
  JanelasBusca busca(*modulo);
  Espera<Tfrmbuscacli>([&](Tfrmbuscacli& j) {
    auto* t = modulo->tblcli;
    // No name starts with "AVILA": the full-text search finds the D'ÁVILAs.
    const auto achados = Achados(j, *t, {"avila", "ávila"}, "codigo");
    EXPECT_TRUE(t->Filtered());
    // Achados leaves its last text, "ávila", in the window, shown here in capitals.
    EXPECT_EQ(j.texto(), "ÁVILA");
    EXPECT_FALSE(achados[0].empty());
    // The codes are compared in order, so both spellings must give the same rows in the same
    // sequence. The check before it keeps two empty results from passing.
    EXPECT_EQ(achados[0], achados[1]);
    for (t->First(); !t->Eof(); t->Next())
      EXPECT_NE(t->FieldByName("nome")->AsString().find("D'ÁVILA"), std::string::npos);
    j.SendKey(VK_ESCAPE);
  });
  busca.cliente();

  Espera<Tfrmbuscaserv>([&](Tfrmbuscaserv& j) {
    auto* t = modulo->tblservicos;
    const auto achados = Achados(j, *t, {"óleo", "oleo"}, "descricao");
    EXPECT_EQ(achados[0], achados[1]);
    EXPECT_EQ(achados[0], std::vector<std::string>{"TROCA DE ÓLEO E FILTRO"});
    j.SendKey(VK_F12);
    j.SendText("ó");
    EXPECT_EQ(j.texto(), "Ó");  // the service search takes every letter
    Retrato(j, "frmbuscaserv_oleo.png");
    j.SendKey(VK_ESCAPE);
  });
  busca.servico();

  Espera<Tfrmbuscaprod>([&](Tfrmbuscaprod& j) {
    auto* t = modulo->tblprod;
    const auto achados = Achados(j, *t, {"agua", "água"}, "codigo");
    EXPECT_TRUE(t->Filtered());
    EXPECT_FALSE(achados[0].empty());
    EXPECT_EQ(achados[0], achados[1]);
    for (t->First(); !t->Eof(); t->Next())
      EXPECT_NE(t->FieldByName("descricao")->AsString().find("D'ÁGUA"), std::string::npos);
    j.SendKey(VK_ESCAPE);
  });
  busca.produto();
}

TEST_F(AcentosDemo, CustomersAreListedInTheOrderOfPortuguese) {
  auto* t = modulo->tblcli;
  t->SetIndexName("nome");
  t->Open();
  const std::vector<std::string> nomes = Coluna(*t, "nome");
  t->Close();
  // With one row or none the loop below would compare nothing and pass.
  ASSERT_GT(nomes.size(), 10u);
  // The name index ignores case and accents: ICU's primary strength.
  UErrorCode estado = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> pt(icu::Collator::createInstance(icu::Locale("pt", "BR"), estado));
  ASSERT_TRUE(U_SUCCESS(estado));
  pt->setStrength(icu::Collator::PRIMARY);
  for (std::size_t i = 1; i < nomes.size(); ++i) {
    UErrorCode s = U_ZERO_ERROR;
    // Comparing neighbours is enough to prove the whole order. Equal is allowed, because names
    // differing only in case or accents tie at this strength.
    EXPECT_NE(pt->compareUTF8(nomes[i - 1], nomes[i], s), UCOL_GREATER)
        << nomes[i - 1] << " before " << nomes[i];
  }
}

}  // namespace acentos_demo_test
}  // namespace
}  // namespace vortaq::shell
