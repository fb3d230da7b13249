// The program's ports of the order window's pages; the contract is in
// orders/windows/portas_paginas.h.
#include "orders/windows/portas_paginas.h"

#include <unistd.h>

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <cctype>
#include <climits>
#include <exception>
#include <filesystem>

#include "orders/reports/impressao_listas.h"
#include "shell/images/frmcaptura.h"
#include "shell/peer/servico_arquivos.h"
#include "shell/web/rede.h"
#include "ui/dialogs/file_dialogs.h"

namespace vortaq::orders {

// Backs the order pages' ports with the machine and the rest of the program: the POSIX host name,
// the file service, Qt's desktop opener, and modal camera, file and checklist calls. Each method
// does its work within the call and keeps no result in the object.
std::string HostInfoPosix::nome_do_computador() const {
  char nome[HOST_NAME_MAX + 1] = {};
  // The call is given one byte less than the buffer, so the zero fill still ends a name that was
  // cut short.
  if (gethostname(nome, sizeof nome - 1) != 0) return "";
  std::string s(nome);
  // For example, "oficina-principal-01" comes out as "OFICINA-PRINCIP".
  if (s.size() > 15) s.resize(15);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string HostInfoPosix::ip_local() const { return shell::ip_local(); }

std::string ArquivosServico::pasta_dados() const { return servico_.pasta_dados(); }

bool ArquivosServico::envia(const std::string& pasta, const std::string& arquivo,
                            const std::string& origem) {
  return servico_.envia_arquivo_servidor(pasta, arquivo, origem);
}

std::string ArquivosServico::recebe(const std::string& pasta, const std::string& arquivo) {
  try {
    // A false result and EFalhaDownload both become an empty string; other exceptions reach the
    // caller.
    if (!servico_.recebe_arquivo_servidor(pasta, arquivo)) return "";
  } catch (const shell::EFalhaDownload&) {
    return "";
  }
  // Folders in arquivo are dropped, so "a/b.pdf" gives b.pdf under pasta_temp().
  const std::string nome = std::filesystem::path(arquivo).filename().string();
  return servico_.pasta_temp() + "/" + nome;
}

bool DesktopQt::abre(const std::string& caminho) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(caminho)));
}

void CameraQt::captura() {
  shell::Tfrmcaptura janela(nullptr, dm_, nullptr);
  janela.ShowModal();
}

std::string DialogoArquivoQt::escolhe() {
  ui::TOpenDialog dialogo(nullptr);
  dialogo.Filter = "Todos os arquivos|*.*";
  return dialogo.Execute() ? dialogo.FileName : std::string();
}

void ChecklistImpresso::imprime() { imprime_checklist(dm_, portas_); }

}  // namespace vortaq::orders
