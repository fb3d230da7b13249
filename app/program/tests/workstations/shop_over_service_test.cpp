// A shop with two workstations on one machine over the loopback, every
// piece a program of its own: the database server and the file service
// started from their settings over a fresh demo shop; two workstations at
// once, each the program started as its executable starts it (pointed at
// the server by --servidor, offscreen, as an ordinary user) and driven
// through its windows (estacao_janelas): each saves an order with its
// note, a document and a new customer's picture uploaded, then opens the
// other's order and reads its note, its document and its customer's
// picture. And the packaging installs the file service beside the server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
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

// Every rest of the output's lines that start with "<chave> ".
std::vector<std::string> Linhas(const std::string& saida, const std::string& chave) {
  std::vector<std::string> r;
  std::istringstream texto(saida);
  for (std::string l; std::getline(texto, l);)
    if (l.starts_with(chave + " ")) r.push_back(l.substr(chave.size() + 1));
  return r;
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
    // The uploads' port stays kept until the test ends: a port merely
    // found free was at times taken by another test's server before the
    // workstations bound it, and no upload arrived.
    ASSERT_NE(portaUpload.Port(), 0);
    WriteSystemFile(temp.System("fileservice.ini"),
                    "[service]\naddress = 127.0.0.1\nport = 0\nupload_port = " +
                        std::to_string(portaUpload.Port()) + "\n"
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
  vortaq::testing::ReservedLoopbackPort portaUpload;
  std::string loja;
  std::unique_ptr<ProgramaFilho> banco, arquivos;
  int portaBanco = 0, portaArquivos = 0;
};

TEST_F(LojaComDuasEstacoes, EachWorkstationSavesThroughItsWindowsAndReadsWhatTheOtherSaved) {
  // Each workstation in a folder of its own, run as an ordinary user (who
  // can bind no port below 1024: uploads go through the port the file
  // service names); they meet through the exchange folder.
  const std::string troca = temp.System("troca");
  fs::create_directories(troca);
  fs::permissions(troca, fs::perms::all);
  fs::permissions(temp.System(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  const UsuarioComum usuario;
  if (!usuario.trocado()) std::printf("as estações rodam como o usuário deste teste (uid %d)\n", ::getuid());
  const std::string rotulos[2] = {"A", "B"};
  std::string saidas[2];
  int codigos[2] = {-1, -1};
  std::thread estacoes[2];
  for (int i = 0; i < 2; ++i) {
    const std::string pasta = temp.System("estacao" + rotulos[i]);
    fs::create_directories(pasta);
    usuario.entrega(pasta);
    std::vector<std::string> env = Ambiente();
    env.insert(env.end(), {"ESTACAO_ROTULO=" + rotulos[i], "ESTACAO_OUTRA=" + rotulos[1 - i],
                           "ESTACAO_TROCA=" + troca, "HOME=" + pasta});
    // One after the other: both listen on the one upload port of this
    // machine, which two machines would not share.
    if (i == 1) env.push_back("ESTACAO_ESPERA=A");
    const auto [programa, args] = usuario.roda(
        ESTACAO_JANELAS, {"--pasta", pasta, "--servidor", "127.0.0.1:" + std::to_string(portaBanco),
                          "--usuario", "Admin"});
    estacoes[i] = std::thread([&, i, programa, args, env] {
      codigos[i] = Executa(programa, args, env, saidas[i]);
    });
  }
  for (auto& t : estacoes) t.join();

  const fs::path artefatos = fs::path(FILESERVICE_ARTEFACTS);
  fs::create_directories(artefatos);
  std::string os[2], foto[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(rotulos[i]);
    const std::string pasta = temp.System("estacao" + rotulos[i]);
    for (const auto& r : fs::directory_iterator(pasta + "/retratos"))
      fs::copy_file(r.path(), artefatos / ("estacao_" + rotulos[i] + "_" + r.path().filename().string()),
                    fs::copy_options::overwrite_existing);
    EXPECT_EQ(codigos[i], 0) << saidas[i];
    EXPECT_EQ(saidas[i].find("FALHA"), std::string::npos) << saidas[i];
    os[i] = Linha(saidas[i], "OS");
    foto[i] = Linha(saidas[i], "FOTO");
    // The first activation asked the file service for the shop's folder
    // and found it; the workstation's tables are the ordinary user's.
    shop::ShopDatabase local(pasta);
    EXPECT_EQ(local.Dump("SELECT hostserver, banco, dados FROM path"), "127.0.0.1|tn61-k|tn61-k\n");
    struct stat st {};
    ASSERT_EQ(::stat((pasta + "/temp").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, usuario.uid());
    EXPECT_EQ(ReadSystemFile(loja + "/os/os_obs_" + os[i] + ".txt"),
              "Nota da esta\xe7\xe3o " + rotulos[i])
        << "the note's file holds the 8-bit code page, as the local twin writes it";
    EXPECT_TRUE(fs::is_regular_file(loja + "/os/orcamento-" + rotulos[i] + ".pdf"));
    EXPECT_TRUE(fs::is_regular_file(loja + "/imagens/" + foto[i])) << foto[i];
  }
  EXPECT_NE(os[0], os[1]);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "A reads B's" : "B reads A's");
    const std::string outra = rotulos[1 - i];
    EXPECT_EQ(Linha(saidas[i], "NOTA"), "Nota da estação " + outra);
    EXPECT_EQ(Linha(saidas[i], "DOC"),
              std::to_string(fs::file_size(loja + "/os/orcamento-" + outra + ".pdf")));
    EXPECT_EQ(Linha(saidas[i], "IMAGEM"), outra == "A" ? "64x32" : "48x32");
    // Two messages: nothing answers the CNPJ and CEP look-ups here, and no
    // program opens the fetched document offscreen.
    EXPECT_EQ(Linhas(saidas[i], "ALERTA"),
              (std::vector<std::string>{"O serviço de consulta de CNPJ e CEP não responde nesta estação.",
                                        "Este computador não tem um programa para abrir o documento orcamento-" +
                                            outra + ".pdf !"}));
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
  // The installed sample reads; its folder is there only on a machine
  // where the server is installed for real.
  EXPECT_EQ(Executa(FILESERVICE_PROGRAM, {"--settings", raiz + "/etc/vortaq/fileservice.ini", "--check"},
                    {}, saida),
            fs::is_directory("/var/lib/vortaq/tn61-k") ? 0 : 1)
      << saida;
  EXPECT_NE(saida.find("Database tn61-k: /var/lib/vortaq/tn61-k"), std::string::npos) << saida;
}

// The demo shop's script serves from its folder and gives the server a
// temporary folder of its own there (0700), never the system's shared one.
TEST(DemoShopScript, ServesTheShopWithATemporaryFolderOfItsOwn) {
  TempFolder temp;
  ASSERT_TRUE(temp.ok());
  const fs::path build = fs::path(DBSERVER_PROGRAM).parent_path().parent_path().parent_path();
  const std::string script = (fs::path(PACKAGING_DIR).parent_path() / "scripts/serve-demo-shop").string();
  const std::string pasta = temp.System("oficina");
  ProgramaFilho demo("/bin/bash",
                     {script, pasta, "--port", "0", "--admin-port", "0", "--file-port", "0", "--build",
                      build.string()},
                     temp.System("demo.out"));
  ASSERT_NE(PortaNoLog(pasta + "/server.log", "Listening: data port"), 0)
      << ReadSystemFile(temp.System("demo.out")) << ReadSystemFile(pasta + "/server.log");
  struct stat st {};
  ASSERT_EQ(::lstat((pasta + "/temp").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  demo.para();
  const std::string log = ReadSystemFile(pasta + "/server.log");
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  EXPECT_EQ(log.find("temporary folder"), std::string::npos) << log;
}

}  // namespace shop_over_service_test
}  // namespace
}  // namespace vortaq::fileservice::testing
