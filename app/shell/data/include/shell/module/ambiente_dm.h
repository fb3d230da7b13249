// The peer file service's view of the program, read from the data module:
// the main session's kind, "hostserver" and "dados" of "path" (read anew
// each time, empty when "path" cannot be read), the folder of dbdados and
// the working folder. The program's one environment: the shop's data
// folder is whatever the file service makes of it (pasta_dados).
#pragma once

#include "shell/peer/ambiente.h"

namespace vortaq::shell {

class Tdm;

class AmbienteDm : public AmbienteArquivos {
 public:
  AmbienteDm(const Tdm& m, PortasServicos portas = {}) : m_(m), portas_(portas) {}
  bool sessao_remota() const override;
  std::string hostserver() const override;
  std::string dados() const override;
  std::string pasta_dbdados() const override;
  std::string pasta_dados_padrao() const override;
  std::string pasta_trabalho() const override;
  PortasServicos portas() const override { return portas_; }

 private:
  std::string campo_path(const char* campo) const;
  const Tdm& m_;
  PortasServicos portas_;
};

}  // namespace vortaq::shell
