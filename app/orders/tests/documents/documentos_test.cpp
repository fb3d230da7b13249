// The documents page over the demo shop and the peer file service in a
// local session: a chosen file or a camera picture travels into the data
// folder's "os" and gets its os4 row; viewing fetches it into temp and hands
// the desktop that very path; deleting keeps the file.
#include "orders/order/controle_documentos.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "components/databases/vortaq_database.h"
#include "support/paginas_os.h"
#include "testing/loopback_server.h"

namespace vortaq::orders::testing {
namespace {
namespace documentos_test {

namespace fs = std::filesystem;

// Reads the file in binary, byte for byte. A file that cannot be opened gives an empty string
// rather than an error, so a copy that never arrived shows up as a failed comparison.
std::string Le(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DocumentoTeste : public PaginaTeste {
 protected:
  // Opens the order first and builds a new page over that module. The assignment destroys the
  // previous page only after the new one is built, and from then on a reference returned by an
  // earlier call is dead.
  ControleDocumentos& Pagina(int numero) {
    shell::Tdm& dm = AbreOs(numero);
    pagina = std::make_unique<ControleDocumentos>(dm, TodasPortas());
    pagina->entra();
    return *pagina;
  }
  // The page holds on to the module it was built over, so it is released before the base fixture's
  // own teardown; left to the destructor, it would go after it.
  void TearDown() override {
    pagina.reset();
    PaginaTeste::TearDown();
  }
  // A file of the user's, outside the program's folders.
  std::string Arquivo(const std::string& nome, const std::string& bytes) {
    // A sibling of the data folder, so the file has to be copied to turn up in "os"; its source
    // path is never inside the destination.
    const fs::path pasta = fs::path(loja->DataFolder()).parent_path() / "usuario";
    fs::create_directories(pasta);
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is handed out.
    std::ofstream(pasta / nome, std::ios::binary) << bytes;
    return (pasta / nome).string();
  }
  // Drops the page before reading, so call Pagina again before the next command. Gives one line
  // per row with the columns joined by "|", and an empty string when the order has no documents.
  std::string Documentos(int numero) {
    pagina.reset();
    return Consulta("select numero,descricao,arquivo_documento from os4 where numero=" +
                    std::to_string(numero));
  }
  fs::path PastaOs() const { return fs::path(loja->DataFolder()) / "os"; }

  std::unique_ptr<ControleDocumentos> pagina;
};

TEST(NomeFotoOs, APictureIsNamedByTheOrderInNineDigitsAndTheMomentToTheSecond) {
  // 125 is padded with zeros to 000000125, and the 870 milliseconds are left out of the stamp.
  EXPECT_EQ(nome_foto_os(125, {{2024, 5, 2}, {14, 3, 9}, 870}),
            "os-000000125_foto_20240502140309.jpg");
  // A ten-digit number keeps its last nine digits: 1234567890 gives 234567890.
  EXPECT_EQ(nome_foto_os(1234567890, {{2031, 12, 31}, {23, 59, 58}, 0}),
            "os-234567890_foto_20311231235958.jpg");
}

TEST_F(DocumentoTeste, AChosenFileTravelsUnderItsOwnNameAndAnEmptyDescriptionGetsTheDefault) {
  struct Caso {
    const char* descricao;
    const char* arquivo;
    const char* linha;
  };
  // The first case covers the default description and a name with a space and an accent; the
  // second has an apostrophe, which must reach the row unchanged.
  const Caso casos[] = {
      {"", "laudo técnico.pdf", "2|DOCUMENTO NAO ESPECIFICADO|laudo técnico.pdf\n"},
      {"NOTA DA PEÇA D'AGUA", "nota.png", "2|NOTA DA PEÇA D'AGUA|nota.png\n"},
  };
  // Both cases add to order 2, so the expected text grows by one row each time round.
  std::string esperado;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.arquivo);
    paginas.escolhido = Arquivo(c.arquivo, std::string("bytes de ") + c.arquivo);
    ControleDocumentos& p = Pagina(2);
    p.novo_documento();
    EXPECT_EQ(p.pagina, 1);
    EXPECT_EQ(p.foco, "edtdescricao");
    p.campos.edtdescricao = c.descricao;
    // Choosing the file also saves: there is no call to salva, yet the page is back at 0 and the
    // row exists. The description therefore has to be filled in before this call.
    p.escolhe_arquivo();
    EXPECT_EQ(p.pagina, 0);
    EXPECT_EQ(p.campos.edtdocumento, c.arquivo);
    EXPECT_FALSE(modulo->dbdados->InTransaction());
    EXPECT_EQ(Le(PastaOs() / c.arquivo), std::string("bytes de ") + c.arquivo);
    esperado += c.linha;
    EXPECT_EQ(Documentos(2), esperado);
  }
  // One dialog per case and nothing else, so neither save beeped or showed a message.
  EXPECT_EQ(portas.registro, (std::vector<std::string>{"dialogo", "dialogo"}));
}

TEST_F(DocumentoTeste, SavingWithoutAFileIsRefusedAndChoosingNothingWritesNothing) {
  ControleDocumentos& p = Pagina(2);
  p.novo_documento();
  p.campos.edtdescricao = "SEM ARQUIVO";
  // The refusal gives the beep and the message at the head of the transcript. The dialog that
  // follows returns no file and adds only its own entry, with no second refusal.
  EXPECT_FALSE(p.salva());
  p.escolhe_arquivo();
  EXPECT_EQ(portas.registro,
            (std::vector<std::string>{"bipe", "mensagem0:Não foi especificado o arquivo do documento !",
                                      "dialogo"}));
  EXPECT_EQ(Documentos(2), "");
}

TEST_F(DocumentoTeste, ACameraPictureIsSentUnderTheOrdersPhotoNameAndLeavesNoFotoJpgBehind) {
  // The length is given as 9: four bytes, the space and four letters. The space also ends the last
  // hex escape, which would otherwise take in the "f" of "foto".
  paginas.foto = std::string("\xFF\xD8\xFF\xE0 foto", 9);
  ControleDocumentos& p = Pagina(2);
  p.novo_documento();
  p.camera();
  // The stamp can be written out because the test clock stands at 02/05/2024 14:03:09.
  const std::string nome = "os-000000002_foto_20240502140309.jpg";
  EXPECT_EQ(Le(PastaOs() / nome), paginas.foto);
  // A relative path, so this looks in the directory the test runs from.
  EXPECT_FALSE(fs::exists("foto.jpg"));
  EXPECT_EQ(Documentos(2), "2|DOCUMENTO NAO ESPECIFICADO|" + nome + "\n");
  // A capture given up sends nothing again.
  paginas.foto.clear();
  ControleDocumentos& q = Pagina(2);
  q.novo_documento();
  q.camera();
  // The clock has not moved, so a second picture would carry the same name; it would still show
  // here as a second line.
  EXPECT_EQ(Documentos(2), "2|DOCUMENTO NAO ESPECIFICADO|" + nome + "\n");
  EXPECT_EQ(portas.registro, (std::vector<std::string>{"camera", "camera"}));
}

TEST_F(DocumentoTeste, ChangingADocumentRewritesItsRow) {
  Sql("insert into os4 (numero,descricao,arquivo_documento) values (2,'ANTIGA','a.pdf')");
  ControleDocumentos& p = Pagina(2);
  p.altera();
  // altera loads the current row into the fields and clears novo; the save then rewrites that row,
  // which is why a single line is left below.
  EXPECT_FALSE(p.novo);
  EXPECT_EQ(p.campos.edtdescricao, "ANTIGA");
  EXPECT_EQ(p.campos.edtdocumento, "a.pdf");
  p.campos.edtdescricao = "NOVA";
  EXPECT_TRUE(p.salva());
  EXPECT_EQ(Documentos(2), "2|NOVA|a.pdf\n");
}

TEST_F(DocumentoTeste, DeletingAsksAndKeepsTheFile) {
  std::ofstream(PastaOs() / "a.pdf") << "pdf";
  Sql("insert into os4 (numero,descricao,arquivo_documento) values (2,'LAUDO','a.pdf')");
  // The answer the next question receives; false declines it, and the row must survive.
  portas.respostas = {false};
  Pagina(2).apaga();
  EXPECT_EQ(Documentos(2), "2|LAUDO|a.pdf\n");
  portas.respostas = {true};
  // A fresh page is needed, since Documentos released the one before.
  Pagina(2).apaga();
  EXPECT_EQ(Documentos(2), "");
  EXPECT_TRUE(fs::exists(PastaOs() / "a.pdf"));
  // "mensagem1" marks a question that waits for an answer, while plain notices are recorded as
  // "mensagem0".
  const std::string pergunta = "mensagem1:A foto selecionada será excluída ?!";
  EXPECT_EQ(portas.registro, (std::vector<std::string>{"bipe", pergunta, "bipe", pergunta}));
}

TEST_F(DocumentoTeste, ViewingFetchesTheFileIntoTempAndOpensThatPath) {
  std::ofstream(PastaOs() / "laudo.pdf", std::ios::binary) << "%PDF-1.4 laudo";
  Sql("insert into os4 (numero,descricao,arquivo_documento) values (2,'LAUDO','laudo.pdf')");
  const fs::path copia = fs::path(loja->LocalFolder()) / "temp" / "laudo.pdf";
  ControleDocumentos& p = Pagina(2);
  p.ver_lista();
  ASSERT_EQ(portas.registro, (std::vector<std::string>{"desktop:" + copia.string()}));
  EXPECT_EQ(Le(copia), "%PDF-1.4 laudo");
  // With the first copy gone, the second view can only pass by fetching the file again.
  fs::remove(copia);
  portas.registro.clear();
  // ver_edicao works from the document name in the edit fields, which altera fills from the row.
  p.altera();
  p.ver_edicao();
  EXPECT_EQ(portas.registro, (std::vector<std::string>{"desktop:" + copia.string()}));
  EXPECT_EQ(Le(copia), "%PDF-1.4 laudo");
}

TEST_F(DocumentoTeste, AFileTheDesktopHasNoProgramForIsSaidSo) {
  std::ofstream(PastaOs() / "laudo.xyz", std::ios::binary) << "laudo";
  Sql("insert into os4 (numero,descricao,arquivo_documento) values (2,'LAUDO','laudo.xyz')");
  const fs::path copia = fs::path(loja->LocalFolder()) / "temp" / "laudo.xyz";
  // The desktop still records the path it was given and then reports failure, so the "desktop:"
  // entry comes before the beep and the message.
  paginas.tem_programa = false;
  ControleDocumentos& p = Pagina(2);
  p.ver_lista();
  p.altera();
  p.ver_edicao();
  const std::vector<std::string> uma = {
      "desktop:" + copia.string(), "bipe",
      "mensagem0:Este computador não tem um programa para abrir o documento laudo.xyz !"};
  std::vector<std::string> duas = uma;
  duas.insert(duas.end(), uma.begin(), uma.end());
  EXPECT_EQ(portas.registro, duas);
}

TEST_F(DocumentoTeste, AFileThatCannotBeHadGivesEachPageItsOwnMessage) {
  // The row names a file that was never put into "os".
  Sql("insert into os4 (numero,descricao,arquivo_documento) values (2,'SUMIU','sumiu.pdf')");
  ControleDocumentos& p = Pagina(2);
  p.ver_lista();
  p.altera();
  p.ver_edicao();
  // An empty name is a case of its own: the page asks for a document and does not report a missing
  // file.
  p.campos.edtdocumento.clear();
  p.ver_edicao();
  EXPECT_EQ(portas.registro,
            (std::vector<std::string>{
                "bipe", "mensagem0:O arquivo de documento não foi encontrado !", "bipe",
                "mensagem0:O arquivo do documento não foi enconbtrado !", "bipe",
                "mensagem0:Não foi especificado o documento para visualizar !"}));
  portas.registro.clear();
  // Order 3 has no documents, so the list has no current row to view.
  Pagina(3).ver_lista();
  EXPECT_EQ(portas.registro,
            (std::vector<std::string>{"bipe", "mensagem0:Não há imagem selecionada !"}));
}

// An environment that claims a remote session on this machine, so files are asked of the service
// at porta and not read from the local data folder.
struct ServidorFora final : shell::AmbienteArquivos {
  std::string trabalho;
  std::uint16_t porta = 0;
  bool sessao_remota() const override { return true; }
  std::string hostserver() const override { return "127.0.0.1"; }
  std::string dados() const override { return "C:\\dados"; }
  std::string pasta_dbdados() const override { return ""; }
  std::string pasta_dados_padrao() const override { return ""; }
  std::string pasta_trabalho() const override { return trabalho; }
  shell::PortasServicos portas() const override {
    shell::PortasServicos p;
    p.arquivos = porta;
    return p;
  }
};

TEST_F(DocumentoTeste, WithTheFileServiceDownADocumentIsNotFoundAndNothingIsOpened) {
  ServidorFora fora;
  fora.trabalho = loja->LocalFolder();
  // A loopback port with nobody listening, so the connection fails without leaving the machine.
  fora.porta = vortaq::testing::UnusedLoopbackPort();
  shell::ServicoArquivos remoto(fora);
  ArquivosServico documentos(remoto);
  Sql("insert into os4 (numero,descricao,arquivo_documento) values (2,'LAUDO','laudo.pdf')");
  shell::Tdm& dm = AbreOs(2);
  PortasOs p = TodasPortas();
  // Only the file port is replaced; messages and the desktop still go to the shared transcript.
  // The page is built by hand because Pagina would use the usual ports.
  p.arquivos = &documentos;
  ControleDocumentos c(dm, p);
  c.entra();
  c.ver_lista();
  // A service that does not answer gives the same message as a missing file, and the absence of a
  // "desktop:" entry shows that nothing was opened.
  EXPECT_EQ(portas.registro,
            (std::vector<std::string>{"bipe", "mensagem0:O arquivo de documento não foi encontrado !"}));
}

}  // namespace documentos_test
}  // namespace
}  // namespace vortaq::orders::testing
