// The wrappers of the two company query windows, and the services they
// stand on. Each wrapper creates its window, presets its inputs, shows it
// modally, copies the result fields into the record and releases it;
// consultou tells whether the query produced a name.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/company/cadastro_sefaz.h"
#include "shell/company/consulta_receita.h"
#include "shell/lookup/registros.h"

namespace vortaq::shell {

class Tdm;

struct ServicosConsultaEmpresa {
  TaxpayerRegisterClient* sefaz = nullptr;
  // Applies the invoice settings before each SEFAZ query (configura_nfe).
  std::function<void()> configura;
  CompanyQueryClient* receita = nullptr;
};

void consulta_cnpj_sefaz(const std::string& cnpj, const std::string& uf,
                         TCadastro_cliente& cliente, const ServicosConsultaEmpresa& servicos);
void consulta_cnpj_receita(const std::string& cnpj, TCadastro_cliente& cliente,
                           const ServicosConsultaEmpresa& servicos);

// The program's services: the real SEFAZ client configured by configura_nfe
// from "confnf.xml" in pasta and the data module's tblconfignf and
// tblsistema, and the company query at base_receita (empty: at the
// workstation's setting, read at each request).
class ConsultasEmpresa {
 public:
  ConsultasEmpresa(Tdm& modulo, std::filesystem::path pasta, std::string base_receita);
  const ServicosConsultaEmpresa& servicos() const { return servicos_; }
  SefazCadastroClient& sefaz() { return sefaz_; }

 private:
  Tdm& dm_;
  std::filesystem::path pasta_;
  SefazCadastroClient sefaz_;
  ReceitaCnpjClient receita_;
  ServicosConsultaEmpresa servicos_;
};

}  // namespace vortaq::shell
