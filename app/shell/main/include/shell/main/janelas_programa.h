// JanelasPrograma: the order subsystem's windows as this version has them.
// The order window opens over the data module with the registers' search
// windows, the customer alert and the main window's file service; the
// label goes to the integration module's label printer; the text
// printouts of the current order are raw jobs of the integration module
// (the 48-character one with the order's note); F6 opens the
// settlement with the main window's rights and password window, posting
// through baixa_os and printing its text copies to the workstation's
// destination (tests may give postagem_os and impressao_os); F11 opens the
// utilities window with the employee search, the main window's flag, the
// payments receipt, the list of orders (with the current order's
// totals) and the closed orders (the main list read again after them, as
// after F8). CTRL+O prints the technical sheet.
// The customer search's "INS - Novo" opens the customer register with the program's
// ports (file and look-up services, the company queries, the city, service
// and employee searches, the main window's access check); the similar
// products' F3 shows their picture in the image viewer. The print
// commands reach the order print service.
//
// Made by the program after the data module and the integration module,
// which it outlives none of.
#pragma once

#include <memory>
#include <string>

#include "shell/main/janelas_os.h"
#include "shell/peer/ambiente.h"

namespace vortaq::orders {
struct PortasImpressao;
}

namespace vortaq::shell {

class Tdm;
class Tdmacbr;
class Tfrmprinc;
class JanelasBusca;
class JanelaAlertaClienteQt;
class ConsultasEmpresa;
class ServicoConsulta;
struct PortasCadastro;
}  // namespace vortaq::shell

namespace vortaq::orders {
class PostagemBaixa;
class ImpressaoFechamento;
class ListagensFechadas;
}  // namespace vortaq::orders

namespace vortaq::shell {

class JanelasPrograma final : public JanelasAusentes {
 public:
  // consulta_cnpj: the base address of the federal company query (empty:
  // the workstation's setting); portas: where the look-up service listens.
  JanelasPrograma(Tfrmprinc& principal, Tdm& modulo, Tdmacbr& integracao,
                  const std::string& consulta_cnpj, PortasServicos portas = {});
  ~JanelasPrograma() override;

  void os(bool novo) override;
  void encerramento() override;
  // The closed orders over the main window's searches, rights, shift and
  // file service, printing through the print service and the texts'
  // closed-orders copy; its two listings print the list of orders and open
  // the services listing.
  void os_fechadas() override;
  void etiqueta(const EtiquetaOs& etiqueta) override;
  void cupom40() override;
  void cupom80() override;
  void utilitarios() override;
  void ficha_tecnica(const FichaTecnica& ficha, bool visualizar) override;
  // The revision reminder of the main window's activation, and the
  // revisions list it and the utilities open; the list's new order from a
  // revision is the order window's, over the main window's list.
  void lembrete_revisoes() override;
  // The page reports and the e-mail copy of the order print service, over
  // the preview window (the main window's activation running again after
  // a non-modal one), the default printer, the integration module's save
  // dialog and e-mail window, and the main window's file service.
  void relatorio_os(bool imprimir) override;
  void relatorio_resumido() override;
  void relatorio_simplificado(bool pagamentos) override;
  void relatorio_duplo(bool pagamentos) override;
  void recibo_cliente() override;
  void envia_email() override;

  // The search windows, their hooks set.
  JanelasBusca& buscas() { return *buscas_; }
  // The customer register's ports.
  PortasCadastro portas_cadastro();

  // The settlement's posting and prints (nullptr: the program's own); kept.
  orders::PostagemBaixa* postagem_os = nullptr;
  orders::ImpressaoFechamento* impressao_os = nullptr;
  // The closed orders' listings (nullptr: the program's own); kept.
  orders::ListagensFechadas* listagens_os = nullptr;
  // The print service's ports.
  struct Impressao;
  const orders::PortasImpressao& portas_impressao();

 private:
  class BuscasDaOs;
  void revisoes(int alerta, bool sempre);
  // The number of the last new order saved by os(true) ("" none).
  std::string ultima_os_nova_;
  Tfrmprinc& principal_;
  Tdm& dm_;
  Tdmacbr& integracao_;
  std::unique_ptr<JanelasBusca> buscas_;
  std::unique_ptr<BuscasDaOs> buscas_os_;
  std::unique_ptr<JanelaAlertaClienteQt> alerta_;
  std::unique_ptr<ConsultasEmpresa> empresa_;
  std::unique_ptr<ServicoConsulta> consulta_;
  std::unique_ptr<Impressao> impressao_;
};

}  // namespace vortaq::shell
