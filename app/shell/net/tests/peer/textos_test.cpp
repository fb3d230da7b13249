// The request texts, the wire's forms of a text, the escaping of values
// and the tag reader.
#include <gtest/gtest.h>

#include "shell/peer/requisicoes.h"
#include "shell/peer/texto_xml.h"
#include "shell/peer/valor_da_tag.h"

namespace vortaq::shell {
namespace {
namespace textos_test {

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

TEST(Requisicoes, AreTheChildrenInOrderWithValuesEscaped) {
  EXPECT_EQ(requisicao_ativo(), "<wbx><req><tpreq>ATIVO</tpreq></req></wbx>");
  EXPECT_EQ(requisicao_path("F"), "<wbx><req><tpreq>PATH</tpreq><pasta>F</pasta></req></wbx>");
  EXPECT_EQ(requisicao_envio(" a&b ", "ação.txt", "<t>\r\n\"'</texto>"),
            "<wbx><req><tpreq>ENVIO</tpreq><pasta> a&amp;b </pasta><arquivo>ação.txt</arquivo>"
            "<texto>&lt;t&gt;\r\n\"'&lt;/texto&gt;</texto></req></wbx>");
  EXPECT_EQ(requisicao_rectxt("p", "a"),
            "<wbx><req><tpreq>RECTXT</tpreq><pasta>p</pasta><arquivo>a</arquivo></req></wbx>");
  EXPECT_EQ(requisicao_upload("p", "a", "/o"),
            "<wbx><req><tpreq>UPLOAD</tpreq><pasta>p</pasta><arquivo>a</arquivo>"
            "<origem>/o</origem></req></wbx>");
  EXPECT_EQ(requisicao_download("p", "a"),
            "<wbx><req><tpreq>DOWNLOAD</tpreq><pasta>p</pasta><arquivo>a</arquivo></req></wbx>");
}

TEST(TextoXml, ReadsBackWhatItWroteAndAnOlderClientsPlainText) {
  struct Caso {
    const char* escrito;
    const char* valor;
  } lidos[] = {
      {"a &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos;", "a <b> & \"c\" 'd'"},
      {"&amp;lt;", "&lt;"},
      // An older client's text: "?" for accents, "<" and "&" bare.
      {"Observa??o: a<b & c", "Observa??o: a<b & c"},
      {"R&D &amp &unknown; &#233; &", "R&D &amp &unknown; &#233; &"},
      {"ação", "ação"},
  };
  for (const auto& c : lidos) EXPECT_EQ(desescapa_xml(c.escrito), c.valor) << c.escrito;
  for (const char* valor : {"", "Nota é <1> & fim</texto>\r\nação", "&lt;&amp;&", "\"'>"}) {
    EXPECT_EQ(escapa_xml(valor).find_first_of("<>"), std::string::npos) << valor;
    EXPECT_EQ(desescapa_xml(escapa_xml(valor)), valor);
  }
  const std::string resposta =
      "<wbx><resp><status>OK</status><texto>a &lt;/texto&gt; b</texto></resp></wbx>";
  EXPECT_EQ(valor_do_elemento("texto", resposta), "a </texto> b");
}

// The services' wire: UTF-8 as it is, a malformed byte "?".
TEST(Requisicoes, TheFileServicesWireCarriesWellFormedUtf8) {
  EXPECT_EQ(texto_utf8("Serviço é ótimo € \U0001F600 <&>\t"),
            "Serviço é ótimo € \U0001F600 <&>\t");
  EXPECT_EQ(texto_utf8("a\xff" "b\xc3" "c\xe7\xe3o\xed\xa0\x80"), "a?b?c??o???");
}

// Replies: UTF-8 kept, anything else read as the 8-bit code page.
TEST(Requisicoes, RepliesReadAsUtf8OrAsTheCodePage) {
  EXPECT_EQ(texto_da_resposta("ação"), "ação");
  EXPECT_EQ(texto_da_resposta("a\xe7\xe3o"), "ação");
}

}  // namespace textos_test
}  // namespace
}  // namespace vortaq::shell
