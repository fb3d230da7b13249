// The main window over a shop of the fixture: its list and activation,
// the grid's keys, the commands that change orders and stock, and those
// commands on a row that another workstation, a process of its own, has
// changed since the list was read.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "components/engine/engine_unit.h"
#include "components/queries/vortaq_query.h"
#include "db/values/engine_text.h"
#include "orders/windows/frmos.h"
#include "orders/windows/settlement/frmfimg.h"
#include "shell/peer/servico_arquivos.h"
#include "shop/demo/demo_shop.h"
#include "shell/mail/frmemailnfce.h"
#include "program/window/frmprinc.h"
#include "program/window/janelas_programa.h"
#include "shell/module/dm.h"
#include "shell/search/janelas_busca.h"
#include "rules/texts.h"
#include "shell/scripts/script_file.h"
#include "shell/scripts/temp_files.h"
#include "shell/scripts/transaction.h"
#include "shell/workflow/kit_stock.h"
#include "support/programa_teste.h"
#include "testing/temp_folder.h"
#include "ui/data/db_grid.h"
#include "ui/dialogs/alerts.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::shell::testing {
namespace {
namespace main_window_test {

using shop::testing::OrderSpec;
constexpr const char* kNaoEOs = "Esta operação não é permitida em item que não é OS !";

class JanelaPrincipal : public ProgramaTest {
 protected:
  void SetUp() override {
    ProgramaTest::SetUp();
    loja->ShopRow();
    loja->Shop().Run(
        "INSERT INTO configos (tipo_objeto,lancar_os_completa_convenio,pdv) VALUES (1,TRUE,FALSE);");
    loja->Shop().Run("INSERT INTO chklst (codigo,descricao) VALUES (1,'REVISÃO');");
    loja->Shop().Run("INSERT INTO chklst (codigo,descricao) VALUES (12,'FUNILARIA');");
    cliente = loja->Customer();
    define_senhas(loja->LocalFolder(), false);
  }
  Tfrmprinc& p() { return programa->principal(); }
  Tdm& m() { return programa->modulo(); }
  int Atual() { return m().qros->FieldByName("numero")->AsInteger(); }
  void Vai(int numero) {
    ASSERT_TRUE(m().qros->Locate("numero", db::Variant(numero), {})) << numero;
  }
  void Tecla(ui::Word key, ui::TShiftState shift = {}) {
    p().dbgridos->SetFocus();
    p().SendKey(key, shift);
  }
  int Ordem(int status_baixar = 0, const std::string& status = "O") {
    OrderSpec o;
    o.Customer = cliente;
    o.StatusBaixar = status_baixar;
    o.Status = status;
    return loja->Order(o);
  }
  double Estoque(int produto) {
    Tdm& d = m();
    d.qru->Close();
    d.qru->SetSQLText("select qtde from produtos where codigo=" + std::to_string(produto));
    d.qru->Open();
    const double q = d.qru->Fields()[0]->AsFloat();
    d.qru->Close();
    return q;
  }
  int cliente = 0;
};

TEST_F(JanelaPrincipal, FirstActivationListsTheOpenOrdersUnderTheVersionCaption) {
  const int aberta = Ordem();
  const int orcamento = Ordem(2);
  const int liquidada = Ordem(1, "B");
  Inicia();
  EXPECT_TRUE(erros.empty()) << erros.front();
  EXPECT_TRUE(roteiro->mensagens.empty());
  EXPECT_EQ(p().Caption(), "Controle de Ordem de Serviço v. " + versao_do_programa());
  EXPECT_EQ(versao_do_programa(), "1.0.0.0");
  EXPECT_EQ(p().usuarios.quementrou, 1);
  EXPECT_EQ(p().usuarios.nomequementrou, "AUTOMATICO");
  EXPECT_TRUE(p().lancar_os_completa_convenio);
  ASSERT_EQ(p().cbtipoos->Items().Count(), 3);
  EXPECT_EQ(p().cbtipoos->Items()[0], "00 - Tudo");
  EXPECT_EQ(p().cbtipoos->Items()[2], "12 FUNILARIA");
  ASSERT_EQ(p().dbgridos->ColumnCount(), 24);
  EXPECT_EQ(p().dbgridos->Columns(0).Title, "Número");
  EXPECT_EQ(p().dbgridos->Columns(23).Title, "Hora entrega");
  // "OS's abertas" leaves the settled order out; "Tudo" shows it.
  EXPECT_EQ(m().qros->RecordCount(), 2);
  EXPECT_FALSE(m().qros->Locate("numero", db::Variant(liquidada), {}));
  p().cborcamento->SetItemIndex(3);
  p().cbtipoosChange(nullptr);
  EXPECT_EQ(m().qros->RecordCount(), 3);
  p().cborcamento->SetItemIndex(2);
  p().cbtipoosChange(nullptr);
  ASSERT_EQ(m().qros->RecordCount(), 1);
  EXPECT_EQ(Atual(), orcamento);
  // Ordering by number, newest first, at the next reload.
  p().cborcamento->SetItemIndex(0);
  p().rg_ordena->SetItemIndex(1);
  p().btprocurar->Click();
  m().qros->First();
  EXPECT_EQ(Atual(), orcamento);
  m().qros->Last();
  EXPECT_EQ(Atual(), aberta);
}

TEST_F(JanelaPrincipal, KeysOfTheGridRunTheirCommands) {
  Ordem();
  Inicia();
  struct Caso {
    ui::Word key;
    ui::TShiftState shift;
    std::string janela;    // the window opened, or
    std::string mensagem;  // the question asked (answered no)
  } casos[] = {
      {ui::VK_RETURN, {}, "os", ""},
      {ui::VK_INSERT, {}, "os novo", ""},
      {ui::VK_DELETE, {}, "", "O item selecionado será excluído ?!"},
      {ui::VK_F6, {}, "encerramento", ""},
      {ui::VK_F7, {}, "", "A OS selecionada será preparada para encerramento por T.A. ?!"},
      {'P', {ui::ssCtrl}, "relatorio_os", ""},
      {'O', {ui::ssCtrl}, "ficha", ""},
      {ui::VK_F11, {}, "utilitarios", ""},
      {ui::VK_F8, {}, "os_fechadas", ""},
      {'S', {ui::ssCtrl}, "relatorio_os pdf", ""},
      {'E', {ui::ssCtrl}, "email", ""},
      {'Q', {ui::ssCtrl}, "etiqueta 000001", ""},
  };
  roteiro->confirma = false;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.key);
    gravadas.abertas.clear();
    roteiro->mensagens.clear();
    Tecla(c.key, c.shift);
    EXPECT_EQ(gravadas.abertas,
              c.janela.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.janela});
    EXPECT_EQ(roteiro->mensagens, c.mensagem.empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{c.mensagem});
  }
  EXPECT_EQ(Valor("select count(*) from os"), "1") << "nothing was deleted";
  EXPECT_EQ(Valor("select status_baixar from os"), "0");
  EXPECT_TRUE(erros.empty());
}

