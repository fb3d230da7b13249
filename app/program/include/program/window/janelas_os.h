// The windows and printouts of the order workflow that the main window
// opens, as one small interface: the program gives the real ones
// (JanelasPrograma); JanelasAusentes is what a main window made without
// them has (its own tests), and says so in a message box instead of
// opening anything.
#pragma once

#include <string>

namespace vortaq::shell {

// What the technical sheet of an order shows besides the order's lines.
struct FichaTecnica {
  int numero = 0;
  std::string obs_os;      // the order's note file
  std::string obs_padrao;  // the shop's standard note
  std::string id[7];       // the object type's identifier names
  std::string tipoobjeto;  // the object type's description
  std::string tipoos;      // the order type's description
};

// One label for an order's object.
struct EtiquetaOs {
  std::string porta;
  int velocidade = 9600;
  int modelo = 0;
  std::string titulo;      // the shop's fantasia
  std::string barra;       // zeros_esquerda(numero, 6)
  std::string referencia;  // the same
  std::string descricao;   // the order's id1
  std::string marca;
  int quantidade = 1;
  double preco = 0;
};

class JanelasOrdens {
 public:
  virtual ~JanelasOrdens() = default;
  // The order window, modally, for a new order or the current one.
  virtual void os(bool novo) = 0;
  // The settlement of the current order, modally.
  virtual void encerramento() = 0;
  // The closed orders, modally.
  virtual void os_fechadas() = 0;
  // The utilities, modally.
  virtual void utilitarios() = 0;
  // The revision reminder of an activation (shows itself when one is due).
  virtual void lembrete_revisoes() = 0;
  // The technical sheet, previewed or printed.
  virtual void ficha_tecnica(const FichaTecnica& ficha, bool visualizar) = 0;
  // The order's label on the label printer.
  virtual void etiqueta(const EtiquetaOs& etiqueta) = 0;
  // The printouts of the current order the main window's print commands
  // choose among: the service-order report (printed or previewed, or with
  // imprimir false exported as PDF), the summary, simplified and double
  // half-page reports (pagamentos: the payments shown), the customer
  // receipt, the 48-character and 80-column texts, and the e-mail copy.
  virtual void relatorio_os(bool imprimir) = 0;
  virtual void relatorio_resumido() = 0;
  virtual void relatorio_simplificado(bool pagamentos) = 0;
  virtual void relatorio_duplo(bool pagamentos) = 0;
  virtual void recibo_cliente() = 0;
  virtual void cupom40() = 0;
  virtual void cupom80() = 0;
  virtual void envia_email() = 0;
};

// No window: a notice naming what was asked. The revision reminder stays
// silent (it runs at every activation).
class JanelasAusentes : public JanelasOrdens {
 public:
  void os(bool novo) override;
  void encerramento() override;
  void os_fechadas() override;
  void utilitarios() override;
  void lembrete_revisoes() override {}
  void ficha_tecnica(const FichaTecnica& ficha, bool visualizar) override;
  void etiqueta(const EtiquetaOs& etiqueta) override;
  void relatorio_os(bool imprimir) override;
  void relatorio_resumido() override;
  void relatorio_simplificado(bool pagamentos) override;
  void relatorio_duplo(bool pagamentos) override;
  void recibo_cliente() override;
  void cupom40() override;
  void cupom80() override;
  void envia_email() override;

  // The notice: "<what> ainda não está disponível nesta versão."
  static void indisponivel(const std::string& oque);
};

}  // namespace vortaq::shell
