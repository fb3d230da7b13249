// The rights checks and the password window over the shop's employees: the
// policy, the operations that always ask, the credential check (typed
// text never widens it), and the badge.
#include <gtest/gtest.h>

#include "program/access/frmsenha.h"
#include "program/access/usuarios.h"
#include "program/window/frmprinc.h"
#include "rules/texts.h"
#include "support/programa_teste.h"

namespace vortaq::shell::testing {
namespace {
namespace rights_test {

// Appends the EAN-13 check digit. For 560000000017 the weighted sum is 5 + 6x3 + 1 + 7x3 = 45, so
// the digit is 5 and the badge reads 5600000000175.
std::string Cracha(const std::string& doze) { return doze + digito_ean13(doze); }

// Starts the program over a shop with two employees whose rights differ: both hold 700, while 710
// and 720 are given to SUPERVISOR alone. Neither gets 721, which serves as the missing right.
class Direitos : public ProgramaTest {
 protected:
  void SetUp() override {
    ProgramaTest::SetUp();
    super = loja->Employee("SUPERVISOR", "SUPER", "S3NHA", {700, 710, 720});
    atende = loja->Employee("ATENDENTE", "ATENDE", "AT1", {700});
    loja->Shop().Run("UPDATE funcion SET id='" + Cracha("560000000017") +
                     "' WHERE codigo=" + std::to_string(super) + ";");
    // Written before Inicia, so that the program opens with no password window, as the first test
    // expects.
    define_senhas(loja->LocalFolder(), false);
    Inicia();
  }
  Tdm& m() { return programa->modulo(); }
  int super = 0, atende = 0;
};

TEST_F(Direitos, PolicyOffAnswersAsTheAutomaticUserButSomeOperationsAlwaysAsk) {
  EXPECT_EQ(roteiro->senhas_pedidas, 0) << "the program opened without a password window";
  Usuarios u;
  u.pedirsenha = false;
  u.quementrou = atende;
  // atende does not hold 720, so a pass here shows that the right itself does not decide while the
  // policy is off.
  EXPECT_TRUE(verifica_acesso(m(), u, 720));
  EXPECT_EQ(u.quem, kCodigoAutomatico);
  EXPECT_EQ(u.nomequem, "AUTOMATICO");
  EXPECT_EQ(u.quemfez, kCodigoAutomatico);
  EXPECT_EQ(roteiro->senhas_pedidas, 0);

  // These ask although u.pedirsenha is false. The cancelled window must also wipe the automatic
  // user that the check above left in quem, hence the 0.
  for (int acesso : {237, 740, 750}) {
    ASSERT_TRUE(sempre_pede_senha(acesso));
    roteiro->senha = nullptr;  // cancelled
    EXPECT_FALSE(pede_senha(m(), u, acesso, sempre_pede_senha(acesso) || u.pedirsenha));
    EXPECT_EQ(u.quem, 0);
  }
  EXPECT_EQ(roteiro->senhas_pedidas, 3);
  EXPECT_FALSE(sempre_pede_senha(720));
}

TEST_F(Direitos, TheCredentialCheckTakesOnlyTheRightNameAndPasswordOfAHolder) {
  // The second and fourth rows have good credentials and fail for want of the right; the rows with
  // quotes must fail as plain wrong names or passwords.
  struct Caso {
    const char* usuario;
    const char* senha;
    int acesso;
    bool autorizado;
  } casos[] = {
      {"super", "s3nha", 720, true},  // typed in capitals by the edits
      {"SUPER", "S3NHA", 721, false},  // lacks the right
      {"SUPER", "ERRADA", 720, false},
      {"ATENDE", "AT1", 720, false},
      {"ATENDE", "AT1", 700, true},
      {"' OR 'A'='A", "' OR 'A'='A", 720, false},
      {"SUPER", "' OR 'A'='A", 720, false},
      {"SUPER' OR '1'='1", "X", 720, false},
      {"SUPER", "", 720, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.usuario) + " / " + c.senha + " / " + std::to_string(c.acesso));
    roteiro->senha = digita(c.usuario, c.senha);
    roteiro->mensagens.clear();
    // New for every case, so that an earlier success cannot carry over into quem.
    Usuarios u;
    EXPECT_EQ(pede_senha(m(), u, c.acesso, true), c.autorizado);
    EXPECT_EQ(u.quem, c.autorizado ? (std::string(c.usuario) == "ATENDE" ? atende : super) : 0);
    EXPECT_TRUE(roteiro->mensagens.empty()) << "a refusal shows nothing of the window's own";
  }
}

TEST_F(Direitos, PolicyOnChecksTheLoggedUserFirstThenAsksForSomeoneWhoHoldsTheRight) {
  Usuarios u;
  u.pedirsenha = true;
  u.quementrou = super;
  EXPECT_TRUE(verifica_acesso(m(), u, 710));
  EXPECT_EQ(u.quemfez, super);
  EXPECT_EQ(roteiro->senhas_pedidas, 0);

  // atende is logged in but lacks 720, so the window asks and SUPER answers: quemfez names who
  // authorised the operation, not who is logged in.
  u.quementrou = atende;
  roteiro->senha = digita("SUPER", "S3NHA");
  EXPECT_TRUE(verifica_acesso(m(), u, 720));
  EXPECT_EQ(u.quemfez, super);
  EXPECT_EQ(u.nomequem, "SUPERVISOR");
  EXPECT_EQ(roteiro->senhas_pedidas, 1);

  roteiro->senha = digita("ATENDE", "AT1");
  EXPECT_FALSE(verifica_acesso(m(), u, 720));
  EXPECT_EQ(u.quemfez, super) << "a refused check leaves who did the last one";
}

TEST_F(Direitos, ABadgeLogsItsEmployeeInAndAnUnknownOneIsReported) {
  // The second code has a correct check digit but belongs to no employee, which earns the message.
  // The third ends in 0 where the check digit would be 5, so it draws none.
  struct Caso {
    std::string codigo;
    bool autorizado;
    std::vector<std::string> mensagens;
  } casos[] = {
      {Cracha("560000000017"), true, {}},
      {Cracha("560000000099"), false, {"Usuário não encontrado !"}},
      // Starts "56" but is not a GTIN: an ordinary (unknown) log-in name.
      {"5600000000170", false, {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.codigo);
    roteiro->mensagens.clear();
    std::string usuario_depois, senha_depois;
    roteiro->senha = [&](Tfrmsenha& j) {
      j.edtuser->SetFocus();
      j.SendText(c.codigo);
      j.SendKey(ui::VK_RETURN);
      // Both edits are read right after Return, while the window still exists.
      usuario_depois = j.edtuser->Text();
      senha_depois = j.edtsenha->Text();
      // A refused code leaves the window open; without the cancel the modal wait would not end.
      if (j.ModalResult() == ui::mrNone) j.btcancela->Click();
    };
    Usuarios u;
    EXPECT_EQ(pede_senha(m(), u, 720, true), c.autorizado);
    EXPECT_EQ(roteiro->mensagens, c.mensagens);
    if (c.autorizado) {
      EXPECT_EQ(u.quem, super);
      EXPECT_EQ(usuario_depois, "SUPER");
    } else if (!c.mensagens.empty()) {
      // Applies to the well-formed badge that matched nobody: both edits are emptied. The third
      // case shows no message and is not checked for this.
      EXPECT_EQ(usuario_depois, "");
      EXPECT_EQ(senha_depois, "");
    }
  }
}

TEST_F(Direitos, ThePasswordWindowShowsStarsAndSwallowsQuotes) {
  roteiro->senha = [&](Tfrmsenha& j) {
    EXPECT_EQ(j.Caption(), "Segurança");
    EXPECT_EQ(j.ClientWidth(), 362);
    EXPECT_EQ(j.ClientHeight(), 254);
    EXPECT_EQ(j.edtsenha->PasswordChar(), '*');
    j.edtuser->SetFocus();
    j.SendText("su\"per");
    // The quote is dropped and the letters are capitalised, so su"per arrives as SUPER.
    EXPECT_EQ(j.edtuser->Text(), "SUPER");
    j.SendKey(ui::VK_ESCAPE);
  };
  Usuarios u;
  EXPECT_FALSE(pede_senha(m(), u, 720, true));
}

}  // namespace rights_test
}  // namespace
}  // namespace vortaq::shell::testing
