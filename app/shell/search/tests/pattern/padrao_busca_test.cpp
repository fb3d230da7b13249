// The search pattern and the filter texts: their exact spelling, the
// literals that keep an apostrophe inside the text, and the letters the
// windows take and upper-case.
#include <gtest/gtest.h>

#include "shell/search/frmfiltro.h"
#include "shell/search/padrao_busca.h"

namespace vortaq::shell {
namespace {
namespace padrao_busca_test {

TEST(PadraoBusca, WordsEndInAnAsterisk) {
  const struct {
    const char* texto;
    const char* padrao;
  } casos[] = {
      {"PARAFUSO SEXT", "PARAFUSO* SEXT*"},
      {"MARIA", "MARIA*"},
      {"MARIA*", "MARIA*"},
      {"MA*RIA", "MARIA*"},
      {"MARIA ", "MARIA*"},
      {" MARIA  XYZ ", "MARIA* XYZ*"},
      // An apostrophe ends a word, as the shop's full-text index cuts it.
      {"D'ÁVILA", "D* ÁVILA*"},
      {"D\u2019ÁGUA", "D* ÁGUA*"},
      {"SANT\u2018A", "SANT* A*"},
      {"D'", "D*"},
      {"'", ""},
      {"50%", "50%*"},
      {"***", ""},
      {"* *", ""},
      {"", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(padrao_busca(c.texto), c.padrao) << c.texto;
}

TEST(PadraoBusca, FilterTextsAreSpelledAsTheWindowsWriteThem) {
  EXPECT_EQ(filtro_busca_clientes("MARIA* XYZ*"),
            "(TEXTSEARCH('%MARIA* XYZ*%' IN nome)) or (TEXTSEARCH('%MARIA* XYZ*%' IN fantasia)) or "
            "(TEXTSEARCH('%MARIA* XYZ*%' IN cidade)) or (TEXTSEARCH('%MARIA* XYZ*%' IN bairro)) or "
            "(TEXTSEARCH('%MARIA* XYZ*%' IN contato)) or "
            "(TEXTSEARCH('%MARIA* XYZ*%' IN referencia)) or "
            "(TEXTSEARCH('%MARIA* XYZ*%' IN endereco))");
  EXPECT_EQ(filtro_busca_produtos("PARAFUSO* SEXT*"), "TEXTSEARCH('PARAFUSO* SEXT*' in produto)");
  EXPECT_EQ(filtro_busca_servicos("TROCA*"),
            "(TEXTSEARCH ('TROCA*' in descricao)) or (TEXTSEARCH ('TROCA*' in grupo)) or "
            "(TEXTSEARCH ('TROCA*' in subgrupo))");
  EXPECT_EQ(filtro_busca_objetos("ABC*"),
            "(TEXTSEARCH ('ABC*' in id1)) or (TEXTSEARCH ('ABC*' in id2)) or "
            "(TEXTSEARCH ('ABC*' in id3)) or (TEXTSEARCH ('ABC*' in id4)) or "
            "(TEXTSEARCH ('ABC*' in id5))");
  EXPECT_EQ(filtro_busca_contatos("codigo=12", "ANA*"),
            "codigo=12 and ((TEXTSEARCH ('ANA*' in nome)) or (TEXTSEARCH ('ANA*' in descricao)))");
  EXPECT_EQ(filtro_busca_contatos("", "ANA*"),
            "(TEXTSEARCH ('ANA*' in nome)) or (TEXTSEARCH ('ANA*' in descricao))");
  EXPECT_EQ(filtro_busca_cidades("SAO PAULO"), "textsearch('SAO PAULO' in cidade)");
  EXPECT_EQ(filtro_busca_funcionarios("JO%SI"), "nome like '%JO%SI%'");
}

TEST(PadraoBusca, AnApostropheStaysInsideTheLiteral) {
  EXPECT_EQ(filtro_busca_produtos("D'ÁGUA*"), "TEXTSEARCH('D''ÁGUA*' in produto)");
  EXPECT_EQ(filtro_busca_cidades("SANTA BÁRBARA D'OESTE"),
            "textsearch('SANTA BÁRBARA D''OESTE' in cidade)");
  EXPECT_EQ(filtro_busca_funcionarios("D'AV"), "nome like '%D''AV%'");
  EXPECT_EQ(filtro_busca_clientes("' OR 'A'='A*").substr(0, 36),
            "(TEXTSEARCH('%'' OR ''A''=''A*%' IN ");
}

TEST(PadraoBusca, EveryLetterOfTheCodePageIsTyped) {
  // Letters of Windows-1252, the accented ones and the five beyond Latin-1.
  for (char32_t c : {U'A', U'z', U'Ó', U'ç', U'Ã', U'ü', U'Š', U'œ', U'Ž', U'Ÿ', U'ª', U'µ', U'ß'})
    EXPECT_TRUE(letra_windows1252(c)) << static_cast<unsigned>(c);
  // Not letters, or letters the code page cannot hold.
  for (char32_t c : {U'1', U' ', U'\'', U'€', U'×', U'÷', U'©', U'Ł', U'Ω', U'ő'})
    EXPECT_FALSE(letra_windows1252(c)) << static_cast<unsigned>(c);
}

TEST(PadraoBusca, TypedLettersAreUpperCasedWithinTheCodePage) {
  const struct {
    char32_t tecla;
    const char* texto;
  } casos[] = {{U'a', "A"}, {U'ó', "Ó"}, {U'ç', "Ç"}, {U'ÿ', "Ÿ"}, {U'š', "Š"},
               {U'œ', "Œ"}, {U'Ó', "Ó"}, {U'ß', "ß"}, {U'µ', "µ"}, {U'1', "1"}};
  for (const auto& c : casos) EXPECT_EQ(maiuscula_utf8(c.tecla), c.texto) << c.texto;
}

TEST(FiltroCadastro, EachFilledFieldAddsItsCondition) {
  CondicoesCadastro c;
  EXPECT_EQ(filtro_cadastro(c), "codigo>0 ");
  c.nome = "MARIA";
  c.fantasia = "AUTO";
  EXPECT_EQ(filtro_cadastro(c),
            "codigo>0  and nome like 'MARIA%' ESCAPE '\\' and fantasia like 'AUTO%' ESCAPE '\\'");
  CondicoesCadastro d;
  d.contato = "jo";
  d.obs = "50%";
  d.cliente = 0;
  d.fornecedor = 1;
  EXPECT_EQ(filtro_cadastro(d),
            "codigo>0  and contato like '%jo%' ESCAPE '\\' and upper(obs) like '%50\\%%' "
            "ESCAPE '\\' and cliente=true and fornecedor=false");
  CondicoesCadastro e;
  e.busca = "D'ÁV";
  e.cliente = 1;
  e.fornecedor = 0;
  EXPECT_EQ(filtro_cadastro(e),
            "codigo>0  and upper(nome+fantasia+contato+pagina+profissao+endereco+bairro+cidade+"
            "fone+email+cnpj+ie+im+obs+referencia+pai+mae+conjuge+naturalidade) like '%D''ÁV%' "
            "ESCAPE '\\' and cliente=false and fornecedor=true");
}

}  // namespace padrao_busca_test
}  // namespace
}  // namespace vortaq::shell
