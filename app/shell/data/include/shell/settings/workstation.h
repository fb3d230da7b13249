// The workstation's settings: the first row of "path" (where the shop's
// database is, how this workstation prints and captures, where its
// federal company query's gateway is) and "configs"
// (whether this program asks for passwords), both tables of the working
// directory reached through the data module's tblpath and tblconfigsenhas.
//
// Reading rules, shared by every reader of "path": a field is taken as its
// text on the current row; a Boolean is true only for "TRUE" in any case
// (an empty field is false); an integer is read with "0" put before its
// text, so an empty field reads 0.
#pragma once

#include <string>

namespace vortaq::shell {

class Tdm;

// The data folder used when no other is known: the program's folder in
// the user's XDG data folder ($XDG_DATA_HOME, else ~/.local/share), with
// "dados" beneath it.
std::string pasta_dados_padrao();

// The shop's data folder: remote, the field dados of "path" (the folder as
// the server's machine names it); local, the folder of dbdados; when that
// is empty, pasta_dados_padrao().
std::string pasta_dados(const Tdm& m);

// A field of the current row of "path" by the reading rules; tblpath must
// be open. An integer text that does not convert raises EConvertError.
bool le_booleano_path(const Tdm& m, const std::string& campo);
int le_inteiro_path(const Tdm& m, const std::string& campo);

// Closes and reopens tblpath, so that a change saved meanwhile is seen, and
// gives its preview setting: true previews page reports before printing.
bool visualizar_impressao(Tdm& m);

// The address of the gateway of the federal company query with captcha
// (consulta_cnpj of "path"), trimmed; empty when the workstation names
// none. A "path" made before the setting existed has no such column, which
// reads as none.
std::string endereco_consulta_cnpj(Tdm& m);

// The password policy of this program (key "OS"), read from "configs"
// (opened when closed, and left open): passwords are asked unless a row
// "OS" says its senha is not true. A missing "configs" raises the engine's
// error.
bool pede_senhas(Tdm& m);

}  // namespace vortaq::shell
