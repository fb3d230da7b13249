// The settlement window and its helper windows driven by the keyboard,
// headless, over the demo shop; pictures of each are kept under the
// build's artefacts folder for people to look at. Last, the whole way
// from the main window's F6 on a demo order to the posting's call.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>
#include <QWidget>
#include <algorithm>

#include "components/queries/vortaq_query.h"
#include "orders/order/retrato_os.h"
#include "orders/windows/settlement/abre_fechamento.h"
#include "orders/windows/settlement/frmbuscaforma.h"
#include "orders/windows/settlement/frmdetalhes.h"
#include "orders/windows/settlement/frmfimg.h"
#include "orders/windows/settlement/frmpgtovale.h"
#include "settlement_window/portas_fechamento_teste.h"
#include "program/window/frmprinc.h"
#include "program/window/janelas_programa.h"
#include "program/start/programa.h"
#include "shell/workflow/payment_forms.h"
#include "shop/testing/shop_fixture.h"
#include "support/oficina_os.h"
#include "ui/dialogs/alerts.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::orders::testing {
namespace {
namespace janelas_fechamento_test {

using namespace vortaq::ui;

// The settlement tests share this fixture: it owns the helper windows, while the PortasFechamento
// it hands out carries plain pointers to them. A returned set is usable only while the fixture
// lives and until PortasQt runs again, which replaces both objects.
class JanelasFechamentoTeste : public OrdemTeste {
 protected:
  // A single material line carries the whole total, so the expected figures are easy to work out:
  // Ordem(100, {20}) opens the settlement at 100,00, with 20,00 paid and 80,00 left. The result is
  // the order number that Modulo and the SQL take.
  int Ordem(double total, std::vector<double> adiantamentos = {}) {
    shop::testing::OrderSpec o;
    o.Customer = 1;
    o.Materials = {{1, 1, total}};
    o.Advances = std::move(adiantamentos);
    return loja->Order(o);
  }
  // The settlement's ports with the real helper windows and recorded
  // messages, rights, posting and prints.
  PortasFechamento PortasQt(shell::Tdm& dm) {
    falsas.dm = &dm;
    busca = std::make_unique<BuscaFormaQt>(dm, portas, &portas);
    PortasFechamento p = falsas.portas();
    p.busca_forma = busca.get();
    // portas_qt goes in here still unfilled, because the set cannot be complete until the janelas
    // pointer exists. The assignment below fills it once both helper pointers are in place.
    janelas = std::make_unique<JanelasFechamentoQt>(dm, portas_qt);
    p.janelas = janelas.get();
    portas_qt = p;
    return p;
  }
  // Matches a whole recorded line exactly, wherever it stands in the register; neither its
  // position nor how often it occurs is checked.
  bool Viu(const std::string& linha) {
    return std::find(portas.registro.begin(), portas.registro.end(), linha) != portas.registro.end();
  }