TEST_F(JanelaPrincipal, CtrlPPrintsByTheWorkstationsPrinterModel) {
  // No order: a beep and the notice, nothing printed.
  Inicia();
  Tecla('P', {ui::ssCtrl});
  EXPECT_EQ(roteiro->mensagens, std::vector<std::string>{"Não existe nenhuma OS para imprimir !"});
  EXPECT_EQ(bipes, 1);
  EXPECT_TRUE(gravadas.abertas.empty());
  Para();

  Ordem();
  Inicia();
  struct Caso {
    std::string modelo;    // OS_Impressora_modelo as stored
    std::string janela;    // the print run, or
    std::string mensagem;  // the notice shown
  } casos[] = {
      {"", "relatorio_os", ""}, {"0", "relatorio_os", ""}, {"1", "cupom40", ""},
      {"2", "cupom80", ""},     {"3", "", ""},             {"4", "recibo", ""},
      {"5", "", "A impressão não foi configurada !"},
      {"99", "", "A impressão não foi configurada !"},
      {"100", "", ""},      {"250", "", ""},
  };
  // Changed behind the window's back: the command reads it anew.
  auto modelo = [&](const std::string& valor) {
    m().tblpath->Close();
    m().tblpath->Open();
    m().tblpath->Edit();
    m().tblpath->FieldByName("OS_Impressora_modelo")->SetAsString(valor);
    m().tblpath->Post();
    m().tblpath->Close();
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE("[" + c.modelo + "]");
    modelo(c.modelo);
    gravadas.abertas.clear();
    roteiro->mensagens.clear();
    Tecla('P', {ui::ssCtrl});
    EXPECT_EQ(gravadas.abertas,
              c.janela.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.janela});
    EXPECT_EQ(roteiro->mensagens, c.mensagem.empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{c.mensagem});
  }
  modelo("2");
  gravadas.abertas.clear();
  p().btimprimir->Click();
  EXPECT_EQ(gravadas.abertas, std::vector<std::string>{"cupom80"}) << "the button runs the same";
  EXPECT_TRUE(erros.empty()) << erros.front();
}

TEST_F(JanelaPrincipal, DeletingAnOrderGivesEachPartItsStockBackKitsIncluded) {
  shop::testing::ProductSpec a, b, s;
  a.Qtde = 10;
  b.Qtde = 7;
  s.Qtde = 5;
  const int pa = loja->Product(a), pb = loja->Product(b), ps = loja->Product(s);
  const int kit = loja->Kit("KIT FREIO", {{pa, 2}, {pb, 3}});
  loja->Shop().Run("UPDATE produtos SET qtde=NULL WHERE codigo=" + std::to_string(pb) + ";");
  OrderSpec o;
  o.Customer = cliente;
  o.Materials = {{kit, 2, 50}, {ps, 1.5, 10}, {pa, 1, 5}};
  const int n = loja->Order(o);
  OrderSpec budget = o;
  budget.StatusBaixar = 2;
  const int orcamento = loja->Order(budget);
  Inicia();

  // The model: a plain line returns its quantity; a kit line returns the
  // line's quantity times each part's; an empty stock counts from 0.
  std::map<int, double> esperado = {{pa, 10}, {pb, 0}, {ps, 5}, {kit, Estoque(kit)}};
  const std::map<int, std::vector<std::pair<int, double>>> kits = {{kit, {{pa, 2}, {pb, 3}}}};
  for (const auto& linha : o.Materials) {
    auto k = kits.find(linha.Product);
    if (k == kits.end()) {
      esperado[linha.Product] += linha.Qtde;
    } else {
      for (auto [parte, q] : k->second) esperado[parte] += linha.Qtde * q;
    }
  }

  Vai(n);
  Tecla(ui::VK_DELETE);
  EXPECT_EQ(roteiro->mensagens, std::vector<std::string>{"O item selecionado será excluído ?!"});
  for (auto [produto, qtde] : esperado) EXPECT_DOUBLE_EQ(Estoque(produto), qtde) << produto;
  EXPECT_EQ(Valor("select count(*) from os where numero=" + std::to_string(n)), "0");
  for (const char* t : {"os1", "os2", "os5", "os10"})
    EXPECT_EQ(Valor(std::string("select count(*) from ") + t + " where numero=" + std::to_string(n)),
              "0")
        << t;

  // A budget's material was never taken: deleting it gives nothing back.
  Vai(orcamento);
  Tecla(ui::VK_DELETE);
  for (auto [produto, qtde] : esperado) EXPECT_DOUBLE_EQ(Estoque(produto), qtde) << produto;
  EXPECT_EQ(Valor("select count(*) from os"), "0");
  EXPECT_TRUE(erros.empty());
}

TEST_F(JanelaPrincipal, ADeleteGivenUpLeavesNoScriptBehind) {
  const int n = Ordem();
  Inicia();
  Vai(n);
  const auto scripts = [] {
    int quantos = 0;
    if (!std::filesystem::exists(pasta_temp())) return quantos;
    for (const auto& e : std::filesystem::directory_iterator(pasta_temp()))
      if (e.path().filename().string().rfind("apaga_os_", 0) == 0) ++quantos;
    return quantos;
  };
  const int antes = scripts();
  roteiro->confirma = false;
  Tecla(ui::VK_DELETE);
  EXPECT_EQ(roteiro->mensagens, std::vector<std::string>{"O item selecionado será excluído ?!"});
  EXPECT_EQ(Valor("select count(*) from os where numero=" + std::to_string(n)), "1");
  EXPECT_EQ(scripts(), antes);
  roteiro->confirma = true;
  Tecla(ui::VK_DELETE);
  EXPECT_EQ(Valor("select count(*) from os where numero=" + std::to_string(n)), "0");
  EXPECT_TRUE(erros.empty());
}

