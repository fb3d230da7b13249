// Every search filter over the generated shop: the rows the engine keeps
// are the rows a brute-force evaluation of the typed text finds (each
// typed word the start of a word of one column; the cities' whole words;
// the LIKE patterns), accents, apostrophes and percent signs included,
// under the shop's locale: accents ignored, an apostrophe ending a word.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/search/frmfiltro.h"
#include "shell/search/padrao_busca.h"
#include "support/loja_busca.h"

namespace vortaq::shell {
namespace {
namespace filtros_loja_test {

using testing::casa_like;
using testing::Gerada;
using testing::LojaBusca;
using testing::palavras;
using testing::sem_acentos;

// The words of a value, cut once: every typed text is checked against
// the same thousands of generated values.
const std::vector<std::string>& PalavrasDe(const std::string& valor) {
  // The cache lives for the whole run. References into an unordered_map survive later insertions,
  // so PrefixosEm can hold one result while asking for the next.
  static std::unordered_map<std::string, std::vector<std::string>> cortadas;
  auto it = cortadas.find(valor);
  if (it == cortadas.end()) it = cortadas.emplace(valor, palavras(valor)).first;
  return it->second;
}

// Every word of the typed text starts a word of the value.
bool PrefixosEm(const std::string& texto, const std::string& valor) {
  // Word order does not matter, and two typed words may be satisfied by the same word of the
  // value. A text without words matches every value.
  const auto& buscadas = PalavrasDe(texto);
  const auto& existentes = PalavrasDe(valor);
  for (const std::string& b : buscadas) {
    bool achou = false;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    for (const std::string& e : existentes) achou = achou || e.rfind(b, 0) == 0;
    if (!achou) return false;
  }
  return true;
}

// Gives the tests both sides of each comparison: Filtra asks the engine for the rows a filter
// keeps, Esperadas works out the same keys from the generated records. Both return sets of
// strings, so row order and repeated keys play no part.
class FiltrosLoja : public LojaBusca {
 protected:
  std::set<std::string> Filtra(components::TVORTAQTable* t, const std::string& filtro,
                               const char* campo = "codigo") {
    // The filter is set while the table is closed and takes effect on opening. The table is left
    // closed and unfiltered for the next text.
    t->Close();
    t->SetFilter(filtro);
    t->SetFiltered(true);
    t->Open();
    auto linhas = Linhas(*t, campo);
    t->Close();
    t->SetFiltered(false);
    return linhas;
  }

