// Support of the program's window tests: one QApplication (offscreen
// unless the environment says otherwise); a modal runner that answers the
// message windows and the password window as a user would and records
// them; a recording stand-in of the order subsystem's windows; and a
// fixture that starts the whole program over a ShopFixture's folders, the
// working folder moved to the workstation's.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "program/access/frmsenha.h"
#include "program/window/janelas_os.h"
#include "program/start/programa.h"
#include "shop/testing/shop_fixture.h"
#include "ui/forms/application.h"

namespace vortaq::shell::testing {

void GaranteAplicacao();

// Answers every modal window while it lives: a message window records its
// text and answers a question with `confirma`; the password window is
// handed to `senha` (empty: cancelled); any other window is recorded and
// handed to `janela` (empty: cancelled).
class RoteiroModal : public ui::TModalRunner {
 public:
  RoteiroModal();
  ~RoteiroModal() override;
  void Wait(ui::TForm& form) override;

  bool confirma = true;
  std::function<void(Tfrmsenha&)> senha;
  std::function<void(ui::TForm&)> janela;
  // Sees each message window before it is answered (a picture of it).
  std::function<void(ui::TForm&)> mensagem;
  std::vector<std::string> mensagens;
  std::vector<std::string> janelas;
  int senhas_pedidas = 0;

 private:
  ui::TModalRunner* anterior_ = nullptr;
};

// Types a log-in and a password into the password window and presses Enter
// in the password, as a user does.
std::function<void(Tfrmsenha&)> digita(const std::string& usuario, const std::string& senha);

struct JanelasGravadas : JanelasOrdens {
  std::vector<std::string> abertas;
  void os(bool novo) override { abertas.push_back(novo ? "os novo" : "os"); }
  void encerramento() override { abertas.push_back("encerramento"); }
  void os_fechadas() override { abertas.push_back("os_fechadas"); }
  void utilitarios() override { abertas.push_back("utilitarios"); }
  void lembrete_revisoes() override {}
  void ficha_tecnica(const FichaTecnica&, bool) override { abertas.push_back("ficha"); }
  void etiqueta(const EtiquetaOs& e) override { abertas.push_back("etiqueta " + e.barra); }
  void relatorio_os(bool imprimir) override {
    abertas.push_back(imprimir ? "relatorio_os" : "relatorio_os pdf");
  }
  void relatorio_resumido() override { abertas.push_back("resumido"); }
  void relatorio_simplificado(bool pagamentos) override {
    abertas.push_back(pagamentos ? "simplificado com pagamentos" : "simplificado");
  }
  void relatorio_duplo(bool pagamentos) override {
    abertas.push_back(pagamentos ? "duplo com pagamentos" : "duplo");
  }
  void recibo_cliente() override { abertas.push_back("recibo"); }
  void cupom40() override { abertas.push_back("cupom40"); }
  void cupom80() override { abertas.push_back("cupom80"); }
  void envia_email() override { abertas.push_back("email"); }
};

class ProgramaTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the program in the workstation's folder and shows its window.
  void Inicia();
  void Para();
  // One value of the shop's database, read through the running module.
  std::string Valor(const std::string& select);
  void Sql(const std::string& sql);

  std::unique_ptr<shop::testing::ShopFixture> loja;
  std::unique_ptr<RoteiroModal> roteiro;
  std::unique_ptr<Programa> programa;
  JanelasGravadas gravadas;
  OpcoesPrograma opcoes;
  std::vector<std::string> erros;
  int bipes = 0;

 private:
  std::filesystem::path antes_;
};

}  // namespace vortaq::shell::testing
