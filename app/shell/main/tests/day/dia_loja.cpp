#include "day/dia_loja.h"

#include <QImage>
#include <QWidget>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "components/engine/engine_unit.h"
#include "components/queries/vortaq_query.h"
#include "db/values/time_stamp.h"
#include "shell/access/frmsenha.h"
#include "shell/main/frmprinc.h"
#include "shell/module/dm.h"
#include "shop/schema/shop_database.h"
#include "shop/schema/shop_schema.h"
#include "ui/dialogs/alerts.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/forms/application.h"
#include "ui/forms/keys.h"
#include "ui/testing/qt_app.h"

namespace vortaq::shell::testing {

namespace {

class AppEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { vortaq::testing::FreeQtApp(); }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

std::string json_texto(const std::string& t) {
  std::string r = "\"";
  for (unsigned char ch : t) {
    if (ch == '"' || ch == '\\') {
      r += '\\';
      r += static_cast<char>(ch);
    } else if (ch < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", ch);
      r += b;
    } else {
      r += static_cast<char>(ch);
    }
  }
  return r + "\"";
}

std::string dois(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// A query of its own on the database the module's query reaches, so that
// reading never disturbs what a window holds open.
std::unique_ptr<components::TVORTAQQuery> consulta(components::TVORTAQQuery& base,
                                                   const std::string& select) {
  auto q = std::make_unique<components::TVORTAQQuery>(nullptr);
  q->SetSessionName(base.SessionName());
  q->SetDatabaseName(base.DatabaseName());
  q->SetSQLText(select);
  q->Open();
  return q;
}

std::string linhas_json(components::TVORTAQQuery& base, const shop::ShopTable& t) {
  auto q = consulta(base, "SELECT * FROM " + t.Name);
  std::string r = "[";
  for (q->First(); !q->Eof(); q->Next()) {
    if (r.size() > 1) r += ",";
    r += "{";
    bool primeiro = true;
    for (const auto& c : t.Columns) {
      using T = shop::ColumnType;
      if (c.Type == T::Memo || c.Type == T::Graphic) continue;
      const db::TField* f = q->FieldByName(c.Name);
      std::string v;
      if (f->IsNull()) {
        v = "null";
      } else {
        switch (c.Type) {
          case T::Integer:
          case T::LargeInt:
          case T::AutoInc: v = std::to_string(f->AsLargeInt()); break;
          case T::Float: {
            char b[40];
            std::snprintf(b, sizeof b, "%.17g", f->AsFloat());
            v = b;
            break;
          }
          case T::Boolean: v = f->AsBoolean() ? "true" : "false"; break;
          case T::Date: {
            int a = 0, m = 0, d = 0;
            db::DecodeDate(f->AsDateTime(), a, m, d);
            v = json_texto(std::to_string(a) + "-" + dois(m) + "-" + dois(d));
            break;
          }
          case T::Time: {
            int h = 0, m = 0, s = 0, ms = 0;
            db::DecodeTime(f->AsDateTime(), h, m, s, ms);
            v = json_texto(dois(h) + ":" + dois(m) + ":" + dois(s));
            break;
          }
          default: v = json_texto(f->AsString()); break;
        }
      }
      r += (primeiro ? "" : ",") + json_texto(c.Name) + ":" + v;
      primeiro = false;
    }
    r += "}";
  }
  q->Close();
  return r + "]";
}

}  // namespace

std::filesystem::path Artefatos() {
  const std::filesystem::path p = SHOP_DAY_ARTEFACTS;
  if (std::getenv(kJornal) != nullptr) return p / "morto";
  return std::getenv(kFilhoXvfb) != nullptr ? p / "xvfb" : p;
}

std::string NomeSessao(const ::testing::TestParamInfo<Sessao>& s) {
  switch (s.param) {
    case Sessao::local: return "Local";
    case Sessao::servidor: return "Servidor";
  }
  return "Outra";
}

void DiaDaLoja::SetUp() {
  vortaq::testing::EnsureQtApp();
  components::InitializeComponentsUnit();
  ASSERT_TRUE(pasta.ok());
  // The run a killing test starts works in the folder it is given, which
  // the killing test made.
  const char* dada = std::getenv(kPastaDada);
  raiz = dada != nullptr ? std::string(dada) : pasta.System("os");
  ASSERT_TRUE(prepara_pasta(raiz)) << "the demo shop is made in a fresh folder";
  define_senhas(raiz, true);
  // The workstation's and the shop's settings, as their setup windows
  // would leave them.
  impressora = raiz + "/balcao.prn";
  {
    shop::ShopDatabase local(raiz);
    local.Run("UPDATE path SET OS_Impressora_modelo=1,OS_Nome_Impressora_80mm='" + impressora + "'");
    shop::ShopDatabase loja(raiz + "/dados");
    loja.Run("UPDATE confignf SET smtp_host='127.0.0.1',smtp_porta='" + std::to_string(smtp.port()) +
             "',smtp_ssl=FALSE,smtp_tls=FALSE");
  }
  if (GetParam() == Sessao::servidor) {
    servidor = std::make_unique<ServidorLoja>();
    ServidorBanco s = servidor->serve(raiz + "/dados");
    // The file service is found by the server's name.
    if (s.host.empty()) s.host = "localhost";
    aponta_servidor(raiz, s);
    arquivos = std::make_unique<FakePeerFileService>();
    // The data folder as the workstation names it, and the folders of
    // its notes and pictures.
    arquivos->PoePasta(raiz + "/dados");
    for (const char* p : {"os", "documentos", "imagens"}) arquivos->PoePasta(raiz + "/dados\\" + p);
    opcoes.portas.arquivos = arquivos->port();
  }
  opcoes.portas.consulta = servico_consulta.port();
  ui::Application().ErrorBox = [this](const std::string& m) { erros.push_back(m); };
  ui::Application().MessageBox = [this](const std::string& m) { erros.push_back(m); };
  antes_ = std::filesystem::current_path();
}

void DiaDaLoja::TearDown() {
  Para();
  roteiro.reset();
  servidor.reset();
  arquivos.reset();
  ui::Application().ErrorBox = nullptr;
  ui::Application().MessageBox = nullptr;
  ui::FileDialogRunner() = nullptr;
  std::filesystem::current_path(antes_);
  components::FinalizeComponentsUnit();
}

void DiaDaLoja::Inicia(const std::string& usuario, const std::string& senha) {
  std::filesystem::current_path(raiz);
  roteiro = std::make_unique<Roteiro>();
  roteiro->Expect([usuario, senha](ui::TForm& f) {
    auto& j = dynamic_cast<Tfrmsenha&>(f);
    Foto(j, "00_senha.png");
    j.edtuser->SetFocus();
    j.SendText(usuario);
    j.SendKey(ui::VK_RETURN);
    j.SendText(senha);
    j.SendKey(ui::VK_RETURN);
  });
  programa = std::make_unique<Programa>(opcoes);
  programa->mostra();
}

void Roteiro::Wait(ui::TForm& form) {
  if (auto* a = dynamic_cast<ui::Tfrmalerta*>(&form)) alertas.push_back(a->alerta1->Caption());
  ui::ScriptedModalRunner::Wait(form);
}

void DiaDaLoja::Sequencia(const std::string& passo) {
  SCOPED_TRACE(passo);
  // The step is over, its windows closed: the journal a killing test reads.
  if (const char* jornal = std::getenv(kJornal)) {
    const int fd = ::open(jornal, O_WRONLY | O_CREAT | O_APPEND, 0644);
    const std::string linha = passo + "\n";
    if (fd >= 0) {
      (void)!::write(fd, linha.data(), linha.size());
      ::fsync(fd);
      ::close(fd);
    }
  }
  std::string vistas;
  for (const std::string& n : roteiro->Shown) vistas += n + " ";
  for (const std::string& a : roteiro->alertas) vistas += "[" + a + "] ";
  roteiro->alertas.clear();
  for (const std::string& f : roteiro->Failures) ADD_FAILURE() << f << " (windows: " << vistas << ")";
  EXPECT_EQ(roteiro->Pending(), 0) << "windows: " << vistas;
  for (const std::string& e : erros) ADD_FAILURE() << "error box: " << e;

  roteiro->Failures.clear();
  roteiro->Shown.clear();
  erros.clear();
}

void DiaDaLoja::Para() {
  if (programa) {
    programa->principal().Close();
    programa.reset();
  }
}

std::string DiaDaLoja::Valor(const std::string& select) {
  auto q = consulta(*programa->modulo().qru, select);
  const std::string v = q->IsEmpty() ? "" : q->Fields()[0]->AsString();
  q->Close();
  return v;
}

std::string DiaDaLoja::Linhas(const std::string& select) {
  auto q = consulta(*programa->modulo().qru, select);
  std::string r;
  for (q->First(); !q->Eof(); q->Next()) {
    for (int i = 0; i < q->Fields().Count(); ++i)
      r += (i == 0 ? "" : "|") + q->Fields()[i]->AsString();
    r += "\n";
  }
  q->Close();
  return r;
}

std::string DiaDaLoja::TabelasJson() {
  Tdm& m = programa->modulo();
  std::string r = "{";
  for (const auto& t : shop::ShopTables()) {
    const bool local = t.Place != shop::TablePlace::Shop;
    if (local && t.Name != "venda1") continue;
    if (r.size() > 1) r += ",";
    r += json_texto(t.Name) + ":" + linhas_json(local ? *m.qrul : *m.qru, t);
  }
  return r + "}";
}

namespace {
std::string Roda(const std::string& script, const std::filesystem::path& arquivo);
}  // namespace

std::string ModeloBaixa(const std::string& antes, const std::string& depois,
                        const std::string& contexto) {
  std::string tamanhos = "{", colunas = "{";
  for (const auto& t : shop::ShopTables()) {
    std::string tt, cc;
    for (const auto& c : t.Columns) {
      using T = shop::ColumnType;
      if (c.Type == T::Memo || c.Type == T::Graphic) continue;
      cc += (cc.empty() ? "" : ",") + json_texto(c.Name);
      if (c.Type == T::Text || c.Type == T::FixedText)
        tt += (tt.empty() ? "" : ",") + json_texto(c.Name) + ":" + std::to_string(c.Size);
    }
    tamanhos += (tamanhos.size() > 1 ? "," : "") + json_texto(t.Name) + ":{" + tt + "}";
    colunas += (colunas.size() > 1 ? "," : "") + json_texto(t.Name) + ":[" + cc + "]";
  }
  tamanhos += "}";
  colunas += "}";
  const std::filesystem::path arquivo =
      Artefatos() / "modelo_baixa.json";
  std::filesystem::create_directories(arquivo.parent_path());
  {
    std::ofstream f(arquivo, std::ios::binary);
    f << "{\"antes\":" << antes << ",\"depois\":" << depois << ",\"tamanhos\":" << tamanhos
      << ",\"colunas\":" << colunas << ",\"contexto\":" << contexto << "}";
  }
  return Roda(std::string(ORDERS_TESTS_DIR) + "/settlement/modelo_baixa.py", arquivo);
}

namespace {

// Runs a Python script over a file; its output, empty when it exits 0.
std::string Roda(const std::string& script, const std::filesystem::path& arquivo) {
  std::string saida;
  FILE* p = popen(("python3 " + script + " " + arquivo.string() + " 2>&1").c_str(), "r");
  if (p == nullptr) return "the model did not start";
  char b[4096];
  while (std::fgets(b, sizeof b, p) != nullptr) saida += b;
  const int estado = pclose(p);
  if (WIFEXITED(estado) && WEXITSTATUS(estado) == 0) return "";
  return saida.empty() ? "the model failed" : saida;
}

}  // namespace

std::string ResiduoEstorno(const std::string& antes, const std::string& depois,
                           const std::string& numero, const std::string& vale) {
  const std::filesystem::path arquivo =
      Artefatos() / "residuo_estorno.json";
  std::filesystem::create_directories(arquivo.parent_path());
  {
    std::ofstream f(arquivo, std::ios::binary);
    f << "{\"antes\":" << antes << ",\"depois\":" << depois << ",\"os\":" << numero
      << ",\"vales\":[" << json_texto(vale) << "]}";
  }
  return Roda(std::string(SHOP_DAY_TESTS_DIR) + "/residuo_estorno.py", arquivo);
}

std::string Json(const std::string& t) { return json_texto(t); }

void DiaDaLoja::Foto(ui::TForm& janela, const std::string& nome) {
  const std::filesystem::path saida = Artefatos();
  std::filesystem::create_directories(saida);
  const QImage imagem = janela.Widget()->grab().toImage();
  EXPECT_TRUE(imagem.save(QString::fromStdString((saida / nome).string()), "PNG")) << nome;
}

}  // namespace vortaq::shell::testing
