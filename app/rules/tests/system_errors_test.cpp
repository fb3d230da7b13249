// The system's error numbers read in Portuguese, whatever the locale the
// session runs under.
#include "rules/system_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <string>

namespace vortaq::shell {
namespace {
namespace system_errors_test {

TEST(TextoErroSistema, TheCommonErrorsReadInPortugueseUnderAnyLocale) {
  const struct {
    int numero;
    const char* texto;
  } casos[] = {
      {EACCES, "permissão negada"},
      {EPERM, "operação não permitida"},
      {ENOENT, "arquivo ou pasta não encontrado"},
      {ENOTDIR, "uma parte do caminho não é uma pasta"},
      {EISDIR, "é uma pasta, não um arquivo"},
      {EROFS, "o disco só permite leitura"},
      {ENOSPC, "não há espaço no disco"},
      {EDQUOT, "a cota de disco do usuário acabou"},
      {EEXIST, "o arquivo já existe"},
      {EIO, "erro de leitura ou gravação no disco"},
      {EMFILE, "arquivos abertos demais neste programa"},
      {ENAMETOOLONG, "nome de arquivo longo demais"},
      {EWOULDBLOCK, "recurso ocupado no momento; tente de novo"},
      {ECONNREFUSED, "conexão recusada"},
      {ETIMEDOUT, "o tempo de espera esgotou"},
      {EHOSTUNREACH, "computador inalcançável"},
      {0, "sem erro"},
      {9999, "erro do sistema 9999"},
      {-1, "erro do sistema -1"},
  };
  const std::string antes = std::setlocale(LC_ALL, nullptr);
  for (const char* local : {"C", "pt_BR.UTF-8", "en_US.UTF-8"}) {
    // A locale this machine lacks leaves the one before: the text is ours.
    std::setlocale(LC_ALL, local);
    for (const auto& c : casos)
      EXPECT_EQ(texto_erro_sistema(c.numero), c.texto) << local << " " << c.numero;
  }
  std::setlocale(LC_ALL, antes.c_str());
}

TEST(CategoriaErroSistema, ASystemErrorReadsInPortugueseAndKeepsItsCondition) {
  const std::system_error e(ENOENT, categoria_erro_sistema(), "Não foi possível gravar o arquivo /x/a.txt");
  EXPECT_STREQ(e.what(), "Não foi possível gravar o arquivo /x/a.txt: arquivo ou pasta não encontrado");
  EXPECT_EQ(e.code().value(), ENOENT);
  EXPECT_TRUE(e.code() == std::errc::no_such_file_or_directory);
}

}  // namespace system_errors_test
}  // namespace
}  // namespace vortaq::shell
