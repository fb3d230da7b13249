// A shop with two workstations on one machine over the loopback, every
// piece a program of its own: the database server and the file service
// started from their settings over a fresh demo shop; each workstation
// pointed at them by the program's --servidor start (the real executable,
// offscreen, which must get through its first activation to the order
// list), then driving the program's own file routines from a process of
// its own (estacao_arquivos): each saves an order with its note and a
// document and a customer picture uploaded, then reads the other's. And
// the packaging installs the file service beside the server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>

#include "components/engine/engine_unit.h"
#include "program/start/programa.h"
#include "shop/schema/shop_database.h"
#include "workstations/service_processes.h"
#include "testing/loopback_server.h"
#include "testing/temp_folder.h"

namespace vortaq::fileservice::testing {
namespace {
namespace shop_over_service_test {

namespace fs = std::filesystem;
using vortaq::testing::ReadSystemFile;
using vortaq::testing::TempFolder;
using vortaq::testing::WriteSystemFile;

// The rest of the output's line that starts with "<chave> ".
std::string Linha(const std::string& saida, const std::string& chave) {
  const std::string texto = "\n" + saida;
  const auto p = texto.find("\n" + chave + " ");
  if (p == std::string::npos) return "(" + chave + " missing)";
  const auto inicio = p + chave.size() + 2;
  return texto.substr(inicio, texto.find('\n', inicio) - inicio);
}

class LojaComDuasEstacoes : public ::testing::Test {
 protected:
  void SetUp() override {
    components::InitializeComponentsUnit();
    ASSERT_TRUE(temp.ok());
    // The shop as a first start makes it; its "dados" is what is served.
    ASSERT_TRUE(shell::prepara_pasta(temp.System("servidor")));
    loja = temp.System("servidor/dados");
    WriteSystemFile(temp.System("dbserver.ini"),
                    "[server]\nmain_address = 127.0.0.1\nmain_port = 0\n"
                    "admin_address = 127.0.0.1\nadmin_port = 0\n"
                    "config_file = " + temp.System("dbsrvr.scf") + "\n"
                    "[log]\ntext = " + temp.System("server.log") + "\n"
                    "[databases]\ntn61-k = " + loja + "\n");
    banco = std::make_unique<ProgramaFilho>(DBSERVER_PROGRAM,
                                            std::vector<std::string>{"--settings", temp.System("dbserver.ini")},
                                            temp.System("dbserver.out"));
    portaBanco = PortaNoLog(temp.System("server.log"), "Listening: data port");
    ASSERT_NE(portaBanco, 0) << ReadSystemFile(temp.System("dbserver.out"));
    WriteSystemFile(temp.System("fileservice.ini"),
                    "[service]\naddress = 127.0.0.1\nport = 0\nupload_port = " +
                        std::to_string(vortaq::testing::UnusedLoopbackPort()) + "\n"
                        "[log]\ntext = " + temp.System("fileservice.log") + "\n"
                        "[databases]\ntn61-k = " + loja + "\n");
    arquivos = std::make_unique<ProgramaFilho>(FILESERVICE_PROGRAM,
                                               std::vector<std::string>{"--settings", temp.System("fileservice.ini")},
                                               temp.System("fileservice.out"));
    portaArquivos = PortaNoLog(temp.System("fileservice.log"), "Listening: file port");
    ASSERT_NE(portaArquivos, 0) << ReadSystemFile(temp.System("fileservice.out"));
  }
  void TearDown() override {
    if (arquivos) {
      EXPECT_EQ(arquivos->para(), 0) << "the file service stops cleanly on SIGTERM";
    }
    if (banco) banco->para();
    components::FinalizeComponentsUnit();
  }

  std::vector<std::string> Ambiente() const {
    return {"QT_QPA_PLATFORM=offscreen", "ORDENS_SERVICO_SENHA_BANCO=KrTowel",
            "ORDENS_SERVICO_PORTA_ARQUIVOS=" + std::to_string(portaArquivos)};
  }

