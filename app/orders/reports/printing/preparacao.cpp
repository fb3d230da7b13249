// The preparation steps; the contract is in preparacao.h.
#include "printing/preparacao.h"

#include <filesystem>

#include "components/tables/vortaq_table.h"
#include "components/queries/vortaq_query.h"
#include "db/values/variant.h"
#include "shell/module/dm.h"
#include "shell/peer/arquivos_texto.h"
#include "rules/dates.h"
#include "rules/money.h"
#include "rules/texts.h"
#include "shell/settings/workstation.h"

namespace vortaq::orders::preparacao {

using namespace report;

namespace {

void reabre(db::TDataSet& d) {
  d.Close();
  d.Open();
}

std::string campo_os(shell::Tdm& dm, const char* nome) {
  db::TField* f = dm.qros->FindField(nome);
  return f == nullptr ? std::string() : f->AsString();
}

// "dd/mm/yyyy" as a date; nullopt for anything else.
std::optional<shell::Data> data_de(const std::string& t) {
  if (t.size() != 10 || !shell::data_valida(t)) return std::nullopt;
  return shell::Data{std::stoi(t.substr(6, 4)), std::stoi(t.substr(3, 2)),
                     std::stoi(t.substr(0, 2))};
}

int compara(const shell::Data& a, const shell::Data& b) {
  if (a.ano != b.ano) return a.ano < b.ano ? -1 : 1;
  if (a.mes != b.mes) return a.mes < b.mes ? -1 : 1;
  if (a.dia != b.dia) return a.dia < b.dia ? -1 : 1;
  return 0;
}

int segundos(const shell::Hora& h) { return h.hora * 3600 + h.minuto * 60 + h.segundo; }

}  // namespace

std::vector<std::string> linhas_de(const std::string& texto) {
  std::vector<std::string> linhas;
  std::string atual;
  bool aberta = false;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const char c = texto[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
      linhas.push_back(atual);
      atual.clear();
      aberta = false;
    } else {
      atual += c;
      aberta = true;
    }
  }
  if (aberta) linhas.push_back(atual);
  return linhas;
}

void memo(TReport& r, const std::string& nome, const std::vector<std::string>& linhas) {
  if (auto* m = r.FindAs<TReportMemo>(nome)) m->Lines = linhas;
}

void rotulo(TReport& r, const std::string& nome, const std::string& texto) {
  if (auto* l = r.FindAs<TReportLabel>(nome)) l->Caption = texto;
}

void esconde(TReport& r, const std::string& nome) {
  if (auto* e = r.FindElement(nome)) e->Width = 0;
}

void abre_loja(shell::Tdm& dm) {
  reabre(*dm.tblsistema);
  bool abriu = false;
  for (db::TDataSet* d : {static_cast<db::TDataSet*>(dm.tblcli), static_cast<db::TDataSet*>(dm.tblfunc)}) {
    if (d->Active()) continue;
    d->Open();
    abriu = true;
  }
  // The order's look-ups are taken again now that they can be found.
  if (abriu) dm.qros->Refresh();
}

std::string numero(shell::Tdm& dm) { return campo_os(dm, "numero"); }

std::optional<std::string> garantia(shell::Tdm& dm) {
  reabre(*dm.tblchklst);
  if (!dm.tblchklst->Locate("codigo", db::Variant(std::stoi("0" + campo_os(dm, "tipoos"))), {}))
    return std::nullopt;
  return dm.tblchklst->FieldByName("termo_de_garantia")->AsString();
}

void orcamento(TReport& r, shell::Tdm& dm) {
  if (campo_os(dm, "status_baixar") == "2") rotulo(r, "qrdescos", "Orçamento número");
}

void funcionario(TReport& r, shell::Tdm& dm) {
  auto* l = r.FindAs<TReportLabel>("funcion");
  if (l == nullptr) return;
  reabre(*dm.tblconfigos);
  if (shell::texto_para_booleano(dm.tblconfigos->FieldByName("imprime_funcion")->AsString())) {
    l->Enabled = true;
    l->Caption = "Funcionário Responsável: " + campo_os(dm, "nome_funcion");
  } else {
    l->Enabled = false;
  }
}

Notas notas_servico(shell::Tdm& dm, NotasOs* notas) {
  Notas n;
  if (notas == nullptr) return n;
  const std::string pasta = notas->pasta_dados() + "\\os";
  n.obs_os = notas->le_texto(pasta, "os_obs_" + numero(dm) + ".txt");
  n.obs_padrao = notas->le_texto(pasta, "os_obs_padrao.txt");
  return n;
}