TEST_F(JanelaPrincipal, AfterADeleteTheListStandsWhereTheOrderWas) {
  std::vector<int> ordens;
  for (int i = 0; i < 10; ++i) ordens.push_back(Ordem());
  Inicia();
  Vai(ordens[2]);
  Tecla(ui::VK_DELETE);
  EXPECT_EQ(Atual(), ordens[3]);
  Vai(ordens[9]);
  Tecla(ui::VK_DELETE);
  EXPECT_EQ(Atual(), ordens[8]);
  EXPECT_EQ(m().qros->RecordCount(), 8);
}

// The closed orders are listed through the main list's own query, as the
// real window does.
struct FechadasNaLista : JanelasGravadas {
  void os_fechadas() override {
    JanelasGravadas::os_fechadas();
    qros->Close();
    qros->SetSQLText("select * from os where status='B'");
    qros->Open();
    qros->Last();
  }
  components::TVORTAQQuery* qros = nullptr;
};

// Whatever reads the list again keeps the order that was current while it
// is listed; a list read with the same query whose order is gone stands on
// the row that took its place (the new last when it was the last); a list
// of another query whose order is not in it starts at its first row.
TEST_F(JanelaPrincipal, ReadingTheListAgainKeepsItsOrderOrTheNearestRow) {
  FechadasNaLista janelas;
  opcoes.janelas = &janelas;
  const int a = Ordem(), b = Ordem(2), c = Ordem(), d = Ordem(), e = Ordem();
  Ordem(0, "B");
  Inicia();
  janelas.qros = m().qros;
  auto outra_encerra = [&](int n) { Sql("update os set status='B' where numero=" + std::to_string(n)); };
  const struct Caso {
    const char* como;
    int antes;
    std::function<void()> rele;
    int depois;
  } casos[] = {
      {"Procurar", c, [&] { p().btprocurar->Click(); }, c},
      {"Enter in the search text", c, [&] {
         p().edtbusca->SetFocus();
         p().SendKey(ui::VK_RETURN);
       }, c},
      {"state list: everything", c, [&] {
         p().cborcamento->SetItemIndex(3);
         p().cbtipoosChange(nullptr);
       }, c},
      {"newest first", d, [&] {
         p().rg_ordena->SetItemIndex(1);
         p().btprocurar->Click();
       }, d},
      {"budgets only: the order is not one", c, [&] {
         p().cborcamento->SetItemIndex(2);
         p().cbtipoosChange(nullptr);
       }, b},
      {"F8: the closed orders went through the list", c, [&] { Tecla(ui::VK_F8); }, c},
      {"F7 concludes it", a, [&] { Tecla(ui::VK_F7); }, a},
      {"settled elsewhere, then Procurar", c, [&] {
         outra_encerra(c);
         p().btprocurar->Click();
       }, d},
      {"the last settled elsewhere", e, [&] {
         outra_encerra(e);
         p().btprocurar->Click();
       }, d},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.como);
    p().cborcamento->SetItemIndex(0);
    p().rg_ordena->SetItemIndex(-1);
    p().cbtipoosChange(nullptr);
    Vai(k.antes);
    k.rele();
    EXPECT_EQ(Atual(), k.depois);
  }
  EXPECT_EQ(janelas.abertas, std::vector<std::string>{"os_fechadas"});
  EXPECT_TRUE(erros.empty()) << erros.front();
}

// Each row of the grid shows its own order's customer: the one the order
// carries (the sibling programs copy it in) even after the register
// changed, else its customer's record as it is now; never the customer the
// register happens to stand on.
TEST_F(JanelaPrincipal, EachRowShowsItsOwnOrdersCustomer) {
  shop::testing::CustomerSpec ca, cb;
  ca.Nome = "ANA PAULA";
  ca.Cnpj = "111.444.777-35";
  ca.Ie = "MG-11";
  cb.Nome = "BRUNO COSTA";
  cb.Cnpj = "529.982.247-25";
  cb.Ie = "SP-22";
  const int a = loja->Customer(ca), b = loja->Customer(cb);
  OrderSpec o;
  o.Customer = a;
  const int oa = loja->Order(o);
  o.Customer = b;
  const int ob = loja->Order(o);
  o.Customer = a;
  const int oc = loja->Order(o);  // carries no customer, as this program's orders
  for (const auto& [n, c] : {std::pair{oa, ca}, std::pair{ob, cb}})
    loja->Shop().Run("UPDATE os SET nome='" + c.Nome + "',cnpj='" + c.Cnpj + "',ie='" + c.Ie +
                     "',cidade='" + c.Cidade + "' WHERE numero=" + std::to_string(n) + ";");
  loja->Shop().Run("UPDATE cliente SET nome='ANA PAULA SOUZA',cnpj='390.533.447-05',ie=NULL,"
                   "cidade='LAGES' WHERE codigo=" + std::to_string(a) + ";");
  Inicia();
  m().tblcli->Locate("codigo", db::Variant(b), {});
  const struct Linha {
    int numero, codigo;
    std::string nome, cnpj, ie, cidade;
  } linhas[] = {{oa, a, "ANA PAULA", "111.444.777-35", "MG-11", ca.Cidade},
                {ob, b, "BRUNO COSTA", "529.982.247-25", "SP-22", cb.Cidade},
                {oc, a, "ANA PAULA SOUZA", "390.533.447-05", "", "LAGES"}};
  ui::TDBGrid& g = *p().dbgridos;
  ASSERT_EQ(g.Columns(3).Title, "Nome");
  ASSERT_EQ(g.Columns(10).Title, "CPF / CNPJ");
  ASSERT_EQ(g.Columns(11).Title, "RG / IE");
  for (int r = 0; r < 3; ++r) {
    const Linha& l = linhas[r];
    SCOPED_TRACE(l.numero);
    EXPECT_EQ(g.CellText(r, 0), std::to_string(l.numero));
    EXPECT_EQ(g.CellText(r, 2), std::to_string(l.codigo));
    EXPECT_EQ(g.CellText(r, 3), l.nome);
    EXPECT_EQ(g.CellText(r, 10), l.cnpj);
    EXPECT_EQ(g.CellText(r, 11), l.ie);
    // What the commands, the settlement and the printouts read is the same.
    Vai(l.numero);
    EXPECT_EQ(m().qros->FieldByName("nome")->AsString(), l.nome);
    EXPECT_EQ(m().qros->FieldByName("cidade")->AsString(), l.cidade);
  }
  EXPECT_TRUE(erros.empty()) << erros.front();
}