  TempFolder temp;
  std::string loja;
  std::unique_ptr<ProgramaFilho> banco, arquivos;
  int portaBanco = 0, portaArquivos = 0;
};

TEST_F(LojaComDuasEstacoes, EachWorkstationReadsTheNotesAndPicturesTheOtherSaved) {
  const fs::path artefatos = fs::path(FILESERVICE_ARTEFACTS);
  fs::create_directories(artefatos);
  for (const char* e : {"A", "B"}) {
    SCOPED_TRACE(e);
    const std::string pasta = temp.System(std::string("estacao") + e);
    std::string saida;
    const int codigo = Executa(
        ORDENS_SERVICO,
        {"--pasta", pasta, "--servidor", "127.0.0.1:" + std::to_string(portaBanco), "--usuario",
         "Admin", "--picture", (artefatos / (std::string("estacao_") + e + ".png")).string()},
        Ambiente(), saida);
    // The first activation asked the file service for the shop's folder
    // and found it: the order list was shown.
    ASSERT_EQ(codigo, 0) << saida;
    EXPECT_NE(saida.find("Retrato da janela principal salvo"), std::string::npos) << saida;
    shop::ShopDatabase local(pasta);
    EXPECT_EQ(local.Dump("SELECT hostserver, banco, dados FROM path"), "127.0.0.1|tn61-k|tn61-k\n");
  }

  std::string os[2], foto[2];
  for (int i = 0; i < 2; ++i) {
    const std::string rotulo = i == 0 ? "A" : "B";
    SCOPED_TRACE(rotulo);
    std::string saida;
    // One after the other: both listen on the one upload port of this
    // machine, which two machines would not share.
    EXPECT_EQ(Executa(ESTACAO_ARQUIVOS, {temp.System("estacao" + rotulo), "grava", rotulo},
                      Ambiente(), saida),
              0)
        << saida;
    os[i] = Linha(saida, "OS");
    foto[i] = Linha(saida, "FOTO");
    EXPECT_EQ(ReadSystemFile(loja + "/os/os_obs_" + os[i] + ".txt"),
              "Nota da esta\xe7\xe3o " + rotulo)
        << "the note's file holds the 8-bit code page, as the local twin writes it";
    EXPECT_TRUE(fs::is_regular_file(loja + "/os/os-" + os[i] + "_orcamento.pdf"));
    EXPECT_TRUE(fs::is_regular_file(loja + "/imagens/" + foto[i])) << foto[i];
  }
  ASSERT_NE(os[0], os[1]);

  // Both read at once, each the other's.
  std::string saidas[2];
  int codigos[2] = {-1, -1};
  std::thread leitores[2];
  for (int i = 0; i < 2; ++i) {
    leitores[i] = std::thread([&, i] {
      codigos[i] = Executa(ESTACAO_ARQUIVOS,
                           {temp.System(i == 0 ? "estacaoA" : "estacaoB"), "le", os[1 - i], foto[1 - i]},
                           Ambiente(), saidas[i]);
    });
  }
  for (auto& t : leitores) t.join();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "A reads B's" : "B reads A's");
    const std::string outro = i == 0 ? "B" : "A";
    EXPECT_EQ(codigos[i], 0) << saidas[i];
    EXPECT_EQ(Linha(saidas[i], "NOTA"), "Nota da estação " + outro);
    EXPECT_EQ(Linha(saidas[i], "DOC"),
              std::to_string(fs::file_size(loja + "/os/os-" + os[1 - i] + "_orcamento.pdf")));
    EXPECT_EQ(Linha(saidas[i], "FOTO"), outro == "A" ? "64x32" : "48x32");
  }
  const std::string log = ReadSystemFile(temp.System("fileservice.log"));
  EXPECT_EQ(log.find(" WARN "), std::string::npos) << log;
}

TEST_F(LojaComDuasEstacoes, ThePackagingInstallsTheFileServiceBesideTheServer) {
  const std::string raiz = temp.System("raiz");
  std::string saida;
  ASSERT_EQ(Executa("/bin/bash",
                    {std::string(PACKAGING_DIR) + "/install-server.sh", "--no-user", "--root", raiz,
                     "--binary", DBSERVER_PROGRAM, "--fileservice", FILESERVICE_PROGRAM},
                    {}, saida),
            0)
      << saida;
  struct stat st {};
  for (const auto& [caminho, modo] :
       std::vector<std::pair<std::string, int>>{{"/usr/bin/vortaq-fileservice", 0755},
                                                {"/etc/vortaq/fileservice.ini", 0640},
                                                {"/etc/systemd/system/vortaq-fileservice.service", 0644}}) {
    SCOPED_TRACE(caminho);
    ASSERT_EQ(::stat((raiz + caminho).c_str(), &st), 0);
    EXPECT_EQ(static_cast<int>(st.st_mode & 07777), modo);
  }
  const std::string unidade = ReadSystemFile(raiz + "/etc/systemd/system/vortaq-fileservice.service");
  EXPECT_NE(unidade.find("ExecStart=/usr/bin/vortaq-fileservice --settings /etc/vortaq/fileservice.ini\n"),
            std::string::npos);
  EXPECT_NE(unidade.find("User=vortaq\n"), std::string::npos);
  // The installed sample reads; its folder is not there in a staging tree.
  EXPECT_EQ(Executa(FILESERVICE_PROGRAM, {"--settings", raiz + "/etc/vortaq/fileservice.ini", "--check"},
                    {}, saida),
            1)
      << saida;
  EXPECT_NE(saida.find("Database tn61-k: /var/lib/vortaq/tn61-k"), std::string::npos) << saida;
}

}  // namespace shop_over_service_test
}  // namespace
}  // namespace vortaq::fileservice::testing
