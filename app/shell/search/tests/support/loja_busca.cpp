#include "support/loja_busca.h"

#include <unistd.h>
#include <QApplication>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "components/engine/engine_unit.h"
#include "rules/sql/sql_lit.h"
#include "shop/schema/create_shop.h"
#include "shop/schema/shop_database.h"
#include "testing/temp_folder.h"
#include "ui/forms/application.h"
#include "ui/testing/qt_app.h"

namespace vortaq::shell::testing {

namespace {

std::unique_ptr<vortaq::testing::TempFolder> pasta;
std::unique_ptr<LojaGerada> gerada;

class Ambiente : public ::testing::Environment {
 public:
  void SetUp() override { GaranteAplicacao(); }
  void TearDown() override {
    gerada.reset();
    pasta.reset();
    vortaq::testing::FreeQtApp();
  }
};

[[maybe_unused]] ::testing::Environment* const ambiente =
    ::testing::AddGlobalTestEnvironment(new Ambiente);

const char* const kNomes[] = {"MARIA",     "JOSÉ",      "JOÃO",    "ANTÔNIO", "ANA",
                              "FRANCISCO", "CARLOS",    "PAULO",   "PEDRO",   "LUÍS",
                              "LÚCIA",     "MÁRCIO",    "SÉRGIO",  "MARIANA", "MARIO",
                              "MÁRIO",     "CONCEIÇÃO", "JOSÉLIA", "ÍTALO",   "ÉRICA"};
const char* const kSobrenomes[] = {"SILVA",   "SOUZA",     "D'ÁVILA",   "D'ANGELO", "OLIVEIRA",
                                   "ARAÚJO",  "CONCEIÇÃO", "GONÇALVES", "FALCÃO",   "SANT'ANNA",
                                   "PEÇANHA", "MÜLLER",    "SILVEIRA",  "LIMA",     "LIMÃO",
                                   "XAVIER",  "BRAGANÇA",  "SALES",     "SALLES",   "ÁVILA"};
const char* const kCidades[] = {
    "SÃO PAULO", "CAMPINAS", "SANTA BÁRBARA D'OESTE", "JOÃO PESSOA", "GOIÂNIA",
    "BELÉM",     "MACEIÓ",   "SÃO JOSÉ DOS CAMPOS",   "SANTA RITA",  "PAULÍNIA"};
const char* const kBairros[] = {"CENTRO",          "JARDIM AMÉRICA", "VILA SÃO JOSÉ", "BOM RETIRO",
                                "JARDIM PAULISTA", "CAMPO BELO",     "VILA MARIANA"};
const char* const kRuas[] = {"RUA 7 DE SETEMBRO",  "AV. BRASIL",    "RUA DR. JOÃO PESSOA",
                             "TRAVESSA SÃO BENTO", "RUA CONCEIÇÃO", "ESTRADA VELHA"};
const char* const kReferencias[] = {"PRÓXIMO AO POSTO",   "LOJA 50% OFF",       "FUNDOS",
                                    "ESQUINA C/ PADARIA", "EM FRENTE À IGREJA", ""};
const char* const kProfissoes[] = {"mecânico", "médica", "professor", "motorista", ""};
const char* const kPecas[] = {"PARAFUSO", "PORCA", "ARRUELA",   "CORREIA", "FILTRO", "VELA",
                              "PASTILHA", "DISCO", "ROLAMENTO", "JUNTA",   "BOMBA",  "SENSOR"};
const char* const kQualidades[] = {"SEXTAVADO", "SEXT.",   "ALLEN",     "DENTADA",  "ÓLEO",
                                   "IGNIÇÃO",   "FREIO",   "DIANTEIRO", "TRASEIRO", "CABEÇOTE",
                                   "D'ÁGUA",    "ROTAÇÃO", "50%"};
const char* const kMarcas[] = {"BOSCH", "NGK", "FRAS-LE", "SKF", "MAHLE", "GATES", "COFAP"};

template <std::size_t N>
const char* Um(std::mt19937& r, const char* const (&lista)[N]) {
  return lista[std::uniform_int_distribution<std::size_t>(0, N - 1)(r)];
}

std::string L(const std::string& t) {
  return SqlLit::text(t);
}

void Gera(LojaGerada& g, std::string& sql) {
  std::mt19937 r(20240611);
  auto chance = [&r](int em) { return std::uniform_int_distribution<int>(0, em - 1)(r) == 0; };
  for (int i = 1; i <= 5000; ++i) {
    Cliente c;
    c.codigo = i;
    c.nome = std::string(Um(r, kNomes)) + " " + Um(r, kSobrenomes);
    if (chance(3)) c.nome += std::string(" ") + Um(r, kSobrenomes);
    c.fantasia = chance(4) ? std::string("AUTO PEÇAS ") + Um(r, kSobrenomes) : "";
    if (i % 97 == 0) c.fantasia = "50% OFF AUTO";
    if (i % 89 == 0) c.fantasia = "500 PEÇAS";
    c.cidade = Um(r, kCidades);
    c.bairro = Um(r, kBairros);
    c.contato = chance(2) ? Um(r, kNomes) : "";
    c.referencia = Um(r, kReferencias);
    c.endereco = std::string(Um(r, kRuas)) + ", " + std::to_string(i % 700);
    c.fone = "(19) 3" + std::to_string(1000000 + i);
    c.email = chance(2) ? "cliente" + std::to_string(i) + "@example.com" : "";
    c.profissao = Um(r, kProfissoes);
    c.obs = chance(5) ? "PAGA EM DIA; DESCONTO 5%" : (chance(5) ? "Cliente d'ouro" : "");
    c.uf = i % 3 == 0 ? "PB" : "SP";
    c.cliente = chance(2);
    c.fornecedor = chance(4);
    sql +=
        "INSERT INTO cliente (codigo, nome, fantasia, cidade, bairro, contato, referencia, "
        "endereco, fone, email, profissao, obs, uf, cliente, fornecedor) VALUES (" +
        std::to_string(i) + "," + L(c.nome) + "," + L(c.fantasia) + "," + L(c.cidade) + "," +
        L(c.bairro) + "," + L(c.contato) + "," + L(c.referencia) + "," + L(c.endereco) + "," +
        L(c.fone) + "," + L(c.email) + "," + L(c.profissao) + "," + L(c.obs) + "," + L(c.uf) + "," +
        SqlLit::boolean(c.cliente) + "," + SqlLit::boolean(c.fornecedor) + ");\n";
    g.clientes.push_back(c);
  }
  for (int i = 1; i <= 5000; ++i) {
    Produto p;
    p.codigo = i;
    p.descricao = std::string(Um(r, kPecas)) + " " + Um(r, kQualidades);
    if (chance(2)) p.descricao += std::string(" ") + Um(r, kQualidades);
    p.ref = "R" + std::to_string(10000 + (i * 7919) % 90000);
    p.marca = Um(r, kMarcas);
    p.produto = p.descricao + " " + p.marca + " " + p.ref;
    p.similar = i % 50 == 0 || i % 50 == 1 ? "S" + std::to_string(i / 50) : "";
    sql +=
        "INSERT INTO produtos (codigo, ref, descricao, marca, produto, similar, venda, qtde) "
        "VALUES (" +
        std::to_string(i) + "," + L(p.ref) + "," + L(p.descricao) + "," + L(p.marca) + "," +
        L(p.produto) + "," + L(p.similar) + ", 12.5, 3);\n";
    g.produtos.push_back(p);
  }
  for (int i = 1; i <= 400; ++i) {
    Servico s;
    s.codigo = i;
    s.descricao = std::string("TROCA DE ") + Um(r, kPecas) + " " + Um(r, kQualidades);
    s.grupo = Um(r, kMarcas);
    s.subgrupo = Um(r, kBairros);
    sql += "INSERT INTO servicos (codigo, descricao, valor, grupo, subgrupo) VALUES (" +
           std::to_string(i) + "," + L(s.descricao) + ", 80," + L(s.grupo) + "," + L(s.subgrupo) +
           ");\n";
    g.servicos.push_back(s);
  }
  int id = 3500000;
  for (const char* cidade : kCidades) {
    for (const char* uf : {"SP", "PB", "GO"}) {
      Cidade c{std::to_string(++id), cidade, uf};
      sql += "INSERT INTO cidades (id, uf, cidade) VALUES (" + L(c.id) + "," + L(uf) + "," +
             L(cidade) + ");\n";
      g.cidades.push_back(c);
    }
  }
  for (int i = 1; i <= 2000; ++i) {
    Objeto o;
    o.codigo = i;
    o.id[0] = "ABC" + std::to_string(1000 + i);
    o.id[1] = std::string(Um(r, kMarcas)) + " " + Um(r, kQualidades);
    o.id[2] = Um(r, kCidades);
    o.id[3] = chance(2) ? Um(r, kSobrenomes) : "";
    o.id[4] = std::to_string(1990 + i % 35);
    sql += "INSERT INTO objeto (codigo, tipo, id1, id2, id3, id4, id5, cliente) VALUES (" +
           std::to_string(i) + ", 1," + L(o.id[0]) + "," + L(o.id[1]) + "," + L(o.id[2]) + "," +
           L(o.id[3]) + "," + L(o.id[4]) + "," + std::to_string(1 + i % 5000) + ");\n";
    g.objetos.push_back(o);
  }
  for (int i = 1; i <= 3000; ++i) {
    Contato c;
    c.codigo = 1 + i % 150;
    c.nome = std::string(Um(r, kNomes)) + " " + Um(r, kSobrenomes);
    c.descricao = chance(2) ? std::string("SETOR ") + Um(r, kBairros) : "";
    sql += "INSERT INTO cliente1 (codigo, nome, descricao, telefone, email) VALUES (" +
           std::to_string(c.codigo) + "," + L(c.nome) + "," + L(c.descricao) +
           ", '1933334444', '');\n";
    g.contatos.push_back(c);
  }
  for (int i = 1; i <= 150; ++i) {
    Funcionario f{i, std::string(Um(r, kNomes)) + " " + Um(r, kSobrenomes)};
    if (i == 150) f.nome = "JO_SÉ 100%";
    sql += "INSERT INTO funcion (codigo, nome) VALUES (" + std::to_string(i) + "," + L(f.nome) +
           ");\n";
    g.funcionarios.push_back(f);
  }
  sql +=
      "INSERT INTO os (numero, data, codigo, id1, obs) VALUES (1, '2024-05-06', 1, 'ABC1001', "
      "'REVISÃO');\n";
}

bool Espaco(unsigned char c) {
  if (c >= 1 && c <= 32) return true;
  switch (c) {
    case '*':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '\\':
    case '`':
    case '\'':
      return true;
    default:
      return false;
  }
}

bool Inclui(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c >= 128;
}

std::string Maiusculas(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

void GaranteAplicacao() {
  vortaq::testing::EnsureQtApp();
}

// The generated shop is kept in the build's folder, keyed by its SQL and
// by this program's build, so each test process (ctest runs one per
// test) copies it instead of writing 16,000 rows again.
std::filesystem::path Guardada(const std::string& sql) {
  const auto programa = std::filesystem::last_write_time("/proc/self/exe");
  const std::size_t chave =
      std::hash<std::string>{}(sql) ^
      (std::hash<long long>{}(static_cast<long long>(programa.time_since_epoch().count())) << 1);
  return std::filesystem::path(SHELL_SEARCH_CACHE) / ("loja_" + std::to_string(chave));
}

const LojaGerada& Gerada() {
  if (gerada) return *gerada;
  components::InitializeComponentsUnit();
  pasta = std::make_unique<vortaq::testing::TempFolder>();
  gerada = std::make_unique<LojaGerada>();
  std::string sql;
  Gera(*gerada, sql);
  const std::filesystem::path guardada = Guardada(sql);
  std::error_code erro;
  if (std::filesystem::exists(guardada / "pronta")) {
    std::filesystem::copy(guardada, PastaDados(), std::filesystem::copy_options::recursive);
    std::filesystem::remove(PastaDados() + "/pronta");
  } else {
    std::filesystem::create_directories(PastaDados());
    shop::CreateShopDatabase(PastaDados());
    {
      shop::ShopDatabase loja(PastaDados());
      loja.RunInTransaction(sql);
    }
    // Another process may be keeping the same shop: each writes its own
    // copy and the first rename wins.
    const std::filesystem::path nova =
        guardada.string() + "." + std::to_string(static_cast<long>(getpid()));
    std::filesystem::create_directories(guardada.parent_path(), erro);
    std::filesystem::copy(PastaDados(), nova, std::filesystem::copy_options::recursive, erro);
    vortaq::testing::WriteSystemFile((nova / "pronta").string(), "");
    std::filesystem::rename(nova, guardada, erro);
    if (erro) std::filesystem::remove_all(nova, erro);
    // The shops of earlier builds are of no more use.
    for (const auto& velha : std::filesystem::directory_iterator(guardada.parent_path(), erro)) {
      const std::string nome = velha.path().filename().string();
      if (velha.path() != guardada && nome.find('.') == std::string::npos) {
        std::filesystem::remove_all(velha.path(), erro);
      }
    }
  }
  shop::CreateLocalTables(PastaTrabalho(), PastaDados());
  components::FinalizeComponentsUnit();
  return *gerada;
}

std::string PastaTrabalho() {
  return pasta->System();
}
std::string PastaDados() {
  return pasta->System("dados");
}

std::string sem_acentos(const std::string& texto) {
  // ASCII decomposes to itself and holds no marks: the brute-force filters
  // call this for every word of every row, so it skips Qt's normalization.
  if (std::all_of(texto.begin(), texto.end(), [](char c) { return static_cast<unsigned char>(c) < 128; }))
    return texto;
  const QString decomposto = QString::fromStdString(texto).normalized(QString::NormalizationForm_D);
  QString letras;
  for (const QChar c : decomposto)
    if (!c.isMark()) letras += c;
  return letras.toStdString();
}

std::vector<std::string> palavras(const std::string& texto_dado, bool partial) {
  // The typographic apostrophes end a word as "'" does.
  std::string texto = texto_dado;
  for (const char* apostrofo : {"\u2018", "\u2019"})
    for (std::size_t i; (i = texto.find(apostrofo)) != std::string::npos;) texto.replace(i, 3, "'");
  std::vector<std::string> lista;
  std::string palavra;
  for (unsigned char c : texto) {
    if (Espaco(c) && !(partial && c == '*')) {
      if (!palavra.empty()) lista.push_back(palavra);
      palavra.clear();
    } else if (Inclui(c) || (partial && c == '*')) {
      palavra += static_cast<char>(c);
    }
  }
  if (!palavra.empty()) lista.push_back(palavra);
  for (auto& p : lista) p = Maiusculas(sem_acentos(p));
  return lista;
}

bool casa_palavras(const std::string& busca, const std::string& valor) {
  const auto buscadas = palavras(busca, true);
  const auto existentes = palavras(valor);
  for (const std::string& b : buscadas) {
    bool achou = false;
    for (const std::string& e : existentes) {
      achou = b.back() == '*'
                  ? e.compare(0, b.size() - 1, b, 0, b.size() - 1) == 0 && e.size() >= b.size() - 1
                  : e == b;
      if (achou) break;
    }
    if (!achou) return false;
  }
  return true;
}

bool casa_like(const std::string& valor_dado, const std::string& padrao_dado, bool escape) {
  const std::string valor = sem_acentos(valor_dado);
  const std::string padrao = sem_acentos(padrao_dado);
  // Dynamic programming over bytes; "_" takes one whole UTF-8 character.
  auto passo = [&](std::size_t i) {
    std::size_t n = 1;
    while (i + n < valor.size() && (static_cast<unsigned char>(valor[i + n]) & 0xC0) == 0x80) ++n;
    return n;
  };
  std::function<bool(std::size_t, std::size_t)> casa = [&](std::size_t v, std::size_t p) -> bool {
    if (p == padrao.size()) return v == valor.size();
    char c = padrao[p];
    if (escape && c == '\\' && p + 1 < padrao.size()) {
      return v < valor.size() && valor[v] == padrao[p + 1] && casa(v + 1, p + 2);
    }
    if (c == '%') {
      for (std::size_t i = v; i <= valor.size(); ++i) {
        if (casa(i, p + 1)) return true;
      }
      return false;
    }
    if (c == '_') return v < valor.size() && casa(v + passo(v), p + 1);
    return v < valor.size() && valor[v] == c && casa(v + 1, p + 1);
  };
  return casa(0, 0);
}

void LojaBusca::SetUp() {
  GaranteAplicacao();
  Gerada();
  components::InitializeComponentsUnit();
  unidade_iniciada_ = true;
  antes_ = std::filesystem::current_path().string();
  std::filesystem::current_path(PastaTrabalho());
  ui::TApplication& a = ui::Application();
  a.ErrorBox = [this](const std::string& m) { erros.push_back(m); };
  a.MessageBox = [this](const std::string& m) { mensagens.push_back(m); };
  janelas = std::make_unique<ui::ScriptedModalRunner>();
  modulo = std::make_unique<Tdm>(nullptr, [](std::exception_ptr e) { std::rethrow_exception(e); });
}

// Undoes only what SetUp got to: a SetUp that raised leaves some undone.
void LojaBusca::TearDown() {
  modulo.reset();
  if (janelas) {
    EXPECT_TRUE(janelas->Failures.empty()) << janelas->Failures.front();
    EXPECT_EQ(janelas->Pending(), 0);
    janelas.reset();
  }
  ui::TApplication& a = ui::Application();
  a.ErrorBox = nullptr;
  a.MessageBox = nullptr;
  EXPECT_TRUE(erros.empty()) << erros.front();
  if (!antes_.empty()) std::filesystem::current_path(antes_);
  if (unidade_iniciada_) components::FinalizeComponentsUnit();
  unidade_iniciada_ = false;
}

std::set<std::string> LojaBusca::Linhas(db::TDataSet& dados, const char* campo) {
  std::set<std::string> linhas;
  const db::TBookmark marca = dados.GetBookmark();
  dados.DisableControls();
  for (dados.First(); !dados.Eof(); dados.Next()) {
    linhas.insert(dados.FieldByName(campo)->AsString());
  }
  dados.GotoBookmark(marca);
  dados.EnableControls();
  return linhas;
}

}  // namespace vortaq::shell::testing
