// The text printouts of an order over the demo shop: every copy and width
// against golden byte files (decoded back with iconv), the forms' columns
// and edge cases measured on the lines, and where each copy's bytes go.
//
// The golden files are written by this program when the environment has
// ORDERS_GOLDEN_REGENERATE=1; they were then read line by line against the
// forms before being kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "orders/printouts/dados_texto_os.h"
#include "orders/printouts/impressao_texto_os.h"
#include "orders/printouts/saida_texto_os.h"
#include "orders/printouts/texto_os.h"
#include "db/values/engine_text.h"
#include "shell/integration/dmacbr.h"
#include "shell/printing/texto_bruto.h"
#include "rules/money.h"
#include "rules/texts.h"
#include "shell/scripts/temp_files.h"
#include "support/fake_ipp_server.h"
#include "support/oficina_os.h"
#include "testing/temp_folder.h"

namespace vortaq::orders::testing {
namespace {
namespace texto_os_test {

using Linhas = std::vector<std::string>;
using vortaq::testing::ReadSystemFile;
using vortaq::testing::WriteSystemFile;

// The codes are held as one-character strings because the tests join them to string literals: a
// plain char plus a literal would move a pointer instead of building text.
const std::string SO(1, kSO), SI(1, kSI), DC2(1, kDC2);

// A copy or a width added to its enum gets a golden file only once it is listed here or in
// kLarguras and has a name below.
constexpr CopiaTexto kCopias[] = {CopiaTexto::principal, CopiaTexto::fechadas,
                                  CopiaTexto::encerramento};
constexpr LarguraTexto kLarguras[] = {LarguraTexto::colunas48, LarguraTexto::colunas80};

// These names become part of the golden file names, so changing one orphans the files kept under
// it. The switch has no default, which lets the compiler warn when a new copy has no case; the
// empty string after it is reached only by a value outside the enum.
std::string NomeCopia(CopiaTexto c) {
  switch (c) {
    case CopiaTexto::principal:
      return "principal";
    case CopiaTexto::fechadas:
      return "fechadas";
    case CopiaTexto::encerramento:
      return "encerramento";
  }
  return "";
}

std::string NomeLargura(LarguraTexto l) { return l == LarguraTexto::colunas48 ? "48" : "80"; }

// ORDERS_TESTS_DIR has to be defined by the build as a string literal. For example, "vazia_48"
// gives printouts/golden/vazia_48.prn below that folder.
std::string Golden(const std::string& nome) {
  return std::string(ORDERS_TESTS_DIR) + "/printouts/golden/" + nome + ".prn";
}

// Compares bytes with a golden file, or writes it when asked to.
void ConfereGolden(const std::string& nome, const std::string& bytes) {
  const std::string arquivo = Golden(nome);
  const char* gera = std::getenv("ORDERS_GOLDEN_REGENERATE");
  // Only the exact value "1" rewrites the file. The read below still follows, so a regenerating
  // run compares the bytes with what has just been written and proves nothing about the layout
  // itself.
  if (gera != nullptr && std::string(gera) == "1") {
    std::filesystem::create_directories(std::filesystem::path(arquivo).parent_path());
    WriteSystemFile(arquivo, bytes);
  }
  const std::string esperado = ReadSystemFile(arquivo);
  // An empty golden would match an empty printout, so it fails first. ASSERT returns from this
  // helper alone; the calling test goes on to its later checks.
  ASSERT_FALSE(esperado.empty()) << arquivo;
  EXPECT_EQ(bytes, esperado) << arquivo;
}

// The file decoded by the system's iconv from Windows-1252.
std::string Iconv(const std::string& arquivo) {
  std::string saida;
  // The path stands in single quotes so that blanks in it survive the shell; an apostrophe in the
  // path would end the quoting. When the pipe cannot be opened the result is empty, and the
  // caller's comparison then fails.
  FILE* p = ::popen(("iconv -f CP1252 -t UTF-8 '" + arquivo + "'").c_str(), "r");
  if (p == nullptr) return saida;
  char buf[4096];
  // Reads blocks of up to 4096 bytes until fread returns 0, so the length of the output does not
  // matter.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) saida.append(buf, n);
  // The pipe's exit status is checked as well, because iconv may stop at a byte it cannot convert
  // after giving part of the text.
  EXPECT_EQ(::pclose(p), 0) << arquivo;
  return saida;
}

// Ends each line with CR LF, the last one included, to match the form of the raw bytes once they
// are decoded.
std::string Junta(const Linhas& l) {
  std::string s;
  for (const std::string& x : l) s += x + "\r\n";
  return s;
}

// Counts an accented letter as one column. The texts here are UTF-8, where size() would count "JÁ"
// as 3 and upset the width checks.
int Colunas(const std::string& s) { return static_cast<int>(db::EngineLength(s)); }

// The visible part of a condensed line.
std::string SemCodigos(std::string s) {
  // Filtering char by char cannot damage an accented letter, since control codes never occur
  // inside a UTF-8 sequence. What is left is what takes up columns on paper.
  std::erase_if(s, [](char c) { return c == kSO || c == kSI || c == kDC2 || c == kFF; });
  return s;
}

// Finds the first line equal to the whole text given, blanks included. A missing line is recorded
// as a failure and yields l.size(), as ASSERT cannot be used in a function that returns a value.
std::size_t Indice(const Linhas& l, const std::string& linha) {
  const auto i = std::find(l.begin(), l.end(), linha);
  EXPECT_NE(i, l.end()) << linha;
  return static_cast<std::size_t>(i - l.begin());
}

// A test first changes the demo data with OrdemCompleta or OrdemVazia, then opens the order with
// Dados or Modulo, which must see those changes. Path comes after Modulo, because it works on the
// module already open.
class TextoOs : public OrdemTeste {
 protected:
  // Demo order 4, settled, made to hold every kind of line: a quantity of
  // 10 000, a line with its own description and a serial number, an
  // expense with accents, an advance and a three-line note; the shop's
  // name of 10 characters.
  void OrdemCompleta() {
    Sql("UPDATE sistema SET fantasia='OFICINA JÁ' WHERE codigo=1");
    // Formatted, this is "10.000,00", nine characters, too long for the seven columns the
    // 48-character form gives a quantity.
    Sql("UPDATE os1 SET qtde=10000 WHERE numero=4 AND ordem=1");
    // The tests take this row as d.materiais.back(), so it has to stay the last material of the
    // order. Its description is longer than the 36 columns the narrow form has for it, and the
    // serial number carries accents.
    Sql("INSERT INTO os1 (numero,codigo,obs_pc,qtde,valor,total,serie,ordem) VALUES "
        "(4,1,'PASTILHA DIANTEIRA - JOGO COMPLETO COM SENSOR',2,45.5,91,'SN-ÇÃ0-77',9)");
    // The description has to be cut in the 48-character form, and its accents come before the cut,
    // so a cut counted in bytes would end at the wrong letter.
    Sql("INSERT INTO os5 (numero,descricao,un,qtde,valor,total) VALUES "
        "(4,'GUINCHO ATÉ A OFICINA À NOITE - PERÍMETRO URBANO','KM',12.5,4,50)");
    Sql("INSERT INTO os10 (numero,data,descricao,valor,forma) VALUES "
        "(4,'2024-04-30','ADIANTAMENTO',150,'PIX ÀVISTA')");
    // The received amount above zero is what opens the payments block, the closing date feeds
    // "Encerrada em:", and the third decimal of the balance must be rounded away to give
    // 1.234.567,89.
    Sql("UPDATE os SET vl_recebido=150,vl_saldo=1234567.891,dtbaixa='2024-05-02' WHERE numero=4");
    // CR LF and LF are mixed on purpose, and the final break must not add a fourth line. The key
    // is the folder and the file name joined by "|".
    portas.notas["C:\\dados\\os|os_obs_4.txt"] =
        "Cliente pede orçamento antes.\r\nTrocar também a palheta\nLigar: (48) 9999-0000\n";
  }
  // A new order 41 with no line and no payment; the shop's name of 48
  // characters.
  void OrdemVazia() {
    // A name that fills the whole width shows the form's shift: centred text starts one column to
    // the right, so here the final "L" drops out.
    Sql("UPDATE sistema SET fantasia='AUTO CENTER E OFICINA MECÂNICA BOA VIAGEM DO SUL' "
        "WHERE codigo=1");
    Sql("INSERT INTO os (numero,data,codigo,status,tipoobjeto,tipoos,desctipoobjeto,desctipoos) "
        "VALUES (41,'2024-05-02',8,'O',1,1,'VEÍCULO','REVISÃO PREVENTIVA')");
  }
  DadosTextoOs Dados(int numero, bool nota = true) {
    shell::Tdm& dm = Modulo(numero);
    // le_dados_texto_os is given no order number and reads whatever the module stands on, so the
    // position is checked first; otherwise another order's printout would be compared.
    EXPECT_EQ(dm.qros->FieldByName("numero")->AsInteger(), numero);
    return le_dados_texto_os(dm, nota ? &portas : nullptr);
  }
  // Sets fields of the workstation's "path" row.
  void Path(const std::map<std::string, std::string>& campos) {
    shell::Tdm& dm = *modulo;
    // Closing and opening again reads the stored row before it is edited. The fields are set
    // between Edit and Post, and Post stores them together, so the print call that follows finds
    // the new setting.
    dm.tblpath->Close();
    dm.tblpath->Open();
    dm.tblpath->Edit();
    for (const auto& [campo, valor] : campos) dm.tblpath->FieldByName(campo)->SetAsString(valor);
    dm.tblpath->Post();
  }
};

// A short quantity is padded on the left and a long one loses its first characters: 100 is
// "100,00", six characters, and in five columns becomes "00,00". The narrow form uses 7 columns
// for material and 5 for expenses.
TEST(QuantidadeTexto, KeepsTheLastColumnsOfTheTrimmedQuantity) {
  struct Caso {
    double qtde;
    int n;
    std::string texto;
  } casos[] = {
      {2, 7, "   2,00"}, {10000, 7, ".000,00"}, {1234.5, 7, ".234,50"}, {-3, 7, "  -3,00"},
      {0, 5, " 0,00"},    {12.5, 5, "12,50"},    {100, 5, "00,00"},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(quantidade_texto(shell::formata_valor(c.qtde), c.n), c.texto) << c.qtde;
}

TEST(LinhasDaNota, LineBreaksOfEveryKindAndNoneAtTheEnd) {
  EXPECT_EQ(linhas_da_nota(""), Linhas{});
  EXPECT_EQ(linhas_da_nota("a"), Linhas{"a"});
  // CR LF counts as one break, while LF and CR alone count as one each, so four breaks give four
  // lines. A break at the end closes its line without opening another, but an empty line in the
  // middle is kept.
  EXPECT_EQ(linhas_da_nota("a\r\nb\nc\rd\n"), (Linhas{"a", "b", "c", "d"}));
  EXPECT_EQ(linhas_da_nota("\n"), Linhas{""});
  EXPECT_EQ(linhas_da_nota("a\n\nb"), (Linhas{"a", "", "b"}));
}

// The data is built by hand, with no database. The amount arrives as formatted text and has to be
// read back: "  1.500,00" counts as 1500, while an empty text or "abc" counts as zero.
TEST(PagamentosTexto, TheBlockPrintsOnlyForAReceivedAmountAboveZero) {
  struct Caso {
    std::string vl_recebido;
    bool bloco;
  } casos[] = {{"          0,00", false}, {"", false},      {"         -5,00", false},
               {"          0,01", true},  {"  1.500,00", true}, {"abc", false}};
  for (const Caso& c : casos) {
    DadosTextoOs d;
    d.ordem.vl_recebido = c.vl_recebido;
    // A payment is present in each case, so only the received amount can decide whether the block
    // is printed.
    d.pagamentos.push_back({"30/04/2024", shell::formata_valor(7), "DINHEIRO"});
    for (LarguraTexto w : kLarguras) {
      const Linhas l = linhas_texto_os(d, CopiaTexto::principal, w);
      const std::string pago = "30/04/2024 " + shell::formata_valor(7) + " DINHEIRO";
      // Whole lines are counted, so the payment line and the total line must each appear exactly
      // once with the block and not at all without it.
      EXPECT_EQ(std::count(l.begin(), l.end(), pago), c.bloco ? 1 : 0)
          << c.vl_recebido << " " << NomeLargura(w);
      EXPECT_EQ(std::count(l.begin(), l.end(), "       Pagamentos    ---> " + c.vl_recebido),
                c.bloco ? 1 : 0);
    }
  }
}

// Three copies in two widths make six golden files. The printing tests further down compare their
// jobs and files with these same goldens, so when the files are regenerated this test has to run
// before them.
TEST_F(TextoOs, EveryCopyAndWidthOfAFullOrderMatchesItsGoldenFile) {
  OrdemCompleta();
  const DadosTextoOs d = Dados(4);
  for (CopiaTexto c : kCopias) {
    for (LarguraTexto w : kLarguras) {
      const std::string nome = "completa_" + NomeCopia(c) + "_" + NomeLargura(w);
      SCOPED_TRACE(nome);
      const Linhas l = linhas_texto_os(d, c, w);
      const std::string bytes = shell::bytes_texto_bruto(l);
      ConfereGolden(nome, bytes);
      // Read back by the system's converter: the same characters, accents
      // included, every line ended by CR LF, the printer codes kept.
      EXPECT_EQ(Iconv(Golden(nome)), Junta(l));
    }
  }
}

TEST_F(TextoOs, AnEmptyOrderPrintsEveryHeadingTheSameInEveryCopy) {
  OrdemVazia();
  const DadosTextoOs d = Dados(41);
  EXPECT_TRUE(d.materiais.empty() && d.servicos.empty() && d.despesas.empty() &&
              d.pagamentos.empty() && d.nota.empty());
  for (LarguraTexto w : kLarguras) {
    // One golden per width is enough: with no closing date, no line description and no note,
    // nothing is left that tells the copies apart, and the other two are compared with this one
    // line by line.
    const std::string nome = "vazia_" + NomeLargura(w);
    SCOPED_TRACE(nome);
    const Linhas l = linhas_texto_os(d, CopiaTexto::principal, w);
    ConfereGolden(nome, shell::bytes_texto_bruto(l));
    EXPECT_EQ(Iconv(Golden(nome)), Junta(l));
    EXPECT_EQ(linhas_texto_os(d, CopiaTexto::fechadas, w), l);
    EXPECT_EQ(linhas_texto_os(d, CopiaTexto::encerramento, w), l);
  }
  const Linhas l48 = linhas_texto_os(d, CopiaTexto::principal, LarguraTexto::colunas48);
  // Shifted one column right, its last character lost.
  EXPECT_EQ(l48[0], " AUTO CENTER E OFICINA MECÂNICA BOA VIAGEM DO SU");
  // Headings follow one another with nothing between.
  const std::size_t material = Indice(l48, "            Relacao do Material da OS           ");
  // In a full order the first material line stands two lines below the heading. Here the dashed
  // rule that comes before the next heading is already there.
  EXPECT_EQ(l48[material + 2], std::string(48, '-'));
  EXPECT_EQ(l48[material + 3], "                 Servicos da OS                 ");
  EXPECT_EQ(std::count(l48.begin(), l48.end(), "   * * *>>>   PAGAMENTOS EFETUADOS   <<<* * *   "), 0);
}

TEST_F(TextoOs, TheFortyEightCharacterFormKeepsItsColumns) {
  OrdemCompleta();
  const DadosTextoOs d = Dados(4);
  const Linhas l = linhas_texto_os(d, CopiaTexto::principal, LarguraTexto::colunas48);
  // The shop's name of 10 characters: 20 blanks before, 18 after.
  EXPECT_EQ(l[0], std::string(20, ' ') + "OFICINA JÁ" + std::string(18, ' '));
  // The title is 47 columns, one short of the form's 48.
  EXPECT_EQ(Colunas(l[9]), 47);
  EXPECT_EQ(l[9], "* * *   O R D E M   D E   S E R V I C O   * * *");
  EXPECT_EQ(l[13], "Encerrada em:02/05/2024");

  // Material: 47 and 42 columns, the quantity of 10 000 losing its first
  // two characters, a serial number on its own line after its line.
  const std::size_t m = Indice(l, "            Relacao do Material da OS           ") + 2;
  // Cutting by bytes is right here because the first 11 characters are plain ASCII: the asterisk,
  // seven columns of quantity and " x ".
  EXPECT_EQ(l[m].substr(0, 11), "*.000,00 x ");
  const std::size_t pastilha =
      Indice(l, "*   2,00 x PASTILHA DIANTEIRA - JOGO COMPLETO C");
  // Guards the two lines read below, since Indice yields l.size() when the line is not found.
  ASSERT_LT(pastilha + 2, l.size());
  EXPECT_EQ(l[pastilha + 1], "      R$          45,50 ==>          91,00");
  EXPECT_EQ(l[pastilha + 2], "   **>> Nro. Serie.:SN-ÇÃ0-77");
  // A material takes two lines, description and price, hence the step of 2. The loop stops at the
  // line with the serial number, whose third line would break the pairing. The 47 columns are 1 +
  // 7 + 3 + 36 of description.
  for (std::size_t i = m; i < pastilha; i += 2) {
    EXPECT_EQ(Colunas(l[i]), 47) << l[i];
    EXPECT_EQ(Colunas(l[i + 1]), 42) << l[i + 1];
  }
  // Labour and expenses: 45 and 36 columns.
  const std::size_t s = Indice(l, "                 Servicos da OS                 ") + 2;
  const std::size_t e = Indice(l, "              DESPESAS ADICIONAIS               ") + 2;
  // The first expense line is at e, its heading at e - 2 and the line before the heading at e - 3,
  // so the last labour pair has to end before that.
  for (std::size_t i = s; i + 1 < e - 3; i += 2) {
    EXPECT_EQ(Colunas(l[i]), 45) << l[i];
    EXPECT_EQ(Colunas(l[i + 1]), 36) << l[i + 1];
  }
  // 1 for the asterisk, 5 for the quantity, 2 for "x ", 34 of description, a blank and 2 for the
  // unit make 45 columns.
  EXPECT_EQ(l[e], "*12,50x GUINCHO ATÉ A OFICINA À NOITE - PE KM");
  EXPECT_EQ(l[e + 1], "               4,00 =          50,00");
  // The totals' labels are 26 columns; an amount above a million is
  // shown whole.
  const std::size_t t = Indice(l, "    * * *>>>      TOTAIS DA OS      <<<* * *    ") + 2;
  // A label of 26 columns and a formatted amount of 14 make 40, and "  1.234.567,89" just fits
  // those 14.
  for (std::size_t i = t; i < t + 4; ++i) EXPECT_EQ(Colunas(l[i]), 40) << l[i];
  EXPECT_EQ(l[Indice(l, "       Saldo         ---> " + shell::formata_valor(1234567.891))],
            "       Saldo         --->   1.234.567,89");
  // The note: seven lines, the last three lines before the nine of six
  // blanks.
  const std::size_t n = Indice(l, std::string(12, ' ') + "OBSERVACOES COMPLEMENTARTES" + std::string(9, ' '));
  // The block runs from this rule at n - 1 to the closing rule at n + 5, which makes its seven
  // lines; the note's own text is at n + 2 to n + 4.
  EXPECT_EQ(l[n - 1], std::string(48, '-'));
  EXPECT_EQ(Linhas(l.begin() + static_cast<long>(n) + 2, l.begin() + static_cast<long>(n) + 5),
            (Linhas{"Cliente pede orçamento antes.", "Trocar também a palheta",
                    "Ligar: (48) 9999-0000"}));
  EXPECT_EQ(l[n + 5], std::string(48, '-'));
  // The exact size shows that nothing follows the nine blank lines, and it keeps the loop below
  // from passing over a missing one.
  ASSERT_EQ(l.size(), n + 6 + 9);
  for (std::size_t i = n + 6; i < l.size(); ++i) EXPECT_EQ(l[i], "      ");
}

// Headings are wrapped in SO and DC2, table lines in SI and DC2. The codes take no column, so
// widths are measured after SemCodigos has removed them.
TEST_F(TextoOs, TheEightyColumnFormLinesUpItsCondensedColumns) {
  OrdemCompleta();
  const DadosTextoOs d = Dados(4);
  const Linhas l = linhas_texto_os(d, CopiaTexto::principal, LarguraTexto::colunas80);
  // 40 columns: 16 blanks before, 14 after.
  EXPECT_EQ(l[0], SO + std::string(16, ' ') + "OFICINA JÁ" + std::string(14, ' ') + DC2);
  EXPECT_EQ(l[8], SO + "     * * *   ORDEM DE SERVICO * * *" + DC2);
  EXPECT_EQ(l[11], "Encerrada em:02/05/2024");
  // Each table's rule, heading and lines have the rule's visible width
  // (the material heading's text is three columns short of it) and every
  // condensed line ends condensed print.
  struct Tabela {
    std::string titulo;
    int largura;
    int cabecalho;
  } tabelas[] = {{"             MATERIAL DA OS           ", 119, 116},
                 {"             SERVICOS DA OS       ", 95, 95},
                 {"           DESPESAS ADICIONAIS       ", 88, 88}};
  for (const Tabela& t : tabelas) {
    const std::size_t i = Indice(l, SO + t.titulo + DC2);
    // From the title at i come the rule, the column headings, the same rule again, and the first
    // line of the table at i + 4.
    EXPECT_EQ(l[i + 1], l[i + 3]) << t.titulo;
    EXPECT_EQ(Colunas(SemCodigos(l[i + 1])), t.largura) << t.titulo;
    EXPECT_EQ(Colunas(SemCodigos(l[i + 2])), t.cabecalho) << t.titulo;
    // The table ends at the first line that does not start with SI, such as the next heading or a
    // serial number, or at a closing rule, which does start with SI and so needs the check below.
    for (std::size_t j = i + 4; j < l.size() && l[j].front() == kSI; ++j) {
      if (l[j] == l[i + 1]) break;
      EXPECT_EQ(l[j].back(), kDC2) << l[j];
      EXPECT_EQ(Colunas(SemCodigos(l[j])), t.largura) << l[j];
      // The unit's column starts under the heading's "UN".
      EXPECT_EQ(SemCodigos(l[i + 2]).find("UN"), SemCodigos(l[i + 1]).find(" == ") + 1);
    }
  }
  const MaterialTextoOs& produto = d.materiais.back();
  // Reference 20, blank, description 50, blank, unit 2, then three amounts of a blank and 14
  // columns each: 20 + 1 + 50 + 1 + 2 + 45 = 119, the table's width. The quantity is not shortened
  // in this form.
  const std::size_t p =
      Indice(l, SI + shell::alinha_esquerda(produto.ref, 20) +
                    " PASTILHA DIANTEIRA - JOGO COMPLETO COM SENSOR      " +
                    shell::alinha_esquerda(produto.un, 2) + " " + shell::formata_valor(2) + " " +
                    shell::formata_valor(45.5) + " " + shell::formata_valor(91) + DC2);
  ASSERT_LT(p + 1, l.size());
  EXPECT_EQ(l[p + 1], "   **>> Nro. Serie.:SN-ÇÃ0-77");
  // No rule closes the labour lines.
  const std::size_t despesas = Indice(l, SO + "           DESPESAS ADICIONAIS       " + DC2);
  EXPECT_EQ(l[despesas - 1].front(), kSI);
  // A rule would start with SI too, so the unit "HR" is what shows that this is a labour line.
  EXPECT_NE(l[despesas - 1].find("HR"), std::string::npos);
  // This form ends with a form feed, where the 48-character one ends with nine lines of blanks.
  EXPECT_EQ(l.back(), "      \x0C");
  // Seven rules always, three more around the payments.
  EXPECT_EQ(std::count(l.begin(), l.end(), std::string(80, '-')), 7 + 3);
}

TEST_F(TextoOs, CopiesDifferInTheClosingDateTheLinesOwnDescriptionAndTheNote) {
  OrdemCompleta();
  const DadosTextoOs d = Dados(4);
  // These are the 36 characters that the narrow form keeps of the line's own description, so the
  // same search works in both widths.
  const std::string propria = "PASTILHA DIANTEIRA - JOGO COMPLETO C";
  struct Caso {
    CopiaTexto copia;
    bool encerrada, propria, nota;
  } casos[] = {{CopiaTexto::principal, true, true, true},
               {CopiaTexto::fechadas, false, true, false},
               {CopiaTexto::encerramento, false, false, false}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(NomeCopia(c.copia));
    for (LarguraTexto w : kLarguras) {
      const Linhas l = linhas_texto_os(d, c.copia, w);
      const std::string texto = Junta(l);
      EXPECT_EQ(texto.find("Encerrada em:02/05/2024") != std::string::npos, c.encerrada);
      EXPECT_EQ(texto.find(propria) != std::string::npos, c.propria);
      // The product's own description otherwise.
      EXPECT_EQ(texto.find(d.materiais.back().descricao) != std::string::npos, !c.propria);
      // The note needs both the main window's copy and the 48-character width; the 80-column form
      // leaves it out even though the data holds it.
      EXPECT_EQ(texto.find("OBSERVACOES COMPLEMENTARTES") != std::string::npos,
                c.nota && w == LarguraTexto::colunas48);
    }
  }
  // The note adds seven lines to the main window's copy.
  EXPECT_EQ(linhas_texto_os(d, CopiaTexto::principal, LarguraTexto::colunas48).size(),
            linhas_texto_os(d, CopiaTexto::fechadas, LarguraTexto::colunas48).size() + 1 + 7);
}

// The note files asked for, over the demo's notes.
struct NotasPedidas final : NotasOs {
  explicit NotasPedidas(NotasOs& n) : notas(n) {}
  std::string pasta_dados() const override { return notas.pasta_dados(); }
  std::string le_texto(const std::string& pasta, const std::string& arquivo) override {
    // The request is noted before it is passed on, so a read that throws would still be listed.
    // Folder and file are joined as in the demo's note keys.
    pedidos.push_back(pasta + "|" + arquivo);
    return notas.le_texto(pasta, arquivo);
  }
  bool grava_texto(const std::string&, const std::string&, const std::string&) override {
    return false;
  }
  // A reference, so the wrapped notes must outlive this object.
  NotasOs& notas;
  Linhas pedidos;
};

// A file service that does not answer.
struct NotasMudas final : NotasOs {
  std::string pasta_dados() const override { return "C:\\dados"; }
  std::string le_texto(const std::string&, const std::string&) override {
    // The exception has to be absorbed while the order's data is read: the test expects an empty
    // note and a complete printout, not an error.
    throw std::runtime_error("no answer");
  }
  bool grava_texto(const std::string&, const std::string&, const std::string&) override {
    return false;
  }
};

TEST_F(TextoOs, ANoteThatCannotBeReadLeavesTheBlockOut) {
  OrdemCompleta();
  NotasMudas mudas;
  const DadosTextoOs d = le_dados_texto_os(Modulo(4), &mudas);
  EXPECT_TRUE(d.nota.empty());
  const Linhas l = linhas_texto_os(d, CopiaTexto::principal, LarguraTexto::colunas48);
  EXPECT_EQ(Junta(l).find("OBSERVACOES"), std::string::npos);
  const Linhas fechadas = linhas_texto_os(d, CopiaTexto::fechadas, LarguraTexto::colunas48);
  // The closed orders' copy has neither note nor closing date, so a difference of exactly one line
  // shows that no heading or rule of the note block stayed behind.
  EXPECT_EQ(l.size(), fechadas.size() + 1) << "only the closing date more";
}

TEST_F(TextoOs, TheMainWindowsCopyIsOneRawJobOfTheWorkstationsPrinter) {
  OrdemCompleta();
  print::testing::FakeIppServer agendador({"Balcao80"});
  shell::Tdm& dm = Modulo(4);
  // The one setting is used for both widths, despite the 80mm in its name.
  Path({{"OS_Nome_Impressora_80mm", "Balcao80"}});
  shell::Tdmacbr integracao(nullptr, dm);
  // Must be set before printing, so that the jobs reach the fake server and can be read back from
  // it.
  integracao.impressao.cupsServer = agendador.server();
  NotasPedidas notas(portas);
  struct Caso {
    CopiaTexto copia;
    LarguraTexto largura;
    bool nota;  // the note file is read
  } casos[] = {{CopiaTexto::principal, LarguraTexto::colunas48, true},
               {CopiaTexto::principal, LarguraTexto::colunas80, false},
               {CopiaTexto::fechadas, LarguraTexto::colunas48, false},
               {CopiaTexto::fechadas, LarguraTexto::colunas80, false}};
  for (const Caso& c : casos) {
    const std::string nome = "completa_" + NomeCopia(c.copia) + "_" + NomeLargura(c.largura);
    SCOPED_TRACE(nome);
    // The list is emptied for each case, so a read made for one copy cannot pass for a read of the
    // next.
    notas.pedidos.clear();
    imprime_texto_os(dm, integracao, &notas, c.copia, c.largura);
    const auto jobs = agendador.Jobs();
    ASSERT_FALSE(jobs.empty());
    EXPECT_EQ(jobs.back().queue, "Balcao80");
    EXPECT_EQ(jobs.back().name, "Ordem de Serviços");
    EXPECT_EQ(jobs.back().format, "application/vnd.cups-raw");
    EXPECT_EQ(jobs.back().data, ReadSystemFile(Golden(nome)));
    // The note file is asked for only by the copy and width that print it; the other three must
    // not touch it.
    EXPECT_EQ(notas.pedidos, c.nota ? Linhas{"C:\\dados\\os|os_obs_4.txt"} : Linhas{});
  }
  // Four cases, four jobs: a copy sent twice would pass the checks on the last job but not this
  // one.
  EXPECT_EQ(agendador.Jobs().size(), std::size(casos));
}

// A blank setting means os.txt in the current folder, the name of a queue the server knows means
// that queue, and other text is taken as a file name, relative to the current folder when it has
// no path.
TEST_F(TextoOs, TheSettlementsCopyGoesWhereTheSettingNamesIt) {
  OrdemCompleta();
  print::testing::FakeIppServer agendador({"Balcao80"});
  vortaq::testing::TempFolder fora;
  const std::string cwd = std::filesystem::current_path().string();
  struct Caso {
    std::string setting;
    std::string arquivo;  // where the bytes land; empty: the queue
  } casos[] = {{"", cwd + "/os.txt"},
               {"  ", cwd + "/os.txt"},
               {fora.System("impressora.prn"), fora.System("impressora.prn")},
               {"Balcao80", ""},
               {"balcao.txt", cwd + "/balcao.txt"}};
  for (const Caso& c : casos) {
    SCOPED_TRACE("[" + c.setting + "]");
    // Old content must be replaced, not added to. The first width writes over this text and the
    // second over the first width's printout, so each comparison below also shows that nothing of
    // the earlier content remains.
    if (!c.arquivo.empty()) WriteSystemFile(c.arquivo, "a previous printout, longer than the new one?");
    for (LarguraTexto w : kLarguras) {
      shell::Tdm& dm = Modulo(4);
      Path({{"OS_Nome_Impressora_80mm", c.setting}});
      const print::RawPrintOptions opcoes{agendador.server()};
      // Jobs pile up on the server over both widths, so the count is compared with the one before
      // the call.
      const std::size_t antes = agendador.Jobs().size();
      if (w == LarguraTexto::colunas48) {
        cupom40_arquivo(dm, opcoes);
      } else {
        cupom80_arquivo(dm, opcoes);
      }
      const std::string golden = ReadSystemFile(Golden("completa_encerramento_" + NomeLargura(w)));
      if (c.arquivo.empty()) {
        ASSERT_EQ(agendador.Jobs().size(), antes + 1);
        EXPECT_EQ(agendador.Jobs().back().data, golden);
      } else {
        // A printout that goes to a file must not reach the queue as well.
        EXPECT_EQ(agendador.Jobs().size(), antes);
        EXPECT_EQ(ReadSystemFile(c.arquivo), golden);
      }
    }
  }
}

TEST_F(TextoOs, ADestinationThatCannotBeWrittenRaisesAnInputOutputError) {
  OrdemCompleta();
  vortaq::testing::TempFolder fora;
  struct Caso {
    std::string setting;
    int codigo;
  } casos[] = {{fora.System("nao/existe/os.txt"), 3}, {fora.System(""), 5}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.setting);
    shell::Tdm& dm = Modulo(4);
    Path({{"OS_Nome_Impressora_80mm", c.setting}});
    try {
      cupom40_arquivo(dm);
      // Without this line, a call that returned normally would let the case pass.
      ADD_FAILURE() << "no error";
    } catch (const shell::EInOutError& e) {
      EXPECT_EQ(e.codigo(), c.codigo);
    }
  }
  // A queue that takes the job and then refuses it is a write fault.
  print::testing::FakeIppServer agendador({"Balcao80"});
  // Has to come before the print call: the queue is found, so the failure arises in sending and
  // not in choosing the destination. Only the type of the error is checked, not its code.
  agendador.RefuseDocuments();
  shell::Tdm& dm = Modulo(4);
  Path({{"OS_Nome_Impressora_80mm", "Balcao80"}});
  EXPECT_THROW(cupom80_arquivo(dm, {agendador.server()}), shell::EInOutError);
}

}  // namespace texto_os_test
}  // namespace
}  // namespace vortaq::orders::testing
