// The program's windows of the order subsystem (see janelas_programa.h).
#include "program/window/janelas_programa.h"

#include <cstdlib>
#include <filesystem>

#include "components/tables/vortaq_table.h"
#include "orders/order/baixa_os.h"
#include "orders/printouts/impressao_texto_os.h"
#include "orders/reports/impressao_listas.h"
#include "orders/reports/impressao_os.h"
#include "orders/reports/impressao_qt.h"
#include "orders/windows/abre_os.h"
#include "orders/windows/closed/frmosb.h"
#include "orders/windows/listings/frmlistamo.h"
#include "orders/windows/portas_paginas.h"
#include "orders/windows/portas_programa.h"
#include "orders/windows/revisions/abre_revisoes.h"
#include "orders/windows/settlement/abre_fechamento.h"
#include "program/access/usuarios.h"
#include "shell/company/consultas_empresa.h"
#include "shell/customers/frmcadcli.h"
#include "shell/images/frmimagem.h"
#include "shell/integration/dmacbr.h"
#include "shell/lookup/registros.h"
#include "shell/lookup/servico_consulta.h"
#include "program/window/frmprinc.h"
#include "shell/module/dm.h"
#include "shell/search/frmavisocli.h"
#include "shell/search/janelas_busca.h"
#include "shell/setup/portas_setup.h"
#include "shell/workflow/qt_ports.h"

namespace vortaq::shell {

// The order window's searches are the registers' windows: a key back
// means the user chose a row, which the dataset is left on.
class JanelasPrograma::BuscasDaOs final : public orders::BuscasOs {
 public:
  BuscasDaOs(JanelasBusca& j, Tdm& modulo) : j_(j), dm_(modulo) {}
  bool cliente() override { return !j_.cliente().empty(); }
  bool contato(const std::string& filtro) override { return !j_.contato(filtro).empty(); }
  bool funcionario() override { return !j_.funcionario().empty(); }
  bool objeto() override { return !j_.objeto().empty(); }
  bool cidade(const std::string& filtro) override { return !j_.cidade(filtro).empty(); }
  bool produto() override { return !j_.produto().empty(); }
  // The similar product chosen is left current in the products.
  bool similar(const std::string&) override {
    const std::string codigo = j_.similar();
    if (codigo.empty()) return false;
    dm_.tblprod->SetFiltered(false);
    return dm_.tblprod->Locate("codigo", db::Variant(std::atoi(codigo.c_str())), {});
  }
  bool servico() override { return !j_.servico().empty(); }

 private:
  JanelasBusca& j_;
  Tdm& dm_;
};

namespace {

// The settlement's rights: the logged user's, else a password; 237 always
// asks.
class AcessosDoPrincipal final : public orders::AcessosFechamento {
 public:
  AcessosDoPrincipal(Tdm& m, Usuarios& u) : m_(m), u_(u) {}
  bool verifica_acesso(int acesso) override { return shell::verifica_acesso(m_, u_, acesso); }
  bool pede_senha(int acesso) override { return shell::pede_senha(m_, u_, acesso, true); }

 private:
  Tdm& m_;
  Usuarios& u_;
};

// The settlement's posting, with what the main window and this machine
// know of the user, the convênio setting and the open shift.
class PostagemDoPrincipal final : public orders::PostagemBaixa {
 public:
  PostagemDoPrincipal(Tdm& m, Tfrmprinc& p) : m_(m), p_(p), notas_(p.arquivos()) {}
  void baixa_os(double desconto, double percentual, double juros,
                const orders::RetratoOs& lido) override {
    orders::ContextoBaixa c(m_, lido);
    c.notas = &notas_;
    c.quementrou = std::to_string(p_.usuarios.quementrou);
    c.lancar_os_completa_convenio = p_.lancar_os_completa_convenio;
    c.turno_numero = p_.turno_numero;
    const orders::HostInfoPosix maquina;
    c.nome_do_computador = maquina.nome_do_computador();
    c.ip_local = maquina.ip_local();
    orders::baixa_os(c, desconto, percentual, juros);
  }

