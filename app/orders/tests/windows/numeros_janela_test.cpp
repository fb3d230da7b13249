// Money and numbers as the clerk reads them while the labour line window is
// open over the order window: every text of both windows (captions, labels,
// edits, tabs, buttons, lists, every cell of every grid) is walked, and a
// number written with a point for decimals ("300.00", "2.5") is a fault.
// The walk runs for a new line and an existing one, opened by key and by
// button, with the window left by Esc and by saving a typed value; and once
// more in child processes under every locale environment a workstation may
// have (none, C, C.UTF-8, en_US.UTF-8, pt_BR.UTF-8, and numbers of one
// locale under the language of another), offscreen and on a real X
// server. A picture of the order window with the labour window over it is
// kept as an artefact.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextEdit>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>

#include "orders/windows/frmitemmo.h"
#include "orders/windows/frmos.h"
#include "orders/windows/portas_programa.h"
#include "support/oficina_os.h"
#include "testing/child_process.h"
#include "testing/xvfb_child.h"
#include "ui/data/db_grid.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::orders::testing {
namespace {
namespace numeros_janela_test {

using namespace vortaq::ui;

// Set in the children that run the walk under another environment; their
// pictures are named after kRotulo.
constexpr const char* kFilho = "NUMEROS_JANELA_FILHO";
constexpr const char* kRotulo = "NUMEROS_JANELA_ROTULO";

// A text shown and where: "frmos/edtvalor0: 300,00".
struct Texto {
  std::string onde;
  std::string texto;
};

// The numbers of a text that are not in the shop's format: a point between
// numerals is only the thousands separator of a grouped number ("1.234",
// "1.234,56"); anything else ("300.00", "2.5", "1.2.3") reads as a point
// for decimals.
std::vector<std::string> NumerosComPonto(const std::string& texto) {
  static const std::regex numero(R"(\d[\d.,]*\d)");
  static const std::regex agrupado(R"(\d{1,3}(\.\d{3})+(,\d+)?)");
  std::vector<std::string> errados;
  for (auto i = std::sregex_iterator(texto.begin(), texto.end(), numero);
       i != std::sregex_iterator(); ++i) {
    const std::string n = i->str();
    if (n.find('.') != std::string::npos && !std::regex_match(n, agrupado)) errados.push_back(n);
  }
  return errados;
}

TEST(NumerosDoTexto, APointForDecimalsIsToldFromThousands) {
  const struct {
    const char* texto;
    std::vector<std::string> errados;
  } casos[] = {
      {"300,00", {}},
      {"  1.234,56", {}},
      {"1.234.567,8", {}},
      {"02/05/2024 14:03:09", {}},
      {"R$ 300.00", {"300.00"}},
      {"2.5", {"2.5"}},
      {"387.82 e 87.82", {"387.82", "87.82"}},
      {"1234.50", {"1234.50"}},
      {"1.2.3", {"1.2.3"}},
      {"OLEO 5W30, 1.000,00", {}},
  };
  for (const auto& c : casos) EXPECT_EQ(NumerosComPonto(c.texto), c.errados) << c.texto;
}

// The name of the window's control a widget belongs to.
std::string NomeDoControle(TForm& f, QWidget* w) {
  std::map<QWidget*, std::string> nomes;
  for (int c = 0; c < f.ComponentCount(); ++c)
    if (auto* k = dynamic_cast<TControl*>(f.Components(c)); k != nullptr && k->Widget() != nullptr)
      nomes[k->Widget()] = k->Name();
  for (QWidget* p = w; p != nullptr && p != f.Widget(); p = p->parentWidget())
    if (auto n = nomes.find(p); n != nomes.end()) return n->second;
  return w->metaObject()->className();
}

// Every text of the window that its user can read: the window's caption,
// the visible widgets' texts and every cell of its grids.
std::vector<Texto> Textos(TForm& f) {
  std::vector<Texto> t;
  const std::string janela = f.Name();
  t.push_back({janela, f.Caption()});
  QWidget* raiz = f.Widget();
  for (QWidget* w : raiz->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(raiz)) continue;
    const std::string onde = janela + "/" + NomeDoControle(f, w);
    auto poe = [&](const QString& s) {
      if (!s.isEmpty()) t.push_back({onde, s.toStdString()});
    };
    if (auto* l = qobject_cast<QLabel*>(w)) poe(l->text());
    if (auto* e = qobject_cast<QLineEdit*>(w)) poe(e->displayText());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) poe(b->text());
    if (auto* n = qobject_cast<QAbstractSpinBox*>(w)) poe(n->text());
    if (auto* c = qobject_cast<QComboBox*>(w)) {
      for (int i = 0; i < c->count(); ++i) poe(c->itemText(i));
    }
    if (auto* b = qobject_cast<QTabBar*>(w)) {
      for (int i = 0; i < b->count(); ++i) poe(b->tabText(i));
    }
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) poe(m->toPlainText());
    if (auto* m = qobject_cast<QTextEdit*>(w)) poe(m->toPlainText());
    poe(w->toolTip());
    poe(w->statusTip());
  }
  for (int c = 0; c < f.ComponentCount(); ++c) {
    auto* g = dynamic_cast<TDBGrid*>(f.Components(c));
    if (g == nullptr) continue;
    for (int r = 0; r < g->RowCount(); ++r)
      for (int k = 0; k < g->ColumnCount(); ++k)
        t.push_back({janela + "/" + g->Name() + "[" + std::to_string(r) + "," +
                         g->Columns(k).FieldName + "]",
                     g->CellText(r, k)});
  }
  return t;
}

