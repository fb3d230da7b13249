// The workstation's install for every user, into a staging tree (DESTDIR)
// as an administrator's install to /usr/local would lay it: the program,
// a desktop entry whose Exec line runs it where it was installed, and the
// icon the entry names under the hicolor theme; desktop-file-validate, when
// the machine has it, finds nothing to say of the entry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "testing/temp_folder.h"

namespace vortaq::shell {
namespace {
namespace install_test {

namespace fs = std::filesystem;

struct Saida {
  int codigo = -1;
  std::string texto;  // stdout and stderr
};

Saida Executa(const std::string& linha) {
  Saida s;
  FILE* p = popen((linha + " 2>&1").c_str(), "r");
  if (p == nullptr) return s;
  std::array<char, 512> buf;
  while (std::fgets(buf.data(), buf.size(), p) != nullptr) s.texto += buf.data();
  const int estado = pclose(p);
  s.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  return s;
}

// The keys of the entry's [Desktop Entry] group.
std::map<std::string, std::string> Chaves(const std::string& texto) {
  std::map<std::string, std::string> chaves;
  std::istringstream in(texto);
  std::string linha;
  bool grupo = false;
  while (std::getline(in, linha)) {
    if (linha.starts_with("[")) grupo = linha == "[Desktop Entry]";
    const std::size_t igual = linha.find('=');
    if (grupo && igual != std::string::npos)
      chaves[linha.substr(0, igual)] = linha.substr(igual + 1);
  }
  return chaves;
}

TEST(Instalacao, TheMenuEntryRunsTheInstalledProgramAndShowsItsIcon) {
  vortaq::testing::TempFolder temp;
  ASSERT_TRUE(temp.ok());
  const std::string destino = temp.System("raiz");
  const Saida instalacao = Executa("DESTDIR=" + destino +
                                   " '" CMAKE_PROGRAM "' --install '" BUILD_DIR
                                   "' --component workstation --prefix /usr/local");
  ASSERT_EQ(instalacao.codigo, 0) << instalacao.texto;

  const std::string arquivo = destino + "/usr/local/share/applications/ordens-servico.desktop";
  const std::string texto = vortaq::testing::ReadSystemFile(arquivo);
  ASSERT_FALSE(texto.empty()) << arquivo << "\n" << instalacao.texto;
  const auto chaves = Chaves(texto);
  EXPECT_EQ(chaves.count("Type") ? chaves.at("Type") : "", "Application");
  EXPECT_EQ(chaves.count("Name") ? chaves.at("Name") : "", "Ordens de Serviço");
  ASSERT_TRUE(chaves.count("Exec")) << texto;
  const std::string exec = chaves.at("Exec");
  EXPECT_EQ(exec, "/usr/local/bin/ordens-servico") << "the prefix, without the staging tree";

  struct stat st {};
  ASSERT_EQ(::stat((destino + exec).c_str(), &st), 0) << destino + exec;
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  const Saida ajuda = Executa("env QT_QPA_PLATFORM=offscreen '" + destino + exec + "' --help");
  EXPECT_EQ(ajuda.codigo, 0) << ajuda.texto;
  EXPECT_TRUE(ajuda.texto.starts_with("uso: ordens-servico")) << ajuda.texto;

  // The icon by name, as a menu looks it up in the hicolor theme.
  ASSERT_TRUE(chaves.count("Icon")) << texto;
  const std::string icone = chaves.at("Icon");
  EXPECT_EQ(icone.find('/'), std::string::npos) << "a theme name, not a path";
  const std::string svg =
      destino + "/usr/local/share/icons/hicolor/scalable/apps/" + icone + ".svg";
  const std::string imagem = vortaq::testing::ReadSystemFile(svg);
  EXPECT_NE(imagem.find("<svg"), std::string::npos) << svg;
  if (const Saida x = Executa("command -v xmllint"); x.codigo == 0) {
    const Saida bem_formado = Executa("xmllint --noout '" + svg + "'");
    EXPECT_EQ(bem_formado.codigo, 0) << bem_formado.texto;
  }

  if (const Saida v = Executa("command -v desktop-file-validate"); v.codigo == 0) {
    const Saida validado = Executa("desktop-file-validate '" + arquivo + "'");
    EXPECT_EQ(validado.codigo, 0) << validado.texto;
    EXPECT_EQ(validado.texto, "") << validado.texto;
  }

  // Only the workstation: the server's programs are installed by their own
  // script.
  for (const char* outro :
       {"vortaq-dbserver", "vortaq-dbadmin", "vortaq-fileservice", "vortaq-shop"})
    EXPECT_FALSE(fs::exists(destino + "/usr/local/bin/" + outro)) << outro;
}

}  // namespace install_test
}  // namespace
}  // namespace vortaq::shell