// The object's captions under the list: an order made by this program
// (none stored in "os") shows its object type's, one that stores its own
// keeps them.
TEST_F(JanelaPrincipal, TheObjectPanelShowsTheObjectTypesCaptionsOfANewOrder) {
  loja->Shop().Run("INSERT INTO id (codigo,descricao,id1,id2) VALUES (7,'VEÍCULO','PLACA','MODELO');");
  OrderSpec o;
  o.Customer = cliente;
  const int nova = loja->Order(o), antiga = loja->Order(o);
  loja->Shop().Run("UPDATE os SET tipoobjeto=7,id1='ABC1D23',id2='UNO' WHERE numero=" +
                   std::to_string(nova) + ";");
  loja->Shop().Run("UPDATE os SET tipoobjeto=7,id1='9BW',descid1='CHASSI',desctipoobjeto='MOTO' "
                   "WHERE numero=" + std::to_string(antiga) + ";");
  Inicia();
  const auto rotulo = [&](const char* nome) {
    return dynamic_cast<ui::TLabel&>(*p().FindControl(nome)).Caption();
  };
  Vai(nova);
  EXPECT_EQ(rotulo("dbdesctipoobjeto"), "VEÍCULO");
  EXPECT_EQ(rotulo("dbdescid1"), "PLACA");
  EXPECT_EQ(rotulo("dbid1"), "ABC1D23");
  EXPECT_EQ(rotulo("dbdescid2"), "MODELO");
  EXPECT_EQ(rotulo("dbid2"), "UNO");
  EXPECT_EQ(rotulo("dbdescid3"), "");
  Vai(antiga);
  EXPECT_EQ(rotulo("dbdesctipoobjeto"), "MOTO");
  EXPECT_EQ(rotulo("dbdescid1"), "CHASSI");
  EXPECT_EQ(rotulo("dbdescid2"), "MODELO");
  EXPECT_TRUE(erros.empty()) << erros.front();
}

TEST_F(JanelaPrincipal, ASettledOrderIsNeitherSettledAgainNorDeleted) {
  const int liquidada = Ordem(0, "B");
  Inicia();
  p().cborcamento->SetItemIndex(3);
  p().cbtipoosChange(nullptr);
  Vai(liquidada);
  for (ui::Word k : {ui::VK_F6, ui::VK_DELETE, ui::VK_F7}) {
    SCOPED_TRACE(k);
    roteiro->mensagens.clear();
    Tecla(k);
    EXPECT_EQ(roteiro->mensagens, std::vector<std::string>{kNaoEOs});
  }
  roteiro->mensagens.clear();
  p().btorcar->Click();
  EXPECT_EQ(roteiro->mensagens, std::vector<std::string>{kNaoEOs});
  EXPECT_TRUE(gravadas.abertas.empty());
  EXPECT_EQ(Valor("select count(*) from os"), "1");
  EXPECT_EQ(Valor("select status_baixar from os"), "0");
}

// The two conversions at the top right keep no caption but say what they
// do in a tooltip; each asks first (Esc gives up and nothing changes),
// keeps the clerk's order current, and under the password policy needs the
// right to delete orders.
TEST_F(JanelaPrincipal, TheTwoUncaptionedConversionsExplainAskAndKeepTheClerksRow) {
  const int produto = loja->Product();
  std::vector<int> ordens;
  for (int i = 0; i < 3; ++i) {
    OrderSpec o;
    o.Customer = cliente;
    o.Materials = {{produto, 1, 10}, {produto, 2, 5}};
    ordens.push_back(loja->Order(o));
    loja->Shop().Run("UPDATE os SET obs='TROCAR PASTILHAS " + std::to_string(i) +
                     "' WHERE numero=" + std::to_string(ordens.back()) + ";");
  }
  const int sem_direito = loja->Employee("ATENDENTE", "ATENDE", "AT1", {700});
  loja->Employee("SUPERVISOR", "SUPER", "S3NHA", {700, kAcessoConversoes});
  Inicia();
  Vai(ordens[1]);
  EXPECT_EQ(p().btrenumera->Caption(), "");
  EXPECT_EQ(p().btconverte_obs->Caption(), "");
  EXPECT_EQ(p().btrenumera->Hint(), kDicaRenumera);
  EXPECT_EQ(p().btconverte_obs->Hint(), kDicaConverteObs);
  const auto ordem = [&] {
    return Valor("select count(*) from os1 where ordem is not null");
  };
  const auto notas = [&] { return Valor("select count(*) from os where obs is not null"); };
  const std::filesystem::path pasta = PROGRAM_ARTEFACTS;
  std::filesystem::create_directories(pasta);
  {
    // Without the notes' folder no note can be written: the error reads in
    // Portuguese, no note is emptied and the list stays on the order.
    ui::ScriptedModalRunner janelas;
    janelas.Expect([](ui::TForm& f) { f.SendKey(ui::VK_RETURN); });
    p().btconverte_obs->Click();
    ASSERT_EQ(erros.size(), 1u);
    EXPECT_TRUE(erros[0].starts_with("Não foi possível gravar o arquivo ")) << erros[0];
    EXPECT_TRUE(erros[0].ends_with("os_obs_" + std::to_string(ordens[0]) +
                                   ".txt: arquivo ou pasta não encontrado"))
        << erros[0];
    EXPECT_EQ(notas(), "3");
    EXPECT_EQ(Atual(), ordens[1]);
    erros.clear();
    std::filesystem::create_directories(loja->DataFolder() + "/os");
  }
  struct Caso {
    const char* nome;
    ui::TSpeedButton* botao;
    const char* pergunta;
    std::function<std::string()> mudou;
    const char* depois;  // what mudou reads once it ran
  };
  const Caso casos[] = {
      {"renumerar", p().btrenumera, "Renumerar os itens de 3 OS listadas?", ordem, "6"},
      {"notas", p().btconverte_obs,
       "Passar para arquivos as observações de 3 OS listadas e esvaziá-las?", notas, "0"}};
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nome);
    const std::string antes = k.mudou();
    ASSERT_NE(antes, k.depois);
    {
      ui::ScriptedModalRunner janelas;
      // Esc gives up; Enter says yes.
      for (ui::Word tecla : {ui::VK_ESCAPE, ui::VK_RETURN}) {
        janelas.Expect([&, tecla](ui::TForm& f) {
          auto& a = dynamic_cast<ui::Tfrmalerta&>(f);
          EXPECT_EQ(a.alerta1->Caption(), k.pergunta);
          EXPECT_EQ(a.tipo, 1);
          if (tecla == ui::VK_ESCAPE) {
            f.Widget()->grab().save(QString::fromStdString(
                (pasta / ("frmprinc_pergunta_" + std::string(k.nome) + ".png")).string()));
          }
          f.SendKey(tecla);
        });
      }
      k.botao->Click();
      EXPECT_EQ(k.mudou(), antes);
      EXPECT_EQ(Atual(), ordens[1]);
      k.botao->Click();
      EXPECT_EQ(k.mudou(), k.depois);
      EXPECT_EQ(Atual(), ordens[1]);
      EXPECT_TRUE(erros.empty()) << erros.front();
      EXPECT_TRUE(janelas.Failures.empty()) << janelas.Failures.front();
      EXPECT_EQ(janelas.Pending(), 0);
    }
  }
  EXPECT_EQ(Valor("select sum(ordem) from os1 where numero=" + std::to_string(ordens[0])), "3");
  EXPECT_TRUE(erros.empty()) << erros.front();

  // Under the password policy a clerk without the right is asked for a
  // password; refused, nothing runs and nothing is asked.
  loja->Shop().Run("UPDATE os1 SET ordem=NULL;");
  p().usuarios.pedirsenha = true;
  p().usuarios.quementrou = sem_direito;
  roteiro->mensagens.clear();
  roteiro->senha = nullptr;
  p().btrenumera->Click();
  EXPECT_EQ(roteiro->senhas_pedidas, 1);
  EXPECT_EQ(roteiro->mensagens,
            std::vector<std::string>{"Usuário não autorizado a realizar a operação !"});
  EXPECT_EQ(ordem(), "0");
  // A supervisor's password lets it run.
  roteiro->mensagens.clear();
  roteiro->senha = digita("SUPER", "S3NHA");
  roteiro->confirma = true;
  p().btrenumera->Click();
  EXPECT_EQ(roteiro->mensagens, std::vector<std::string>{"Renumerar os itens de 3 OS listadas?"});
  EXPECT_EQ(ordem(), "6");
  EXPECT_EQ(Atual(), ordens[1]);
  {
    const QImage imagem = p().Widget()->grab().toImage();
    EXPECT_TRUE(imagem.save(QString::fromStdString((pasta / "frmprinc_conversoes.png").string()),
                            "PNG"));
  }
}