// The object's identifiers are free text as the clerk typed them (a car
// model "GOL 1.0"), not numbers the windows format.
bool TextoDigitado(const std::string& onde) {
  return onde.find("/edtid") != std::string::npos || onde.find("/edtfaixaid") != std::string::npos;
}

// The texts of the windows with a number not in the shop's format, one
// line each.
std::vector<std::string> Errados(const std::vector<TForm*>& janelas) {
  std::vector<std::string> errados;
  for (TForm* j : janelas)
    for (const Texto& t : Textos(*j))
      if (!TextoDigitado(t.onde) && !NumerosComPonto(t.texto).empty()) errados.push_back(t.onde + ": " + t.texto);
  return errados;
}

// The text the walk found at onde; "(not walked)" when it found none.
std::string Visto(TForm& f, const std::string& onde) {
  for (const Texto& t : Textos(f))
    if (t.onde == onde) return t.texto;
  return "(not walked)";
}

// The order window with the labour window over it, as a screen larger than
// the order window shows them: both centred on it.
void GuardaSobreposta(TForm& os, TForm& linha, const std::string& nome) {
  const std::filesystem::path pasta = ORDERS_ARTEFACTS;
  std::filesystem::create_directories(pasta);
  QImage imagem = os.Widget()->grab().toImage();
  {
    QPainter p(&imagem);
    const QSize a = os.Widget()->size(), b = linha.Widget()->size();
    const QPoint onde((a.width() - b.width()) / 2, (a.height() - b.height()) / 2);
    p.drawImage(onde, linha.Widget()->grab().toImage());
    p.setPen(Qt::black);
    p.drawRect(QRect(onde, b).adjusted(-1, -1, 0, 0));
  }
  EXPECT_TRUE(imagem.save(QString::fromStdString((pasta / nome).string()), "PNG"));
}

// How the labour window is opened and left.
enum class ComoAbre { kTeclaIns, kBotaoNovo, kTeclaEnter, kBotaoAltera };
enum class ComoSai { kEsc, kCancela, kSalvaValor };