 private:
  Tdm& m_;
  Tfrmprinc& p_;
  orders::NotasServicoArquivos notas_;
};

// The prints after a settlement: the order's report, or the text copies to
// the file, device or queue the workstation names.
class ImpressaoDoFechamento final : public orders::ImpressaoFechamento {
 public:
  ImpressaoDoFechamento(Tdm& m, Tdmacbr& i, const orders::PortasImpressao& p)
      : m_(m), i_(i), p_(p) {}
  void relatorio(const std::string& numero) override { orders::cupomw_os(m_, p_, true, numero); }
  void texto48() override { orders::cupom40_arquivo(m_, i_.impressao); }
  void texto80() override { orders::cupom80_arquivo(m_, i_.impressao); }

 private:
  Tdm& m_;
  Tdmacbr& i_;
  const orders::PortasImpressao& p_;
};

}  // namespace

struct JanelasPrograma::Impressao {
  Impressao(Tfrmprinc& principal, Tdm& modulo, Tdmacbr& integracao)
      : notas(principal.arquivos()),
        saida(principal.Widget(), [&principal] { principal.FormActivate(&principal); }),
        dialogo(integracao),
        email(modulo, integracao) {
    portas.mensagens = &mensagens;
    portas.bipe = &bipe;
    portas.notas = &notas;
    portas.saida = &saida;
    portas.dialogo = &dialogo;
    portas.email = &email;
  }
  MensagensQt mensagens;
  orders::BipeQt bipe;
  orders::NotasServicoArquivos notas;
  orders::SaidaRelatorioQt saida;
  orders::DialogoSalvarQt dialogo;
  orders::JanelaEmailQt email;
  orders::PortasImpressao portas;
};

JanelasPrograma::JanelasPrograma(Tfrmprinc& principal, Tdm& modulo, Tdmacbr& integracao,
                                 const std::string& consulta_cnpj, PortasServicos portas)
    : principal_(principal),
      dm_(modulo),
      integracao_(integracao),
      buscas_(std::make_unique<JanelasBusca>(modulo)),
      buscas_os_(std::make_unique<BuscasDaOs>(*buscas_, modulo)),
      alerta_(std::make_unique<JanelaAlertaClienteQt>(modulo)),
      empresa_(std::make_unique<ConsultasEmpresa>(modulo, std::filesystem::current_path(),
                                                  consulta_cnpj)),
      consulta_(std::make_unique<ServicoConsulta>(
          principal.host_wbx_ws.empty() ? std::string(kHostWbxWs) : principal.host_wbx_ws,
          portas.consulta)) {
  buscas_->novo_cliente = [this] { abre_cadastro_cliente(dm_, portas_cadastro(), true); };
  buscas_->amplia_imagem = [](const QImage& imagem) {
    Tfrmimagem visor(nullptr);
    visor.foto->SetPicture(imagem);
    visor.ShowModal();
  };
}

JanelasPrograma::~JanelasPrograma() = default;

void JanelasPrograma::utilitarios() {
  PortasSetup p;
  p.arquivos = &principal_.arquivos();
  p.busca_funcionario = [this] { return buscas_->funcionario(); };
  p.lancar_os_completa_convenio = [this](bool valor) {
    principal_.lancar_os_completa_convenio = valor;
  };
  // The reports find "logo.bmp" in the working folder themselves.
  p.recibo = [this](const std::string&) {
    orders::imprime_recibo_pagamentos(dm_, portas_impressao());
  };
  p.listagem_os = [this](const std::string&) {
    orders::TotaisListaOs totais;
    if (dm_.qros->Active() && !dm_.qros->IsEmpty()) {
      totais.pc = dm_.qros->FieldByName("pc")->DisplayText();
      totais.mo = dm_.qros->FieldByName("mo")->DisplayText();
      totais.desp = dm_.qros->FieldByName("despesas")->DisplayText();
      totais.total = dm_.qros->FieldByName("total")->DisplayText();
    }
    orders::imprime_lista_os(dm_, portas_impressao(), totais, "Listagem de ORDENS DE SERVIÇOS");
  };
  p.revisoes = [this] { revisoes(0, false); };
  // As from the main window's F8: the closed orders replace qros's text,
  // so the main list is read again on its own order.
  p.os_fechadas = [this] {
    const PosicaoQros antes = posicao_qros(*dm_.qros);
    os_fechadas();
    principal_.rele_lista(antes);
  };
  abre_utilitarios(dm_, p);
}

void JanelasPrograma::ficha_tecnica(const FichaTecnica& ficha, bool visualizar) {
  orders::FichaTecnicaOs f;
  f.obs_os = ficha.obs_os;
  f.obs_padrao = ficha.obs_padrao;
  for (int i = 0; i < 7; ++i) f.id[i] = ficha.id[i];
  f.tipoobjeto = ficha.tipoobjeto;
  f.tipoos = ficha.tipoos;
  orders::imprime_ficha_tecnica(dm_, portas_impressao(), f, visualizar);
}

void JanelasPrograma::revisoes(int alerta, bool sempre) {
  MensagensQt mensagens;
  orders::PortasOs portas;
  portas.mensagens = &mensagens;
  portas.buscas = buscas_os_.get();
  // "F7 - Nova OS de Revisão": the main window hands the revision to a new
  // order, its list searched again first.
  auto nova_os = [this](int nro, bool apagarev) {
    principal_.apagarev = apagarev;
    principal_.revisaonro = nro;
    principal_.numero_da_os_em_edicao.clear();
    principal_.edtbusca->SetText("");
    principal_.btprocurar->Click();
    ultima_os_nova_.clear();
    os(true);
    // The revision goes only once an order was really made from it.
    if (apagarev && !ultima_os_nova_.empty()) orders::apaga_revisao(dm_, nro);
  };
  orders::abre_revisoes(dm_, portas, nova_os, alerta, sempre);
}

void JanelasPrograma::lembrete_revisoes() {
  class Lista final : public orders::LembreteRevisoes {
   public:
    explicit Lista(JanelasPrograma& j) : j_(j) {}
    void abre_lista(bool sempre) override { j_.revisoes(1, sempre); }

   private:
    JanelasPrograma& j_;
  } lista(*this);
  orders::lembra_revisoes(dm_, relogio_do_sistema(), lista);
}

PortasCadastro JanelasPrograma::portas_cadastro() {
  PortasCadastro p;
  p.arquivos = &principal_.arquivos();
  p.consulta = consulta_.get();
  p.integracao = &integracao_;
  p.verifica_acesso = [this](int acesso) {
    return verifica_acesso(dm_, principal_.usuarios, acesso);
  };
  p.consulta_sefaz = [this](const std::string& cnpj, const std::string& uf) {
    TCadastro_cliente c;
    consulta_cnpj_sefaz(cnpj, uf, c, empresa_->servicos());
    return c;
  };
  p.consulta_receita = [this](const std::string& cnpj) {
    TCadastro_cliente c;
    consulta_cnpj_receita(cnpj, c, empresa_->servicos());
    return c;
  };
  p.busca_cidade = [this](const std::string& filtro) { return !buscas_->cidade(filtro).empty(); };
  p.busca_servico = [this] { return !buscas_->servico().empty(); };
  p.busca_funcionario = [this] { return !buscas_->funcionario().empty(); };
  return p;
}

namespace {

// The order window's password: the password window for the access, asked
// whatever the policy for the operations that always ask (removing an
// advance).
class SenhaDaOs final : public orders::SenhaOs {
 public:
  SenhaDaOs(Tdm& m, Usuarios& u) : m_(m), u_(u) {}
  bool pede_senha(int acesso) override {
    return shell::pede_senha(m_, u_, acesso, sempre_pede_senha(acesso) || u_.pedirsenha);
  }

