// The preparation steps of the order reports (see impressao_os.h), each on
// a made layout, filling or hiding its named elements; a step whose
// element the layout lacks does nothing there.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "orders/reports/portas_impressao.h"
#include "report/report.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders::preparacao {

// A memo's lines from a text (CR LF, LF or CR line ends; no last empty line).
std::vector<std::string> linhas_de(const std::string& texto);

void memo(report::TReport& r, const std::string& nome, const std::vector<std::string>& linhas);
void rotulo(report::TReport& r, const std::string& nome, const std::string& texto);
// Left out of the print (width 0).
void esconde(report::TReport& r, const std::string& nome);

// 1: the shop record reopened, and the look-ups of qros (customers,
// employees) open.
void abre_loja(shell::Tdm& dm);
// The order's number as text.
std::string numero(shell::Tdm& dm);
// 2: the warranty text of the order's checklist type, when the type is
// found (nullopt when it is not; empty when it has none).
std::optional<std::string> garantia(shell::Tdm& dm);
// 3
void orcamento(report::TReport& r, shell::Tdm& dm);
// 4
void funcionario(report::TReport& r, shell::Tdm& dm);
// 5: the two notes through the file service.
struct Notas {
  std::string obs_os, obs_padrao;
};
Notas notas_servico(shell::Tdm& dm, NotasOs* notas);
// The same from the disk: the folder "os" under "dados" of the
// workstation settings, only the files that exist.
Notas notas_disco(shell::Tdm& dm);
// 6: "logo.bmp" of pasta (empty: the current folder) into the images.
void logo(report::TReport& r, const std::string& pasta, const std::vector<std::string>& nomes);
// 7: the delivery text when the delivery is still to come.
std::optional<std::string> entrega(shell::Tdm& dm, const shell::Relogio& relogio);
// 8: names id1 to id<ids>; tipos: lbtipoobj and lbtipoos too.
void identificadores(report::TReport& r, shell::Tdm& dm, int ids, bool tipos);
// 9: true when something was received.
bool recebeu(shell::Tdm& dm);
// Whether the order has a discount above 0.
bool tem_desconto(shell::Tdm& dm);
// 10: the payment plan's lines, the form in largura columns, sep between
// the date and the amount.
std::vector<std::string> plano(shell::Tdm& dm, int largura, const std::string& sep);
// The descricao_impresso text of every print line.
std::vector<std::string> itens(shell::Tdm& dm);
// "Encerrada em: " + the closing date.
std::string encerrada(shell::Tdm& dm);
// Whether the order has a closing date (it was settled).
bool encerrada_em(shell::Tdm& dm);

// Output with the print flag: the preview (modal or not) when the
// workstation asks for one or there is no printer to print on (the clerk
// saves the PDF from it), else the default printer.
void saida(report::TReport& r, shell::Tdm& dm, const PortasImpressao& portas, bool modal);

}  // namespace vortaq::orders::preparacao
