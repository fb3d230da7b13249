// A shop's day through the program's real windows, driven by key events
// and clicks on the widgets a person would use, over a copy of the demo
// shop. After each step the shop's tables are read and compared with what
// the independent models give, and a picture of the window is kept.
#include <gtest/gtest.h>

#include <QTabWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <thread>
#include <algorithm>
#include <chrono>
#include <spawn.h>
#include <sys/wait.h>
#include <signal.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>

#include "day/dia_loja.h"
#include "orders/windows/closed/frmosb.h"
#include "orders/windows/frmitem.h"
#include "orders/windows/frmitemmo.h"
#include "orders/windows/frmos.h"
#include "orders/windows/paginas_os.h"
#include "orders/windows/portas_paginas.h"
#include "orders/windows/portas_programa.h"
#include "orders/windows/settlement/frmfimg.h"
#include "orders/windows/settlement/frmpgtovale.h"
#include "orders/order/baixa_os.h"
#include "program/window/janelas_programa.h"
#include "shell/customers/frmcadcli.h"
#include "shell/mail/frmemailnfce.h"
#include "shell/search/frmbuscacli.h"
#include "rules/money.h"
#include "rules/texts.h"
#include "testing/child_process.h"
#include "testing/temp_folder.h"
#include "testing/xvfb_child.h"
#include "db/values/engine_text.h"
#include "net/http_client.h"
#include "ui/dialogs/file_dialogs.h"
#include "rules/clock.h"
#include "program/window/frmprinc.h"
#include "program/access/frmsenha.h"
#include "components/engine/engine_unit.h"
#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "shop/schema/shop_schema.h"
#include "ui/testing/qt_app.h"
#include "shell/module/dm.h"
#include "ui/dialogs/alerts.h"
#include "ui/forms/keys.h"