 private:
  Tdm& m_;
  Usuarios& u_;
};

}  // namespace

void JanelasPrograma::os(bool novo) {
  orders::PrincipalOs principal;
  principal.revisaonro = principal_.revisaonro;
  // The order's windows name the logged user by his code.
  principal.quementrou = std::to_string(principal_.usuarios.quementrou);
  principal.numero_da_os_em_edicao = [this](const std::string& numero) {
    principal_.numero_da_os_em_edicao = numero;
  };
  principal.os_nova_gravada = [this](const std::string& numero) { ultima_os_nova_ = numero; };
  SenhaDaOs senha(dm_, principal_.usuarios);
  orders::abre_os(dm_, principal_.arquivos(), *buscas_os_, *alerta_, principal, novo, &senha);
}

void JanelasPrograma::cupom40() {
  orders::NotasServicoArquivos notas(principal_.arquivos());
  orders::imprime_texto_os(dm_, integracao_, &notas, orders::CopiaTexto::principal,
                           orders::LarguraTexto::colunas48);
}

void JanelasPrograma::cupom80() {
  orders::imprime_texto_os(dm_, integracao_, nullptr, orders::CopiaTexto::principal,
                           orders::LarguraTexto::colunas80);
}

void JanelasPrograma::encerramento() {
  AcessosDoPrincipal acessos(dm_, principal_.usuarios);
  PostagemDoPrincipal postagem(dm_, principal_);
  ImpressaoDoFechamento impressao(dm_, integracao_, portas_impressao());
  orders::ServicosFechamento s;
  s.acessos = &acessos;
  s.postagem = postagem_os != nullptr ? postagem_os : &postagem;
  s.impressao = impressao_os != nullptr ? impressao_os : &impressao;
  s.alerta_cliente = alerta_.get();
  // The window's print may leave the list holding the settled order
  // alone: the list comes back on the order it had before, or on the one
  // that took its place once the order was settled.
  const PosicaoQros antes = posicao_qros(*dm_.qros);
  s.recarrega_lista = [this, antes] {
    principal_.rele_lista(antes);
    if (principal_.dbgridos->CanFocus()) principal_.dbgridos->SetFocus();
  };
  orders::abre_fechamento(dm_, s);
}

namespace {

// The reversal's right: the logged user's, else the password window; the
// one who authorised is named in the log.
class AcessoDoPrincipal final : public orders::AcessoOs {
 public:
  AcessoDoPrincipal(Tdm& m, Usuarios& u) : m_(m), u_(u) {}
  std::optional<int> verifica_acesso(int acesso) override {
    if (!shell::verifica_acesso(m_, u_, acesso)) return std::nullopt;
    return u_.quemfez;
  }