TEST_F(JanelaPrincipal, ConcludingAndBudgetingMoveStateAndStockBothWays) {
  shop::testing::ProductSpec a;
  a.Qtde = 10;
  const int pa = loja->Product(a);
  OrderSpec o;
  o.Customer = cliente;
  o.Materials = {{pa, 3, 5}};
  const int n = loja->Order(o);
  Inicia();
  const std::string numero = std::to_string(n);
  Vai(n);
  p().btorcar->Click();
  EXPECT_EQ(Valor("select status_baixar from os where numero=" + numero), "2");
  EXPECT_DOUBLE_EQ(Estoque(pa), 13);
  EXPECT_EQ(Atual(), n);
  p().btorcar->Click();
  EXPECT_EQ(Valor("select status_baixar from os where numero=" + numero), "0");
  EXPECT_DOUBLE_EQ(Estoque(pa), 10);

  Tecla(ui::VK_F7);
  EXPECT_EQ(Valor("select status_baixar from os where numero=" + numero), "1");
  roteiro->mensagens.clear();
  Tecla(ui::VK_F6);
  EXPECT_EQ(roteiro->mensagens, std::vector<std::string>{kNaoEOs});
  roteiro->mensagens.clear();
  Tecla(ui::VK_RETURN);
  EXPECT_EQ(roteiro->mensagens, std::vector<std::string>{"A OS selecionada já foi concluída !!"});
  Tecla(ui::VK_F7);
  EXPECT_EQ(Valor("select status_baixar from os where numero=" + numero), "0");
  EXPECT_TRUE(erros.empty());
}

// A budget holds no stock: turning a kit's order into a budget gives each
// part back what the kit line took (the kit's own stock stays), and turning
// it back takes it again; a part with no stock counts from 0.
TEST_F(JanelaPrincipal, BudgetingAKitOrderMovesItsPartsBothWays) {
  shop::testing::ProductSpec a, b;
  a.Qtde = 10;
  b.Qtde = 7;
  const int pa = loja->Product(a), pb = loja->Product(b);
  const int kit = loja->Kit("KIT EMBREAGEM", {{pa, 2}, {pb, 3}});
  loja->Shop().Run("UPDATE produtos SET qtde=NULL WHERE codigo=" + std::to_string(pb) + ";");
  OrderSpec o;
  o.Customer = cliente;
  o.Materials = {{kit, 2, 50}, {pa, 1, 5}};
  const int n = loja->Order(o);
  Inicia();
  const double kit_antes = Estoque(kit);
  Vai(n);
  p().btorcar->Click();
  EXPECT_DOUBLE_EQ(Estoque(pa), 10 + 2 * 2 + 1);
  EXPECT_DOUBLE_EQ(Estoque(pb), 0 + 2 * 3);
  EXPECT_DOUBLE_EQ(Estoque(kit), kit_antes);
  p().btorcar->Click();
  EXPECT_DOUBLE_EQ(Estoque(pa), 10);
  EXPECT_DOUBLE_EQ(Estoque(pb), 0);
  EXPECT_DOUBLE_EQ(Estoque(kit), kit_antes);
  EXPECT_EQ(Valor("select status_baixar from os where numero=" + std::to_string(n)), "0");
  EXPECT_TRUE(erros.empty());
}

TEST_F(JanelaPrincipal, APaidOrderCannotBeConcluded) {
  OrderSpec o;
  o.Customer = cliente;
  o.Advances = {50};
  loja->Order(o);
  Inicia();
  Tecla(ui::VK_F7);
  EXPECT_EQ(roteiro->mensagens, std::vector<std::string>{
                                    "Não é possível encerrar a OS por T.A. Pagamentos já realizados !!"});
}

TEST_F(JanelaPrincipal, AWorkstationThatNeedsAShiftOpensOnlyWithOneOpen) {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string terminal(host);
  terminal.resize(std::min<std::size_t>(terminal.size(), 15));
  for (char& c : terminal) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  loja->Shop().Run("UPDATE configos SET pdv=TRUE;");
  struct Caso {
    std::string turno;  // the shift rows of the till
    bool abre;
  } casos[] = {
      {"", false},
      {"INSERT INTO pdv (codigo,terminal,dti,hi,fechou) VALUES (3,'OUTRA','2024-05-06','08:00:00',FALSE);",
       false},
      {"INSERT INTO pdv (codigo,terminal,dti,hi,fechou) VALUES (3,'" + terminal +
           "','2024-05-06','08:00:00',TRUE);",
       false},
      {"INSERT INTO pdv (codigo,terminal,dti,hi) VALUES (3,'" + terminal +
           "','2024-05-06','08:00:00');",
       true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.turno);
    if (!c.turno.empty()) loja->Shop().Run(c.turno);
    roteiro->mensagens.clear();
    Inicia();
    EXPECT_EQ(p().IsShowing(), c.abre);
    EXPECT_EQ(p().turno_aberto, c.abre);
    if (c.abre) {
      EXPECT_EQ(p().turno_quemabriu, 3);
      EXPECT_TRUE(roteiro->mensagens.empty());
    } else {
      EXPECT_EQ(roteiro->mensagens,
                std::vector<std::string>{"Turno está fechado, favor abrir o Vendas e o Turno."});
    }
    Para();
  }
}