namespace vortaq::shell::testing {
namespace {
namespace shop_day_test {

using namespace vortaq::ui;

// The user's click on a tab.
void Aba(TPageControl* p, int indice) {
  dynamic_cast<QTabWidget*>(p->Widget())->setCurrentIndex(indice);
}

// A number as the program shows it (a decimal comma).
double Numero(std::string t) {
  for (char& c : t)
    if (c == ',') c = '.';
  return std::atof(t.c_str());
}

// The hundredths of hours the committed table of the labour line's time
// conversions gives for an hours field, as the program shows the number.
std::string HorasDoModelo(const std::string& horas) {
  std::ifstream f(std::string(ORDERS_TESTS_DIR) + "/order/horas_os.tsv");
  std::string l;
  while (std::getline(f, l)) {
    if (l.rfind("H\t" + horas + "\t", 0) != 0) continue;
    std::string t = l.substr(l.rfind('\t') + 1);
    while (t.find(',') != std::string::npos && (t.back() == '0' || t.back() == ',')) t.pop_back();
    return t;
  }
  return "not in the table";
}

// An amount as the program writes it ("1.234,50").
std::string Valor2(double v) { return Trim(formata_valor(v)); }

// The text of a PDF, its layout kept.
std::string TextoPdf(const std::string& pdf) {
  std::string r;
  FILE* p = popen(("pdftotext -layout '" + pdf + "' - 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char b[4096];
  while (std::fgets(b, sizeof b, p) != nullptr) r += b;
  pclose(p);
  return r;
}

// The PDF's first page as a PNG under the artefacts folder.
void Pagina(const std::string& pdf, const std::string& nome) {
  const std::string saida = (Artefatos() / nome).string();
  EXPECT_EQ(std::system(("pdftoppm -png -r 60 -singlefile '" + pdf + "' '" + saida + "'").c_str()), 0);
}

// The system's time read once: the posting reads the clock more than once
// and the model has one instant for all its rows.
class RelogioParado final : public Relogio {
 public:
  RelogioParado() : instante(relogio_do_sistema().agora()) {}
  Instante agora() const override { return instante; }
  const Instante instante;
};

// The program's settlement posting as the main window's F6 makes it, the
// shop's tables read just before and just after it for the model.
struct PostagemObservada final : orders::PostagemBaixa {
  PostagemObservada(Programa& p, std::function<std::string()> t) : programa(p), tabelas(std::move(t)) {}
  void baixa_os(double d, double p, double j, const orders::RetratoOs& lido) override {
    Tfrmprinc& principal = programa.principal();
    orders::NotasServicoArquivos notas(principal.arquivos());
    orders::ContextoBaixa c(programa.modulo(), lido);
    c.notas = &notas;
    c.quementrou = std::to_string(principal.usuarios.quementrou);
    c.lancar_os_completa_convenio = principal.lancar_os_completa_convenio;
    c.turno_numero = principal.turno_numero;
    const orders::HostInfoPosix maquina;
    c.nome_do_computador = maquina.nome_do_computador();
    c.ip_local = maquina.ip_local();
    antes = tabelas();
    const RelogioParado relogio;
    c.relogio = &relogio;
    inicio = relogio.instante;
    orders::baixa_os(c, d, p, j);
    depois = tabelas();
    desconto = d;
    percentual = p;
    juros = j;
    contexto = c.quementrou;
    terminal = c.nome_do_computador;
    ip = c.ip_local;
    F = c.lancar_os_completa_convenio;
    turno = c.turno_numero;
    ++chamadas;
  }
  // The model's context at the instant i.
  std::string Contexto(const std::string& numero, double vltotal, const Instante& i) const {
    char data[16], hora[16], valores[256];
    std::snprintf(data, sizeof data, "%04d-%02d-%02d", i.data.ano, i.data.mes, i.data.dia);
    std::snprintf(hora, sizeof hora, "%02d:%02d:%02d", i.hora.hora, i.hora.minuto, i.hora.segundo);
    std::snprintf(valores, sizeof valores,
                  "\"desconto\":%.17g,\"percentual\":%.17g,\"juros\":%.17g,\"vltotal\":%.17g",
                  desconto, percentual, juros, vltotal);
    return "{\"os\":" + numero + "," + valores + ",\"quementrou\":" + Json(contexto) +
           ",\"F\":" + (F ? "true" : "false") + ",\"turno\":" + std::to_string(turno) +
           ",\"terminal\":" + Json(terminal) + ",\"ip\":" + Json(ip) + ",\"data\":\"" + data +
           "\",\"hora\":\"" + hora + "\"}";
  }
  // The model's account of the last posting ("" when it matches).
  std::string Confere(const std::string& numero, double vltotal) const {
    return ModeloBaixa(antes, depois, Contexto(numero, vltotal, inicio));
  }

  Programa& programa;
  std::function<std::string()> tabelas;
  std::string antes, depois, contexto, terminal, ip;
  double desconto = 0, percentual = 0, juros = 0;
  bool F = false;
  int turno = 0, chamadas = 0;
  Instante inicio;
};

TEST_P(DiaDaLoja, ADayFromTheLogInToTheSecondSettlement) {
  Inicia("admin", "1234");
  ASSERT_TRUE(programa->principal().IsShowing());
  ASSERT_EQ(programa->principal().usuarios.nomequementrou, "ADMINISTRADOR");
  Tfrmprinc& principal = programa->principal();
  Foto(principal, "01_principal.png");
  Sequencia("log in");

  // The customer the day's order is for, found by the CPF typed; the kit
  // and the plain product its material takes, with their stock.
  // A demo voucher is typed by its number.
  ASSERT_EQ(Linhas("select tipo,baixado,valor from cp where documento='90000001'"), "3|False|50\n");

  const std::string cpf = Valor("select cnpj from cliente where codigo=2");
  ASSERT_EQ(cpf.size(), 14u) << cpf;
  std::string digitos;
  for (char c : cpf)
    if (c >= '0' && c <= '9') digitos += c;
  const std::string nome = Valor("select nome from cliente where codigo=2");
  const std::string kit = Valor("select ref from produtos where codigo=41");
  const std::string peca = Valor("select ref from produtos where codigo=7");
  std::map<int, double> estoque;
  for (int codigo : {1, 2, 7, 11, 41})
    estoque[codigo] = Numero(Valor("select qtde from produtos where codigo=" + std::to_string(codigo)));
  const int ordens = std::atoi(Valor("select count(*) from os").c_str());

  // The company the look-up service knows by its CNPJ.
  const std::string cnpj_novo = "11222333000181";
  servico_consulta.SetHandler([&](const net::testing::RecordedRequest& r) {
    // The look-up's body is URL-encoded.
    const bool dela = net::PercentDecode(r.body, true).find("<tpreq>PART</tpreq><cnpj>" + cnpj_novo +
                                                            "</cnpj>") != std::string::npos;
    return net::testing::FakeHttpResponse{
        net::testing::FakeHttpResponse::Action::kAnswer, 200, "OK", {},
        dela ? "<wbx><resp><status>OK</status><codigo>0</codigo><cnpj>" + cnpj_novo +
                   "</cnpj><xNome>Auto Peças Boa Viagem Ltda</xNome><xFant>Boa Viagem</xFant>"
                   "<xLgr>Rua das Acácias</xLgr><nro>120</nro><xCpl>Galpão 2</xCpl>"
                   "<xBairro>Jardim Paulista</xBairro><xMun>Campinas</xMun><UF>SP</UF>"
                   "<CEP>13010000</CEP><fone>1932345678</fone><IE>110042490114</IE></resp></wbx>"
             : "<wbx><resp><status>NAO ENCONTRADO</status></resp></wbx>"};
  });
  const int clientes = std::atoi(Valor("select count(*) from cliente").c_str());
  ASSERT_EQ(Valor("select count(*) from cliente where cnpj in ('11.222.333/0001-81','" + cnpj_novo + "')"), "0");

  // INS: a new order. First a new customer, a company registered by its
  // CNPJ from the customer search ("..." beside the code, INS there), then
  // left aside; the order's customer by CPF, its vehicle, its employee;
  // saved by Alt+S.
  roteiro->Expect([&](TForm& f) {
    auto& j = dynamic_cast<orders::Tfrmos&>(f);
    EXPECT_EQ(j.ActiveControl(), j.edtdata);
    j.btcliente->Click();
    EXPECT_EQ(j.edtcodigo->Text(), "") << "the search left without a customer";
    j.edtcnpj->SetFocus();
    j.SendText(digitos);
    j.SendKey(VK_RETURN);
    EXPECT_EQ(j.edtcodigo->Text(), "2");
    EXPECT_EQ(j.edtnome->Text(), nome);
    j.edtid[0]->SetFocus();
    j.SendText("qwe1r23");
    j.SendKey(VK_RETURN);
    j.SendText("onix 1.0");
    j.edtfunc->SetFocus();
    j.SendText("2");
    j.SendKey(VK_RETURN);
    j.edtobs->SetFocus();
    j.SendText("barulho na suspensão dianteira");
    Foto(j, "02_os_nova.png");
    j.SendKey('S', {ssAlt});
    EXPECT_NE(j.edtnumero->Text(), "");
    j.btvolta->Click();
  });
  roteiro->Expect([&](TForm& f) {
    auto& b = dynamic_cast<Tfrmbuscacli&>(f);
    b.SendKey(VK_INSERT);
    EXPECT_EQ(programa->modulo().tblcli->FieldByName("cnpj")->AsString(), "11.222.333/0001-81")
        << "the search stands on the customer just registered";
    Foto(b, "02_busca_cliente.png");
    b.SendKey(VK_ESCAPE);
  });
  roteiro->Expect([&](TForm& f) {
    auto& c = dynamic_cast<Tfrmcadcli&>(f);
    ASSERT_EQ(c.ActiveControl(), c.edtbuscacnpj);
    c.SendText(cnpj_novo);
    c.SendKey(VK_RETURN);
    ASSERT_EQ(c.ActiveControl(), c.edtnome);
    EXPECT_EQ(c.edtcnpj->Text(), "11.222.333/0001-81");
    EXPECT_EQ(c.edtnome->Text(), "AUTO PEÇAS BOA VIAGEM LTDA");
    c.edtemail->SetFocus();
    c.SendText("compras@boaviagem.com.br");
    Foto(c, "02_cliente_cnpj.png");
    c.SendKey('S', {ssAlt});
    EXPECT_TRUE(c.salvou);
    EXPECT_TRUE(c.IsShowing()) << "a new customer's first save stays, on its contacts";
    c.SendKey('S', {ssAlt});
    EXPECT_NE(c.ModalResult(), mrNone);
  });
  principal.dbgridos->SetFocus();
  principal.SendKey(VK_INSERT);
  Sequencia("new order");
  {
    const auto pedidos = servico_consulta.Requests();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_NE(net::PercentDecode(pedidos[0].body, true).find("<tpreq>PART</tpreq><cnpj>" + cnpj_novo + "</cnpj>"),
              std::string::npos);
  }
  EXPECT_EQ(std::atoi(Valor("select count(*) from cliente").c_str()), clientes + 1);
  EXPECT_EQ(Linhas("select nome,fantasia,ie,endereco,numero,complemento,bairro,cidade,uf,cep,fone,email,"
                   "cliente from cliente where cnpj='11.222.333/0001-81'"),
            "AUTO PEÇAS BOA VIAGEM LTDA|BOA VIAGEM|110.042.490.114|RUA DAS ACÁCIAS|120|GALPÃO 2|"
            "JARDIM PAULISTA|CAMPINAS|SP|13010000|1932345678|compras@boaviagem.com.br|True\n");
  const std::string numero = Valor("select max(numero) from os");
  EXPECT_EQ(std::atoi(Valor("select count(*) from os").c_str()), ordens + 1);
  EXPECT_EQ(Linhas("select codigo,id1,id2,funcion,obs from os where numero=" + numero),
            "2|QWE1R23|ONIX 1.0|2|BARULHO NA SUSPENSAO DIANTEIRA\n");
  EXPECT_NE(Valor("select count(*) from os7 where numero=" + numero), "0")
      << "the order's type brings its check-list";

  // ENTER on the list: the order again; on its execution page a labour line
  // (2 h 20 of service 1) and the material, a kit and a plain product.
  roteiro->Expect([&](TForm& f) {
    auto& j = dynamic_cast<orders::Tfrmos&>(f);
    EXPECT_EQ(j.edtnumero->Text(), numero);
    Aba(j.pgcos, j.tabexecucao->PageIndex());
    ASSERT_EQ(j.ActiveControl(), j.gridmo);
    j.SendKey(VK_INSERT);  // the labour window
    EXPECT_EQ(j.gridmo->RowCount(), 1);
    Aba(j.pgcexecucao, 1);
    ASSERT_EQ(j.ActiveControl(), j.gridpc);
    j.SendKey(VK_INSERT);  // the kit
    j.SendKey(VK_INSERT);  // the plain product
    EXPECT_EQ(j.gridpc->RowCount(), 2);
    Foto(j, "03_os_material.png");
    Aba(j.pgcexecucao, 0);
    Foto(j, "04_os_servicos.png");

    // The check-list: its first item marked by Enter.
    orders::PaginaChecklist& c = j.paginas().checklist;
    Aba(j.pgcos, j.tabchecklist->PageIndex());
    c.gradechk->SetFocus();
    j.SendKey(VK_RETURN);
    EXPECT_EQ(c.gradechk->CellText(0, 1), "OK");
    Foto(j, "05_os_checklist.png");

    // An advance of 50,00 in cash.
    orders::PaginaPagamentos& p = j.paginas().pagamentos;
    Aba(j.pgcos, j.tabpagamentos->PageIndex());
    ASSERT_EQ(j.ActiveControl(), p.gradepgto);
    j.SendKey(VK_INSERT);
    ASSERT_EQ(j.ActiveControl(), p.edtdata);
    j.SendKey(VK_RETURN);
    j.SendText("sinal");
    j.SendKey(VK_RETURN);
    j.SendText("rec-77");
    j.SendKey(VK_RETURN);
    ASSERT_EQ(j.ActiveControl(), p.edtvalor);
    p.edtvalor->SelectAll();
    j.SendText("50");
    j.SendKey(VK_RETURN);
    ASSERT_EQ(j.ActiveControl(), p.edtforma);
    j.SendText("d");  // the forms' search (below)
    EXPECT_EQ(p.edtforma->Text(), "DINHEIRO");
    j.SendKey(VK_RETURN);
    EXPECT_EQ(p.gradepgto->RowCount(), 1);
    Foto(j, "06_os_adiantamento.png");

    // Ready: the situation chosen on the first page.
    Aba(j.pgcos, 0);
    j.cbsit->SetFocus();
    while (j.cbsit->Text() != "003 PRONTO" && j.cbsit->ItemIndex() < j.cbsit->Items().Count() - 1)
      j.SendKey(VK_DOWN);
    EXPECT_EQ(j.cbsit->Text(), "003 PRONTO");
    Foto(j, "07_os_pronta.png");
    j.SendKey('S', {ssAlt});
    EXPECT_EQ(Valor("select situacao from os where numero=" + numero), "3") << "saved by Alt+S";
    j.SendKey(VK_ESCAPE);
  });
  roteiro->Expect([&](TForm& f) {
    auto& j = dynamic_cast<orders::Tfrmitemmo&>(f);
    ASSERT_EQ(j.ActiveControl(), j.edtcodigo);
    j.SendText("2");
    j.SendKey(VK_RETURN);
    ASSERT_EQ(j.ActiveControl(), j.edtmo);
    j.SendText("1");
    j.SendKey(VK_RETURN);
    j.edthora->SetFocus();
    j.SendText("0220");
    j.SendKey(VK_F2);
    EXPECT_EQ(j.edttempo->Text(), "2,33");
    Foto(j, "03_servico.png");
    j.SendKey('W', {ssCtrl});
    EXPECT_EQ(j.ActiveControl(), j.btsalva);
    j.SendKey(VK_SPACE);
  });
  for (const std::string* ref : {&kit, &peca}) {
    roteiro->Expect([&, ref](TForm& f) {
      auto& j = dynamic_cast<orders::Tfrmitem&>(f);
      ASSERT_EQ(j.ActiveControl(), j.edtref);
      j.SendText(*ref);
      j.SendKey(VK_RETURN);
      ASSERT_EQ(j.ActiveControl(), j.edtqtde);
      j.SendText(ref == &kit ? "1" : "2");
      j.SendKey(VK_RETURN);
      Foto(j, ref == &kit ? "03_kit.png" : "03_peca.png");
      j.btsalva->Click();
    });
  }
  roteiro->Expect([&](TForm& f) {
    Foto(f, "06_formas.png");
    f.SendText("d");
  });
  principal.dbgridos->SetFocus();
  principal.SendKey(VK_RETURN);
  Sequencia("execution");
  const std::string onde = " where numero=" + numero;
  EXPECT_EQ(Linhas("select codigo,qtde from os1" + onde + " order by codigo"), "7|2\n41|1\n");
  EXPECT_EQ(Linhas("select codigomo,codigo,tempo from os2" + onde), "1|2|" + HorasDoModelo("02:20") + "\n");
  EXPECT_EQ(Linhas("select valor,forma,documento from os10" + onde), "50|DINHEIRO|REC-77\n");
  EXPECT_EQ(Linhas("select count(*) from os7" + onde + " and status=true"), "1\n");
  EXPECT_EQ(Valor("select situacao from os" + onde), "3");
  // The stock: what each line takes, a kit through its parts.
  std::map<int, double> saida{{7, 2}};
  {
    const std::string partes = Linhas("select codigo,qtde from prod1 where produto=41");
    ASSERT_FALSE(partes.empty());
    for (std::size_t i = 0; i < partes.size();) {
      const std::size_t fim = partes.find('\n', i);
      const std::string l = partes.substr(i, fim - i);
      saida[std::atoi(l.c_str())] += Numero(l.substr(l.find('|') + 1));
      i = fim + 1;
    }
  }
  for (const auto& [codigo, antes] : estoque)
    EXPECT_DOUBLE_EQ(Numero(Valor("select qtde from produtos where codigo=" + std::to_string(codigo))),
                     antes - saida[codigo])
        << "product " << codigo;
  // The order's totals are its lines'.
  const double pc = Numero(Valor("select sum(total) from os1" + onde));
  const double mo = Numero(Valor("select sum(total) from os2" + onde));
  EXPECT_NEAR(Numero(Valor("select pc from os" + onde)), pc, 0.005);
  EXPECT_NEAR(Numero(Valor("select mo from os" + onde)), mo, 0.005);
  EXPECT_NEAR(Numero(Valor("select total from os" + onde)), pc + mo, 0.005);
  EXPECT_NEAR(Numero(Valor("select vl_saldo from os" + onde)), pc + mo - 50, 0.005);
  Foto(principal, "08_principal_pronta.png");

  // CTRL+S: the order's report as a PDF, under the name given to the save
  // dialog; read back with pdftotext.
  const std::string pdf = raiz + "/os-" + numero + ".pdf";
  FileDialogRunner() = [&](const TFileDialogRequest&) { return pdf; };
  roteiro->Expect([&](TForm& f) {
    auto& a = dynamic_cast<Tfrmalerta&>(f);
    EXPECT_EQ(a.alerta1->Caption(), "O arquivo foi exportado !");
    a.btok->Click();
  });
  principal.dbgridos->SetFocus();
  principal.SendKey('S', {ssCtrl});
  Sequencia("pdf");
  {
    const std::string texto = TextoPdf(pdf);
    EXPECT_NE(texto.find(numero), std::string::npos) << texto;
    EXPECT_NE(texto.find(nome), std::string::npos) << texto;
    EXPECT_NE(texto.find("KIT REVISÃO (FILTROS + ÓLEO)"), std::string::npos) << texto;
    EXPECT_NE(texto.find(Valor2(pc + mo)), std::string::npos) << texto;
    Pagina(pdf, "11_relatorio_os");
  }

  // CTRL+E: the report by e-mail to the customer's address, sent by Enter.
  roteiro->Expect([&](TForm& f) {
    auto& j = dynamic_cast<Tfrmemailnfce&>(f);
    EXPECT_EQ(j.edtemail->Text(), "cliente2@exemplo.com.br");
    Foto(j, "12_email.png");
    j.edtemail->SetFocus();
    j.SendKey(VK_RETURN);
    j.SendKey(VK_RETURN);
  });
  principal.dbgridos->SetFocus();
  principal.SendKey('E', {ssCtrl});
  Sequencia("e-mail");
  {
    const auto mails = smtp.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].to, std::vector<std::string>{"cliente2@exemplo.com.br"});
    EXPECT_NE(mails[0].data.find("application/pdf"), std::string::npos);
    EXPECT_NE(mails[0].data.find(numero), std::string::npos);
  }

  // F6: the settlement. 50,00 in cash, the voucher 90000001 (50,00) and
  // the rest in two monthly instalments.
  ASSERT_EQ(programa->modulo().qros->FieldByName("numero")->AsString(), numero);
  const double total = Numero(Valor("select total from os" + onde));
  PostagemObservada postagem(*programa, [this] { return TabelasJson(); });
  programa->janelas().postagem_os = &postagem;
  char resto[32];
  std::snprintf(resto, sizeof resto, "%.2f", total - 150);
  std::string resto_texto = resto;
  resto_texto.replace(resto_texto.find('.'), 1, ",");
  roteiro->Expect([&](TForm& f) {
    auto& j = dynamic_cast<orders::Tfrmfimg&>(f);
    EXPECT_EQ(j.Caption(), "Fechamento de venda");
    ASSERT_EQ(j.ActiveControl(), j.edtpgto);
    j.SendText("50");
    j.SendText("d");
    EXPECT_EQ(j.ActiveControl(), j.edtpgto);
    j.SendText("v");  // the voucher window
    EXPECT_EQ(j.edtpgto->Text(), resto_texto);
    j.SendText("c");  // on receivables: the panel
    ASSERT_TRUE(j.painel->Visible());
    ASSERT_EQ(j.ActiveControl(), j.edtjuro);
    j.SendKey(VK_RETURN);
    ASSERT_EQ(j.ActiveControl(), j.edtdesdobra);
    j.SendText("4");  // "30 DIAS"
    j.SendKey(VK_RETURN);
    ASSERT_EQ(j.ActiveControl(), j.edtpartida);
    j.SendKey(VK_UP);
    j.SendKey(VK_UP);
    ASSERT_EQ(j.ActiveControl(), j.edtqtde);
    j.SendKey(VK_END);
    j.SendKey(VK_BACK);
    j.SendKey(VK_BACK);
    j.SendText("2");
    EXPECT_EQ(j.edtqtde->Text(), "2");
    j.SendKey(VK_DOWN);
    j.SendKey(VK_DOWN);
    ASSERT_EQ(j.ActiveControl(), j.edtpartida);
    Foto(j, "09_fechamento_parcelas.png");
    j.SendKey(VK_RETURN);
    EXPECT_FALSE(j.painel->Visible());
    EXPECT_EQ(j.dbgridpgto->RowCount(), 5) << "the advance, cash, voucher and two instalments";
    EXPECT_EQ(j.ActiveControl(), j.btok);
    Foto(j, "10_fechamento.png");
    j.SendKey(VK_SPACE);
  });
  roteiro->Expect([&](TForm& f) {
    auto& v = dynamic_cast<orders::Tfrmpgtovale&>(f);
    ASSERT_EQ(v.ActiveControl(), v.edtvale);
    v.SendText("90000001");
    v.SendKey(VK_RETURN);
    EXPECT_EQ(v.edtvalor->Text(), "50,00");
    Foto(v, "09_vale.png");
    EXPECT_EQ(v.ActiveControl(), v.btsalva);
    v.SendKey(VK_SPACE);
  });
  // Printed: the workstation's model is the 48-column text printer.
  roteiro->Expect([&](TForm& f) {
    auto& a = dynamic_cast<Tfrmalerta&>(f);
    EXPECT_EQ(a.alerta1->Caption(), "Imprimir a OS ?!");
    a.btok->Click();
  });
  principal.dbgridos->SetFocus();
  principal.SendKey(VK_F6);
  Sequencia("settlement");
  {
    const std::string texto = db::FromEngineText(vortaq::testing::ReadSystemFile(impressora));
    EXPECT_NE(texto.find("\r\nNumero......:" + numero + "\r\n"), std::string::npos) << texto;
    EXPECT_NE(texto.find(Valor2(total)), std::string::npos) << texto;
    std::ofstream(Artefatos() / "13_cupom48.txt", std::ios::binary) << texto;
  }
  ASSERT_EQ(postagem.chamadas, 1);
  EXPECT_EQ(postagem.Confere(numero, total), "");
  EXPECT_EQ(Valor("select status from os" + onde), "B");
  EXPECT_EQ(Valor("select baixado from cp where documento='90000001'"), "True");
  const std::string antes_da_baixa = postagem.antes;
  Foto(principal, "14_principal_sem_a_os.png");

  // F8: the closed orders open on the month's latest, this one; F6 there
  // reverses it.
  roteiro->Expect([&](TForm& f) {
    auto& j = dynamic_cast<orders::Tfrmosb&>(f);
    ASSERT_TRUE(programa->modulo().qros->Active());
    EXPECT_EQ(j.dbgridos->DataSource()->DataSet()->FieldByName("numero")->AsString(), numero);
    Foto(j, "15_fechadas.png");
    j.dbgridos->SetFocus();
    j.SendKey(VK_F6);
    Foto(j, "16_fechadas_estornada.png");
    j.SendKey(VK_ESCAPE);
  });
  roteiro->Expect([&](TForm& f) {
    auto& a = dynamic_cast<Tfrmalerta&>(f);
    EXPECT_EQ(a.alerta1->Caption(), "A OS selecionada será estornada ?!");
    a.btok->Click();
  });
  principal.dbgridos->SetFocus();
  Inicio("reversal");
  principal.SendKey(VK_F8);
  Sequencia("reversal");
  EXPECT_EQ(Valor("select status from os" + onde), "O");
  EXPECT_EQ(ResiduoEstorno(antes_da_baixa, TabelasJson(), numero, "90000001"), "");

  // Found again in the order list by its number, settled again: all of it
  // by PIX.
  principal.edtbusca->SetFocus();
  principal.SendText(numero);
  principal.SendKey(VK_RETURN);
  ASSERT_EQ(programa->modulo().qros->RecordCount(), 1);
  ASSERT_EQ(programa->modulo().qros->FieldByName("numero")->AsString(), numero);
  roteiro->Expect([&](TForm& f) {
    auto& j = dynamic_cast<orders::Tfrmfimg&>(f);
    EXPECT_EQ(j.edtpgto->Text(), Valor2(total - 50));
    j.SendText("p");
    EXPECT_EQ(j.ActiveControl(), j.btok);
    Foto(j, "17_fechamento_pix.png");
    j.SendKey(VK_SPACE);
  });
  roteiro->Expect([&](TForm& f) { dynamic_cast<Tfrmalerta&>(f).btcancela->Click(); });
  principal.dbgridos->SetFocus();
  principal.SendKey(VK_F6);
  Sequencia("second settlement");
  ASSERT_EQ(postagem.chamadas, 2);
  EXPECT_EQ(postagem.Confere(numero, total), "");
  EXPECT_EQ(Valor("select status from os" + onde), "B");
  EXPECT_EQ(Valor("select baixado from cp where documento='90000001'"), "False");
}

INSTANTIATE_TEST_SUITE_P(Sessoes, DiaDaLoja, ::testing::Values(Sessao::local, Sessao::servidor), NomeSessao);

// One value of a SELECT on the shop's database in folder.
std::string Consulta(const std::string& folder, const std::string& select) {
  components::TVORTAQQuery q(nullptr);
  q.SetDatabaseName(folder);
  q.SetSQLText(select);
  q.Open();
  const std::string v = q.IsEmpty() ? "" : q.Fields()[0]->AsString();
  q.Close();
  return v;
}

// The day run again in a child program, killed with SIGKILL once a step
// drawn at random (the seed printed; VORTAQ_SHOP_DAY_SEED repeats it) has
// finished and a random while more has passed; then every table is
// verified by the engine, the program starts again on the folder, and what
// the finished steps committed is all there.
TEST(DiaDaLojaMorta, AKilledDayLosesNothingCommittedAndLeavesNoTableToRepair) {
  if (std::getenv(kJornal) != nullptr || std::getenv(kFilhoXvfb) != nullptr)
    GTEST_SKIP() << "runs in the parent only";
  const char* dada = std::getenv("VORTAQ_SHOP_DAY_SEED");
  const unsigned semente =
      dada != nullptr ? static_cast<unsigned>(std::atoll(dada)) : static_cast<unsigned>(std::time(nullptr));
  std::mt19937 sorteio(semente);
  const int passo = 1 + static_cast<int>(sorteio() % 7);  // steps finished before the kill
  const int espera_ms = static_cast<int>(sorteio() % 400);
  std::printf("seed %u: killed %d ms after step %d\n", semente, espera_ms, passo);
  RecordProperty("seed", std::to_string(semente));

  vortaq::testing::TempFolder pasta;
  const std::string raiz = pasta.System("os");
  const std::string jornal = pasta.System("jornal.txt");
  std::vector<std::string> ambiente = vortaq::testing::ChildEnvironment(
      {std::string(kPastaDada) + "=" + raiz, std::string(kJornal) + "=" + jornal});
  std::vector<char*> envp;
  for (std::string& e : ambiente) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filtro = "--gtest_filter=Sessoes/DiaDaLoja.*/Local";
  char* argv[] = {self.data(), filtro.data(), nullptr};
  pid_t filho = 0;
  ASSERT_EQ(posix_spawn(&filho, argv[0], nullptr, nullptr, argv, envp.data()), 0);
  auto passos = [&] {
    const std::string t = vortaq::testing::ReadSystemFile(jornal);
    return static_cast<int>(std::count(t.begin(), t.end(), '\n'));
  };
  int estado = 0;
  bool terminou = false;
  for (int i = 0; i < 6000 && !terminou && passos() < passo; ++i) {
    terminou = waitpid(filho, &estado, WNOHANG) == filho;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!terminou) {
    std::this_thread::sleep_for(std::chrono::milliseconds(espera_ms));
    kill(filho, SIGKILL);
    waitpid(filho, &estado, 0);
  }
  const int feitos = passos();
  std::printf("the child finished %d steps%s\n", feitos, terminou ? " and ended by itself" : "");
  ASSERT_GE(feitos, terminou ? 0 : passo);
  if (terminou) {
    EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
  }

  vortaq::testing::EnsureQtApp();
  components::InitializeComponentsUnit();
  {
    // Every table opens and the engine finds nothing to repair.
    for (const auto& t : shop::ShopTables()) {
      const bool local = t.Place != shop::TablePlace::Shop;
      components::TVORTAQTable tabela(nullptr);
      tabela.SetDatabaseName(local ? raiz : raiz + "/dados");
      tabela.SetTableName(t.Name);
      if (local && !std::filesystem::exists(raiz)) continue;
      EXPECT_TRUE(tabela.VerifyTable()) << t.Name;
      tabela.Open();
      EXPECT_TRUE(tabela.Active()) << t.Name;
      tabela.Close();
    }
    const std::string dados = raiz + "/dados";
    const std::string numero = Consulta(dados, "select max(numero) from os where id1='QWE1R23'");
    if (feitos >= 2) {
      EXPECT_EQ(Consulta(dados, "select count(*) from cliente where cnpj='11.222.333/0001-81'"), "1")
          << "the customer registered by CNPJ is there";
      ASSERT_NE(numero, "") << "the saved order is there";
      EXPECT_EQ(Consulta(dados, "select count(*) from os where id1='QWE1R23'"), "1");
    }
    const std::string onde = " where numero=" + numero;
    if (feitos >= 3) {
      EXPECT_EQ(Consulta(dados, "select count(*) from os1" + onde), "2");
      EXPECT_EQ(Consulta(dados, "select count(*) from os2" + onde), "1");
      EXPECT_EQ(Consulta(dados, "select count(*) from os10" + onde), "1");
    }
    if (feitos == 6 || feitos == 8) {
      // Settled; after six steps also reversed, whole, when the kill came
      // after the reversal's commit but before its line in the journal.
      const std::string status = Consulta(dados, "select status from os" + onde);
      const bool revertendo = feitos == 6 && vortaq::testing::ReadSystemFile(jornal + ".inicio")
                                                     .find("reversal\n") != std::string::npos;
      if (revertendo && status == "O") {
        EXPECT_EQ(Consulta(dados, "select baixado from cp where documento='90000001'"), "False");
      } else {
        EXPECT_EQ(status, "B");
        EXPECT_EQ(Consulta(dados, "select baixado from cp where documento='90000001'"), "True");
      }
    }
    if (feitos >= 2) {
      // A settled order is settled whole: its coupon, its status and its
      // spent voucher together.
      const std::string status = Consulta(dados, "select status from os" + onde);
      const std::string cupons = Consulta(dados, "select count(*) from cupom where osnumero=" + numero);
      EXPECT_EQ(cupons, status == "B" ? "1" : "0") << "status " << status;
    }

    // The program starts again on the folder and lists the orders.
    const std::filesystem::path antes = std::filesystem::current_path();
    std::filesystem::current_path(raiz);
    {
      ScriptedModalRunner roteiro;
      roteiro.Expect([](TForm& f) {
        auto& j = dynamic_cast<Tfrmsenha&>(f);
        j.edtuser->SetFocus();
        j.SendText("admin");
        j.SendKey(VK_RETURN);
        j.SendText("1234");
        j.SendKey(VK_RETURN);
      });
      Programa programa;
      programa.mostra();
      EXPECT_TRUE(programa.principal().IsShowing());
      EXPECT_TRUE(programa.modulo().qros->Active());
      EXPECT_GT(programa.modulo().qros->RecordCount(), 20);
      programa.principal().Close();
      EXPECT_TRUE(roteiro.Failures.empty()) << roteiro.Failures.front();
    }
    std::filesystem::current_path(antes);
  }
  components::FinalizeComponentsUnit();
}

// The same day with the windows on a real X server: this program run again
// on an Xvfb display with Qt's xcb platform.
TEST(DiaDaLojaXvfb, TheDayRunsOnARealXServer) {
  if (std::getenv(kFilhoXvfb) != nullptr) GTEST_SKIP() << "the child runs the day itself";
  const vortaq::testing::TXvfbRun run =
      vortaq::testing::RunChildUnderXvfb("Sessoes/DiaDaLoja.*/Local", kFilhoXvfb, 91, "1366x768x24");
  if (run.Server.empty()) GTEST_SKIP() << "Xvfb is not installed: the day ran offscreen only";
  ASSERT_TRUE(run.Up) << "Xvfb did not start on " << run.Display;
  EXPECT_EQ(run.ExitCode, 0) << "the day failed on the X server";
  EXPECT_TRUE(std::filesystem::exists(Artefatos() / "xvfb" / "10_fechamento.png"));
}

}  // namespace shop_day_test
}  // namespace
}  // namespace vortaq::shell::testing