Notas notas_disco(shell::Tdm& dm) {
  Notas n;
  reabre(*dm.tblpath);
  const std::string pasta = dm.tblpath->FieldByName("dados")->AsString() + "\\os\\";
  auto le = [](const std::string& caminho) {
    const std::string local = shell::caminho_local(caminho);
    std::error_code erro;
    return std::filesystem::exists(local, erro) ? shell::le_texto_arquivo(local) : std::string();
  };
  n.obs_os = le(pasta + "os_obs_" + numero(dm) + ".txt");
  n.obs_padrao = le(pasta + "os_obs_padrao.txt");
  return n;
}

void logo(TReport& r, const std::string& pasta, const std::vector<std::string>& nomes) {
  const std::filesystem::path arquivo =
      (pasta.empty() ? std::filesystem::current_path() : std::filesystem::path(pasta)) / "logo.bmp";
  std::error_code erro;
  if (!std::filesystem::exists(arquivo, erro)) return;
  for (const std::string& nome : nomes)
    if (auto* img = r.FindAs<TReportImage>(nome)) img->LoadFromFile(arquivo.string());
}

std::optional<std::string> entrega(shell::Tdm& dm, const shell::Relogio& relogio) {
  const std::string data = campo_os(dm, "data_entrega");
  const std::string hora = campo_os(dm, "hora_entrega");
  const auto dia = data_de(data);
  if (!dia) return std::nullopt;
  const shell::Instante agora = relogio.agora();
  const int c = compara(*dia, agora.data);
  bool futura = c > 0;
  if (c == 0 && hora.size() == 8) {
    const shell::Hora h{std::stoi(hora.substr(0, 2)), std::stoi(hora.substr(3, 2)),
                        std::stoi(hora.substr(6, 2))};
    futura = segundos(agora.hora) <= segundos(h);
  }
  if (!futura) return std::nullopt;
  return "Entrega prevista para: " + data + " as " + hora;
}

void identificadores(TReport& r, shell::Tdm& dm, int ids, bool tipos) {
  reabre(*dm.tblid);
  if (dm.tblid->Locate("codigo", db::Variant(std::stoi("0" + campo_os(dm, "tipoobjeto"))), {})) {
    for (int i = 1; i <= ids; ++i) {
      const std::string n = "id" + std::to_string(i);
      rotulo(r, n, dm.tblid->FieldByName(n)->AsString());
    }
    if (tipos) rotulo(r, "lbtipoobj", dm.tblid->FieldByName("descricao")->AsString());
  }
  if (!tipos) return;
  if (!dm.tblchklst->Active()) dm.tblchklst->Open();
  if (dm.tblchklst->Locate("codigo", db::Variant(std::stoi("0" + campo_os(dm, "tipoos"))), {}))
    rotulo(r, "lbtipoos", dm.tblchklst->FieldByName("descricao")->AsString());
}

bool recebeu(shell::Tdm& dm) {
  return shell::valor_de_texto(dm.qros->FieldByName("vl_recebido")->DisplayText()) > 0;
}

bool tem_desconto(shell::Tdm& dm) {
  return shell::valor_de_texto(dm.qros->FieldByName("vl_desconto")->DisplayText()) > 0;
}

std::vector<std::string> plano(shell::Tdm& dm, int largura, const std::string& sep) {
  reabre(*dm.tblos3);
  std::vector<std::string> linhas;
  for (dm.tblos3->First(); !dm.tblos3->Eof(); dm.tblos3->Next()) {
    db::TField* v = dm.tblos3->FieldByName("valor");
    linhas.push_back(shell::alinha_esquerda(dm.tblos3->FieldByName("forma")->AsString(), largura) +
                     " " + dm.tblos3->FieldByName("venc")->AsString() + sep +
                     shell::formata_valor(v->IsNull() ? 0.0 : v->AsFloat()));
  }
  return linhas;
}

std::vector<std::string> itens(shell::Tdm& dm) {
  std::vector<std::string> linhas;
  if (!dm.tblos8->Active()) dm.tblos8->Open();
  for (dm.tblos8->First(); !dm.tblos8->Eof(); dm.tblos8->Next())
    linhas.push_back(dm.tblos8->FieldByName("descricao_impresso")->DisplayText());
  dm.tblos8->First();
  return linhas;
}

std::string encerrada(shell::Tdm& dm) { return "Encerrada em: " + campo_os(dm, "dtbaixa"); }

bool encerrada_em(shell::Tdm& dm) { return !shell::Trim(campo_os(dm, "dtbaixa")).empty(); }

void saida(TReport& r, shell::Tdm& dm, const PortasImpressao& portas, bool modal) {
  if (shell::visualizar_impressao(dm) || !portas.saida->ha_impressora()) {
    portas.saida->visualiza(r, modal);
  } else {
    portas.saida->imprime(r);
  }
}

}  // namespace vortaq::orders::preparacao