TEST_F(JanelaPrincipal, TheGridLayoutIsSavedOnCloseAndLoadedAtActivation) {
  Ordem();
  Inicia();
  p().dbgridos->SetColumnWidth(3, 321);
  Para();
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(loja->LocalFolder()) / "gridos.cnf"));
  Inicia();
  EXPECT_EQ(p().dbgridos->Columns(3).Width, 321);
}


// Another workstation: this program run again by the test below, in the
// workstation folder it names, doing to one order what VORTAQ_OUTRA_ACAO
// says ("orcamento N", "encerra N" or "apaga N").
TEST(OutraEstacao, MudaUmaOs) {
  const char* pasta = std::getenv("VORTAQ_OUTRA_ESTACAO");
  if (pasta == nullptr) GTEST_SKIP() << "run by CommandsOnARowAnotherWorkstationChanged...";
  GaranteAplicacao();
  components::InitializeComponentsUnit();
  std::filesystem::current_path(pasta);
  {
    Tdm m(nullptr, [](std::exception_ptr e) { std::rethrow_exception(e); });
    std::istringstream acao(std::getenv("VORTAQ_OUTRA_ACAO"));
    std::string oque;
    int n = 0;
    acao >> oque >> n;
    if (oque == "orcamento") {
      muda_orcamento(*m.dbdados, *m.qru, n, true);
    } else if (oque == "apaga") {
      apaga_os(ScriptFile::cria("apaga_os_"), *m.dbdados, *m.qru, n);
    } else {
      ASSERT_EQ(oque, "encerra");
      em_transacao(*m.dbdados, [&] {
        m.qru->SetSQLText("update os set status='B' where numero=" + std::to_string(n));
        m.qru->ExecSQL();
      });
    }
  }
  components::FinalizeComponentsUnit();
}

// The list is read, then another workstation changes the order; each
// command here decides from the stored order: what is still allowed runs
// on the stored state (a budget's delete gives nothing back a second
// time), what is not is refused saying what happened, and the list is
// read again.
TEST_F(JanelaPrincipal, CommandsOnARowAnotherWorkstationChangedDecideFromTheStoredOrder) {
  shop::testing::ProductSpec a;
  a.Qtde = 31;
  const int pa = loja->Product(a);
  enum Comando { kDel, kF6, kF7, kOrcar };
  const struct Caso {
    const char* outra;  // what the other workstation does
    Comando comando;
    const char* recusa;  // after the order's number; "" runs
    bool apagada;        // the order is gone afterwards
    double estoque;      // product's stock afterwards
  } casos[] = {
      {"orcamento", kDel, "", true, 32},
      {"encerra", kDel, " já foi encerrada em outra estação.", false, 31},
      {"encerra", kF6, " já foi encerrada em outra estação.", false, 31},
      {"encerra", kF7, " já foi encerrada em outra estação.", false, 31},
      {"encerra", kOrcar, " já foi encerrada em outra estação.", false, 31},
      {"orcamento", kOrcar, " foi transformada em orçamento em outra estação.", false, 32},
      {"orcamento", kF7, " foi transformada em orçamento em outra estação.", false, 32},
      {"orcamento", kF6, " foi transformada em orçamento em outra estação.", false, 32},
      {"apaga", kDel, " foi excluída em outra estação.", true, 32},
  };
  const std::map<Comando, std::string> pergunta = {
      {kDel, "O item selecionado será excluído ?!"},
      {kF7, "A OS selecionada será preparada para encerramento por T.A. ?!"},
      {kOrcar, "A OS selecionada será transformada em orçamento ?!"}};
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.outra) + " / command " + std::to_string(c.comando));
    Para();
    loja->Shop().Run("UPDATE produtos SET qtde=31 WHERE codigo=" + std::to_string(pa) + ";");
    OrderSpec o;
    o.Customer = cliente;
    o.Materials = {{pa, 1, 5}};
    const int n = loja->Order(o);
    Inicia();
    Vai(n);
    const std::string outra = "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX VORTAQ_OUTRA_ESTACAO='" +
                              loja->LocalFolder() + "' VORTAQ_OUTRA_ACAO='" + c.outra + " " +
                              std::to_string(n) + "' '" + exe +
                              "' --gtest_filter=OutraEstacao.MudaUmaOs > /dev/null";
    ASSERT_EQ(std::system(outra.c_str()), 0);
    ASSERT_EQ(Atual(), n) << "the list was not read again";
    roteiro->mensagens.clear();
    gravadas.abertas.clear();
    switch (c.comando) {
      case kDel: Tecla(ui::VK_DELETE); break;
      case kF6: Tecla(ui::VK_F6); break;
      case kF7: Tecla(ui::VK_F7); break;
      case kOrcar: p().btorcar->Click(); break;
    }
    std::vector<std::string> esperadas;
    if (pergunta.count(c.comando)) esperadas.push_back(pergunta.at(c.comando));
    if (*c.recusa) esperadas.push_back("A OS " + std::to_string(n) + c.recusa);
    EXPECT_EQ(roteiro->mensagens, esperadas);
    EXPECT_TRUE(gravadas.abertas.empty()) << gravadas.abertas.front();
    const std::string numero = std::to_string(n);
    EXPECT_EQ(Valor("select count(*) from os where numero=" + numero), c.apagada ? "0" : "1");
    EXPECT_DOUBLE_EQ(Estoque(pa), c.estoque);
    // A refusal reads the list again: the row shows the stored order, or
    // is gone with it.
    if (*c.recusa && m().qros->Locate("numero", db::Variant(n), {})) {
      EXPECT_EQ(m().qros->FieldByName("status_baixar")->AsString(),
                Valor("select status_baixar from os where numero=" + numero));
      EXPECT_EQ(m().qros->FieldByName("status")->AsString(),
                Valor("select status from os where numero=" + numero));
    }
    EXPECT_TRUE(erros.empty()) << erros.front();
  }
}