class NumerosJanelaTeste : public OrdemTeste {
 protected:
  void SetUp() override {
    OrdemTeste::SetUp();
    principal.quementrou = "3";
    // Order 1: material of 87,82 and labour of 300,00, one line of 2,5
    // hours.
    Sql("insert into produtos (codigo,ref,descricao,un,venda,custo,qtde,minimo,medio) values "
        "(9001,'PL-1','PASTILHA DIANTEIRA','JG',43.91,20,50,2,10)");
    Sql("delete from os1 where numero=1");
    Sql("delete from os2 where numero=1");
    Sql("delete from os5 where numero=1");
    Sql("insert into os1 (numero,codigo,qtde,valor,total,funcion) values (1,9001,2,43.91,87.82,3)");
    Sql("insert into os2 (numero,codigomo,descricao,un,qtde,valor,total,codigo,tempo) values "
        "(1,1,'REVISAO GERAL','UN',1,300,300,3,2.5)");
    Sql("update os set status_baixar=0, mo=300, pc=87.82, despesas=0, total=387.82 "
        "where numero=1");
  }

  // The order window over order 1 on its labour list; the labour window
  // opened as abre says, walked while it is open and left as sai says;
  // the order window walked again once it is closed.
  void Percorre(ComoAbre abre, ComoSai sai, const std::string& imagem = "") {
    shell::Tdm& dm = Modulo(1);
    PortasOs p = portas.portas();
    JanelasLinhaForm linhas(dm, p, principal);
    p.linhas = &linhas;
    ScriptedModalRunner janelas;
    Tfrmos* os = nullptr;
    const bool novo = abre == ComoAbre::kTeclaIns || abre == ComoAbre::kBotaoNovo;
    janelas.Expect([&](TForm& f) {
      auto& j = dynamic_cast<Tfrmos&>(f);
      os = &j;
      Aba(j.pgcos, 1);
      ASSERT_EQ(j.pgcexecucao->ActivePage(), j.tabservicos);
      ASSERT_EQ(j.ActiveControl(), j.gridmo);
      ASSERT_EQ(j.gridmo->RowCount(), 1);
      EXPECT_EQ(ValoresDe(j), (std::vector<std::string>{"300,00", "87,82", "0,00", "387,82"}));
      // The walk reaches the grids' cells and the read-only edits.
      EXPECT_EQ(Visto(j, "frmos/gridmo[0,tempo]"), "2,5");
      EXPECT_EQ(Visto(j, "frmos/edtvalor3"), "387,82");
      EXPECT_EQ(Errados({&j}), std::vector<std::string>{}) << "before the labour window";
      switch (abre) {
        case ComoAbre::kTeclaIns:
          j.SendKey(VK_INSERT);
          break;
        case ComoAbre::kTeclaEnter:
          j.SendKey(VK_RETURN);
          break;
        case ComoAbre::kBotaoNovo:
          j.btnovomo->Click();
          break;
        case ComoAbre::kBotaoAltera:
          j.btalteramo->Click();
          break;
      }
      const int linhas_depois = sai == ComoSai::kSalvaValor && novo ? 2 : 1;
      ASSERT_EQ(j.gridmo->RowCount(), linhas_depois);
      const std::vector<std::string> depois =
          sai != ComoSai::kSalvaValor ? std::vector<std::string>{"300,00", "87,82", "0,00", "387,82"}
          : novo                  ? std::vector<std::string>{"312,50", "87,82", "0,00", "400,32"}
                                  : std::vector<std::string>{"12,50", "87,82", "0,00", "100,32"};
      EXPECT_EQ(ValoresDe(j), depois);
      EXPECT_EQ(Errados({&j}), std::vector<std::string>{}) << "after the labour window";
      j.btvolta->Click();
    });
    janelas.Expect([&](TForm& f) {
      auto& l = dynamic_cast<Tfrmitemmo&>(f);
      ASSERT_NE(os, nullptr);
      EXPECT_TRUE(os->Widget()->isVisible());
      if (!novo) {
        EXPECT_EQ(l.edtvalor->Text(), "300,00");
        EXPECT_EQ(l.edttempo->Text(), "2,50");
        EXPECT_EQ(l.edthora->Text(), "02:30");
        EXPECT_EQ(Visto(l, "frmitemmo/edttempo"), "2,50");
      }
      EXPECT_EQ(Errados({os, &l}), std::vector<std::string>{}) << "the labour window opened";
      if (!imagem.empty()) GuardaSobreposta(*os, l, imagem);
      if (sai == ComoSai::kSalvaValor) {
        // A line of 12,50 for 1:15, typed with the point as a clerk may.
        l.edtcodigo->SetFocus();
        if (novo) {
          l.SendText("3");
          l.SendKey(VK_RETURN);
          l.SendText("1");
          l.SendKey(VK_RETURN);
        }
        l.edtvalor->SetFocus();
        l.SendText("12.5");
        l.SendKey(VK_RETURN);
        l.edthora->SetFocus();
        l.SendText("0115");
        l.SendKey(VK_F2);
        EXPECT_EQ(l.edtvalor->Text(), "12,50");
        EXPECT_EQ(l.edttotal->Text(), "12,50");
        EXPECT_EQ(l.edttempo->Text(), "1,25");
        EXPECT_EQ(Errados({os, &l}), std::vector<std::string>{}) << "the value typed";
        l.btsalva->Click();
      } else if (sai == ComoSai::kEsc) {
        l.edtvalor->SetFocus();
        l.SendText("99.9");
        EXPECT_EQ(Errados({os, &l}), std::vector<std::string>{}) << "the value typed";
        l.SendKey(VK_ESCAPE);
      } else {
        l.btcancela->Click();
      }
    });
    {
      Tfrmos janela(nullptr, dm, p, principal);
      janela.controle().novo = false;
      janela.ShowModal();
    }
    EXPECT_TRUE(janelas.Failures.empty()) << janelas.Failures.front();
    EXPECT_EQ(janelas.Pending(), 0);
  }

