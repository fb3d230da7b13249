// Support of the search tests: one QApplication, a recorder of the error
// and message boxes, and a shop generated once per program in a scratch
// folder: about 5,000 customers and products with accented names, and the
// contacts, employees, services, cities and objects the windows browse.
// The working directory is the workstation's (local tables naming the
// shop's "dados" folder); each test starts its own data module.
//
// The generated rows are kept here too, so the tests can evaluate every
// filter by brute force (palavras, casa_palavras).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shell/module/dm.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::shell::testing {

void GaranteAplicacao();

struct Cliente {
  int codigo;
  std::string nome, fantasia, cidade, bairro, contato, referencia, endereco, fone, email, profissao,
      obs, uf;
  bool cliente, fornecedor;
};
struct Produto {
  int codigo;
  std::string ref, descricao, marca, produto, similar;
};
struct Servico {
  int codigo;
  std::string descricao, grupo, subgrupo;
};
struct Cidade {
  std::string id, cidade, uf;
};
struct Objeto {
  int codigo;
  std::string id[5];
};
struct Contato {
  int codigo;
  std::string nome, descricao;
};
struct Funcionario {
  int codigo;
  std::string nome;
};

struct LojaGerada {
  std::vector<Cliente> clientes;
  std::vector<Produto> produtos;
  std::vector<Servico> servicos;
  std::vector<Cidade> cidades;
  std::vector<Objeto> objetos;
  std::vector<Contato> contatos;
  std::vector<Funcionario> funcionarios;
};

// The shop of this program, made at the first call.
const LojaGerada& Gerada();
// Its workstation folder and its data folder.
std::string PastaTrabalho();
std::string PastaDados();

// The text with its accents taken off (Unicode's decomposition, the marks
// dropped): how Portuguese (Brazil), the shop's locale, compares letters.
std::string sem_acentos(const std::string& texto);
// The words of a text as the shop's full-text index cuts them (space
// characters and apostrophes end a word, characters that are neither
// letters, figures, "_" nor accented are skipped), upper-cased without
// accents; partial keeps "*" in the word.
std::vector<std::string> palavras(const std::string& texto, bool partial = false);
// Every search word found in the value: "X*" as a prefix of a word, a
// plain word whole.
bool casa_palavras(const std::string& busca, const std::string& valor);
// SQL LIKE with "%" and "_" (and "\" escaping when escape), accents
// ignored as the shop's locale ignores them.
bool casa_like(const std::string& valor, const std::string& padrao, bool escape = false);

class LojaBusca : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The codes (or the named column) of the dataset's rows as it is now
  // filtered; the current row is kept.
  static std::set<std::string> Linhas(db::TDataSet& dados, const char* campo = "codigo");

  std::unique_ptr<Tdm> modulo;
  std::unique_ptr<ui::ScriptedModalRunner> janelas;
  std::vector<std::string> erros;
  std::vector<std::string> mensagens;
  std::string antes_;
  bool unidade_iniciada_ = false;
};

}  // namespace vortaq::shell::testing
