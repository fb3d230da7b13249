// The workstation's settings read through the data module: the reading
// rules of "path", the print preview, the company query's gateway, the
// password policy and the data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "components/errors/engine_errors.h"
#include "shell/settings/workstation.h"
#include "support/module_fixture.h"

namespace vortaq::shell::testing {
namespace {
namespace workstation_test {

using WorkstationTest = ModuleTest;

// The module runs through the whole test while another session changes the row, so a value
// remembered from the start would fail the second check.
TEST_F(WorkstationTest, ThePreviewSettingIsReadAfresh) {
  Tdm& m = Start();
  ASSERT_TRUE(Errors.empty()) << Errors.front();
  EXPECT_FALSE(visualizar_impressao(m));
  // Saved by the setup window (another session) while the module runs.
  EditPath([](db::TDataSet& p) { p.FieldByName("preview")->SetAsBoolean(true); });
  EXPECT_TRUE(visualizar_impressao(m));
  // Reading the setting again must leave the table open for the module's other readers.
  EXPECT_TRUE(m.tblpath->Active());
  EditPath([](db::TDataSet& p) { p.FieldByName("preview")->Clear(); });
  // A null setting counts as no preview.
  EXPECT_FALSE(visualizar_impressao(m));
}

// Null integers and null booleans read as 0 and false instead of raising an error; a filled field
// read in the same way shows that the value does get through.
TEST_F(WorkstationTest, EmptyIntegersReadZero) {
  EditPath([](db::TDataSet& p) {
    p.FieldByName("OS_Impressora_modelo")->Clear();
    p.FieldByName("modelo_etiquetadora")->SetAsInteger(3);
  });
  Tdm& m = Start();
  EXPECT_EQ(le_inteiro_path(m, "OS_Impressora_modelo"), 0);
  EXPECT_EQ(le_inteiro_path(m, "alerta_aniver"), 0);
  EXPECT_EQ(le_inteiro_path(m, "modelo_etiquetadora"), 3);
  EXPECT_TRUE(le_booleano_path(m, "local"));
  EXPECT_FALSE(le_booleano_path(m, "preview"));
}

// Starts the module three times: with the field empty, with it filled, and with the column gone
// from the table.
TEST_F(WorkstationTest, TheCompanyQueryGatewayIsAPathSettingThatOlderFoldersLack) {
  EXPECT_EQ(endereco_consulta_cnpj(Start()), "");
  Stop();
  EditPath([](db::TDataSet& p) {
    // The spaces around the address are there to be trimmed by the reader.
    p.FieldByName("consulta_cnpj")->SetAsString("  http://10.0.0.5:8080  ");
  });
  EXPECT_EQ(endereco_consulta_cnpj(Start()), "http://10.0.0.5:8080");
  Stop();
  // A "path" made before the setting: the module starts, with no gateway.
  shop::ShopDatabase(Work()).Run("ALTER TABLE path DROP consulta_cnpj;");
  Tdm& m = Start();
  EXPECT_TRUE(Errors.empty()) << Errors.front();
  EXPECT_EQ(endereco_consulta_cnpj(m), "");
}

// The rows of "configs" and whether passwords are asked.
struct PolicyCase {
  // Becomes part of the test's name, so it may hold only letters and digits.
  const char* name;
  // SQL for the workstation's tables; empty leaves "configs" without a row.
  const char* rows;
  bool asked;
};

// Only a row whose programa is exactly 'OS' can turn the passwords off, and it does so with a null
// senha as well as with FALSE. Without such a row they are asked, and 'os' in lower case does not
// count as one.
const PolicyCase kPolicies[] = {
    {"NoRows", "", true},
    {"OtherProgramOnly", "INSERT INTO configs (programa, senha) VALUES ('PDV', FALSE);", true},
    {"OsWithoutPasswords", "INSERT INTO configs (programa, senha) VALUES ('OS', FALSE);", false},
    {"OsWithPasswords", "INSERT INTO configs (programa, senha) VALUES ('OS', TRUE);", true},
    {"OsEmpty", "INSERT INTO configs (programa) VALUES ('OS');", false},
    {"OsInLowerCase", "INSERT INTO configs (programa, senha) VALUES ('os', FALSE);", true},
};

class PolicyTest : public ModuleTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(PolicyTest, AsksForPasswordsUnlessOsSaysNo) {
  if (*GetParam().rows != '\0') {
    // Runs before the module starts and closes its session at the end of the block.
    shop::ShopDatabase local(Work());
    local.Run(GetParam().rows);
  }
  Tdm& m = Start();
  EXPECT_EQ(pede_senhas(m), GetParam().asked);
  // Asking for the policy opens the table and leaves it open.
  EXPECT_TRUE(m.tblconfigsenhas->Active());
}

INSTANTIATE_TEST_SUITE_P(Policies, PolicyTest, ::testing::ValuesIn(kPolicies),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(WorkstationTest, AMissingConfigsRaisesTheEnginesError) {
  {
    shop::ShopDatabase local(Work());
    local.Run("DROP TABLE configs;");
  }
  Tdm& m = Start();
  // The error comes from the question itself and reaches its caller; the start does not need
  // "configs".
  EXPECT_THROW(pede_senhas(m), components::EVORTAQEngineError);
}

// Changes one environment variable for the length of a block and puts the former state back at its
// end, so that the tests do not affect each other. No value means that the variable is removed.
class Environment {
 public:
  Environment(const char* name, std::optional<std::string> value) : name_(name) {
    // The old text is copied, because the pointer from getenv may no longer be valid after the
    // variable is changed.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~Environment() {
    // A variable that did not exist before is removed, not left behind as an empty one.
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DataFolder, TheDefaultIsBeneathTheUsersDataFolder) {
  {
    // The inner block ends this setting before the cases that depend on HOME begin.
    Environment xdg("XDG_DATA_HOME", "/srv/dados-usuario");
    EXPECT_EQ(pasta_dados_padrao(), "/srv/dados-usuario/ordens-servico/dados");
  }
  Environment home("HOME", "/home/oficina");
  // Unset, empty and relative are treated alike: the XDG rules accept only absolute paths, so all
  // three fall back to the folder beneath HOME.
  for (std::optional<std::string> xdg : {std::optional<std::string>(), std::optional<std::string>(""),
                                         std::optional<std::string>("relativa")}) {
    Environment e("XDG_DATA_HOME", xdg);
    EXPECT_EQ(pasta_dados_padrao(), "/home/oficina/.local/share/ordens-servico/dados");
  }
}

// Three cases on one row: a local session, a remote one with a folder, and a remote one without.
TEST_F(WorkstationTest, TheDataFolderByTheSessionsKind) {
  {
    Tdm& m = Start();
    EXPECT_EQ(pasta_dados(m), Dados());
    EXPECT_EQ(m.pasta_dados(), Dados());
    Stop();
  }
  // Remote: the folder as the server's machine names it, whether or not
  // the server answered.
  EditPath([](db::TDataSet& p) {
    p.FieldByName("local")->SetAsBoolean(false);
    p.FieldByName("portabanco")->SetAsString("12005");
    p.FieldByName("dados")->SetAsString("/srv/oficina/dados");
  });
  {
    Tdm& m = Start();
    // The text comes back as it stands in the row, although no such folder need exist on this
    // machine.
    EXPECT_EQ(pasta_dados(m), "/srv/oficina/dados");
    Stop();
  }
  // The row stays remote, now with a null folder, so the default has to be used; the variable set
  // below makes that default predictable.
  EditPath([](db::TDataSet& p) { p.FieldByName("dados")->Clear(); });
  Environment xdg("XDG_DATA_HOME", "/srv/x");
  Tdm& m = Start();
  EXPECT_EQ(pasta_dados(m), "/srv/x/ordens-servico/dados");
}

}  // namespace workstation_test
}  // namespace
}  // namespace vortaq::shell::testing
