// Support of the tests of the order window's payments, check-list and
// documents pages: recording doubles of their ports (into the same record
// as the order's own doubles), and the peer file service in a local
// session over the demo shop's data folder, so that the documents' files
// really travel.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "orders/order/portas_os.h"
#include "orders/windows/portas_paginas.h"
#include "shell/peer/ambiente.h"
#include "shell/peer/servico_arquivos.h"
#include "support/oficina_os.h"

namespace vortaq::orders::testing {

// Every call, in order, into registro as "kind:detail"; the password is
// granted as senha_concedida says; the file dialog and the payment-form
// search answer with escolhido / forma_escolhida.
struct PortasPaginas final : HostInfo,
                             DesktopOs,
                             CameraOs,
                             DialogoArquivoOs,
                             ChecklistOs,
                             RevisoesOs,
                             SenhaOs {
  explicit PortasPaginas(std::vector<std::string>& r) : registro(r), busca_forma(*this) {}

  std::string nome_do_computador() const override { return nome; }
  std::string ip_local() const override { return ip; }
  bool abre(const std::string& caminho) override {
    registro.push_back("desktop:" + caminho);
    return tem_programa;
  }
  void captura() override;
  std::string escolhe() override {
    registro.push_back("dialogo");
    return escolhido;
  }
  void imprime() override { registro.push_back("imprime checklist"); }
  void abre(int modo) override { registro.push_back("revisao:" + std::to_string(modo)); }
  bool pede_senha(int acesso) override {
    registro.push_back("senha:" + std::to_string(acesso));
    return senha_concedida;
  }

  std::vector<std::string>& registro;
  std::string nome = "BALCAO02";
  std::string ip = "192.168.0.20";
  bool senha_concedida = true;
  bool tem_programa = true;  // the desktop's answer to abre
  std::string escolhido;
  // The camera leaves these bytes as "foto.jpg" in the working folder
  // (nothing when empty).
  std::string foto;
  // The payment form the search leaves current ("" none).
  std::string forma_escolhida;
  shell::Tdm* dm = nullptr;

  // The payment-form search: leaves tblforma on forma_escolhida, or empty
  // of any current row when none.
  struct BuscaForma final : shell::BuscaFormaPagamento {
    explicit BuscaForma(PortasPaginas& p) : p_(p) {}
    void abre(const std::string& filtro) override;

   private:
    PortasPaginas& p_;
  } busca_forma;
};

struct AmbienteLocal final : shell::AmbienteArquivos {
  std::string dados_, trabalho_;
  bool sessao_remota() const override { return false; }
  std::string hostserver() const override { return "127.0.0.1"; }
  std::string dados() const override { return dados_; }
  std::string pasta_dbdados() const override { return dados_; }
  std::string pasta_dados_padrao() const override { return dados_; }
  std::string pasta_trabalho() const override { return trabalho_; }
};

class PaginaTeste : public OrdemTeste {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The data module on the order numero (qros located on it), its
  // detail tables following it.
  shell::Tdm& AbreOs(int numero);
  // The order window's ports with the pages' doubles.
  PortasOs TodasPortas();

  PortasPaginas paginas{portas.registro};
  AmbienteLocal ambiente;
  std::unique_ptr<shell::ServicoArquivos> servico;
  std::unique_ptr<ArquivosServico> arquivos;
};

}  // namespace vortaq::orders::testing
