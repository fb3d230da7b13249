// Support of the order tests: one QApplication for the program, recording
// doubles of every port of the order controller, and the demo shop in a
// scratch folder (the working directory moved to its workstation folder)
// with the data module started on it. The module starts locally, or, when
// the environment asks (shell/testing/servidor_loja.h), remotely through a
// database server serving the scratch shop; the tests read and change the
// shop's folder directly only while the module is stopped, either way.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orders/order/controle_os.h"
#include "orders/order/portas_os.h"
#include "orders/order/portas_paginas_os.h"
#include "shell/module/dm.h"
#include "shell/testing/servidor_loja.h"
#include "shop/testing/shop_fixture.h"
#include "ui/controls/containers.h"
#include "ui/forms/forms.h"

namespace vortaq::orders::testing {

void GaranteAplicacao();

// A picture of the window, as PNG, under the build's artefacts folder.
void GuardaImagem(ui::TForm& f, const std::string& nome);

// The user's click on the tab indice of p.
void Aba(ui::TPageControl* p, int indice);

class RelogioFixo final : public shell::Relogio {
 public:
  shell::Instante agora() const override { return instante; }
  shell::Instante instante{{2024, 5, 2}, {14, 3, 9}, 0};
};

// Every window opened and every beep, in order, as "kind:text"; questions
// are answered from respostas (no when it is empty); each search chooses
// what its function leaves current (nothing when it is empty).
struct Portas final : shell::Mensagens,
                      Bipe,
                      BuscasOs,
                      NotasOs,
                      shell::JanelaAviso,
                      shell::JanelaAlertaCliente,
                      shell::JanelaAniversario {
  bool exibe_mensagem(const std::string& texto, int tipo) override;
  void bipe() override { registro.push_back("bipe"); }
  bool cliente() override { return busca("cliente", "", escolhe_cliente); }
  bool contato(const std::string& filtro) override {
    return busca("contato", filtro, escolhe_contato);
  }
  bool funcionario() override { return busca("funcionario", "", escolhe_funcionario); }
  bool objeto() override { return busca("objeto", "", escolhe_objeto); }
  bool cidade(const std::string& filtro) override {
    return busca("cidade", filtro, escolhe_cidade);
  }
  std::string pasta_dados() const override { return "C:\\dados"; }
  std::string le_texto(const std::string& pasta, const std::string& arquivo) override;
  bool grava_texto(const std::string& texto, const std::string& pasta,
                   const std::string& arquivo) override;
  void abre(const std::string& aviso, const std::string& linha2) override {
    registro.push_back("aviso:" + aviso + "/" + linha2);
  }
  void fecha() override { registro.push_back("aviso fechado"); }
  void mostra() override { registro.push_back("alerta do cliente"); }
  void mostra(const std::string& texto) override { registro.push_back("aniversario:" + texto); }

  PortasOs portas();

  std::vector<std::string> registro;
  std::deque<bool> respostas;
  std::function<bool()> escolhe_cliente, escolhe_contato, escolhe_funcionario, escolhe_objeto,
      escolhe_cidade;
  // The note files by "pasta|arquivo".
  std::map<std::string, std::string> notas;
  RelogioFixo relogio;

 private:
  bool busca(const std::string& tipo, const std::string& filtro, const std::function<bool()>& f);
};

// The password always granted and a fixed workstation, for the tests
// where a second workstation acts on an order.
struct SenhaConcedida final : SenhaOs {
  bool pede_senha(int) override { return true; }
};

struct Maquina final : HostInfo {
  std::string nome_do_computador() const override { return "BALCAO01"; }
  std::string ip_local() const override { return "192.168.0.11"; }
};

// The rows of a dump of Consulta, each split at '|'.
std::vector<std::vector<std::string>> Tabela(const std::string& dump);

// A dumped amount; 0 for NULL or empty.
double Quantia(const std::string& v);

class OrdemTeste : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the data module and a controller on it (novo as given, the
  // window created and activated); the order list open on its first order
  // unless numero names another.
  ControleOs& Abre(bool novo, int numero = 0);
  // Starts the data module alone, the order list open on its first order
  // unless numero names another.
  shell::Tdm& Modulo(int numero = 0);
  void Para();
  // Another workstation, run in a child process: the components started
  // anew, a data module of its own with the order list on order numero,
  // f run on it, and all ended again; what f returns.
  static int OutraEstacao(int numero, const std::function<int(shell::Tdm&)>& f);

  // Rows of the tables as the demo shop's dump gives them (the module
  // stopped first).
  std::string Foto(const std::vector<std::string>& tabelas);
  // The lines of depois that are not in antes, each after "+", and those
  // of antes no longer there, after "-".
  static std::vector<std::string> Diferenca(const std::string& antes, const std::string& depois);
  // The text of every row of a SELECT on the shop (the module stopped).
  std::string Consulta(const std::string& select);
  void Sql(const std::string& sql);
  // The shop's rules that hold whatever workstations did (the module
  // stopped): every settled order posted by one sale and no order by two,
  // each voucher paying one sale at most and spent when it does, each
  // sale's cash rows adding up to its cash payments. One line per breach.
  std::vector<std::string> Invariantes();
  // Per product, its stock plus the quantities on the material lines of
  // orders that are not budgets: what no command may change (products
  // that are no kit).
  std::string EstoqueConservado();

  Portas portas;
  PrincipalOs principal;
  std::unique_ptr<shop::testing::ShopFixture> loja;
  // The server the module reaches the shop through, when remote.
  std::unique_ptr<shell::testing::ServidorLoja> servidor;
  std::unique_ptr<shell::Tdm> modulo;
  std::unique_ptr<ControleOs> controle;

 private:
  std::string antes_;
};

}  // namespace vortaq::orders::testing