// The program with its own windows over the demo shop.
class ProgramaCompleto : public ProgramaTest {
 protected:
  void SetUp() override {
    ProgramaTest::SetUp();
    shop::FillDemoShop(loja->Shop(), {});
    std::filesystem::create_directories(loja->DataFolder() + "/os");
    define_senhas(loja->LocalFolder(), false);
    opcoes.janelas = nullptr;
  }
  // The workstation prints text (model 1) to a file; its path.
  std::string ImpressoraDeTexto() {
    const std::string impressora = loja->LocalFolder() + "/balcao.prn";
    loja->Local().Run("UPDATE path SET OS_Impressora_modelo=1,OS_Nome_Impressora_80mm='" +
                      impressora + "'");
    return impressora;
  }
};

TEST_F(ProgramaCompleto, InsOpensTheOrderWindowAndTheSavedOrderShowsInTheList) {
  Inicia();
  Tfrmprinc& p = programa->principal();
  Tdm& m = programa->modulo();
  ASSERT_TRUE(p.entrou);
  const std::string ultima = Valor("select max(numero) from os");
  int abertas = 0;
  roteiro->janela = [&](ui::TForm& f) {
    auto* j = dynamic_cast<orders::Tfrmos*>(&f);
    if (j == nullptr) return;
    ++abertas;
    j->edtid[0]->SetFocus();
    j->SendText("xyz9a87");
    j->edtfunc->SetFocus();
    j->SendText("5");
    j->SendKey(ui::VK_RETURN);
    j->edtobs_complementar->SetFocus();
    j->SendText("Trazer a chave reserva.");
    j->SendKey('S', {ui::ssAlt});
    j->btvolta->Click();
  };
  p.dbgridos->SetFocus();
  p.SendKey(ui::VK_INSERT);
  EXPECT_EQ(abertas, 1);
  const int nova = std::stoi(ultima) + 1;
  EXPECT_EQ(Valor("select count(*) from os where numero=" + std::to_string(nova)), "1");
  ASSERT_TRUE(m.qros->Active());
  EXPECT_EQ(m.qros->FieldByName("numero")->AsInteger(), nova) << "the list stands on it";
  EXPECT_EQ(m.qros->FieldByName("id1")->AsString(), "XYZ9A87");
  std::string nota;
  p.arquivos().le_texto_servidor(p.arquivos().pasta_dados() + "\\os",
                                 "os_obs_" + std::to_string(nova) + ".txt", nota);
  EXPECT_EQ(nota, "Trazer a chave reserva.\n");
  EXPECT_TRUE(erros.empty()) << erros.front();
  EXPECT_EQ(roteiro->mensagens, std::vector<std::string>{});
}

// Order 5 selected, F6, Esc in the settlement: the list is still on order
// 5, and F7 and DEL act on it, not on the list's first order.
TEST_F(ProgramaCompleto, EscInTheSettlementLeavesTheListOnTheOrderForTheNextCommands) {
  Inicia();
  Tfrmprinc& p = programa->principal();
  Tdm& m = programa->modulo();
  ASSERT_EQ(Valor("select status from os where numero=5"), "O");
  ASSERT_EQ(Valor("select status_baixar from os where numero=5"), "0");
  ASSERT_EQ(Valor("select count(*) from os10 where numero=5"), "0") << "F7 takes an unpaid order";
  ASSERT_NE(m.qros->FieldByName("numero")->AsInteger(), 5);
  const std::string primeira = m.qros->FieldByName("numero")->AsString();
  const std::string ordens = Valor("select count(*) from os");
  ASSERT_TRUE(m.qros->Locate("numero", db::Variant(5), {}));
  int fechamentos = 0;
  roteiro->janela = [&](ui::TForm& f) {
    auto* j = dynamic_cast<orders::Tfrmfimg*>(&f);
    ASSERT_NE(j, nullptr) << f.Name();
    ++fechamentos;
    EXPECT_EQ(j->ActiveControl(), j->edtpgto);
    j->SendKey(ui::VK_ESCAPE);
  };
  p.dbgridos->SetFocus();
  p.SendKey(ui::VK_F6);
  EXPECT_EQ(fechamentos, 1);
  EXPECT_EQ(m.qros->FieldByName("numero")->AsInteger(), 5);
  EXPECT_EQ(m.qros->FieldByName("id1")->AsString(), Valor("select id1 from os where numero=5"));
  {
    const std::filesystem::path pasta = PROGRAM_ARTEFACTS;
    std::filesystem::create_directories(pasta);
    const QImage imagem = p.Widget()->grab().toImage();
    EXPECT_TRUE(imagem.save(QString::fromStdString((pasta / "frmprinc_esc_fechamento.png").string()),
                            "PNG"));
  }

  // F7 concludes order 5 and no other.
  const int concluidas = std::stoi(Valor("select count(*) from os where status_baixar=1"));
  p.dbgridos->SetFocus();
  p.SendKey(ui::VK_F7);
  EXPECT_EQ(Valor("select status_baixar from os where numero=5"), "1");
  EXPECT_EQ(Valor("select count(*) from os where status_baixar=1"), std::to_string(concluidas + 1));
  EXPECT_EQ(m.qros->FieldByName("numero")->AsInteger(), 5);
  p.SendKey(ui::VK_F7);
  EXPECT_EQ(Valor("select status_baixar from os where numero=5"), "0");
  p.SendKey(ui::VK_DELETE);
  EXPECT_EQ(Valor("select count(*) from os where numero=5"), "0");
  EXPECT_EQ(Valor("select count(*) from os where numero=" + primeira), "1");
  EXPECT_EQ(Valor("select count(*) from os"), std::to_string(std::stoi(ordens) - 1));
  EXPECT_EQ(roteiro->mensagens,
            (std::vector<std::string>{"A OS selecionada será preparada para encerramento por T.A. ?!",
                                      "A OS selecionada retornará ao estado de em processamento ?!",
                                      "O item selecionado será excluído ?!"}));
  EXPECT_TRUE(erros.empty()) << erros.front();
}