  static std::vector<std::string> ValoresDe(Tfrmos& j) {
    std::vector<std::string> v;
    for (TEdit* e : j.edtvalores) v.push_back(e->Text());
    return v;
  }
};

struct Caso {
  const char* nome;
  ComoAbre abre;
  ComoSai sai;
  const char* imagem;  // the picture kept, when any
};

class NumerosCasos : public NumerosJanelaTeste, public ::testing::WithParamInterface<Caso> {};

TEST_P(NumerosCasos, EveryNumberOfBothWindowsIsInTheShopsFormat) {
  const Caso& c = GetParam();
  std::string imagem = c.imagem;
  const char* rotulo = std::getenv(kRotulo);
  if (!imagem.empty() && rotulo != nullptr) imagem = std::string(rotulo) + "_" + imagem;
  Percorre(c.abre, c.sai, imagem);
}

INSTANTIATE_TEST_SUITE_P(
    LinhaDeServico, NumerosCasos,
    ::testing::Values(
        Caso{"NovaPorInsSaiPorEsc", ComoAbre::kTeclaIns, ComoSai::kEsc, "frmos_com_frmitemmo_novo.png"},
        Caso{"AlteradaPorEnterSaiPorEsc", ComoAbre::kTeclaEnter, ComoSai::kEsc,
             "frmos_com_frmitemmo.png"},
        Caso{"NovaPorBotaoCancelada", ComoAbre::kBotaoNovo, ComoSai::kCancela, ""},
        Caso{"AlteradaPorBotaoCancelada", ComoAbre::kBotaoAltera, ComoSai::kCancela, ""},
        Caso{"NovaSalva", ComoAbre::kTeclaIns, ComoSai::kSalvaValor, ""},
        Caso{"AlteradaSalva", ComoAbre::kTeclaEnter, ComoSai::kSalvaValor, ""}),
    [](const ::testing::TestParamInfo<Caso>& i) { return std::string(i.param.nome); });