 private:
  Tdm& m_;
  Usuarios& u_;
};

class ImpressoesDasFechadas final : public orders::ImpressoesFechadas {
 public:
  ImpressoesDasFechadas(Tdm& m, Tdmacbr& i, const orders::PortasImpressao& p)
      : m_(m), i_(i), p_(p) {}
  void relatorio() override { orders::cupomw_fechada(m_, p_); }
  void relatorio_duplo() override { orders::imprime_os_a5(m_, p_, false); }
  void texto48() override {
    orders::imprime_texto_os(m_, i_, nullptr, orders::CopiaTexto::fechadas,
                             orders::LarguraTexto::colunas48);
  }
  void texto80() override {
    orders::imprime_texto_os(m_, i_, nullptr, orders::CopiaTexto::fechadas,
                             orders::LarguraTexto::colunas80);
  }
  void menu() override {}

 private:
  Tdm& m_;
  Tdmacbr& i_;
  const orders::PortasImpressao& p_;
};

// The list of orders and the services listing of the rows the window shows.
class ListagensDasFechadas final : public orders::ListagensFechadas {
 public:
  ListagensDasFechadas(Tdm& m, Tdmacbr& i, const orders::PortasImpressao& p)
      : m_(m), i_(i), p_(p) {}
  void lista_os(const orders::ListaOsFechadas& l) override {
    orders::TotaisListaOs totais;
    totais.pc = l.pc;
    totais.mo = l.mo;
    totais.desp = l.desp;
    totais.total = l.total;
    orders::imprime_lista_os(m_, p_, totais, l.periodo);
  }
  void servicos(const orders::ServicosOsFechadas& s) override {
    orders::ListagensImpressas impressas(m_, p_);
    orders::PortasListagem portas;
    portas.impressao = &impressas;
    portas.exporta_csv = [this](ui::TDBGrid& g) { i_.exporta_grade_csv(g); };
    orders::abre_listagem_servicos(
        m_, orders::OrigemListagem{s.encerramento_inicio, s.encerramento_fim, s.mo}, portas);
  }

