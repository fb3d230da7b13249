// Scripts: written to files whose names never repeat, run whole in one
// transaction or not at all, the transaction never left open.
#include "shell/scripts/script_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "shell/scripts/script_file.h"
#include "shell/scripts/temp_files.h"
#include "shell/scripts/transaction.h"
#include "rules/sql/sql_lit.h"
#include "support/shop_test.h"

namespace vortaq::shell {
namespace {
namespace script_runner_test {

using testing::ShopTest;

// Reads in binary so that the bytes and line ends compared are exactly those on disk.
std::string Conteudo(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class Scripts : public ShopTest {};

// The third of four statements names a table that does not exist. An empty anotacao afterwards
// shows both that 'um' and 'dois' were rolled back and that 'quatro' did not get in.
TEST_F(Scripts, AFailingThirdStatementCommitsNothingAndLeavesNoTransaction) {
  const ScriptFile script = ScriptFile::cria(temp.System(), "apaga_os_", loja->relogio);
  script.grava("insert into anotacao (texto) values ('um');");
  script.grava("insert into anotacao (texto) values ('dois');");
  script.grava("insert into tabela_que_nao_existe (texto) values ('tres');");
  script.grava("insert into anotacao (texto) values ('quatro');");
  EXPECT_ANY_THROW(executa_script(script, loja->banco, loja->qru));
  EXPECT_FALSE(loja->banco.InTransaction());
  // The runner borrows the shared qru, and must leave its SQL empty even when a statement raises.
  EXPECT_TRUE(loja->qru.SQL()->Text().empty());
  EXPECT_TRUE(loja->Coluna("select texto from anotacao").empty());
  // The script file stays on disk after a failure.
  EXPECT_TRUE(std::filesystem::exists(script.caminho()));
  // The next command's transaction starts and commits.
  em_transacao(loja->banco, [&] { loja->Sql("insert into anotacao (texto) values ('cinco')"); });
  // Only 'cinco' is there, so nothing from the failed script was carried into this later commit.
  EXPECT_EQ(loja->Coluna("select texto from anotacao"), std::vector<std::string>{"cinco"});
}

TEST_F(Scripts, AWholeScriptRunsInOneCommitAndAMissingOneRunsNothing) {
  const ScriptFile script = ScriptFile::cria(temp.System(), "item_os_", loja->relogio);
  script.grava("insert into anotacao (texto) values ('a');");
  script.grava("insert into anotacao (texto) values ('b');");
  EXPECT_TRUE(executa_script(script, loja->banco, loja->qru));
  EXPECT_FALSE(loja->banco.InTransaction());
  EXPECT_EQ(loja->Coluna("select texto from anotacao order by texto"),
            (std::vector<std::string>{"a", "b"}));
  // A missing file is reported by a false result, not by an exception, and leaves no transaction
  // open.
  EXPECT_FALSE(
      executa_script(std::filesystem::path(temp.System()) / "nao_ha.txt", loja->banco, loja->qru));
  EXPECT_FALSE(loja->banco.InTransaction());
}

// The check given to the runner sees the transaction open and the rows
// committed before it; when it raises, no statement runs.
TEST_F(Scripts, TheCheckInsideTheTransactionRunsFirstAndMayCancelTheScript) {
  // The order matters: the first pass commits 'x', and the second needs that row for its check to
  // see before it cancels.
  for (const bool cancela : {false, true}) {
    const ScriptFile script = ScriptFile::cria(temp.System(), "baixa_os_", loja->relogio);
    script.grava("insert into anotacao (texto) values ('x');");
    std::vector<std::string> vistos;
    bool dentro = false;
    // Wrapped in a lambda so that the same call can be expected to throw in one pass and to return
    // true in the other.
    auto roda = [&] {
      return executa_script(script, loja->banco, loja->qru, [&] {
        dentro = loja->banco.InTransaction();
        vistos = loja->Coluna("select texto from anotacao");
        if (cancela) throw std::runtime_error("encerrada");
      });
    };
    if (cancela) {
      EXPECT_THROW(roda(), std::runtime_error);
    } else {
      EXPECT_TRUE(roda());
    }
    EXPECT_TRUE(dentro);
    EXPECT_FALSE(loja->banco.InTransaction());
    EXPECT_TRUE(loja->qru.SQL()->Text().empty());
    // The first run's row was there for the second run's check.
    EXPECT_EQ(vistos, cancela ? std::vector<std::string>{"x"} : std::vector<std::string>{});
  }
  // One 'x' only: the cancelled pass had the same insert in its script and did not run it.
  EXPECT_EQ(loja->Coluna("select texto from anotacao"), std::vector<std::string>{"x"});
}

// The check may write the statements that depend on what it read: they
// run, and the work after them sees them, all in the one transaction.
TEST_F(Scripts, TheCheckWritesTheScriptAndTheWorkAfterItSeesItsRowsBeforeTheCommit) {
  // No statement has been written when the run begins. The check writes the first one, so the
  // runner has to read the file after the check, not before.
  const ScriptFile script = ScriptFile::cria(temp.System(), "item_os_", loja->relogio);
  std::vector<std::string> vistos;
  bool dentro = false;
  ASSERT_TRUE(executa_script(
      script, loja->banco, loja->qru,
      [&] { script.grava("insert into anotacao (texto) values ('escrita dentro');"); },
      [&] {
        dentro = loja->banco.InTransaction();
        // Coluna uses a query of its own on the same database, so it reads inside the open
        // transaction and sees the row before it is committed.
        vistos = loja->Coluna("select texto from anotacao");
      }));
  EXPECT_TRUE(dentro);
  EXPECT_EQ(vistos, std::vector<std::string>{"escrita dentro"});
  EXPECT_FALSE(loja->banco.InTransaction());
  EXPECT_TRUE(loja->qru.SQL()->Text().empty());
  // Work after the statements that raises takes them back with it.
  const ScriptFile outro = ScriptFile::cria(temp.System(), "item_os_", loja->relogio);
  outro.grava("insert into anotacao (texto) values ('desfeita');");
  // The check does nothing here; the work after the statements throws once 'desfeita' has been
  // inserted, and the insert must be undone with it.
  EXPECT_THROW(executa_script(outro, loja->banco, loja->qru, [] {},
                              [] { throw std::runtime_error("totais"); }),
               std::runtime_error);
  EXPECT_EQ(loja->Coluna("select texto from anotacao"), std::vector<std::string>{"escrita dentro"});
}

TEST_F(Scripts, RunsInTheSameMillisecondGetTheirOwnFilesAndRunOnlyTheirStatements) {
  std::set<std::string> nomes;
  for (int i = 0; i < 3; ++i) {
    // The test clock stands still at 14:03:09.125 and the suffix is the same, so each pass asks
    // for the same name. Files of earlier passes are still there, and cria sets the new one apart
    // with _2, then _3.
    const ScriptFile script =
        ScriptFile::cria(temp.System(), "baixa_os_", loja->relogio, "_000000042");
    EXPECT_TRUE(nomes.insert(script.nome()).second) << script.nome();
    // Each run inserts its own index. A run that picked up an earlier file would insert 0 or 1 a
    // second time, and the final list would show it.
    script.grava("insert into anotacao (texto) values (" + SqlLit::text(std::to_string(i)) + ");");
    ASSERT_TRUE(executa_script(script, loja->banco, loja->qru));
  }
  EXPECT_EQ(nomes, (std::set<std::string>{"baixa_os_2024-05-02-14-03-09-125_000000042.txt",
                                          "baixa_os_2024-05-02-14-03-09-125_000000042_2.txt",
                                          "baixa_os_2024-05-02-14-03-09-125_000000042_3.txt"}));
  // Each run ran its own statement once.
  EXPECT_EQ(loja->Coluna("select texto from anotacao order by texto"),
            (std::vector<std::string>{"0", "1", "2"}));
}

TEST_F(Scripts, TextsWithQuotesPercentAndAccentsSurviveTheScript) {
  // Quotes alone and doubled, wildcards, accents, a line break, and a text that would end the
  // insert and empty the table if its quote closed the literal.
  const std::string valores[] = {"D'ÁVILA \"Zé\" 100% ação",   "'", "''", "a\r\nb", "%_*?",
                                 "x');delete from anotacao;--"};
  const ScriptFile script = ScriptFile::cria(temp.System(), "os_adiantamento_", loja->relogio);
  for (const std::string& v : valores)
    script.grava("insert into anotacao (texto) values (" + SqlLit::text(v) + ");");
  ASSERT_TRUE(executa_script(script, loja->banco, loja->qru));
  std::vector<std::string> esperado;
  for (std::string v : valores) {
    // A line break does not come back as written: CR and LF each turn into one space, so "a\r\nb"
    // is read as a and b with two spaces between them.
    for (char& c : v)
      if (c == '\r' || c == '\n') c = ' ';
    esperado.push_back(v);
  }
  // Both lists are sorted here by bytes, so the comparison does not depend on the order in which
  // the database returns or collates the texts.
  std::sort(esperado.begin(), esperado.end());
  auto lidos = loja->Coluna("select texto from anotacao");
  std::sort(lidos.begin(), lidos.end());
  EXPECT_EQ(lidos, esperado);
  // One statement per line: a line break inside a value never splits one.
  const std::string texto = Conteudo(script.caminho());
  // Six values, six statements, six line ends.
  EXPECT_EQ(std::count(texto.begin(), texto.end(), '\n'), 6);
}

TEST_F(Scripts, TheLogAppendsLinesAndAMissingTempFolderRaises) {
  // The log goes to a "temp" folder under the current directory, so the test moves into its
  // scratch folder and goes back at the end.
  const auto antes = std::filesystem::current_path();
  std::filesystem::current_path(temp.System());
  std::filesystem::create_directory("temp");
  grava_log_temp("primeira", "estorno_os_x.txt");
  grava_log_temp("Número da OS estornada= 7", "estorno_os_x.txt");
  // The accented letter is stored as the single byte FA, not as its two UTF-8 bytes, and each call
  // ends its line with a line feed.
  EXPECT_EQ(Conteudo("temp/estorno_os_x.txt"), "primeira\nN\xFAmero da OS estornada= 7\n");
  std::filesystem::remove_all("temp");
  try {
    grava_log_temp("x", "y.txt");
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.codigo(), 3);
    EXPECT_STREQ(e.what(), "I/O error 3");
  }
  // Called with only a prefix, cria chooses the folder itself, and it fails as well once "temp" is
  // gone.
  EXPECT_THROW(ScriptFile::cria("apaga_os_"), EInOutError);
  std::filesystem::current_path(antes);
}

// A temp folder that other users may write gets none of this user's
// scripts: they go to the user's own folder beneath it, 0700, each 0600; a
// link put there in its place is refused, and nothing is written.
TEST_F(Scripts, ScriptsGoToTheUsersOwnFolderForTheUserAlone) {
  namespace fs = std::filesystem;
  // pasta_privada works from the current directory, so the test moves into the scratch folder
  // first.
  const auto antes = fs::current_path();
  fs::current_path(temp.System());
  fs::create_directory("temp");
  // Mode 1777: anyone may create entries here, but only an entry's owner, the folder's owner or
  // root may remove them.
  fs::permissions("temp", fs::perms::all | fs::perms::sticky_bit);
  const fs::path propria = pasta_privada();
  EXPECT_EQ(propria.parent_path(), fs::current_path() / "temp");
  // The mask keeps just the nine read, write and execute bits, so a set-group or sticky bit does
  // not disturb the comparison.
  EXPECT_EQ(fs::status(propria).permissions() & fs::perms::all, fs::perms::owner_all);
  const ScriptFile script = ScriptFile::cria(propria, "baixa_os_", loja->relogio, "_000000007");
  script.grava("UPDATE os SET status = 'B'");
  EXPECT_EQ(script.caminho().parent_path(), propria);
  EXPECT_EQ(fs::status(script.caminho()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // The real folder has to go first so that a link can take its exact path.
  fs::remove_all(propria);
  fs::create_directory("alheia");
  fs::create_directory_symlink(fs::current_path() / "alheia", propria);
  try {
    (void)pasta_privada();
    ADD_FAILURE() << "a link was taken for the user's folder";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.codigo(), 5);
  }
  // Nothing was created through the link in the folder it points to.
  EXPECT_TRUE(fs::is_empty("alheia"));
  fs::current_path(antes);
}

}  // namespace script_runner_test
}  // namespace
}  // namespace vortaq::shell