// The locale environments a workstation may start the program with. Qt
// sets the C library's locale from them when the application starts.
const std::vector<std::vector<std::string>>& Ambientes() {
  static const std::vector<std::vector<std::string>> a = {
      {"LANG=", "LC_ALL=", "LC_NUMERIC=", "LANGUAGE="},
      {"LANG=C", "LC_ALL=C"},
      {"LANG=C.UTF-8", "LC_ALL="},
      {"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"},
      {"LANG=pt_BR.UTF-8", "LC_ALL=pt_BR.UTF-8"},
      {"LANG=pt_BR.UTF-8", "LC_ALL=", "LC_NUMERIC=C.UTF-8"},
      {"LANG=C.UTF-8", "LC_ALL=", "LC_NUMERIC=pt_BR.UTF-8"},
  };
  return a;
}

std::string Junta(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : " ") + x;
  return s;
}

TEST(NumerosJanelaAmbientes, EveryLocaleEnvironmentShowsTheShopsFormat) {
  if (std::getenv(kFilho) != nullptr) GTEST_SKIP() << "the child runs the walk itself";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (std::size_t i = 0; i < Ambientes().size(); ++i) {
    const auto& a = Ambientes()[i];
    SCOPED_TRACE(Junta(a));
    std::vector<std::string> extra = a;
    extra.push_back(std::string(kFilho) + "=1");
    extra.push_back(std::string(kRotulo) + "=ambiente" + std::to_string(i));
    extra.push_back("QT_QPA_PLATFORM=offscreen");
    const pid_t filho = vortaq::testing::StartChild([&] {
      std::vector<std::string> env = vortaq::testing::ChildEnvironment(extra);
      std::vector<char*> envp;
      for (std::string& s : env) envp.push_back(s.data());
      envp.push_back(nullptr);
      // What the locale can change: the values typed and saved, read back
      // in both windows, and one picture. How a window is opened or left
      // is the same under every locale; the parent's run walks all cases.
      const std::string filtro =
          "--gtest_filter=LinhaDeServico/NumerosCasos.*Salva:LinhaDeServico/NumerosCasos.*/AlteradaPorEnterSaiPorEsc";
      char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filtro.c_str()),
                      const_cast<char*>("--gtest_brief=1"), nullptr};
      execve(self.c_str(), argv, envp.data());
      return 99;
    });
    EXPECT_EQ(vortaq::testing::FinishChild(filho), 0);
  }
}

// On a real X server, under the environment of a workstation without a
// locale of its own (as Xvfb runs are) and under the Brazilian one.
TEST(NumerosJanelaAmbientes, ARealXServerShowsTheShopsFormat) {
  if (std::getenv(kFilho) != nullptr) GTEST_SKIP() << "the child runs the walk itself";
  for (const char* lang : {"", "pt_BR.UTF-8"}) {
    SCOPED_TRACE(std::string("LANG=") + lang);
    // RunChildUnderXvfb passes this process's environment on.
    const char* lang_antes = std::getenv("LANG");
    const char* all_antes = std::getenv("LC_ALL");
    const std::optional<std::string> antes =
        lang_antes != nullptr ? std::optional<std::string>(lang_antes) : std::nullopt;
    const std::optional<std::string> antes_all =
        all_antes != nullptr ? std::optional<std::string>(all_antes) : std::nullopt;
    setenv("LANG", lang, 1);
    setenv("LC_ALL", lang, 1);
    setenv(kRotulo, *lang == 0 ? "xvfb" : "xvfb_pt_BR", 1);
    const vortaq::testing::TXvfbRun run = vortaq::testing::RunChildUnderXvfb(
        "LinhaDeServico/NumerosCasos.*", kFilho, 137, "1366x768x24");
    auto volta = [](const char* nome, const std::optional<std::string>& v) {
      if (v) {
        setenv(nome, v->c_str(), 1);
      } else {
        unsetenv(nome);
      }
    };
    volta("LANG", antes);
    volta("LC_ALL", antes_all);
    unsetenv(kRotulo);
    if (run.Server.empty()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(run.Up) << "Xvfb did not start on " << run.Display;
    EXPECT_EQ(run.ExitCode, 0);
  }
}

}  // namespace numeros_janela_test
}  // namespace
}  // namespace vortaq::orders::testing