 private:
  Tdm& m_;
  Tdmacbr& i_;
  const orders::PortasImpressao& p_;
};

}  // namespace

void JanelasPrograma::os_fechadas() {
  MensagensQt mensagens;
  orders::BipeQt bipe;
  orders::NotasServicoArquivos notas(principal_.arquivos());
  orders::ArquivosServico arquivos(principal_.arquivos());
  orders::DesktopQt desktop;
  orders::ChecklistImpresso checklist(dm_, portas_impressao());
  ImpressoesDasFechadas impressao(dm_, integracao_, portas_impressao());
  ListagensDasFechadas listagens(dm_, integracao_, portas_impressao());
  AcessoDoPrincipal acesso(dm_, principal_.usuarios);
  orders::AmbienteOsFechadas a;
  orders::PortasFechadas& p = a.portas;
  p.mensagens = &mensagens;
  p.bipe = &bipe;
  p.buscas = buscas_os_.get();
  p.notas = &notas;
  p.arquivos = &arquivos;
  p.desktop = &desktop;
  p.checklist = &checklist;
  p.impressao = &impressao;
  p.listagens = listagens_os != nullptr ? listagens_os : &listagens;
  p.acesso = &acesso;
  p.turno_numero = principal_.turno_numero;
  a.exporta_csv = [this](ui::TDBGrid& g) { integracao_.exporta_grade_csv(g); };
  a.canto_principal = [this] { return principal_.Widget()->pos(); };
  orders::Tfrmosb janela(nullptr, dm_, a);
  janela.ShowModal();
}

void JanelasPrograma::etiqueta(const EtiquetaOs& e) {
  TEtiquetadora config;
  config.porta = e.porta;
  config.baud = e.velocidade;
  config.modelo = e.modelo;
  TEtiqueta_produto etiqueta;
  etiqueta.titulo = e.titulo;
  etiqueta.barra = e.barra;
  etiqueta.ref = e.referencia;
  etiqueta.descricao = e.descricao;
  etiqueta.marca = e.marca;
  etiqueta.qtde = e.quantidade;
  etiqueta.preco = e.preco;
  integracao_.imprime_etiqueta_produto(config, etiqueta);
}

// Made at the first print: the main window's file service is made then.
const orders::PortasImpressao& JanelasPrograma::portas_impressao() {
  if (!impressao_) impressao_ = std::make_unique<Impressao>(principal_, dm_, integracao_);
  return impressao_->portas;
}

void JanelasPrograma::relatorio_os(bool imprimir) {
  orders::cupomw(dm_, portas_impressao(), imprimir);
}
void JanelasPrograma::relatorio_resumido() { orders::cupomwred(dm_, portas_impressao()); }
void JanelasPrograma::relatorio_simplificado(bool pagamentos) {
  orders::cupomwsimples(dm_, portas_impressao(), pagamentos);
}
void JanelasPrograma::relatorio_duplo(bool pagamentos) {
  orders::imprime_os_a5(dm_, portas_impressao(), pagamentos);
}
void JanelasPrograma::recibo_cliente() { orders::recibo_cliente(dm_, portas_impressao()); }
void JanelasPrograma::envia_email() { orders::envia_email_os(dm_, portas_impressao()); }

}  // namespace vortaq::shell
