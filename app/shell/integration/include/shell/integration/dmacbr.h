// Tdmacbr: the integration module, through which the program reaches the
// devices and the desktop: raw text prints, the label printer, e-mail, the
// file dialogs, the CSV export of a grid and the amount in words. One
// instance, dmacbr, made at start after the data module it reads its
// settings through.
//
// Its dialogs and its label printer are shared: each routine sets what it
// needs before use (title, filter, model) and what it does not set stays
// as the last user left it. The open dialog's filter is "Todos os
// arquivos|*.*"; the save dialog starts with "Arquivos XML|*.XML". Every
// dialog hands back "" when the user chose nothing and leaves the working
// directory as it found it. "Desktop" is the user's desktop folder.
//
// Everything runs on the user-interface thread and blocks it until the
// server, printer or port has taken the data.
#pragma once

#include <string>
#include <vector>

#include "db/classes/component.h"
#include "db/memory/client_data_set.h"
#include "net/smtp_client.h"
#include "print/raw_printer.h"
#include "shell/printing/etiquetadora.h"
#include "shell/printing/etiquetas.h"
#include "ui/data/db_grid.h"
#include "ui/dialogs/file_dialogs.h"

namespace vortaq::shell {

class Tdm;

class Tdmacbr : public db::TComponent {
 public:
  Tdmacbr(db::TComponent* Owner, Tdm& modulo);
  ~Tdmacbr() override;
  std::string ClassName() const override { return "Tdmacbr"; }

  // --- Components ------------------------------------------------------------
  ui::TOpenPictureDialog* selecionar_imagem;
  ui::TOpenDialog* Selecionar_arquivo_abrir;
  ui::TSaveDialog* Selecionar_arquivo_salvar;
  TComponenteEtiquetadora etiquetadora;
  // Addresses (cep, tipo_logradouro, endereco, nro, complemento, bairro,
  // id_cidade, cidade, uf, latitude, longitude; all texts), made empty.
  db::TClientDataSet* tblendereco;

  // How the program reaches its outside: the SMTP dialogue's time-outs and
  // trusted certificates (server, login and security come from confignf
  // at every message), and the print scheduler asked for queues.
  net::SmtpSettings smtp_base;
  print::RawPrintOptions impressao;

  // --- E-mail -----------------------------------------------------------------
  // Sends an HTML message (corpo_html of linhas, which it changes, and the
  // shop's trade name) with the files of anexos in order, to destinatario
  // and, when smtp_cc is filled, to it as a further recipient. The SMTP
  // settings are read anew from confignf: smtp_host, smtp_porta, smtp_user
  // (the login and the sender), smtp_senha, smtp_ssl (implicit TLS) or
  // smtp_tls (STARTTLS), each "TRUE" in any case to be set; the sender's
  // name is the shop's trade name. Up to three attempts. True when sent;
  // any failure, of the server, the settings or a file, gives false and is
  // not raised.
  bool envia_email_html(const std::string& assunto, const std::string& destinatario,
                        const std::vector<std::string>& anexos, std::vector<std::string>& linhas);

  // --- Raw text ------------------------------------------------------------------
  // One raw job "Ordem de Serviços" of bytes_texto_bruto(linhas), also for
  // no lines, to impressora or, when that is empty, to the workstation's
  // OS_Nome_Impressora_80mm. A printer that cannot be opened shows
  // "Impressora não encontrada" and gets nothing; later failures of the
  // spooler are not reported.
  void imprime_texto_bruto(const std::vector<std::string>& linhas, const std::string& impressora);

  // --- Labels ------------------------------------------------------------------------
  bool configura_etiquetadora(const TEtiquetadora& config);
  // This workstation's label printer: porta_etiquetadora and
  // modelo_etiquetadora of "path", speed 9600.
  TEtiquetadora etiquetadora_da_estacao();
  // Configures, activates, writes the row's commands to the port (nothing
  // for no rows), deactivates. A port that cannot be written raises.
  void imprime_etiqueta_produto(const TEtiquetadora& config, const TEtiqueta_produto& etiqueta);

  // --- CSV -------------------------------------------------------------------------
  // The save dialog in "Desktop" with "Arquivos CSV|*.CSV"; the chosen name
  // with ".csv" always appended gets texto_csv of the grid's columns; then
  // the alert "Os dados foram exportados para " + that name. Failures of the
  // file or the dataset raise.
  void exporta_grade_csv(ui::TDBGrid& grade);

  // --- Dialogs -----------------------------------------------------------------------
  // The picture-open dialog; in the user's pictures folder when nome is
  // empty.
  std::string seleciona_imagem(const std::string& nome, const std::string& filtro);
  // Titled "Abrir arquivo...".
  std::string seleciona_arquivo_abrir(const std::string& nome);
  // Titled "Salvar arquivo..."; in "Desktop" when nome is empty; filtro
  // replaces the filter when not empty; the chosen name comes back with
  // ".PDF" appended.
  std::string seleciona_arquivo_salvar(const std::string& nome, const std::string& filtro);

  std::string valor_por_extenso(double valor) const;

 private:
  Tdm& dm_;
};

// The user's desktop folder.
std::string pasta_desktop();
// The user's pictures folder, or his home when he has none: never the
// program's own working folder.
std::string pasta_imagens();

// The program's one integration module; nullptr until it is made.
extern Tdmacbr* dmacbr;

}  // namespace vortaq::shell
