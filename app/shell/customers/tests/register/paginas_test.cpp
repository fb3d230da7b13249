// The register's contacts and pictures over a demo customer: contacts
// saved with a name or a telephone and refused with neither, changed, and
// deleted only with access 100; a picture loaded in the capture window
// stored under its own name with its row and description, viewed, exported
// under the chosen name, and its row deleted while the file stays.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <string>
#include <vector>

#include "components/tables/vortaq_table.h"
#include "shell/customers/exporta_imagem.h"
#include "shell/images/frmcaptura.h"
#include "shell/images/frmedtfoto.h"
#include "shell/images/frmimagem.h"
#include "support/cadastro.h"
#include "testing/temp_folder.h"
#include "ui/forms/keys.h"

namespace vortaq::shell {
namespace {
namespace paginas_test {

namespace fs = std::filesystem;
using testing::CadastroTeste;

class Paginas : public CadastroTeste {
 protected:
  void SetUp() override {
    CadastroTeste::SetUp();
    Loja("delete from cliente1; delete from cliente2;");
    Inicia();
    modulo->tblcli->Open();
    ASSERT_TRUE(modulo->tblcli->Locate("codigo", db::Variant(3), {}));
  }
};

TEST_F(Paginas, ContactsAreSavedChangedAndDeletedWithAccess) {
  const struct {
    std::string nome, fone;
    bool grava;
  } casos[] = {{"JOAO", "", true}, {"", "(51) 3333-4444", true}, {"", "", false}};
  autoriza = false;
  Mostra(false, [&](Tfrmcadcli& j) {
    for (const auto& c : casos) {
      SCOPED_TRACE(c.nome + c.fone);
      j.dbgridcli->SetFocus();
      j.SendKey(ui::VK_INSERT);
      ASSERT_EQ(j.pgc->ActivePage(), j.tabedicao);
      EXPECT_TRUE(j.novocontato);
      EXPECT_EQ(j.ActiveControl(), j.edtnomecontato);
      j.SendText(c.nome);
      j.SendKey(ui::VK_RETURN);
      j.SendText("gerente");
      j.SendKey(ui::VK_RETURN);
      j.SendText(c.fone);  // "(" is typed, not taken for Down
      j.SendKey(ui::VK_RETURN);
      j.SendText("Joao@Example.com");
      j.SendKey(ui::VK_RETURN);  // Enter in the e-mail saves
      EXPECT_EQ(j.pgc->ActivePage(), c.grava ? j.tabcontatos : j.tabedicao);
      if (!c.grava) j.btcancelacontato->Click();
    }
    // The second contact changed.
    ASSERT_EQ(modulo->tblcli1->RecordCount(), 2);
    ASSERT_TRUE(modulo->tblcli1->Locate("telefone", db::Variant(std::string("(51) 3333-4444")), {}));
    j.dbgridcli->SetFocus();
    j.SendKey(ui::VK_RETURN);
    EXPECT_FALSE(j.novocontato);
    EXPECT_EQ(j.edtfonecontato->Text(), "(51) 3333-4444");
    j.edtnomecontato->SetText("MARIA");
    j.Btsalvacontato->Click();
    // Delete: refused without access, then asked and done.
    j.dbgridcli->SetFocus();
    j.SendKey(ui::VK_DELETE);
    EXPECT_EQ(modulo->tblcli1->RecordCount(), 2);
    autoriza = true;
    ASSERT_TRUE(modulo->tblcli1->Locate("nome", db::Variant(std::string("JOAO")), {}));
    j.btapagacontato->Click();
    EXPECT_EQ(modulo->tblcli1->RecordCount(), 1);
    j.btcancela->Click();
  }, {false, false, true});
  EXPECT_EQ(alertas, (std::vector<std::string>{"Falta dados para salvar o registro !!",
                                               "Usuário não autorizado a realizar a operação !!",
                                               "O cadastro selecionado será excluído ?!"}));
  EXPECT_EQ(acessos, (std::vector<int>{100, 100}));
  Para();
  EXPECT_EQ(Consulta("select codigo, nome, descricao, telefone, email from cliente1;"),
            "3|MARIA|GERENTE|(51) 3333-4444|joao@example.com\n");
}

TEST_F(Paginas, APictureIsStoredViewedExportedAndItsRowDeleted) {
  QImage origem(64, 48, QImage::Format_RGB32);
  origem.fill(Qt::darkGreen);
  ASSERT_TRUE(origem.save(QString::fromStdString(Work() + "/Origem.PNG"), "PNG"));
  const std::string nome = "cli20260314092653589.jpg";
  std::vector<std::string> vistos;
  Mostra(false, [&](Tfrmcadcli& j) {
    j.MostraPagina(j.tabimagens);
    EXPECT_EQ(j.ActiveControl(), j.dbgridimagens);
    // Nothing to show or delete yet.
    Alerta();
    Alerta();
    j.btverimagem->Click();
    j.btapagaimagem->Click();
    // The capture window closed without a picture adds nothing.
    janelas->Expect([](ui::TForm& f) { dynamic_cast<Tfrmcaptura&>(f).btcancelar->Click(); });
    j.SendKey(ui::VK_INSERT);
    EXPECT_EQ(modulo->tblcli2->RecordCount(), 0);
    // A file loaded and kept, then its description.
    gravador->respostas = {Work() + "/Origem.PNG"};
    janelas->Expect([](ui::TForm& f) {
      auto& c = dynamic_cast<Tfrmcaptura&>(f);
      c.SendKey(ui::VK_F3);
      EXPECT_TRUE(c.capturou);
      c.btok->Click();
    });
    janelas->Expect([&](ui::TForm& f) {
      auto& d = dynamic_cast<Tfrmedtfoto&>(f);
      EXPECT_EQ(d.edtdescricao->Text(), "FOTO CAPTURADA EM 14/03/2026 09:26:53");
      EXPECT_FALSE(d.foto->Empty());
      d.edtdescricao->SetText("FACHADA DA LOJA");
      d.SendKey(ui::VK_RETURN);
    });
    j.btnovaimagem->Click();
    EXPECT_FALSE(fs::exists(Work() + "/foto.jpg"));
    EXPECT_TRUE(fs::exists(Dados() + "/imagens/" + nome));
    // Viewed in the viewer, whose copy is gone afterwards.
    janelas->Expect([&](ui::TForm& f) {
      auto& v = dynamic_cast<Tfrmimagem&>(f);
      vistos.push_back(v.Caption());
      EXPECT_EQ(v.foto->Picture().size(), QSize(64, 48));
      v.SendKey(ui::VK_ESCAPE);
    });
    j.dbgridimagens->SetFocus();
    j.SendKey(ui::VK_RETURN);
    EXPECT_FALSE(fs::exists(Work() + "/temp/" + nome));
    // Exported under the name chosen, ".jpg" only when it has none.
    gravador->respostas = {Work() + "/exportada", Work() + "/copia.jpeg"};
    j.btexportaimagem->Click();
    j.btexportaimagem->Click();
    // The row goes, the file stays.
    Alerta(true);
    j.SendKey(ui::VK_DELETE);
    EXPECT_EQ(modulo->tblcli2->RecordCount(), 0);
    j.btcancela->Click();
  });
  EXPECT_EQ(vistos, std::vector<std::string>{"FACHADA DA LOJA " + nome});
  EXPECT_EQ(alertas, (std::vector<std::string>{"Não existe imagem para visualizar !",
                                               "Não existe imagem para excluir !",
                                               "A imagem selecionada será excluída ?!"}));
  ASSERT_EQ(gravador->dialogos.size(), 3u);
  EXPECT_EQ(gravador->dialogos[1].filter, "Arquivos JPG|*.jpg");
  for (const char* exportada : {"/exportada.jpg", "/copia.jpeg"}) {
    QImage lida;
    EXPECT_TRUE(lida.load(QString::fromStdString(Work() + exportada), "JPEG")) << exportada;
  }
  EXPECT_TRUE(fs::exists(Dados() + "/imagens/" + nome));
  Para();
  EXPECT_EQ(Consulta("select count(*) from cliente2;"), "0\n");
}

TEST(NomesImagem, NewNamesCarryTheMillisecondsAndExportsKeepTheChosenName) {
  EXPECT_EQ(nome_imagem_cliente({{2026, 1, 2}, {3, 4, 5}, 6}), "cli20260102030405006.jpg");
  EXPECT_NE(nome_imagem_cliente({{2026, 1, 2}, {3, 4, 5}, 6}),
            nome_imagem_cliente({{2026, 1, 2}, {3, 4, 5}, 7}));
  const struct {
    std::string escolhido, gravado;
  } casos[] = {{"/tmp/foto", "/tmp/foto.jpg"},
               {"/tmp/foto.jpg", "/tmp/foto.jpg"},
               {"/tmp/foto.JPEG", "/tmp/foto.JPEG"},
               {"/tmp/v1.2/foto", "/tmp/v1.2/foto.jpg"}};
  for (const auto& c : casos) EXPECT_EQ(nome_exportacao_jpg(c.escolhido), c.gravado);
}

}  // namespace paginas_test
}  // namespace
}  // namespace vortaq::shell
