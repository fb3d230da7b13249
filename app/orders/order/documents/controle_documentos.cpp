// The documents page's controller; the contract is in
// orders/order/controle_documentos.h.
#include "orders/order/controle_documentos.h"

#include <filesystem>
#include <system_error>

#include "components/tables/vortaq_table.h"
#include "shell/module/dm.h"
#include "rules/texts.h"
#include "shell/scripts/transaction.h"

namespace vortaq::orders {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSemDescricao = "DOCUMENTO NAO ESPECIFICADO";

std::string texto_documentos(db::TDataSet& d, const char* campo) {
  auto* f = d.FindField(campo);
  return f == nullptr || f->IsNull() ? std::string() : f->AsString();
}

}  // namespace

std::string nome_foto_os(int numero, const shell::Instante& a) {
  using shell::zeros_esquerda;
  return "os-" + zeros_esquerda(numero, 9) + "_foto_" + zeros_esquerda(a.data.ano, 4) +
         zeros_esquerda(a.data.mes, 2) + zeros_esquerda(a.data.dia, 2) +
         zeros_esquerda(a.hora.hora, 2) + zeros_esquerda(a.hora.minuto, 2) +
         zeros_esquerda(a.hora.segundo, 2) + ".jpg";
}

ControleDocumentos::ControleDocumentos(shell::Tdm& dm, const PortasOs& portas)
    : dm_(dm), portas_(portas) {}

void ControleDocumentos::bipe() {
  if (portas_.bipe != nullptr) portas_.bipe->bipe();
}

bool ControleDocumentos::mensagem(const std::string& t, int tipo) {
  return portas_.mensagens->exibe_mensagem(t, tipo);
}

std::string ControleDocumentos::pasta_documentos() const {
  return portas_.arquivos == nullptr ? std::string() : portas_.arquivos->pasta_dados() + "\\os";
}

void ControleDocumentos::entra() {
  components::TVORTAQTable& os4 = *dm_.tblos4;
  // Read anew: another workstation may have added documents since the
  // table was read, which the table's cached pages would not show.
  if (os4.Active()) {
    os4.Refresh();
  } else {
    os4.Open();
  }
  pagina = 0;
  foco = "grade";
}

void ControleDocumentos::foca_grade() { novo = false; }

void ControleDocumentos::novo_documento() {
  novo = true;
  campos = {};
  pagina = 1;
  foco = "edtdescricao";
}

void ControleDocumentos::altera() {
  novo = false;
  components::TVORTAQTable& os4 = *dm_.tblos4;
  if (!os4.Active()) os4.Open();
  campos.edtdescricao = texto_documentos(os4, "descricao");
  campos.edtdocumento = texto_documentos(os4, "arquivo_documento");
  pagina = 1;
  foco = "edtdescricao";
}

bool ControleDocumentos::salva() {
  if (shell::Trim(campos.edtdocumento).empty()) {
    bipe();
    mensagem("Não foi especificado o arquivo do documento !", 0);
    return false;
  }
  components::TVORTAQTable& os4 = *dm_.tblos4;
  if (!os4.Active()) os4.Open();
  // Changing a document of an order that has none adds it.
  const bool acrescenta = novo || os4.IsEmpty();
  const std::string numero = shell::Trim(texto_documentos(*dm_.qros, "numero"));
  try {
    shell::em_transacao(*dm_.dbdados, [&] {
      if (acrescenta) {
        os4.Append();
        os4.FieldByName("numero")->SetAsInteger(
            shell::e_numerico(numero) && !numero.empty() ? std::stoi(numero) : 0);
      } else {
        os4.Edit();
      }
      os4.FieldByName("descricao")->SetAsString(campos.edtdescricao);
      os4.FieldByName("arquivo_documento")->SetAsString(campos.edtdocumento);
      os4.Post();
    });
  } catch (...) {
    if (os4.State() == db::dsInsert || os4.State() == db::dsEdit) os4.Cancel();
    os4.Refresh();
    throw;
  }
  pagina = 0;
  foco = "grade";
  return true;
}

void ControleDocumentos::enviado(const std::string& nome) {
  if (shell::Trim(campos.edtdescricao).empty()) campos.edtdescricao = kSemDescricao;
  campos.edtdocumento = nome;
  salva();
}

void ControleDocumentos::escolhe_arquivo() {
  if (portas_.dialogo == nullptr || portas_.arquivos == nullptr) return;
  const std::string escolhido = portas_.dialogo->escolhe();
  if (escolhido.empty()) return;
  const std::string nome = fs::path(escolhido).filename().string();
  // A file that did not arrive still gets its row; viewing it says so.
  portas_.arquivos->envia(pasta_documentos(), nome, escolhido);
  enviado(nome);
}

void ControleDocumentos::camera() {
  if (portas_.camera == nullptr || portas_.arquivos == nullptr) return;
  portas_.camera->captura();
  const fs::path foto = fs::current_path() / "foto.jpg";
  std::error_code erro;
  if (!fs::exists(foto, erro)) return;
  const int numero = [&] {
    const std::string n = shell::Trim(texto_documentos(*dm_.qros, "numero"));
    return shell::e_numerico(n) && !n.empty() ? std::stoi(n) : 0;
  }();
  const std::string nome = nome_foto_os(numero, portas_.relogio->agora());
  portas_.arquivos->envia(pasta_documentos(), nome, foto.string());
  fs::remove(foto, erro);
  enviado(nome);
}

void ControleDocumentos::apaga() {
  bipe();
  if (!mensagem("A foto selecionada será excluída ?!", 1)) return;
  components::TVORTAQTable& os4 = *dm_.tblos4;
  if (!os4.Active()) os4.Open();
  if (os4.IsEmpty()) return;
  // Only the row goes: the file stays in the documents folder.
  try {
    shell::em_transacao(*dm_.dbdados, [&] { os4.Delete(); });
  } catch (...) {
    os4.Refresh();
    throw;
  }
}

bool ControleDocumentos::abre(const std::string& arquivo) {
  if (portas_.arquivos == nullptr || arquivo.empty()) return false;
  const std::string copia = portas_.arquivos->recebe(pasta_documentos(), arquivo);
  std::error_code erro;
  if (copia.empty() || !fs::exists(copia, erro)) return false;
  if (portas_.desktop != nullptr && !portas_.desktop->abre(copia)) {
    bipe();
    mensagem("Este computador não tem um programa para abrir o documento " +
                 fs::path(arquivo).filename().string() + " !",
             0);
  }
  return true;
}

void ControleDocumentos::ver_lista() {
  components::TVORTAQTable& os4 = *dm_.tblos4;
  if (!os4.Active()) os4.Open();
  if (os4.IsEmpty()) {
    bipe();
    mensagem("Não há imagem selecionada !", 0);
    return;
  }
  if (abre(shell::Trim(texto_documentos(os4, "arquivo_documento")))) return;
  bipe();
  mensagem("O arquivo de documento não foi encontrado !", 0);
}

void ControleDocumentos::ver_edicao() {
  const std::string arquivo = shell::Trim(campos.edtdocumento);
  if (arquivo.empty()) {
    bipe();
    mensagem("Não foi especificado o documento para visualizar !", 0);
    return;
  }
  if (abre(arquivo)) return;
  bipe();
  mensagem("O arquivo do documento não foi enconbtrado !", 0);
}

}  // namespace vortaq::orders