  PortasFechamentoTeste falsas{portas};
  std::unique_ptr<BuscaFormaQt> busca;
  std::unique_ptr<JanelasFechamentoQt> janelas;
  PortasFechamento portas_qt;
};

TEST_F(JanelasFechamentoTeste, ASettlementByKeysWithCashAndInstalments) {
  const int n = Ordem(100, {20});
  shell::Tdm& dm = Modulo(n);
  const PortasFechamento p = PortasQt(dm);
  ScriptedModalRunner roteiro;
  // Handlers are queued in the order the windows open. This one drives the settlement to its end,
  // and the two after it run nested inside its key presses: the form search on the Enter after 30,
  // the plan search on the Enter in edtdesdobra.
  roteiro.Expect([&](TForm& f) {
    auto& j = dynamic_cast<Tfrmfimg&>(f);
    EXPECT_EQ(j.Caption(), "Fechamento de venda");
    EXPECT_EQ(j.ActiveControl(), j.edtpgto);
    EXPECT_EQ(j.edtpgto->Text(), "80,00");
    EXPECT_EQ(j.edtpagamento->Text(), "20,00");
    EXPECT_EQ(j.edtvltotal->Text(), "100,00");
    EXPECT_FALSE(j.painel->Visible());
    // The one row is the advance of 20.
    EXPECT_EQ(j.dbgridpgto->RowCount(), 1);
    // 30 by the form chosen in the search (its shortcut typed there).
    j.SendText("30.x");
    // The point turns into the decimal comma and the letter is dropped, so "30.x" leaves "30,".
    // The Backspace then takes the comma away before Enter.
    EXPECT_EQ(j.edtpgto->Text(), "30,");
    j.SendKey(VK_BACK);
    j.SendKey(VK_RETURN);
    // The 30 joins the advance: 20 + 30 = 50 paid, and 80 - 30 = 50 is proposed as the next
    // amount.
    EXPECT_EQ(j.edtpagamento->Text(), "50,00");
    EXPECT_EQ(j.edtpgto->Text(), "50,00");
    EXPECT_EQ(j.ActiveControl(), j.edtpgto);
    // The rest on receivables: the panel, its plan from the search.
    j.SendText("c");
    // A failed ASSERT here leaves only this handler, not the test, which goes on to the checks
    // after ShowModal.
    ASSERT_TRUE(j.painel->Visible());
    EXPECT_EQ(j.ActiveControl(), j.edtjuro);
    j.SendText("2");
    j.SendKey(VK_RETURN);
    EXPECT_EQ(j.ActiveControl(), j.edtdesdobra);
    EXPECT_EQ(j.edtjuro->Text(), "2,00");
    j.SendKey(VK_RETURN);
    // The 3 comes from the plan with code 2, picked in the third handler while this Enter was
    // being handled.
    EXPECT_EQ(j.edtqtde->Text(), "3");
    EXPECT_EQ(j.ActiveControl(), j.edtpartida);
    // The arrows walk the panel's fields both ways, over the plan's "...".
    const std::vector<TEdit*> subindo = {j.edtperiodo, j.edtqtde, j.edtdesdobra, j.edtjuro};
    for (TEdit* e : subindo) {
      j.SendKey(VK_UP);
      EXPECT_EQ(j.ActiveControl(), e) << e->Name();
    }
    const std::vector<TEdit*> descendo = {j.edtdesdobra, j.edtqtde, j.edtperiodo, j.edtpartida};
    for (TEdit* e : descendo) {
      j.SendKey(VK_DOWN);
      EXPECT_EQ(j.ActiveControl(), e) << e->Name();
    }
    // Walking over the plan field in both directions must not reset what the plan filled in.
    EXPECT_EQ(j.edtqtde->Text(), "3");
    GuardaImagem(j, "frmfimg_parcelas.png");
    j.SendKey(VK_RETURN);
    EXPECT_FALSE(j.painel->Visible());
    EXPECT_TRUE(j.pn1->Visible());
    EXPECT_EQ(j.edtvljuros->Text(), "2,00");
    EXPECT_EQ(j.edtvltotal->Text(), "102,00");
    // With the interest, the rest on receivables is 50 + 2 = 52, so 20 + 30 + 52 = 102 covers the
    // new total exactly and the focus can pass to Ok.
    EXPECT_EQ(j.edtpagamento->Text(), "102,00");
    EXPECT_EQ(j.ActiveControl(), j.btok);
    // Five rows: the advance, the payment of 30 and three instalments.
    EXPECT_EQ(j.dbgridpgto->RowCount(), 5);
    GuardaImagem(j, "frmfimg.png");
    j.SendKey(VK_SPACE);
  });
  roteiro.Expect([&](TForm& f) {
    auto& b = dynamic_cast<Tfrmbuscaforma&>(f);
    EXPECT_EQ(b.Caption(), "Formas de Pagamento");
    EXPECT_EQ(dm.tblforma->Filter(), "evento<2 or evento>4 and descricao<>null");
    GuardaImagem(b, "frmbuscaforma.png");
    // Every text shows whole in its column (the event names are the
    // widest), and the columns together beside the scroll bar.
    TDBGrid& g = *b.dbgridforma;
    // Text is measured in the grid's own font, since another font would give widths that say
    // nothing about what is cut off on screen.
    const QFontMetrics medida(g.Widget()->font());
    int largura = 0;
    for (int c = 0; c < g.ColumnCount(); ++c) {
      largura += g.Columns(c).Width;
      for (int r = 0; r < g.RowCount(); ++r) {
        const std::string t = g.CellText(r, c);
        // Four pixels of each column are kept out of the text's room, so a text exactly as wide as
        // its column counts as cut.
        EXPECT_LE(medida.horizontalAdvance(QString::fromStdString(t)), g.Columns(c).Width - 4)
            << g.Columns(c).Title << ": " << t;
      }
    }
    EXPECT_GT(g.RowCount(), 0);
    // The columns, the style's scroll bar and four spare pixels must fit the grid's width, or the
    // last column would run under the bar.
    EXPECT_LE(largura + QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4, g.Width());
    b.SendText("d");
  });
  roteiro.Expect([&](TForm& f) {
    auto& b = dynamic_cast<Tfrmbuscapgto&>(f);
    EXPECT_EQ(b.Caption(), "Formas de pagamento");
    // Moves the table to plan 2 first, so that Enter takes that row and not whichever one the
    // window opened on.
    ASSERT_TRUE(dm.tblpgto->Locate("codigo", db::Variant(2), {}));
    GuardaImagem(b, "frmbuscapgto.png");
    b.SendKey(VK_RETURN);
  });
  {
    Tfrmfimg janela(nullptr, dm, p);
    janela.ShowModal();
  }
  // front() is evaluated only when the expectation fails, that is, when the list has an entry; on
  // success the streamed part is not run.
  EXPECT_TRUE(roteiro.Failures.empty()) << roteiro.Failures.front();
  // Nothing left pending means that each expected window really opened; without this a search that
  // never appeared would go unnoticed.
  EXPECT_EQ(roteiro.Pending(), 0);
  // The last figure is the 2,00 of interest seen in edtvljuros; the other two are zero because the
  // script gave no discount.
  EXPECT_TRUE(Viu("baixa_os 0,00 0,00 2,00"));
  EXPECT_TRUE(Viu("mensagem1:Imprimir a OS ?!"));
  EXPECT_EQ(falsas.venda1_postada.size(), 5u);
}

TEST_F(JanelasFechamentoTeste, ASettledOrderClosesTheWindowAsItOpens) {
  const int n = Ordem(100);
  Sql("update os set status='B' where numero=" + std::to_string(n));
  shell::Tdm& dm = Modulo(n);
  const PortasFechamento p = PortasQt(dm);
  ScriptedModalRunner roteiro;
  // The handler sends no key: the window has already set its own result by the time the script
  // sees it.
  roteiro.Expect([&](TForm& f) { EXPECT_EQ(f.ModalResult(), mrCancel); });
  {
    Tfrmfimg janela(nullptr, dm, p);
    EXPECT_EQ(janela.ShowModal(), mrCancel);
  }
  EXPECT_TRUE(Viu("mensagem0:Esta operação não é permitida em item que não é OS !"));
  EXPECT_TRUE(roteiro.Failures.empty()) << roteiro.Failures.front();
}

TEST_F(JanelasFechamentoTeste, TheFormSearchSwallowsAnUnknownShortcutAndEscEmpties) {
  shell::Tdm& dm = Modulo();
  ScriptedModalRunner roteiro;
  roteiro.Expect([&](TForm& f) {
    auto& b = dynamic_cast<Tfrmbuscaforma&>(f);
    b.SendText("z");
    // mrNone means the search is still open after the unknown letter, so Esc is what ends it.
    EXPECT_EQ(b.ModalResult(), mrNone);
    b.SendKey(VK_ESCAPE);
  });
  BuscaFormaQt janela(dm, portas, &portas);
  shell::Oficina o;
  o.tblforma = dm.tblforma;
  o.busca_forma = &janela;
  EXPECT_EQ(shell::busca_forma_pagamento(o, ""), "");
  // After Esc the table is left on a filter for code -999, and the caller gets an empty string as
  // its sign that no form was chosen.
  EXPECT_EQ(dm.tblforma->Filter(), "codigo=-999");
  // The whole register is compared, so the beep and the message must come once each, in this
  // order, with nothing else recorded.
  EXPECT_EQ(portas.registro,
            (std::vector<std::string>{"bipe", "mensagem0:Sem associação para este atalho !"}));
  EXPECT_TRUE(roteiro.Failures.empty()) << roteiro.Failures.front();
}

TEST_F(JanelasFechamentoTeste, TheDiscountWindowByKeys) {
  CamposFechamento c;
  c.edtvenda = "200,00";
  c.edtdesconto = c.edtvldesconto = c.edtvljuros = "0,00";
  // Replaces the zero set just above, so that interest takes part in the net written back to c.
  c.edtvljuros = "4,00";
  ScriptedModalRunner roteiro;
  roteiro.Expect([&](TForm& f) {
    auto& d = dynamic_cast<Tfrmdetalhes&>(f);
    EXPECT_EQ(d.ActiveControl(), d.edtdesconto);
    d.SendText("12.5");
    d.SendKey(VK_RETURN);
    EXPECT_EQ(d.edtdesconto->Text(), "12,50");
    // 12,5% of 200,00 is 25,00, which leaves 175,00 in the window's net.
    EXPECT_EQ(d.edtvldesconto->Text(), "25,00");
    EXPECT_EQ(d.edtliquido->Text(), "175,00");
    EXPECT_EQ(d.ActiveControl(), d.edtvldesconto);
    GuardaImagem(d, "frmdetalhes.png");
    d.SendKey(VK_RETURN);
    d.SendKey(VK_RETURN);  // Enter in the net is Ok
    EXPECT_EQ(d.ModalResult(), mrOk);
  });
  Tfrmdetalhes janela(nullptr, c);
  EXPECT_EQ(janela.ShowModal(), mrOk);
  EXPECT_EQ(shell::Trim(c.edtdesconto), "12,50");
  EXPECT_EQ(shell::Trim(c.edtvldesconto), "25,00");
  // The net handed back includes the interest, unlike the one shown in the window: 200 - 25 + 4 =
  // 179.
  EXPECT_EQ(shell::Trim(c.edtliquido), "179,00");
  EXPECT_TRUE(roteiro.Failures.empty()) << roteiro.Failures.front();
}

TEST_F(JanelasFechamentoTeste, TheVoucherWindowByKeys) {
  Sql("insert into cp (codigo,documento,valor,tipo,baixado,data) values (2,'7788',35.5,3,false,'2024-04-01')");
  shell::Tdm& dm = Modulo();
  const PortasFechamento p = PortasQt(dm);
  CamposFechamento c;
  c.edtformapgto = "VALE COMPRAS";
  ScriptedModalRunner roteiro;
  roteiro.Expect([&](TForm& f) {
    auto& v = dynamic_cast<Tfrmpgtovale&>(f);
    EXPECT_EQ(v.ActiveControl(), v.edtvale);
    v.SendText("77a88");
    // The letter is dropped as it is typed, leaving the document number inserted above, which
    // Enter then looks up for its value of 35,50.
    EXPECT_EQ(v.edtvale->Text(), "7788");
    v.SendKey(VK_RETURN);
    EXPECT_EQ(v.edtvalor->Text(), "35,50");
    EXPECT_EQ(v.edtforma->Text(), "VALE COMPRAS");
    EXPECT_EQ(v.ActiveControl(), v.btsalva);
    GuardaImagem(v, "frmpgtovale.png");
    v.btsalva->Click();
  });
  Tfrmpgtovale janela(nullptr, dm, p, c);
  EXPECT_EQ(janela.ShowModal(), mrOk);
  // The payment row takes the voucher's value and number and the form named in c, but not the
  // voucher's own date of 2024-04-01.
  EXPECT_EQ(LinhasVenda1(dm), (std::vector<std::string>{"02/05/2024|35,50|F|VALE COMPRAS|5|7788|-|-"}));
  EXPECT_EQ(shell::Trim(c.edtpgto), "0,00");
  EXPECT_TRUE(roteiro.Failures.empty()) << roteiro.Failures.front();
}

// The main window's F6 on an open demo order settles it from the keyboard
// alone: the amount proposed paid by its shortcut letter, the finish by
// Space, no print.
struct PostagemGravada final : PostagemBaixa {
  // Stands in for the real posting: it keeps the three amounts in the order received and copies
  // the payment rows at the moment of the call, so the checks see what the posting was given. dm
  // must be set before the first call, as it is dereferenced here.
  void baixa_os(double d, double p, double j, const RetratoOs&) override {
    chamadas.push_back({d, p, j});
    venda1 = LinhasVenda1(*dm);
  }
  shell::Tdm* dm = nullptr;
  // One entry per call, so that a settlement posted twice shows up in the size.
  std::vector<std::array<double, 3>> chamadas;
  std::vector<std::string> venda1;
};

TEST_F(JanelasFechamentoTeste, F6OnAnOpenDemoOrderSettlesItFromTheKeyboard) {
  // A remote workstation's main window asks the peer file service on the
  // server's machine first, which these tests do not run.
  if (servidor) GTEST_SKIP() << "the whole program over a server needs the peer file service";
  // The fixture gives up the shop before the whole program starts; only the folder's path is still
  // taken from loja after Close.
  Para();
  loja->Close();
  shell::define_senhas(loja->LocalFolder(), false);
  shell::OpcoesPrograma opcoes;
  ScriptedModalRunner roteiro;
  auto programa = std::make_unique<shell::Programa>(opcoes);
  programa->mostra();
  shell::Tdm& dm = programa->modulo();
  PostagemGravada postagem;
  postagem.dm = &dm;
  // Must be in place before F6, so that the settlement ends in the recorder.
  programa->janelas().postagem_os = &postagem;
  // The first open order that is neither concluded nor a budget.
  components::TVORTAQQuery& os = *dm.qros;
  int numero = 0;
  // The step to the next row runs before numero is tested again, so the loop ends one row past the
  // match. The Locate below brings the cursor back to the order that F6 is to settle.
  for (os.First(); !os.Eof() && numero == 0; os.Next())
    if (os.FieldByName("status")->AsString() == "O" &&
        os.FieldByName("status_baixar")->AsInteger() == 0)
      numero = os.FieldByName("numero")->AsInteger();
  ASSERT_NE(numero, 0);
  ASSERT_TRUE(os.Locate("numero", db::Variant(numero), {}));
  // Balance and amount received are read before the settlement, as the expected values for the
  // checks after it.
  const std::string saldo = shell::Trim(shell::formata_valor(os.FieldByName("vl_saldo")->AsFloat()));
  const double recebido = os.FieldByName("vl_recebido")->AsFloat();
  roteiro.Expect([&](TForm& f) {
    auto& j = dynamic_cast<Tfrmfimg&>(f);
    EXPECT_EQ(j.edtpgto->Text(), saldo);
    // The letter pays the whole proposed amount directly: no search window is queued in this
    // script, and the focus goes straight to Ok.
    j.SendText("p");  // PIX
    EXPECT_EQ(j.ActiveControl(), j.btok);
    j.SendKey(VK_SPACE);
  });
  roteiro.Expect([&](TForm& f) {
    auto& a = dynamic_cast<Tfrmalerta&>(f);
    EXPECT_EQ(a.alerta1->Caption(), "Imprimir a OS ?!");
    a.btcancela->Click();
  });
  shell::Tfrmprinc& p = programa->principal();
  p.dbgridos->SetFocus();
  p.SendKey(VK_F6);
  EXPECT_TRUE(roteiro.Failures.empty()) << roteiro.Failures.front();
  EXPECT_EQ(roteiro.Pending(), 0);
  ASSERT_EQ(postagem.chamadas.size(), 1u);
  EXPECT_EQ(postagem.chamadas[0], (std::array<double, 3>{0, 0, 0}));
  ASSERT_FALSE(postagem.venda1.empty());
  // The payment just made is the last row; an earlier advance would stand before it.
  EXPECT_EQ(postagem.venda1.back(), shell::texto_data(shell::hoje()) + "|" + saldo + "|T|PIX|0|-|-|" + saldo);
  // An order with money already received has that row plus the PIX one; otherwise the PIX row is
  // alone.
  EXPECT_EQ(postagem.venda1.size(), recebido > 0 ? 2u : 1u);
  EXPECT_EQ(dm.qros->FieldByName("numero")->AsInteger(), numero);
  programa->principal().Close();
  // The program is destroyed while postagem, which it points to, is still alive.
  programa.reset();
}

// The refusal of a settlement whose order another workstation changed
// while it was open is long: the message window shows all of it.
TEST_F(JanelasFechamentoTeste, TheRefusalOfAnOrderChangedMeanwhileReadsWhole) {
  // The text is taken from the exception itself, so the test measures the real wording with a long
  // list of changes.
  const std::string texto =
      OsAlteradaNoFechamento(1234, "1 material incluído; 1 adiantamento excluído; total de R$ "
                                   "71,00 para R$ 81,00")
          .what();
  ScriptedModalRunner roteiro;
  roteiro.Expect([&](TForm& f) {
    auto& a = dynamic_cast<Tfrmalerta&>(f);
    EXPECT_EQ(a.alerta1->Caption(), texto);
    const QFontMetrics medidas(a.alerta1->Widget()->font());
    // The label's own width with a practically unlimited height gives the height the wrapped text
    // needs.
    const int precisa = medidas
                            .boundingRect(QRect(0, 0, a.alerta1->Width(), 100000),
                                          Qt::TextWordWrap, QString::fromStdString(texto))
                            .height();
    EXPECT_GE(a.alerta1->Height(), precisa);
    // Growing to fit the text must not push the label over the Ok button.
    EXPECT_LE(a.alerta1->Top() + a.alerta1->Height(), a.btok->Top());
    GuardaImagem(f, "fechamento_os_alterada.png");
    a.btcancela->Click();
  });
  exibe_mensagem(texto, 0);
  EXPECT_EQ(roteiro.Pending(), 0);
}

}  // namespace janelas_fechamento_test
}  // namespace
}  // namespace vortaq::orders::testing