// Ctrl+P with the text printer models: the current order's printout goes
// to the workstation's printer, here a device path, as one raw document.
TEST_F(ProgramaCompleto, CtrlPWithATextPrinterModelPrintsTheCurrentOrder) {
  const std::string impressora = ImpressoraDeTexto();
  Inicia();
  Tfrmprinc& p = programa->principal();
  Tdm& m = programa->modulo();
  const std::string n = m.qros->FieldByName("numero")->AsString();
  ASSERT_TRUE(p.arquivos().grava_texto_servidor("Chave reserva na gaveta.",
                                                p.arquivos().pasta_dados() + "\\os",
                                                "os_obs_" + n + ".txt"));
  p.dbgridos->SetFocus();
  p.SendKey('P', {ui::ssCtrl});
  std::string texto = db::FromEngineText(vortaq::testing::ReadSystemFile(impressora));
  EXPECT_EQ(texto.substr(0, 50), centraliza("AUTO CENTER BOA VIAGEM", 48) + "\r\n");
  EXPECT_NE(texto.find("\r\nNumero......:" + n + "\r\n"), std::string::npos);
  EXPECT_NE(texto.find("\r\nChave reserva na gaveta.\r\n"), std::string::npos);
  std::string fim;
  for (int i = 0; i < 9; ++i) fim += "      \r\n";
  EXPECT_EQ(texto.substr(texto.size() - fim.size()), fim);

  m.tblpath->Edit();
  m.tblpath->FieldByName("OS_Impressora_modelo")->SetAsInteger(2);
  m.tblpath->Post();
  p.SendKey('P', {ui::ssCtrl});
  texto = db::FromEngineText(vortaq::testing::ReadSystemFile(impressora));
  EXPECT_EQ(texto.substr(0, 1), "\x0E");
  EXPECT_EQ(texto.find("Chave reserva"), std::string::npos) << "no note at 80 columns";
  EXPECT_EQ(texto.substr(texto.size() - 9), "      \x0C\r\n");
  EXPECT_TRUE(erros.empty()) << erros.front();
  EXPECT_EQ(roteiro->mensagens, std::vector<std::string>{});
}

// A search window cancelled ("..." then Esc) leaves the customer and
// product tables that the list's look-ups and the documents read as they
// were: the list's names, the printout's customer and material lines, the
// e-mail's customer, address and body are those of before.
TEST_F(ProgramaCompleto, ACancelledSearchChangesNoDocumentsCustomerOrProducts) {
  const std::string impressora = ImpressoraDeTexto();
  Inicia();
  Tfrmprinc& p = programa->principal();
  Tdm& m = programa->modulo();
  ASSERT_TRUE(m.qros->Locate("numero", db::Variant(1), {}));
  const std::string cliente = Valor("select codigo from os where numero=1");
  ASSERT_NE(cliente, "1");
  const std::string nome = Valor("select nome from cliente where codigo=" + cliente);
  const std::string email = Valor("select email from cliente where codigo=" + cliente);
  ASSERT_NE(Valor("select count(*) from os1 where numero=1"), "0");
  const std::string produto = Valor("select min(codigo) from os1 where numero=1");
  const std::string descricao = Valor("select descricao from produtos where codigo=" + produto);

  struct Documentos {
    std::vector<std::string> nomes;  // the list's "Nome" column
    std::string impresso;            // Ctrl+P on the text printer
    std::string email_cliente, email_endereco, email_corpo, email_pdf;
    bool operator==(const Documentos&) const = default;
  };
  const auto documentos = [&] {
    Documentos d;
    ui::TDBGrid& g = *p.dbgridos;
    for (int r = 0; r < g.RowCount(); ++r) d.nomes.push_back(g.CellText(r, 3));
    p.dbgridos->SetFocus();
    p.SendKey('P', {ui::ssCtrl});
    d.impresso = db::FromEngineText(vortaq::testing::ReadSystemFile(impressora));
    roteiro->janela = [&](ui::TForm& f) {
      auto& e = dynamic_cast<Tfrmemailnfce&>(f);
      d.email_cliente = m.tblcli->FieldByName("codigo")->AsString();
      d.email_endereco = e.edtemail->Text();
      d.email_corpo = e.edtcorpo->Text();
      const std::string pdf = e.arquivos_anexo.at(0);
      const std::string txt = pdf + ".txt";
      EXPECT_EQ(std::system(("pdftotext -layout '" + pdf + "' '" + txt + "'").c_str()), 0);
      d.email_pdf = vortaq::testing::ReadSystemFile(txt);
      e.btcancelar->Click();
    };
    p.SendKey('E', {ui::ssCtrl});
    roteiro->janela = nullptr;
    return d;
  };
  const Documentos antes = documentos();
  ASSERT_FALSE(antes.nomes.empty());
  EXPECT_NE(std::find(antes.nomes.begin(), antes.nomes.end(), nome), antes.nomes.end());
  EXPECT_NE(antes.impresso.find(":" + cliente + " - " + nome), std::string::npos) << antes.impresso;
  EXPECT_NE(antes.impresso.find(descricao), std::string::npos) << antes.impresso;
  EXPECT_EQ(antes.email_cliente, cliente);
  EXPECT_EQ(antes.email_endereco, email);
  EXPECT_NE(antes.email_corpo.find(nome), std::string::npos) << antes.email_corpo;
  EXPECT_NE(antes.email_pdf.find(nome), std::string::npos) << antes.email_pdf;

  JanelasBusca& buscas = programa->janelas().buscas();
  const std::pair<const char*, std::function<std::string()>> janelas[] = {
      {"cliente", [&] { return buscas.cliente(); }},
      {"produto", [&] { return buscas.produto(); }},
      {"similar", [&] { return buscas.similar(); }},
      {"contato", [&] { return buscas.contato("codigo=" + cliente); }},
      {"funcionario", [&] { return buscas.funcionario(); }},
      {"servico", [&] { return buscas.servico(); }},
      {"cidade", [&] { return buscas.cidade(""); }},
      {"objeto", [&] { return buscas.objeto(); }},
  };
  for (const auto& [janela, abre] : janelas) {
    SCOPED_TRACE(janela);
    roteiro->janela = [](ui::TForm& f) {
      f.SendText("zqx");
      f.SendKey(ui::VK_ESCAPE);
    };
    EXPECT_EQ(abre(), "");
    roteiro->janela = nullptr;
    const Documentos depois = documentos();
    EXPECT_EQ(depois.nomes, antes.nomes);
    EXPECT_EQ(depois.impresso, antes.impresso);
    EXPECT_EQ(depois.email_cliente, antes.email_cliente);
    EXPECT_EQ(depois.email_endereco, antes.email_endereco);
    EXPECT_EQ(depois.email_corpo, antes.email_corpo);
    EXPECT_EQ(depois.email_pdf, antes.email_pdf);
  }
  EXPECT_TRUE(erros.empty()) << erros.front();
}

}  // namespace main_window_test
}  // namespace
}  // namespace vortaq::shell::testing
