// The environment of the peer file service in the tests: plain fields, the
// service ports on loopback.
#pragma once

#include <string>

#include "shell/peer/ambiente.h"

namespace vortaq::shell::testing {

struct AmbienteTeste : AmbienteArquivos {
  bool remota = false;
  std::string host = "127.0.0.1";
  std::string pastaDados;
  std::string dbdados;
  std::string padrao = "/padrao/dados";
  std::string trabalho;
  PortasServicos portasTeste;

  bool sessao_remota() const override { return remota; }
  std::string hostserver() const override { return host; }
  std::string dados() const override { return pastaDados; }
  std::string pasta_dbdados() const override { return dbdados; }
  std::string pasta_dados_padrao() const override { return padrao; }
  std::string pasta_trabalho() const override { return trabalho; }
  PortasServicos portas() const override { return portasTeste; }
};

}  // namespace vortaq::shell::testing
