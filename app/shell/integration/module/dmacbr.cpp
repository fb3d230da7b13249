// The integration module's making and its small routines (see
// shell/integration/dmacbr.h).
#include "shell/integration/dmacbr.h"

#include <QStandardPaths>
#include <cstdlib>
#include <filesystem>

#include "rules/words/amount_in_words.h"

namespace vortaq::shell {

Tdmacbr* dmacbr = nullptr;

Tdmacbr::Tdmacbr(db::TComponent* Owner, Tdm& modulo) : db::TComponent(Owner), dm_(modulo) {
  SetName("dmacbr");
  selecionar_imagem = new ui::TOpenPictureDialog(this);
  selecionar_imagem->SetName("selecionar_imagem");
  Selecionar_arquivo_abrir = new ui::TOpenDialog(this);
  Selecionar_arquivo_abrir->SetName("Selecionar_arquivo_abrir");
  Selecionar_arquivo_abrir->Filter = "Todos os arquivos|*.*";
  Selecionar_arquivo_salvar = new ui::TSaveDialog(this);
  Selecionar_arquivo_salvar->SetName("Selecionar_arquivo_salvar");
  Selecionar_arquivo_salvar->Filter = "Arquivos XML|*.XML";

  tblendereco = new db::TClientDataSet(this);
  tblendereco->SetName("tblendereco");
  const std::pair<const char*, int> campos[] = {
      {"cep", 10},    {"tipo_logradouro", 30}, {"endereco", 100}, {"nro", 10},
      {"complemento", 15}, {"bairro", 40},     {"id_cidade", 12}, {"cidade", 40},
      {"uf", 2},      {"latitude", 15},        {"longitude", 15}};
  for (const auto& [nome, tamanho] : campos) {
    tblendereco->FieldDefs().Add(nome, db::ftString, tamanho);
  }
  tblendereco->CreateDataSet();
  if (dmacbr == nullptr) dmacbr = this;
}

Tdmacbr::~Tdmacbr() {
  if (dmacbr == this) dmacbr = nullptr;
}

std::string Tdmacbr::valor_por_extenso(double valor) const { return shell::valor_por_extenso(valor); }

std::string pasta_desktop() {
  const QString pasta = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (!pasta.isEmpty()) return pasta.toStdString();
  const char* home = std::getenv("HOME");
  return (std::filesystem::path(home != nullptr ? home : ".") / "Desktop").string();
}

std::string pasta_imagens() {
  std::error_code erro;
  const QString fotos = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!fotos.isEmpty() && std::filesystem::is_directory(fotos.toStdString(), erro))
    return fotos.toStdString();
  const QString casa = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
  if (!casa.isEmpty()) return casa.toStdString();
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "/";
}

// ---- dialogs

std::string Tdmacbr::seleciona_imagem(const std::string& nome, const std::string& filtro) {
  if (nome.empty()) selecionar_imagem->InitialDir = pasta_imagens();
  selecionar_imagem->FileName = nome;
  selecionar_imagem->Filter = filtro;
  return selecionar_imagem->Execute() ? selecionar_imagem->FileName : std::string();
}

std::string Tdmacbr::seleciona_arquivo_abrir(const std::string& nome) {
  Selecionar_arquivo_abrir->Title = "Abrir arquivo...";
  Selecionar_arquivo_abrir->FileName = nome;
  return Selecionar_arquivo_abrir->Execute() ? Selecionar_arquivo_abrir->FileName : std::string();
}

std::string Tdmacbr::seleciona_arquivo_salvar(const std::string& nome, const std::string& filtro) {
  ui::TSaveDialog& d = *Selecionar_arquivo_salvar;
  d.Title = "Salvar arquivo...";
  if (nome.empty()) d.InitialDir = pasta_desktop();
  d.FileName = nome;
  if (!filtro.empty()) d.Filter = filtro;
  return d.Execute() ? d.FileName + ".PDF" : std::string();
}

}  // namespace vortaq::shell
