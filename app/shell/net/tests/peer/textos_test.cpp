// The request texts, the wire's 7-bit form and the tag reader.
#include <gtest/gtest.h>

#include "shell/peer/requisicoes.h"
#include "shell/peer/valor_da_tag.h"

namespace vortaq::shell {
namespace {

TEST(ValorDaTag, ReadsTheFirstElementAsThePeersDo) {
  struct Caso {
    const char* tag;
    const char* texto;
    const char* valor;
  } casos[] = {
      {"status", "<wbx><resp><status>OK</status></resp></wbx>", "OK"},
      {" status ", "<status>OK</status>", "OK"},
      {"status", "<wbx><resp></resp></wbx>", ""},
      {"status", "<status></status>", ""},
      {"status", "<status>OK", ""},
      // The closing tag is the first of the whole text: one before the
      // opening tag gives nothing.
      {"a", "</a><a>x</a>", ""},
      {"texto", "<texto>um</texto>dois</texto>", "um"},
      {"texto", "<texto>a &lt; b <b>c</b></texto>", "a &lt; b <b>c</b>"},
      {"status", "<status>ok</status><status>OK</status>", "ok"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(valor_da_tag(c.tag, c.texto), c.valor) << c.tag << " in " << c.texto;
  }
}

TEST(ValorDaTag, StatusIsOkOnlyWhenExactlyOk) {
  EXPECT_TRUE(status_ok("<wbx><resp><status>OK</status></resp></wbx>"));
  for (const char* r : {"<wbx><resp><status>ok</status></resp></wbx>",
                        "<wbx><resp><status> OK</status></resp></wbx>", "<wbx><resp></resp></wbx>",
                        "", "<wbx><resp><status>FALHA</status></resp></wbx>"}) {
    EXPECT_FALSE(status_ok(r)) << r;
  }
}

TEST(Requisicoes, AreTheChildrenInOrderWithValuesAsGiven) {
  EXPECT_EQ(requisicao_ativo(), "<wbx><req><tpreq>ATIVO</tpreq></req></wbx>");
  EXPECT_EQ(requisicao_path("F"), "<wbx><req><tpreq>PATH</tpreq><pasta>F</pasta></req></wbx>");
  EXPECT_EQ(requisicao_envio(" a&b ", "x.txt", "<t>"),
            "<wbx><req><tpreq>ENVIO</tpreq><pasta> a&b </pasta><arquivo>x.txt</arquivo>"
            "<texto><t></texto></req></wbx>");
  EXPECT_EQ(requisicao_rectxt("p", "a"),
            "<wbx><req><tpreq>RECTXT</tpreq><pasta>p</pasta><arquivo>a</arquivo></req></wbx>");
  EXPECT_EQ(requisicao_upload("p", "a", "/o"),
            "<wbx><req><tpreq>UPLOAD</tpreq><pasta>p</pasta><arquivo>a</arquivo>"
            "<origem>/o</origem></req></wbx>");
  EXPECT_EQ(requisicao_download("p", "a"),
            "<wbx><req><tpreq>DOWNLOAD</tpreq><pasta>p</pasta><arquivo>a</arquivo></req></wbx>");
}

TEST(Requisicoes, TheWireCarriesOneQuestionMarkPerCharacterOutsideAscii) {
  EXPECT_EQ(texto_ascii("Serviço é ótimo €"), "Servi?o ? ?timo ?");
  EXPECT_EQ(texto_ascii("a\xff" "b\xc3"), "a?b?");
  EXPECT_EQ(texto_ascii("<&>\t"), "<&>\t");
  // Replies: UTF-8 kept, anything else read as the 8-bit code page.
  EXPECT_EQ(texto_da_resposta("ação"), "ação");
  EXPECT_EQ(texto_da_resposta("a\xe7\xe3o"), "ação");
}

}  // namespace
}  // namespace vortaq::shell
