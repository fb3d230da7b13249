// The register's record page over the demo shop: a new customer saved and
// then changed, the search by CPF, CNPJ (either stored form) and a wrong
// count of digits, a search hit saved as an update of that customer (never
// a second row), the duplicate question, an apostrophe in the name, the
// empty birth date stored as null, the checks on leaving the edits and the
// identifier; a look-up service that does not answer, told once a run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <string>
#include <vector>

#include "components/tables/vortaq_table.h"
#include "rules/documents/cpf_cnpj.h"
#include "rules/texts.h"
#include "shell/customers/texto_cliente.h"
#include "shell/lookup/servico_consulta.h"
#include "shell/workflow/amount_edit.h"
#include "support/cadastro.h"
#include "testing/temp_folder.h"
#include "ui/forms/keys.h"
#include "testing/loopback_server.h"

namespace vortaq::shell {
namespace {
namespace frmcadcli_test {

using testing::CadastroTeste;

class Cadastro : public CadastroTeste {
 protected:
  // "codigo|cnpj|nome" of the first demo customer whose document has that
  // many digits.
  std::vector<std::string> Cliente(std::size_t digitos) {
    const std::string linhas = Consulta("select codigo, cnpj, nome from cliente order by codigo;");
    std::size_t inicio = 0;
    while (inicio < linhas.size()) {
      const std::size_t fim = linhas.find('\n', inicio);
      const std::string linha = linhas.substr(inicio, fim - inicio);
      inicio = fim + 1;
      std::vector<std::string> partes;
      std::size_t p = 0;
      for (std::size_t q; (q = linha.find('|', p)) != std::string::npos; p = q + 1) {
        partes.push_back(linha.substr(p, q - p));
      }
      partes.push_back(linha.substr(p));
      if (somente_numeros(partes[1]).size() == digitos) return partes;
    }
    ADD_FAILURE() << "no demo customer with " << digitos << " digits";
    return {"", "", ""};
  }
  int Clientes() { return std::stoi(Consulta("select count(*) from cliente;")); }
};

// A valid CPF that no demo customer holds.
constexpr const char* kCpfNovo = "52998224725";

TEST_F(Cadastro, ANewCustomerIsInsertedThenChangedInPlace) {
  const int antes = Clientes();
  const std::string proximo =
      std::to_string(std::stoi(Consulta("select CLI_Numero_sequencial from sistema;")) + 1);
  Inicia();
  Mostra(true, [&](Tfrmcadcli& j) {
    EXPECT_EQ(j.Caption(), "Cadastro de Cliente / Fornecedor");
    EXPECT_FALSE(j.pgc->Visible());
    EXPECT_EQ(j.ActiveControl(), j.edtbuscacnpj);
    EXPECT_TRUE(j.cbcliente->Checked());
    EXPECT_TRUE(j.cbfornece->Checked());
    EXPECT_TRUE(j.cbserv->Checked());
    j.SendText(kCpfNovo);
    j.SendKey(ui::VK_RETURN);
    EXPECT_EQ(j.edtbuscacnpj->Text(), "529.982.247-25");
    EXPECT_EQ(j.edtcnpj->Text(), "529.982.247-25");
    ASSERT_EQ(j.ActiveControl(), j.edtnome);
    j.SendText("d'ávila maria");
    EXPECT_EQ(j.edtnome->Text(), "D'ÁVILA MARIA");
    j.SendKey(ui::VK_RETURN);  // to the fantasy name: the edits are normalised
    EXPECT_EQ(j.edtlimite->Text(), "0,00");
    EXPECT_EQ(j.edtdtcad->Text(), "14/03/2026");
    EXPECT_EQ(j.edtdtnascim->Text(), "  /  /    ");
    j.edtobs->SetText("Prefere contato pela manha.");
    j.btsalva->Click();
    EXPECT_TRUE(j.pgc->Visible());
    EXPECT_EQ(j.pgc->ActivePage(), j.tabcontatos);
    EXPECT_FALSE(j.novo);
    EXPECT_TRUE(j.salvou);
    EXPECT_EQ(j.edtcodigo->Text(), proximo);
    EXPECT_TRUE(j.IsShowing());
    // A second save updates the same row and closes the window.
    j.edtfantasia->SetText("DAVILA");
    j.btsalva->Click();
    EXPECT_NE(j.ModalResult(), ui::mrNone);
  });
  EXPECT_TRUE(gravador->erros.empty()) << gravador->erros.front();
  EXPECT_EQ(modulo->tblcli->FieldByName("codigo")->AsString(), proximo);
  Para();
  EXPECT_EQ(Clientes(), antes + 1);
  const std::string id = "5401" + zeros_esquerda(std::stoi(proximo), 8);
  EXPECT_EQ(Consulta("select nome, fantasia, cnpj, dtnascim, datacadastro, id, limite, "
                     "servico_codigo, cliente, data_alteracao, hora_alteracao from cliente "
                     "where codigo=" + proximo + ";"),
            "D'ÁVILA MARIA|DAVILA|529.982.247-25|NULL|14/03/2026|" + id + digito_ean13(id) +
                "|0|NULL|True|14/03/2026|09:26:53\n");
  EXPECT_EQ(vortaq::testing::ReadSystemFile(Dados() + "/documentos/obscli_" + proximo + ".txt"),
            "Prefere contato pela manha.");
}

// The credit limit typed as a clerk does: a click into "0,00" selects it,
// so 1000 typed is 1.000,00, never "0,001000" (0,00 once left); a text
// that is no amount is refused with a message and the limit kept.
TEST_F(Cadastro, TheCreditLimitIsTypedOverTheAmountShown) {
  Loja("update cliente set limite=0, limitar=false where codigo=2;");
  Inicia();
  modulo->tblcli->Open();
  ASSERT_TRUE(modulo->tblcli->Locate("codigo", db::Variant(2), {}));
  Mostra(false, [&](Tfrmcadcli& j) {
    auto* linha = static_cast<QLineEdit*>(j.edtlimite->Widget());
    ASSERT_EQ(j.edtlimite->Text(), "0,00");
    // The click: the focus, the press that places the cursor, the release.
    j.edtlimite->SetFocus();
    const QPointF ponto(linha->width() - 4, linha->height() / 2.0);
    QMouseEvent aperta(QEvent::MouseButtonPress, ponto, linha->mapToGlobal(ponto), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(linha, &aperta);
    QMouseEvent solta(QEvent::MouseButtonRelease, ponto, linha->mapToGlobal(ponto),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(linha, &solta);
    EXPECT_EQ(linha->selectedText().toStdString(), "0,00");
    j.SendText("1000");
    EXPECT_EQ(j.edtlimite->Text(), "1000");
    SaveImage(j, SHELL_CUSTOMERS_ARTEFACTS, "frmcadcli_limite_digitado.png");
    j.SendKey(ui::VK_RETURN);
    EXPECT_EQ(j.edtlimite->Text(), "1.000,00");
    EXPECT_TRUE(j.cblimite->Checked());
    // Two commas: refused when left, the limit as it was.
    j.edtlimite->SetFocus();
    j.SendText("1,,5");
    EXPECT_EQ(j.edtlimite->Text(), "1,,5");
    j.SendKey(ui::VK_RETURN);
    EXPECT_EQ(j.edtlimite->Text(), "1.000,00");
    SaveImage(j, SHELL_CUSTOMERS_ARTEFACTS, "frmcadcli_limite.png");
    j.btsalva->Click();
  }, {false});
  EXPECT_EQ(alertas, std::vector<std::string>{TEditValor::mensagem_invalido("1,,5")});
  Para();
  EXPECT_EQ(Consulta("select limite, limitar from cliente where codigo=2;"), "1000|True\n");
}

TEST_F(Cadastro, TheSearchFindsEitherStoredFormAndRefusesOtherCounts) {
  const auto pessoa = Cliente(11);
  const auto empresa = Cliente(14);
  // A company stored with bare digits is found by the second try.
  Loja("update cliente set cnpj='" + somente_numeros(empresa[1]) + "' where codigo=" + empresa[0] +
       ";");
  const struct {
    std::string digitado;
    std::string codigo;  // "" when nothing is found
    std::string caixa;   // the search box afterwards
  } casos[] = {
      {somente_numeros(pessoa[1]), pessoa[0], pessoa[1]},
      {pessoa[1], pessoa[0], pessoa[1]},
      {formata_cnpj(somente_numeros(empresa[1])), empresa[0], formata_cnpj(somente_numeros(empresa[1]))},
      {somente_numeros(empresa[1]), empresa[0], formata_cnpj(somente_numeros(empresa[1]))},
      {"123456789012", "", ""},
      {"111.444.777-00", "", ""},
  };
  Inicia();
  for (const auto& c : casos) {
    SCOPED_TRACE(c.digitado);
    alertas.clear();
    Mostra(true, [&](Tfrmcadcli& j) {
      j.edtbuscacnpj->SetText(c.digitado);
      j.btbuscacli->Click();
      EXPECT_EQ(j.edtbuscacnpj->Text(), c.caixa);
      EXPECT_EQ(j.edtcodigo->Text(), c.codigo);
      EXPECT_EQ(j.novo, c.codigo.empty());
      if (!c.codigo.empty()) {
        EXPECT_EQ(j.edtnome->Text(), c.codigo == pessoa[0] ? pessoa[2] : empresa[2]);
        EXPECT_EQ(j.ActiveControl(), j.edtnome);
      } else {
        EXPECT_EQ(j.ActiveControl(), j.edtbuscacnpj);
      }
      j.btcancela->Click();
    }, c.codigo.empty() ? std::vector<bool>{false} : std::vector<bool>{});
    EXPECT_EQ(alertas, c.codigo.empty() ? std::vector<std::string>{
                                              "O conteúdo digitado não é um CNPJ ou CPF válido !"}
                                        : std::vector<std::string>{});
  }
}

TEST_F(Cadastro, ASearchHitSavedUpdatesThatCustomerWithoutADuplicate) {
  const auto pessoa = Cliente(11);
  const int antes = Clientes();
  Inicia();
  Mostra(true, [&](Tfrmcadcli& j) {
    j.edtbuscacnpj->SetText(somente_numeros(pessoa[1]));
    j.btbuscacli->Click();
    j.edtnome->SetText("NOME TROCADO D'ÁGUA");
    j.btsalva->Click();
    // The saved state of a new register: tab set shown on that customer.
    EXPECT_TRUE(j.IsShowing());
    EXPECT_TRUE(j.pgc->Visible());
    EXPECT_EQ(j.edtcodigo->Text(), pessoa[0]);
    j.btcancela->Click();
  });
  Para();
  EXPECT_EQ(Clientes(), antes);
  EXPECT_EQ(Consulta("select codigo, nome from cliente where cnpj='" + pessoa[1] + "';"),
            pessoa[0] + "|NOME TROCADO D'ÁGUA\n");
}

TEST_F(Cadastro, ANumberHeldByAnotherCustomerAsksBeforeUpdatingIt) {
  const auto empresa = Cliente(14);
  const int antes = Clientes();
  Inicia();
  for (bool sim : {false, true}) {
    SCOPED_TRACE(sim);
    Mostra(true, [&](Tfrmcadcli& j) {
      j.edtnome->SetText("OUTRA EMPRESA");
      j.edtcnpj->SetText(empresa[1]);
      j.btsalva->Click();
      EXPECT_EQ(j.salvou, sim);
      EXPECT_EQ(j.edtcodigo->Text(), sim ? empresa[0] : "");
      if (!sim) {
        EXPECT_EQ(j.ActiveControl(), j.edtnome);
      }
      j.btcancela->Click();
    }, {sim});
  }
  EXPECT_EQ(alertas, std::vector<std::string>(2, "Cliente já cadastrado. Atualizar dados ?!"));
  Para();
  EXPECT_EQ(Clientes(), antes);
  EXPECT_EQ(Consulta("select nome from cliente where codigo=" + empresa[0] + ";"),
            "OUTRA EMPRESA\n");
}

TEST_F(Cadastro, LeavingTheEditsChecksAndNormalises) {
  Inicia();
  const struct {
    const char* edit;
    std::string digitado;
    std::string uf;
    std::string cnpj;
    std::string depois;
    std::string alerta;
  } casos[] = {
      {"edtcnpj", "52998224725", "", "", "529.982.247-25", ""},
      {"edtcnpj", "11222333000181", "", "", "11.222.333/0001-81", ""},
      {"edtcnpj", "52998224700", "", "", "", "CNPJ / CPF inválido !!"},
      {"edtcnpj", "1234", "", "", "", "CNPJ / CPF inválido !!"},
      {"edtie", "110042490114", "SP", "11.222.333/0001-81", "110.042.490.114", ""},
      {"edtie", "110042490115", "SP", "11.222.333/0001-81", "", "Inscrição estadual inválida para a UF !"},
      {"edtie", "110042490114", "", "11.222.333/0001-81", "", "Inscrição estadual inválida para a UF !"},
      // A person's registration is not checked.
      {"edtie", "12345", "SP", "529.982.247-25", "12345", ""},
      {"edtdtnascim", "31/02/1990", "", "", "  /  /    ", ""},
      {"edtdtnascim", "28/02/1990", "", "", "28/02/1990", ""},
      {"edtlimite", "1500,5", "", "", "1.500,50", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.edit) + " " + c.digitado);
    alertas.clear();
    Mostra(true, [&](Tfrmcadcli& j) {
      j.edtuf->SetText(c.uf);
      if (!c.cnpj.empty()) j.edtcnpj->SetText(c.cnpj);
      auto& edit = j.Control<ui::TEdit>(c.edit);
      edit.SetFocus();
      edit.SetText(c.digitado);
      j.edtnome->SetFocus();
      EXPECT_EQ(edit.Text(), c.depois);
      if (std::string(c.edit) == "edtlimite") {
        EXPECT_TRUE(j.cblimite->Checked());
      }
      j.btcancela->Click();
    }, c.alerta.empty() ? std::vector<bool>{} : std::vector<bool>{false});
    EXPECT_EQ(alertas, c.alerta.empty() ? std::vector<std::string>{}
                                        : std::vector<std::string>{c.alerta});
  }
  // The e-mail goes into the empty e-mails for the invoices and the bills.
  Mostra(true, [&](Tfrmcadcli& j) {
    j.edtemailnfe->SetText("nfe@loja.example");
    j.edtemail->SetFocus();
    j.SendText("Ana@Loja.Example");
    j.SendKey(ui::VK_RETURN);
    EXPECT_EQ(j.edtemailnfe->Text(), "nfe@loja.example");
    EXPECT_EQ(j.edtemail_cobranca->Text(), "ana@loja.example");
    // The keys of the check boxes.
    for (auto [tecla, caixa] : {std::pair{ui::VK_F2, j.cblimite}, {ui::VK_F3, j.cbbloqueio},
                                {ui::VK_F5, j.cbcliente}, {ui::VK_F6, j.cbfornece},
                                {ui::VK_F7, j.cbserv}}) {
      const bool antes = caixa->Checked();
      j.SendKey(tecla);
      EXPECT_EQ(caixa->Checked(), !antes) << caixa->Caption();
    }
    j.SendKey(ui::VK_ESCAPE);
    EXPECT_NE(j.ModalResult(), ui::mrNone);
  });
}

TEST_F(Cadastro, AnOpenedCustomerIsShownAndItsSaveClosesTheWindow) {
  const auto empresa = Cliente(14);
  Loja("update cliente set servico_codigo=NULL, bloqueio=TRUE where codigo=" + empresa[0] + ";");
  vortaq::testing::WriteSystemFile(Dados() + "/documentos/obscli_" + empresa[0] + ".txt",
                                   "Nota antiga");
  Inicia();
  modulo->tblcli->Open();
  ASSERT_TRUE(modulo->tblcli->Locate("codigo", db::Variant(std::stoi(empresa[0])), {}));
  Mostra(false, [&](Tfrmcadcli& j) {
    EXPECT_TRUE(j.pgc->Visible());
    EXPECT_EQ(j.edtnome->Text(), empresa[2]);
    EXPECT_EQ(j.edtcnpj->Text(), empresa[1]);
    EXPECT_EQ(j.edtobs->Text(), "Nota antiga\n");
    EXPECT_TRUE(j.cbbloqueio->Checked());
    EXPECT_EQ(j.ActiveControl(), j.edtnome);
    j.cbbloqueio->Toggle();
    j.btsalva->Click();
    EXPECT_NE(j.ModalResult(), ui::mrNone);
  });
  Para();
  EXPECT_EQ(Consulta("select nome, bloqueio, servico_codigo from cliente where codigo=" +
                     empresa[0] + ";"),
            empresa[2] + "|False|NULL\n");
}

// The look-up service ships with nothing at its address: the first look-up
// of a run says so, in any register window of that run; later ones search
// as before, silently, and the clerk types the data in.
TEST_F(Cadastro, ALookUpServiceThatDoesNotAnswerIsToldOnceARun) {
  const ServicoConsulta ausente("127.0.0.1", vortaq::testing::UnusedLoopbackPort());
  consulta = &ausente;
  Inicia();
  Mostra(true,
         [&](Tfrmcadcli& j) {
           j.edtbuscacnpj->SetText(kCpfNovo);
           j.btbuscacli->Click();
           EXPECT_EQ(j.edtbuscacnpj->Text(), "529.982.247-25") << "the search goes on";
           j.edtcep->SetText("13010-000");
           j.btbuscacep->Click();
           j.btcancela->Click();
         },
         {true});
  EXPECT_EQ(alertas, std::vector<std::string>{kConsultaNaoResponde});
  alertas.clear();
  Mostra(true, [&](Tfrmcadcli& j) {
    j.edtcep->SetText("13010-000");
    j.btbuscacep->Click();
    j.btcancela->Click();
  });
  EXPECT_EQ(alertas, std::vector<std::string>{});
}

TEST(IdentificadorCliente, IsTheEan13OfBranchAndCode) {
  const struct {
    std::int64_t filial, codigo;
    std::string id;
  } casos[] = {{1, 123, "5401000001236"}, {0, 1, "5400000000010"}, {12, 99999999, "5412999999992"}};
  for (const auto& c : casos) EXPECT_EQ(id_cliente(c.filial, c.codigo), c.id) << c.codigo;
}

TEST(TextoCliente, WritesEscapedTextsNullsAndTheChangeMoment) {
  DadosCliente d;
  d.codigo = 7;
  d.nome = "D'ÁVILA\nLTDA";
  d.dtnascim = "  /  /    ";
  d.datacadastro = "30/02/2020";
  d.limite = "1.234,5";
  d.codigo_representante = "12";
  d.cliente = true;
  const Instante agora{{2026, 3, 14}, {9, 5, 0}, 0};
  const std::string insert = texto_grava_cliente(d, true, agora);
  EXPECT_EQ(insert.rfind("insert into cliente(codigo,id,nome,", 0), 0u);
  EXPECT_NE(insert.find("values(7,'','D''ÁVILA LTDA',"), std::string::npos) << insert;
  EXPECT_NE(insert.find(",'2026-03-14',null,'','','','',1234.50000,null,false,false,true,false,"
                        "false,false,12,'2026-03-14','09:05:00');"),
            std::string::npos)
      << insert;
  const std::string update = texto_grava_cliente(d, false, agora);
  EXPECT_EQ(update.rfind("update cliente set id='',nome='D''ÁVILA LTDA',", 0), 0u);
  EXPECT_NE(update.find(",dtnascim=null,"), std::string::npos);
  EXPECT_TRUE(update.ends_with(" where codigo=7;")) << update;
}

}  // namespace frmcadcli_test
}  // namespace
}  // namespace vortaq::shell
