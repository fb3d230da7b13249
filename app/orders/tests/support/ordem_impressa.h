// Support of the print tests: order 50 of the demo shop, written with
// every kind of line (a material line with brand and serial, one with its
// own description and three-decimal amounts, labour, an expense, an
// advance, a two-instalment plan), its notes, and recording doubles of the
// print service's ports: the preview and the printer export the pages to
// PDF files, which pdftotext reads back.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "orders/reports/portas_impressao.h"
#include "support/oficina_os.h"

namespace vortaq::orders::testing {

// Every output as "visualiza modal", "visualiza" or "imprime", with the PDF
// of its pages.
struct SaidaGravada final : SaidaRelatorio {
  void visualiza(report::TReport& r, bool modal) override;
  void imprime(report::TReport& r) override;
  bool ha_impressora() override { return impressora; }
  void grava(report::TReport& r, const std::string& tipo);

  bool impressora = true;
  std::string pasta;
  std::vector<std::string> saidas;
  std::vector<std::string> pdfs;
  std::vector<report::TPageModel> paginas;
};

struct DialogoGravado final : DialogoSalvar {
  std::string seleciona_arquivo_salvar(const std::string& nome, const std::string& filtro) override {
    pedidos.push_back(nome + "|" + filtro);
    return resposta;
  }
  std::vector<std::string> pedidos;
  std::string resposta;
};

struct EmailGravado final : JanelaEmailOs {
  void mostra(const EmailOs& e) override { emails.push_back(e); }
  std::vector<EmailOs> emails;
};

// The lines of order 50 as the standard print line writes them.
extern const std::vector<std::string> kLinhasPadrao;
// The second line of its first material line.
extern const std::string kComplemento;

class ImpressaoTeste : public OrdemTeste {
 protected:
  void SetUp() override;

  // Starts the data module on order 50.
  shell::Tdm& Ordem();
  PortasImpressao Impressao();
  // The workstation's preview setting.
  void Visualizar(bool sim);
  void Local(const std::string& sql);
  // pdftotext -layout of a file ("" when it fails), its columns as wide as
  // the print lines' characters (Courier New 7 pt advances 4.2 pt), so that
  // they read back exactly.
  static std::string Texto(const std::string& pdf, double passo = 4.2);
  std::string Pasta() const;

  SaidaGravada saida;
  DialogoGravado dialogo;
  EmailGravado email;
};

// L(n, x): x followed by blanks and cut to n characters (UTF-8 aware).
std::string L(const std::string& x, int n);
// An amount text right-aligned in 14 columns.
std::string V(const std::string& x);

}  // namespace vortaq::orders::testing
