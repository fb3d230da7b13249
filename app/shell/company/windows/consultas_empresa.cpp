// The wrappers of the company query windows and the program's services
// (see shell/company/consultas_empresa.h).
#include "shell/company/consultas_empresa.h"

#include "components/tables/vortaq_table.h"
#include "shell/company/frmbuscacnpjsefaz.h"
#include "shell/company/frmconsultacnpjcaptcha.h"
#include "rules/documents/cpf_cnpj.h"
#include "shell/module/dm.h"
#include "rules/texts.h"
#include "shell/settings/workstation.h"

namespace vortaq::shell {

void consulta_cnpj_sefaz(const std::string& cnpj, const std::string& uf,
                         TCadastro_cliente& cliente, const ServicosConsultaEmpresa& servicos) {
  Tfrmbuscacnpjsefaz janela(nullptr, *servicos.sefaz, servicos.configura);
  janela.edtcnpj->SetText(cnpj);
  janela.edtuf->SetText(uf);
  janela.ShowModal();
  cliente.consultou = !janela.edtnome->Text().empty();
  cliente.cnpj = janela.edtcnpj->Text();
  cliente.ie = janela.edtie->Text();
  cliente.nome = janela.edtnome->Text();
  cliente.fantasia = janela.edtfantasia->Text();
  cliente.endereco = janela.edtendereco->Text();
  cliente.numero = janela.edtnumero->Text();
  cliente.complemento = janela.edtcomplemento->Text();
  cliente.bairro = janela.edtbairro->Text();
  cliente.cep = janela.edtcep->Text();
  cliente.cidade = janela.edtcidade->Text();
  cliente.uf = janela.edtuf->Text();
}

void consulta_cnpj_receita(const std::string& cnpj, TCadastro_cliente& cliente,
                           const ServicosConsultaEmpresa& servicos) {
  Tfrmconsultacnpjcaptcha janela(nullptr, *servicos.receita);
  janela.edtcnpj->SetText(formata_cnpj(somente_numeros(cnpj)));
  janela.ShowModal();
  cliente.consultou = !janela.EditRazaoSocial->Text().empty();
  cliente.cnpj = janela.edtcnpj->Text();
  cliente.ie.clear();
  cliente.nome = janela.EditRazaoSocial->Text();
  cliente.fantasia = janela.EditFantasia->Text();
  cliente.endereco = janela.EditEndereco->Text();
  cliente.numero = janela.EditNumero->Text();
  cliente.complemento = janela.EditComplemento->Text();
  cliente.bairro = janela.EditBairro->Text();
  cliente.cep = janela.EditCEP->Text();
  cliente.cidade = janela.EditCidade->Text();
  cliente.uf = janela.EditUF->Text();
  cliente.fone = janela.EditTelefone->Text();
  cliente.email = janela.EditEmail->Text();
}

ConsultasEmpresa::ConsultasEmpresa(Tdm& modulo, std::filesystem::path pasta,
                                   std::string base_receita)
    : dm_(modulo),
      pasta_(std::move(pasta)),
      receita_([this, base = std::move(base_receita)] {
        return base.empty() ? endereco_consulta_cnpj(dm_) : base;
      }) {
  servicos_.sefaz = &sefaz_;
  servicos_.receita = &receita_;
  servicos_.configura = [this] {
    dm_.tblconfignf->Close();
    dm_.tblconfignf->Open();
    if (!dm_.tblsistema->Active()) dm_.tblsistema->Open();
    DadosLojaNfe loja;
    loja.operacao = dm_.tblconfignf->FieldByName("operacao")->AsInteger();
    loja.serie = Trim(dm_.tblconfignf->FieldByName("serie")->AsString());
    loja.senha = dm_.tblconfignf->FieldByName("senha")->AsString();
    loja.uf = Trim(dm_.tblsistema->FieldByName("uf")->AsString());
    loja.email = Trim(dm_.tblsistema->FieldByName("email")->AsString());
    configura_nfe(loja, pasta_, sefaz_.configuracao);
  };
}

}  // namespace vortaq::shell