  // The numeric codigo is turned into decimal text to compare with the field values Filtra
  // collects. Records keyed in another way, such as cities and contacts, build their sets in their
  // own tests.
  template <class Linha>
  static std::set<std::string> Esperadas(const std::vector<Linha>& linhas,
                                         const std::function<bool(const Linha&)>& casa) {
    std::set<std::string> codigos;
    for (const Linha& l : linhas) {
      if (casa(l)) codigos.insert(std::to_string(l.codigo));
    }
    return codigos;
  }
};

// One list is run against several tables, so a text meant for products is also tried on customers,
// where finding nothing is a valid result. The lower-case "jose" brings letter case into the
// comparison.
const char* const kTextos[] = {
    "MARIA", "MARIA SIL", "JOÃO PES", "D'ÁV", "SÃO", "CENTRO", "50%", "LOJA 50", "AV BRA", "MÁRIO",
    "CONCEI", "SANT'A", "ÁVILA", "VILA SÃO JOSÉ", "PARAFUSO SEXT", "ÓLEO", "TROCA DE FREIO",
    "BOSCH", "ABC11", "NGK IGNI", "ZZZ",
    // The same words typed without their accents find the same rows.
    "JOAO PES", "AVILA", "OLEO", "SAO", "CONCEICAO", "jose", "MARIO", "AGUA"};

// All typed words must be found in the same column: a customer with MARIA in nome and SIL only in
// bairro is not expected for "MARIA SIL".
TEST_F(FiltrosLoja, CustomersMatchEveryWordInOneOfSevenColumns) {
  int vazias = 0;
  for (const char* texto : kTextos) {
    SCOPED_TRACE(texto);
    const auto obtidas = Filtra(modulo->tblcli, filtro_busca_clientes(padrao_busca(texto)));
    const auto esperadas = Esperadas<testing::Cliente>(Gerada().clientes, [&](const auto& c) {
      for (const std::string* v :
           {&c.nome, &c.fantasia, &c.cidade, &c.bairro, &c.contato, &c.referencia, &c.endereco}) {
        if (PrefixosEm(texto, *v)) return true;
      }
      return false;
    });
    EXPECT_EQ(obtidas, esperadas);
    // Counts the texts that find nobody, since two empty sets compare equal and prove little. With
    // 29 texts the limit is 29 / 2 = 14, so at most 13 may be empty.
    vazias += esperadas.empty();
  }
  // The table of texts finds rows for most of them.
  EXPECT_LT(vazias, static_cast<int>(std::size(kTextos) / 2));
}

// The pattern is built once per text and shared by the three filters, which differ in their
// columns: one for products, three for services, five for objects. As above, the words of a text
// must meet in a single column.
TEST_F(FiltrosLoja, ProductsServicesAndObjectsMatchTheirFullTextColumns) {
  for (const char* texto : kTextos) {
    SCOPED_TRACE(texto);
    const std::string padrao = padrao_busca(texto);
    EXPECT_EQ(Filtra(modulo->tblprod, filtro_busca_produtos(padrao)),
              Esperadas<testing::Produto>(
                  Gerada().produtos, [&](const auto& p) { return PrefixosEm(texto, p.produto); }));
    EXPECT_EQ(Filtra(modulo->tblservicos, filtro_busca_servicos(padrao)),
              Esperadas<testing::Servico>(Gerada().servicos, [&](const auto& s) {
                return PrefixosEm(texto, s.descricao) || PrefixosEm(texto, s.grupo) ||
                       PrefixosEm(texto, s.subgrupo);
              }));
    EXPECT_EQ(Filtra(modulo->tblobjetos, filtro_busca_objetos(padrao)),
              Esperadas<testing::Objeto>(Gerada().objetos, [&](const auto& o) {
                for (const std::string& id : o.id) {
                  if (PrefixosEm(texto, id)) return true;
                }
                return false;
              }));
  }
}

// The last text checks that quotes typed by the user stay data. They end words, so padrao_busca
// gives "OR* A* =* A*", and the customer condition still holds for every row.
TEST_F(FiltrosLoja, ContactsOfOneCustomerOnlyWhateverIsTyped) {
  for (int cliente : {7, 33}) {
    const std::string filtro = "codigo=" + std::to_string(cliente);
    for (const char* texto : {"MARIA", "SETOR", "SETOR CENTRO", "D'AN", "ZZZ", "' OR 'A'='A"}) {
      SCOPED_TRACE(std::string(texto) + " " + filtro);
      // Contacts are compared by nome because codigo is the customer's and is the same in all the
      // rows kept. Namesakes of one customer are reduced to one entry before comparing, as Filtra
      // returns a set.
      std::multiset<std::string> esperadas;
      for (const auto& c : Gerada().contatos) {
        if (c.codigo == cliente && (PrefixosEm(texto, c.nome) || PrefixosEm(texto, c.descricao)))
          esperadas.insert(c.nome);
      }
      const auto obtidas =
          Filtra(modulo->tblcontatos, filtro_busca_contatos(filtro, padrao_busca(texto)), "nome");
      EXPECT_EQ(obtidas, std::set<std::string>(esperadas.begin(), esperadas.end()));
    }
  }
}

// The city filter adds no asterisks, so "SANT" must not find "SANTA" as it would in the other
// searches. The rows are compared by id.
TEST_F(FiltrosLoja, CitiesMatchTheWholeWordsTyped) {
  for (const char* texto : {"SÃO PAULO", "SANTA", "SANT", "D'OESTE", "JOÃO PESSOA", "CAMPOS"}) {
    SCOPED_TRACE(texto);
    std::set<std::string> esperadas;
    for (const auto& c : Gerada().cidades) {
      if (testing::casa_palavras(texto, c.cidade)) esperadas.insert(c.id);
    }
    EXPECT_EQ(Filtra(modulo->tblcidades, filtro_busca_cidades(texto), "id"), esperadas);
  }
}

// A typed "%" remains a wildcard here: "JO%SI" becomes '%JO%SI%', and "100%" finds the same names
// as "100" would. The blank in "SÉ 1" is matched as a blank, since the window's rewriting of
// blanks happens before this function is called.
TEST_F(FiltrosLoja, EmployeesMatchTheLikePattern) {
  for (const char* texto : {"JO%SI", "MARIA", "D'ÁV", "%", "100%", "SÉ 1"}) {
    SCOPED_TRACE(texto);
    EXPECT_EQ(Filtra(modulo->tblfunc, filtro_busca_funcionarios(texto)),
              Esperadas<testing::Funcionario>(Gerada().funcionarios, [&](const auto& f) {
                return casa_like(f.nome, "%" + std::string(texto) + "%");
              }));
  }
}

// Each case fills some conditions and states separately which customers should remain. Fields left
// alone keep their defaults, empty text or 2, and so add no restriction. Where two fields are
// filled, both must hold.
TEST_F(FiltrosLoja, TheFilterWindowsConditionsMatchAsTyped) {
  struct Caso {
    const char* nome;
    std::function<void(CondicoesCadastro&)> preenche;
    std::function<bool(const testing::Cliente&)> casa;
  };
  // LIKE under the shop's locale: accents ignored, case kept.
  auto comeca = [](const std::string& v, const std::string& t) {
    // Both sides lose their accents but keep their case, so a lower-case text such as "mec" is
    // expected to find only lower-case values.
    return sem_acentos(v).rfind(sem_acentos(t), 0) == 0;
  };
  auto contem = [](const std::string& v, const std::string& t) {
    return sem_acentos(v).find(sem_acentos(t)) != std::string::npos;
  };
  // The percent cases show the difference from the employee search: "50%" must find a literal
  // percent sign after 50, not everything that starts with 50.
  const Caso casos[] = {
      {"nome e fantasia",
       [](auto& c) {
         c.nome = "MARIA";
         c.fantasia = "AUTO PEÇAS S";
       },
       [&](const auto& c) {
         return comeca(c.nome, "MARIA") && comeca(c.fantasia, "AUTO PEÇAS S");
       }},
      {"apóstrofo", [](auto& c) { c.nome = "JOSÉ D'Á"; },
       [&](const auto& c) { return comeca(c.nome, "JOSÉ D'Á"); }},
      {"porcentagem", [](auto& c) { c.fantasia = "50%"; },
       [&](const auto& c) { return comeca(c.fantasia, "50%"); }},
      {"obs", [](auto& c) { c.obs = "5%"; }, [&](const auto& c) { return contem(c.obs, "5%"); }},
      {"contato e cidade",
       [](auto& c) {
         c.contato = "ANA";
         c.cidade = "SÃO";
       },
       [&](const auto& c) { return contem(c.contato, "ANA") && comeca(c.cidade, "SÃO"); }},
      {"profissão", [](auto& c) { c.profissao = "mec"; },
       [&](const auto& c) { return comeca(c.profissao, "mec"); }},
      {"bairro, uf, fone",
       [](auto& c) {
         c.bairro = "VILA";
         c.uf = "PB";
         c.fone = "3100";
       },
       [&](const auto& c) {
         return comeca(c.bairro, "VILA") && comeca(c.uf, "PB") && contem(c.fone, "3100");
       }},
      {"e-mail", [](auto& c) { c.email = "e12"; },
       [&](const auto& c) { return contem(c.email, "e12"); }},
      {"expressão livre", [](auto& c) { c.busca = "D'OURO"; },
       [&](const auto& c) {
         // The free expression is looked for in all these columns joined without a separator, so a
         // text running from the end of one into the start of the next also counts as found.
         const std::string tudo = c.nome + c.fantasia + c.contato + c.profissao + c.endereco +
                                  c.bairro + c.cidade + c.fone + c.email + c.obs + c.referencia;
         // The typed text is in capitals, so capitalising the values makes this comparison ignore
         // the case of plain letters, unlike the other conditions. The cast to unsigned char is
         // required because toupper is undefined for negative values, which the bytes of accented
         // letters can be.
         std::string maiusculas = tudo;
         for (char& ch : maiusculas)
           ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         return contem(maiusculas, "D'OURO");
       }},
      {"clientes fornecedores",
       [](auto& c) {
         c.cliente = 0;
         c.fornecedor = 0;
       },
       [](const auto& c) { return c.cliente && c.fornecedor; }},
      {"não clientes não fornecedores",
       [](auto& c) {
         c.cliente = 1;
         c.fornecedor = 1;
       },
       [](const auto& c) { return !c.cliente && !c.fornecedor; }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // A new object for each case keeps the conditions of one from leaking into the next.
    CondicoesCadastro c;
    caso.preenche(c);
    const auto esperadas = Esperadas<testing::Cliente>(Gerada().clientes, caso.casa);
    // Every case must have at least one matching customer in the generated shop; otherwise a
    // filter that keeps nothing would pass the comparison below.
    EXPECT_FALSE(esperadas.empty());
    EXPECT_EQ(Filtra(modulo->tblcli, filtro_cadastro(c)), esperadas);
  }
}

}  // namespace filtros_loja_test
}  // namespace
}  // namespace vortaq::shell
