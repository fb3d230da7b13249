// The program's side of the ports of the order window's payments,
// check-list, documents and revisions pages (orders/order/portas_paginas_os.h):
//   HostInfoPosix     gethostname cut to 15 characters and upper-cased (as
//                     the main window names the till's terminal), and the
//                     first IPv4 of the interfaces that is not loopback
//                     (getifaddrs; the host name's own address is 127.0.1.1
//                     on many systems);
//   ArquivosServico   the peer file service; a download that fails in
//                     transfer reads as no copy;
//   DesktopQt         QDesktopServices::openUrl of the file, and its answer;
//   CameraQt          the customers' camera window (Tfrmcaptura);
//   DialogoArquivoQt  the file-open dialog, "Todos os arquivos";
//   ChecklistImpresso the check-list layout of the current order through
//                     the print service (orders/reports/impressao_listas.h).
#pragma once

#include <string>

#include "orders/order/portas_paginas_os.h"
#include "orders/reports/portas_impressao.h"
#include "shell/workflow/ports.h"

namespace vortaq::shell {
class ServicoArquivos;
class Tdm;
}  // namespace vortaq::shell

namespace vortaq::orders {

class HostInfoPosix final : public HostInfo {
 public:
  std::string nome_do_computador() const override;
  std::string ip_local() const override;
};

class ArquivosServico final : public ArquivosOs {
 public:
  // servico must outlive this.
  explicit ArquivosServico(shell::ServicoArquivos& servico) : servico_(servico) {}
  std::string pasta_dados() const override;
  bool envia(const std::string& pasta, const std::string& arquivo,
             const std::string& origem) override;
  std::string recebe(const std::string& pasta, const std::string& arquivo) override;

 private:
  shell::ServicoArquivos& servico_;
};

class DesktopQt final : public DesktopOs {
 public:
  bool abre(const std::string& caminho) override;
};

class CameraQt final : public CameraOs {
 public:
  explicit CameraQt(shell::Tdm& dm) : dm_(dm) {}
  void captura() override;

 private:
  shell::Tdm& dm_;
};

class DialogoArquivoQt final : public DialogoArquivoOs {
 public:
  std::string escolhe() override;
};

class ChecklistImpresso final : public ChecklistOs {
 public:
  // Both outlive this; portas may be filled after it is made.
  ChecklistImpresso(shell::Tdm& dm, const PortasImpressao& portas) : dm_(dm), portas_(portas) {}
  void imprime() override;

 private:
  shell::Tdm& dm_;
  const PortasImpressao& portas_;
};

}  // namespace vortaq::orders
