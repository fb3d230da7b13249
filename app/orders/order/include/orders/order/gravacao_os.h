// What a save of an existing order writes when another workstation may
// have saved the same order since this window read it.
//
// A value (a header column as its SQL literal, or the note file's text) is
// seen in four states:
//   lido      what the window read from the order;
//   mostrado  what its fields held right after reading (the read value
//             with the window's defaults: an empty delivery date shows
//             today);
//   meu       what its fields hold at the save;
//   gravado   what is stored now, read under the save's transaction lock.
// The window changed the value when meu differs from mostrado; a value it
// did not change is never written. A changed value already stored as meu
// needs no write; one still stored as lido is written; any other stored
// value means another workstation changed it too: a conflict, and the
// save writes nothing at all.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "orders/order/comandos_os.h"

namespace vortaq::db {
class TDataSet;
}

namespace vortaq::orders {

enum class Mudanca { nenhuma, ja_gravada, grava, conflito };

Mudanca compara_valor(const std::string& lido, const std::string& mostrado, const std::string& meu,
                      const std::string& gravado);

// Column name -> literal.
using LiteraisOs = std::map<std::string, std::string>;

LiteraisOs literais(const std::vector<ColunaOs>& colunas);
// The columns of colunas_os as the current row of d (a row of os) holds
// them, each as the literal that would write its value.
LiteraisOs literais_gravados(db::TDataSet& d);
// The stored row of one order with every column literais_gravados reads,
// and dados.
std::string select_cabecalho(std::int32_t numero);

struct GravacaoOs {
  std::vector<ColunaOs> escreve;       // in the order of meu
  std::vector<std::string> mudadas;    // changed here: written or stored already as here
  std::vector<std::string> conflitos;  // changed here and elsewhere
};

// A column missing from a map reads as the empty text.
GravacaoOs compara_cabecalho(const std::vector<ColunaOs>& meu, const LiteraisOs& mostrado,
                             const LiteraisOs& lido, const LiteraisOs& gravado);

}  // namespace vortaq::orders
